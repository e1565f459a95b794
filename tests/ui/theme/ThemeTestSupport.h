#pragma once

#include <QDir>
#include <QImage>
#include <QString>

namespace dozi::test {

// Grabs go to DOZI_SCREENSHOT_DIR when it is set (to be looked at), nowhere otherwise.
inline void keepShot(const QImage& image, const QString& name)
{
    const QString folder = qEnvironmentVariable("DOZI_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    image.save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

} // namespace dozi::test
