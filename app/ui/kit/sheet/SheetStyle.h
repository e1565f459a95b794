#pragma once

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QSize>
#include <QString>

class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;
class QWidget;

namespace dozi {

// What the sheets draw with: the theme's named colours resolved for the widget's own
// appearance, fonts in pixel sizes, tinted symbols and the shared buttons.
namespace SheetStyle {

enum class Colour { canvas, sidebar, card, cardElevated, border, ink, secondaryInk, accent, accentText, onAccent, selection, hover };

// True when the widget draws in the dark appearance (its palette's window is dark).
bool isDark(const QWidget* where);
QColor colour(Colour role, const QWidget* where);
QColor colour(Colour role, bool dark);
// The orange of warnings and skip reasons, and the red of errors.
QColor warning();
QColor failure();

QFont font(double pixels, QFont::Weight weight = QFont::Normal);
QFont monospaceFont(double pixels);

// A label in a fixed font whose colour follows the appearance.
QLabel* label(const QString& text, double pixels, QFont::Weight weight, Colour role, QWidget* parent);
QLabel* label(const QString& text, double pixels, QFont::Weight weight, QWidget* parent);
// A label that screen readers and window tests find by its text, which it keeps as its name.
QLabel* namedLabel(const QString& text, double pixels, QFont::Weight weight, Colour role, QWidget* parent);
void setNamedText(QLabel* label, const QString& text);
// Gives a label a fixed colour (or a role resolved now and on every appearance change).
void setColour(QWidget* widget, Colour role);
void setColour(QWidget* widget, const QColor& colour);

// A symbol drawn in one colour at a pixel size.
QPixmap symbol(const QString& name, int pixels, const QColor& colour);
QLabel* symbolLabel(const QString& name, int pixels, Colour role, QWidget* parent);

// The accent-filled confirming button of every sheet.
QPushButton* primaryButton(const QString& text, QWidget* parent);
// A button that never takes Return from the dialog it sits in.
QPushButton* button(const QString& text, QWidget* parent);
// A flat checkable arrow button that opens and closes a group in place; named by its text.
QToolButton* disclosureButton(const QString& text, bool open, QWidget* parent);
// The accent-filled button that starts a review: it takes a click, never Return. Named by its text.
QPushButton* reviewButton(const QString& text, QWidget* parent);

// A one-pixel line in the border colour between rows or parts of a sheet.
QFrame* divider(QWidget* parent);
// Makes the bar the indeterminate one a sheet shows while it waits, at a fixed size.
void makeBusyBar(QProgressBar* bar, QSize size, const QString& accessibleName);
// A busy bar and its line of text side by side, shown while a sheet's work runs.
QWidget* busyLine(const QString& text, QSize bar, const QString& barName, Colour role, QWidget* parent);

// The sheet's look: ink text, accent tint and the material background (canvas tint, 0.94).
void applySheetLook(QWidget* sheet);

} // namespace SheetStyle

} // namespace dozi
