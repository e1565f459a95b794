#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <atomic>
#include <cstddef>

namespace dozi {

// An unchangeable text in one pointer, its characters in a block shared between copies:
// lower-case hex of an even length as the bytes it spells (half the size), other Latin-1
// text a byte a character, anything else as UTF-16. Each text has one form, so two are
// equal exactly when their forms and bytes are. The null and the empty text are one.
// For the texts an operation keeps per item by the hundred thousand (digests, identities).
class PackedText {
public:
    PackedText() = default;
    PackedText(const QString& text);  // NOLINT: stands in for the text it holds
    PackedText(QLatin1StringView text);  // NOLINT
    // Latin-1 bytes (say, the hex a digest is written as).
    static PackedText fromLatin1(QByteArrayView text);
    // The text "hex" of these bytes spells in lower case.
    static PackedText fromHexBytes(QByteArrayView bytes);

    PackedText(const PackedText& other) noexcept : d_(other.d_) { retain(); }
    PackedText(PackedText&& other) noexcept : d_(other.d_) { other.d_ = nullptr; }
    PackedText& operator=(const PackedText& other) noexcept;
    PackedText& operator=(PackedText&& other) noexcept;
    ~PackedText() { release(); }

    QString toString() const;
    operator QString() const { return toString(); }  // NOLINT
    bool isEmpty() const { return d_ == nullptr; }
    qsizetype size() const;  // in characters

    // Appends the text as Latin-1 and returns true, or appends nothing and returns false when
    // a character lies beyond Latin-1.
    bool appendLatin1(QByteArray& out) const;

    // Whether both hold the very same block (copies of one text).
    bool isSharedWith(const PackedText& other) const { return d_ == other.d_; }

    friend bool operator==(const PackedText& a, const PackedText& b);
    friend bool operator==(const PackedText& a, const QString& b) { return a == PackedText(b); }
    friend bool operator==(const PackedText& a, QLatin1StringView b) { return a == PackedText(b); }

private:
    enum class Form : quint8 { hex, latin1, utf16 };
    // Twelve bytes before the text's: a digest's block is 44 bytes.
    struct Block {
        std::atomic<int> ref;
        Form form;
        quint32 bytes;
        char* data() { return reinterpret_cast<char*>(this + 1); }
        const char* data() const { return reinterpret_cast<const char*>(this + 1); }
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
