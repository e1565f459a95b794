#include "ui/settings/SettingsForm.h"

#include "ui/kit/DisplayNames.h"
#include "ui/kit/sheet/SheetCard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace dozi {

QLabel* wrappedLabel(const QString& text, double pixels, SheetStyle::Colour role, QWidget* parent,
                     QFont::Weight weight)
{
    QLabel* label = SheetStyle::namedLabel(text, pixels, weight, role, parent);
    label->setWordWrap(true);
    return label;
}

SettingsSection::SettingsSection(const QString& header, QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    if (!header.isEmpty()) {
        header_ = SheetStyle::namedLabel(header, 13, QFont::DemiBold, SheetStyle::Colour::ink, this);
        header_->setContentsMargins(4, 0, 0, 0);
        layout->addWidget(header_);
    }
    card_ = new SheetCard(this, 8);
    rows_ = new QVBoxLayout(card_);
    rows_->setContentsMargins(14, 10, 14, 10);
    rows_->setSpacing(10);
    layout->addWidget(card_);
}

QWidget* SettingsSection::card() const { return card_; }

QWidget* SettingsSection::addRow(QWidget* row)
{
    rows_->addWidget(row);
    return row;
}

QHBoxLayout* SettingsSection::addLine()
{
    auto* line = new QHBoxLayout;
    line->setContentsMargins(0, 0, 0, 0);
    rows_->addLayout(line);
    return line;
}

QLabel* SettingsSection::addNote(const QString& text, double pixels, SheetStyle::Colour role, QFont::Weight weight)
{
    QLabel* note = wrappedLabel(text, pixels, role, card_, weight);
    rows_->addWidget(note);
    return note;
}

QLabel* SettingsSection::addValue(const QString& label, const QString& value)
{
    auto* row = new QWidget(card_);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(SheetStyle::namedLabel(label, 13, QFont::Normal, SheetStyle::Colour::ink, row));
    line->addStretch(1);
    QLabel* shown = SheetStyle::namedLabel(value, 13, QFont::Normal, SheetStyle::Colour::secondaryInk, row);
    line->addWidget(shown);
    rows_->addWidget(row);
    return shown;
}

QPushButton* SettingsSection::addButton(const QString& text)
{
    auto* row = new QWidget(card_);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    // "&" is shown as itself, never taken as a shortcut marker.
    QPushButton* button = SheetStyle::button(mnemonicFree(text), row);
    button->setAccessibleName(text);
    line->addWidget(button);
    line->addStretch(1);
    rows_->addWidget(row);
    return button;
}

SettingsForm::SettingsForm(const QString& name, QWidget* parent) : QScrollArea(parent)
{
    setAccessibleName(name);
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The window's material shows through.
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    auto* content = new QWidget(this);
    content->setAutoFillBackground(false);
    sections_ = new QVBoxLayout(content);
    sections_->setContentsMargins(8, 12, 8, 12);
    sections_->setSpacing(18);
    setWidget(content);
}

SettingsSection* SettingsForm::addSection(const QString& header)
{
    auto* section = new SettingsSection(header, widget());
    sections_->addWidget(section);
    return section;
}

void SettingsForm::finish() { sections_->addStretch(1); }

} // namespace dozi
