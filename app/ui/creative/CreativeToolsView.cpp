#include "ui/creative/CreativeToolsView.h"

#include "state/window/AppModel.h"
#include "ui/creative/AssetLensView.h"
#include "ui/creative/FolderCheckpointsView.h"
#include "ui/kit/ChoiceGroup.h"
#include "ui/kit/ScreenFit.h"
#include "ui/kit/sheet/SheetStyle.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace dozi {

namespace {

using SheetStyle::Colour;

// One half of the segmented picker: the selected half is filled with the accent.
class Segment : public QPushButton {
public:
    Segment(const QString& text, bool leading, QWidget* parent) : QPushButton(text, parent), leading_(leading)
    {
        setCheckable(true);
        setAutoDefault(false);
        setAccessibleName(text);
        setFont(SheetStyle::font(12, QFont::Medium));
        setFixedHeight(24);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF area = QRectF(rect()).adjusted(leading_ ? 0.5 : 0, 0.5, leading_ ? 0 : -0.5, -0.5);
        QPainterPath shape;
        shape.addRoundedRect(area.adjusted(leading_ ? 0 : -8, 0, leading_ ? 8 : 0, 0), 6, 6);
        painter.setClipRect(rect());
        const QColor fill = isChecked() ? SheetStyle::colour(Colour::accent, this) : SheetStyle::colour(Colour::card, this);
        painter.fillPath(shape, fill);
        painter.setPen(QPen(SheetStyle::colour(Colour::border, this), 1));
        painter.drawPath(shape);
        if (hasFocus()) {
            painter.setPen(QPen(SheetStyle::colour(Colour::accent, this), 2));
            painter.drawPath(shape);
        }
        painter.setPen(isChecked() ? SheetStyle::colour(Colour::onAccent, this) : SheetStyle::colour(Colour::ink, this));
        painter.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    bool leading_;
};

} // namespace

CreativeToolsView::CreativeToolsView(AppModel* app, QWidget* parent) : QWidget(parent), app_(app)
{
    setWindowTitle(QStringLiteral("Creative Tools"));
    ScreenFit::fixSizeWithin(this, QSize(width, height));
    SheetStyle::setColour(this, Colour::ink);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 22, 0, 0);
    layout->setSpacing(0);

    picker_ = new QWidget(this);
    picker_->setAccessibleName(QStringLiteral("Creative Tools"));
    picker_->setFixedWidth(350);
    auto* pickerLayout = new QHBoxLayout(picker_);
    pickerLayout->setContentsMargins(0, 0, 0, 0);
    pickerLayout->setSpacing(0);
    segments_ = new ChoiceGroup(this);
    const QString names[] = {QStringLiteral("Asset Lens"), QStringLiteral("Folder Checkpoints")};
    for (int i = 0; i < 2; ++i) {
        auto* segment = new Segment(names[i], i == 0, picker_);
        segments_->addButton(segment, i);
        pickerLayout->addWidget(segment);
    }
    connect(segments_, &ChoiceGroup::chosen, this, &CreativeToolsView::setTab);
    layout->addWidget(picker_, 0, Qt::AlignHCenter);

    tool_ = new AssetLensView(app_, this);
    layout->addWidget(tool_, 1);
    segments_->show(0);
}

QAbstractButton* CreativeToolsView::segment(int tab) const { return segments_->button(tab == 0 ? 0 : 1); }

void CreativeToolsView::setTab(int tab)
{
    const bool assetLens = tab == 0;
    const bool showingAssetLens = tab_ == 0;
    tab_ = tab;
    segments_->show(tab == 0 ? 0 : 1);
    if (assetLens == showingAssetLens && tool_)
        return;
    // The tool going away cancels and disowns its work in its destructor.
    delete tool_;
    QWidget* made = assetLens ? static_cast<QWidget*>(new AssetLensView(app_, this))
                              : static_cast<QWidget*>(new FolderCheckpointsView(app_, this));
    tool_ = made;
    static_cast<QVBoxLayout*>(layout())->addWidget(made, 1);
    made->show();
}

AssetLensView* CreativeToolsView::assetLens() const { return qobject_cast<AssetLensView*>(tool_); }

FolderCheckpointsView* CreativeToolsView::checkpoints() const { return qobject_cast<FolderCheckpointsView*>(tool_); }

void CreativeToolsView::done()
{
    if (AssetLensView* lens = assetLens())
        lens->done();
    else if (FolderCheckpointsView* folder = checkpoints())
        folder->done();
    else if (app_)
        app_->setSheet(std::nullopt);
}

void CreativeToolsView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), SheetStyle::colour(Colour::canvas, this));
}

} // namespace dozi
