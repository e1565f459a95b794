#pragma once

#include "common/Result.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <cstddef>
#include <functional>

namespace dozi {

// The description of a stored search. Identified by `id`.
struct SavedSearch {
    QUuid id;
    QString name;
    QUrl root;
    QString query;
    QStringList tags;
    bool showHidden = false;

    // All six fields; texts compare under canonical equivalence.
    bool operator==(const SavedSearch& other) const;

    QJsonObject toJson() const;
    static Result<SavedSearch> fromJson(const QJsonValue& value);
};

size_t qHash(const SavedSearch& search, size_t start = 0) noexcept;

} // namespace dozi

template <>
struct std::hash<dozi::SavedSearch> {
    size_t operator()(const dozi::SavedSearch& search) const noexcept { return dozi::qHash(search); }
};
