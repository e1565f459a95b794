#include "ui/introduction/OnboardingAppearancePreview.h"

#include "ui/kit/sheet/SheetStyle.h"
#include "ui/presentation/FolderArtwork.h"

#include <QPainter>
#include <QPainterPath>

namespace dozi {

const std::array<OnboardingAppearance, 3>& OnboardingAppearanceInfo::all()
{
    static const std::array<OnboardingAppearance, 3> cases{OnboardingAppearance::system, OnboardingAppearance::light,
                                                           OnboardingAppearance::dark};
    return cases;
}

QString OnboardingAppearanceInfo::rawValue(OnboardingAppearance option)
{
    switch (option) {
    case OnboardingAppearance::system:
        return QStringLiteral("system");
    case OnboardingAppearance::light:
        return QStringLiteral("light");
    case OnboardingAppearance::dark:
        return QStringLiteral("dark");
    }
    return {};
}

QString OnboardingAppearanceInfo::title(OnboardingAppearance option)
{
    switch (option) {
    case OnboardingAppearance::system:
        return QStringLiteral("System");
    case OnboardingAppearance::light:
        return QStringLiteral("Light");
    case OnboardingAppearance::dark:
        return QStringLiteral("Dark");
    }
    return {};
}

QString OnboardingAppearanceInfo::description(OnboardingAppearance option)
{
    switch (option) {
    case OnboardingAppearance::system:
        return QStringLiteral("Follow your computer’s appearance.");
    case OnboardingAppearance::light:
        return QStringLiteral("Ivory surfaces, warm detail.");
    case OnboardingAppearance::dark:
        return QStringLiteral("Charcoal surfaces, soft contrast.");
    }
    return {};
}

std::optional<OnboardingAppearance> OnboardingAppearanceInfo::fromRaw(const QString& raw)
{
    for (OnboardingAppearance option : all())
        if (rawValue(option) == raw)
            return option;
    return std::nullopt;
}

OnboardingAppearancePreview::OnboardingAppearancePreview(OnboardingAppearance option, QWidget* parent)
    : QWidget(parent), option_(option)
{
    setFixedHeight(96);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

bool OnboardingAppearancePreview::dark() const
{
    switch (option_) {
    case OnboardingAppearance::system:
        return SheetStyle::isDark(this);
    case OnboardingAppearance::light:
        return false;
    case OnboardingAppearance::dark:
        return true;
    }
    return false;
}

void OnboardingAppearancePreview::paintEvent(QPaintEvent*)
{
    const bool isDark = dark();
    auto rgb = [](double r, double g, double b, double alpha = 1.0) {
        QColor c = QColor::fromRgbF(float(r), float(g), float(b));
        c.setAlphaF(float(alpha));
        return c;
    };
    const QColor ink = isDark ? rgb(0.976, 0.976, 0.969) : rgb(0.176, 0.176, 0.169);
    const QColor sidebar = isDark ? rgb(0.153, 0.153, 0.145) : rgb(0.937, 0.937, 0.922);
    const QColor canvas = isDark ? rgb(0.176, 0.176, 0.169) : rgb(0.976, 0.976, 0.969);
    const QColor accent = rgb(0.8, 0.49, 0.369);
    auto faded = [](QColor c, double alpha) {
        c.setAlphaF(float(alpha));
        return c;
    };

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF whole(rect());
    QPainterPath clip;
    clip.addRoundedRect(whole, 7, 7);
    painter.setClipPath(clip);
    painter.setPen(Qt::NoPen);

    // Sidebar, 48 wide, padded 10, capsules 8 apart.
    painter.fillRect(QRectF(0, 0, 48, whole.height()), sidebar);
    painter.setBrush(faded(accent, 0.85));
    painter.drawRoundedRect(QRectF(10, 10, 23, 4), 2, 2);
    painter.setBrush(faded(ink, 0.22));
    painter.drawRoundedRect(QRectF(10, 22, 29, 3), 1.5, 1.5);
    painter.drawRoundedRect(QRectF(10, 33, 20, 3), 1.5, 1.5);

    // Content: the toolbar row, then two folders in the remaining room.
    const QRectF content(48, 0, whole.width() - 48, whole.height());
    painter.fillRect(content, canvas);
    painter.setBrush(faded(ink, 0.15));
    for (int i = 0; i < 3; ++i)
        painter.drawEllipse(QRectF(content.left() + 8 + i * 6, 8, 3, 3));
    painter.setBrush(faded(ink, 0.12));
    painter.drawRoundedRect(QRectF(content.right() - 8 - 21, 8, 21, 3), 1.5, 1.5);
    const double rowTop = 19;
    const double rowHeight = whole.height() - rowTop;
    const double totalWidth = 42 + 3 + 39;
    const double left = content.center().x() - totalWidth / 2;
    FolderArtwork::paint(painter, QRectF(left, rowTop + (rowHeight - 42) / 2, 42, 42),
                         FolderAppearance(QStringLiteral("teal"), QStringLiteral("doc.on.doc"), std::nullopt));
    FolderArtwork::paint(painter, QRectF(left + 45, rowTop + (rowHeight - 39) / 2, 39, 39),
                         FolderAppearance(QStringLiteral("saffron"), QStringLiteral("photo"), std::nullopt));

    painter.setClipping(false);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(faded(ink, 0.10), 0.5));
    painter.drawRoundedRect(whole.adjusted(0.25, 0.25, -0.25, -0.25), 7, 7);
}

} // namespace dozi
