#include "operations/PackedUrl.h"

#include <array>
#include <cstring>
#include <string_view>
#include <limits>
#include <new>
#include <stdexcept>

namespace dozi {

namespace {

bool isEncodedFileUrl(QByteArrayView text) { return text.startsWith("file:///"); }

int upperHex(char c) { return (c >= '0' && c <= '9') ? c - '0' : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1; }

} // namespace

bool PackedUrl::isEncodedPath(QByteArrayView text)
{
    static const std::array<bool, 256> literal = [] {
        std::array<bool, 256> table{};
        for (int c = 0; c < 256; ++c)
            table[size_t(c)] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                || std::string_view("/!$&'()*+,;=:@~-._").find(char(c)) != std::string_view::npos;
        return table;
    }();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (literal[c])
            continue;
        if (c != '%' || i + 2 >= text.size())
            return false;
        const int high = upperHex(text[i + 1]);
        const int low = upperHex(text[i + 2]);
        if (high < 0 || low < 0 || literal[size_t(high * 16 + low)])
            return false;
        i += 2;
    }
    return true;
}

PackedUrl::PackedUrl(const QUrl& url)
{
    const QByteArray encoded = url.toEncoded(QUrl::FullyEncoded);
    if (isEncodedFileUrl(encoded)) {
        d_ = Ptr::make(Form::encoded, encoded.size());
        std::memcpy(d_->data(), encoded.constData(), size_t(encoded.size()));
        return;
    }
    d_ = Ptr::make(Form::whole, qsizetype(urlOffset - sizeof(Block) + sizeof(QUrl)));
    new (wholeUrl(d_.get())) QUrl(url);
}

PackedUrl::PackedUrl(const std::optional<QUrl>& url)
{
    if (url)
        *this = PackedUrl(*url);
}

std::optional<PackedUrl> PackedUrl::fromEncodedFileUrl(QByteArrayView text)
{
    if (!isEncodedFileUrl(text))
        return std::nullopt;
    // Read the way value() reads it, so that only a text that makes a URL is kept.
    const QUrl parsed = QUrl::fromEncoded(QByteArray::fromRawData(text.data(), text.size()), QUrl::StrictMode);
    if (!parsed.isValid())
        return std::nullopt;
    if (!isEncodedPath(text.sliced(8)))
        return PackedUrl(parsed);
    PackedUrl url;
    url.d_ = Ptr::make(Form::encoded, text.size());
    std::memcpy(url.d_->data(), text.data(), size_t(text.size()));
    return url;
}

QUrl PackedUrl::value() const
{
    if (!d_)
        return QUrl();
    if (d_->form() == Form::whole)
        return *wholeUrl(d_.get());
    return QUrl::fromEncoded(QByteArray::fromRawData(d_->data(), d_->bytes), QUrl::StrictMode);
}

PackedUrl::operator std::optional<QUrl>() const
{
    if (!d_)
        return std::nullopt;
    return value();
}

QByteArrayView PackedUrl::encodedFileUrl() const
{
    if (!d_ || d_->form() != Form::encoded)
        return {};
    return QByteArrayView(d_->data(), d_->bytes);
}

bool operator==(const PackedUrl& a, const PackedUrl& b)
{
    if (a.d_ == b.d_)
        return true;
    if (!a.d_ || !b.d_ || a.d_->form() != b.d_->form())
        return false;
    if (a.d_->form() == PackedUrl::Form::whole)
        return *PackedUrl::wholeUrl(a.d_.get()) == *PackedUrl::wholeUrl(b.d_.get());
    return a.d_->bytes == b.d_->bytes && std::memcmp(a.d_->data(), b.d_->data(), size_t(a.d_->bytes)) == 0;
}

} // namespace dozi
