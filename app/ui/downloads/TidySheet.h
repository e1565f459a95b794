#pragma once

#include "downloads/TidyPlan.h"
#include "operations/FileFingerprint.h"
#include "operations/FileOperationPlan.h"
#include "operations/OperationReceipt.h"
#include "ui/kit/sheet/SheetCancelAction.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QUrl>
#include <QUuid>
#include <QWidget>

#include <optional>
#include <utility>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;

namespace dozi {

class AppModel;
class LazyRowList;
class SheetHeading;

// The sheet that reviews a tidy plan for the active pane's folder and carries it out: every
// proposal with its include toggle, every exclusion with its reason; Move runs the commit,
// which moves the included files into their kind folders one folder at a time.
class TidySheet : public QWidget, public SheetCancelAction {
    Q_OBJECT

public:
    TidySheet(AppModel* app, QWidget* parent = nullptr);
    ~TidySheet() override;

    // "Move " + count + " Files", the same word for every count.
    static QString moveTitle(int count);
    static QString subtitle(const QUrl& location);
    // Every item of the engine's plan has a source whose recorded fingerprint equals the
    // item's (both absent counts as equal).
    static bool matchesFingerprints(const FileOperationPlan& plan, const QHash<QUrl, FileFingerprint>& recorded);
    // The included proposals grouped by kind folder (the destination's parent), the groups
    // ordered by the folder's path compared code point by code point, proposals in plan order.
    static std::vector<std::pair<QUrl, std::vector<TidyProposal>>> groups(const std::vector<TidyProposal>& selection);

    const std::optional<TidyPlan>& plan() const { return plan_; }
    const QSet<QUrl>& included() const { return included_; }
    const QHash<QUrl, FileFingerprint>& sourceFingerprints() const { return sourceFingerprints_; }
    bool preparing() const { return preparing_; }
    bool working() const { return working_; }
    bool stopRequested() const { return stopRequested_; }
    const std::optional<QString>& error() const { return error_; }

    void setIncluded(const QUrl& source, bool included);
    // Shows the planner's result and asks the engine for the included sources' fingerprints.
    void applyPlan(TidyPlan plan);
    // The Cancel / Stop button: closes the sheet, or while a commit runs asks it to stop.
    void cancelOrStop();
    // Escape is the Cancel / "Stop After Current Item" button, nothing while it is disabled.
    bool cancelActionEnabled() const override;
    void performCancelAction() override { cancelOrStop(); }
    // Carries out the included proposals (the Move button). Reports every failure in the sheet.
    void commit();

    SheetHeading* heading() const { return heading_; }
    LazyRowList* list() const { return list_; }
    QProgressBar* planSpinner() const { return planSpinner_; }
    QLabel* emptyNote() const { return emptyNote_; }
    QLabel* errorLabel() const { return errorLabel_; }
    QProgressBar* barSpinner() const { return barSpinner_; }
    QLabel* barText() const { return barText_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* moveButton() const { return move_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    struct Run {
        std::vector<TidyProposal> selection;
        int total = 0;
        int moved = 0;
        std::vector<std::pair<QUrl, std::vector<TidyProposal>>> groups;
        size_t next = 0;
        // The plan handed to the engine and not yet returned: what Stop cancels.
        std::optional<QUuid> running;
    };

    void prepare();
    void showState();
    int estimatedHeight(int index) const;
    QWidget* makeRow(int index, QWidget* parent);
    void updateRow(int index, QWidget* row);

    // The commit's steps, one per engine reply.
    void nextGroup();
    void createFolder(const QUrl& kindFolder);
    void checkFolder(const QUrl& kindFolder);
    void planMoves(const QUrl& kindFolder);
    void runMoves(const FileOperationPlan& moves);
    void finish();
    void fail(const QString& message);
    void end();

    QPointer<AppModel> app_;
    std::optional<TidyPlan> plan_;
    QSet<QUrl> included_;
    QHash<QUrl, FileFingerprint> sourceFingerprints_;
    bool preparing_ = true;
    bool working_ = false;
    bool stopRequested_ = false;
    std::optional<QString> error_;
    Run run_;
    int proposalHeight_ = 0;
    int collisionHeight_ = 0;
    int exclusionHeight_ = 0;

    SheetHeading* heading_;
    QProgressBar* planSpinner_;
    LazyRowList* list_;
    QLabel* emptyNote_;
    QLabel* errorLabel_;
    QProgressBar* barSpinner_;
    QLabel* barText_;
    QPushButton* cancel_;
    QPushButton* move_;
};

} // namespace dozi
