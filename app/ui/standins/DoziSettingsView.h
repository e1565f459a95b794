#pragma once

#include <QPointer>
#include <QWidget>

class QStackedWidget;
class QTabBar;
class QVBoxLayout;

namespace dozi {

class DoziServices;

// The settings window's content until the real settings exist: a tab bar bound to the
// services' settings selection over an empty General tab, 720×540. Empty without services.
class DoziSettingsView : public QWidget {
    Q_OBJECT

public:
    static constexpr int width = 720;
    static constexpr int height = 540;
    static inline const QString generalTab = QStringLiteral("general");

    explicit DoziSettingsView(DoziServices* services, QWidget* parent = nullptr);

    // The General tab's rows, where the appearance and integration controls go.
    QVBoxLayout* generalLayout() const { return general_; }
    // Shows the tab the services' selection names (the first when it names none).
    void followSelection();
    QString selectedTab() const;

private:
    QPointer<DoziServices> services_;
    QStringList tabs_;
    QTabBar* tabBar_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    QVBoxLayout* general_ = nullptr;
};

} // namespace dozi
