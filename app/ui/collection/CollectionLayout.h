#pragma once

#include "model/FolderViewPreferences.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>
#include <vector>

namespace dozi {

// A position in the sectioned collection: section, then item within it.
struct IndexPath {
    int section = 0;
    int item = 0;
    bool operator==(const IndexPath&) const = default;
};

// The flow layout's answers for one mode, icon size and width.
struct CollectionMetrics {
    QSizeF item;
    double interitemSpacing = 0;
    double lineSpacing = 0;
};

// The geometry of the whole collection, arithmetic only: rows hold what fits at the minimum
// spacing, and every row shares its spare width between the gaps of a full row, so columns
// line up. Per section it stores a handful of numbers, never anything per item; coordinates
// are top-left based, in points.
class CollectionLayout {
public:
    static constexpr double inset = 16;
    static constexpr double headerHeight = 46;
    // Above and below the rows of name-only tiles, which fit short views (a desktop shelf).
    static constexpr double nameOnlyInset = 6;

    struct Section {
        int count = 0;
        bool titled = false;
    };

    // Grid tiles are an icon over the name, size and date; name-only tiles leave the last two out.
    static CollectionMetrics metrics(BrowserViewMode mode, double iconSize, double width, bool nameOnly = false);
    static QSizeF headerSize(bool titled, double width);

    void update(BrowserViewMode mode, double iconSize, double width, const std::vector<Section>& sections);
    // Kept for later updates.
    void setNameOnlyTiles(bool on) { nameOnly_ = on; }
    bool nameOnlyTiles() const { return nameOnly_; }
    // Name-only tiles of this width instead of the grid's, kept for later updates: a short view
    // holds its items in fewer rows.
    void setNameOnlyTileWidth(std::optional<double> width) { nameOnlyWidth_ = width; }
    std::optional<double> nameOnlyTileWidth() const { return nameOnlyWidth_; }
    // Whether the last update laid out name-only tiles (a grid with them asked for).
    bool showsNameOnlyTiles() const { return showsNameOnly_; }

    const CollectionMetrics& metrics() const { return metrics_; }
    int itemsPerRow() const { return perRow_; }
    double columnStep() const { return metrics_.item.width() + gap_; }
    double contentHeight() const { return height_; }
    double width() const { return width_; }
    int sectionCount() const { return int(sections_.size()); }
    int itemCount(int section) const { return sections_[size_t(section)].count; }
    int totalItems() const { return total_; }

    QRectF itemRect(IndexPath path) const;
    QRectF headerRect(int section) const;
    std::optional<IndexPath> itemAt(QPointF point) const;
    // Flat positions of the items whose rectangles meet the rectangle, in order.
    std::vector<int> itemsIn(const QRectF& rect) const;
    // The first section whose extent reaches below y (the last one past the end).
    int sectionAt(double y) const;

    // Flat positions over all sections in order, for the selection and keyboard movement.
    int flatIndex(IndexPath path) const { return sections_[size_t(path.section)].first + path.item; }
    IndexPath pathOf(int flat) const;
    int rowsIn(int section) const;

private:
    struct Placed {
        int count = 0;
        int first = 0; // flat index of the first item
        double top = 0;
        double header = 0;
        double itemsTop = 0;
        double bottom = 0;
    };

    CollectionMetrics metrics_;
    bool nameOnly_ = false;
    std::optional<double> nameOnlyWidth_;
    bool showsNameOnly_ = false;
    double width_ = 0;
    double gap_ = 0;
    int perRow_ = 1;
    int total_ = 0;
    double height_ = 0;
    std::vector<Placed> sections_;
};

} // namespace dozi
