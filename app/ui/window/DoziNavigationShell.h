#pragma once

#include "state/window/SplitLayoutRegistry.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QSplitter;

namespace dozi {

class SidebarColumnBehavior;

// The two-state frame of a file window: expanded, the sidebar column beside the content;
// compact, a 60 px rail before the content instead. Only `expanded` switches the state.
class DoziNavigationShell : public QWidget {
    Q_OBJECT

public:
    static constexpr int railWidth = 60;
    static inline const QString railName = QStringLiteral("Dozi.CompactRail");
    static inline const QString sidebarHandleName = QStringLiteral("Sidebar width");

    // Takes the three views over.
    DoziNavigationShell(bool expanded, const QString& nameSpace, QWidget* sidebar, QWidget* rail, QWidget* content,
                        std::shared_ptr<SplitLayoutRegistry> layouts, QWidget* parent = nullptr);

    bool expanded() const { return expanded_; }
    void setExpanded(bool expanded);

    QSplitter* splitter() const { return splitter_; }
    QWidget* railColumn() const { return railColumn_; }
    QWidget* sidebar() const { return sidebar_; }
    SidebarColumnBehavior* behavior() const { return behavior_; }

private:
    bool expanded_;
    QSplitter* splitter_;
    QWidget* sidebar_;
    QWidget* railColumn_;
    SidebarColumnBehavior* behavior_;
};

} // namespace dozi
