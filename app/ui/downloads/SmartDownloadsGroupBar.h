#pragma once

#include "downloads/SmartDownloadsSnapshot.h"
#include "model/FolderViewPreferences.h"
#include "presentation/FolderInsight.h"
#include "state/window/AppModel.h"
#include "state/window/PaneModel.h"
#include "ui/kit/CoalescedUpdate.h"
#include "ui/presentation/DoziInteractiveStyle.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QHBoxLayout;
class QLabel;
class QScrollArea;
class QToolButton;

namespace dozi {

class FolderArtwork;

// One group of the bar: the group's folder artwork, its title and what kind of group it is.
class SmartDownloadsChip : public DoziInteractiveStyle {
    Q_OBJECT

public:
    static constexpr int contentWidth = 136;
    static constexpr int padding = 6;
    static constexpr int artworkSize = 122;

    explicit SmartDownloadsChip(QWidget* parent = nullptr);

    void show(const SmartDownloadsGroup& group, bool chosen, bool loading, const QUrl& location);
    const QString& groupID() const { return groupID_; }
    const QString& title() const { return title_; }
    const QString& caption() const { return caption_; }
    bool chosen() const { return chosen_; }
    // The "N folders" overlay of a physical-folder group, or empty.
    QString overlayText() const;
    FolderArtwork* artwork() const { return artwork_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString groupID_;
    QString title_;
    QString caption_;
    bool chosen_ = false;
    QString artworkKey_;
    FolderArtwork* artwork_ = nullptr;
    QWidget* overlay_ = nullptr;
};

// The row of Smart Downloads groups above a Downloads pane's items: a header, one chip per
// group of the pane's snapshot (choosing one filters the pane), and notes on what the
// grouping covers. Only reads the pane's published state; never changes a file.
class SmartDownloadsGroupBar : public QWidget {
    Q_OBJECT

public:
    SmartDownloadsGroupBar(PaneModel* pane, AppModel* app, QWidget* parent = nullptr);

    // The colour name of a group's artwork.
    static QString color(const SmartDownloadsGroup& group);
    // The badges a virtual group's artwork shows: its count and logical size.
    static FolderInsight insight(const SmartDownloadsGroup& group, bool loading);
    static QString title(FileGrouping grouping);
    static QString note(bool loading, const QUrl& location);
    // The downloads line when any of its counts is positive.
    static std::optional<QString> downloadsLine(const SmartDownloadsSnapshot& snapshot);
    // The missing-date line, by date only.
    static std::optional<QString> dateLine(const SmartDownloadsSnapshot& snapshot, FileGrouping grouping);
    // "1 item", "2 items".
    static QString countText(int count);
    static QString tooltip(const SmartDownloadsGroup& group, const QUrl& location);
    static QString accessibilityLabel(const SmartDownloadsGroup& group);

    // The actions.
    void showAllDownloads();
    void choose(const QString& groupID);
    void showBreakdown();

    // Redraws from the pane now (changes are otherwise coalesced to one pass).
    void refresh();
    // Draws one state of the pane: its snapshot (of the pane's analysis `revision`), chosen
    // group, grouping, loading and folder.
    void apply(const std::optional<SmartDownloadsSnapshot>& snapshot, quint64 revision,
               const std::optional<QString>& chosen, FileGrouping grouping, bool loading, const QUrl& location);

    QToolButton* allDownloadsButton() const { return allDownloads_; }
    QLabel* titleLabel() const { return title_; }
    QToolButton* breakdownButton() const { return breakdown_; }
    QScrollArea* strip() const { return strip_; }
    QList<SmartDownloadsChip*> chips() const { return chips_; }
    SmartDownloadsChip* chip(const QString& groupID) const;
    QWidget* noteRow() const { return noteRow_; }
    QLabel* noteLabel() const { return note_; }
    QLabel* downloadsLabel() const { return downloads_; }
    QLabel* dateLabel() const { return date_; }

private:
    void scheduleRefresh();

    QPointer<PaneModel> pane_;
    QPointer<AppModel> app_;
    CoalescedUpdate refreshes_{this, [this] { refresh(); }};
    // The downloads line of the snapshot of this analysis revision: its counts read every entry.
    std::optional<quint64> countedRevision_;
    std::optional<QString> countedLine_;

    QToolButton* allDownloads_;
    QLabel* title_;
    QToolButton* breakdown_;
    QScrollArea* strip_;
    QHBoxLayout* chipRow_;
    QList<SmartDownloadsChip*> chips_;
    QWidget* noteRow_;
    QLabel* noteSymbol_;
    QLabel* note_;
    QLabel* downloads_;
    QLabel* date_;
};

} // namespace dozi
