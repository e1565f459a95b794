#include "ui/sheets/NameActionSheet.h"

#include "common/CountText.h"
#include "common/FileUrl.h"
#include "state/window/AppModel.h"
#include "ui/kit/sheet/SheetHeading.h"
#include "ui/kit/sheet/SheetStrings.h"
#include "ui/kit/sheet/SheetStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace dozi {

namespace {

QString trimmedOfSpacesAndTabs(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && blank(text[start]))
        ++start;
    while (end > start && blank(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

} // namespace

QString NameActionSheet::initialName(bool rename, int selectedCount, const QString& onlyName)
{
    if (!rename)
        return SheetStrings::untitledFolder;
    if (selectedCount >= 2)
        return SheetStrings::defaultPattern;
    if (selectedCount == 1)
        return onlyName;
    return QString();
}

bool NameActionSheet::acceptable(const QString& name)
{
    return !trimmedOfSpacesAndTabs(name).isEmpty() && !name.contains(QLatin1Char('/'));
}

NameActionSheet::NameActionSheet(AppModel* app, bool rename, QWidget* parent)
    : QWidget(parent), app_(app), rename_(rename),
      heading_(new SheetHeading(QString(), QString(), rename ? QStringLiteral("pencil") : QStringLiteral("folder.badge.plus"),
                                this)),
      label_(SheetStyle::label(QString(), 12, QFont::Normal, SheetStyle::Colour::ink, this)), field_(new QLineEdit(this)),
      hint_(SheetStyle::label(SheetStrings::patternHint, 12, QFont::Normal, SheetStyle::Colour::secondaryInk, this)),
      confirm_(SheetStyle::primaryButton(rename ? SheetStrings::reviewRename : SheetStrings::createFolder, this))
{
    setWindowTitle(rename ? SheetStrings::renamePrefix.trimmed() : SheetStrings::newFolderTitle);
    setFixedWidth(500);
    hint_->setWordWrap(true);
    hint_->setAccessibleName(SheetStrings::patternHint);
    confirm_->setAccessibleName(confirm_->text());

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 28, 28, 28);
    layout->setSpacing(24);
    layout->addWidget(heading_);
    auto* fieldBox = new QVBoxLayout;
    fieldBox->setSpacing(6);
    fieldBox->addWidget(label_);
    fieldBox->addWidget(field_);
    layout->addLayout(fieldBox);
    layout->addWidget(hint_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    QPushButton* cancel = SheetStyle::button(SheetStrings::cancel, this);
    cancel->setAccessibleName(cancel->text());
    buttons->addWidget(cancel);
    buttons->addWidget(confirm_);
    layout->addLayout(buttons);

    connect(cancel, &QPushButton::clicked, this, [this] {
        if (app_)
            app_->setSheet(std::nullopt);
    });
    connect(confirm_, &QPushButton::clicked, this, &NameActionSheet::submit);
    connect(field_, &QLineEdit::textChanged, this, [this] { confirm_->setEnabled(acceptable(field_->text())); });
    // Title, label and hint follow the live selection; the typed text is never replaced.
    connect(app, &AppModel::changed, this, &NameActionSheet::follow);
    follow();
    const std::vector<FileEntry> selected = app->selectedEntries();
    field_->setText(initialName(rename, int(selected.size()), selected.size() == 1 ? selected.front().name : QString()));
    confirm_->setEnabled(acceptable(field_->text()));
}

void NameActionSheet::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    field_->setFocus();
    field_->selectAll();
}

void NameActionSheet::follow()
{
    if (!app_)
        return;
    const std::vector<FileEntry> selected = app_->selectedEntries();
    const bool pattern = rename_ && selected.size() >= 2;
    if (!rename_)
        heading_->setTitle(SheetStrings::newFolderTitle);
    else if (selected.size() == 1)
        heading_->setTitle(SheetStrings::renameItem);
    else
        heading_->setTitle(SheetStrings::renamePrefix
                           + countText(qint64(selected.size()), QStringLiteral("Item"), QStringLiteral("Items")));
    const PaneModel* pane = app_->commandPane();
    heading_->setSubtitle(pane ? displayPath(pane->location()) : QString());
    label_->setText(pattern ? SheetStrings::namePatternLabel : SheetStrings::nameLabel);
    field_->setAccessibleName(label_->text());
    hint_->setVisible(pattern);
}

void NameActionSheet::submit()
{
    const QString name = field_->text();
    if (!acceptable(name) || !app_)
        return;
    QPointer<AppModel> app = app_;
    const bool rename = rename_;
    QList<QUrl> sources;
    std::optional<QUrl> destination;
    if (rename) {
        for (const FileEntry& entry : app->selectedEntries())
            sources.push_back(entry.url());
    } else if (const PaneModel* pane = app->commandPane()) {
        destination = pane->location();
    }
    // Closing deletes this sheet: everything needed afterwards is held above.
    app->setSheet(std::nullopt);
    if (app)
        app->plan(rename ? OperationKind::rename : OperationKind::newFolder, sources, destination, name, {}, rename);
}

} // namespace dozi
