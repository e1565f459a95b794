#pragma once

#include <QMetaObject>
#include <QObject>

namespace dozi {

// One observer of a model's announcement, removed when the observation goes away, so the
// observers live exactly as long as their holder.
class FileCollectionObservation {
public:
    explicit FileCollectionObservation(QMetaObject::Connection connection) : connection_(connection) {}
    ~FileCollectionObservation() { QObject::disconnect(connection_); }
    FileCollectionObservation(const FileCollectionObservation&) = delete;
    FileCollectionObservation& operator=(const FileCollectionObservation&) = delete;

private:
    QMetaObject::Connection connection_;
};

} // namespace dozi
