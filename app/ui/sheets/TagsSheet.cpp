#include "ui/sheets/TagsSheet.h"

#include "state/window/AppModel.h"
#include "ui/kit/PlainToolTip.h"
#include "ui/kit/sheet/SheetHeading.h"
#include "ui/kit/sheet/SheetStrings.h"
#include "ui/kit/sheet/SheetStyle.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace dozi {

namespace {

constexpr int swatchDiameter = 18;
constexpr int swatchInset = 5;

QString trimmedOfSpacesAndTabs(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && blank(text[start]))
        ++start;
    while (end > start && blank(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

// The pieces between commas, empty pieces dropped, each trimmed (blank ones become empty).
QStringList trimmedPieces(const QString& names)
{
    QStringList pieces;
    for (const QString& piece : names.split(QLatin1Char(','), Qt::SkipEmptyParts))
        pieces.append(trimmedOfSpacesAndTabs(piece));
    return pieces;
}

// A plain button whose face is a circle of one colour.
class SwatchButton : public QPushButton {
public:
    SwatchButton(const QColor& colour, QWidget* parent) : QPushButton(parent), colour_(colour)
    {
        setFlat(true);
        setAutoDefault(false);
        setCursor(Qt::PointingHandCursor);
        setFixedSize(swatchDiameter + 2 * swatchInset, swatchDiameter + 2 * swatchInset);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(isDown() ? colour_.darker(115) : colour_);
        painter.drawEllipse(QRectF(swatchInset, swatchInset, swatchDiameter, swatchDiameter));
        if (hasFocus()) {
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(SheetStyle::colour(SheetStyle::Colour::accent, this), 2));
            painter.drawEllipse(QRectF(swatchInset - 3, swatchInset - 3, swatchDiameter + 6, swatchDiameter + 6));
        }
    }

private:
    QColor colour_;
};

} // namespace

const std::vector<TagsSheet::Suggestion>& TagsSheet::suggestions()
{
    // The desktop's standard colours of the same names.
    static const std::vector<Suggestion> list{
        {QStringLiteral("Red"), QColor(0xFF, 0x3B, 0x30)},    {QStringLiteral("Orange"), QColor(0xFF, 0x95, 0x00)},
        {QStringLiteral("Yellow"), QColor(0xFF, 0xCC, 0x00)}, {QStringLiteral("Green"), QColor(0x28, 0xCD, 0x41)},
        {QStringLiteral("Blue"), QColor(0x00, 0x7A, 0xFF)},   {QStringLiteral("Purple"), QColor(0xAF, 0x52, 0xDE)},
    };
    return list;
}

QString TagsSheet::addingSuggestion(const QString& names, const QString& tag)
{
    QStringList entries = trimmedPieces(names);
    if (entries.contains(tag, Qt::CaseSensitive))
        return names;
    entries.append(tag);
    return entries.join(QStringLiteral(", "));
}

QStringList TagsSheet::tagList(const QString& names)
{
    QStringList tags = trimmedPieces(names);
    tags.removeAll(QString());
    return tags;
}

TagsSheet::TagsSheet(AppModel* app, QWidget* parent)
    : QWidget(parent), app_(app),
      heading_(new SheetHeading(SheetStrings::tagsTitle, QString(), QStringLiteral("tag"), this)),
      field_(new QLineEdit(this)), cancel_(SheetStyle::button(SheetStrings::cancel, this)),
      save_(SheetStyle::primaryButton(SheetStrings::saveTags, this))
{
    setWindowTitle(SheetStrings::tagsTitle);
    setFixedWidth(500);
    field_->setPlaceholderText(SheetStrings::tagsPlaceholder);
    field_->setAccessibleName(QStringLiteral("Tag names"));
    field_->setClearButtonEnabled(false);
    cancel_->setAccessibleName(cancel_->text());
    save_->setAccessibleName(save_->text());

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 28, 28, 28);
    layout->setSpacing(24);
    layout->addWidget(heading_);
    layout->addWidget(field_);
    auto* swatchRow = new QHBoxLayout;
    swatchRow->setSpacing(0);
    for (const Suggestion& suggestion : suggestions()) {
        auto* swatch = new SwatchButton(suggestion.colour, this);
        swatch->setToolTip(plainToolTip(suggestion.name));
        swatch->setAccessibleName(QStringLiteral("Add ") + suggestion.name + QStringLiteral(" tag"));
        connect(swatch, &QPushButton::clicked, this, [this, name = suggestion.name] { addSuggestion(name); });
        swatchRow->addWidget(swatch, 0, Qt::AlignVCenter);
        swatches_.push_back(swatch);
    }
    swatchRow->addStretch(1);
    layout->addLayout(swatchRow);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancel_);
    buttons->addWidget(save_);
    layout->addLayout(buttons);

    connect(cancel_, &QPushButton::clicked, this, &TagsSheet::cancel);
    connect(save_, &QPushButton::clicked, this, &TagsSheet::save);
    // The count follows the live selection; the typed text is never replaced.
    connect(app, &AppModel::changed, this, &TagsSheet::follow);
    follow();
    const std::vector<FileEntry> selected = app->selectedEntries();
    field_->setText(selected.empty() ? QString() : selected.front().tags.join(QStringLiteral(", ")));
}

void TagsSheet::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    field_->setFocus();
}

void TagsSheet::follow()
{
    if (!app_)
        return;
    heading_->setSubtitle(SheetStrings::tagsSubtitlePrefix + QString::number(app_->selectedEntries().size())
                          + SheetStrings::tagsSubtitleSuffix);
}

void TagsSheet::addSuggestion(const QString& tag) { field_->setText(addingSuggestion(field_->text(), tag)); }

void TagsSheet::cancel()
{
    if (app_)
        app_->setSheet(std::nullopt);
}

void TagsSheet::save()
{
    QPointer<AppModel> app = app_;
    if (!app)
        return;
    const QStringList tags = tagList(field_->text());
    // Closing may delete this sheet: everything needed afterwards is held here.
    app->setSheet(std::nullopt);
    if (!app)
        return;
    app->reviewValidation = nullptr;
    QList<QUrl> sources;
    for (const FileEntry& entry : app->selectedEntries())
        sources.append(entry.url());
    app->plan(OperationKind::tags, sources, std::nullopt, std::nullopt, tags, false);
}

} // namespace dozi
