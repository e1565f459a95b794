#include "ui/kit/AppearanceFollower.h"

#include "ui/kit/SymbolImages.h"
#include "ui/theme/DoziTheme.h"

#include <QAbstractButton>
#include <QEvent>
#include <QLabel>
#include <QPalette>
#include <QPointer>

#include <map>

namespace dozi {

namespace {

const char* const followerName = "dozi.appearanceFollower";

class Follower : public QObject {
public:
    explicit Follower(QWidget* widget) : QObject(widget)
    {
        setObjectName(QString::fromLatin1(followerName));
        widget->installEventFilter(this);
    }

    // One `apply` per purpose: a widget may keep an icon and a palette colour.
    void set(const QString& purpose, std::function<void()> apply)
    {
        applies_.insert_or_assign(purpose, std::move(apply));
        run(applies_[purpose]);
    }
    void runAll()
    {
        for (const auto& [purpose, apply] : applies_)
            run(apply);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == parent()
            && (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange))
            runAll();
        return false;
    }

private:
    void run(const std::function<void()>& apply)
    {
        // What `apply` does to the palette sends a palette change of its own.
        if (running_ || !apply)
            return;
        running_ = true;
        apply();
        running_ = false;
    }

    std::map<QString, std::function<void()>> applies_;
    bool running_ = false;
};

void followFor(QWidget* widget, const QString& purpose, std::function<void()> apply)
{
    if (!widget)
        return;
    auto* follower = widget->findChild<Follower*>(QString::fromLatin1(followerName), Qt::FindDirectChildrenOnly);
    if (!follower)
        follower = new Follower(widget);
    follower->set(purpose, std::move(apply));
}

} // namespace

void AppearanceFollower::follow(QWidget* widget, std::function<void()> apply)
{
    followFor(widget, QStringLiteral("custom"), std::move(apply));
}

void AppearanceFollower::setIcon(QAbstractButton* button, const QString& symbol, int pixelSize, const DoziColor& tint)
{
    const DoziColor* colour = &tint;
    QPointer<QAbstractButton> guard = button;
    followFor(button, QStringLiteral("icon"), [guard, symbol, pixelSize, colour] {
        if (guard)
            guard->setIcon(SymbolImages::tintedIcon(symbol, pixelSize, colour->color()));
    });
}

void AppearanceFollower::setPixmap(QLabel* label, const QString& symbol, int pixelSize, const DoziColor& tint)
{
    const DoziColor* colour = &tint;
    QPointer<QLabel> guard = label;
    followFor(label, QStringLiteral("pixmap"), [guard, symbol, pixelSize, colour] {
        if (guard)
            guard->setPixmap(SymbolImages::pixmap(symbol, pixelSize, colour->color(), guard->devicePixelRatioF()));
    });
}

void AppearanceFollower::setRole(QWidget* widget, int role, const DoziColor& color)
{
    const DoziColor* colour = &color;
    QPointer<QWidget> guard = widget;
    followFor(widget, QStringLiteral("role") + QString::number(role), [guard, role, colour] {
        if (!guard)
            return;
        QPalette palette = guard->palette();
        palette.setColor(QPalette::ColorRole(role), colour->color());
        guard->setPalette(palette);
    });
}

} // namespace dozi
