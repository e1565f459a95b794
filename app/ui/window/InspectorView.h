#pragma once

#include "ui/kit/CoalescedUpdate.h"
#include "downloads/LearnedSuggestion.h"
#include "model/FileEntry.h"
#include "state/window/AppModel.h"
#include "state/window/PaneModel.h"

#include <QLocale>
#include <QPointer>
#include <QWidget>

#include <optional>
#include <utility>
#include <vector>

class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace dozi {

class Divider;
class FilePreview;
class FolderPeekView;
class FolderReferenceArtwork;
class SelectableText;
class SmartDownloadsBreakdownView;

// One row of the selection details: a label and its value, both shown verbatim.
struct InspectorDetailRow {
    QString label;
    QString value;
    bool operator==(const InspectorDetailRow&) const = default;
};

// What the selection details say about a selection, without widgets.
struct InspectorDetails {
    QString title;
    std::vector<InspectorDetailRow> rows;
    QString path;
    // The tag names joined by ", "; empty when the first entry has none.
    QString tags;
    bool navigable = false;
};

// The column beside the panes that describes the pane's selection, or its folder when nothing
// is selected, and offers actions on it. Its only state of its own is the suggested folders
// for a single selected item, asked of the window's suggestion memory off the main thread.
class InspectorView : public QWidget {
    Q_OBJECT

public:
    static constexpr int maximumSuggestions = 3;
    static inline const QString hint = QStringLiteral("Select a file to see its preview, details and available actions.");

    InspectorView(PaneModel* pane, AppModel* app, QWidget* parent = nullptr);
    ~InspectorView() override;

    void setPane(PaneModel* pane);
    PaneModel* pane() const { return pane_; }
    const std::vector<LearnedSuggestion>& suggestions() const { return suggestions_; }

    // Widget-free rules.
    static InspectorDetails details(const std::vector<FileEntry>& selected, const QLocale& locale = QLocale::system());
    static QString availabilityText(FileAvailability availability);
    // The Downloads breakdown replaces the hint in a folder named Downloads (any letter case)
    // with no search text and no tag filter.
    static bool showsDownloadsBreakdown(bool isDownloads, const QString& query, const std::optional<QString>& tagFilter);
    // What the suggestions are asked again for: the first selected id and whether exactly one
    // item is selected.
    using SuggestionKey = std::optional<QString>;
    static SuggestionKey suggestionKey(const std::vector<FileEntry>& selected);

    // Parts the tests and the window look at.
    QScrollArea* scrollArea() const { return scroll_; }
    QToolButton* closeButton() const { return close_; }
    QWidget* selectionDetails() const { return details_; }
    QWidget* folderSummary() const { return summary_; }
    SelectableText* titleText() const { return title_; }
    QList<QLabel*> detailLabels() const;
    QList<SelectableText*> detailValues() const;
    SelectableText* wherePath() const { return where_; }
    QLabel* tagsLabel() const { return tags_; }
    QPushButton* quickLookButton() const { return quickLook_; }
    QPushButton* openButton() const { return open_; }
    QPushButton* appearanceButton() const { return appearance_; }
    QPushButton* shareButton() const { return share_; }
    QWidget* folderContents() const { return peekHolder_; }
    QWidget* suggestionsSection() const { return suggestionSection_; }
    QList<QPushButton*> reviewMoveButtons() const { return reviewButtons_; }
    QPushButton* manageMemoryButton() const { return manageMemory_; }
    SelectableText* summaryName() const { return summaryName_; }
    SelectableText* summaryPath() const { return summaryPath_; }
    QLabel* hintLabel() const { return hint_; }
    SmartDownloadsBreakdownView* downloadsBreakdown() const { return breakdown_; }

    // Runs a pending update now.
    void flush();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void build();
    QWidget* buildDetails();
    QWidget* buildSummary();
    void observe();
    void scheduleUpdate();
    void update();
    void updateDetails(const std::vector<FileEntry>& selected);
    void updateSummary();
    void setRows(const std::vector<InspectorDetailRow>& rows);
    void showSuggestions();
    void applyColors();

    // The suggestions task.
    void runSuggestions(const std::vector<FileEntry>& selected);
    void cancelSuggestions();

    // Actions.
    void quickLook();
    void openFirst();
    void editAppearance();
    void share();
    void reviewMove(const LearnedSuggestion& suggestion);
    void manageMemory();

    QPointer<PaneModel> pane_;
    QPointer<AppModel> app_;
    std::vector<LearnedSuggestion> suggestions_;
    std::vector<QMetaObject::Connection> paneConnections_;

    QScrollArea* scroll_ = nullptr;
    QToolButton* close_ = nullptr;
    QLabel* heading_ = nullptr;

    QWidget* details_ = nullptr;
    QWidget* previewHolder_ = nullptr;
    FilePreview* preview_ = nullptr;
    SelectableText* title_ = nullptr;
    QWidget* rowsHolder_ = nullptr;
    QVBoxLayout* rowsLayout_ = nullptr;
    std::vector<InspectorDetailRow> shownRows_;
    QList<QLabel*> rowLabels_;
    QList<SelectableText*> rowValues_;
    QLabel* whereLabel_ = nullptr;
    SelectableText* where_ = nullptr;
    QLabel* tags_ = nullptr;
    QPushButton* quickLook_ = nullptr;
    QPushButton* open_ = nullptr;
    QPushButton* appearance_ = nullptr;
    QWidget* peekHolder_ = nullptr;
    FolderPeekView* peek_ = nullptr;
    QPushButton* share_ = nullptr;
    QWidget* suggestionSection_ = nullptr;
    QVBoxLayout* suggestionLayout_ = nullptr;
    QList<QWidget*> suggestionBlocks_;
    QList<QPushButton*> reviewButtons_;
    QLabel* learnedLabel_ = nullptr;
    QPushButton* manageMemory_ = nullptr;

    QWidget* summary_ = nullptr;
    FolderReferenceArtwork* summaryArtwork_ = nullptr;
    SelectableText* summaryName_ = nullptr;
    SelectableText* summaryPath_ = nullptr;
    QLabel* hint_ = nullptr;
    QWidget* breakdownHolder_ = nullptr;
    SmartDownloadsBreakdownView* breakdown_ = nullptr;

    // The entry the preview and the folder contents show.
    std::optional<std::pair<QString, QUrl>> shownEntry_;
    QPointer<PaneModel> breakdownPane_;
    CoalescedUpdate updates_{this, [this] { update(); }};

    SuggestionKey suggestionKey_;
    bool single_ = false;
    bool suggestionsStarted_ = false;
    quint64 suggestionGeneration_ = 0;
    QString shownSuggestionIDs_;
};

} // namespace dozi
