/*
 * Keeps a URL behind one pointer in one of three forms: the encoded text of a file URL, the same
 * text split into a shared folder block and the rest, or a complete `QUrl` for anything else.
 * `encoded` decides on the split, `value` parses the text back on each call, and `encodedFileUrl`
 * gives views of the stored text without joining it. A null pointer stands for no URL.
 */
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

// A folder's text shorter than this is kept in each URL: the pointer to a shared one would
// save too little.
constexpr qsizetype sharedFolderMinimum = 24;

// Where a text is split follows from the text alone (PackedUrl::encoded): equal texts are
// split alike.
bool sameText(const PackedUrl::EncodedText& a, const PackedUrl::EncodedText& b)
{
    return a.folder == b.folder && a.rest == b.rest;
}

} // namespace

// Ends what was built by placement new inside the block. For a split URL that releases its hold on
// the folder's block; plain encoded text has nothing to end.
void PackedUrl::EndBlock::operator()(Block* block) const
{
    if (block->form() == Form::whole)
        wholeUrl(block)->~QUrl();
    else if (block->form() == Form::inFolder)
        reinterpret_cast<Ptr*>(block->data())->~Ptr();
}

PackedUrl PackedUrl::encoded(QByteArrayView text)
{
    PackedUrl url;
    const qsizetype folderSize = text.lastIndexOf('/') + 1;
    if (folderSize < sharedFolderMinimum || folderSize == text.size()) {
        url.d_ = Ptr::make(Form::encoded, text.size());
        std::memcpy(url.d_->data(), text.data(), size_t(text.size()));
        return url;
    }
    // The last few folders this thread made URLs in: a plan takes its sources from one and
    // makes its destinations in another, item by item.
    struct Folders {
        std::array<Ptr, 4> kept;
        size_t next = 0;
    };
    // One set per thread, so looking up and replacing entries needs no lock.
    thread_local Folders folders;
    const QByteArrayView folder = text.first(folderSize);
    const Ptr* shared = nullptr;
    for (const Ptr& kept : folders.kept) {
        if (kept && QByteArrayView(kept->data(), kept->bytes) == folder) {
            shared = &kept;
            break;
        }
    }
    if (!shared) {
        // Slots are refilled in turn, so a fifth folder takes the place of the first. URLs made in
        // the replaced folder hold its block themselves and are not affected.
        Ptr& made = folders.kept[folders.next++ % folders.kept.size()];
        made = Ptr::make(Form::encoded, folderSize);
        std::memcpy(made->data(), folder.data(), size_t(folderSize));
        shared = &made;
    }
    const QByteArrayView rest = text.sliced(folderSize);
    url.d_ = Ptr::make(Form::inFolder, qsizetype(sizeof(Ptr)) + rest.size());
    // Copy-constructed rather than copied as bytes, so that the URL counts as an owner of the
    // folder's block; `EndBlock` gives that up.
    new (url.d_->data()) Ptr(*shared);
    std::memcpy(url.d_->data() + sizeof(Ptr), rest.data(), size_t(rest.size()));
    return url;
}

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
        // An escape needs two characters after the percent sign, so a text ending in "%2" is
        // refused.
        if (c != '%' || i + 2 >= text.size())
            return false;
        const int high = upperHex(text[i + 1]);
        const int low = upperHex(text[i + 2]);
        // Accepts one spelling per character: "%20" passes (2 * 16 + 0 = 32, a space), but "%2f"
        // fails for its lower-case digit and "%41" because "A" is written literally.
        if (high < 0 || low < 0 || literal[size_t(high * 16 + low)])
            return false;
        i += 2;
    }
    return true;
}

PackedUrl::PackedUrl(const QUrl& url)
{
    const QByteArray text = url.toEncoded(QUrl::FullyEncoded);
    if (isEncodedFileUrl(text)) {
        *this = encoded(text);
        return;
    }
    // `urlOffset` counts from the start of the block, so the header's size is taken off to get the
    // bytes needed after it.
    d_ = Ptr::make(Form::whole, qsizetype(urlOffset - sizeof(Block) + sizeof(QUrl)));
    new (wholeUrl(d_.get())) QUrl(url);
}

// No URL leaves the pointer null and converts back to `nullopt`. An empty `QUrl` is different: it
// is stored whole and comes back as a value.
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
    return encoded(text);
}

QUrl PackedUrl::value() const
{
    if (!d_)
        return QUrl();
    if (d_->form() == Form::whole)
        return *wholeUrl(d_.get());
    if (d_->form() == Form::inFolder)
        return QUrl::fromEncoded(encodedFileUrl().joined(), QUrl::StrictMode);
    // Parses straight from the block without copying it first; the block outlives the call because
    // this object holds it.
    return QUrl::fromEncoded(QByteArray::fromRawData(d_->data(), d_->bytes), QUrl::StrictMode);
}

PackedUrl::operator std::optional<QUrl>() const
{
    if (!d_)
        return std::nullopt;
    return value();
}

// The views point into the blocks, so they must not be used after the last URL holding those
// blocks is gone. Null and whole URLs both give two empty views.
PackedUrl::EncodedText PackedUrl::encodedFileUrl() const
{
    if (!d_ || d_->form() == Form::whole)
        return {};
    if (d_->form() == Form::encoded)
        return {{}, QByteArrayView(d_->data(), d_->bytes)};
    const Ptr& folder = folderOf(d_.get());
    return {QByteArrayView(folder->data(), folder->bytes),
            QByteArrayView(d_->data() + sizeof(Ptr), qsizetype(d_->bytes - sizeof(Ptr)))};
}

bool operator==(const PackedUrl& a, const PackedUrl& b)
{
    if (a.d_ == b.d_)
        return true;
    if (!a.d_ || !b.d_)
        return false;
    // A whole URL can equal only another whole one, and those are compared as `QUrl`. Their
    // encoded views are empty, so comparing texts would make all of them equal.
    const bool aWhole = a.d_->form() == PackedUrl::Form::whole;
    if (aWhole || b.d_->form() == PackedUrl::Form::whole)
        return aWhole && b.d_->form() == PackedUrl::Form::whole
               && *PackedUrl::wholeUrl(a.d_.get()) == *PackedUrl::wholeUrl(b.d_.get());
    return sameText(a.encodedFileUrl(), b.encodedFileUrl());
}

} // namespace dozi
