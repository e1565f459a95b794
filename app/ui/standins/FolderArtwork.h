#pragma once

#include "model/FileKind.h"
#include "presentation/FolderAppearance.h"

#include <QWidget>

#include <optional>

class QPainter;

namespace dozi {

struct FolderInsight;

// A plain folder picture in the appearance's colour with its symbol on it, until the glass
// artwork is drawn by folder presentation.
class FolderArtwork : public QWidget {
    Q_OBJECT

public:
    FolderArtwork(FileKind kind, const std::optional<FolderAppearance>& appearance, double size,
                  const FolderInsight* insight = nullptr, QWidget* parent = nullptr);

    // Draws one folder filling `box` (a square).
    static void paint(QPainter& painter, const QRectF& box, const std::optional<FolderAppearance>& appearance);
    static QColor colourNamed(const QString& name);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<FolderAppearance> appearance_;
    double size_;
};

} // namespace dozi
