/*
 * Stores a text in the smallest of three forms and restores it exactly. The constructors and
 * factories try hex first, then Latin-1, then UTF-16, and leave the pointer null for an empty
 * text. The readers choose by the block's form, and equality compares form and bytes, which works
 * only because every way of making a text picks the same form for the same characters.
 */
#include "operations/PackedText.h"

#include <cstring>
#include <type_traits>
#include <limits>
#include <new>
#include <stdexcept>

namespace dozi {

namespace {

// Upper-case digits give -1 on purpose: unpacking writes lower case, so a packed "AB" would come
// back as "ab".
int lowerHexDigit(char16_t c) { return (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1; }

template <typename Char>
bool isLowerHex(const Char* text, qsizetype n)
{
    // Two digits make one byte, so "abc" cannot be packed as hex and is kept as Latin-1.
    if (n == 0 || n % 2 != 0)
        return false;
    for (qsizetype i = 0; i < n; ++i)
        if (lowerHexDigit(char16_t(static_cast<std::make_unsigned_t<Char>>(text[i]))) < 0)
            return false;
    return true;
}

// Expects text that passed `isLowerHex`, as it checks neither the digits nor the even length. "a3"
// becomes the single byte 10 * 16 + 3 = 163.
template <typename Char>
void packHex(char* to, const Char* text, qsizetype n)
{
    for (qsizetype i = 0; i < n; i += 2)
        *to++ = char(lowerHexDigit(char16_t(static_cast<std::make_unsigned_t<Char>>(text[i]))) * 16
                     + lowerHexDigit(char16_t(static_cast<std::make_unsigned_t<Char>>(text[i + 1]))));
}

constexpr char hexDigits[] = "0123456789abcdef";

} // namespace

PackedText PackedText::fromLatin1(QByteArrayView text)
{
    PackedText packed;
    const qsizetype n = text.size();
    if (n == 0)
        return packed;
    if (isLowerHex(text.data(), n)) {
        packed.d_ = Ptr::make(Form::hex, n / 2);
        packHex(packed.d_->data(), text.data(), n);
    } else {
        packed.d_ = Ptr::make(Form::latin1, n);
        std::memcpy(packed.d_->data(), text.data(), size_t(n));
    }
    return packed;
}

// The bytes are already the packed form, so they are copied as they are; the result equals
// `fromLatin1` of their lower-case hex.
PackedText PackedText::fromHexBytes(QByteArrayView bytes)
{
    PackedText packed;
    if (bytes.isEmpty())
        return packed;
    packed.d_ = Ptr::make(Form::hex, bytes.size());
    std::memcpy(packed.d_->data(), bytes.data(), size_t(bytes.size()));
    return packed;
}

PackedText::PackedText(QLatin1StringView text) : PackedText(fromLatin1(QByteArrayView(text.data(), text.size()))) {}

PackedText::PackedText(const QString& text)
{
    const qsizetype n = text.size();
    if (n == 0)
        return;
    const char16_t* chars = reinterpret_cast<const char16_t*>(text.utf16());
    if (isLowerHex(chars, n)) {
        d_ = Ptr::make(Form::hex, n / 2);
        packHex(d_->data(), chars, n);
        return;
    }
    bool latin1 = true;
    // Stops at the first character from 0x100 up, since one such character forces the whole text
    // into UTF-16.
    for (qsizetype i = 0; i < n && latin1; ++i)
        latin1 = chars[i] < 0x100;
    if (latin1) {
        d_ = Ptr::make(Form::latin1, n);
        char* to = d_->data();
        for (qsizetype i = 0; i < n; ++i)
            to[i] = char(chars[i]);
        return;
    }
    // Block sizes are in bytes: three characters take six, and `size` and `toString` divide by two
    // again.
    d_ = Ptr::make(Form::utf16, n * qsizetype(sizeof(char16_t)));
    std::memcpy(d_->data(), chars, size_t(n) * sizeof(char16_t));
}

qsizetype PackedText::size() const
{
    if (!d_)
        return 0;
    switch (d_->form()) {
    case Form::hex:
        return d_->bytes * 2;
    case Form::latin1:
        return d_->bytes;
    case Form::utf16:
        break;
    }
    return d_->bytes / qsizetype(sizeof(char16_t));
}

QString PackedText::toString() const
{
    if (!d_)
        return QString();
    switch (d_->form()) {
    case Form::hex: {
        QString text(d_->bytes * 2, Qt::Uninitialized);
        QChar* to = text.data();
        // Read as unsigned so that the shift gives an index from 0 to 15: byte 0xa3 gives 10 and
        // 3, thus "a3". A signed char could yield a negative index.
        const auto* from = reinterpret_cast<const unsigned char*>(d_->data());
        for (qsizetype i = 0; i < d_->bytes; ++i) {
            *to++ = QLatin1Char(hexDigits[from[i] >> 4]);
            *to++ = QLatin1Char(hexDigits[from[i] & 0xf]);
        }
        return text;
    }
    case Form::latin1:
        return QString::fromLatin1(d_->data(), d_->bytes);
    case Form::utf16:
        break;
    }
    return QString(reinterpret_cast<const QChar*>(d_->data()), d_->bytes / qsizetype(sizeof(char16_t)));
}

bool PackedText::appendLatin1(QByteArray& out) const
{
    if (!d_)
        return true;
    switch (d_->form()) {
    case Form::hex: {
        const qsizetype start = out.size();
        out.resize(start + d_->bytes * 2);
        char* to = out.data() + start;
        const auto* from = reinterpret_cast<const unsigned char*>(d_->data());
        for (qsizetype i = 0; i < d_->bytes; ++i) {
            *to++ = hexDigits[from[i] >> 4];
            *to++ = hexDigits[from[i] & 0xf];
        }
        return true;
    }
    case Form::latin1:
        out.append(d_->data(), d_->bytes);
        return true;
    case Form::utf16:
        break;
    }
    // Reached before `out` is touched, so the caller can write the text another way.
    return false;
}

bool operator==(const PackedText& a, const PackedText& b)
{
    if (a.d_ == b.d_)
        return true;
    if (!a.d_ || !b.d_)
        return false;
    // The form has to match as well: the hex text "6162" and the Latin-1 text "ab" hold the same
    // two bytes.
    return a.d_->form() == b.d_->form() && a.d_->bytes == b.d_->bytes
        && std::memcmp(a.d_->data(), b.d_->data(), size_t(a.d_->bytes)) == 0;
}

} // namespace dozi
