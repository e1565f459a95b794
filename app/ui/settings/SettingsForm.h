#pragma once

#include "ui/kit/sheet/SheetStyle.h"

#include <QScrollArea>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace dozi {

class SheetCard;

// One group of a settings form: an optional header over a rounded card of rows.
class SettingsSection : public QWidget {
    Q_OBJECT

public:
    explicit SettingsSection(const QString& header, QWidget* parent = nullptr);

    // The header's label, or null without a header.
    QLabel* header() const { return header_; }
    // The card that holds the rows (the parent of row widgets).
    QWidget* card() const;
    QWidget* addRow(QWidget* row);
    // A new row of widgets side by side, centred vertically.
    QHBoxLayout* addLine();
    // Wrapped text in a font size and colour, as a row.
    QLabel* addNote(const QString& text, double pixels, SheetStyle::Colour role = SheetStyle::Colour::secondaryInk,
                    QFont::Weight weight = QFont::Normal);
    // A label on the left and a value on the right, as a row; the value label is returned.
    QLabel* addValue(const QString& label, const QString& value);
    // A button at the row's start; its parent is the row, so hiding that hides the row.
    QPushButton* addButton(const QString& text);

private:
    QLabel* header_ = nullptr;
    SheetCard* card_;
    QVBoxLayout* rows_;
};

// A grouped form: sections one under the other in a scroll area on the window's background.
class SettingsForm : public QScrollArea {
    Q_OBJECT

public:
    explicit SettingsForm(const QString& name, QWidget* parent = nullptr);
    SettingsSection* addSection(const QString& header = {});
    // Adds the stretch below the last section.
    void finish();

private:
    QVBoxLayout* sections_;
};

// Text in a given size and colour that wraps and is read by screen readers as its text.
QLabel* wrappedLabel(const QString& text, double pixels, SheetStyle::Colour role, QWidget* parent,
                     QFont::Weight weight = QFont::Normal);

} // namespace dozi
