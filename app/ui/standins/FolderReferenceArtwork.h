#pragma once

// Stand-in for the drawn folder artwork: the folder symbol in the appearance's colour that
// the shared store gives the URL, with the appearance's symbol (or the default symbol) on it.
// Repaints when the store publishes.

#include "presentation/FolderAppearanceStore.h"

#include <QPainter>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <optional>

namespace dozi {


class FolderReferenceArtwork : public QWidget {
    Q_OBJECT

public:
    FolderReferenceArtwork(const QUrl& url, int size, const std::optional<QString>& defaultSymbol,
                           FolderAppearanceStore* appearances, QWidget* parent = nullptr);

    void setUrl(const QUrl& url);
    const QUrl& url() const { return url_; }
    // A colour name of the appearances as a colour; teal for an unknown name.
    static QColor color(const QString& name);
    // The symbol drawn on the folder: the chosen one, else the given default, else the
    // appearance's default.
    QString symbol() const;
    const std::optional<QString>& defaultSymbol() const { return defaultSymbol_; }

    // The folder drawn in `tint` with `symbol` (when not empty) on it.
    static void paintFolder(QPainter& painter, const QRect& rect, const QColor& tint, const QString& symbol,
                            qreal devicePixelRatio);

    QSize sizeHint() const override { return {size_, size_}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QUrl url_;
    int size_;
    std::optional<QString> defaultSymbol_;
    QPointer<FolderAppearanceStore> appearances_;
};

} // namespace dozi
