// The shared hover style on real buttons shown offscreen, with pointer events sent to them.
#include "UiTestSupport.h"

#include "platform/ReduceMotion.h"
#include "ui/presentation/DoziInteractiveStyle.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QMouseEvent>

#include <gtest/gtest.h>

namespace dozi {
namespace {

class InteractiveStyleTest : public ::testing::Test {
protected:
    InteractiveStyleTest()
    {
        auto* row = new QHBoxLayout(&window_);
        for (DoziInteractiveStyle*& button : buttons_) {
            button = new DoziInteractiveStyle(&window_);
            button->setFixedSize(80, 30);
            row->addWidget(button);
        }
        window_.show();
        test::settleEvents();
    }
    ~InteractiveStyleTest() override { ReduceMotion::setOverride(std::nullopt); }

    static void enter(DoziInteractiveStyle* button)
    {
        QEnterEvent event(QPointF(10, 10), QPointF(10, 10), button->mapToGlobal(QPointF(10, 10)));
        QApplication::sendEvent(button, &event);
    }
    static void leave(DoziInteractiveStyle* button)
    {
        QEvent event(QEvent::Leave);
        QApplication::sendEvent(button, &event);
    }
    static void mouse(DoziInteractiveStyle* button, QEvent::Type type)
    {
        const QPointF at(40, 15);
        QMouseEvent event(type, at, button->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(button, &event);
    }
    static bool settled(DoziInteractiveStyle* button)
    {
        return test::waitUntil([&] { return !button->isAnimating(); }, 2000);
    }

    QWidget window_;
    DoziInteractiveStyle* buttons_[2] = {nullptr, nullptr};
};

TEST_F(InteractiveStyleTest, HoverAndPressWithReducedMotionSwitchAtOnce)
{
    ReduceMotion::setOverride(true);
    DoziInteractiveStyle* button = buttons_[0];
    enter(button);
    EXPECT_FALSE(button->isAnimating());
    EXPECT_DOUBLE_EQ(button->fillOpacity(), 0.055);
    mouse(button, QEvent::MouseButtonPress);
    // Hovered and pressed: the pressed fill, not both.
    EXPECT_DOUBLE_EQ(button->fillOpacity(), 0.12);
    mouse(button, QEvent::MouseButtonRelease);
    EXPECT_DOUBLE_EQ(button->fillOpacity(), 0.055);
    leave(button);
    EXPECT_DOUBLE_EQ(button->fillOpacity(), 0);
}

TEST_F(InteractiveStyleTest, ChangesEaseWhenMotionIsAllowed)
{
    ReduceMotion::setOverride(false);
    DoziInteractiveStyle* button = buttons_[0];
    enter(button);
    EXPECT_TRUE(button->isAnimating());
    EXPECT_LT(button->fillOpacity(), 0.055);
    ASSERT_TRUE(settled(button));
    EXPECT_DOUBLE_EQ(button->fillOpacity(), 0.055);
    mouse(button, QEvent::MouseButtonPress);
    EXPECT_TRUE(button->isAnimating());
    EXPECT_DOUBLE_EQ(button->targetOpacity(), 0.12);
    ASSERT_TRUE(settled(button));
    EXPECT_DOUBLE_EQ(button->fillOpacity(), 0.12);
    mouse(button, QEvent::MouseButtonRelease);
    ASSERT_TRUE(settled(button));
    EXPECT_DOUBLE_EQ(button->fillOpacity(), 0.055);
}

TEST_F(InteractiveStyleTest, TwoButtonsHoverApart)
{
    ReduceMotion::setOverride(true);
    enter(buttons_[0]);
    EXPECT_TRUE(buttons_[0]->hovered());
    EXPECT_FALSE(buttons_[1]->hovered());
    EXPECT_DOUBLE_EQ(buttons_[1]->fillOpacity(), 0);
    leave(buttons_[0]);
    enter(buttons_[1]);
    EXPECT_FALSE(buttons_[0]->hovered());
    EXPECT_DOUBLE_EQ(buttons_[0]->fillOpacity(), 0);
    EXPECT_DOUBLE_EQ(buttons_[1]->fillOpacity(), 0.055);
}

TEST_F(InteractiveStyleTest, TheRoundedCornersTakeNoClicks)
{
    DoziInteractiveStyle* button = buttons_[0];
    int clicks = 0;
    QObject::connect(button, &QAbstractButton::clicked, [&] { ++clicks; });
    for (const QPointF at : {QPointF(0.5, 0.5), QPointF(40, 15)}) {
        QMouseEvent press(QEvent::MouseButtonPress, at, button->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(button, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, button->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(button, &release);
    }
    EXPECT_EQ(clicks, 1);
}

} // namespace
} // namespace dozi
