#pragma once

#include "model/FileEntry.h"
#include "presentation/FolderInsight.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <optional>

class QVariantAnimation;

namespace dozi {

class FolderAppearanceStore;
class FolderInsightCache;
class ThumbnailCache;

// The preview tile of one item, `size` points square: a folder's artwork with the badges of
// its insight, or a file's thumbnail fading in over its icon. Results are taken only for the
// current request key; hiding the tile forgets them, so showing it again asks afresh.
class FilePreview : public QWidget {
    Q_OBJECT

public:
    static constexpr int fadeMilliseconds = 120;

    FilePreview(const FileEntry& entry, double size, QWidget* parent = nullptr);
    // The same over the given services (tests).
    FilePreview(const FileEntry& entry, double size, ThumbnailCache& thumbnails, FolderInsightCache& insights,
                FolderAppearanceStore& appearances, QWidget* parent = nullptr);

    // A new entry value; a changed request key asks again while the tile is shown.
    void setEntry(const FileEntry& entry);
    const FileEntry& entry() const { return entry_; }

    // The id, the modification time (0 without one), the availability and the size.
    static QString requestKey(const FileEntry& entry, double size);
    QString requestKey() const { return requestKey(entry_, size_); }

    const QString& activeRequest() const { return activeRequest_; }
    const std::optional<QImage>& thumbnail() const { return thumbnail_; }
    const std::optional<FolderInsight>& folderInsight() const { return folderInsight_; }
    bool isFading() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void load();
    void clear();
    bool current() const { return !activeRequest_.isEmpty() && activeRequest_ == requestKey(); }
    QImage icon() const;

    FileEntry entry_;
    double size_;
    ThumbnailCache& thumbnails_;
    FolderInsightCache& insights_;
    QPointer<FolderAppearanceStore> appearances_;
    QString activeRequest_;
    std::optional<QImage> thumbnail_;
    std::optional<FolderInsight> folderInsight_;
    // 1 once the thumbnail has fully replaced the icon.
    double thumbnailOpacity_ = 1;
    QVariantAnimation* fade_;
};

} // namespace dozi
