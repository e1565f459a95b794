#pragma once

#include "state/services/Seams.h"

#include <QMenu>

#include <functional>

class QWidget;

namespace dozi {

// The sharing picker: a menu at the centre of the model's window offering the sharing
// services the desktop has ("Email…" through xdg-email), or saying there are none.
class QtSharePicker : public SharePicker {
public:
    static inline const QString noServices = QStringLiteral("No sharing services available");

    // `windowOf` finds a model's window (nothing when it has none).
    explicit QtSharePicker(std::function<QWidget*(AppModel*)> windowOf);

    void share(const QList<QUrl>& urls, AppModel* model) override;

    // The menu for these items; `mailer` is xdg-email's path, empty when not installed.
    static QMenu* makeMenu(const QList<QUrl>& urls, const QString& mailer, QWidget* parent);
    // xdg-email's arguments: every item attached, as an argument vector.
    static QStringList mailArguments(const QList<QUrl>& urls);

private:
    std::function<QWidget*(AppModel*)> windowOf_;
};

} // namespace dozi
