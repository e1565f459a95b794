#pragma once

#include "state/services/AppEnvironment.h"
#include "state/services/UserDefaults.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace dozi {

using SplitFractions = QList<double>;
using SplitRatios = QHash<QString, QList<double>>;

// The split-view layouts of the process, keyed by each window's layout namespace: the
// namespaces, the stored and cached fractions, which splitters are being restored right now,
// and the rules of restoring by revision. The splitters themselves are bound on the widget
// side, which reports their live fractions through `liveFractions`.
class SplitLayoutRegistry {
public:
    static inline const QString prefix = QStringLiteral("viz.arovevi.razaro.");
    static inline const QString sidebarKey = QStringLiteral("sidebar");

    // One per process: what earlier runs left under names no launch reads again is removed.
    explicit SplitLayoutRegistry(AppEnvironment environment, std::shared_ptr<UserDefaults> defaults = nullptr);

    // "qa." + UUID for every remembering window while DOZI_START_DIRECTORY is present; else
    // "primary" for the first and "window." + UUID after; "desktop." + UUID for a window
    // that does not remember its location. UUIDs in upper case.
    QString newWindowNamespace(bool persistent);

    static QString name(const QString& nameSpace, const QString& key) { return prefix + nameSpace + QLatin1Char('.') + key; }
    static QString sidebarWidthKey(const QString& nameSpace) { return prefix + nameSpace + QStringLiteral(".sidebar.expandedWidth"); }

    // Whether a later launch can ask for this stored name again: only "primary" comes back,
    // and never under a key that holds an identifier made for this run (a tab's id).
    static bool outlivesRun(const QString& storedName);

    // A stored layout value: from the user defaults for names that outlive the run, else from
    // this run's memory, so the settings do not gain keys at every launch.
    QVariant value(const QString& storedName) const;
    // Stores it where value() reads it; nothing is written when it is already there.
    void setValue(const QString& storedName, const QVariant& value);

    // The fractions stored under name + ".fractions", when every element is a number.
    std::optional<SplitFractions> storedFractions(const QString& name) const;
    // Stores a splitter's fractions (nothing for none, nothing when they are stored already)
    // and, for a bound splitter, caches them.
    void save(const QString& name, const std::optional<std::pair<QString, QString>>& binding,
              const SplitFractions& fractions);
    // The last known fractions of a key in a namespace.
    void cache(const QString& nameSpace, const QString& key, const SplitFractions& fractions);
    // The cached fractions of the namespace with the live ones of its splitters laid over.
    SplitRatios snapshots(const QString& nameSpace) const;

    bool isApplying(const QString& name) const { return applying_.contains(name); }
    void beginApplying(const QString& name) { applying_.insert(name); }
    void endApplying(const QString& name) { applying_.remove(name); }

    // What to do with one registration: fractions to apply (none: apply nothing) and whether
    // the record takes the revision as dealt with.
    struct Restore {
        std::optional<SplitFractions> apply;
        bool mark = false;
    };
    Restore restoreFor(const QString& name, bool alreadyBound, std::optional<quint64> handledRevision,
                       quint64 revision, const std::optional<SplitFractions>& restored, int childCount) const;

    // The widget side's live fractions of a namespace's existing splitters.
    std::function<SplitRatios(const QString& nameSpace)> liveFractions;

    const std::shared_ptr<UserDefaults>& defaults() const { return defaults_; }

private:
    AppEnvironment environment_;
    std::shared_ptr<UserDefaults> defaults_;
    bool primaryClaimed_ = false;
    QSet<QString> applying_;
    QHash<QString, SplitRatios> snapshotCache_;
    QHash<QString, QVariant> runValues_;
};

} // namespace dozi
