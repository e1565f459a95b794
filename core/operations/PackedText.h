#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include "operations/SharedBlock.h"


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

    QString toString() const;
    operator QString() const { return toString(); }  // NOLINT
    bool isEmpty() const { return !d_; }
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
    // Eight bytes before the text's: a digest's block is 40 bytes.
    using Ptr = SharedBlockPtr<Form>;
    Ptr d_;
};

} // namespace dozi
