#pragma once

#include <QKeyCombination>
#include <QObject>

class QWidget;

namespace dozi {

// While a text control has keyboard focus, the keys it edits text and moves its cursor with,
// and the keys of the commands that act on files, belong to the control: no window shortcut
// takes them, and a press the control does not use goes no further than the control, so it
// never reaches a file view around it. One object watches the whole application.
class TextFieldKeys : public QObject {
    Q_OBJECT

public:
    explicit TextFieldKeys(QObject* parent = nullptr);
    ~TextFieldKeys() override;

    // Line edits, text edits, spin boxes and editable combo boxes.
    static bool isTextControl(const QWidget* widget);
    // Typing, the desktop's standard editing and cursor keys, and the arrows, Home, End,
    // Backspace and Delete with Ctrl or Shift.
    static bool isEditingKey(QKeyCombination key);
    // A shortcut of a menu command that acts on the selected or copied files.
    static bool isFileCommandKey(QKeyCombination key);
    static bool claims(QKeyCombination key) { return isEditingKey(key) || isFileCommandKey(key); }
    // F2, Delete, Return and Enter without a modifier: file commands only where the focus is
    // in a file view or on no control; a focused button, list or card keeps them.
    static bool isBareFileKey(QKeyCombination key);
    static bool controlKeeps(const QWidget* focus, QKeyCombination key);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace dozi
