#pragma once

#include "common/FileUrl.h"
#include "smartreview/SmartReviewCategory.h"

#include <QString>
#include <QUrl>

namespace dozi {

// A folder the service knows as a place to review for one category.
struct SmartReviewLocation {
    SmartReviewCategory category;
    QString name;
    QUrl url;

    // The category's raw value, ":", the folder's path.
    QString id() const { return category.rawValue() + QLatin1Char(':') + urlPath(url); }
};

} // namespace dozi
