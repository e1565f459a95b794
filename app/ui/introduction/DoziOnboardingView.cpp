#include "ui/introduction/DoziOnboardingView.h"

#include "platform/ReduceMotion.h"
#include "state/application/DoziAppearanceController.h"
#include "ui/kit/FitScrollArea.h"
#include "ui/kit/ScreenFit.h"
#include "ui/kit/sheet/SheetStyle.h"
#include "ui/presentation/FolderArtwork.h"
#include "ui/presentation/ResourceBundle.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace dozi {

namespace {

using SheetStyle::Colour;

const QString appearanceSelected = QStringLiteral("Selected");

// The card's accessible value says whether it is the chosen appearance.
class CardAccessibility : public QAccessibleWidget {
public:
    explicit CardAccessibility(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Button) {}
    QString text(QAccessible::Text kind) const override
    {
        auto* card = static_cast<OnboardingAppearanceCard*>(widget());
        if (kind == QAccessible::Value)
            return card->selected() ? appearanceSelected : QString();
        return QAccessibleWidget::text(kind);
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override
    {
        if (name == pressAction())
            static_cast<OnboardingAppearanceCard*>(widget())->click();
    }
};

QAccessibleInterface* cardAccessibility(const QString& className, QObject* object)
{
    if (className == QLatin1String("dozi::OnboardingAppearanceCard") && object && object->isWidgetType())
        return new CardAccessibility(static_cast<QWidget*>(object));
    return nullptr;
}

// The welcome picture: a plate, three folders and, when the picture exists, the mascot.
class WelcomePicture : public QWidget {
public:
    explicit WelcomePicture(QWidget* parent) : QWidget(parent), mascot_(ResourceBundle::image(mascotName))
    {
        setFixedHeight(185);
        setMinimumWidth(430);
        setAccessibleName(QString());
    }
    static inline const QString mascotName = QStringLiteral("Vave_Vadide_Zaruzoduror");

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QPointF centre = QRectF(rect()).center();
        QColor plate = SheetStyle::colour(Colour::card, this);
        plate.setAlphaF(0.55f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(plate);
        painter.drawRoundedRect(QRectF(centre.x() - 215, centre.y() - 78, 430, 156), 28, 28);
        folder(painter, centre, QStringLiteral("sapphire"), QStringLiteral("doc.text"), 125, -8, {-126, 2});
        folder(painter, centre, QStringLiteral("teal"), QStringLiteral("doc.on.doc"), 154, 0, {-15, -3});
        folder(painter, centre, QStringLiteral("saffron"), QStringLiteral("photo"), 114, 7, {105, 9});
        if (mascot_) {
            const QSizeF fitted = QSizeF(mascot_->size()).scaled(QSizeF(66, 76), Qt::KeepAspectRatio);
            const QPointF at = centre + QPointF(184, 48);
            painter.drawImage(QRectF(at.x() - fitted.width() / 2, at.y() - fitted.height() / 2, fitted.width(),
                                     fitted.height()),
                              *mascot_);
        }
    }

private:
    static void folder(QPainter& painter, const QPointF& centre, const QString& colour, const QString& symbol,
                       double size, double degrees, QPointF offset)
    {
        painter.save();
        painter.translate(centre + offset);
        painter.rotate(degrees);
        FolderArtwork::paint(painter, QRectF(-size / 2, -size / 2, size, size),
                             FolderAppearance(colour, symbol, std::nullopt));
        painter.restore();
    }

    std::optional<QImage> mascot_;
};

// A rounded panel filled (and optionally stroked) with theme colours.
class Panel : public QWidget {
public:
    Panel(Colour fill, double fillOpacity, double radius, std::optional<Colour> stroke, double strokeOpacity,
          double strokeWidth, QWidget* parent)
        : QWidget(parent), fill_(fill), fillOpacity_(fillOpacity), radius_(radius), stroke_(stroke),
          strokeOpacity_(strokeOpacity), strokeWidth_(strokeWidth)
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = SheetStyle::colour(fill_, this);
        fill.setAlphaF(float(fill.alphaF() * fillOpacity_));
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect()), radius_, radius_);
        if (stroke_) {
            QColor line = SheetStyle::colour(*stroke_, this);
            line.setAlphaF(float(strokeOpacity_));
            const double inset = strokeWidth_ / 2;
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(line, strokeWidth_));
            painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), radius_ - inset,
                                    radius_ - inset);
        }
    }

private:
    Colour fill_;
    double fillOpacity_;
    double radius_;
    std::optional<Colour> stroke_;
    double strokeOpacity_;
    double strokeWidth_;
};

// The application's icon, or a folder of ours when the desktop gives none.
QPixmap applicationIcon(int side)
{
    if (!QApplication::windowIcon().isNull())
        return QApplication::windowIcon().pixmap(side, side);
    QPixmap picture(side, side);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    FolderArtwork::paint(painter, QRectF(0, 0, side, side),
                         FolderAppearance(QStringLiteral("teal"), std::nullopt, std::nullopt));
    return picture;
}

QLabel* wrapped(QLabel* label)
{
    label->setWordWrap(true);
    return label;
}

QFont tracked(QFont font, double tracking)
{
    font.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    return font;
}

} // namespace

// --- Step indicator ---

OnboardingStepIndicator::OnboardingStepIndicator(QWidget* parent) : QWidget(parent)
{
    setFixedSize(sizeHint());
    setPage(0);
}

QSize OnboardingStepIndicator::sizeHint() const { return QSize(22 + 7 + 7 + 12, 5); }

void OnboardingStepIndicator::setPage(int page)
{
    page_ = page;
    setAccessibleName(QStringLiteral("Step %1 of 3").arg(page + 1));
    update();
}

void OnboardingStepIndicator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    double x = 0;
    for (int index = 0; index < DoziOnboardingView::pageCount; ++index) {
        const bool current = index == page_;
        const double width = current ? 22 : 7;
        painter.setBrush(SheetStyle::colour(current ? Colour::accent : Colour::border, this));
        painter.drawRoundedRect(QRectF(x, 0, width, 5), 2.5, 2.5);
        x += width + 6;
    }
}

// --- Appearance card ---

OnboardingAppearanceCard::OnboardingAppearanceCard(OnboardingAppearance option, QWidget* parent)
    : DoziInteractiveStyle(parent), option_(option), mark_(new QLabel(this))
{
    static const bool installed = [] {
        QAccessible::installFactory(cardAccessibility);
        return true;
    }();
    (void)installed;
    const QString title = OnboardingAppearanceInfo::title(option);
    const QString description = OnboardingAppearanceInfo::description(option);
    setAccessibleName(title + QStringLiteral(". ") + description);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(13);
    layout->addWidget(new OnboardingAppearancePreview(option, this));
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(SheetStyle::label(title, 14, QFont::DemiBold, Colour::ink, this));
    row->addStretch(1);
    mark_->setFixedSize(16, 16);
    row->addWidget(mark_);
    layout->addLayout(row);
    QLabel* detail = wrapped(SheetStyle::label(description, 11, QFont::Normal, Colour::secondaryInk, this));
    detail->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    detail->setFixedHeight(30);
    layout->addWidget(detail);
    for (QLabel* child : findChildren<QLabel*>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    drawMark();
}

void OnboardingAppearanceCard::setSelected(bool selected)
{
    if (selected_ == selected)
        return;
    selected_ = selected;
    drawMark();
    update();
    QAccessibleValueChangeEvent event(this, selected ? appearanceSelected : QString());
    QAccessible::updateAccessibility(&event);
}

void OnboardingAppearanceCard::drawMark()
{
    mark_->setPixmap(selected_ ? SheetStyle::symbol(QStringLiteral("checkmark.circle.fill"), 16,
                                                    SheetStyle::colour(Colour::accentText, this))
                               : SheetStyle::symbol(QStringLiteral("circle"), 16,
                                                    SheetStyle::colour(Colour::secondaryInk, this)));
}

void OnboardingAppearanceCard::changeEvent(QEvent* event)
{
    DoziInteractiveStyle::changeEvent(event);
    if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange)
        drawMark();
}

void OnboardingAppearanceCard::paintEvent(QPaintEvent* event)
{
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box(rect());
        painter.setPen(Qt::NoPen);
        painter.setBrush(SheetStyle::colour(selected_ ? Colour::selection : Colour::card, this));
        painter.drawRoundedRect(box, 13, 13);
        const double width = selected_ ? 1.5 : 0.75;
        const double inset = width / 2;
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(SheetStyle::colour(selected_ ? Colour::accent : Colour::border, this), width));
        painter.drawRoundedRect(box.adjusted(inset, inset, -inset, -inset), 13 - inset, 13 - inset);
    }
    // The interactive wash over the card.
    DoziInteractiveStyle::paintEvent(event);
}

// --- The introduction ---

DoziOnboardingView::DoziOnboardingView(std::function<void()> onFinish, DoziAppearanceController* theme, QWidget* parent)
    : QWidget(parent), onFinish_(std::move(onFinish)), theme_(theme), steps_(new OnboardingStepIndicator(this)),
      pageArea_(new FitScrollArea(nullptr, this)), skip_(SheetStyle::button(QStringLiteral("Skip Introduction"), this)),
      back_(SheetStyle::button(QStringLiteral("Back"), this)),
      primary_(SheetStyle::primaryButton(QStringLiteral("Continue"), this))
{
    reduceMotion_ = ReduceMotion::shared().isOn();
    setWindowTitle(QStringLiteral("Welcome to Dozi"));
    setAccessibleName(QStringLiteral("Introduction"));
    ScreenFit::fixSizeWithin(this, QSize(720, 590));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(30, 30, 30, 30);
    layout->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setSpacing(9);
    auto* icon = new QLabel(this);
    icon->setFixedSize(30, 30);
    icon->setPixmap(applicationIcon(30));
    header->addWidget(icon);
    header->addWidget(SheetStyle::label(QStringLiteral("Dozi"), 17, QFont::DemiBold, Colour::ink, this));
    header->addStretch(1);
    header->addWidget(steps_, 0, Qt::AlignVCenter);
    layout->addLayout(header);

    // A page taller than a small screen leaves scrolls; the buttons below stay in view.
    layout->addWidget(pageArea_, 1);

    auto* divider = new Panel(Colour::border, 0.5, 0, std::nullopt, 0, 0, this);
    divider->setFixedHeight(1);
    layout->addWidget(divider);

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(0, 20, 0, 0);
    footer->setSpacing(12);
    skip_->setFlat(true);
    SheetStyle::setColour(skip_, Colour::secondaryInk);
    skip_->setAccessibleName(skip_->text());
    back_->setAccessibleName(back_->text());
    footer->addWidget(skip_);
    footer->addStretch(1);
    footer->addWidget(back_);
    footer->addWidget(primary_);
    layout->addLayout(footer);

    connect(skip_, &QPushButton::clicked, this, &DoziOnboardingView::skip);
    connect(back_, &QPushButton::clicked, this, &DoziOnboardingView::back);
    connect(primary_, &QPushButton::clicked, this, &DoziOnboardingView::advance);
    // The keys act wherever the focus is in the introduction's window.
    auto addKey = [this](const QKeySequence& keys, void (DoziOnboardingView::*action)()) {
        auto* key = new QShortcut(keys, this, this, action, Qt::WindowShortcut);
        (void)key;
    };
    addKey(QKeySequence(Qt::Key_Escape), &DoziOnboardingView::skip);
    addKey(QKeySequence(Qt::Key_Return), &DoziOnboardingView::advance);
    addKey(QKeySequence(Qt::Key_Enter), &DoziOnboardingView::advance);
    addKey(QKeySequence(Qt::CTRL | Qt::Key_Left), &DoziOnboardingView::back);

    qApp->installEventFilter(this);
    if (theme_)
        connect(theme_, &DoziAppearanceController::preferenceChanged, this, &DoziOnboardingView::markCards);
    showPage();
}

void DoziOnboardingView::keyPressEvent(QKeyEvent* event)
{
    // The same keys as the shortcuts, for a key that reached the view without them.
    if (event->key() == Qt::Key_Left && event->modifiers() == Qt::ControlModifier)
        back();
    else if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier)
        skip();
    else if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !(event->modifiers() & ~Qt::KeypadModifier))
        advance();
    else
        QWidget::keyPressEvent(event);
}

bool DoziOnboardingView::eventFilter(QObject* watched, QEvent* event)
{
    // Ctrl+Left wherever the focus is in the introduction: buttons take plain arrows for themselves.
    if (event->type() == QEvent::KeyPress && watched->isWidgetType() && isAncestorOf(static_cast<QWidget*>(watched))) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Left && key->modifiers() == Qt::ControlModifier) {
            back();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void DoziOnboardingView::skip()
{
    if (onFinish_)
        onFinish_();
}

void DoziOnboardingView::back()
{
    if (page_ == 0)
        return;
    --page_;
    showPage();
}

void DoziOnboardingView::advance()
{
    if (page_ >= pageCount - 1) {
        if (onFinish_)
            onFinish_();
        return;
    }
    ++page_;
    showPage();
}

std::vector<OnboardingAppearanceCard*> DoziOnboardingView::cards() const
{
    std::vector<OnboardingAppearanceCard*> found;
    if (pageWidget_)
        for (auto* card : pageWidget_->findChildren<OnboardingAppearanceCard*>())
            found.push_back(card);
    return found;
}

void DoziOnboardingView::showPage()
{
    steps_->setPage(page_);
    back_->setEnabled(page_ != 0);
    primary_->setText(page_ == pageCount - 1 ? QStringLiteral("Finish") : QStringLiteral("Continue"));
    primary_->setAccessibleName(primary_->text());
    QWidget* before = pageWidget_;
    pageWidget_ = page_ == 0 ? welcome() : page_ == 1 ? appearancePage() : controlsPage();
    if (QWidget* gone = pageArea_->setContent(pageWidget_); gone && gone == before) {
        gone->hide();
        gone->deleteLater();
    }
    markCards();
    if (!reduceMotion_) {
        auto* fade = new QGraphicsOpacityEffect(pageWidget_);
        fade->setOpacity(0);
        pageWidget_->setGraphicsEffect(fade);
        auto* animation = new QPropertyAnimation(fade, "opacity", pageWidget_);
        animation->setDuration(180);
        animation->setStartValue(0.0);
        animation->setEndValue(1.0);
        animation->setEasingCurve(QEasingCurve::InOutQuad);
        // The effect goes when the fade is done: it would otherwise render the page offscreen.
        QPointer<QWidget> page = pageWidget_;
        connect(animation, &QPropertyAnimation::finished, this, [page] {
            if (page)
                page->setGraphicsEffect(nullptr);
        });
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    }
    pageWidget_->show();
}

void DoziOnboardingView::markCards()
{
    const QString preference = theme_ ? theme_->preference() : QString();
    for (OnboardingAppearanceCard* card : cards())
        card->setSelected(OnboardingAppearanceInfo::rawValue(card->option()) == preference);
}

QWidget* DoziOnboardingView::heading(const QString& title, const QString& detail, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(9);
    QLabel* titleLabel = SheetStyle::label(title, 27, QFont::DemiBold, Colour::ink, box);
    titleLabel->setFont(tracked(titleLabel->font(), -0.5));
    titleLabel->setAccessibleName(title);
    titleLabel->setAccessibleDescription(QStringLiteral("heading"));
    layout->addWidget(titleLabel);
    QLabel* detailLabel = wrapped(SheetStyle::label(detail, 13, QFont::Normal, Colour::secondaryInk, box));
    detailLabel->setAccessibleName(detail);
    layout->addWidget(detailLabel);
    return box;
}

QWidget* DoziOnboardingView::feature(const QString& title, const QString& symbol, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    row->addWidget(SheetStyle::symbolLabel(symbol, 13, Colour::secondaryInk, box));
    QLabel* text = SheetStyle::label(title, 11, QFont::Medium, Colour::secondaryInk, box);
    text->setAccessibleName(title);
    row->addWidget(text);
    return box;
}

QWidget* DoziOnboardingView::shortcut(const QString& name, const QString& keys, QWidget* parent)
{
    auto* box = new QWidget(parent);
    box->setAccessibleName(name + QStringLiteral(", ") + keys);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(SheetStyle::label(name, 12, QFont::Normal, Colour::ink, box));
    row->addStretch(1);
    auto* chip = new Panel(Colour::card, 1.0, 5, std::nullopt, 0, 0, box);
    auto* chipLayout = new QHBoxLayout(chip);
    chipLayout->setContentsMargins(7, 3, 7, 3);
    QLabel* keyText = SheetStyle::label(keys, 11, QFont::Normal, Colour::secondaryInk, chip);
    keyText->setFont(SheetStyle::monospaceFont(11));
    chipLayout->addWidget(keyText);
    row->addWidget(chip);
    return box;
}

QWidget* DoziOnboardingView::welcome()
{
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 10);
    layout->setSpacing(24);
    layout->addStretch(1);
    layout->addWidget(new WelcomePicture(page));

    auto* words = new QVBoxLayout;
    words->setSpacing(10);
    QLabel* title = SheetStyle::label(QStringLiteral("Welcome to Dozi"), 31, QFont::DemiBold, Colour::ink, page);
    title->setFont(tracked(title->font(), -0.7));
    title->setAccessibleName(title->text());
    title->setAccessibleDescription(QStringLiteral("heading"));
    QLabel* tagline = SheetStyle::label(QStringLiteral("A thoughtful home for your files."), 17, QFont::Normal,
                                        Colour::secondaryInk, page);
    QLabel* detail = wrapped(SheetStyle::label(
        QStringLiteral("Browse real folders, preview what matters, and keep projects together in workspaces."), 13,
        QFont::Normal, Colour::secondaryInk, page));
    detail->setFixedWidth(425);
    // A label aligned in its row is given its size hint, which knows nothing of the fixed width: ask for
    // the height of every wrapped line.
    detail->setMinimumHeight(detail->heightForWidth(425));
    for (QLabel* label : {title, tagline, detail}) {
        label->setAlignment(Qt::AlignHCenter);
        words->addWidget(label, 0, Qt::AlignHCenter);
    }
    detail->setAccessibleName(
        QStringLiteral("Browse real folders, preview what matters, and keep projects together in workspaces."));
    tagline->setAccessibleName(tagline->text());
    layout->addLayout(words);

    auto* features = new QHBoxLayout;
    features->setSpacing(24);
    features->addStretch(1);
    features->addWidget(feature(QStringLiteral("Real files"), QStringLiteral("folder"), page));
    features->addWidget(feature(QStringLiteral("Quick previews"), QStringLiteral("eye"), page));
    features->addWidget(feature(QStringLiteral("Native controls"), QStringLiteral("command"), page));
    features->addStretch(1);
    layout->addLayout(features);
    layout->addStretch(1);
    return page;
}

QWidget* DoziOnboardingView::appearancePage()
{
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(26);
    layout->addStretch(1);
    layout->addWidget(heading(QStringLiteral("Make yourself at home"),
                              QStringLiteral("Choose a look. You can change it anytime in Settings."), page));
    auto* cards = new QHBoxLayout;
    cards->setSpacing(14);
    for (OnboardingAppearance option : OnboardingAppearanceInfo::all()) {
        auto* card = new OnboardingAppearanceCard(option, page);
        connect(card, &OnboardingAppearanceCard::clicked, this, [this, option] {
            if (theme_)
                theme_->setPreference(OnboardingAppearanceInfo::rawValue(option));
            markCards();
        });
        cards->addWidget(card, 1);
    }
    layout->addLayout(cards);
    auto* note = new QHBoxLayout;
    note->setSpacing(6);
    note->addWidget(SheetStyle::symbolLabel(QStringLiteral("paintpalette"), 13, Colour::secondaryInk, page));
    QLabel* noteText = SheetStyle::label(QStringLiteral("Colourful folders stay recognisable in every appearance."),
                                         12, QFont::Normal, Colour::secondaryInk, page);
    noteText->setAccessibleName(noteText->text());
    note->addWidget(noteText);
    note->addStretch(1);
    layout->addLayout(note);
    layout->addStretch(1);
    return page;
}

QWidget* DoziOnboardingView::shelvesCard(QWidget* parent)
{
    auto* card = new Panel(Colour::card, 0.8, 14, Colour::border, 0.7, 0.75, parent);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(17, 17, 17, 17);
    layout->setSpacing(13);

    auto* strip = new Panel(Colour::cardElevated, 0.8, 10, std::nullopt, 0, 0, card);
    auto* stripLayout = new QHBoxLayout(strip);
    stripLayout->setContentsMargins(12, 5, 12, 5);
    stripLayout->setSpacing(12);
    stripLayout->addStretch(1);
    const std::pair<const char*, const char*> folders[] = {
        {"teal", "photo"}, {"sapphire", "doc.text"}, {"plum", "archivebox"}};
    for (const auto& [colour, symbol] : folders)
        stripLayout->addWidget(new FolderArtwork(
            FileKind::folder,
            FolderAppearance(QString::fromLatin1(colour), QString::fromLatin1(symbol), std::nullopt), 62, nullptr,
            strip));
    stripLayout->addStretch(1);
    layout->addWidget(strip);

    auto* title = new QHBoxLayout;
    title->addWidget(SheetStyle::label(QStringLiteral("Desktop Shelves"), 15, QFont::DemiBold, Colour::ink, card));
    title->addStretch(1);
    title->addWidget(SheetStyle::label(QStringLiteral("Optional"), 10, QFont::Medium, Colour::accentText, card));
    layout->addLayout(title);
    for (const auto& [text, role] :
         {std::pair{QStringLiteral("Group your real Desktop into collapsible shelves, with your existing wallpaper "
                                   "behind them."),
                    Colour::ink},
          std::pair{QStringLiteral("Set it up later in Settings. Dozi guides you through the desktop-item setting "
                                   "when you’re ready."),
                    Colour::secondaryInk}}) {
        QLabel* label = wrapped(SheetStyle::label(text, 12, QFont::Normal, role, card));
        label->setAccessibleName(text);
        layout->addWidget(label);
    }
    return card;
}

const std::vector<DoziOnboardingView::ShortcutRow>& DoziOnboardingView::everydayShortcuts()
{
    // The keys the menus bind on Linux (F2 renames, Return opens, Delete trashes); Space is the
    // file views' own preview key.
    static const std::vector<ShortcutRow> rows = [] {
        const std::pair<const char*, const char*> table[] = {
            {"Preview", "Space"},           {"Open", "Return"},
            {"Rename", "F2"},               {"Move to Trash", "Delete"},
            {"Copy and paste", "Ctrl+C  Ctrl+V"}, {"New folder", "Ctrl+Shift+N"},
            {"Go to Folder", "Ctrl+L"},     {"Connect to Server", "Ctrl+K"}};
        std::vector<ShortcutRow> made;
        for (const auto& [name, keys] : table)
            made.push_back({QString::fromUtf8(name), QString::fromUtf8(keys)});
        return made;
    }();
    return rows;
}

QWidget* DoziOnboardingView::controlsPage()
{
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(24);
    layout->addStretch(1);
    layout->addWidget(heading(QStringLiteral("Feel at home from day one"),
                              QStringLiteral("Familiar desktop controls, with a little more room to organise."), page));
    auto* columns = new QHBoxLayout;
    columns->setSpacing(24);
    auto* shortcuts = new QVBoxLayout;
    shortcuts->setSpacing(16);
    shortcuts->addWidget(SheetStyle::label(QStringLiteral("Everyday shortcuts"), 13, QFont::DemiBold, Colour::ink, page));
    for (const ShortcutRow& row : everydayShortcuts())
        shortcuts->addWidget(shortcut(row.name, row.keys, page));
    shortcuts->addWidget(SheetStyle::label(QStringLiteral("Find more shortcuts in the menu bar."), 11, QFont::Normal,
                                           Colour::secondaryInk, page));
    shortcuts->addStretch(1);
    columns->addLayout(shortcuts, 1);
    auto* shelves = new QVBoxLayout;
    shelves->addWidget(shelvesCard(page));
    shelves->addStretch(1);
    columns->addLayout(shelves, 1);
    layout->addLayout(columns);
    layout->addStretch(1);
    return page;
}

} // namespace dozi
