#include "ui/presentation/ResourceBundle.h"

#include <QFile>

// The pictures are linked in from a static library: register them before the first use.
static void registerApplicationPictures()
{
    static const bool registered = [] {
        Q_INIT_RESOURCE(resources);
        return true;
    }();
    (void)registered;
}

namespace dozi {

std::optional<QImage> ResourceBundle::image(const QString& name)
{
    registerApplicationPictures();
    if (name.isEmpty() || name.contains(QLatin1Char('/')))
        return std::nullopt;
    const QString path = QStringLiteral(":/resources/") + name + QStringLiteral(".png");
    if (!QFile::exists(path))
        return std::nullopt;
    QImage picture(path);
    if (picture.isNull())
        return std::nullopt;
    return picture;
}

} // namespace dozi
