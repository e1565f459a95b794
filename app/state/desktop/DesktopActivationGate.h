#pragma once

#include <QtGlobal>

#include <optional>

namespace dozi {

// The token of the enable run in progress: a run is current while `pending` holds its
// token; raising `generation` and emptying `pending` makes every run stale.
struct DesktopActivationGate {
    quint64 generation = 0;
    std::optional<quint64> pending;

    quint64 begin()
    {
        pending = ++generation;
        return generation;
    }
    bool isCurrent(quint64 token) const { return pending == token; }
    void invalidate()
    {
        ++generation;
        pending.reset();
    }
};

} // namespace dozi
