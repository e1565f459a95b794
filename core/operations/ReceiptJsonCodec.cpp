#include "operations/ReceiptJsonCodec.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dozi {

namespace {

// --- Writing ---

bool isPlainByte(unsigned char c) { return c >= 0x20 && c < 0x7f && c != '"' && c != '\\'; }

void appendString(QByteArray& out, QStringView text)
{
    // Printable ASCII without quotes or backslashes is written as it stands.
    const qsizetype start = out.size();
    out.resize(start + text.size() + 2);
    char* data = out.data() + start;
    *data++ = '"';
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 0x80 || !isPlainByte(static_cast<unsigned char>(u))) {
            // Escapes and text beyond ASCII: the general writer's own form.
            out.resize(start);
            const QByteArray wrapped =
                QJsonDocument(QJsonArray{QJsonValue(text.toString())}).toJson(QJsonDocument::Compact);
            out.append(wrapped.constData() + 1, wrapped.size() - 2);
            return;
        }
        *data++ = static_cast<char>(u);
    }
    *data = '"';
}

void appendPacked(QByteArray& out, const PackedText& text)
{
    const qsizetype start = out.size();
    out.append('"');
    if (text.appendLatin1(out)) {
        const char* from = out.constData() + start + 1;
        const char* to = out.constData() + out.size();
        if (std::all_of(from, to, [](char c) { return isPlainByte(static_cast<unsigned char>(c)); })) {
            out.append('"');
            return;
        }
    }
    out.truncate(start);
    appendString(out, QStringView(text.toString()));
}

void appendKey(QByteArray& out, bool& first, const char* key)
{
    out.append(first ? "\"" : ",\"");
    first = false;
    out.append(key);
    out.append("\":");
}

// Dates: two per receipt. In the range dates take, the shortest text that reads back in
// fixed form is what the general writer gives; any other number (zero, exponents, beyond
// finite) is written by that writer (its own choice of form).
void appendNumber(QByteArray& out, double value)
{
    if (std::abs(value) >= 1e-3 && std::abs(value) < 1e15) {
        char digits[32];
        const auto written = std::to_chars(digits, digits + sizeof digits, value);
        if (written.ec == std::errc() && !std::memchr(digits, 'e', size_t(written.ptr - digits))) {
            out.append(digits, written.ptr - digits);
            return;
        }
    }
    const QByteArray wrapped = QJsonDocument(QJsonArray{QJsonValue(value)}).toJson(QJsonDocument::Compact);
    out.append(wrapped.constData() + 1, wrapped.size() - 2);
}

// A UUID as uuidText gives it (upper-case 8-4-4-4-12), quoted.
void appendUuid(QByteArray& out, const QUuid& id)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    const unsigned char bytes[16] = {
        uchar(id.data1 >> 24), uchar(id.data1 >> 16), uchar(id.data1 >> 8), uchar(id.data1),
        uchar(id.data2 >> 8),  uchar(id.data2),       uchar(id.data3 >> 8), uchar(id.data3),
        id.data4[0], id.data4[1], id.data4[2], id.data4[3], id.data4[4], id.data4[5], id.data4[6], id.data4[7]};
    char text[38];
    char* to = text;
    *to++ = '"';
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            *to++ = '-';
        *to++ = digits[bytes[i] >> 4];
        *to++ = digits[bytes[i] & 0xf];
    }
    *to++ = '"';
    out.append(text, to - text);
}

void appendUrl(QByteArray& out, const QUrl& url);

// A file URL kept as its fully encoded text is that text (plain ASCII, no quote or
// backslash, when the general writer would write it as it stands).
void appendUrl(QByteArray& out, const PackedUrl& url)
{
    const PackedUrl::EncodedText encoded = url.encodedFileUrl();
    const auto plainText = [](QByteArrayView text) {
        return std::all_of(text.begin(), text.end(), [](char c) { return isPlainByte(static_cast<unsigned char>(c)); });
    };
    if (encoded.isEmpty() || !plainText(encoded.folder) || !plainText(encoded.rest)) {
        appendUrl(out, *url);
        return;
    }
    out.append('"');
    out.append(encoded.folder);
    out.append(encoded.rest);
    out.append('"');
}

void appendUrl(QByteArray& out, const QUrl& url)
{
    // The fully encoded form is plain ASCII; anything else goes the long way.
    const QByteArray encoded = url.toEncoded(QUrl::FullyEncoded);
    for (const char c : encoded) {
        if (!isPlainByte(static_cast<unsigned char>(c))) {
            appendString(out, urlRecordText(url));
            return;
        }
    }
    out.append('"');
    out.append(encoded);
    out.append('"');
}

void appendWhole(QByteArray& out, qint64 value)
{
    char digits[24];
    const auto written = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, written.ptr - digits);
}

template <typename E>
void appendCase(QByteArray& out, E value)
{
    out.append('"');
    out.append(EnumNames<E>::names[static_cast<size_t>(value)]);
    out.append('"');
}

void appendFingerprint(QByteArray& out, const FileFingerprint& f)
{
    bool first = true;
    out.append('{');
    appendKey(out, first, "byteCount");
    appendWhole(out, f.byteCount);
    appendKey(out, first, "contentDigest");
    appendPacked(out, f.contentDigest);
    appendKey(out, first, "identity");
    appendPacked(out, f.identity);
    appendKey(out, first, "kind");
    appendPacked(out, f.kind);
    appendKey(out, first, "metadataDigest");
    appendPacked(out, f.metadataDigest);
    appendKey(out, first, "stateDigest");
    appendPacked(out, f.stateDigest);
    out.append('}');
}

// --- Reading ---

// A cursor over the compact shape; any step that does not find what it expects fails,
// and the caller hands the record to the general reader.
struct Scanner {
    const char* at;
    const char* end;

    bool take(char c)
    {
        if (at == end || *at != c)
            return false;
        ++at;
        return true;
    }

    bool peek(char c) const { return at != end && *at == c; }

    // A string of printable ASCII without escapes.
    bool plain(std::string_view* out)
    {
        if (!take('"'))
            return false;
        const char* start = at;
        while (at != end) {
            const unsigned char c = static_cast<unsigned char>(*at);
            if (c == '"') {
                *out = std::string_view(start, size_t(at - start));
                ++at;
                return true;
            }
            if (c < 0x20 || c >= 0x7f || c == '\\')
                return false;
            ++at;
        }
        return false;
    }

    bool text(PackedText* out)
    {
        std::string_view view;
        if (!plain(&view))
            return false;
        *out = PackedText::fromLatin1(QByteArrayView(view.data(), qsizetype(view.size())));
        return true;
    }

    bool text(QString* out)
    {
        std::string_view view;
        if (!plain(&view))
            return false;
        *out = QString::fromLatin1(view.data(), qsizetype(view.size()));
        return true;
    }

    // An optional minus sign, then 1 to 15 digits without a leading zero; *digits is the first.
    bool integerPart(const char** digits)
    {
        if (peek('-'))
            ++at;
        *digits = at;
        while (at != end && *at >= '0' && *at <= '9')
            ++at;
        const ptrdiff_t count = at - *digits;
        return count > 0 && count <= 15 && !(count > 1 && **digits == '0');
    }

    // A whole number of at most 15 digits, exactly representable as a double.
    bool whole(qint64* out)
    {
        const char* start = at;
        const char* digits = nullptr;
        if (!integerPart(&digits))
            return false;
        if (at != end && (*at == '.' || *at == 'e' || *at == 'E'))
            return false;
        return std::from_chars(start, at, *out).ec == std::errc();
    }

    // A number the general reader reads as the very same double: at most 15 integer digits
    // without leading zeros, an optional fraction of at most 17 digits, no exponent, and no
    // negative zero, which that reader reads as zero.
    bool number(double* out)
    {
        const char* start = at;
        const char* digits = nullptr;
        if (!integerPart(&digits))
            return false;
        if (peek('.')) {
            const char* first = ++at;
            while (at != end && *at >= '0' && *at <= '9')
                ++at;
            if (at == first || at - first > 17)
                return false;
        }
        if (at != end && (*at == 'e' || *at == 'E'))
            return false;
        return std::from_chars(start, at, *out).ec == std::errc() && !(digits != start && *out == 0);
    }

    bool url(PackedUrl* out)
    {
        std::string_view view;
        if (!plain(&view))
            return false;
        if (view.starts_with("file:///")) {
            // The form the journal writes: a file URL with an empty host, so its scheme and
            // the path's leading slash need no further look once the text parses.
            std::optional<PackedUrl> url =
                PackedUrl::fromEncodedFileUrl(QByteArrayView(view.data(), qsizetype(view.size())));
            if (!url)
                return false;
            *out = std::move(*url);
            return true;
        }
        QUrl url;
        if (!parseFileUrlRecord(QString::fromLatin1(view.data(), qsizetype(view.size())), &url))
            return false;
        *out = url;
        return true;
    }

    // Fields of an object, each named once; `field` reads the value of a known name.
    template <typename Field>
    bool object(Field&& field)
    {
        if (!take('{'))
            return false;
        unsigned seen = 0;
        if (take('}'))
            return true;
        do {
            std::string_view key;
            if (!plain(&key) || !take(':'))
                return false;
            const int index = field(key);
            if (index < 0 || (seen & (1u << index)))
                return false;
            seen |= 1u << index;
        } while (take(','));
        return take('}');
    }
};

// The kinds a fingerprint names are a handful of words: each is one shared text.
bool scanKind(Scanner& s, PackedText* out)
{
    std::string_view view;
    if (!s.plain(&view))
        return false;
    *out = FileFingerprint::kindText(QLatin1StringView(view.data(), qsizetype(view.size())));
    return true;
}

// A case of `E` by its name, without building a text.
template <typename E>
std::optional<E> scanCase(std::string_view name)
{
    const auto& names = EnumNames<E>::names;
    for (size_t i = 0; i < names.size(); ++i)
        if (name == std::string_view(names[i]))
            return static_cast<E>(i);
    return std::nullopt;
}

bool scanFingerprint(Scanner& s, SharedOptional<FileFingerprint>* out)
{
    FileFingerprint f;
    unsigned found = 0;
    const bool ok = s.object([&](std::string_view key) -> int {
        int index = -1;
        bool read = false;
        if (key == "identity") index = 0, read = s.text(&f.identity);
        else if (key == "contentDigest") index = 1, read = s.text(&f.contentDigest);
        else if (key == "stateDigest") index = 2, read = s.text(&f.stateDigest);
        else if (key == "metadataDigest") index = 3, read = s.text(&f.metadataDigest);
        else if (key == "byteCount") index = 4, read = s.whole(&f.byteCount);
        else if (key == "kind") index = 5, read = scanKind(s, &f.kind);
        if (!read)
            return -1;
        found |= 1u << index;
        return index;
    });
    if (!ok || found != 0x3f)
        return false;
    *out = std::move(f);
    return true;
}

bool scanTags(Scanner& s, SharedOptional<QStringList>* out)
{
    if (!s.take('['))
        return false;
    QStringList tags;
    if (!s.take(']')) {
        do {
            QString tag;
            if (!s.text(&tag))
                return false;
            tags.append(std::move(tag));
        } while (s.take(','));
        if (!s.take(']'))
            return false;
    }
    *out = std::move(tags);
    return true;
}

std::optional<OperationItemResult> scanItem(QByteArrayView bytes)
{
    Scanner s{bytes.data(), bytes.data() + bytes.size()};
    OperationItemResult item;
    unsigned found = 0;
    const bool ok = s.object([&](std::string_view key) -> int {
        int index = -1;
        bool read = false;
        if (key == "id") {
            index = 0;
            QString text;
            if (s.text(&text))
                if (std::optional<QUuid> id = parseUuid(text))
                    item.id = *id, read = true;
        } else if (key == "source") {
            index = 1, read = s.url(&item.source);
        } else if (key == "destination") {
            index = 2, read = s.url(&item.destination);
        } else if (key == "status") {
            index = 3;
            std::string_view name;
            if (s.plain(&name))
                if (auto status = scanCase<OperationItemStatus>(name))
                    item.status = *status, read = true;
        } else if (key == "error") {
            QString text;
            index = 4, read = s.text(&text);
            item.error = std::move(text);
        } else if (key == "before") {
            index = 5, read = scanFingerprint(s, &item.before);
        } else if (key == "after") {
            index = 6, read = scanFingerprint(s, &item.after);
        } else if (key == "originalTags") {
            index = 7, read = scanTags(s, &item.originalTags);
        } else if (key == "recoveryURL") {
            index = 8, read = s.url(&item.recoveryURL);
        } else if (key == "stagingURL") {
            index = 9, read = s.url(&item.stagingURL);
        }
        if (!read)
            return -1;
        found |= 1u << index;
        return index;
    });
    // Anything after the object, or a required field missing: the general reader decides.
    if (!ok || s.at != s.end || (found & 0x9) != 0x9)
        return std::nullopt;
    if (item.after && item.before)
        item.after.edit().shareTextsWith(*item.before);
    return item;
}

std::optional<ReceiptJsonCodec::ReceiptHead> scanReceiptHead(QByteArrayView bytes, std::string_view countField)
{
    Scanner s{bytes.data(), bytes.data() + bytes.size()};
    ReceiptJsonCodec::ReceiptHead head;
    OperationReceipt& receipt = head.receipt;
    unsigned found = 0;
    const bool ok = s.object([&](std::string_view key) -> int {
        int index = -1;
        bool read = false;
        std::string_view name;
        QString text;
        double number = 0;
        if (key == "id") {
            index = 0;
            if (s.plain(&name))
                if (std::optional<QUuid> id = parseUuid(QLatin1StringView(name.data(), qsizetype(name.size()))))
                    receipt.id = *id, read = true;
        } else if (key == "kind") {
            index = 1;
            if (s.plain(&name))
                if (auto kind = scanCase<OperationKind>(name))
                    receipt.kind = *kind, read = true;
        } else if (key == "status") {
            index = 2;
            if (s.plain(&name))
                if (auto status = scanCase<OperationStatus>(name))
                    receipt.status = *status, read = true;
        } else if (key == "startedAt") {
            index = 3;
            if (s.number(&number))
                receipt.startedAt = Date{number}, read = true;
        } else if (key == countField) {
            index = 4, read = s.whole(&head.count);
        } else if (key == "completedAt") {
            index = 5;
            if (s.number(&number))
                receipt.completedAt = Date{number}, read = true;
        } else if (key == "message") {
            index = 6;
            if (s.text(&text))
                receipt.message = std::move(text), read = true;
        }
        if (!read)
            return -1;
        found |= 1u << index;
        return index;
    });
    if (!ok || s.at != s.end || (found & 0x1f) != 0x1f)
        return std::nullopt;
    return head;
}

// --- The stored form ---

// Whether a text is exactly what the writer above gives for some item: fields in its order,
// each value in the one form it writes. Such a text decodes without fail, and writing the
// item again gives the same bytes. While it is checked, its values are put down in a compact
// form (no field names or punctuation, lower-case hex and the UUID as bytes) from which
// CompactReader writes the very same text again.
//
// Compact form: two bytes of field flags (bit i: the i-th field of the writer's order is
// present), then the fields' values in that order. A text is a tag byte (0: as it stands, 1:
// lower-case hex packed two digits a byte), a length and the bytes; the id is 16 bytes; a
// status is its index; tags are their count and texts; a fingerprint is its six texts; a URL
// is its text after "file:///". Lengths are LEB128.
enum StoredField { afterField, beforeField, destinationField, errorField, idField, originalTagsField,
                   recoveryField, sourceField, stagingField, statusField, storedFieldCount };
constexpr std::string_view storedFieldNames[storedFieldCount] = {
    "after", "before", "destination", "error", "id", "originalTags", "recoveryURL", "source", "stagingURL", "status"};

int lowerHex(char c) { return (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1; }
int upperHex(char c) { return (c >= '0' && c <= '9') ? c - '0' : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1; }

void putLength(QByteArray& out, size_t n)
{
    while (n >= 0x80) {
        out.append(char(0x80 | (n & 0x7f)));
        n >>= 7;
    }
    out.append(char(n));
}

void putText(QByteArray& out, std::string_view text)
{
    bool hex = text.size() >= 16 && text.size() % 2 == 0;
    for (size_t i = 0; hex && i < text.size(); ++i)
        hex = lowerHex(text[i]) >= 0;
    if (!hex) {
        out.append(char(0));
        putLength(out, text.size());
        out.append(text.data(), qsizetype(text.size()));
        return;
    }
    out.append(char(1));
    putLength(out, text.size() / 2);
    const qsizetype start = out.size();
    out.resize(start + qsizetype(text.size() / 2));
    char* packed = out.data() + start;
    for (size_t i = 0; i < text.size(); i += 2)
        *packed++ = char(lowerHex(text[i]) * 16 + lowerHex(text[i + 1]));
}

// A whole number as the writer prints one that reads back exactly (see Scanner::whole).
bool isWholeText(std::string_view text)
{
    const size_t sign = text.starts_with('-') ? 1 : 0;
    const std::string_view digits = text.substr(sign);
    if (digits.empty() || digits.size() > 15 || (digits.front() == '0' && (digits.size() > 1 || sign)))
        return false;
    return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A file URL's path after "file:///" in the fully encoded form.
bool isEncodedPath(std::string_view text)
{
    return PackedUrl::isEncodedPath(QByteArrayView(text.data(), qsizetype(text.size())));
}

struct StoredForm {
    const char* at;
    const char* end;
    QByteArray* out;  // where the compact form goes; none when only checking

    bool literal(std::string_view text)
    {
        if (size_t(end - at) < text.size() || std::string_view(at, text.size()) != text)
            return false;
        at += text.size();
        return true;
    }

    // A string the writer leaves as it stands (printable ASCII, no quote or backslash).
    bool plain(std::string_view* value)
    {
        if (!literal("\""))
            return false;
        const char* start = at;
        const char* quote = static_cast<const char*>(std::memchr(at, '"', size_t(end - at)));
        if (!quote || !allPlain(start, quote))
            return false;
        at = quote + 1;
        *value = std::string_view(start, size_t(quote - start));
        return true;
    }

    // Whether no byte is below a space, above '~' or a backslash, eight bytes at a time
    // (item texts are mostly long digests and paths).
    static bool allPlain(const char* from, const char* to)
    {
        constexpr quint64 ones = 0x0101010101010101;
        constexpr quint64 highs = 0x8080808080808080;
        for (; to - from >= 8; from += 8) {
            quint64 w;
            std::memcpy(&w, from, 8);
            const quint64 below = (w - ones * 0x20) & ~w & highs;
            const quint64 above = ((w + ones) | w) & highs;  // 0x7f and up
            const quint64 slashes = w ^ (ones * '\\');
            const quint64 slash = (slashes - ones) & ~slashes & highs;
            if (below | above | slash)
                return false;
        }
        for (; from != to; ++from)
            if (!isPlainByte(static_cast<unsigned char>(*from)))
                return false;
        return true;
    }

    bool text()
    {
        std::string_view value;
        if (!plain(&value))
            return false;
        if (out)
            putText(*out, value);
        return true;
    }

    // As the writer prints a whole number that reads back exactly (see Scanner::whole).
    bool whole()
    {
        const char* start = at;
        if (at != end && *at == '-')
            ++at;
        while (at != end && *at >= '0' && *at <= '9')
            ++at;
        const std::string_view number(start, size_t(at - start));
        if (!isWholeText(number))
            return false;
        if (out)
            putText(*out, number);
        return true;
    }

    bool uuid()
    {
        std::string_view text;
        if (!plain(&text) || text.size() != 36)
            return false;
        char bytes[16] = {};
        int nibbles = 0;
        for (size_t i = 0; i < text.size(); ++i) {
            if (i == 8 || i == 13 || i == 18 || i == 23) {
                if (text[i] != '-')
                    return false;
                continue;
            }
            const int digit = upperHex(text[i]);
            if (digit < 0)
                return false;
            bytes[nibbles / 2] = char(bytes[nibbles / 2] | (nibbles % 2 == 0 ? digit << 4 : digit));
            ++nibbles;
        }
        if (out)
            out->append(bytes, 16);
        return true;
    }

    // A file URL with an empty host whose path is in the fully encoded form.
    bool url()
    {
        std::string_view text;
        if (!plain(&text) || !text.starts_with("file:///") || !isEncodedPath(text.substr(8)))
            return false;
        if (out)
            putText(*out, text.substr(8));
        return true;
    }

    static bool isPlain(std::string_view text)
    {
        return std::memchr(text.data(), '"', text.size()) == nullptr && allPlain(text.data(), text.data() + text.size());
    }

    bool fingerprint()
    {
        return literal("{\"byteCount\":") && whole() && literal(",\"contentDigest\":") && text()
            && literal(",\"identity\":") && text() && literal(",\"kind\":") && text()
            && literal(",\"metadataDigest\":") && text() && literal(",\"stateDigest\":") && text() && literal("}");
    }

    bool tags()
    {
        if (!literal("["))
            return false;
        std::vector<std::string_view> tags;
        if (!literal("]")) {
            do {
                std::string_view tag;
                if (!plain(&tag))
                    return false;
                tags.push_back(tag);
            } while (literal(","));
            if (!literal("]"))
                return false;
        }
        if (out) {
            putLength(*out, tags.size());
            for (const std::string_view tag : tags)
                putText(*out, tag);
        }
        return true;
    }

    bool status()
    {
        std::string_view name;
        if (!plain(&name))
            return false;
        const std::optional<OperationItemStatus> status = scanCase<OperationItemStatus>(name);
        if (!status)
            return false;
        if (out)
            out->append(char(*status));
        return true;
    }

    bool value(int field)
    {
        switch (field) {
        case afterField:
        case beforeField:
            return fingerprint();
        case destinationField:
        case recoveryField:
        case sourceField:
        case stagingField:
            return url();
        case errorField:
            return text();
        case idField:
            return uuid();
        case originalTagsField:
            return tags();
        default:
            return status();
        }
    }

    bool item()
    {
        const qsizetype flagsAt = out ? out->size() : 0;
        if (out)
            out->append("\0\0", 2);
        unsigned flags = 0;
        if (!literal("{"))
            return false;
        for (int field = 0; field < storedFieldCount; ++field) {
            const char* start = at;
            if ((flags == 0 || literal(",")) && literal("\"") && literal(storedFieldNames[field]) && literal("\":")) {
                if (!value(field))
                    return false;
                flags |= 1u << field;
            } else {
                at = start;
            }
        }
        const unsigned required = (1u << idField) | (1u << statusField);
        if (!literal("}") || at != end || (flags & required) != required)
            return false;
        if (out) {
            (*out)[flagsAt] = char(flags & 0xff);
            (*out)[flagsAt + 1] = char(flags >> 8);
        }
        return true;
    }
};

// Lower-case hex of `n` bytes at `to`, two digits a byte; returns the end. Digests make up
// much of an item: sixteen bytes at a time where the processor can.
char* putHex(char* to, const unsigned char* from, size_t n)
{
#if defined(__SSE2__)
    const __m128i nibble = _mm_set1_epi8(0x0f);
    const __m128i nine = _mm_set1_epi8(9);
    const __m128i zero = _mm_set1_epi8('0');
    const __m128i letters = _mm_set1_epi8('a' - '0' - 10);
    const auto digits = [&](__m128i v) {
        return _mm_add_epi8(_mm_add_epi8(v, zero), _mm_and_si128(_mm_cmpgt_epi8(v, nine), letters));
    };
    for (; n >= 16; n -= 16, from += 16, to += 32) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        const __m128i high = digits(_mm_and_si128(_mm_srli_epi16(bytes, 4), nibble));
        const __m128i low = digits(_mm_and_si128(bytes, nibble));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_unpacklo_epi8(high, low));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 16), _mm_unpackhi_epi8(high, low));
    }
#endif
    static constexpr std::array<char, 512> pairs = [] {
        constexpr char digits[] = "0123456789abcdef";
        std::array<char, 512> table{};
        for (size_t byte = 0; byte < 256; ++byte) {
            table[2 * byte] = digits[byte >> 4];
            table[2 * byte + 1] = digits[byte & 0xf];
        }
        return table;
    }();
    for (size_t i = 0; i < n; ++i)
        std::memcpy(to + 2 * i, &pairs[2 * from[i]], 2);
    return to + 2 * n;
}

// Writes the compact form back as the text it was made from, into room reserved for it
// (`expandedBound`), and, with `check` (always when there is nowhere to write), checks that
// the text is in the stored form. Every step checks what is left, so that bytes read from
// disk that were damaged end in a failure, never past their end.
struct CompactReader {
    const char* at;
    const char* end;
    char* out;  // null: only checking
    bool check;
    bool ok = true;

    static qsizetype expandedBound(qsizetype compactSize) { return 2 * compactSize + 1024; }

    bool need(size_t n)
    {
        if (ok && size_t(end - at) >= n)
            return true;
        ok = false;
        return false;
    }

    void put(std::string_view text)
    {
        if (out) {
            std::memcpy(out, text.data(), text.size());
            out += text.size();
        }
    }
    void put(char c)
    {
        if (out)
            *out++ = c;
    }

    size_t length()
    {
        size_t n = 0;
        for (int shift = 0; shift < 63; shift += 7) {
            if (!need(1))
                return 0;
            const unsigned char byte = static_cast<unsigned char>(*at++);
            n |= size_t(byte & 0x7f) << shift;
            if (!(byte & 0x80))
                return n;
        }
        ok = false;
        return 0;
    }

    // What StoredForm accepts in a text's place.
    enum class Shape { plain, whole, path };

    void text(Shape shape = Shape::plain)
    {
        if (!need(1))
            return;
        const char tag = *at++;
        const size_t n = length();
        if (!need(n) || (tag != 0 && tag != 1)) {
            ok = false;
            return;
        }
        if (tag == 0) {
            const std::string_view value(at, n);
            if (check && !(shape == Shape::whole ? isWholeText(value)
                              : shape == Shape::path ? isEncodedPath(value)
                                                     : StoredForm::isPlain(value))) {
                ok = false;
                return;
            }
            put(value);
        } else {
            // Lower-case hex is plain and a literal part of a path; as a whole number it
            // must be digits alone, without a leading zero.
            if (check && shape == Shape::whole && !hexIsWhole(n)) {
                ok = false;
                return;
            }
            if (out)
                out = putHex(out, reinterpret_cast<const unsigned char*>(at), n);
        }
        at += n;
    }

    bool hexIsWhole(size_t n) const
    {
        if (n == 0 || 2 * n > 15 || (static_cast<unsigned char>(at[0]) >> 4) == 0)
            return false;
        for (size_t i = 0; i < n; ++i) {
            const unsigned char byte = static_cast<unsigned char>(at[i]);
            if ((byte >> 4) > 9 || (byte & 0xf) > 9)
                return false;
        }
        return true;
    }

    void quoted()
    {
        put('"');
        text();
        put('"');
    }

    void value(int field)
    {
        switch (field) {
        case afterField:
        case beforeField: {
            // Each name with its punctuation, written whole.
            static constexpr std::string_view keys[6] = {"{\"byteCount\":", ",\"contentDigest\":\"",
                                                         "\",\"identity\":\"", "\",\"kind\":\"",
                                                         "\",\"metadataDigest\":\"", "\",\"stateDigest\":\""};
            for (int i = 0; i < 6 && ok; ++i) {
                put(keys[i]);
                text(i == 0 ? Shape::whole : Shape::plain);
            }
            put("\"}");
            break;
        }
        case destinationField:
        case recoveryField:
        case sourceField:
        case stagingField:
            put("\"file:///");
            text(Shape::path);
            put('"');
            break;
        case errorField:
            quoted();
            break;
        case idField: {
            if (!need(16))
                return;
            static constexpr char digits[] = "0123456789ABCDEF";
            if (out) {
                *out++ = '"';
                for (int i = 0; i < 16; ++i) {
                    if (i == 4 || i == 6 || i == 8 || i == 10)
                        *out++ = '-';
                    const unsigned char byte = static_cast<unsigned char>(at[i]);
                    *out++ = digits[byte >> 4];
                    *out++ = digits[byte & 0xf];
                }
                *out++ = '"';
            }
            at += 16;
            break;
        }
        case originalTagsField: {
            const size_t count = length();
            put('[');
            for (size_t i = 0; i < count && ok; ++i) {
                if (i > 0)
                    put(',');
                quoted();
            }
            put(']');
            break;
        }
        default: {
            if (!need(1))
                return;
            const size_t status = static_cast<unsigned char>(*at++);
            if (status >= std::size(EnumNames<OperationItemStatus>::names)) {
                ok = false;
                return;
            }
            put('"');
            put(EnumNames<OperationItemStatus>::names[status]);
            put('"');
            break;
        }
        }
    }

    // The fields present.
    unsigned item()
    {
        if (!need(2))
            return 0;
        const unsigned flags =
            unsigned(static_cast<unsigned char>(at[0])) | unsigned(static_cast<unsigned char>(at[1])) << 8;
        at += 2;
        if (flags >> storedFieldCount)
            ok = false;
        // Each name with its punctuation; the first field's without the comma.
        static constexpr std::array<std::string_view, storedFieldCount> keys = {
            ",\"after\":", ",\"before\":", ",\"destination\":", ",\"error\":", ",\"id\":",
            ",\"originalTags\":", ",\"recoveryURL\":", ",\"source\":", ",\"stagingURL\":", ",\"status\":"};
        put('{');
        bool first = true;
        for (int field = 0; field < storedFieldCount && ok; ++field) {
            if (!(flags & (1u << field)))
                continue;
            put(keys[size_t(field)].substr(first ? 1 : 0));
            first = false;
            value(field);
        }
        put('}');
        if (at != end)
            ok = false;
        return flags;
    }
};

} // namespace

std::optional<ReceiptJsonCodec::ReceiptHead> ReceiptJsonCodec::decodeReceiptHead(QByteArrayView bytes,
                                                                              std::string_view countField)
{
    return scanReceiptHead(bytes, countField);
}

bool ReceiptJsonCodec::compactStored(QByteArrayView text, QByteArray& out)
{
    const qsizetype size = out.size();
    if (StoredForm{text.data(), text.data() + text.size(), &out}.item())
        return true;
    out.truncate(size);
    return false;
}

bool ReceiptJsonCodec::isStoredForm(QByteArrayView text)
{
    return StoredForm{text.data(), text.data() + text.size(), nullptr}.item();
}

OperationItemResult ReceiptJsonCodec::decodeStored(QByteArrayView text)
{
    std::optional<OperationItemResult> item = scanItem(text);
    return item ? std::move(*item) : OperationItemResult();
}

bool ReceiptJsonCodec::expandCompact(QByteArray& out, QByteArrayView compact)
{
    const qsizetype start = out.size();
    out.resize(start + CompactReader::expandedBound(compact.size()));
    CompactReader reader{compact.data(), compact.data() + compact.size(), out.data() + start, false};
    reader.item();
    out.resize(reader.out - out.constData());
    return reader.ok;
}

bool ReceiptJsonCodec::isStoredCompact(QByteArrayView compact)
{
    CompactReader reader{compact.data(), compact.data() + compact.size(), nullptr, true};
    const unsigned flags = reader.item();
    const unsigned required = (1u << idField) | (1u << statusField);
    return reader.ok && (flags & required) == required;
}

qsizetype ReceiptJsonCodec::expandedBound(qsizetype compactSize) { return CompactReader::expandedBound(compactSize); }

qsizetype ReceiptJsonCodec::expandStoredCompact(char* to, QByteArrayView compact)
{
    CompactReader reader{compact.data(), compact.data() + compact.size(), to, true};
    const unsigned flags = reader.item();
    const unsigned required = (1u << idField) | (1u << statusField);
    return reader.ok && (flags & required) == required ? reader.out - to : -1;
}

OperationItemResult ReceiptJsonCodec::decodeCompact(QByteArrayView compact)
{
    QByteArray text;
    text.reserve(compact.size() * 2);
    expandCompact(text, compact);
    std::optional<OperationItemResult> item = scanItem(text);
    return item ? std::move(*item) : OperationItemResult();
}

void ReceiptJsonCodec::appendItem(QByteArray& out, const OperationItemResult& item)
{
    // Fields of a later version go wherever the general writer puts them.
    if (item.hasUnknownFields()) {
        out.append(encodeDocument(item.toJson()));
        return;
    }
    // Fields in the general writer's order (sorted by name); empty optionals left out.
    bool first = true;
    out.append('{');
    if (item.after) {
        appendKey(out, first, "after");
        appendFingerprint(out, *item.after);
    }
    if (item.before) {
        appendKey(out, first, "before");
        appendFingerprint(out, *item.before);
    }
    if (item.destination) {
        appendKey(out, first, "destination");
        appendUrl(out, item.destination);
    }
    if (item.error) {
        appendKey(out, first, "error");
        appendString(out, *item.error);
    }
    appendKey(out, first, "id");
    appendUuid(out, item.id);
    if (item.originalTags) {
        appendKey(out, first, "originalTags");
        out.append('[');
        for (qsizetype i = 0; i < item.originalTags->size(); ++i) {
            if (i > 0)
                out.append(',');
            appendString(out, item.originalTags->at(i));
        }
        out.append(']');
    }
    if (item.recoveryURL) {
        appendKey(out, first, "recoveryURL");
        appendUrl(out, item.recoveryURL);
    }
    if (item.source) {
        appendKey(out, first, "source");
        appendUrl(out, item.source);
    }
    if (item.stagingURL) {
        appendKey(out, first, "stagingURL");
        appendUrl(out, item.stagingURL);
    }
    appendKey(out, first, "status");
    appendCase(out, item.status);
    out.append('}');
}

void ReceiptJsonCodec::appendReceipt(QByteArray& out, const OperationReceipt& receipt, const Drain& drain)
{
    if (!receipt.unknownFields.isEmpty()) {
        out.append(encodeDocument(receipt.toJson()));
        return;
    }
    bool first = true;
    out.append('{');
    if (receipt.completedAt) {
        appendKey(out, first, "completedAt");
        appendNumber(out, receipt.completedAt->sinceReference);
    }
    appendKey(out, first, "id");
    appendUuid(out, receipt.id);
    appendKey(out, first, "items");
    out.append('[');
    for (size_t i = 0; i < receipt.items.size(); ++i) {
        if (i > 0)
            out.append(',');
        // An item still as the journal stored it is that text.
        if (const std::optional<OperationItemList::Stored> stored = receipt.items.storedText(i)) {
            if (stored->decode == &decodeCompact)
                expandCompact(out, stored->bytes);
            else
                out.append(stored->bytes.data(), stored->bytes.size());
        } else
            appendItem(out, receipt.items[i]);
        if (drain && out.size() >= drainSize)
            drain(out);
    }
    out.append(']');
    appendKey(out, first, "kind");
    appendCase(out, receipt.kind);
    if (receipt.message) {
        appendKey(out, first, "message");
        appendString(out, *receipt.message);
    }
    appendKey(out, first, "startedAt");
    appendNumber(out, receipt.startedAt.sinceReference);
    appendKey(out, first, "status");
    appendCase(out, receipt.status);
    out.append('}');
}

QByteArray ReceiptJsonCodec::encodeItem(const OperationItemResult& item)
{
    QByteArray out;
    out.reserve(512);
    appendItem(out, item);
    return out;
}

QByteArray ReceiptJsonCodec::encodeItemRecord(const OperationItemResult& item)
{
    const QByteArray text = encodeItem(item);
    QByteArray record;
    record.reserve(text.size() / 2);
    record.append(compactMarker);
    if (compactStored(text, record))
        return record;
    return text;
}

Result<OperationItemResult> ReceiptJsonCodec::decodeItem(QByteArrayView bytes)
{
    if (std::optional<OperationItemResult> item = scanItem(bytes))
        return std::move(*item);
    return decodeRecord<OperationItemResult>(bytes.toByteArray());
}

} // namespace dozi
