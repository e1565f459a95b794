/*
 * Turns shelf placements into JSON and back, either as one array of bytes or through the store's
 * record. Writing goes from toJson to placementText, which fixes the key order; reading goes
 * through fromJson in both cases. decodeShelfLayout gives up at the first bad element, while
 * loadShelfLayout and saveShelfPlacements share layoutRecord, whose reader turns a bad element
 * into none.
 */
#include "desktop/ShelfPlacement.h"

#include "common/JsonRecord.h"
#include "storage/EntryRecord.h"
#include "storage/SQLiteStore.h"

#include <algorithm>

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
    // Adds the fields fromJson set aside, so that reading a placement and writing it again does
    // not lose them.
    writer.keep(unknownFields);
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
    // The reads above carry on after a failure, and the reader is asked once for all of them.
    // Until this check passes, the placement may hold meaningless values.
    if (!reader.ok())
        return reader.error();
    placement.unknownFields = reader.unknownFields();
    return placement;
}

namespace {

// A JSON object sorts its keys: each placement is written with its keys in field order,
// then the fields of a later version.
QByteArray placementText(const QJsonObject& object)
{
    // Must list the same keys as toJson. A key missing here would still be written, but among the
    // later fields; a key that toJson does not write would be looked up as an undefined value.
    static const char* const keys[] = {"kind", "displayID", "x", "y", "width", "height", "collapsed", "iconSize"};
    QByteArray text = "{";
    for (const char* key : keys) {
        // Compares addresses, not text: only the first key has this one, so the comma is left out
        // just before it.
        if (key != keys[0])
            text += ',';
        text += encodeDocument(QJsonValue(QString::fromLatin1(key))) + ':' + encodeDocument(object.value(QLatin1String(key)));
    }
    // The remaining fields follow in the object's sorted order. Each can start with a comma
    // because the known keys are already written: an extra "tint" comes after the iconSize pair.
    for (auto field = object.begin(); field != object.end(); ++field)
        if (std::find_if(std::begin(keys), std::end(keys), [&](const char* key) { return field.key() == QLatin1String(key); })
            == std::end(keys))
            text += ',' + encodeDocument(QJsonValue(field.key())) + ':' + encodeDocument(field.value());
    return text + '}';
}

EntryRecord<ShelfPlacement> layoutRecord()
{
    return EntryRecord<ShelfPlacement>(
        shelfLayoutKey, RecordEntries::Shape::array,
        [](const QJsonValue& value) -> std::optional<ShelfPlacement> {
            // The reason for the failure is dropped here; the record only learns that this element
            // gave no placement.
            Result<ShelfPlacement> placement = ShelfPlacement::fromJson(value);
            return placement.ok() ? std::optional<ShelfPlacement>(*placement) : std::nullopt;
        },
        [](const ShelfPlacement& placement) { return placementText(placement.toJson()); });
}

ShelfLayoutRead layoutRead(ReadEntries<ShelfPlacement> read)
{
    // Only the second half of each entry reaches the caller; the first is dropped with the
    // entries.
    ShelfLayoutRead layout;
    for (auto& entry : read.entries)
        layout.placements.push_back(std::move(entry.second));
    layout.someUnreadable = read.someUnreadable;
    return layout;
}

} // namespace

Result<QByteArray> encodeShelfLayout(const std::vector<ShelfPlacement>& placements)
{
    // The array serves twice: writeJson checks it and its text is discarded, then its elements are
    // written one by one, since serialising the array directly would sort the keys.
    QJsonArray array;
    for (const ShelfPlacement& placement : placements)
        array.append(placement.toJson());
    // Refuses what JSON cannot hold, as every record does.
    DOZI_TRY(SQLiteStore::writeJson(array));
    QByteArray text = "[";
    for (const QJsonValue& element : array) {
        // The size is 1 only while the text is just the opening bracket, so no comma precedes the
        // first element. An empty list gives "[]".
        if (text.size() > 1)
            text += ',';
        text += placementText(element.toObject());
    }
    return text + ']';
}

Result<ShelfLayoutRead> loadShelfLayout(SQLiteStore& store)
{
    Result<ReadEntries<ShelfPlacement>> read = layoutRecord().load(store);
    if (!read.ok())
        return read.error();
    return layoutRead(std::move(read).value());
}

Result<ShelfLayoutRead> saveShelfPlacements(SQLiteStore& store, const std::vector<ShelfPlacement>& placements)
{
    // Built only for the check below, which comes before the update so that a number JSON cannot
    // hold is refused before the stored layout is touched.
    QJsonArray array;
    for (const ShelfPlacement& placement : placements)
        array.append(placement.toJson());
    DOZI_TRY(SQLiteStore::writeJson(array));
    Result<ReadEntries<ShelfPlacement>> saved =
        layoutRecord().update(store, [&](EntryRecord<ShelfPlacement>::Entries& entries) {
            for (const ShelfPlacement& placement : placements) {
                // Matches by kind alone and takes the first hit, so a stored duplicate further on
                // stays as it is. Entries added earlier in this loop are searched too: given two
                // placements of a kind not yet stored, the first is added and the second then
                // replaces it.
                auto found = std::find_if(entries.begin(), entries.end(),
                                          [&](const auto& entry) { return entry.second.kind == placement.kind; });
                if (found != entries.end())
                    replaceKeepingUnknown(found->second, placement);
                else
                    entries.emplace_back(QString(), placement);
            }
        });
    if (!saved.ok())
        return saved.error();
    return layoutRead(std::move(saved).value());
}

Result<std::vector<ShelfPlacement>> decodeShelfLayout(const QByteArray& bytes)
{
    Result<QJsonValue> document = decodeDocument(bytes);
    if (!document.ok())
        return document.error();
    // Valid JSON of another shape, such as a single placement object, is refused; an empty array
    // passes and gives an empty list.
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
