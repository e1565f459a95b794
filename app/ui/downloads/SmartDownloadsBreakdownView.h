#pragma once

#include "downloads/SmartDownloadsSnapshot.h"
#include "model/FileKind.h"
#include "state/window/AppModel.h"
#include "state/window/PaneModel.h"
#include "ui/kit/CoalescedUpdate.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <optional>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace dozi {

class LazyRowList;

// The proportional bar of the breakdown: one segment per kind, 2 apart, in a rounded clip.
class DownloadsKindBar : public QWidget {
    Q_OBJECT

public:
    struct Segment {
        QColor colour;
        qint64 bytes = 0;
    };
    explicit DownloadsKindBar(QWidget* parent = nullptr);
    void setSegments(std::vector<Segment> segments, qint64 total);
    const std::vector<Segment>& segments() const { return segments_; }
    qint64 total() const { return total_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<Segment> segments_;
    qint64 total_ = 0;
};

// The Downloads breakdown in the inspector: the folder by kind with a proportional bar, the
// items that need care, the way into the tidy plan and the items that stay in place.
class SmartDownloadsBreakdownView : public QWidget {
    Q_OBJECT

public:
    SmartDownloadsBreakdownView(PaneModel* pane, AppModel* app, QWidget* parent = nullptr);

    // The segment colour of a kind (the accent for folders, other and no kind).
    static QColor segmentColor(const std::optional<FileKind>& kind, bool dark);
    // Each segment's width: (panel − 2 × (groups − 1)) × bytes ÷ total, never below 0; all 0
    // when the total is below 1.
    static std::vector<double> segmentWidths(double panelWidth, const std::vector<qint64>& groupBytes, qint64 total);
    static QString summary(const SmartDownloadsSnapshot& snapshot, bool loading);
    static QString structureLine(const SmartDownloadsSnapshot& snapshot);
    static QString careLine(const SmartDownloadsSnapshot& snapshot);
    static QString eligibleLine(const SmartDownloadsSnapshot& snapshot);
    static QString exclusionsTitle(const SmartDownloadsSnapshot& snapshot);
    static inline const QString disclaimer = QStringLiteral(
        "Folder contents and link targets are not measured. This is not a promise of disk space recovered.");

    void reviewTidyPlan();
    void setExclusionsOpen(bool open);
    // Redraws from the pane now (changes are otherwise coalesced to one pass).
    void refresh();

    QLabel* titleLabel() const { return title_; }
    QProgressBar* spinner() const { return spinner_; }
    QWidget* body() const { return body_; }
    QLabel* summaryLabel() const { return summary_; }
    DownloadsKindBar* kindBar() const { return bar_; }
    // One row per kind group: dot, title, count and size.
    QWidget* legend() const { return legend_; }
    QLabel* structureLabel() const { return structure_; }
    QLabel* careLabel() const { return care_; }
    QPushButton* tidyButton() const { return tidy_; }
    QLabel* eligibleLabel() const { return eligible_; }
    QToolButton* exclusionsToggle() const { return disclosure_; }
    LazyRowList* exclusionList() const { return exclusions_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void scheduleRefresh();
    QWidget* makeExclusionRow(int index, QWidget* parent);

    QPointer<PaneModel> pane_;
    QPointer<AppModel> app_;
    CoalescedUpdate refreshes_{this, [this] { refresh(); }};
    std::vector<TidyExclusion> shownExclusions_;

    QLabel* title_;
    QProgressBar* spinner_;
    QWidget* body_;
    QLabel* summary_;
    DownloadsKindBar* bar_;
    QWidget* legend_;
    QVBoxLayout* legendRows_;
    QLabel* structure_;
    QLabel* care_;
    QPushButton* tidy_;
    QLabel* eligible_;
    QToolButton* disclosure_;
    LazyRowList* exclusions_;
};

} // namespace dozi
