/*
 * Turns records into JSON bytes and back, and refuses data that does not fit. Stored bytes pass
 * through decodeDocument to a value, which JsonReader wraps and hands out field by field; typed
 * reads build on one another, as int32 on int64 on number on required. The first failure sticks in
 * the reader, so a caller may read all the fields in a row and check ok() once before using them.
 * The reader also notes the keys it was asked for, so that unknownFields can return the rest and
 * JsonWriter::keep can write them back.
 */
#include "common/JsonRecord.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <algorithm>
#include <cmath>

namespace dozi {

QString uuidText(const QUuid& uuid)
{
    // Written directly: keys name a receipt and each of its items, by the hundred thousand.
    static constexpr char16_t digits[] = u"0123456789ABCDEF";
    // The integer fields are split high byte first, whatever the machine's byte order: a data1 of
    // 0x01234567 is written "01234567".
    const unsigned char bytes[16] = {
        uchar(uuid.data1 >> 24), uchar(uuid.data1 >> 16), uchar(uuid.data1 >> 8), uchar(uuid.data1),
        uchar(uuid.data2 >> 8),  uchar(uuid.data2),       uchar(uuid.data3 >> 8), uchar(uuid.data3),
        uuid.data4[0], uuid.data4[1], uuid.data4[2], uuid.data4[3],
        uuid.data4[4], uuid.data4[5], uuid.data4[6], uuid.data4[7]};
    // 32 digits and 4 hyphens: the loop must write all 36 characters, because the string starts
    // out uninitialised.
    QString text(36, Qt::Uninitialized);
    char16_t* to = reinterpret_cast<char16_t*>(text.data());
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            *to++ = u'-';
        *to++ = digits[bytes[i] >> 4];
        *to++ = digits[bytes[i] & 0xf];
    }
    return text;
}

QUuid timeOrderedUuid(const Date& at)
{
    QUuid uuid = QUuid::createUuid();  // the variant and 74 random bits stay
    const double milliseconds = std::floor(at.unixSeconds() * 1000.0);
    // The stamp has 48 bits, and 281474976710656 is 2^48. A time before 1970 or too large to fit
    // becomes 0 instead of wrapping round to a misleading order.
    const quint64 stamp = milliseconds > 0 && milliseconds < 281474976710656.0 ? quint64(milliseconds) : 0;
    // The high 32 bits go first, then the low 16, so that the text sorts by time: stamp
    // 0x0123456789AB begins "01234567-89AB". Ids of the same millisecond are in random order.
    uuid.data1 = uint(stamp >> 16);
    uuid.data2 = ushort(stamp);
    // The top four bits hold the version, 7; the other twelve stay random.
    uuid.data3 = ushort(0x7000 | (uuid.data3 & 0x0fff));
    return uuid;
}

std::optional<QUuid> parseUuid(QAnyStringView text)
{
    // Only the bare 36-character form; braces or other shapes are not a record UUID.
    if (text.size() != 36)
        return std::nullopt;
    const QUuid uuid = QUuid::fromString(text);
    // fromString answers unreadable text with the null UUID, so a null result counts only when the
    // text really spells it.
    if (uuid.isNull() && !QAnyStringView::equal(text, QLatin1StringView("00000000-0000-0000-0000-000000000000")))
        return std::nullopt;
    return uuid;
}

JsonReader::JsonReader(const QJsonValue& value)
{
    // On failure object_ stays empty and the reads that follow return empty values.
    if (!value.isObject()) {
        failWith(Error::json(QStringLiteral("The data couldn’t be read because it isn’t in the correct format.")));
        return;
    }
    object_ = value.toObject();
}

// A null counts as absent. The key is noted as asked for even when it is absent or the reader has
// already failed.
bool JsonReader::has(const QString& key) const
{
    asked_.push_back(key);
    const QJsonValue value = object_.value(key);
    return !value.isUndefined() && !value.isNull();
}

// Call this after the last read and only while ok(): a field not yet asked for would pass as
// unknown, and once the reader has failed, required and optional no longer note their keys.
QJsonObject JsonReader::unknownFields() const
{
    QJsonObject unknown;
    for (auto field = object_.begin(); field != object_.end(); ++field)
        if (std::find(asked_.begin(), asked_.end(), field.key()) == asked_.end())
            unknown.insert(field.key(), field.value());
    return unknown;
}

void JsonWriter::keep(const QJsonObject& unknownFields)
{
    for (auto field = unknownFields.begin(); field != unknownFields.end(); ++field)
        if (!object_.contains(field.key()))
            object_.insert(field.key(), field.value());
}

void JsonReader::failWith(const Error& error)
{
    if (failed_)
        return;
    failed_ = true;
    error_ = error;
}

void JsonReader::fail(const QString& key, const QString& reason)
{
    // Both texts go in with one arg call, so a "%2" inside the key is not taken for a placeholder.
    failWith(Error::json(QStringLiteral("The data couldn’t be read because “%1” %2.").arg(key, reason)));
}

QJsonValue JsonReader::required(const QString& key)
{
    if (failed_)
        return {};
    asked_.push_back(key);
    const QJsonValue value = object_.value(key);
    if (value.isUndefined() || value.isNull()) {
        fail(key, QStringLiteral("is missing"));
        return {};
    }
    return value;
}

// Unlike required, an absent or null field is no failure here; the caller must test the value for
// both.
QJsonValue JsonReader::optional(const QString& key)
{
    if (failed_)
        return {};
    asked_.push_back(key);
    return object_.value(key);
}

QString JsonReader::string(const QString& key)
{
    const QJsonValue value = required(key);
    if (failed_)
        return {};
    if (!value.isString()) {
        fail(key, QStringLiteral("is not text"));
        return {};
    }
    return value.toString();
}

bool JsonReader::boolean(const QString& key)
{
    const QJsonValue value = required(key);
    if (failed_)
        return false;
    if (!value.isBool()) {
        fail(key, QStringLiteral("is not a truth value"));
        return false;
    }
    return value.toBool();
}

double JsonReader::number(const QString& key)
{
    const QJsonValue value = required(key);
    if (failed_)
        return 0;
    if (!value.isDouble()) {
        fail(key, QStringLiteral("is not a number"));
        return 0;
    }
    return value.toDouble();
}

qint64 JsonReader::int64(const QString& key)
{
    const double value = number(key);
    if (failed_)
        return 0;
    // 3.0 passes and 3.5 does not. The limit lies just below 2^63 (about 9.22e18), so the cast
    // below cannot overflow.
    if (std::trunc(value) != value || std::fabs(value) > 9.2e18) {
        fail(key, QStringLiteral("is not a whole number"));
        return 0;
    }
    return static_cast<qint64>(value);
}

int JsonReader::int32(const QString& key)
{
    const qint64 value = int64(key);
    if (failed_)
        return 0;
    if (value < INT32_MIN || value > INT32_MAX) {
        fail(key, QStringLiteral("is out of range"));
        return 0;
    }
    return static_cast<int>(value);
}

QUuid JsonReader::uuid(const QString& key)
{
    const QString text = string(key);
    if (failed_)
        return {};
    if (auto uuid = parseUuid(text))
        return *uuid;
    fail(key, QStringLiteral("is not a UUID"));
    return {};
}

QUrl JsonReader::url(const QString& key)
{
    const QString text = string(key);
    if (failed_)
        return {};
    QUrl url;
    if (!parseFileUrlRecord(text, &url)) {
        fail(key, QStringLiteral("is not an absolute file URL"));
        return {};
    }
    return url;
}

// A failed read gives the reference date, 2001-01-01, which looks like a real one; only ok() tells
// them apart.
Date JsonReader::date(const QString& key)
{
    return Date{number(key)};
}

QStringList JsonReader::stringList(const QString& key)
{
    const QJsonValue value = required(key);
    if (failed_)
        return {};
    if (!value.isArray()) {
        fail(key, QStringLiteral("is not a list"));
        return {};
    }
    QStringList list;
    for (const QJsonValue& element : value.toArray()) {
        if (!element.isString()) {
            fail(key, QStringLiteral("holds an entry that is not text"));
            return {};
        }
        list.append(element.toString());
    }
    return list;
}

// One bad entry fails the whole list, so no shortened list is returned.
std::vector<QUrl> JsonReader::urlList(const QString& key)
{
    const QStringList texts = stringList(key);
    std::vector<QUrl> urls;
    for (const QString& text : texts) {
        QUrl url;
        if (!parseFileUrlRecord(text, &url)) {
            fail(key, QStringLiteral("holds an entry that is not an absolute file URL"));
            return {};
        }
        urls.push_back(url);
    }
    return urls;
}

// Only an absent or null field gives nullopt without failing; a present field of the wrong type
// fails the reader.
std::optional<QString> JsonReader::optionalString(const QString& key)
{
    if (!has(key) || failed_)
        return std::nullopt;
    return string(key);
}

std::optional<double> JsonReader::optionalNumber(const QString& key)
{
    if (!has(key) || failed_)
        return std::nullopt;
    return number(key);
}

std::optional<QUrl> JsonReader::optionalUrl(const QString& key)
{
    if (!has(key) || failed_)
        return std::nullopt;
    QUrl value = url(key);
    if (failed_)
        return std::nullopt;
    return value;
}

std::optional<Date> JsonReader::optionalDate(const QString& key)
{
    if (!has(key) || failed_)
        return std::nullopt;
    return date(key);
}

std::optional<QStringList> JsonReader::optionalStringList(const QString& key)
{
    if (!has(key) || failed_)
        return std::nullopt;
    return stringList(key);
}

QByteArray encodeDocument(const QJsonValue& value)
{
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    if (value.isObject())
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    // A bare scalar: wrap it in an array and strip the brackets.
    QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    // For true the text is "[true]", six bytes, and the middle four remain.
    return text.mid(1, text.size() - 2);
}

Result<QJsonValue> decodeDocument(const QByteArray& bytes)
{
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError || document.isNull()) {
        // Scalars at the top level are valid JSON that QJsonDocument refuses; read them in an array.
        const QJsonDocument wrapped = QJsonDocument::fromJson("[" + bytes + "]", &parseError);
        // The size check refuses bytes that only become valid inside brackets: "1,2" would give
        // two elements, and empty input none.
        if (parseError.error == QJsonParseError::NoError && wrapped.isArray() && wrapped.array().size() == 1)
            return wrapped.array().at(0);
        return Error::json(QStringLiteral("The data couldn’t be read because it isn’t in the correct format."));
    }
    if (document.isArray())
        return QJsonValue(document.array());
    return QJsonValue(document.object());
}

} // namespace dozi
