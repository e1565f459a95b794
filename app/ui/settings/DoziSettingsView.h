#pragma once

#include "common/Error.h"
#include "downloads/SuggestionMemoryPreferences.h"
#include "downloads/SuggestionMemoryRecord.h"

#include "ui/kit/sheet/SheetDialog.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QStackedWidget;

namespace dozi {

class ChoiceGroup;
class DoziServices;
class SuggestionMemoryStore;

// The settings window's content: seven tabs bound to the services' selection, the alert, the
// introduction and the suggestion memory the panes share. Fixed at 720 × 540; empty without
// services. Main thread.
class DoziSettingsView : public QWidget {
    Q_OBJECT

public:
    struct Tab {
        QString tag;
        QString title;
        QString symbol;
    };

    static constexpr int width = 720;
    static constexpr int height = 540;
    static constexpr int margin = 12;
    static constexpr double backgroundOpacity = 0.94;
    static const std::array<Tab, 7>& tabs();

    explicit DoziSettingsView(DoziServices* services, QWidget* parent = nullptr);
    ~DoziSettingsView() override;

    DoziServices* services() const { return services_; }
    // Shows the tab the services' selection names (the first when it names none).
    void followSelection();
    QString selectedTab() const;
    // Chooses a tab as a click on it does (the services' selection follows).
    void selectTab(const QString& tag);
    // The form of a tab by its tag, or null.
    QWidget* pane(const QString& tag) const;

    // What the panes share, as last loaded or edited.
    const SuggestionMemoryPreferences& policy() const { return policy_; }
    void setPolicy(const SuggestionMemoryPreferences& policy);
    const std::vector<SuggestionMemoryRecord>& records() const { return records_; }
    void setRecords(std::vector<SuggestionMemoryRecord> records);
    const std::optional<QString>& message() const { return message_; }
    // The alert's text; with `damagedRecords`, the alert offers to remove them (their bytes
    // kept aside) so that the data they hold starts anew.
    void setMessage(const std::optional<QString>& message, const QStringList& damagedRecords = {});
    // An error's text, offering to remove the record it names when there is one.
    void showFailure(const Error& error);
    const QStringList& damagedRecords() const { return damagedRecords_; }
    const std::shared_ptr<SuggestionMemoryStore>& memory() const { return memory_; }

    bool showingIntroduction() const { return showingIntroduction_; }
    void setShowingIntroduction(bool showing);
    SheetDialog* introduction() const { return introduction_; }
    QMessageBox* alert() const { return alert_; }

    // Reads the preferences, then the records, on a worker; the first failure goes to the
    // alert and leaves the rest as it was. A result that arrives after the view is gone is dropped.
    void reloadMemory();
    // The Desktop pane's setup and restoration advice (the application's alert).
    std::function<void()> showDesktopGuidance;

Q_SIGNALS:
    void policyChanged();
    void recordsChanged();
    void messageChanged();
    // A reload ended (whatever its outcome).
    void memoryReloaded();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showTab(int index);
    void followMessage();
    void offerRemoval(QMessageBox* box);
    void removeDamagedRecords(const QStringList& keys);
    void finishIntroduction();

    QPointer<DoziServices> services_;
    SuggestionMemoryPreferences policy_;
    std::vector<SuggestionMemoryRecord> records_;
    std::optional<QString> message_;
    QStringList damagedRecords_;
    std::shared_ptr<SuggestionMemoryStore> memory_;
    bool showingIntroduction_ = false;
    bool reloaded_ = false;
    ChoiceGroup* tabBar_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    QPointer<QMessageBox> alert_;
    QPointer<SheetDialog> introduction_;
    bool toldUnreadable_ = false;
};

} // namespace dozi
