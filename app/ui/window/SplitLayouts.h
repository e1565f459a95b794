#pragma once

#include "state/window/SplitLayoutRegistry.h"
#include "ui/window/SplitLayoutRecord.h"

#include <QObject>
#include <QSet>
#include <QSplitter>

#include <map>
#include <memory>
#include <optional>

namespace dozi {

// The widget side of the split layout registry: binds QSplitters to names, restores their
// dividers and saves them after every move or resize. One per registry; main thread.
class SplitLayouts : public QObject {
    Q_OBJECT

public:
    // The widget side of that registry, made on first use.
    static SplitLayouts& of(const std::shared_ptr<SplitLayoutRegistry>& registry);
    explicit SplitLayouts(std::shared_ptr<SplitLayoutRegistry> registry, QObject* parent = nullptr);
    ~SplitLayouts() override;

    // Binds, restores and observes; never the key "sidebar".
    void registerSplitter(QSplitter* splitter, const QString& nameSpace, const QString& key,
                          const std::optional<SplitFractions>& restored, quint64 revision);

    // The splitter's fractions now (empty when it has no size or fewer than 2 children).
    static SplitFractions ratios(const QSplitter& splitter);
    // Sets the dividers; nothing when the count does not fit.
    static bool applyFractions(QSplitter& splitter, const SplitFractions& fractions);

    const std::map<QString, SplitLayoutRecord>& records() const { return records_; }
    SplitLayoutRegistry& registry() const { return *registry_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void restore(const QString& name, bool alreadyBound);
    void save(QSplitter* splitter, const QString& name);
    void saveSoon(const QString& name);
    void retrySoon(const QString& name);
    SplitRatios live(const QString& nameSpace) const;

    std::shared_ptr<SplitLayoutRegistry> registry_;
    std::map<QString, SplitLayoutRecord> records_;
    QSet<QString> pendingSaves_;
};

} // namespace dozi
