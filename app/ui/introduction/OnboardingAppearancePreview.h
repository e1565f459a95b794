#pragma once

#include <QString>
#include <QWidget>

#include <array>
#include <optional>

namespace dozi {

// The introduction's appearance choices, by their stored raw values.
enum class OnboardingAppearance { system, light, dark };

struct OnboardingAppearanceInfo {
    static const std::array<OnboardingAppearance, 3>& all();
    static QString rawValue(OnboardingAppearance option);
    static QString title(OnboardingAppearance option);
    static QString description(OnboardingAppearance option);
    // Exactly the three raw values, lower case.
    static std::optional<OnboardingAppearance> fromRaw(const QString& raw);
};

// The miniature window on an appearance card, in fixed colours so each card shows its own
// appearance whatever the current one ("System" follows where it is drawn).
class OnboardingAppearancePreview : public QWidget {
    Q_OBJECT

public:
    OnboardingAppearancePreview(OnboardingAppearance option, QWidget* parent = nullptr);
    bool dark() const;
    OnboardingAppearance option() const { return option_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    OnboardingAppearance option_;
};

} // namespace dozi
