#pragma once

#include "ui/kit/sheet/SheetStyle.h"
#include "space/SpaceReviewCandidate.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QToolButton;
class QVariantAnimation;

namespace dozi {

class AppModel;
class ElidedLabel;
class LazyRowList;
class SheetHeading;
class SpaceOverviewState;
class SpaceVolumeSummary;

// One candidate of the overview: tick, folder artwork in the category's colours, name, size,
// path, reason and a Quick Look button, on a background that follows the tick and the pointer.
class SpaceCandidateRow : public QWidget {
    Q_OBJECT

public:
    static constexpr int tickMs = 140;
    static constexpr int hoverMs = 110;

    SpaceCandidateRow(const SpaceReviewCandidate& candidate, SpaceOverviewState* state, QWidget* parent);

    // Brings the tick and the background up to date; a change animates unless motion is reduced.
    void sync(bool reduceMotion);
    SheetStyle::Colour backgroundRole() const { return role_; }
    QColor shownBackground() const { return shown_; }
    bool isAnimating() const;
    QCheckBox* tick() const { return tick_; }
    QToolButton* previewButton() const { return preview_; }
    const QString& id() const { return id_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QPointer<SpaceOverviewState> state_;
    QString id_;
    QCheckBox* tick_;
    QToolButton* preview_;
    SheetStyle::Colour role_ = SheetStyle::Colour::cardElevated;
    bool ticked_ = false;
    QColor shown_;
    QVariantAnimation* fade_;
};

// The "Space Overview" tab: the folder under review with its scope menu, the volume's
// capacity, the scan's progress, results or empty state, and the footer that hands the
// ticked candidates to the operation review.
class SpaceOverviewView : public QWidget {
    Q_OBJECT

public:
    explicit SpaceOverviewView(AppModel* app, QWidget* parent = nullptr);
    // With a state a test made (its work held).
    SpaceOverviewView(AppModel* app, SpaceOverviewState* state, QWidget* parent = nullptr);

    SpaceOverviewState* state() const { return state_; }
    // Escape and the dialog's close: "Close", which does nothing while a review is prepared.
    void escape();

    // Motion follows the desktop unless a test sets it.
    void setReduceMotion(bool on);
    bool reduceMotion() const { return reduceMotion_; }

    SheetHeading* heading() const { return heading_; }
    QLabel* scopeIcon() const { return scopeIcon_; }
    QLabel* scopeName() const { return scopeName_; }
    ElidedLabel* scopePath() const { return scopePath_; }
    QPushButton* scopeButton() const { return scopeButton_; }
    QMenu* scopeMenu() const { return scopeMenu_; }
    QPushButton* scanButton() const { return scanButton_; }
    SpaceVolumeSummary* summary() const { return summary_; }
    QWidget* progressPanel() const { return progressPanel_; }
    QWidget* resultsPanel() const { return resultsPanel_; }
    QWidget* emptyPanel() const { return emptyPanel_; }
    QComboBox* categoryPicker() const { return categoryPicker_; }
    QLabel* countsLabel() const { return counts_; }
    LazyRowList* list() const { return list_; }
    QLabel* errorLabel() const { return errorLabel_; }
    QPushButton* stopButton() const { return stop_; }
    QLabel* footerLabel() const { return footer_; }
    QProgressBar* footerSpinner() const { return footerSpinner_; }
    QPushButton* closeButton() const { return close_; }
    QPushButton* reviewButton() const { return review_; }
    // The row widget of a candidate while it is in view.
    SpaceCandidateRow* row(const QString& id) const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void build();
    void fillScopeMenu();
    void showState();
    void reloadList();
    void refreshRow(const QString& id);
    int rowCount() const;
    QWidget* makeRow(int index, QWidget* parent);
    int estimatedHeight(int index) const;

    QPointer<AppModel> app_;
    SpaceOverviewState* state_;
    bool reduceMotion_ = false;
    bool issuesOpen_ = false;
    int rowHeight_ = 0;

    SheetHeading* heading_ = nullptr;
    QLabel* scopeIcon_ = nullptr;
    QLabel* scopeName_ = nullptr;
    ElidedLabel* scopePath_ = nullptr;
    QPushButton* scopeButton_ = nullptr;
    QMenu* scopeMenu_ = nullptr;
    QPushButton* scanButton_ = nullptr;
    SpaceVolumeSummary* summary_ = nullptr;
    QWidget* progressPanel_ = nullptr;
    QWidget* resultsPanel_ = nullptr;
    QWidget* emptyPanel_ = nullptr;
    QComboBox* categoryPicker_ = nullptr;
    QLabel* counts_ = nullptr;
    LazyRowList* list_ = nullptr;
    QLabel* errorLabel_ = nullptr;
    QPushButton* stop_ = nullptr;
    QLabel* footer_ = nullptr;
    QProgressBar* footerSpinner_ = nullptr;
    QPushButton* close_ = nullptr;
    QPushButton* review_ = nullptr;
};

} // namespace dozi
