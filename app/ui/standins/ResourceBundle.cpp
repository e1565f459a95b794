/*
 * Loads a PNG by its bare name from the compiled-in resources, returning nothing when it is absent
 * or cannot be decoded.
 */
#include "ui/standins/ResourceBundle.h"

#include <QFile>

namespace dozi {

std::optional<QImage> ResourceBundle::image(const QString& name)
{
    const QString path = QStringLiteral(":/resources/") + name + QStringLiteral(".png");
    if (!QFile::exists(path))
        return std::nullopt;
    QImage picture(path);
    if (picture.isNull())
        return std::nullopt;
    return picture;
}

} // namespace dozi
