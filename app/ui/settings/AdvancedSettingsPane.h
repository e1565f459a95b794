#pragma once

#include "ui/settings/SettingsForm.h"

#include <QPointer>
#include <QUrl>
#include <QVariant>

#include <optional>

namespace dozi {

class DoziServices;
class DoziSettingsView;

// The Advanced tab: where Dozi keeps its own data, the way to Activity & Recovery, and the
// platform, distribution and build channel.
class AdvancedSettingsPane : public SettingsForm {
    Q_OBJECT

public:
    static inline const QString platform = QStringLiteral("Linux · Debian 12 or later");
    static inline const QString distribution = QStringLiteral("Built from source");

    AdvancedSettingsPane(DoziSettingsView& view, QWidget* parent = nullptr);

    // The build channel's text: a string as it is (even empty), anything else "Release".
    static QString buildDescription(const std::optional<QVariant>& channel);
    // The folder "Show Dozi’s Local Data" opens: the per-user data location followed by "Dozi",
    // whatever folder the application's data was moved to; none when no location is named.
    static std::optional<QUrl> localDataFolder(const QString& dataLocation);

private:
    QPointer<DoziServices> services_;
};

} // namespace dozi
