#pragma once

#include "presentation/FolderAppearanceStore.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <optional>

namespace dozi {

// The folder artwork of a folder named by its URL, in the appearance the store gives it; the
// caller's default symbol stands in only where the folder's name suggests none. Repaints when
// the store changes.
class FolderReferenceArtwork : public QWidget {
    Q_OBJECT

public:
    FolderReferenceArtwork(const QUrl& url, int size, const std::optional<QString>& defaultSymbol,
                           FolderAppearanceStore* appearances, QWidget* parent = nullptr);

    void setUrl(const QUrl& url);
    const QUrl& url() const { return url_; }
    const std::optional<QString>& defaultSymbol() const { return defaultSymbol_; }

    // The appearance drawn: the store's, its default symbol filled from the caller's.
    FolderAppearance appearance() const;
    // The symbol drawn, after the artwork's own choice.
    QString symbol() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QUrl url_;
    int size_;
    std::optional<QString> defaultSymbol_;
    QPointer<FolderAppearanceStore> appearances_;
};

} // namespace dozi
