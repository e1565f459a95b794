#include "desktop/ShelfPlacement.h"

#include "common/JsonRecord.h"
#include "storage/SQLiteStore.h"

#include <QJsonArray>

namespace dozi {

QJsonObject ShelfPlacement::toJson() const
{
    JsonWriter writer;
    writer.put(QStringLiteral("kind"), kind);
    writer.put(QStringLiteral("displayID"), displayID);
    writer.put(QStringLiteral("x"), x);
    writer.put(QStringLiteral("y"), y);
    writer.put(QStringLiteral("width"), width);
    writer.put(QStringLiteral("height"), height);
    writer.put(QStringLiteral("collapsed"), collapsed);
    writer.put(QStringLiteral("iconSize"), iconSize);
    return writer.object();
}

Result<ShelfPlacement> ShelfPlacement::fromJson(const QJsonValue& value)
{
    JsonReader reader(value);
    ShelfPlacement placement;
    placement.kind = reader.enumeration<FileKind>(QStringLiteral("kind"));
    placement.displayID = reader.string(QStringLiteral("displayID"));
    placement.x = reader.number(QStringLiteral("x"));
    placement.y = reader.number(QStringLiteral("y"));
    placement.width = reader.number(QStringLiteral("width"));
    placement.height = reader.number(QStringLiteral("height"));
    placement.collapsed = reader.boolean(QStringLiteral("collapsed"));
    placement.iconSize = reader.number(QStringLiteral("iconSize"));
    if (!reader.ok())
        return reader.error();
    return placement;
}

Result<QByteArray> encodeShelfLayout(const std::vector<ShelfPlacement>& placements)
{
    QJsonArray array;
    for (const ShelfPlacement& placement : placements)
        array.append(placement.toJson());
    // Refuses what JSON cannot hold, as every record does.
    DOZI_TRY(SQLiteStore::writeJson(array));
    // A JSON object sorts its keys: each placement is written with its keys in field order.
    static const char* const keys[] = {"kind", "displayID", "x", "y", "width", "height", "collapsed", "iconSize"};
    QByteArray text = "[";
    for (const QJsonValue& element : array) {
        const QJsonObject object = element.toObject();
        if (text.size() > 1)
            text += ',';
        text += '{';
        for (const char* key : keys) {
            if (key != keys[0])
                text += ',';
            text += encodeDocument(QJsonValue(QString::fromLatin1(key))) + ':'
                + encodeDocument(object.value(QLatin1String(key)));
        }
        text += '}';
    }
    return text + ']';
}

Result<std::vector<ShelfPlacement>> decodeShelfLayout(const QByteArray& bytes)
{
    Result<QJsonValue> document = decodeDocument(bytes);
    if (!document.ok())
        return document.error();
    if (!document->isArray())
        return Error::json(QStringLiteral("The data couldn’t be read because it isn’t in the correct format."));
    std::vector<ShelfPlacement> placements;
    for (const QJsonValue& element : document->toArray()) {
        Result<ShelfPlacement> placement = ShelfPlacement::fromJson(element);
        if (!placement.ok())
            return placement.error();
        placements.push_back(std::move(placement).value());
    }
    return placements;
}

} // namespace dozi
