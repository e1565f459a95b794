#include "ui/theme/DoziTheme.h"
#include "ui/window/DoziNavigationShell.h"
#include "ui/window/SidebarColumnBehavior.h"
#include "state/window/SplitLayoutRegistry.h"
#include "theme/ThemeTestSupport.h"
#include "UiTestSupport.h"

#include <QLabel>
#include <QSplitter>

#include <gtest/gtest.h>

using namespace dozi;
using namespace dozi::test;

namespace {

class SplitterAccess : public QSplitter {
public:
    using QSplitter::moveSplitter;
};

struct ShellStage {
    explicit ShellStage(bool expanded, std::shared_ptr<MemoryUserDefaults> stored = std::make_shared<MemoryUserDefaults>(),
                        Appearance appearance = Appearance::light)
        : defaults(std::move(stored))
    {
        DoziTheme::setEffectiveDark(appearance == Appearance::dark);
        QApplication::setPalette(DoziTheme::palette(appearance));
        auto* sidebar = new QLabel(QStringLiteral("Sidebar"));
        sidebar->setAutoFillBackground(true);
        auto* content = new QLabel(QStringLiteral("Content"));
        shell = std::make_unique<DoziNavigationShell>(expanded, QStringLiteral("primary"), sidebar, new QWidget, content,
                                                      std::make_shared<SplitLayoutRegistry>(AppEnvironment{}, defaults));
        shell->resize(1000, 600);
        shell->show();
        settleEvents();
    }
    ~ShellStage() { DoziTheme::setEffectiveDark(false); }

    int sidebarWidth() const { return shell->sidebar()->width(); }
    void drag(int position)
    {
        (shell->splitter()->*(&SplitterAccess::moveSplitter))(position, 1);
        settleEvents();
    }
    std::optional<double> storedWidth() const
    {
        const QVariant value = defaults->value(SplitLayoutRegistry::sidebarWidthKey("primary"));
        return value.isValid() ? std::optional<double>(value.toDouble()) : std::nullopt;
    }

    std::shared_ptr<MemoryUserDefaults> defaults;
    std::unique_ptr<DoziNavigationShell> shell;
};

int distance(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

} // namespace

TEST(DoziNavigationShell, CompactShowsTheRail)
{
    for (Appearance appearance : {Appearance::light, Appearance::dark}) {
        ShellStage stage(false, std::make_shared<MemoryUserDefaults>(), appearance);
        auto* rail = stage.shell->findChild<QWidget*>(DoziNavigationShell::railName);
        ASSERT_NE(rail, nullptr);
        EXPECT_TRUE(rail->isVisible());
        EXPECT_EQ(rail->accessibleName(), "Dozi.CompactRail");
        EXPECT_EQ(rail->width(), 60);
        EXPECT_EQ(rail->height(), stage.shell->height());
        EXPECT_FALSE(stage.shell->sidebar()->isVisible());
        const QImage image = stage.shell->grab().toImage();
        keepShot(image, appearance == Appearance::dark ? "shell-compact-dark" : "shell-compact-light");
        const QColor canvas = DoziTheme::cgColor(DoziTheme::canvas(), appearance);
        const QColor border = DoziTheme::cgColor(DoziTheme::border(), appearance);
        const QColor half((canvas.red() + border.red()) / 2, (canvas.green() + border.green()) / 2,
                          (canvas.blue() + border.blue()) / 2);
        const QPoint edge = rail->mapTo(stage.shell.get(), QPoint(59, 100));
        EXPECT_LE(distance(QColor(image.pixel(edge)), half), 6);
        EXPECT_LE(distance(QColor(image.pixel(edge - QPoint(1, 0))), canvas), 3);
    }
}

TEST(DoziNavigationShell, ExpandedKeepsTheSidebarWithinItsRange)
{
    for (Appearance appearance : {Appearance::light, Appearance::dark}) {
        ShellStage stage(true, std::make_shared<MemoryUserDefaults>(), appearance);
        keepShot(stage.shell->grab().toImage(),
                 appearance == Appearance::dark ? "shell-expanded-dark" : "shell-expanded-light");
        EXPECT_FALSE(stage.shell->railColumn()->isVisible());
        EXPECT_EQ(stage.shell->splitter()->handle(1)->accessibleName(), DoziNavigationShell::sidebarHandleName);
        stage.drag(100);
        EXPECT_EQ(stage.sidebarWidth(), 184);
        stage.drag(400);
        EXPECT_EQ(stage.sidebarWidth(), 280);
    }
}

TEST(DoziNavigationShell, SidebarWidthIsRemembered)
{
    // First expanded pass with nothing stored: the width it has is stored.
    ShellStage first(true);
    ASSERT_TRUE(waitUntil([&] { return first.storedWidth().has_value(); }));
    EXPECT_EQ(*first.storedWidth(), first.sidebarWidth());
    EXPECT_EQ(first.sidebarWidth(), 224);

    first.drag(250);
    ASSERT_TRUE(waitUntil([&] { return first.storedWidth() == 250.0; }));
    // Compact, then expanded again: the remembered width.
    first.shell->setExpanded(false);
    settleEvents();
    EXPECT_EQ(first.shell->behavior()->previousMode(), false);
    first.shell->setExpanded(true);
    ASSERT_TRUE(waitUntil([&] { return first.sidebarWidth() == 250; }));

    struct Case {
        const char* name;
        double stored;
        int width;
    };
    for (const Case& c : std::vector<Case>{{"stored 300 comes back as 280", 300, 280},
                                           {"stored 260 comes back", 260, 260},
                                           {"stored 150 is ignored", 150, 224}}) {
        SCOPED_TRACE(c.name);
        auto defaults = std::make_shared<MemoryUserDefaults>();
        defaults->setValue(SplitLayoutRegistry::sidebarWidthKey("primary"), c.stored);
        ShellStage stage(true, defaults);
        ASSERT_TRUE(waitUntil([&] { return stage.sidebarWidth() == c.width; }));
        settleEvents();
        EXPECT_EQ(stage.sidebarWidth(), c.width);
    }
}
