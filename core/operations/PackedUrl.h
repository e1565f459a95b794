#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QUrl>

#include "operations/SharedBlock.h"

#include <optional>

namespace dozi {

// An optional URL in one pointer, for the URLs an operation keeps per item by the hundred
// thousand: a file URL as its fully encoded text (what the journal stores), any other URL as
// it is, in a block shared between copies. Stands in for std::optional<QUrl>: the URL is
// made again each time it is read. A file URL made just after another in the same folder
// keeps that folder's text once for both: the items of one operation mostly share a few
// folders, whose path would otherwise be kept twice per item.
class PackedUrl {
public:
    PackedUrl() = default;
    PackedUrl(std::nullopt_t) {}  // NOLINT
    PackedUrl(const QUrl& url);  // NOLINT
    PackedUrl(const std::optional<QUrl>& url);  // NOLINT
    // A file URL's fully encoded text ("file:///..."), as the journal writes it; nothing when
    // the text is no valid URL. A text QUrl would write otherwise is kept as QUrl writes it.
    static std::optional<PackedUrl> fromEncodedFileUrl(QByteArrayView text);
    // Whether a path (after "file:///") is in the fully encoded form: the bytes kept literal
    // in a path, and "%" with two upper-case digits for a byte that never is.
    static bool isEncodedPath(QByteArrayView path);

    bool has_value() const { return bool(d_); }
    explicit operator bool() const { return has_value(); }
    void reset() { d_.reset(); }

    // The URL; an empty one when there is none.
    QUrl value() const;
    QUrl operator*() const { return value(); }
    QUrl value_or(const QUrl& other) const { return d_ ? value() : other; }
    struct Arrow {
        QUrl url;
        const QUrl* operator->() const { return &url; }
    };
    Arrow operator->() const { return Arrow{value()}; }
    operator std::optional<QUrl>() const;  // NOLINT

    // The fully encoded text of a file URL as it is kept, in two parts that follow each other
    // (its folder's, when that is shared, and the rest); both empty for any other URL.
    struct EncodedText {
        QByteArrayView folder;
        QByteArrayView rest;
        bool isEmpty() const { return folder.isEmpty() && rest.isEmpty(); }
        qsizetype size() const { return folder.size() + rest.size(); }
        QByteArray joined() const { return folder.toByteArray() + rest.toByteArray(); }
    };
    EncodedText encodedFileUrl() const;

    friend bool operator==(const PackedUrl& a, const PackedUrl& b);
    friend bool operator==(const PackedUrl& a, const std::optional<QUrl>& b) { return a == PackedUrl(b); }
    friend bool operator==(const PackedUrl& a, const QUrl& b) { return a == PackedUrl(b); }
    friend bool operator==(const PackedUrl& a, std::nullopt_t) { return !a.has_value(); }

private:
    // encoded: the whole text; inFolder: the pointer to an encoded block with the folder's
    // text (up to its last slash), then the rest; whole: a QUrl.
    enum class Form : quint8 { encoded, whole, inFolder };
    // Eight bytes before the text; a whole URL lies past them at its own alignment.
    using Block = SharedBlock<Form>;
    static constexpr size_t urlOffset = 16;
    static_assert(sizeof(Block) <= urlOffset && urlOffset % alignof(QUrl) == 0);
    static QUrl* wholeUrl(Block* block) { return reinterpret_cast<QUrl*>(reinterpret_cast<char*>(block) + urlOffset); }
    struct EndBlock {
        void operator()(Block* block) const;
    };
    using Ptr = SharedBlockPtr<Form, EndBlock>;
    static_assert(sizeof(Ptr) == sizeof(void*) && sizeof(Block) % alignof(Ptr) == 0);
    static const Ptr& folderOf(const Block* block) { return *reinterpret_cast<const Ptr*>(block->data()); }
    // The encoded text, its folder's kept once for the URLs made one after another there.
    static PackedUrl encoded(QByteArrayView text);
    Ptr d_;
};

} // namespace dozi
