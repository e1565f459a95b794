#pragma once

#include "ui/window/MainWindowView.h"

#include "operations/OperationProgress.h"
#include "operations/OperationReceipt.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

class QLabel;
class QProgressBar;
class QSlider;
class QToolButton;

namespace dozi {

class ElidedLabel;
class PaneModel;

// What the status area shows, from the model's state alone.
struct StatusContent {
    enum class Case { progress, preparing, message, references, counts };
    Case shown = Case::counts;
    QString text;     // progress, preparing, message and references
    int value = 0;    // progress: items not pending
    int maximum = 1;  // progress: max(total, 1)
    QStringList counts;

    struct Input {
        bool isOperating = false;
        // The first running receipt, else the first queued one, and how far it has come.
        const OperationReceipt* active = nullptr;
        OperationProgress progress;
        std::optional<QString> status;
        std::optional<qint64> workspaceReferences; // a workspace page is shown
        qint64 displayedCount = 0;                 // of the active pane
        qint64 selectedCount = 0;                  // of the column pane, else the active pane
        bool showsHidden = false;
    };
    static StatusContent of(const Input& input);
    bool operator==(const StatusContent& other) const = default;
};

// The 30 px row under the panes: operation progress, the status message or the counts; the
// icon-size slider on a grid pane; the activity button.
class StatusBarView : public QWidget {
    Q_OBJECT

public:
    static constexpr int sliderScale = 100;

    explicit StatusBarView(MainWindowView* window, QWidget* parent = nullptr);

    // The displayed entries of `pane` whose id is selected, counted without copying them.
    static qint64 selectedCount(const PaneModel& pane);
    void refresh();
    const StatusContent& content() const { return content_; }

    QProgressBar* progress() const { return progress_; }
    QProgressBar* spinner() const { return spinner_; }
    ElidedLabel* textLabel() const { return text_; }
    QToolButton* dismissButton() const { return dismiss_; }
    QList<QLabel*> countLabels() const { return counts_; }
    QSlider* slider() const { return slider_; }
    QLabel* gridSymbol() const { return gridSymbol_; }
    QToolButton* activityButton() const { return activity_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void show(const StatusContent& content);
    void sliderMoved(int value);

    QPointer<MainWindowView> window_;
    // The selection count, recounted only when the selection pane, its selection or its
    // display order changed.
    QPointer<PaneModel> countedPane_;
    quint64 countedRevision_ = 0;
    bool countDirty_ = true;
    qint64 selectedCount_ = 0;
    QMetaObject::Connection countedSelection_;
    StatusContent content_;
    bool shownOnce_ = false;
    QProgressBar* progress_;
    QProgressBar* spinner_;
    ElidedLabel* text_;
    QToolButton* dismiss_;
    QList<QLabel*> counts_;
    QLabel* gridSymbol_;
    QSlider* slider_;
    QToolButton* activity_;
};

} // namespace dozi
