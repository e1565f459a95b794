#pragma once

#include "creative/AssetInspection.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace dozi {

class AppModel;
class AssetLensState;
class RoundedPanel;
class SheetHeading;

// The "Asset Lens" tool: the inspection buttons, and below them the empty state or the last
// result: up to two comparison cards with their summary, the density lines, one row per
// inspected file, the placeholder, the truncation note and the issues group.
class AssetLensView : public QWidget {
    Q_OBJECT

public:
    explicit AssetLensView(AppModel* app, QWidget* parent = nullptr);
    // Over a state made elsewhere (tests hold its service call); the view takes it.
    AssetLensView(AssetLensState* state, QWidget* parent = nullptr);
    ~AssetLensView() override;

    AssetLensState* state() const { return state_; }
    void choose();
    void done();

    // The types the open panel offers: every image type this system can read.
    static QStringList imageTypes();
    // One card of a compared inspection.
    static QWidget* comparisonCard(const AssetInspection& asset, QWidget* parent);

    QPushButton* inspectButton() const { return inspect_; }
    QPushButton* chooseButton() const { return choose_; }
    QProgressBar* spinner() const { return spinner_; }
    QLabel* readingLabel() const { return reading_; }
    QLabel* hintLabel() const { return hint_; }
    QWidget* emptyState() const { return empty_; }
    QScrollArea* resultArea() const { return scroll_; }
    QWidget* cardsRow() const { return cards_; }
    QLabel* summaryLabel() const { return summary_; }
    QWidget* densityBox() const { return density_; }
    QCheckBox* checkbox(const QString& id) const { return boxes_.value(id); }
    QWidget* placeholder() const { return placeholder_; }
    QLabel* truncatedLabel() const { return truncated_; }
    QWidget* issuesGroup() const { return issues_; }
    QLabel* errorLabel() const { return error_; }
    QPushButton* stopButton() const { return stop_; }
    QPushButton* doneButton() const { return done_; }

private:
    void build();
    void refresh();
    void showResult();
    void showComparison();

    AssetLensState* state_;

    SheetHeading* heading_ = nullptr;
    QPushButton* inspect_ = nullptr;
    QPushButton* choose_ = nullptr;
    QProgressBar* spinner_ = nullptr;
    QLabel* reading_ = nullptr;
    QLabel* hint_ = nullptr;
    QWidget* empty_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* stack_ = nullptr;
    QVBoxLayout* stackLayout_ = nullptr;
    QWidget* cards_ = nullptr;
    QWidget* summaryPanel_ = nullptr;
    QLabel* summary_ = nullptr;
    QWidget* density_ = nullptr;
    QWidget* rows_ = nullptr;
    QHash<QString, QCheckBox*> boxes_;
    QHash<QString, RoundedPanel*> rowPanels_;
    QWidget* placeholder_ = nullptr;
    QLabel* truncated_ = nullptr;
    QWidget* issues_ = nullptr;
    QLabel* error_ = nullptr;
    QPushButton* stop_ = nullptr;
    QPushButton* done_ = nullptr;
};

} // namespace dozi
