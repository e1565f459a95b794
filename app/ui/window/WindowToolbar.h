#pragma once

#include "ui/window/MainWindowView.h"

#include "model/FolderViewPreferences.h"

#include <QPointer>
#include <QToolBar>

class QFrame;
class QLineEdit;
class QToolButton;

namespace dozi {

class ChoiceGroup;
class FileActionsMenu;

// The search field's frame: card background, a border in accent while focused.
class SearchFieldFrame : public QWidget {
    Q_OBJECT

public:
    explicit SearchFieldFrame(QWidget* parent = nullptr);
    void setFocused(bool focused);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool focused_ = false;
};

// The window's toolbar: sidebar, Back and Forward at the leading edge; the view picker in the
// middle; file actions, split, inspector and the search field at the trailing edge. Icon-only
// buttons with no key equivalents of their own.
class WindowToolbar : public QToolBar {
    Q_OBJECT

public:
    explicit WindowToolbar(MainWindowView* window, QWidget* parent = nullptr);

    void setActionMenu(FileActionsMenu* menu);
    // Brings every item up to date with the model; texts are written only when they differ.
    void refresh();
    void focusSearch();
    bool searchHasFocus() const;

    QToolButton* sidebarButton() const { return sidebar_; }
    QToolButton* backButton() const { return back_; }
    QToolButton* forwardButton() const { return forward_; }
    QFrame* picker() const { return picker_; }
    QToolButton* segment(BrowserViewMode mode) const;
    QToolButton* actionsButton() const { return actions_; }
    QToolButton* splitButton() const { return split_; }
    QToolButton* inspectorButton() const { return inspector_; }
    QLineEdit* searchField() const { return search_; }
    QToolButton* clearButton() const { return clear_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A new icon button, or `made` set up as one.
    QToolButton* iconButton(const QString& symbol, const QString& tooltip, QToolButton* made = nullptr);
    void pick(int mode);
    void edited(const QString& text);
    void clear();

    QPointer<MainWindowView> window_;
    QToolButton* sidebar_;
    QToolButton* back_;
    QToolButton* forward_;
    QFrame* picker_;
    ChoiceGroup* modes_;
    QToolButton* actions_;
    QToolButton* split_;
    QToolButton* inspector_;
    SearchFieldFrame* searchFrame_;
    QLineEdit* search_;
    QToolButton* clear_;
};

} // namespace dozi
