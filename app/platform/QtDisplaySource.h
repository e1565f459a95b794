#pragma once

#include "state/desktop/DesktopController.h"

#include <QTimer>

class QScreen;

namespace dozi {

// Qt's screens; every addition, removal and change of geometry in one turn of the event
// loop becomes one `changed`.
class QtDisplaySource : public DisplaySource {
    Q_OBJECT
public:
    explicit QtDisplaySource(QObject* parent = nullptr);
    std::vector<DesktopDisplayDescriptor> displays() const override;

private:
    void watch(QScreen* screen);

    QTimer coalesce_;
};

} // namespace dozi
