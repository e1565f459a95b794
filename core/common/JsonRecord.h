#pragma once

// The one encoding of persisted records: a JSON object whose keys are field names; key
// order free and unknown keys ignored on reading; every non-optional field required
// (nothing defaulted); optional fields left out when empty (null reads as absent);
// enumerations as their case names; dates as seconds since 2001-01-01 UTC; UUIDs in
// upper case; URLs as absolute file URLs.

#include "common/Date.h"
#include "common/Error.h"
#include "common/FileUrl.h"
#include "common/Result.h"

#include <QAnyStringView>
#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <array>
#include <optional>
#include <vector>

namespace dozi {

// Enumerations that are stored specialise this with their case names in declaration
// order; the enumerators must run 0..N-1 in that order.
template <typename E>
struct EnumNames;

template <typename E>
QString caseName(E value)
{
    return QString::fromLatin1(EnumNames<E>::names[static_cast<size_t>(value)]);
}

template <typename E>
std::optional<E> caseFromName(const QString& name)
{
    const auto& names = EnumNames<E>::names;
    for (size_t i = 0; i < names.size(); ++i)
        if (name == QLatin1String(names[i]))
            return static_cast<E>(i);
    return std::nullopt;
}

template <typename E>
std::vector<E> allCases()
{
    std::vector<E> cases;
    for (size_t i = 0; i < EnumNames<E>::names.size(); ++i)
        cases.push_back(static_cast<E>(i));
    return cases;
}

QString uuidText(const QUuid& uuid);  // canonical upper-case 8-4-4-4-12
std::optional<QUuid> parseUuid(QAnyStringView text);
// A random UUID whose first 48 bits are `at` in Unix milliseconds (the version 7 layout):
// records keyed by such ids lie in the store in the order they were made.
QUuid timeOrderedUuid(const Date& at);

// Writes the fields of one record.
class JsonWriter {
public:
    void put(const QString& key, const QString& value) { object_.insert(key, value); }
    void put(const QString& key, const char* value) { object_.insert(key, QString::fromUtf8(value)); }
    void put(const QString& key, bool value) { object_.insert(key, value); }
    void put(const QString& key, double value) { object_.insert(key, value); }
    void put(const QString& key, qint64 value) { object_.insert(key, value); }
    void put(const QString& key, int value) { object_.insert(key, value); }
    void put(const QString& key, const QUuid& value) { object_.insert(key, uuidText(value)); }
    void put(const QString& key, const QUrl& value) { object_.insert(key, urlRecordText(value)); }
    void put(const QString& key, const Date& value) { object_.insert(key, value.sinceReference); }
    void put(const QString& key, const QStringList& value) { object_.insert(key, QJsonArray::fromStringList(value)); }
    void put(const QString& key, const QJsonValue& value) { object_.insert(key, value); }
    // Fields a later version wrote that this one does not know, kept as they were read; a
    // field written above keeps its new value.
    void keep(const QJsonObject& unknownFields);

    template <typename E, typename = decltype(EnumNames<E>::names)>
    void put(const QString& key, E value) { object_.insert(key, caseName(value)); }

    // Nested records: anything with `QJsonObject toJson() const`.
    template <typename R, typename = decltype(std::declval<const R&>().toJson())>
    void put(const QString& key, const R& record) { object_.insert(key, record.toJson()); }

    template <typename R>
    void put(const QString& key, const std::vector<R>& records)
    {
        QJsonArray array;
        for (const R& record : records)
            array.append(record.toJson());
        object_.insert(key, array);
    }

    template <typename T>
    void put(const QString& key, const std::optional<T>& value)
    {
        if (value)
            put(key, *value);
    }

    const QJsonObject& object() const { return object_; }

private:
    QJsonObject object_;
};

// Reads the fields of one record. The first missing or mistyped field is remembered and
// every later read returns an empty value; the caller checks `ok()` once at the end.
class JsonReader {
public:
    explicit JsonReader(const QJsonValue& value);

    bool ok() const { return !failed_; }
    const Error& error() const { return error_; }

    bool has(const QString& key) const;
    // The fields no read has asked for: those of a later version, to be written back as they are.
    QJsonObject unknownFields() const;

    QString string(const QString& key);
    bool boolean(const QString& key);
    double number(const QString& key);
    qint64 int64(const QString& key);
    int int32(const QString& key);
    QUuid uuid(const QString& key);
    QUrl url(const QString& key);
    Date date(const QString& key);
    QStringList stringList(const QString& key);
    std::vector<QUrl> urlList(const QString& key);

    std::optional<QString> optionalString(const QString& key);
    std::optional<double> optionalNumber(const QString& key);
    std::optional<QUrl> optionalUrl(const QString& key);
    std::optional<Date> optionalDate(const QString& key);
    std::optional<QStringList> optionalStringList(const QString& key);

    template <typename E>
    E enumeration(const QString& key)
    {
        const QString name = string(key);
        if (!ok())
            return E{};
        if (auto value = caseFromName<E>(name))
            return *value;
        fail(key, QStringLiteral("names no known case"));
        return E{};
    }

    // Nested records: anything with `static Result<R> fromJson(const QJsonValue&)`.
    template <typename R>
    std::optional<R> record(const QString& key)
    {
        const QJsonValue value = required(key);
        if (!ok())
            return std::nullopt;
        return nested<R>(key, value);
    }

    template <typename R>
    std::optional<R> optionalRecord(const QString& key)
    {
        const QJsonValue value = optional(key);
        if (!ok() || value.isUndefined() || value.isNull())
            return std::nullopt;
        return nested<R>(key, value);
    }

    template <typename R>
    std::vector<R> recordList(const QString& key)
    {
        std::vector<R> result;
        const QJsonValue value = required(key);
        if (!ok())
            return result;
        if (!value.isArray()) {
            fail(key, QStringLiteral("is not a list"));
            return result;
        }
        for (const QJsonValue& element : value.toArray()) {
            std::optional<R> item = nested<R>(key, element);
            if (!item)
                return {};
            result.push_back(std::move(*item));
        }
        return result;
    }

    // Marks the record as unreadable with a reason of the caller's own.
    void fail(const QString& key, const QString& reason);

private:
    QJsonValue required(const QString& key);
    QJsonValue optional(const QString& key);

    template <typename R>
    std::optional<R> nested(const QString& key, const QJsonValue& value)
    {
        Result<R> result = R::fromJson(value);
        if (!result.ok()) {
            failWith(Error::json(QStringLiteral("“%1”: %2").arg(key, result.error().text())));
            return std::nullopt;
        }
        return std::move(result).value();
    }

    void failWith(const Error& error);

    QJsonObject object_;
    bool failed_ = false;
    Error error_;
    mutable std::vector<QString> asked_;
};

// Puts `changed` in the place of `stored`, keeping the fields of a later version that
// `stored` carried (`unknownFields`) where `changed` has none of that name.
template <typename R>
void replaceKeepingUnknown(R& stored, R changed)
{
    for (auto field = stored.unknownFields.begin(); field != stored.unknownFields.end(); ++field)
        if (!changed.unknownFields.contains(field.key()))
            changed.unknownFields.insert(field.key(), field.value());
    stored = std::move(changed);
}

// Whole documents: the bytes stored in the record store.
QByteArray encodeDocument(const QJsonValue& value);
Result<QJsonValue> decodeDocument(const QByteArray& bytes);

template <typename R>
QByteArray encodeRecord(const R& record)
{
    return encodeDocument(record.toJson());
}

template <typename R>
Result<R> decodeRecord(const QByteArray& bytes)
{
    Result<QJsonValue> document = decodeDocument(bytes);
    if (!document.ok())
        return document.error();
    return R::fromJson(*document);
}

} // namespace dozi
