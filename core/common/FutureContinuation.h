#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>

#include <utility>

namespace dozi {

// Runs `handler(future)` on the context's thread once the future has finished (or was
// cancelled: the handler checks resultCount()). Nothing runs when the context is gone by then:
// the watcher is the context's child. (Qt 6.4's QFuture::then(context, ...) asserts when the
// context is destroyed before the future finishes.)
template <typename T, typename F>
void continueOn(QObject* context, const QFuture<T>& future, F handler)
{
    auto* watcher = new QFutureWatcher<T>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context,
                     [watcher, handler = std::move(handler)]() mutable {
                         watcher->deleteLater();
                         handler(watcher->future());
                     });
    watcher->setFuture(future);
}

} // namespace dozi
