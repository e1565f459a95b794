#include "state/window/SavedFileSession.h"

namespace dozi {

namespace {

QJsonValue ratiosJson(const SplitRatios& ratios)
{
    QJsonObject object;
    for (auto it = ratios.begin(); it != ratios.end(); ++it) {
        QJsonArray numbers;
        for (double value : it.value())
            numbers.append(value);
        object.insert(it.key(), numbers);
    }
    return object;
}

// An object of key → list of numbers; anything else fails the whole record.
std::optional<SplitRatios> ratiosFrom(JsonReader& reader, const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (!reader.has(key))
        return std::nullopt;
    if (!value.isObject()) {
        reader.fail(key, QStringLiteral("is not an object"));
        return std::nullopt;
    }
    SplitRatios ratios;
    const QJsonObject entries = value.toObject();
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (!it.value().isArray()) {
            reader.fail(key, QStringLiteral("holds a value that is not a list"));
            return std::nullopt;
        }
        QList<double> numbers;
        for (const QJsonValue& element : it.value().toArray()) {
            if (!element.isDouble()) {
                reader.fail(key, QStringLiteral("holds a value that is not a number"));
                return std::nullopt;
            }
            numbers.append(element.toDouble());
        }
        ratios.insert(it.key(), numbers);
    }
    return ratios;
}

std::optional<bool> optionalBool(JsonReader& reader, const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (!reader.has(key))
        return std::nullopt;
    if (!value.isBool()) {
        reader.fail(key, QStringLiteral("is not a Boolean"));
        return std::nullopt;
    }
    return value.toBool();
}

std::optional<int> optionalInt(JsonReader& reader, const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (!reader.has(key))
        return std::nullopt;
    const double number = value.toDouble();
    if (!value.isDouble() || number != double(qint64(number)) || number < INT_MIN || number > INT_MAX) {
        reader.fail(key, QStringLiteral("is not a whole number"));
        return std::nullopt;
    }
    return int(number);
}

std::optional<QUuid> optionalUuid(JsonReader& reader, const QString& key)
{
    const std::optional<QString> text = reader.optionalString(key);
    if (!text)
        return std::nullopt;
    std::optional<QUuid> uuid = parseUuid(*text);
    if (!uuid)
        reader.fail(key, QStringLiteral("is not a UUID"));
    return uuid;
}

} // namespace

QJsonObject SavedPaneSession::toJson() const
{
    JsonWriter writer;
    writer.put(QStringLiteral("location"), location);
    writer.put(QStringLiteral("secondary"), secondary);
    writer.put(QStringLiteral("view"), view);
    writer.put(QStringLiteral("secondaryView"), secondaryView);
    writer.put(QStringLiteral("selection"), selection);
    writer.put(QStringLiteral("secondarySelection"), secondarySelection);
    writer.put(QStringLiteral("tabID"), tabID);
    writer.put(QStringLiteral("history"), history);
    writer.put(QStringLiteral("secondaryHistory"), secondaryHistory);
    return writer.object();
}

Result<SavedPaneSession> SavedPaneSession::fromJson(const QJsonValue& value)
{
    JsonReader reader(value);
    SavedPaneSession session;
    session.location = reader.url(QStringLiteral("location"));
    session.secondary = reader.optionalUrl(QStringLiteral("secondary"));
    if (std::optional<FolderViewPreferences> view = reader.record<FolderViewPreferences>(QStringLiteral("view")))
        session.view = *view;
    session.secondaryView = reader.optionalRecord<FolderViewPreferences>(QStringLiteral("secondaryView"));
    session.selection = reader.optionalStringList(QStringLiteral("selection"));
    session.secondarySelection = reader.optionalStringList(QStringLiteral("secondarySelection"));
    session.tabID = optionalUuid(reader, QStringLiteral("tabID"));
    session.history = reader.optionalRecord<PaneNavigationHistory>(QStringLiteral("history"));
    session.secondaryHistory = reader.optionalRecord<PaneNavigationHistory>(QStringLiteral("secondaryHistory"));
    if (!reader.ok())
        return reader.error();
    return session;
}

QJsonObject SavedFileSession::toJson() const
{
    JsonWriter writer;
    writer.put(QStringLiteral("tabs"), tabs);
    writer.put(QStringLiteral("activeIndex"), activeIndex);
    writer.put(QStringLiteral("secondaryActive"), secondaryActive);
    if (splitRatios)
        writer.put(QStringLiteral("splitRatios"), ratiosJson(*splitRatios));
    writer.put(QStringLiteral("showInspector"), showInspector);
    writer.keep(unknownFields);
    return writer.object();
}

Result<SavedFileSession> SavedFileSession::fromJson(const QJsonValue& value)
{
    JsonReader reader(value);
    const QJsonObject object = value.toObject();
    SavedFileSession session;
    session.tabs = reader.recordList<SavedPaneSession>(QStringLiteral("tabs"));
    if (reader.ok())
        session.activeIndex = optionalInt(reader, object, QStringLiteral("activeIndex"));
    if (reader.ok())
        session.secondaryActive = optionalBool(reader, object, QStringLiteral("secondaryActive"));
    if (reader.ok())
        session.splitRatios = ratiosFrom(reader, object, QStringLiteral("splitRatios"));
    if (reader.ok())
        session.showInspector = optionalBool(reader, object, QStringLiteral("showInspector"));
    if (!reader.ok())
        return reader.error();
    session.unknownFields = reader.unknownFields();
    return session;
}

} // namespace dozi
