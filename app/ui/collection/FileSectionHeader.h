#pragma once

#include "state/window/EntryList.h"

#include <QRectF>
#include <QString>

#include <cstdint>
#include <vector>

class QPainter;

namespace dozi {

// The painted header of a titled section: its title, and the count of its entries with the
// size of its local files ("5 items · 12 MB local files") or "N physical folders".
class FileSectionHeader {
public:
    void configure(const QString& title, const EntryList& entries, const std::vector<uint32_t>& items);
    // Frames for a header `width` wide (46 high).
    void layout(double width);
    void paint(QPainter& painter, const QRectF& bounds, bool dark) const;

    const QString& title() const { return title_; }
    const QString& detail() const { return detail_; }
    const QRectF& titleFrame() const { return titleFrame_; }
    const QRectF& detailFrame() const { return detailFrame_; }

private:
    QString title_;
    QString detail_;
    QRectF titleFrame_;
    QRectF detailFrame_;
};

} // namespace dozi
