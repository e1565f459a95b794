#include "ui/kit/PathLabel.h"

#include "ui/kit/PlainToolTip.h"
#include "ui/kit/Typography.h"

#include <QFontDatabase>

namespace dozi {

PathLabel::PathLabel(const QString& path, double pixels, QWidget* parent) : ElidedLabel(QString(), parent)
{
    setFont(pathFont(pixels));
    setElideMode(Qt::ElideMiddle);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setPath(path);
}

QFont PathLabel::pathFont(double pixels)
{
    static const bool monaco = QFontDatabase::families().contains(QStringLiteral("Monaco"));
    if (!monaco)
        return Typography::monospaced(pixels);
    QFont font(QStringLiteral("Monaco"));
    font.setPixelSize(int(pixels + 0.5));
    return font;
}

void PathLabel::setPath(const QString& path)
{
    setText(path);
    setToolTip(plainToolTip(path));
    setAccessibleName(path);
}

} // namespace dozi
