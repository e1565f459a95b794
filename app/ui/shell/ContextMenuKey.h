#pragma once

#include <QObject>

namespace dozi {

// Shift+F10, the context-menu key of keyboards without a Menu key, asks the focused control for
// its context menu as the Menu key does, wherever that control is (a file view, the sidebar, a
// shelf, a text field). One object watches the whole application.
class ContextMenuKey : public QObject {
    Q_OBJECT

public:
    explicit ContextMenuKey(QObject* parent = nullptr);
    ~ContextMenuKey() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace dozi
