#pragma once

#include "common/Result.h"
#include "model/FileKind.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <vector>

namespace dozi {

class SQLiteStore;

// Where the desktop shelf of one kind sits: its display and its expanded frame (bottom
// left corner, in the same coordinates as DisplayBounds), whether only its header strip
// shows, and the icon size of its grid.
struct ShelfPlacement {
    FileKind kind;
    QString displayID;
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool collapsed = false;
    double iconSize = 0;
    // Fields of a later version, written back as they were read.
    QJsonObject unknownFields = {};

    // At most one placement per kind is honoured.
    FileKind id() const { return kind; }

    // The fields this version knows; a later version's fields make no difference.
    bool operator==(const ShelfPlacement& other) const
    {
        return kind == other.kind && displayID == other.displayID && x == other.x && y == other.y
               && width == other.width && height == other.height && collapsed == other.collapsed
               && iconSize == other.iconSize;
    }

    QJsonObject toJson() const;
    // Strict: every key required, no defaults, a kind that names no FileKind refused.
    static Result<ShelfPlacement> fromJson(const QJsonValue& value);
};

// The record key of the whole shelf layout.
inline const QString shelfLayoutKey = QStringLiteral("desktop.shelves");

// The record: a JSON array of placements. Encoding fails on numbers JSON cannot hold.
Result<QByteArray> encodeShelfLayout(const std::vector<ShelfPlacement>& placements);
// One unreadable placement makes the whole record unreadable. Repeated or missing kinds
// are read as they are; the planner copes with both.
Result<std::vector<ShelfPlacement>> decodeShelfLayout(const QByteArray& bytes);

// The stored layout read placement by placement: placements this version cannot read are
// left out and kept as they are when `saveShelfPlacements` writes the layout.
struct ShelfLayoutRead {
    std::vector<ShelfPlacement> placements;
    bool someUnreadable = false;
};
Result<ShelfLayoutRead> loadShelfLayout(SQLiteStore& store);
// Puts each placement in place of the stored one of its kind (or adds it), inside one store
// transaction on the layout as stored now: placements of other kinds, another process's
// and unreadable ones stay.
Result<ShelfLayoutRead> saveShelfPlacements(SQLiteStore& store, const std::vector<ShelfPlacement>& placements);

} // namespace dozi
