#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QUrl>

#include <atomic>
#include <optional>

namespace dozi {

// An optional URL in one pointer, for the URLs an operation keeps per item by the hundred
// thousand: a file URL as its fully encoded text (what the journal stores), any other URL as
// it is, in a block shared between copies. Stands in for std::optional<QUrl>: the URL is
// made again each time it is read.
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

    PackedUrl(const PackedUrl& other) noexcept : d_(other.d_) { retain(); }
    PackedUrl(PackedUrl&& other) noexcept : d_(other.d_) { other.d_ = nullptr; }
    PackedUrl& operator=(const PackedUrl& other) noexcept;
    PackedUrl& operator=(PackedUrl&& other) noexcept;
    ~PackedUrl() { release(); }

    bool has_value() const { return d_ != nullptr; }
    explicit operator bool() const { return has_value(); }
    void reset() { release(); }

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

    // The fully encoded text of a file URL as it is kept; empty for any other.
    QByteArrayView encodedFileUrl() const;

    friend bool operator==(const PackedUrl& a, const PackedUrl& b);
    friend bool operator==(const PackedUrl& a, const std::optional<QUrl>& b) { return a == PackedUrl(b); }
    friend bool operator==(const PackedUrl& a, const QUrl& b) { return a == PackedUrl(b); }
    friend bool operator==(const PackedUrl& a, std::nullopt_t) { return !a.has_value(); }

private:
    enum class Form : quint8 { encoded, whole };
    // Twelve bytes before the text; a whole URL lies past them at its own alignment.
    struct Block {
        std::atomic<int> ref;
        Form form;
        quint32 bytes;
        char* data() { return reinterpret_cast<char*>(this + 1); }
        const char* data() const { return reinterpret_cast<const char*>(this + 1); }
        static constexpr size_t urlOffset = 16;
        QUrl* url() { return reinterpret_cast<QUrl*>(reinterpret_cast<char*>(this) + urlOffset); }
        const QUrl* url() const { return reinterpret_cast<const QUrl*>(reinterpret_cast<const char*>(this) + urlOffset); }
    };

    static Block* allocate(Form form, qsizetype bytes);
    void retain() const
    {
        if (d_)
            d_->ref.fetch_add(1, std::memory_order_relaxed);
    }
    void release();

    Block* d_ = nullptr;
};

} // namespace dozi
