#pragma once

#include "downloads/SuggestionMemoryPreferences.h"
#include "downloads/SuggestionMemoryRecord.h"
#include "ui/settings/SettingsForm.h"

#include <QPointer>

#include <tuple>
#include <vector>

class QCheckBox;
class QComboBox;
class QVBoxLayout;

namespace dozi {

class DoziServices;
class DoziSettingsView;
class LazyRowList;

// The Suggestions tab: governs the local suggestion memory through the window's policy,
// lists the learned choices (rows made only near view), edits, forgets and exports them.
class SuggestionsSettingsPane : public SettingsForm {
    Q_OBJECT

public:
    static inline const QString exportName = QStringLiteral("Dozi-local-suggestions.json");
    // The retention choices: label and stored days.
    static const std::array<std::pair<QString, int>, 3>& retentionChoices();
    // Said when an edited choice was forgotten in another window or process meanwhile.
    static QString removedElsewhereText()
    {
        return QStringLiteral("This learned choice was forgotten in another window. The new destination was not "
                              "saved.");
    }

    SuggestionsSettingsPane(DoziSettingsView& view, QWidget* parent = nullptr);

    // The export file's bytes: the records in order as an indented JSON array with sorted keys,
    // every "/" written "\/".
    static QByteArray exportBytes(const std::vector<SuggestionMemoryRecord>& records);
    // The learned-choices list (for tests and the benchmark).
    LazyRowList* list() const { return list_; }

    // The operations of the pane's controls.
    void savePolicy();
    void chooseMemoryRoot(bool excluded);
    void removeRoot(const QUrl& root, bool excluded);
    void forget(const QUuid& id);
    void forgetAll();
    void editRecord(const SuggestionMemoryRecord& record);
    void exportMemory();

Q_SIGNALS:
    // A save of the preferences ended (whatever its outcome).
    void policySaved();

protected:
    void showEvent(QShowEvent* event) override;

private:
    using Controls = std::tuple<bool, bool, int>;
    static Controls controls(const SuggestionMemoryPreferences& policy);
    void followPolicy();
    void followRecords();
    void showRoots(QWidget* list, QVBoxLayout* rows, const std::vector<QUrl>& roots, bool excluded);
    void changePolicy(const std::function<void(SuggestionMemoryPreferences&)>& change);
    QWidget* makeRow(int index, QWidget* parent);

    QPointer<DoziSettingsView> view_;
    QPointer<DoziServices> services_;
    Controls shownControls_{};
    QCheckBox* suggest_ = nullptr;
    QCheckBox* learn_ = nullptr;
    QComboBox* retention_ = nullptr;
    QWidget* allowed_ = nullptr;
    QVBoxLayout* allowedRows_ = nullptr;
    QWidget* excluded_ = nullptr;
    QVBoxLayout* excludedRows_ = nullptr;
    QLabel* learnedHeader_ = nullptr;
    LazyRowList* list_ = nullptr;
    QPushButton* forgetAll_ = nullptr;
};

} // namespace dozi
