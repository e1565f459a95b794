#pragma once

#include "state/application/DoziAppearanceController.h"
#include "ui/introduction/OnboardingAppearancePreview.h"
#include "ui/presentation/DoziInteractiveStyle.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace dozi {

class FitScrollArea;



// The three capsules of the introduction's header, one per page.
class OnboardingStepIndicator : public QWidget {
    Q_OBJECT

public:
    explicit OnboardingStepIndicator(QWidget* parent = nullptr);
    void setPage(int page);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int page_ = 0;
};

// One appearance card: its preview, title, check mark and description.
class OnboardingAppearanceCard : public DoziInteractiveStyle {
    Q_OBJECT

public:
    OnboardingAppearanceCard(OnboardingAppearance option, QWidget* parent);
    void setSelected(bool selected);
    bool selected() const { return selected_; }
    OnboardingAppearance option() const { return option_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void drawMark();

    OnboardingAppearance option_;
    bool selected_ = false;
    QLabel* mark_;
};

// The three-page first-run introduction. It records nothing itself: skipping and finishing
// call `onFinish`, and the presenter closes it.
class DoziOnboardingView : public QWidget {
    Q_OBJECT

public:
    DoziOnboardingView(std::function<void()> onFinish, DoziAppearanceController* theme, QWidget* parent = nullptr);

    static constexpr int pageCount = 3;
    struct ShortcutRow {
        QString name;
        QString keys; // the menu's portable key texts, two spaces between two keys
    };
    // The controls page's "Everyday shortcuts", in order.
    static const std::vector<ShortcutRow>& everydayShortcuts();
    int page() const { return page_; }
    void setReduceMotion(bool on) { reduceMotion_ = on; }

    void skip();
    void back();
    void advance();

    QPushButton* skipButton() const { return skip_; }
    QPushButton* backButton() const { return back_; }
    QPushButton* primaryButton() const { return primary_; }
    OnboardingStepIndicator* stepIndicator() const { return steps_; }
    QWidget* pageWidget() const { return pageWidget_; }
    std::vector<OnboardingAppearanceCard*> cards() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showPage();
    void markCards();
    QWidget* welcome();
    QWidget* appearancePage();
    QWidget* controlsPage();
    QWidget* heading(const QString& title, const QString& detail, QWidget* parent);
    QWidget* shortcut(const QString& name, const QString& keys, QWidget* parent);
    QWidget* feature(const QString& title, const QString& symbol, QWidget* parent);
    QWidget* shelvesCard(QWidget* parent);

    std::function<void()> onFinish_;
    QPointer<DoziAppearanceController> theme_;
    int page_ = 0;
    bool reduceMotion_ = false;
    OnboardingStepIndicator* steps_;
    FitScrollArea* pageArea_;
    QPointer<QWidget> pageWidget_;
    QPushButton* skip_;
    QPushButton* back_;
    QPushButton* primary_;
};

} // namespace dozi
