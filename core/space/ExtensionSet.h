#pragma once

#include <QByteArrayView>
#include <QStringList>
#include <QStringView>

#include <optional>
#include <vector>

namespace dozi {

// A short list of lower-cased extensions, asked of every file of a walk: an extension of at
// most eight ASCII characters is compared with the list's as one number rather than as text.
class ExtensionSet {
public:
    // An extension as the sets compare it: made once for every set a name is asked of.
    class Key {
    public:
        explicit Key(QStringView extension) : text_(extension), packed_(packed(extension).value_or(0)) {}

        // The key of a file name's extension (the bytes after its last ".", none where that
        // "." leads the name), lower-cased, made from the name's bytes where the extension is
        // short plain ASCII; none where it is not, for the caller to make from the name's text.
        static std::optional<Key> ofName(QByteArrayView name)
        {
            qsizetype dot = name.size() - 1;
            while (dot >= 0 && name[dot] != '.')
                --dot;
            const QByteArrayView after = name.sliced(dot + 1);
            if (dot <= 0 || after.isEmpty())
                return Key(QStringView());
            if (const std::optional<quint64> key = packedCodes(after, true))
                return Key(*key);
            return std::nullopt;
        }

    private:
        friend class ExtensionSet;
        explicit Key(quint64 packed) : packed_(packed) {}

        QStringView text_;
        // None is 0, as no character is: one plain number, cheap to make for every file of a walk.
        quint64 packed_ = 0;
    };

    explicit ExtensionSet(const QStringList& extensions);

    bool contains(const Key& key) const
    {
        if (key.packed_)
            return (bits_ & bitOf(key.packed_)) && containsPacked(key.packed_);
        return containsText(key.text_);
    }
    bool contains(QStringView extension) const { return contains(Key(extension)); }

private:
    bool containsPacked(quint64 packed) const;
    bool containsText(QStringView extension) const;

    // The extension's characters in one number, one byte each; none for one that does not fit.
    static std::optional<quint64> packed(QStringView extension) { return packedCodes(extension, false); }
    // The same for any run of character codes (bytes or UTF-16), lower-casing ASCII letters
    // when asked. No character is 0, so texts of different lengths never share a number.
    static uint codeOf(char byte) { return uchar(byte); }
    static uint codeOf(QChar unit) { return unit.unicode(); }
    template <typename Codes>
    static std::optional<quint64> packedCodes(const Codes& codes, bool lowerCase)
    {
        if (codes.isEmpty() || codes.size() > 8)
            return std::nullopt;
        quint64 key = 0;
        for (const auto code : codes) {
            const uint c = codeOf(code);
            if (c == 0 || c >= 0x80)
                return std::nullopt;
            key = key << 8 | (lowerCase && c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
        }
        return key;
    }

    // One bit for each packed extension of the set: most extensions asked of it miss every one.
    static quint64 bitOf(quint64 packed) { return quint64(1) << ((packed * 0x9E3779B97F4A7C15ULL) >> 58); }

    quint64 bits_ = 0;
    std::vector<quint64> packed_;
    QStringList others_;
};

} // namespace dozi
