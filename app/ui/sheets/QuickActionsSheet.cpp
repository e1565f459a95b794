#include "ui/sheets/QuickActionsSheet.h"

#include "state/window/AppModel.h"
#include "state/commands/FileCommand.h"
#include "ui/kit/SymbolImages.h"
#include "ui/kit/sheet/SheetStyle.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace dozi {

namespace {

const QString placeholderText = QStringLiteral("Find an action…");
const QString closeHelp = QStringLiteral("Close quick actions");
const QString noMatches = QStringLiteral("No matching actions");
const QString windowSession = QStringLiteral("window");

} // namespace

QuickActionRow::QuickActionRow(const QString& title, const QString& symbol, QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol)
{
    setText(title);
    setAccessibleName(title);
    setFont(SheetStyle::font(13));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize QuickActionRow::sizeHint() const
{
    // Padded 7 above and below.
    return QSize(200, fontMetrics().height() + 14);
}

void QuickActionRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (hovered_ || isDown() || hasFocus()) {
        QColor wash = SheetStyle::colour(SheetStyle::Colour::accent, this);
        wash.setAlphaF(isDown() ? 0.12f : 0.055f);
        painter.setBrush(wash);
        painter.setPen(Qt::NoPen);
        painter.drawRoundedRect(rect(), 6, 6);
    }
    const int side = 16;
    const QRect iconRect(4, (height() - side) / 2, side, side);
    painter.drawPixmap(iconRect,
                       SheetStyle::symbol(symbol_, side, SheetStyle::colour(SheetStyle::Colour::accentText, this)));
    painter.setPen(SheetStyle::colour(SheetStyle::Colour::ink, this));
    painter.setFont(font());
    painter.drawText(rect().adjusted(side + 14, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, text());
}

void QuickActionRow::enterEvent(QEnterEvent* event)
{
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void QuickActionRow::leaveEvent(QEvent* event)
{
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

std::vector<QuickAction> QuickActionsSheet::actions(AppModel* app)
{
    QPointer<AppModel> model(app);
    auto act = [model](std::function<void(AppModel&)> work) {
        return [model, work = std::move(work)] {
            if (model)
                work(*model);
        };
    };
    auto close = [](AppModel& m) { m.setSheet(std::nullopt); };
    return {
        // Sets the sheet directly: no workspace-page refusal as the command has.
        {QStringLiteral("New Folder"), QStringLiteral("folder.badge.plus"),
         act([](AppModel& m) { m.setSheet(AppSheet::newFolder); })},
        {QStringLiteral("Go to Folder"), QStringLiteral("folder"), act([close](AppModel& m) {
             close(m);
             m.perform(FileCommand::make(FileCommand::Kind::editPath));
         })},
        {QStringLiteral("Connect to Server"), QStringLiteral("network"),
         act([](AppModel& m) { m.setSheet(AppSheet::connect); })},
        {QStringLiteral("Toggle Split View"), QStringLiteral("rectangle.split.2x1"), act([close](AppModel& m) {
             m.toggleSplit();
             close(m);
         })},
        {QStringLiteral("Show Inspector"), QStringLiteral("sidebar.right"), act([close](AppModel& m) {
             m.setShowInspector(true);
             close(m);
         })},
        {QStringLiteral("Review Tidy Plan"), QStringLiteral("line.3.horizontal.decrease"),
         act([](AppModel& m) { m.setSheet(AppSheet::tidy); })},
        {QStringLiteral("Smart Clean"), QStringLiteral("sparkles"),
         act([](AppModel& m) { m.setSheet(AppSheet::smartClean); })},
        {QStringLiteral("Space Review"), QStringLiteral("square.stack.3d.up"),
         act([](AppModel& m) { m.setSheet(AppSheet::duplicates); })},
        {QStringLiteral("Activity and Recovery"), QStringLiteral("clock.arrow.circlepath"),
         act([](AppModel& m) { m.showActivity(); })},
        {QStringLiteral("Save Window Session"), QStringLiteral("bookmark"), act([close](AppModel& m) {
             m.saveSession(windowSession);
             close(m);
         })},
        {QStringLiteral("Restore Window Session"), QStringLiteral("arrow.clockwise"), act([close](AppModel& m) {
             m.restoreSession(windowSession);
             close(m);
         })},
    };
}

std::vector<QuickAction> QuickActionsSheet::filtered(std::vector<QuickAction> all, const QString& query)
{
    if (query.isEmpty())
        return all;
    const QString folded = query.toCaseFolded();
    std::vector<QuickAction> kept;
    for (QuickAction& action : all)
        if (action.title.toCaseFolded().contains(folded))
            kept.push_back(std::move(action));
    return kept;
}

QuickActionsSheet::QuickActionsSheet(AppModel* app, QWidget* parent)
    : QWidget(parent), app_(app), field_(new QLineEdit(this)), rowsLayout_(new QVBoxLayout),
      empty_(SheetStyle::label(noMatches, 13, QFont::Normal, SheetStyle::Colour::secondaryInk, this))
{
    setWindowTitle(QStringLiteral("Quick Actions"));
    setAccessibleName(QStringLiteral("Quick Actions"));
    setFixedWidth(460);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);

    auto* search = new QHBoxLayout;
    search->setContentsMargins(0, 8, 0, 8);
    search->addWidget(SheetStyle::symbolLabel(QStringLiteral("magnifyingglass"), 18,
                                              SheetStyle::Colour::secondaryInk, this));
    field_->setFrame(false);
    field_->setFont(SheetStyle::font(18));
    field_->setPlaceholderText(placeholderText);
    field_->setAccessibleName(placeholderText);
    QPalette clear = field_->palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    field_->setPalette(clear);
    search->addWidget(field_, 1);
    auto* closeButton = new QToolButton(this);
    closeButton->setAutoRaise(true);
    closeButton->setIcon(QIcon(SheetStyle::symbol(QStringLiteral("xmark.circle.fill"), 16,
                                                  SheetStyle::colour(SheetStyle::Colour::secondaryInk, this))));
    closeButton->setToolTip(closeHelp);
    closeButton->setAccessibleName(closeHelp);
    connect(closeButton, &QToolButton::clicked, this, [this] {
        if (app_)
            app_->setSheet(std::nullopt);
    });
    search->addWidget(closeButton);
    layout->addLayout(search);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    SheetStyle::setColour(divider, SheetStyle::Colour::border);
    layout->addWidget(divider);

    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(16);
    layout->addLayout(rowsLayout_);
    empty_->setContentsMargins(0, 20, 0, 20);
    empty_->setAccessibleName(noMatches);
    layout->addWidget(empty_);

    connect(field_, &QLineEdit::textChanged, this, &QuickActionsSheet::showRows);
    // Return is taken here, so it never reaches the default button of a sheet that replaced this one.
    field_->installEventFilter(this);
    showRows();
    field_->setFocus();
}

QString QuickActionsSheet::query() const { return field_->text(); }

std::vector<QuickActionRow*> QuickActionsSheet::rows() const { return rows_; }

bool QuickActionsSheet::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == field_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            submit();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void QuickActionsSheet::submit()
{
    std::vector<QuickAction> shown = filtered(actions(app_), query());
    if (!shown.empty())
        shown.front().run();
}

void QuickActionsSheet::showRows()
{
    for (QuickActionRow* row : rows_)
        delete row;
    rows_.clear();
    // Built anew from the actions on every change; rows are identified by position.
    for (QuickAction& action : filtered(actions(app_), query())) {
        auto* row = new QuickActionRow(action.title, action.symbol, this);
        connect(row, &QuickActionRow::clicked, this, [run = action.run] { run(); });
        rowsLayout_->addWidget(row);
        rows_.push_back(row);
    }
    empty_->setVisible(rows_.empty());
}

} // namespace dozi
