#pragma once

#include "state/window/SplitLayoutRegistry.h"

#include <QMetaObject>
#include <QPointer>
#include <QSplitter>

#include <optional>

namespace dozi {

// Ends the splitter's observation with the record that holds it.
class SplitLayoutObservation {
public:
    SplitLayoutObservation() = default;
    explicit SplitLayoutObservation(QList<QMetaObject::Connection> connections) : connections_(std::move(connections)) {}
    SplitLayoutObservation(const SplitLayoutObservation&) = delete;
    SplitLayoutObservation& operator=(const SplitLayoutObservation&) = delete;
    ~SplitLayoutObservation()
    {
        for (const QMetaObject::Connection& connection : connections_)
            QObject::disconnect(connection);
    }

private:
    QList<QMetaObject::Connection> connections_;
};

// One bound splitter: held weakly, with its namespace, key, the restore revision last dealt
// with and what it waits to apply.
struct SplitLayoutRecord {
    QPointer<QSplitter> splitter;
    QString nameSpace;
    QString key;
    std::optional<quint64> restoreRevision;
    std::unique_ptr<SplitLayoutObservation> observer;
    // The last request, tried again once the splitter has a size or another pane.
    std::optional<SplitFractions> requestedFractions;
    quint64 requestedRevision = 0;
};

} // namespace dozi
