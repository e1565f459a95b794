#pragma once

#include "common/CancellationFlag.h"
#include "search/Workspace.h"
#include "state/tools/WorkspaceCardReference.h"

#include <QPointer>
#include <QWidget>

#include <optional>
#include <vector>

class QLabel;
class QMimeData;
class QPushButton;
class QThreadPool;
class QToolButton;

namespace dozi {

class AppModel;
class LazyRowList;
class WorkspaceDropZone;

// The page the window shows for a workspace: its references as cards in four sections, each
// reference's availability checked off the main thread, the window's workspace filter, and
// adding by dialog or drop. The referenced items are only read; only the workspace record is
// written.
class WorkspaceDetailView : public QWidget {
    Q_OBJECT

public:
    WorkspaceDetailView(AppModel* app, const Workspace& workspace, QWidget* parent = nullptr);
    ~WorkspaceDetailView() override;

    // The window hands over the stored value after every library reload.
    void setWorkspace(const Workspace& workspace);
    const Workspace& workspace() const { return workspace_; }

    QString signature() const;
    std::vector<WorkspaceCardReference> filtered() const;
    const std::vector<WorkspaceCardReference>& references() const { return references_; }
    bool checking() const { return checking_; }
    bool loaded() const { return loadedWorkspaceID_ == workspace_.id(); }
    bool targeted() const { return targeted_; }

    void checkAgain();
    void addPicker();
    // The file URLs of a drop, without repeats, in order; false when it carries no URL.
    static std::optional<std::vector<QUrl>> droppedFileUrls(const QMimeData* data);
    bool receiveDrop(const QMimeData* data);
    // Adds run one after another in the order they were started.
    void append(const std::vector<QUrl>& urls);

    // What the body shows now.
    enum class Body { progress, sections, empty };
    Body body() const;
    QPushButton* checkButton() const { return check_; }
    QPushButton* addButton() const { return add_; }
    QToolButton* menuButton() const { return menu_; }
    QLabel* matchesLabel() const { return matches_; }
    QString summaryText() const;
    QStringList sectionTitles() const;
    LazyRowList* rows() const { return rows_; }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Row {
        enum Kind { top, header, progress, summary, matches, sectionTitle, cards, empty, dropZone } kind;
        QString key;
        int section = -1;
        int first = 0;
        int count = 0;
    };

    void buildFixedRows();
    void showHeader();
    void startCheckIfNeeded();
    void finishCheck(quint64 generation, std::optional<std::vector<WorkspaceCardReference>> result);
    void rebuild();
    int columns() const;
    QWidget* makeRow(int index, QWidget* parent);
    QWidget* makeCardRow(const Row& row, QWidget* parent);
    void setTargeted(bool targeted);

    QPointer<AppModel> app_;
    Workspace workspace_;
    std::vector<WorkspaceCardReference> references_;
    std::optional<QUuid> loadedWorkspaceID_;
    bool checking_ = false;
    int refreshRevision_ = 0;
    bool targeted_ = false;

    QString checkedSignature_;
    quint64 checkGeneration_ = 0;
    CancellationFlag checkCancel_;

    // Sections of the filtered references, in page order.
    std::vector<std::pair<QString, std::vector<WorkspaceCardReference>>> sections_;
    std::vector<Row> layout_;
    int columns_ = 1;

    LazyRowList* rows_;
    QWidget* top_;
    QWidget* header_;
    QWidget* artworkHolder_;
    QWidget* artwork_ = nullptr;
    QLabel* name_;
    QLabel* count_;
    QToolButton* menu_;
    QPushButton* add_;
    QWidget* progress_;
    QWidget* summary_;
    QLabel* localCount_;
    QLabel* cloudCount_;
    QLabel* unavailableCount_;
    QPushButton* check_;
    QLabel* matches_;
    QWidget* empty_;
    WorkspaceDropZone* dropZone_;
};

} // namespace dozi
