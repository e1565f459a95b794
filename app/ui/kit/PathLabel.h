#pragma once

#include "ui/kit/ElidedLabel.h"

#include <QFont>

namespace dozi {

// A path on one line, cut in the middle when the width runs short, with the whole path as
// its help tag and accessible name.
class PathLabel : public ElidedLabel {
    Q_OBJECT

public:
    PathLabel(const QString& path, double pixels, QWidget* parent = nullptr);

    const QString& path() const { return text(); }
    void setPath(const QString& path);

    // "Monaco" at the size where it is installed, else the system's fixed-width font, regular.
    static QFont pathFont(double pixels);
};

} // namespace dozi
