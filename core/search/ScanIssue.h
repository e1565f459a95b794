#pragma once

#include "common/Result.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUrl>

#include <cstddef>
#include <functional>

namespace dozi {

// One item or folder a scan could not read, with the reason as the failing call gave it.
// Scans report these beside their results instead of failing.
struct ScanIssue {
    QUrl url;
    QString message;

    // The URL's path followed directly by the message.
    QString id() const;

    // Texts compare under canonical equivalence.
    bool operator==(const ScanIssue& other) const;

    QJsonObject toJson() const;
    static Result<ScanIssue> fromJson(const QJsonValue& value);
};

size_t qHash(const ScanIssue& issue, size_t start = 0) noexcept;

} // namespace dozi

template <>
struct std::hash<dozi::ScanIssue> {
    size_t operator()(const dozi::ScanIssue& issue) const noexcept { return dozi::qHash(issue); }
};
