#pragma once

#include "model/FileKind.h"
#include "presentation/FolderAppearance.h"
#include "presentation/FolderInsight.h"

#include <QWidget>

#include <optional>

class QPainter;

namespace dozi {

// The glass folder with its white symbol and, at large sizes, the item count and size of its
// insight. `size` is the width; the frame is 0.94 times as high. Hidden from accessibility:
// whoever shows it names the folder.
class FolderArtwork : public QWidget {
    Q_OBJECT

public:
    static constexpr double heightRatio = 0.94;
    static constexpr double badgeMinimumSize = 112;
    static constexpr double symbolMinimumSide = 9;
    static constexpr double countMinimumPoints = 9;
    static constexpr double sizeMinimumPoints = 8;

    FolderArtwork(FileKind kind, const std::optional<FolderAppearance>& appearance, double size,
                  const FolderInsight* insight = nullptr, QWidget* parent = nullptr);

    void setAppearance(const std::optional<FolderAppearance>& appearance);
    void setInsight(const std::optional<FolderInsight>& insight);
    const std::optional<FolderAppearance>& appearance() const { return appearance_; }
    const std::optional<FolderInsight>& insight() const { return insight_; }
    double artworkSize() const { return size_; }

    // The symbol the artwork chooses: the appearance's symbol (an empty one means none), the
    // insight's dominant kind's, the default symbol, else "doc.on.doc".
    static QString symbolName(const std::optional<FolderAppearance>& appearance, const FolderInsight* insight);
    // The name handed to the symbol images: unknown names draw "doc.on.doc".
    static QString drawnSymbol(const QString& name);
    // The symbol of a dominant kind.
    static QString kindSymbol(FileKind kind);

    struct Geometry {
        double symbolSide;
        double symbolDrop;
        bool badges;
        double countPoints;
        double sizePoints;
    };
    static Geometry geometry(double size, const FolderInsight* insight);

    // Draws the artwork `box.width()` wide, its frame centred in `box`.
    static void paint(QPainter& painter, const QRectF& box, FileKind kind,
                      const std::optional<FolderAppearance>& appearance, const FolderInsight* insight = nullptr);
    // A folder in the appearance's colour (teal without one).
    static void paint(QPainter& painter, const QRectF& box, const std::optional<FolderAppearance>& appearance);

    QString symbol() const;
    bool showsBadges() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    FileKind kind_;
    std::optional<FolderAppearance> appearance_;
    double size_;
    std::optional<FolderInsight> insight_;
};

} // namespace dozi
