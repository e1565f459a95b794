#include "ui/presentation/FolderAppearanceSheet.h"

#include "common/FileUrl.h"
#include "common/ShownName.h"
#include "presentation/FolderAppearanceStore.h"
#include "state/services/MainThread.h"
#include "state/window/AppModel.h"
#include "state/window/PaneModel.h"
#include "ui/kit/ChoiceGroup.h"
#include "ui/kit/SymbolImages.h"
#include "ui/presentation/FolderArtwork.h"
#include "ui/kit/sheet/SheetHeading.h"
#include "ui/kit/sheet/SheetStyle.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace dozi {

namespace {

constexpr double swatchSize = 56;
constexpr int swatchPadding = 5;

QString lastComponent(const QUrl& url)
{
    QString path = shownPath(url);
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString name = slash >= 0 ? path.mid(slash + 1) : path;
    return name.isEmpty() ? path : name;
}

} // namespace

FolderColourButton::FolderColourButton(const QString& colour, QWidget* parent) : QAbstractButton(parent), colour_(colour)
{
    setCheckable(true);
    setAccessibleName(colour);
    setToolTip(colour);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
}

QSize FolderColourButton::sizeHint() const
{
    return QSize(int(swatchSize) + 2 * swatchPadding,
                 int(std::lround(swatchSize * FolderArtwork::heightRatio)) + 2 * swatchPadding);
}

void FolderColourButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (isChecked()) {
        QColor wash = SheetStyle::colour(SheetStyle::Colour::accent, this);
        wash.setAlphaF(0.13f);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 8, 8);
        painter.fillPath(shape, wash);
    }
    const QRectF frame(swatchPadding, swatchPadding, swatchSize, swatchSize * FolderArtwork::heightRatio);
    // No symbols: the colour alone.
    FolderArtwork::paint(painter, frame, FileKind::folder, FolderAppearance(colour_, QString(), std::nullopt));
    if (hasFocus()) {
        painter.setPen(QPen(SheetStyle::colour(SheetStyle::Colour::accent, this), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
    }
}

const QStringList& FolderAppearanceSheet::colourChoices()
{
    static const QStringList colours{"teal", "sapphire", "saffron", "coral", "plum", "graphite"};
    return colours;
}

const QStringList& FolderAppearanceSheet::symbolChoices()
{
    static const QStringList symbols{"star.fill", "heart.fill", "briefcase.fill", "house.fill",
                                     "photo",     "music.note", "archivebox",     "hammer",
                                     "book.fill", "person.2.fill", "leaf.fill",   "globe"};
    return symbols;
}

QString FolderAppearanceSheet::symbolLabel(const QString& symbol)
{
    QString label = symbol;
    label.remove(QStringLiteral(".fill"));
    bool startsWord = true;
    for (QChar& c : label) {
        if (c.isLetter()) {
            c = startsWord ? c.toUpper() : c.toLower();
            startsWord = false;
        } else {
            startsWord = true;
        }
    }
    return label;
}

QUrl FolderAppearanceSheet::target(const AppModel& app)
{
    for (const FileEntry& entry : app.selectedEntries()) {
        if (entry.isNavigable())
            return entry.url();
    }
    const PaneModel* pane = app.activePane();
    return pane ? pane->location() : QUrl();
}

FolderAppearanceSheet::FolderAppearanceSheet(AppModel* app, FolderAppearanceStore* appearances, QWidget* parent)
    : QWidget(parent), app_(app), appearances_(appearances),
      heading_(new SheetHeading(QStringLiteral("Folder Appearance"), QString(), QStringLiteral("paintpalette"), this)),
      preview_(new FolderArtwork(FileKind::folder, FolderAppearance(color_, std::nullopt, std::nullopt), 180, nullptr,
                                 this)),
      picker_(new QComboBox(this))
{
    setWindowTitle(QStringLiteral("Folder Appearance"));
    setFixedWidth(560);
    // A folder's name is data, never markup.
    heading_->subtitleLabel()->setTextFormat(Qt::PlainText);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 28, 28, 28);
    layout->setSpacing(20);
    layout->addWidget(heading_);
    layout->addWidget(preview_, 0, Qt::AlignHCenter);

    auto* colours = new QHBoxLayout;
    colours->setSpacing(10);
    colourGroup_ = new ChoiceGroup(this);
    for (const QString& colour : colourChoices()) {
        auto* button = new FolderColourButton(colour, this);
        colourGroup_->addButton(button, int(colourButtons_.size()));
        colours->addWidget(button, 0, Qt::AlignVCenter);
        colourButtons_.append(button);
    }
    connect(colourGroup_, &ChoiceGroup::chosen, this, [this](int id) { chooseColour(colourChoices()[id]); });
    colours->addStretch(1);
    layout->addLayout(colours);

    auto* symbolRow = new QHBoxLayout;
    symbolRow->setSpacing(8);
    QLabel* symbolCaption = SheetStyle::label(QStringLiteral("Symbol"), 13, QFont::Normal, SheetStyle::Colour::ink, this);
    symbolRow->addWidget(symbolCaption);
    picker_->setAccessibleName(QStringLiteral("Symbol"));
    // Qt names a combo box by its current item: the caption goes into its description too.
    picker_->setAccessibleDescription(QStringLiteral("Symbol"));
    symbolCaption->setBuddy(picker_);
    picker_->addItem(QStringLiteral("Automatic"), QString());
    const QColor ink = SheetStyle::colour(SheetStyle::Colour::ink, this);
    for (const QString& symbol : symbolChoices())
        picker_->addItem(SymbolImages::tintedIcon(symbol, 16, ink), symbolLabel(symbol), symbol);
    connect(picker_, &QComboBox::currentIndexChanged, this,
            [this](int index) { chooseSymbol(picker_->itemData(index).toString()); });
    symbolRow->addWidget(picker_, 1);
    layout->addLayout(symbolRow);

    // Stored appearances that could not be read: said here, where appearances are chosen.
    problem_ = SheetStyle::label(QString(), 11, QFont::Normal, SheetStyle::Colour::secondaryInk, this);
    problem_->setWordWrap(true);
    layout->addWidget(problem_);
    auto showProblem = [this] {
        const std::optional<QString> problem = appearances_ ? appearances_->readProblem() : std::nullopt;
        // Read by its own text, as every label is.
        problem_->setText(problem.value_or(QString()));
        problem_->setVisible(problem.has_value());
    };
    showProblem();
    if (appearances_)
        connect(appearances_, &FolderAppearanceStore::readProblemChanged, this, showProblem);

    auto* buttons = new QHBoxLayout;
    QPushButton* restore = SheetStyle::button(QStringLiteral("Restore Default"), this);
    restore->setAccessibleName(restore->text());
    QPushButton* cancelButton = SheetStyle::button(QStringLiteral("Cancel"), this);
    cancelButton->setAccessibleName(cancelButton->text());
    QPushButton* saveButton = SheetStyle::primaryButton(QStringLiteral("Save"), this);
    saveButton->setAccessibleName(saveButton->text());
    buttons->addWidget(restore);
    buttons->addStretch(1);
    buttons->addWidget(cancelButton);
    buttons->addWidget(saveButton);
    layout->addLayout(buttons);
    connect(restore, &QPushButton::clicked, this, &FolderAppearanceSheet::restoreDefault);
    connect(cancelButton, &QPushButton::clicked, this, &FolderAppearanceSheet::cancel);
    connect(saveButton, &QPushButton::clicked, this, &FolderAppearanceSheet::save);

    load();
}

void FolderAppearanceSheet::load()
{
    if (!app_)
        return;
    const QUrl url = target(*app_);
    heading_->setSubtitle(QStringLiteral("Choose a jewel colour and a useful symbol for ") + lastComponent(url)
                          + QStringLiteral(". Only changes how this folder looks in Dozi."));
    const FolderAppearance present =
        appearances_ ? appearances_->appearance(url) : FolderAppearance::standard(url);
    color_ = present.color;
    symbol_ = present.symbol.value_or(QString());
    showChoices();
}

void FolderAppearanceSheet::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    load();
}

void FolderAppearanceSheet::chooseColour(const QString& colour)
{
    color_ = colour;
    showChoices();
}

void FolderAppearanceSheet::chooseSymbol(const QString& symbol)
{
    symbol_ = symbol;
    showChoices();
}

void FolderAppearanceSheet::showChoices()
{
    preview_->setAppearance(
        FolderAppearance(color_, symbol_.isEmpty() ? std::nullopt : std::optional<QString>(symbol_), std::nullopt));
    colourGroup_->show(int(colourChoices().indexOf(color_)));
    const QSignalBlocker quiet(picker_);
    const int index = picker_->findData(symbol_);
    if (index >= 0) {
        picker_->setCurrentIndex(index);
    } else {
        // A symbol stored by other means: shown as it is, so saving keeps it.
        picker_->addItem(symbolLabel(symbol_), symbol_);
        picker_->setCurrentIndex(picker_->count() - 1);
    }
}

void FolderAppearanceSheet::save()
{
    const std::optional<QString> symbol = symbol_.isEmpty() ? std::nullopt : std::optional<QString>(symbol_);
    apply(FolderAppearance(color_, symbol, std::nullopt));
}

void FolderAppearanceSheet::restoreDefault() { apply(std::nullopt); }

void FolderAppearanceSheet::apply(const std::optional<FolderAppearance>& appearance)
{
    if (app_ && appearances_) {
        QFuture<Status> saved = appearances_->set(appearance, target(*app_));
        // Refused at once (the stored record is damaged): said here and the sheet stays.
        if (saved.isFinished() && !saved.result().ok()) {
            problem_->setText(saved.result().error().text());
            problem_->setVisible(true);
            return;
        }
        // A save that fails later is said by the window, which outlives the sheet.
        QPointer<AppModel> app = app_;
        whenFinished(saved, app_, [app](Status status) {
            if (app && !status.ok())
                app->setErrorMessage(status.error().text());
        });
        app_->refresh();
    }
    close();
}

void FolderAppearanceSheet::cancel() { close(); }

void FolderAppearanceSheet::close()
{
    if (app_)
        app_->setSheet(std::nullopt);
}

void FolderAppearanceSheet::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        cancel();
        return;
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        save();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace dozi
