#pragma once

#include "common/Date.h"
#include "common/Result.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <cstddef>
#include <functional>
#include <vector>

namespace dozi {

// A named, coloured collection of references to files and folders that stay where they
// are. Identified by `id`, which never changes.
class Workspace {
public:
    Workspace(const QUuid& id, QString name, std::vector<QUrl> references, QString color, Date createdAt);

    const QUuid& id() const { return id_; }

    QString name;
    std::vector<QUrl> references; // in the user's order; duplicates kept
    QString color;                // an interface colour name, stored as given
    Date createdAt;
    // Fields of a later version, written back as they were read.
    QJsonObject unknownFields = {};

    // Texts compare under canonical equivalence, references as URLs, dates exactly.
    bool operator==(const Workspace& other) const;

    QJsonObject toJson() const;
    static Result<Workspace> fromJson(const QJsonValue& value);

private:
    QUuid id_;
};

size_t qHash(const Workspace& workspace, size_t start = 0) noexcept;

} // namespace dozi

template <>
struct std::hash<dozi::Workspace> {
    size_t operator()(const dozi::Workspace& workspace) const noexcept { return dozi::qHash(workspace); }
};
