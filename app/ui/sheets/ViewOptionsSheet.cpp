#include "ui/sheets/ViewOptionsSheet.h"

#include "common/FileUrl.h"
#include "state/window/AppModel.h"
#include "state/window/PaneModel.h"
#include "ui/kit/sheet/SheetHeading.h"
#include "ui/kit/sheet/SheetStrings.h"
#include "ui/kit/sheet/SheetStyle.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

namespace dozi {

namespace {

template <typename Enum>
QString capitalised(Enum value)
{
    QString name = QString::fromLatin1(EnumNames<Enum>::names[size_t(value)]);
    name[0] = name[0].toUpper();
    return name;
}

constexpr double presetSizes[3] = {80, 120, 160};
const char* const presetTitles[3] = {"Small", "Medium", "Large"};

} // namespace

ViewOptionsSheet::ViewOptionsSheet(PaneModel* pane, AppModel* app, QWidget* parent)
    : QWidget(parent), pane_(pane), app_(app),
      heading_(new SheetHeading(SheetStrings::viewOptionsTitle, QString(), QStringLiteral("slider.horizontal.3"), this)),
      view_(new QComboBox(this)), sort_(new QComboBox(this)), ascending_(new QCheckBox(this)),
      group_(new QComboBox(this)), hidden_(new QCheckBox(this)), slider_(new QSlider(Qt::Horizontal, this)),
      done_(SheetStyle::primaryButton(SheetStrings::done, this))
{
    setWindowTitle(SheetStrings::viewOptionsTitle);
    setFixedWidth(480);
    if (pane)
        heading_->setSubtitle(SheetStrings::appearanceForPrefix + urlName(pane->location())
                              + SheetStrings::appearanceForSuffix);

    for (size_t i = 0; i < EnumNames<BrowserViewMode>::names.size(); ++i)
        view_->addItem(capitalised(BrowserViewMode(i)));
    for (size_t i = 0; i < EnumNames<FileSort>::names.size(); ++i)
        sort_->addItem(capitalised(FileSort(i)));
    group_->addItems({QStringLiteral("None"), QStringLiteral("Kind"), QStringLiteral("Date Added")});
    slider_->setRange(int(AppModel::smallestIconSize) * sliderScale, int(AppModel::largestIconSize) * sliderScale);
    slider_->setSingleStep(sliderScale);
    slider_->setPageStep(10 * sliderScale);

    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    form->setHorizontalSpacing(12);
    form->setVerticalSpacing(10);
    const auto row = [&](const QString& title, QWidget* control) {
        auto* label = SheetStyle::label(title, 13, QFont::Normal, SheetStyle::Colour::ink, this);
        control->setAccessibleName(title);
        form->addRow(label, control);
    };
    row(QStringLiteral("View"), view_);
    row(QStringLiteral("Sort"), sort_);
    row(QStringLiteral("Ascending"), ascending_);
    row(QStringLiteral("Group"), group_);
    row(QStringLiteral("Show Hidden Files"), hidden_);
    row(QStringLiteral("Icon size"), slider_);
    auto* presetRow = new QWidget(this);
    auto* presetLayout = new QHBoxLayout(presetRow);
    presetLayout->setContentsMargins(0, 0, 0, 0);
    for (int i = 0; i < 3; ++i) {
        presets_[i] = SheetStyle::button(QString::fromLatin1(presetTitles[i]), presetRow);
        presets_[i]->setAccessibleName(presets_[i]->text());
        presetLayout->addWidget(presets_[i]);
        connect(presets_[i], &QPushButton::clicked, this,
                [this, size = presetSizes[i]] { change([size](FolderViewPreferences& p) { p.iconSize = size; }); });
    }
    presetLayout->addStretch(1);
    form->addRow(SheetStyle::label(QStringLiteral("Presets"), 13, QFont::Normal, SheetStyle::Colour::ink, this),
                 presetRow);
    presetRow->setAccessibleName(QStringLiteral("Presets"));

    done_->setAccessibleName(done_->text());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 28, 28, 28);
    layout->setSpacing(24);
    layout->addWidget(heading_);
    layout->addLayout(form);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(done_);
    layout->addLayout(buttons);

    follow();
    connect(view_, &QComboBox::currentIndexChanged, this, [this](int index) {
        change([index](FolderViewPreferences& p) { p.view = BrowserViewMode(index); });
    });
    connect(sort_, &QComboBox::currentIndexChanged, this,
            [this](int index) { change([index](FolderViewPreferences& p) { p.sort = FileSort(index); }); });
    connect(ascending_, &QCheckBox::toggled, this,
            [this](bool on) { change([on](FolderViewPreferences& p) { p.ascending = on; }); });
    connect(group_, &QComboBox::currentIndexChanged, this, [this](int index) {
        change([index](FolderViewPreferences& p) { p.grouping = FileGrouping(index); });
    });
    connect(hidden_, &QCheckBox::toggled, this,
            [this](bool on) { change([on](FolderViewPreferences& p) { p.showHidden = on; }); });
    connect(slider_, &QSlider::valueChanged, this, [this](int value) {
        change([value](FolderViewPreferences& p) { p.iconSize = double(value) / sliderScale; });
    });
    connect(done_, &QPushButton::clicked, this, &ViewOptionsSheet::done);
    if (pane)
        connect(pane, &PaneModel::preferencesChanged, this, &ViewOptionsSheet::follow);
}

void ViewOptionsSheet::change(const std::function<void(FolderViewPreferences&)>& edit)
{
    if (following_ || !pane_)
        return;
    FolderViewPreferences preferences = pane_->preferences();
    edit(preferences);
    pane_->setPreferences(preferences);
}

void ViewOptionsSheet::follow()
{
    if (!pane_)
        return;
    const FolderViewPreferences& preferences = pane_->preferences();
    following_ = true;
    view_->setCurrentIndex(int(preferences.view));
    sort_->setCurrentIndex(int(preferences.sort));
    ascending_->setChecked(preferences.ascending);
    group_->setCurrentIndex(int(preferences.grouping));
    hidden_->setChecked(preferences.showHidden);
    // A size the slider cannot show exactly is left alone in the pane.
    slider_->setValue(int(std::lround(preferences.iconSize * sliderScale)));
    following_ = false;
}

void ViewOptionsSheet::done()
{
    QPointer<AppModel> app = app_;
    if (PaneModel* pane = pane_) {
        pane->persistView();
        pane->refresh();
    }
    if (app)
        app->setSheet(std::nullopt);
}

} // namespace dozi
