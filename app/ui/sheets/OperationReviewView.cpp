#include "ui/sheets/OperationReviewView.h"

#include "common/CountText.h"
#include "common/FileUrl.h"
#include "state/window/AppModel.h"
#include "ui/kit/LazyRowList.h"
#include "ui/kit/sheet/SheetDialog.h"
#include "ui/kit/sheet/SheetHeading.h"
#include "ui/kit/sheet/SheetStrings.h"
#include "ui/kit/sheet/SheetStyle.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace dozi {

namespace {

using SheetStyle::Colour;

QString lastComponent(const QUrl& url)
{
    if (url.isLocalFile())
        return urlName(url);
    return QFileInfo(url.path()).fileName();
}

QString fullPath(const QUrl& url) { return url.isLocalFile() ? displayPath(url) : url.toString(); }

QLabel* selectable(QLabel* label)
{
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setWordWrap(true);
    return label;
}

// The warnings box's orange wash behind its lines.
class WarningsBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor wash = SheetStyle::warning();
        wash.setAlphaF(0.06f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(wash);
        painter.drawRoundedRect(QRectF(rect()), 8, 8);
    }
};

// One item of the plan: toggle, icon, name, paths and status; a divider under it.
struct ReviewRow : QWidget {
    explicit ReviewRow(QWidget* parent) : QWidget(parent) {}
    QCheckBox* toggle = nullptr;
    QLabel* icon = nullptr;
    QLabel* status = nullptr;
    QUuid id;
};

} // namespace

QString OperationReviewView::title(OperationKind kind)
{
    switch (kind) {
    case OperationKind::copy: return QStringLiteral("Copy");
    case OperationKind::move: return QStringLiteral("Move");
    case OperationKind::rename: return QStringLiteral("Rename");
    case OperationKind::duplicate: return QStringLiteral("Duplicate");
    case OperationKind::trash: return QStringLiteral("Move to Trash");
    case OperationKind::newFolder: return QStringLiteral("Create Folder");
    case OperationKind::alias: return QStringLiteral("Create Link");
    case OperationKind::tags: return QStringLiteral("Update Tags");
    case OperationKind::compressZIP: return QStringLiteral("Compress");
    case OperationKind::extractZIP: return QStringLiteral("Extract");
    }
    return {};
}

QString OperationReviewView::itemName(const FileOperationItem& item, const QString& fallback)
{
    if (item.source)
        return lastComponent(*item.source);
    if (item.destination)
        return lastComponent(*item.destination);
    return fallback;
}

OperationReviewView::OperationReviewView(AppModel* app, const FileOperationPlan& plan, QWidget* parent)
    : QWidget(parent), app_(app), plan_(plan),
      heading_(new SheetHeading(SheetStrings::reviewPrefix + title(plan.kind), SheetStrings::reviewSubtitle,
                                plan.kind == OperationKind::trash ? QStringLiteral("trash")
                                                                  : QStringLiteral("arrow.triangle.branch"),
                                this)),
      list_(new LazyRowList(this)), count_(SheetStyle::label(QString(), 12, QFont::Normal, Colour::secondaryInk, this)),
      spinner_(new QProgressBar(this)), cancel_(SheetStyle::button(SheetStrings::cancel, this)),
      confirm_(SheetStyle::primaryButton(QString(), this))
{
    setWindowTitle(heading_->title());
    setAccessibleName(heading_->title());
    setFixedWidth(680);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 28, 28, 28);
    layout->setSpacing(20);
    layout->addWidget(heading_);

    if (!plan.warnings.isEmpty()) {
        // One line per warning, made for the lines in view only: a paste of many items beside
        // their originals brings a warning for each.
        warnings_ = new WarningsBox(this);
        auto* box = new QVBoxLayout(warnings_);
        box->setContentsMargins(12, 12, 12, 12);
        warningLines_ = new LazyRowList(warnings_);
        warningLines_->setObjectName(QStringLiteral("warningLines"));
        warningLines_->setAccessibleName(SheetStrings::warnings);
        warningLines_->setSpacing(6);
        warningLines_->setHeightLimits(0, warningsHeight);
        warningLines_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        warningLines_->viewport()->setAutoFillBackground(false);
        const int line = QFontMetrics(SheetStyle::font(12)).height();
        warningLines_->setSource(LazyRowList::Source{
            [this] { return int(plan_.warnings.size()); },
            {},
            [line](int, int) { return line; },
            [this](int index, QWidget* parent) { return warningLine(plan_.warnings[index], parent); },
            {},
            {},
        });
        box->addWidget(warningLines_);
        layout->addWidget(warnings_);
    }

    list_->setHeightLimits(160, 330);
    for (const FileOperationItem& item : plan_.items)
        if (item.skipReason)
            ++plannedSkips_;
    nameHeight_ = QFontMetrics(SheetStyle::font(13, QFont::Medium)).height();
    smallHeight_ = QFontMetrics(SheetStyle::font(11)).height();
    // Rows are known by their place: a plan's items never move.
    list_->setSource(LazyRowList::Source{
        [this] { return int(plan_.items.size()); },
        {},
        [this](int index, int) { return estimatedHeight(index); },
        [this](int index, QWidget* parent) { return makeRow(index, parent); },
        [this](int index, QWidget* row) { updateRow(index, row); },
        {},
    });
    layout->addWidget(list_);

    QLabel* note = SheetStyle::label(SheetStrings::reviewNote, 11, QFont::Normal, Colour::secondaryInk, this);
    note->setWordWrap(true);
    note->setAccessibleName(SheetStrings::reviewNote);
    layout->addWidget(note);

    auto* bar = new QHBoxLayout;
    bar->addWidget(count_);
    bar->addStretch(1);
    SheetStyle::makeBusyBar(spinner_, {48, 8}, QStringLiteral("Working"));
    bar->addWidget(spinner_);
    cancel_->setAccessibleName(cancel_->text());
    bar->addWidget(cancel_);
    bar->addWidget(confirm_);
    layout->addLayout(bar);

    connect(cancel_, &QPushButton::clicked, this, &OperationReviewView::cancel);
    connect(confirm_, &QPushButton::clicked, this, &OperationReviewView::confirm);
    if (app)
        connect(app, &AppModel::isOperatingChanged, this, &OperationReviewView::showState);
    showState();
}

int OperationReviewView::includedCount() const
{
    // Only items without a skip reason can be unchecked.
    return int(plan_.items.size()) - plannedSkips_ - int(skippedIDs_.size());
}

int OperationReviewView::skippedCount() const { return int(plan_.items.size()) - includedCount(); }

void OperationReviewView::setIncluded(const QUuid& item, bool included)
{
    const auto index = std::find_if(plan_.items.begin(), plan_.items.end(),
                                    [&](const FileOperationItem& planned) { return planned.id == item; });
    if (index == plan_.items.end() || index->skipReason)
        return;
    if (included)
        skippedIDs_.remove(item);
    else
        skippedIDs_.insert(item);
    list_->refreshRow(int(index - plan_.items.begin()));
    showState();
}

void OperationReviewView::confirm()
{
    if (!app_ || app_->isOperating() || includedCount() == 0)
        return;
    // Straight from the click: commitReview sets isOperating before another click can land.
    (void)app_->commitReview(plan_.skipping(skippedIDs_));
}

bool OperationReviewView::cancelActionEnabled() const { return cancel_->isEnabled(); }

void OperationReviewView::cancel()
{
    if (!app_ || app_->isOperating())
        return;
    app_->reviewValidation = nullptr;
    app_->setReviewPlan(std::nullopt);
}

void OperationReviewView::showState()
{
    const bool operating = app_ && app_->isOperating();
    const int included = includedCount();
    count_->setText(QString::number(included) + SheetStrings::includedSeparator + QString::number(skippedCount())
                    + SheetStrings::skippedSuffix);
    count_->setAccessibleName(count_->text());
    confirm_->setText(title(plan_.kind) + QLatin1Char(' ') + countText(included, QStringLiteral("Item"), QStringLiteral("Items")));
    confirm_->setAccessibleName(confirm_->text());
    confirm_->setEnabled(!operating && included > 0);
    cancel_->setEnabled(!operating);
    spinner_->setVisible(operating);
    for (const auto& [index, row] : list_->visibleRows())
        updateRow(index, row);
}

int OperationReviewView::estimatedHeight(int index) const
{
    const FileOperationItem& item = plan_.items[size_t(index)];
    int height = 24 + nameHeight_;
    if (item.source)
        height += 5 + smallHeight_;
    if (item.destination)
        height += 5 + smallHeight_;
    if (item.skipReason || skippedIDs_.contains(item.id))
        height += 5 + smallHeight_;
    return height + 1; // the divider
}

QWidget* OperationReviewView::warningLine(const QString& warning, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    auto* icon = new QLabel(row);
    icon->setPixmap(SheetStyle::symbol(QStringLiteral("exclamationmark.triangle"), 12, SheetStyle::warning()));
    line->addWidget(icon, 0, Qt::AlignTop);
    QLabel* text = SheetStyle::label(warning, 12, QFont::Normal, row);
    text->setWordWrap(true);
    SheetStyle::setColour(text, SheetStyle::warning());
    text->setAccessibleName(warning);
    line->addWidget(text, 1);
    return row;
}

void OperationReviewView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The keyboard starts on the first item's toggle, so Tab and Space walk and trim the plan;
    // one turn later, once the list has made its rows.
    QTimer::singleShot(0, this, &OperationReviewView::focusFirstToggle);
}

void OperationReviewView::focusFirstToggle()
{
    std::vector<std::pair<int, QWidget*>> rows = list_->visibleRows();
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [index, widget] : rows) {
        QCheckBox* toggle = static_cast<ReviewRow*>(widget)->toggle;
        if (toggle && toggle->isEnabled()) {
            toggle->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

QWidget* OperationReviewView::makeRow(int index, QWidget* parent)
{
    const FileOperationItem& item = plan_.items[size_t(index)];
    auto* row = new ReviewRow(parent);
    row->id = item.id;
    auto* outer = new QVBoxLayout(row);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* line = new QHBoxLayout;
    line->setContentsMargins(0, 12, 0, 12);
    line->setSpacing(12);

    row->toggle = new QCheckBox(row);
    row->toggle->setToolTip(SheetStrings::includeHelp);
    row->toggle->setAccessibleName(SheetStrings::includePrefix + itemName(item, SheetStrings::itemLower));
    row->toggle->setAccessibleDescription(SheetStrings::include);
    QPointer<OperationReviewView> self(this);
    const QUuid id = item.id;
    connect(row->toggle, &QCheckBox::toggled, row, [self, id](bool on) {
        if (self)
            self->setIncluded(id, on);
    });
    line->addWidget(row->toggle, 0, Qt::AlignTop);

    row->icon = new QLabel(row);
    row->icon->setContentsMargins(0, 3, 0, 0);
    line->addWidget(row->icon, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(5);
    QLabel* name = SheetStyle::label(itemName(item, SheetStrings::itemTitle), 13, QFont::Medium, Colour::ink, row);
    name->setAccessibleName(name->text());
    column->addWidget(name);
    if (item.source) {
        QLabel* source =
            selectable(SheetStyle::label(fullPath(*item.source), 11, QFont::Normal, Colour::secondaryInk, row));
        source->setAccessibleName(source->text());
        column->addWidget(source);
    }
    if (item.destination) {
        auto* destinationLine = new QHBoxLayout;
        destinationLine->setSpacing(4);
        destinationLine->addWidget(SheetStyle::symbolLabel(QStringLiteral("arrow.turn.down.right"), 11,
                                                           Colour::accentText, row),
                                   0, Qt::AlignTop);
        QLabel* destination =
            selectable(SheetStyle::label(fullPath(*item.destination), 11, QFont::Normal, Colour::accentText, row));
        destination->setAccessibleName(destination->text());
        destinationLine->addWidget(destination, 1);
        column->addLayout(destinationLine);
    }
    row->status = SheetStyle::label(QString(), 11, QFont::Normal, row);
    row->status->setWordWrap(true);
    column->addWidget(row->status);
    line->addLayout(column, 1);
    outer->addLayout(line);

    outer->addWidget(SheetStyle::divider(row));
    updateRow(index, row);
    return row;
}

void OperationReviewView::updateRow(int index, QWidget* widget)
{
    auto* row = static_cast<ReviewRow*>(widget);
    const FileOperationItem& item = plan_.items[size_t(index)];
    const bool unchecked = skippedIDs_.contains(item.id);
    const bool operating = app_ && app_->isOperating();
    {
        const QSignalBlocker blocker(row->toggle);
        row->toggle->setChecked(!item.skipReason && !unchecked);
    }
    row->toggle->setEnabled(!item.skipReason && !operating);
    row->icon->setPixmap(SheetStyle::symbol(item.skipReason ? QStringLiteral("minus.circle") : QStringLiteral("doc"),
                                            14, SheetStyle::colour(Colour::secondaryInk, row)));
    if (item.skipReason) {
        row->status->setText(SheetStrings::skippedPrefix + *item.skipReason);
        SheetStyle::setColour(row->status, SheetStyle::warning());
    } else if (unchecked) {
        row->status->setText(SheetStrings::skipThisItem);
        SheetStyle::setColour(row->status, Colour::secondaryInk);
    } else {
        row->status->clear();
    }
    row->status->setAccessibleName(row->status->text());
    row->status->setVisible(!row->status->text().isEmpty());
}

} // namespace dozi
