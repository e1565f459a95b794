#pragma once

#include <QLineEdit>
#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QToolButton;

namespace dozi {

class MainWindowView;

// The path field: Tab and Shift-Tab complete (not with Control held), Escape leaves; both
// caught before Qt's focus chain sees them.
class PathField : public QLineEdit {
    Q_OBJECT

public:
    using QLineEdit::QLineEdit;
    std::function<void(bool backwards)> onComplete;
    std::function<void()> onEscape;

protected:
    bool event(QEvent* event) override;
};

// The typed-path row above the panes, shown while the window edits a path: the folder
// symbol, the path field, "Go" and the cancel button, on the window's path state.
class PathBar : public QWidget {
    Q_OBJECT

public:
    static inline const QString placeholder = QStringLiteral("Folder path");
    static inline const QString cancelTooltip = QStringLiteral("Cancel path editing");

    explicit PathBar(MainWindowView* window, QWidget* parent = nullptr);
    PathField* field() const { return field_; }
    QPushButton* goButton() const { return go_; }
    QToolButton* cancelButton() const { return cancel_; }
    // Shows the window's path text.
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void tint();

    QPointer<MainWindowView> window_;
    QLabel* symbol_;
    PathField* field_;
    QPushButton* go_;
    QToolButton* cancel_;
};

} // namespace dozi
