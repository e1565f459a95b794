/*
 * Asks again and again for the git state of one folder and paints the answer as a small capsule.
 * restart() or the pause timer calls request(), which runs the status function on the file system
 * lanes; take() stores the result, present() brings the widget in line with it, and the pause
 * starts anew. This loop turns only while sceneActive() held at the last check, and focus, header
 * and parent changes lead to a new check. generation_ ties an answer to the folder and scene it
 * was asked for. Painting and size hints read painted_, not status_, so the old content outlives a
 * cleared status.
 */
#include "ui/window/GitStatusBadge.h"

#include "common/CountText.h"
#include "common/FileUrl.h"
#include "common/FutureContinuation.h"
#include "developer/GitStatusService.h"
#include "platform/ReduceMotion.h"
#include "ui/kit/Fade.h"
#include "ui/kit/PlainToolTip.h"
#include "ui/kit/SymbolImages.h"
#include "ui/kit/Typography.h"
#include "ui/theme/DoziTheme.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QThreadPool>
#include <QWindow>
#include <QFontMetricsF>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>

namespace dozi {

namespace {

const QString symbol = QStringLiteral("arrow.triangle.branch");
constexpr int horizontalMargin = 9;
constexpr int verticalMargin = 5;
constexpr int spacing = 6;
constexpr int symbolSize = 12;
constexpr int fadeMilliseconds = 160;

QFont capsuleFont() { return Typography::font(11, Typography::Weight::medium); }
QFont mutedFont() { return Typography::font(11); }

// Whole pixels that hold the text: elision compares fractional widths, so a rounded-down
// width would cut a text that fits.
int textWidth(const QFont& font, const QString& text)
{
    return int(std::ceil(QFontMetricsF(font).horizontalAdvance(text)));
}

} // namespace

GitStatusBadge::GitStatusBadge(const QUrl& location, QWidget* parent)
    : GitStatusBadge(location,
                     [service = std::make_shared<GitStatusService>()](const QUrl& url, double timeout,
                                                                      const CancellationFlag& cancellation) {
                         // The lambda shares ownership of the service, and request() copies the
                         // lambda into its job, so the service lives on while a job still uses it,
                         // even after the badge is gone.
                         return service->status(url, timeout, cancellation);
                     },
                     Timing{}, parent)
{
}

GitStatusBadge::GitStatusBadge(const QUrl& location, StatusFunction status, Timing timing, QWidget* parent)
    : QWidget(parent), location_(location), statusFunction_(std::move(status)), timing_(timing)
{
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    // An explicit hide, so that showing the parent does not bring up a badge that has no answer
    // yet.
    setVisible(false);
    reduceMotion_ = ReduceMotion::shared().isOn();
    connect(&ReduceMotion::shared(), &ReduceMotion::changed, this, [this](bool on) { reduceMotion_ = on; });
    pause_.setSingleShot(true);
    pause_.setTimerType(Qt::PreciseTimer);
    connect(&pause_, &QTimer::timeout, this, &GitStatusBadge::request);
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &GitStatusBadge::sceneMaybeChanged);
    // The null event stands for "no event": it puts the filter on the parent given to the
    // constructor and skips both the scene check and the base class.
    changeEvent(nullptr);
    // Parented later or at once: the scene is read when the event loop next runs.
    QMetaObject::invokeMethod(this, &GitStatusBadge::sceneMaybeChanged, Qt::QueuedConnection);
}

GitStatusBadge::~GitStatusBadge()
{
    cancellation_.cancel();
}

QThreadPool& GitStatusBadge::pool()
{
    // The badges' own few threads: git never waits behind listings on the global pool.
    static QThreadPool* const shared = [] {
        // Owned by the application object, which deletes it at exit, so the returned reference is
        // good only while that object lives.
        auto* threads = new QThreadPool(qApp);
        threads->setMaxThreadCount(2);
        threads->setObjectName(QStringLiteral("dozi-git-status"));
        return threads;
    }();
    return *shared;
}

FileSystemLanes& GitStatusBadge::lanes()
{
    // A folder whose file system stops answering holds a lane of those threads, for a while.
    static FileSystemLanes* const shared = new FileSystemLanes(*new PoolGate(&pool()), 2);
    return *shared;
}

bool GitStatusBadge::sceneActive() const
{
    const QWidget* top = window();
    // A badge without a parent is its own window and counts as inactive, so it asks nothing until
    // it is placed in another one.
    if (!top || top == this || !top->isVisible() || top->isMinimized() || !top->isActiveWindow())
        return false;
    // The parent's visibility is asked, not the badge's own: the badge stays hidden until it has
    // an answer, so its own state would keep the first request from ever starting.
    return !parentWidget() || parentWidget()->isVisible();
}

void GitStatusBadge::changeEvent(QEvent* event)
{
    // Watches the pane's header for being shown, hidden and (de)activated (the badge itself hides when empty).
    if (!event || event->type() == QEvent::ParentChange) {
        if (watchedParent_)
            watchedParent_->removeEventFilter(this);
        watchedParent_ = parentWidget();
        if (watchedParent_)
            watchedParent_->installEventFilter(this);
    }
    if (event) {
        if (event->type() == QEvent::ActivationChange || event->type() == QEvent::ParentChange)
            sceneMaybeChanged();
        QWidget::changeEvent(event);
    }
}

bool GitStatusBadge::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == watchedParent_) {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::WindowStateChange:
        case QEvent::ActivationChange:
        // Activation reaches a child as these (only the window itself gets ActivationChange),
        // and a hidden badge gets neither, so the shown header passes them on.
        case QEvent::WindowActivate:
        case QEvent::WindowDeactivate:
            sceneMaybeChanged();
            break;
        default:
            break;
        }
    }
    // The filter just listens: the base class returns false, so the header still gets the event.
    return QWidget::eventFilter(watched, event);
}

void GitStatusBadge::setLocation(const QUrl& location)
{
    if (location == location_)
        return;
    location_ = location;
    restart();
}

void GitStatusBadge::sceneMaybeChanged()
{
    const bool active = sceneActive();
    // One window switch can arrive both as a focus change and as a header event. The first flips
    // active_ and restarts; the second finds it equal and returns.
    if (active == active_)
        return;
    active_ = active;
    restart();
}

void GitStatusBadge::stop()
{
    // An answer asked for at generation 4 finds 5 here and returns without touching anything. That
    // is why requesting_ is cleared below and not left to the late answer. The flag is replaced as
    // well, since the next request would otherwise start with a cancelled one.
    ++generation_;
    cancellation_.cancel();
    cancellation_ = CancellationFlag();
    pause_.stop();
    requesting_ = false;
}

void GitStatusBadge::restart()
{
    // A new folder or scene never shows the old answer, and a late one is dropped.
    stop();
    // Both flags carry over several restarts: after an answer, two quick folder changes find
    // status_ empty the second time, yet holding_ keeps the place. A badge that never had content
    // has neither flag and stays hidden.
    holding_ = holding_ || status_ || unavailable_;
    blank_ = blank_ || holding_;
    status_.reset();
    unavailable_.reset();
    present();
    // When the scene has just turned inactive nothing is asked, and a held badge stays blank until
    // the scene is active again.
    if (active_)
        request();
}

void GitStatusBadge::request()
{
    if (!active_ || requesting_)
        return;
    requesting_ = true;
    const quint64 generation = generation_;
    // The job works on copies of the function, folder, time-out and flag, so setLocation() may
    // change the members while it runs on another thread.
    const QFuture<Result<std::optional<GitFolderStatus>>> answer =
        runOnFileSystem(lanes(), location_, cancellation_,
                        [status = statusFunction_, url = location_, timeout = timing_.timeout,
                         flag = cancellation_] { return status(url, timeout, flag); });
    continueOn(this, answer, [this, generation](const QFuture<Result<std::optional<GitFolderStatus>>>& done) {
        // For an older generation requesting_ must stay as it is: it may already be true for a
        // newer request.
        if (generation != generation_ || done.resultCount() == 0)
            return;
        requesting_ = false;
        take(done.result());
    });
}

void GitStatusBadge::take(const Result<std::optional<GitFolderStatus>>& result)
{
    if (!result.ok() && result.error().isCancelled())
        return;
    // The first answer ends the hold. If it is a success without a value, the folder is in no work
    // tree, and present() then has neither content nor hold and hides the badge.
    holding_ = false;
    if (result.ok()) {
        status_ = result.value();
        unavailable_.reset();
    } else {
        status_.reset();
        unavailable_ = result.error().text();
    }
    present();
    Q_EMIT answered();
    // The pause counts from the answer, not from the request: with the default 6000 ms, an answer
    // that took 2 s gives 8 s between two requests, and slow ones cannot pile up.
    pause_.start(timing_.pause);
}

QString GitStatusBadge::changesText(qint64 count)
{
    return countText(count, QStringLiteral("change"), QStringLiteral("changes"));
}

QString GitStatusBadge::helpText(const GitFolderStatus& status)
{
    return (status.isDetached ? QStringLiteral("Detached HEAD") : QStringLiteral("Branch")) + QStringLiteral(": ")
           + status.branch + QStringLiteral(" · ") + QString::number(status.changedCount)
           + QStringLiteral(" changed entries. Read-only local status; no fetch or pull. ")
           + urlPath(status.repository);
}

QString GitStatusBadge::accessibleLabel(const GitFolderStatus& status)
{
    return QStringLiteral("Git ") + (status.isDetached ? QStringLiteral("detached revision") : QStringLiteral("branch"))
           + QLatin1Char(' ') + status.branch + QStringLiteral(", ") + QString::number(status.changedCount)
           + QStringLiteral(" changed entries");
}

void GitStatusBadge::present()
{
    // At most one of the two is set, since take() clears one when it fills the other and restart()
    // clears both.
    const bool content = status_ || unavailable_;
    const bool shown = content || holding_;
    if (content)
        blank_ = false;
    if (status_) {
        painted_ = Content{status_, false};
        setToolTip(plainToolTip(helpText(*status_)));
        setAccessibleName(accessibleLabel(*status_));
        setAccessibleDescription(QString());
    } else if (unavailable_) {
        painted_ = Content{std::nullopt, true};
        setToolTip(plainToolTip(*unavailable_));
        setAccessibleName(QStringLiteral("Git status unavailable"));
        setAccessibleDescription(*unavailable_);
    } else {
        // painted_ is left alone here: sizeHint() keeps the old width for a held place, and a fade
        // out still has something to draw. The texts go at once because they would describe the
        // old answer.
        setToolTip(QString());
        setAccessibleName(QString());
        setAccessibleDescription(QString());
    }
    updateGeometry();
    update();
    // isVisibleTo() tells whether the badge itself is hidden, even inside a hidden pane. A running
    // fade is always given the target again, as it may be heading the other way while the badge
    // still counts as visible.
    if (shown != isVisibleTo(parentWidget()) || Fade::isRunning(this))
        Fade::setShown(this, shown, fadeMilliseconds, QEasingCurve::InOutQuad, reduceMotion_ || !parentWidget());
}

QSize GitStatusBadge::sizeHint() const
{
    if (painted_.muted || !painted_.status) {
        const QFontMetrics metrics(mutedFont());
        return {symbolSize + 2, std::max(metrics.height(), symbolSize) + 2 * verticalMargin};
    }
    const QFontMetrics metrics(capsuleFont());
    // The sum must match the steps in paintEvent(). A branch 40 wide gives 9 + 12 + 6 + 40 + 9 =
    // 76; a count 50 wide adds 6 + 1 + 6 + 5 + 6 + 50 = 74, so 150 in all.
    int width = horizontalMargin + symbolSize + spacing + textWidth(capsuleFont(), painted_.status->branch);
    if (painted_.status->changedCount >= 1)
        width += spacing + 1 + spacing + 5 + spacing + textWidth(capsuleFont(), changesText(painted_.status->changedCount));
    width += horizontalMargin;
    return {width, std::max(metrics.height(), symbolSize) + 2 * verticalMargin};
}

QSize GitStatusBadge::minimumSizeHint() const
{
    const QSize natural = sizeHint();
    if (painted_.muted || !painted_.status)
        return natural;
    // The branch gives way first, down to its ellipsis.
    const QFontMetrics metrics(capsuleFont());
    const int branch = textWidth(capsuleFont(), painted_.status->branch);
    // With an ellipsis 10 wide, a branch of 90 may shrink to 30, so a natural width of 126 has a
    // minimum of 66. A branch of 20 is already below that and keeps its full width.
    return {natural.width() - branch + std::min(branch, metrics.horizontalAdvance(QStringLiteral("…")) * 3),
            natural.height()};
}

void GitStatusBadge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (blank_)
        return;
    const qreal ratio = devicePixelRatioF();
    if (painted_.muted || !painted_.status) {
        const QPixmap picture = SymbolImages::pixmap(symbol, symbolSize, DoziTheme::secondaryInk().color(), ratio);
        painter.drawPixmap(QRect(1, (height() - symbolSize) / 2, symbolSize, symbolSize), picture);
        return;
    }
    const GitFolderStatus& status = *painted_.status;
    // A pen one pixel wide is centred on its path, so the half-pixel inset keeps the whole stroke
    // inside the widget.
    const QRectF capsule = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    painter.fillPath(path, DoziTheme::cardElevated().color());
    painter.setPen(QPen(DoziTheme::border().color(), 1));
    painter.drawPath(path);

    const QFont font = capsuleFont();
    const QFontMetrics metrics(font);
    painter.setFont(font);
    const int middle = height() / 2;
    int x = horizontalMargin;
    painter.drawPixmap(QRect(x, middle - symbolSize / 2, symbolSize, symbolSize),
                       SymbolImages::pixmap(symbol, symbolSize, DoziTheme::accentText().color(), ratio));
    x += symbolSize + spacing;

    int tail = 0;
    const QString count = changesText(status.changedCount);
    if (status.changedCount >= 1)
        tail = spacing + 1 + spacing + 5 + spacing + textWidth(font, count);
    // At width 150 with a tail of 74 the branch gets 150 - 9 - 27 - 74 = 40, and at 130 it gets 20
    // and is elided. The upper limit keeps the separator next to a short branch in a wide badge;
    // the lower one avoids a negative width.
    const int branchRoom = std::clamp(width() - horizontalMargin - x - tail, 0, textWidth(font, status.branch));
    const QString branch = metrics.elidedText(status.branch, Qt::ElideMiddle, branchRoom);
    const QRect textBox(x, 0, branchRoom, height());
    painter.setPen(DoziTheme::accentText().color());
    painter.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, branch);
    if (status.changedCount < 1)
        return;
    // From here x moves by the same steps that were summed up in tail; a change to one needs the
    // same change in the other and in sizeHint().
    x += branchRoom + spacing;
    painter.fillRect(QRect(x, middle - 6, 1, 12), DoziTheme::border().color());
    x += 1 + spacing;
    painter.setPen(Qt::NoPen);
    painter.setBrush(DoziTheme::accent().color());
    painter.drawEllipse(QRectF(x, middle - 2.5, 5, 5));
    x += 5 + spacing;
    painter.setPen(DoziTheme::secondaryInk().color());
    painter.drawText(QRect(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, count);
}

} // namespace dozi
