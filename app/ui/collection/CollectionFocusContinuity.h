#pragma once

#include "state/services/Clock.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <memory>
#include <vector>

namespace dozi {

class DoziCollectionView;

// Hands keyboard focus from a collection view that goes away to the one that replaces it in
// the same window: a departing focused view leaves an intent, and one turn of the event loop
// after a view enters that window, the newest view whose pane is active takes the focus.
// Gives up after 5 seconds or as soon as anything else took the focus. One per process, on
// the main thread; a window is its top-level widget.
class CollectionFocusContinuity {
public:
    struct Candidate {
        QPointer<DoziCollectionView> collection;
    };
    struct Intent {
        QPointer<QWidget> window;
        QPointer<DoziCollectionView> previous;
        double createdAt = 0;
        // Made by a navigation: whatever control the user went there with (a place, a crumb)
        // gives the keys back to the files.
        bool afterNavigation = false;
    };

    static constexpr double lifetime = 5.0;

    static CollectionFocusContinuity& shared();

    void preserve(DoziCollectionView* collection, QWidget* window);
    // A view entered a window or was updated ("register").
    void registerCollection(DoziCollectionView* collection);
    // The window's active pane went to a folder: once the views have followed, its files take
    // the keys, unless the user is typing in a field of the window (search, rename) now.
    void navigated(QWidget* window);
    // A view of the window took the focus by itself.
    void dropIntent(QWidget* window) { intents_.remove(window); }

    void setClock(std::shared_ptr<const Clock> clock) { clock_ = std::move(clock); }
    bool hasIntent(QWidget* window) const { return intents_.contains(window); }
    bool isScheduled(QWidget* window) const { return scheduled_.contains(window); }
    const std::vector<Candidate>& candidates() const { return candidates_; }

    // A shown field the user types in: it keeps the keys.
    static bool isTypingField(const QWidget* widget);

private:
    double now() const;
    void schedule(QWidget* window);
    void restore(QWidget* window);
    void pruneCandidates();

    std::vector<Candidate> candidates_;
    QHash<QWidget*, Intent> intents_;
    QSet<QWidget*> scheduled_;
    std::shared_ptr<const Clock> clock_ = std::make_shared<SteadyClock>();
};

} // namespace dozi
