#pragma once

#include "state/window/SplitLayoutRegistry.h"

#include <QObject>
#include <QPointer>
#include <QSplitter>

#include <memory>
#include <optional>

namespace dozi {

// Keeps the sidebar (the splitter's first child) between 184 and 280 px while expanded and
// remembers its width per layout namespace. Attached to the navigation shell's splitter.
class SidebarColumnBehavior : public QObject {
    Q_OBJECT

public:
    SidebarColumnBehavior(QSplitter* splitter, std::shared_ptr<SplitLayoutRegistry> layouts);

    bool expanded() const { return expanded_; }
    void setExpanded(bool expanded);
    const QString& nameSpace() const { return namespace_; }
    void setNamespace(const QString& nameSpace);
    std::optional<bool> previousMode() const { return previousMode_; }
    double expandedWidth() const { return expandedWidth_; }

    // Coalesced: one pass on a later turn of the event loop.
    void configureSoon();
    void configure();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QSplitter> splitter_;
    std::shared_ptr<SplitLayoutRegistry> layouts_;
    bool expanded_ = true;
    QString namespace_;
    std::optional<bool> previousMode_;
    bool scheduled_ = false;
    bool adjusting_ = false;
    double expandedWidth_ = 224;
};

} // namespace dozi
