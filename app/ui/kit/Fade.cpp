#include "ui/kit/Fade.h"

#include <QGraphicsOpacityEffect>
#include <QPointer>
#include <QPropertyAnimation>
#include <QWidget>

namespace dozi {

namespace {

const char* const animationName = "dozi.fade";

QPropertyAnimation* runningAnimation(const QWidget* widget)
{
    return widget->findChild<QPropertyAnimation*>(QLatin1String(animationName), Qt::FindDirectChildrenOnly);
}

void stop(QWidget* widget)
{
    if (QPropertyAnimation* running = runningAnimation(widget)) {
        running->disconnect();
        running->stop();
        delete running;
    }
}

} // namespace

bool Fade::isRunning(const QWidget* widget) { return runningAnimation(widget) != nullptr; }

void Fade::setShown(QWidget* widget, bool shown, int milliseconds, QEasingCurve::Type curve, bool reduceMotion)
{
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
    const qreal from = effect ? effect->opacity() : (widget->isVisibleTo(widget->parentWidget()) ? 1.0 : 0.0);
    stop(widget);
    const qreal to = shown ? 1.0 : 0.0;
    if (reduceMotion || milliseconds <= 0 || from == to) {
        if (effect)
            widget->setGraphicsEffect(nullptr);
        widget->setVisible(shown);
        return;
    }
    if (!effect) {
        effect = new QGraphicsOpacityEffect(widget);
        widget->setGraphicsEffect(effect);
    }
    effect->setOpacity(from);
    widget->setVisible(true);
    auto* animation = new QPropertyAnimation(effect, "opacity", widget);
    animation->setObjectName(QLatin1String(animationName));
    animation->setDuration(int(milliseconds * qAbs(to - from)));
    animation->setEasingCurve(curve);
    animation->setStartValue(from);
    animation->setEndValue(to);
    QPointer<QWidget> guarded(widget);
    QObject::connect(animation, &QPropertyAnimation::finished, widget, [guarded, shown, animation] {
        if (!guarded)
            return;
        animation->deleteLater();
        animation->setObjectName(QString());
        guarded->setGraphicsEffect(nullptr);
        // A fade-in left the widget shown all along: one hidden meanwhile (a page switched away
        // from) was hidden on purpose and stays hidden.
        if (!shown)
            guarded->setVisible(false);
    });
    animation->start();
}

} // namespace dozi
