#pragma once

#include "common/Result.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUrl>

#include <cstddef>
#include <functional>

namespace dozi {

// An item that stays out of tidy actions, with the reason in one sentence.
struct TidyExclusion {
    QUrl source;
    QString reason;

    QJsonObject toJson() const;
    static Result<TidyExclusion> fromJson(const QJsonValue& value);

    bool operator==(const TidyExclusion&) const = default;
};

size_t qHash(const TidyExclusion& exclusion, size_t start = 0) noexcept;

} // namespace dozi

template <>
struct std::hash<dozi::TidyExclusion> {
    size_t operator()(const dozi::TidyExclusion& exclusion) const noexcept { return dozi::qHash(exclusion); }
};
