#include "ui/theme/DoziPrimaryButton.h"
#include "ui/theme/DoziTheme.h"
#include "theme/ThemeTestSupport.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>

#include <gtest/gtest.h>

using namespace dozi;

namespace {

// A button on a plain backdrop of a known colour, in one appearance.
struct ButtonStage {
    explicit ButtonStage(Appearance appearance)
    {
        DoziTheme::setEffectiveDark(appearance == Appearance::dark);
        QApplication::setPalette(DoziTheme::palette(appearance));
        window.setAutoFillBackground(true);
        QPalette backdrop = window.palette();
        backdrop.setColor(QPalette::Window, backdropColor);
        window.setPalette(backdrop);
        auto* layout = new QHBoxLayout(&window);
        layout->setContentsMargins(10, 10, 10, 10);
        button = new DoziPrimaryButton(QStringLiteral("Create Folder"), &window);
        other = new DoziPrimaryButton(QStringLiteral("Cancel"), &window);
        layout->addWidget(button);
        layout->addWidget(other);
        window.show();
        QApplication::setActiveWindow(&window);
        other->setFocus();
        QApplication::processEvents();
    }
    ~ButtonStage() { DoziTheme::setEffectiveDark(false); }

    QImage grab() { return window.grab(button->geometry()).toImage().convertToFormat(QFormat); }

    void hover()
    {
        QEnterEvent enter(QPointF(20, 15), QPointF(20, 15), QPointF(20, 15));
        QApplication::sendEvent(button, &enter);
    }
    void press()
    {
        const QPointF at = button->faceRect().center();
        QMouseEvent event(QEvent::MouseButtonPress, at, button->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(button, &event);
    }
    // Animations finish within their 110 ms; wait generously for the last frame.
    void settle()
    {
        QDeadlineTimer deadline(2000);
        while (!deadline.hasExpired())
            QApplication::processEvents(QEventLoop::AllEvents, 20);
    }

    static constexpr QImage::Format QFormat = QImage::Format_ARGB32;
    const QColor backdropColor = QColor(0x10, 0x80, 0x10);
    QWidget window;
    DoziPrimaryButton* button = nullptr;
    DoziPrimaryButton* other = nullptr;
};

QColor at(const QImage& image, int x, int y) { return QColor(image.pixel(x, y)); }

// Where the face's fill shows, clear of the label, the border and the corners.
QPoint fillPoint(const DoziPrimaryButton& button)
{
    const QRectF face = button.faceRect();
    return QPoint(int(face.left()) + 6, int(face.center().y()));
}

int distance(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

QString appearanceName(Appearance appearance) { return appearance == Appearance::dark ? "dark" : "light"; }

} // namespace

TEST(DoziPrimaryButton, SizesByControlSize)
{
    const std::vector<std::tuple<DoziControlSize, int, int>> cases = {
        {DoziControlSize::mini, 11, 22},  {DoziControlSize::small, 12, 25},      {DoziControlSize::regular, 13, 30},
        {DoziControlSize::large, 13, 36}, {DoziControlSize::extraLarge, 13, 36},
    };
    for (const auto& [size, pixels, height] : cases) {
        DoziPrimaryButton button(QStringLiteral("OK"));
        button.setControlSize(size);
        EXPECT_EQ(button.font().pixelSize(), pixels);
        EXPECT_EQ(button.font().weight(), QFont::DemiBold);
        // The ring's room lies around the face.
        EXPECT_EQ(button.sizeHint().height(), height + 2 * DoziPrimaryButton::ringOutset);
        EXPECT_EQ(button.sizeHint().width(), 64 + 2 * DoziPrimaryButton::ringOutset);
    }
    DoziPrimaryButton wide(QStringLiteral("Move Everything to the Trash Now"));
    const int label = QFontMetrics(wide.font()).horizontalAdvance(wide.text());
    EXPECT_EQ(wide.sizeHint().width(), label + 28 + 2 * DoziPrimaryButton::ringOutset);
}

TEST(DoziPrimaryButton, StatesInBothAppearances)
{
    for (Appearance appearance : {Appearance::light, Appearance::dark}) {
        SCOPED_TRACE(appearanceName(appearance).toStdString());
        const bool dark = appearance == Appearance::dark;
        const QColor accent = DoziTheme::cgColor(DoziTheme::accent(), appearance);

        ButtonStage enabled(appearance);
        enabled.button->setReduceMotion(true);
        const QImage plain = enabled.grab();
        test::keepShot(plain, "button-enabled-" + appearanceName(appearance));
        const QPoint fill = fillPoint(*enabled.button);
        EXPECT_LE(distance(at(plain, fill.x(), fill.y()), accent), 3);
        // No ring without focus: the backdrop shows around the face.
        EXPECT_EQ(at(plain, 1, fill.y()), enabled.backdropColor);

        enabled.hover();
        const QImage hovered = enabled.grab();
        test::keepShot(hovered, "button-hovered-" + appearanceName(appearance));
        // A white wash at 8 %: lighter than the fill.
        EXPECT_GT(at(hovered, fill.x(), fill.y()).lightness(), at(plain, fill.x(), fill.y()).lightness());

        enabled.press();
        const QImage pressed = enabled.grab();
        test::keepShot(pressed, "button-pressed-" + appearanceName(appearance));
        EXPECT_LT(at(pressed, fill.x(), fill.y()).lightness(), at(plain, fill.x(), fill.y()).lightness());

        ButtonStage focused(appearance);
        focused.button->setFocus();
        QApplication::processEvents();
        ASSERT_TRUE(focused.button->hasFocus());
        const QImage ring = focused.grab();
        test::keepShot(ring, "button-focused-" + appearanceName(appearance));
        // The ring is 2 px wide and starts 3 px outside the face (which starts at 3).
        const QColor accentText = DoziTheme::cgColor(DoziTheme::accentText(), appearance);
        EXPECT_LE(distance(at(ring, 0, fill.y()), accentText), 3);
        EXPECT_LE(distance(at(ring, 1, fill.y()), accentText), 3);
        EXPECT_LE(distance(at(ring, 2, fill.y()), focused.backdropColor), 6);

        ButtonStage disabled(appearance);
        disabled.button->setEnabled(false);
        disabled.button->setFocus();
        disabled.hover();
        disabled.press();
        QApplication::processEvents();
        const QImage off = disabled.grab();
        test::keepShot(off, "button-disabled-" + appearanceName(appearance));
        EXPECT_LE(distance(at(off, fill.x(), fill.y()), DoziTheme::cgColor(DoziTheme::cardElevated(), appearance)), 3);
        // No ring, no wash, no press.
        EXPECT_EQ(at(off, 1, fill.y()), disabled.backdropColor);
        (void)dark;
    }
}

TEST(DoziPrimaryButton, PressedShrinksUnlessMotionIsReduced)
{
    // Coverage of the face's first column: a shrunken face leaves part of it to the backdrop.
    auto edgeCoverage = [](bool reduce) {
        ButtonStage stage(Appearance::light);
        stage.button->setReduceMotion(reduce);
        const int y = fillPoint(*stage.button).y();
        const QImage before = stage.grab();
        stage.press();
        stage.settle();
        const QImage after = stage.grab();
        const int edge = DoziPrimaryButton::ringOutset;
        return std::pair(distance(at(before, edge, y), stage.backdropColor),
                         distance(at(after, edge, y), stage.backdropColor));
    };
    const auto [reducedBefore, reducedAfter] = edgeCoverage(true);
    EXPECT_GT(reducedAfter, reducedBefore * 9 / 10) << "a pressed button keeps its size with reduce motion on";
    const auto [movingBefore, movingAfter] = edgeCoverage(false);
    EXPECT_LT(movingAfter, movingBefore * 6 / 10) << "a pressed button shrinks without reduce motion";
}

TEST(DoziPrimaryButton, PressedDarkensByBrightness)
{
    ButtonStage stage(Appearance::dark);
    stage.button->setReduceMotion(true);
    stage.press();
    const QImage pressed = stage.grab();
    const QPoint fill = fillPoint(*stage.button);
    const QColor accent = DoziTheme::cgColor(DoziTheme::accent(), Appearance::dark);
    const QColor expected = QColor::fromRgbF(accent.redF() - 0.055f, accent.greenF() - 0.055f, accent.blueF() - 0.055f);
    EXPECT_LE(distance(at(pressed, fill.x(), fill.y()), expected), 3);
    // Not smaller: the face's corner column still shows the fill, as before.
    EXPECT_LE(distance(at(pressed, fill.x() - 2, fill.y()), expected), 6);
}
