#include "ui/workspaces/WorkspaceReferenceCard.h"

#include "common/FileUrl.h"
#include "presentation/FolderInsightCache.h"
#include "state/services/AppContext.h"
#include "state/window/AppModel.h"
#include "state/services/MainThread.h"
#include "state/tools/WorkspaceReferenceEdits.h"
#include "ui/collection/CollectionAppearance.h"
#include "ui/kit/PlainToolTip.h"
#include "ui/presentation/FilePreview.h"
#include "ui/presentation/FolderArtwork.h"
#include "ui/kit/sheet/SheetStyle.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QHash>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QtConcurrent/QtConcurrentRun>

namespace dozi {

namespace {

const QString unavailableHelp = QStringLiteral("This reference is unavailable.");

// Cards are made as they scroll into view: their few symbols are drawn once per colour.
QPixmap cachedSymbol(const QString& name, int pixels, const QColor& colour)
{
    static QHash<QString, QPixmap> drawn;
    const QString key = name + QLatin1Char('/') + QString::number(pixels) + QLatin1Char('/') +
                        QString::number(colour.rgba(), 16);
    auto found = drawn.constFind(key);
    if (found != drawn.constEnd())
        return *found;
    const QPixmap picture = SheetStyle::symbol(name, pixels, colour);
    drawn.insert(key, picture);
    return picture;
}

QLabel* centredLabel(const QString& text, double pixels, QFont::Weight weight, SheetStyle::Colour role, QWidget* parent)
{
    QLabel* label = SheetStyle::label(text, pixels, weight, role, parent);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// A symbol and a text side by side, as one line.
QWidget* symbolLine(const QString& symbol, const QString& text, const QColor& colour, const QString& help, QWidget* parent)
{
    auto* line = new QWidget(parent);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    row->addStretch(1);
    auto* icon = new QLabel(line);
    icon->setPixmap(cachedSymbol(symbol, 11, colour));
    row->addWidget(icon);
    QLabel* label = SheetStyle::label(text, 10, QFont::Normal, line);
    label->setTextFormat(Qt::PlainText);
    SheetStyle::setColour(label, colour);
    row->addWidget(label);
    row->addStretch(1);
    line->setToolTip(plainToolTip(help));
    line->setAccessibleName(text);
    return line;
}

// The card as one element with its two named actions.
class CardAccessible : public QAccessibleWidget {
public:
    explicit CardAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Grouping) {}

    QStringList actionNames() const override
    {
        return {QStringLiteral("Open Original"), QStringLiteral("Remove Reference")};
    }
    void doAction(const QString& name) override
    {
        auto* card = qobject_cast<WorkspaceReferenceCard*>(widget());
        if (!card)
            return;
        if (name == QLatin1String("Open Original"))
            card->open();
        else if (name == QLatin1String("Remove Reference"))
            card->removeReference();
    }
};

QAccessibleInterface* cardAccessibility(const QString& key, QObject* object)
{
    if (key == QLatin1String(WorkspaceReferenceCard::staticMetaObject.className()) && object && object->isWidgetType())
        return new CardAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

} // namespace

WorkspaceReferenceCard::WorkspaceReferenceCard(const WorkspaceCardReference& reference, AppModel* app,
                                               const Workspace& workspace, QWidget* parent)
    : QWidget(parent), reference_(reference), app_(app), workspaceID_(workspace.id()),
      hoverAnimation_(new QVariantAnimation(this)), info_(nullptr)
{
    static const bool accessible = [] {
        QAccessible::installFactory(cardAccessibility);
        return true;
    }();
    (void)accessible;
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setAccessibleName(QStringLiteral("Reference to ") + urlName(reference_.url) + QStringLiteral(", ") + sourceLabel());
    hoverAnimation_->setDuration(110);
    hoverAnimation_->setEasingCurve(QEasingCurve::OutCubic);
    connect(hoverAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        hoverLevel_ = value.toDouble();
        update();
    });

    const QColor secondary = SheetStyle::colour(SheetStyle::Colour::secondaryInk, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(15, 15, 15, 15);
    layout->setSpacing(10);

    auto* header = new QHBoxLayout;
    auto* link = new QLabel(this);
    link->setPixmap(cachedSymbol(QStringLiteral("link"), 10, secondary));
    link->setFixedSize(10, 10);
    header->addWidget(link);
    header->addStretch(1);
    auto* more = new QToolButton(this);
    more->setAutoRaise(true);
    more->setIcon(QIcon(cachedSymbol(QStringLiteral("ellipsis"), 14, secondary)));
    // The menu is made when first asked for.
    connect(more, &QToolButton::clicked, this, [this, more] {
        actionsMenu()->popup(more->mapToGlobal(QPoint(0, more->height())));
    });
    more->setAccessibleName(QStringLiteral("Reference actions"));
    more->setFocusPolicy(Qt::NoFocus);
    header->addWidget(more);
    layout->addLayout(header);


    // Asked for at 108 inside a frame 104 high.
    auto* frame = new QWidget(this);
    frame->setFixedHeight(104);
    auto* framed = new QHBoxLayout(frame);
    framed->setContentsMargins(0, 0, 0, 0);
    QWidget* preview = reference_.entry
                           ? static_cast<QWidget*>(new FilePreview(*reference_.entry, 108, frame))
                           : new FolderArtwork(FileKind::folder,
                                               FolderAppearance(QStringLiteral("graphite"), QStringLiteral("questionmark"),
                                                                std::nullopt),
                                               108, nullptr, frame);
    preview->setMaximumHeight(104);
    framed->addWidget(preview, 0, Qt::AlignCenter);
    layout->addWidget(frame);

    QLabel* name = centredLabel(urlName(reference_.url), 13, QFont::DemiBold, SheetStyle::Colour::ink, this);
    name->setFixedHeight(34);
    layout->addWidget(name);
    QLabel* source = centredLabel(sourceLabel(), 10, QFont::Normal, SheetStyle::Colour::secondaryInk, this);
    source->setToolTip(plainToolTip(urlPath(reference_.url)));
    source->setMaximumHeight(source->fontMetrics().lineSpacing() * 2 + 2);
    layout->addWidget(source);
    layout->addWidget(SheetStyle::divider(this));

    info_ = centredLabel(QString(), 10, QFont::Normal, SheetStyle::Colour::secondaryInk, this);
    info_->setWordWrap(false);
    layout->addWidget(info_);
    if (!reference_.entry)
        info_->setToolTip(plainToolTip(reference_.error.value_or(unavailableHelp)));

    const bool unavailable = !reference_.entry || reference_.entry->availability == FileAvailability::unavailable;
    const QColor statusColour =
        unavailable ? SheetStyle::colour(SheetStyle::Colour::accentText, this) : secondary;
    layout->addWidget(symbolLine(reference_.statusSymbol(), reference_.status(), statusColour,
                                 reference_.error.value_or(reference_.status()), this));
    if (reference_.entry && reference_.entry->modifiedAt)
        layout->addWidget(centredLabel(QStringLiteral("Modified ") +
                                           CollectionAppearance::abbreviatedDate(*reference_.entry->modifiedAt),
                                       9, QFont::Normal, SheetStyle::Colour::secondaryInk, this));
    layout->addStretch(1);
    requestInsight();
}

QString WorkspaceReferenceCard::sourceLabel() const
{
    const QString home = app_ && app_->context() ? app_->context()->locations.home.toLocalFile() : QString();
    return WorkspaceCardReference::sourceLabel(reference_.url, home);
}

QString WorkspaceReferenceCard::insightKey() const
{
    const double modified =
        reference_.entry && reference_.entry->modifiedAt ? reference_.entry->modifiedAt->unixSeconds() : 0.0;
    return reference_.url.path() + QString::number(modified, 'f', 9);
}

void WorkspaceReferenceCard::requestInsight()
{
    const QString key = insightKey();
    requestedInsight_ = key;
    insight_.reset();
    showInfo();
    if (!reference_.isRealFolder())
        return;
    QPointer<WorkspaceReferenceCard> self(this);
    FolderInsightCache::shared().request(*reference_.entry, [self, key](const FolderInsight& insight) {
        if (self)
            self->receiveInsight(key, insight);
    });
}

void WorkspaceReferenceCard::receiveInsight(const QString& key, const FolderInsight& insight)
{
    if (key != requestedInsight_)
        return;
    insight_ = insight;
    showInfo();
}

QString WorkspaceReferenceCard::infoText() const
{
    if (insight_)
        return insight_->countLabel() + QStringLiteral(" · ") + insight_->sizeLabel();
    if (!reference_.entry)
        return QStringLiteral("Unavailable");
    if (reference_.isRealFolder())
        return QStringLiteral("Calculating contents…");
    return reference_.entry->formattedSize();
}

void WorkspaceReferenceCard::showInfo()
{
    const QString text = infoText();
    if (!insight_ && !reference_.entry) {
        // The orange "Unavailable" label with its symbol.
        const QColor orange = SheetStyle::warning();
        const QPixmap symbol = SheetStyle::symbol(QStringLiteral("exclamationmark.triangle"), 11, orange);
        info_->setTextFormat(Qt::RichText);
        info_->setText(QStringLiteral("<span style=\"color:%1\">⚠ %2</span>").arg(orange.name(), text));
        Q_UNUSED(symbol);
    } else {
        info_->setTextFormat(Qt::PlainText);
        info_->setText(text);
    }
    info_->setAccessibleName(text);
}

void WorkspaceReferenceCard::open()
{
    if (app_)
        app_->open(reference_.url);
}

void WorkspaceReferenceCard::openEnclosingFolder()
{
    if (app_)
        app_->open(reference_.url.adjusted(QUrl::RemoveFilename | QUrl::StripTrailingSlash));
}

void WorkspaceReferenceCard::removeReference()
{
    if (!app_)
        return;
    std::shared_ptr<WorkspaceRepository> repository = app_->workspaceRepository();
    const QUuid id = workspaceID_;
    const QUrl url = reference_.url;
    QPointer<AppModel> app = app_;
    // Runs to its end even when the card goes; the outcome reaches the window model.
    QFuture<Result<std::optional<Workspace>>> removed =
        QtConcurrent::run([repository, id, url] { return WorkspaceReferenceEdits::remove(*repository, id, url); });
    whenFinished(removed, app_, [app](Result<std::optional<Workspace>> result) {
        if (!app)
            return;
        if (!result.ok())
            app->setErrorMessage(result.error().text());
        else if (result->has_value())
            app->loadLibrary();
    });
}

void WorkspaceReferenceCard::moveOriginalToTrash()
{
    if (app_ && reference_.entry)
        app_->plan(OperationKind::trash, {reference_.url}, std::nullopt, std::nullopt, {}, true);
}

QMenu* WorkspaceReferenceCard::actionsMenu()
{
    if (actions_)
        return actions_;
    actions_ = new QMenu(this);
    actions_->addAction(QStringLiteral("Open Original"), this, &WorkspaceReferenceCard::open);
    actions_->addAction(QStringLiteral("Open Original’s Folder"), this, &WorkspaceReferenceCard::openEnclosingFolder);
    actions_->addSeparator();
    actions_->addAction(QStringLiteral("Remove Reference"), this, &WorkspaceReferenceCard::removeReference);
    if (reference_.entry) {
        actions_->addSeparator();
        actions_->addAction(QStringLiteral("Move Original to Trash…"), this,
                            &WorkspaceReferenceCard::moveOriginalToTrash);
    }
    return actions_;
}

QMenu* WorkspaceReferenceCard::makeContextMenu(QWidget* parent) const
{
    auto* menu = new QMenu(parent);
    QPointer<WorkspaceReferenceCard> self(const_cast<WorkspaceReferenceCard*>(this));
    menu->addAction(QStringLiteral("Open"), menu, [self] {
        if (self)
            self->open();
    });
    menu->addAction(QStringLiteral("Remove Reference"), menu, [self] {
        if (self)
            self->removeReference();
    });
    return menu;
}

void WorkspaceReferenceCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill = SheetStyle::colour(SheetStyle::Colour::card, this);
    fill.setAlphaF(0.82f);
    QColor rest = SheetStyle::colour(SheetStyle::Colour::border, this);
    rest.setAlphaF(0.65f);
    QColor hover = SheetStyle::colour(SheetStyle::Colour::accent, this);
    hover.setAlphaF(0.55f);
    const double t = hoverLevel_;
    const QColor border = QColor::fromRgbF(float(rest.redF() + (hover.redF() - rest.redF()) * t),
                                           float(rest.greenF() + (hover.greenF() - rest.greenF()) * t),
                                           float(rest.blueF() + (hover.blueF() - rest.blueF()) * t),
                                           float(rest.alphaF() + (hover.alphaF() - rest.alphaF()) * t));
    painter.setPen(QPen(border, 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(box, 12, 12);
    if (hasFocus()) {
        QColor ring = SheetStyle::colour(SheetStyle::Colour::accent, this);
        painter.setPen(QPen(ring, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 11, 11);
    }
}

void WorkspaceReferenceCard::setHovered(bool hovered)
{
    if (hovered_ == hovered)
        return;
    hovered_ = hovered;
    hoverAnimation_->stop();
    const double target = hovered ? 1.0 : 0.0;
    if (CollectionAppearance::reduceMotion()) {
        hoverLevel_ = target;
        update();
        return;
    }
    hoverAnimation_->setStartValue(hoverLevel_);
    hoverAnimation_->setEndValue(target);
    hoverAnimation_->start();
}

void WorkspaceReferenceCard::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    setHovered(true);
}

void WorkspaceReferenceCard::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    setHovered(false);
}

void WorkspaceReferenceCard::keyPressEvent(QKeyEvent* event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        open();
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier && reference_.entry && app_ &&
        app_->context() && app_->context()->preview) {
        app_->context()->preview->show({*reference_.entry}, std::nullopt);
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void WorkspaceReferenceCard::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        open();
        event->accept();
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}

void WorkspaceReferenceCard::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = makeContextMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void WorkspaceReferenceCard::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    update();
}

void WorkspaceReferenceCard::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    update();
}

void WorkspaceReferenceCard::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        update();
}

} // namespace dozi
