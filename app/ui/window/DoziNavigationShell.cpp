#include "ui/window/DoziNavigationShell.h"

#include "state/window/SplitMath.h"
#include "ui/theme/DoziTheme.h"
#include "ui/window/SidebarColumnBehavior.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QSplitter>

namespace dozi {

namespace {

// The rail's column: exactly 60 px wide and full height, with a 0.5 px line in the border
// colour on its trailing edge.
class RailColumn : public QWidget {
public:
    explicit RailColumn(QWidget* rail, QWidget* parent) : QWidget(parent)
    {
        setObjectName(DoziNavigationShell::railName);
        setAccessibleName(DoziNavigationShell::railName);
        setFixedWidth(DoziNavigationShell::railWidth);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(rail);
        edge_ = new Edge(this);
    }

protected:
    void resizeEvent(QResizeEvent*) override
    {
        edge_->setGeometry(width() - 1, 0, 1, height());
        edge_->raise();
    }

private:
    class Edge : public QWidget {
    public:
        explicit Edge(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

    protected:
        void paintEvent(QPaintEvent*) override
        {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.fillRect(QRectF(0.5, 0, 0.5, height()), DoziTheme::border().color());
        }
        void changeEvent(QEvent* event) override
        {
            QWidget::changeEvent(event);
            if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange)
                update();
        }
    };
    Edge* edge_;
};

} // namespace

DoziNavigationShell::DoziNavigationShell(bool expanded, const QString& nameSpace, QWidget* sidebar, QWidget* rail,
                                         QWidget* content, std::shared_ptr<SplitLayoutRegistry> layouts, QWidget* parent)
    : QWidget(parent), expanded_(expanded), splitter_(new QSplitter(Qt::Horizontal, this)), sidebar_(sidebar)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(splitter_);

    sidebar->setMinimumWidth(int(SplitMath::sidebarMinimum));
    sidebar->setMaximumWidth(int(SplitMath::sidebarMaximum));
    auto* detail = new QWidget(splitter_);
    auto* detailLayout = new QHBoxLayout(detail);
    detailLayout->setContentsMargins(0, 0, 0, 0);
    detailLayout->setSpacing(0);
    railColumn_ = new RailColumn(rail, detail);
    detailLayout->addWidget(railColumn_);
    detailLayout->addWidget(content, 1);

    splitter_->addWidget(sidebar);
    splitter_->addWidget(detail);
    splitter_->setChildrenCollapsible(false);
    splitter_->setStretchFactor(0, 0);
    splitter_->setStretchFactor(1, 1);
    splitter_->setSizes({int(SplitMath::sidebarIdeal), 1000});
    splitter_->handle(1)->setAccessibleName(sidebarHandleName);

    behavior_ = new SidebarColumnBehavior(splitter_, std::move(layouts));
    behavior_->setNamespace(nameSpace);
    setExpanded(expanded);
}

void DoziNavigationShell::setExpanded(bool expanded)
{
    expanded_ = expanded;
    sidebar_->setVisible(expanded);
    railColumn_->setVisible(!expanded);
    behavior_->setExpanded(expanded);
}

} // namespace dozi
