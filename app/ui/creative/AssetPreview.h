#pragma once

#include "ui/kit/sheet/SheetStyle.h"

#include <QByteArray>
#include <QImage>
#include <QWidget>

#include <optional>

class QLabel;

namespace dozi {

// A card's preview: the checkerboard with the inspection's PNG thumbnail on top, scaled to
// fit and inset 12 points, or "Preview unavailable" when there is none or it does not decode.
class AssetPreview : public QWidget {
    Q_OBJECT

public:
    static constexpr int cell = 14;
    static constexpr int areaHeight = 180;

    AssetPreview(const std::optional<QByteArray>& png, QWidget* parent = nullptr);

    bool hasImage() const { return !image_.isNull(); }
    QLabel* unavailableLabel() const { return unavailable_; }

    // The colour of the cell at (x, y): even row + column is the card colour, odd the elevated one.
    static SheetStyle::Colour cellColour(int x, int y);
    // Decodes under Qt's default allocation limit; a null image when it cannot.
    static QImage decode(const QByteArray& png);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QImage image_;
    QPixmap scaled_;
    QLabel* unavailable_ = nullptr;
};

} // namespace dozi
