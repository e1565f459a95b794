#include "ui/shell/TextFieldKeys.h"

#include "state/commands/MenuRules.h"
#include "ui/collection/DoziCollectionView.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <algorithm>
#include <vector>

namespace dozi {

namespace {

using SK = QKeySequence::StandardKey;

// What text controls do with keys, as the desktop binds them.
constexpr SK editingKeys[] = {
    SK::Undo, SK::Redo, SK::Cut, SK::Copy, SK::Paste, SK::SelectAll, SK::Delete, SK::Backspace,
    SK::DeleteStartOfWord, SK::DeleteEndOfWord, SK::DeleteEndOfLine, SK::DeleteCompleteLine,
    SK::MoveToNextChar, SK::MoveToPreviousChar, SK::MoveToNextWord, SK::MoveToPreviousWord,
    SK::MoveToNextLine, SK::MoveToPreviousLine, SK::MoveToStartOfLine, SK::MoveToEndOfLine,
    SK::MoveToStartOfBlock, SK::MoveToEndOfBlock, SK::MoveToStartOfDocument, SK::MoveToEndOfDocument,
    SK::SelectNextChar, SK::SelectPreviousChar, SK::SelectNextWord, SK::SelectPreviousWord,
    SK::SelectNextLine, SK::SelectPreviousLine, SK::SelectStartOfLine, SK::SelectEndOfLine,
    SK::SelectStartOfBlock, SK::SelectEndOfBlock, SK::SelectStartOfDocument, SK::SelectEndOfDocument,
    SK::Deselect,
};

bool matches(const QKeySequence& sequence, QKeyCombination key)
{
    return sequence.count() == 1 && sequence[0] == key;
}

const std::vector<QKeySequence>& standardEditingSequences()
{
    static const std::vector<QKeySequence> all = [] {
        std::vector<QKeySequence> made;
        for (SK standard : editingKeys)
            for (const QKeySequence& sequence : QKeySequence::keyBindings(standard))
                made.push_back(sequence);
        // Common to every text field whatever the desktop's bindings say.
        for (const char* text : {"Ctrl+A", "Ctrl+C", "Ctrl+X", "Ctrl+V", "Ctrl+Z", "Ctrl+Shift+Z", "Ctrl+Y",
                                 "Ctrl+Insert", "Shift+Insert", "Shift+Delete"})
            made.push_back(QKeySequence::fromString(QString::fromLatin1(text), QKeySequence::PortableText));
        return made;
    }();
    return all;
}

const std::vector<QKeySequence>& fileCommandSequences()
{
    static const std::vector<QKeySequence> all = [] {
        std::vector<QKeySequence> made;
        for (int i = 0; i < menuItemCount; ++i) {
            if (!MenuRules::actsOnFiles(MenuItem(i)))
                continue;
            for (const QString& key : MenuRules::entry(MenuItem(i)).shortcuts)
                made.push_back(QKeySequence::fromString(key, QKeySequence::PortableText));
        }
        return made;
    }();
    return all;
}

bool isCursorKey(int key)
{
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Backspace:
    case Qt::Key_Delete: return true;
    default: return false;
    }
}

} // namespace

TextFieldKeys::TextFieldKeys(QObject* parent) : QObject(parent) { qApp->installEventFilter(this); }

TextFieldKeys::~TextFieldKeys()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

bool TextFieldKeys::isTextControl(const QWidget* widget)
{
    if (!widget)
        return false;
    if (qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget)
        || qobject_cast<const QPlainTextEdit*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget))
        return true;
    const auto* combo = qobject_cast<const QComboBox*>(widget);
    return combo && combo->isEditable();
}

bool TextFieldKeys::isEditingKey(QKeyCombination key)
{
    const Qt::KeyboardModifiers modifiers = key.keyboardModifiers() & ~Qt::KeypadModifier;
    // Typing a character.
    if ((modifiers == Qt::NoModifier || modifiers == Qt::ShiftModifier) && key.key() < Qt::Key_Escape)
        return true;
    if (isCursorKey(key.key()) && !(modifiers & ~(Qt::ControlModifier | Qt::ShiftModifier)))
        return true;
    const std::vector<QKeySequence>& sequences = standardEditingSequences();
    return std::any_of(sequences.begin(), sequences.end(),
                       [key](const QKeySequence& sequence) { return matches(sequence, key); });
}

bool TextFieldKeys::isFileCommandKey(QKeyCombination key)
{
    // The keypad's Enter is the Enter key.
    key = QKeyCombination(key.keyboardModifiers() & ~Qt::KeypadModifier, key.key());
    const std::vector<QKeySequence>& sequences = fileCommandSequences();
    return std::any_of(sequences.begin(), sequences.end(),
                       [key](const QKeySequence& sequence) { return matches(sequence, key); });
}

bool TextFieldKeys::isBareFileKey(QKeyCombination key)
{
    if (key.keyboardModifiers() & ~Qt::KeypadModifier)
        return false;
    switch (key.key()) {
    case Qt::Key_F2:
    case Qt::Key_Delete:
    case Qt::Key_Return:
    case Qt::Key_Enter: return true;
    default: return false;
    }
}

bool TextFieldKeys::controlKeeps(const QWidget* focus, QKeyCombination key)
{
    if (!focus || focus->isWindow() || !isBareFileKey(key))
        return false;
    for (const QWidget* at = focus; at && !at->isWindow(); at = at->parentWidget())
        if (qobject_cast<const DoziCollectionView*>(at))
            return false;
    return true;
}

bool TextFieldKeys::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress)
        return false;
    QWidget* focus = QApplication::focusWidget();
    if (!watched->isWidgetType())
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (!isTextControl(focus)) {
        // Accepted: the press goes to the control instead of a shortcut.
        if (type == QEvent::ShortcutOverride && watched == focus && controlKeeps(focus, key->keyCombination())) {
            event->accept();
            return true;
        }
        return false;
    }
    if (!claims(key->keyCombination()))
        return false;
    if (type == QEvent::ShortcutOverride) {
        event->accept();
        return true;
    }
    // Return and Enter left unused go on to the dialog's default button.
    const int pressed = key->key();
    if (pressed == Qt::Key_Return || pressed == Qt::Key_Enter)
        return false;
    // A press the control left unused stops at the control's ancestors.
    auto* at = static_cast<QWidget*>(watched);
    if (at != focus && at->isAncestorOf(focus)) {
        event->accept();
        return true;
    }
    return false;
}

} // namespace dozi
