#include "ui/collection/CollectionLayout.h"

#include <algorithm>
#include <cmath>

namespace dozi {

CollectionMetrics CollectionLayout::metrics(BrowserViewMode mode, double iconSize, double width, bool nameOnly)
{
    switch (mode) {
    case BrowserViewMode::list: return {QSizeF(std::max(width - 32, 180.0), 42), 0, 0};
    case BrowserViewMode::columns: return {QSizeF(std::max(width - 32, 180.0), 36), 0, 0};
    case BrowserViewMode::grid:
    case BrowserViewMode::gallery: break;
    }
    return {QSizeF(iconSize + 58, iconSize + (nameOnly ? 52 : 92)), 12, 16};
}

QSizeF CollectionLayout::headerSize(bool titled, double width)
{
    return titled ? QSizeF(width, headerHeight) : QSizeF(0, 0);
}

void CollectionLayout::update(BrowserViewMode mode, double iconSize, double width, const std::vector<Section>& sections)
{
    showsNameOnly_ = nameOnly_ && mode == BrowserViewMode::grid;
    metrics_ = metrics(mode, iconSize, width, showsNameOnly_);
    if (showsNameOnly_ && nameOnlyWidth_)
        metrics_.item.setWidth(*nameOnlyWidth_);
    const double rim = showsNameOnly_ ? nameOnlyInset : inset;
    width_ = width;
    const double available = width - 2 * inset;
    const double itemWidth = metrics_.item.width();
    const double spacing = metrics_.interitemSpacing;
    perRow_ = std::max(1, int(std::floor((available + spacing) / (itemWidth + spacing))));
    gap_ = perRow_ > 1 ? std::max(spacing, (available - perRow_ * itemWidth) / (perRow_ - 1)) : 0;

    sections_.clear();
    sections_.reserve(sections.size());
    double y = 0;
    int first = 0;
    for (const Section& section : sections) {
        Placed placed;
        placed.count = section.count;
        placed.first = first;
        placed.top = y;
        placed.header = headerSize(section.titled, width).height();
        y += placed.header;
        placed.itemsTop = y + rim;
        if (section.count > 0) {
            const int rows = (section.count + perRow_ - 1) / perRow_;
            y += 2 * rim + rows * metrics_.item.height() + (rows - 1) * metrics_.lineSpacing;
        }
        placed.bottom = y;
        first += section.count;
        sections_.push_back(placed);
    }
    total_ = first;
    height_ = y;
}

int CollectionLayout::rowsIn(int section) const
{
    const int count = sections_[size_t(section)].count;
    return (count + perRow_ - 1) / perRow_;
}

QRectF CollectionLayout::itemRect(IndexPath path) const
{
    if (path.section < 0 || size_t(path.section) >= sections_.size() || path.item < 0
        || path.item >= sections_[size_t(path.section)].count)
        return {};
    const Placed& placed = sections_[size_t(path.section)];
    const int row = path.item / perRow_;
    const int column = path.item % perRow_;
    return QRectF(QPointF(inset + column * columnStep(),
                          placed.itemsTop + row * (metrics_.item.height() + metrics_.lineSpacing)),
                  metrics_.item);
}

QRectF CollectionLayout::headerRect(int section) const
{
    if (section < 0 || size_t(section) >= sections_.size())
        return {};
    const Placed& placed = sections_[size_t(section)];
    return QRectF(0, placed.top, placed.header > 0 ? width_ : 0, placed.header);
}

int CollectionLayout::sectionAt(double y) const
{
    const auto it = std::upper_bound(sections_.begin(), sections_.end(), y,
                                     [](double value, const Placed& placed) { return value < placed.bottom; });
    return std::min(int(it - sections_.begin()), int(sections_.size()) - 1);
}

std::optional<IndexPath> CollectionLayout::itemAt(QPointF point) const
{
    if (sections_.empty() || point.y() < 0 || point.y() >= height_)
        return std::nullopt;
    const int section = sectionAt(point.y());
    const Placed& placed = sections_[size_t(section)];
    const double y = point.y() - placed.itemsTop;
    const double x = point.x() - inset;
    if (placed.count == 0 || y < 0 || x < 0)
        return std::nullopt;
    const double rowStep = metrics_.item.height() + metrics_.lineSpacing;
    const int row = int(y / rowStep);
    const int column = int(x / columnStep());
    if (y - row * rowStep >= metrics_.item.height() || x - column * columnStep() >= metrics_.item.width()
        || column >= perRow_)
        return std::nullopt;
    const int item = row * perRow_ + column;
    if (item >= placed.count)
        return std::nullopt;
    return IndexPath{section, item};
}

std::vector<int> CollectionLayout::itemsIn(const QRectF& rect) const
{
    std::vector<int> found;
    if (sections_.empty() || rect.bottom() < 0 || rect.top() >= height_)
        return found;
    const double rowStep = metrics_.item.height() + metrics_.lineSpacing;
    const int firstColumn = std::max(0, int(std::floor((rect.left() - inset - metrics_.item.width()) / columnStep())) + 1);
    const int lastColumn = std::min(perRow_ - 1, int(std::floor((rect.right() - inset) / columnStep())));
    for (int s = sectionAt(std::max(rect.top(), 0.0)); s < int(sections_.size()); ++s) {
        const Placed& placed = sections_[size_t(s)];
        if (placed.top > rect.bottom())
            break;
        if (placed.count == 0)
            continue;
        const int rows = rowsIn(s);
        const int firstRow =
            std::max(0, int(std::floor((rect.top() - placed.itemsTop - metrics_.item.height()) / rowStep)) + 1);
        const int lastRow = std::min(rows - 1, int(std::floor((rect.bottom() - placed.itemsTop) / rowStep)));
        for (int row = firstRow; row <= lastRow; ++row) {
            for (int column = firstColumn; column <= lastColumn; ++column) {
                const int item = row * perRow_ + column;
                if (item >= placed.count)
                    break;
                if (itemRect({s, item}).intersects(rect))
                    found.push_back(placed.first + item);
            }
        }
    }
    return found;
}

IndexPath CollectionLayout::pathOf(int flat) const
{
    const auto it = std::upper_bound(sections_.begin(), sections_.end(), flat,
                                     [](int value, const Placed& placed) { return value < placed.first; });
    // Empty sections share their first index with the next one: take the one that holds it.
    auto section = it - sections_.begin() - 1;
    while (section > 0 && sections_[size_t(section)].count == 0)
        --section;
    while (size_t(section) + 1 < sections_.size() && flat >= sections_[size_t(section)].first + sections_[size_t(section)].count)
        ++section;
    return IndexPath{int(section), flat - sections_[size_t(section)].first};
}

} // namespace dozi
