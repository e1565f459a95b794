#pragma once

#include "common/FileUrl.h"

#include <QString>
#include <QUrl>

namespace dozi {

// A known developer cache folder under a home folder.
struct DeveloperCacheLocation {
    QString name;
    QUrl url;

    QString id() const { return urlPath(url); }
};

} // namespace dozi
