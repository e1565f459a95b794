#include "ui/collection/CollectionFocusContinuity.h"

#include "ui/collection/DoziCollectionView.h"

#include <QApplication>
#include <QTimer>

#include <algorithm>

namespace dozi {

CollectionFocusContinuity& CollectionFocusContinuity::shared()
{
    static CollectionFocusContinuity* continuity = new CollectionFocusContinuity;
    return *continuity;
}

double CollectionFocusContinuity::now() const { return std::chrono::duration<double>(clock_->now()).count(); }

void CollectionFocusContinuity::pruneCandidates()
{
    std::erase_if(candidates_, [](const Candidate& candidate) { return candidate.collection.isNull(); });
}

void CollectionFocusContinuity::preserve(DoziCollectionView* collection, QWidget* window)
{
    for (auto it = intents_.begin(); it != intents_.end();) {
        if (it->window.isNull())
            it = intents_.erase(it);
        else
            ++it;
    }
    if (!window)
        return;
    intents_.insert(window, Intent{window, collection, now()});
    schedule(window);
}

bool CollectionFocusContinuity::isTypingField(const QWidget* widget)
{
    return widget && widget->isVisible() && widget->testAttribute(Qt::WA_InputMethodEnabled);
}

void CollectionFocusContinuity::navigated(QWidget* window)
{
    if (!window || isTypingField(window->focusWidget()))
        return;
    intents_.insert(window, Intent{window, nullptr, now(), true});
    schedule(window);
}

void CollectionFocusContinuity::registerCollection(DoziCollectionView* collection)
{
    std::erase_if(candidates_, [collection](const Candidate& candidate) {
        return candidate.collection.isNull() || candidate.collection == collection;
    });
    // A view outside any window is its own top-level widget.
    QWidget* window = collection ? collection->window() : nullptr;
    if (!window || window == collection)
        return;
    candidates_.push_back(Candidate{collection});
    schedule(window);
}

void CollectionFocusContinuity::schedule(QWidget* window)
{
    if (!intents_.contains(window) || scheduled_.contains(window))
        return;
    scheduled_.insert(window);
    QPointer<QWidget> guarded = window;
    // One turn of the event loop: the update that builds the replacement finishes first.
    QTimer::singleShot(0, QCoreApplication::instance(), [this, window, guarded] {
        scheduled_.remove(window);
        if (guarded)
            restore(window);
        else
            intents_.remove(window);
    });
}

void CollectionFocusContinuity::restore(QWidget* window)
{
    const auto found = intents_.find(window);
    if (found == intents_.end())
        return;
    const Intent intent = *found;
    if (intent.window.isNull() || intent.window != window) {
        intents_.remove(window);
        return;
    }
    if (!(now() - intent.createdAt < lifetime)) {
        intents_.remove(window);
        return;
    }
    // Focus that fell to the next control in the chain when the previous view was hidden does
    // not count; a field the user went to (one that takes text input) does.
    QWidget* focused = window->focusWidget();
    if (!intent.afterNavigation && focused && focused != window
        && (intent.previous.isNull() || focused != intent.previous.data()) && isTypingField(focused)) {
        intents_.remove(window);
        return;
    }
    pruneCandidates();
    if (candidates_.empty())
        return;
    DoziCollectionView* picked = nullptr;
    for (auto it = candidates_.rbegin(); it != candidates_.rend(); ++it) {
        DoziCollectionView* view = it->collection;
        // Only a view shown now: never one of a hidden tab or view mode.
        if (view->window() == window && view->isVisible()
            && (!view->canRestoreKeyboardFocus || view->canRestoreKeyboardFocus())) {
            picked = view;
            break;
        }
    }
    if (!picked)
        return;
    intents_.remove(window);
    if (window->focusWidget() == picked && picked->hasFocus())
        return;
    picked->focusForFileInteraction();
}

} // namespace dozi
