#include "ui/smartclean/SmartCleanView.h"

#include "common/FileUrl.h"
#include "platform/FileManagerReveal.h"
#include "platform/QtFolderChooser.h"
#include "presentation/FolderAppearance.h"
#include "smartreview/FinderTrashController.h"
#include "state/tools/SmartCleanState.h"
#include "ui/kit/LazyRowList.h"
#include "ui/kit/PlainToolTip.h"
#include "ui/kit/sheet/SheetStyle.h"
#include "ui/presentation/FolderArtwork.h"
#include "ui/smartclean/SmartCleanLabels.h"

#include <QDir>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace dozi {

namespace {

using SheetStyle::Colour;

} // namespace

SmartCleanView::SmartCleanView(AppModel* app, QWidget* parent)
    : SmartCleanView(app, new SmartCleanState(app, &FinderTrashController::shared()), parent)
{
}

SmartCleanView::SmartCleanView(AppModel* app, SmartCleanState* state, QWidget* parent)
    : QWidget(parent), app_(app), state_(state)
{
    state_->setParent(this);
    setAccessibleName(QStringLiteral("Smart Clean"));
    setWindowTitle(QStringLiteral("Smart Clean"));
    setFixedSize(940, 780);
    reveal = [](const QUrl& item) { FileManagerReveal::reveal(item); };
    chooseFolders = [this](const QString& title, const QString& message, bool multiple,
                           std::function<void(std::vector<QUrl>)> done) {
        QtFolderChooser::Request request;
        request.title = title;
        request.message = message;
        request.multiple = multiple;
        request.startFolder = QDir::homePath();
        request.parent = window();
        QtFolderChooser::open(request, std::move(done));
    };
    build();
    connect(state_, &SmartCleanState::changed, this, &SmartCleanView::showState);
    connect(state_, &SmartCleanState::resultChanged, this, &SmartCleanView::reloadRows);
    // A change of the selection comes with `changed`, which brings the rows up to date.
    showState();
}

bool SmartCleanView::cancelActionEnabled() const { return !state_->closeBlocked(); }

void SmartCleanView::performCancelAction() { state_->close(); }

void SmartCleanView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!restored_) {
        restored_ = true;
        state_->restoreFinderHandoff();
    }
}

void SmartCleanView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && results_)
        refreshRows();
}

// --- Frame ---

void SmartCleanView::build()
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(26, 26, 26, 26);
    column->setSpacing(16);
    column->addWidget(buildHeading());
    column->addWidget(buildScope());

    results_ = new LazyRowList(this);
    results_->setAccessibleName(QStringLiteral("Smart Clean results"));
    results_->setFrameShape(QFrame::NoFrame);
    results_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    results_->setSpacing(0);
    results_->setSource(LazyRowList::Source{
        [this] { return rowCount(); },
        [this](int index) { return rowKey(index); },
        [this](int index, int) { return estimatedHeight(index); },
        [this](int index, QWidget* parent) { return makeRow(index, parent); },
        [this](int index, QWidget* row) { updateRow(index, row); },
        {},
    });
    column->addWidget(results_, 1);

    error_ = SheetStyle::label(QString(), 11, QFont::Normal, this);
    SheetStyle::setColour(error_, SheetStyle::failure());
    error_->setWordWrap(true);
    error_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(error_);
    column->addWidget(buildTrashPanel());
    column->addWidget(SheetStyle::divider(this));
    column->addLayout(buildFooter());
}

QWidget* SmartCleanView::buildHeading()
{
    auto* heading = new QWidget(this);
    auto* row = new QHBoxLayout(heading);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);
    row->setAlignment(Qt::AlignTop);
    auto* artwork = new FolderArtwork(FileKind::folder, FolderAppearance(QStringLiteral("teal"), QStringLiteral("sparkles"),
                                                                         std::nullopt),
                                      58, nullptr, heading);
    row->addWidget(artwork, 0, Qt::AlignTop);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(5);
    QLabel* title = SmartCleanLabels::named(QStringLiteral("Smart Clean"), 26, QFont::DemiBold, Colour::ink, heading);
    QFont titleFont = title->font();
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.5);
    title->setFont(titleFont);
    lines->addWidget(title);
    lines->addWidget(SmartCleanLabels::named(QStringLiteral("Nine focused reviews. You decide what stays and what goes to Trash."), 12,
                          QFont::Normal, Colour::secondaryInk, heading));
    lines->addStretch(1);
    row->addLayout(lines, 1);
    scan_ = SheetStyle::primaryButton(QStringLiteral("Scan Folder"), heading);
    scan_->setDefault(false);
    scan_->setAutoDefault(false);
    connect(scan_, &QPushButton::clicked, state_, &SmartCleanState::scan);
    row->addWidget(scan_, 0, Qt::AlignTop);
    return heading;
}

QLayout* SmartCleanView::buildFooter()
{
    auto* footer = new QHBoxLayout;
    footer->setSpacing(12);
    stop_ = SheetStyle::button(QStringLiteral("Stop Scan"), this);
    stop_->setAccessibleName(stop_->text());
    connect(stop_, &QPushButton::clicked, state_, &SmartCleanState::stopScan);
    footer->addWidget(stop_);
    preparing_ = SheetStyle::busyLine(QStringLiteral("Revalidating the selected files…"), {32, 8},
                                      QStringLiteral("Revalidating"), Colour::secondaryInk, this);
    footer->addWidget(preparing_);
    selection_ = SmartCleanLabels::named(QString(), 11, QFont::Normal, Colour::secondaryInk, this);
    footer->addWidget(selection_);
    footer->addStretch(1);
    close_ = SheetStyle::button(QStringLiteral("Close"), this);
    close_->setAccessibleName(close_->text());
    connect(close_, &QPushButton::clicked, state_, &SmartCleanState::close);
    footer->addWidget(close_);
    review_ = SheetStyle::reviewButton(QStringLiteral("Review Selected for Trash…"), this);
    connect(review_, &QPushButton::clicked, state_, &SmartCleanState::review);
    footer->addWidget(review_);
    return footer;
}

// --- State ---

void SmartCleanView::showState()
{
    const SmartCleanState& s = *state_;
    const bool busy = s.scanning() || s.preparing();
    scan_->setText(s.scanning() ? QStringLiteral("Scanning…")
                   : s.result() ? QStringLiteral("Scan Again")
                                : QStringLiteral("Scan Folder"));
    scan_->setAccessibleName(scan_->text());
    scan_->setEnabled(!busy);

    rootPath_->setText(urlPath(s.root()));
    rootPath_->setToolTip(plainToolTip(urlPath(s.root())));
    rootPath_->setAccessibleName(urlPath(s.root()));
    chooseRoot_->setEnabled(!busy);
    locationsToggle_->setEnabled(!busy);
    locationsPanel_->setVisible(s.scopeExpanded());
    locationsPanel_->setEnabled(!busy);
    {
        const QSignalBlocker one(duplicatesBox_);
        const QSignalBlocker two(downloadsBox_);
        duplicatesBox_->setChecked(s.includeDuplicates());
        downloadsBox_->setChecked(s.downloads());
    }
    showLocations();

    error_->setVisible(s.error().has_value());
    SheetStyle::setNamedText(error_, s.error().value_or(QString()));
    showTrash();

    stop_->setVisible(s.scanning());
    preparing_->setVisible(s.preparing());
    selection_->setVisible(!s.selected().empty());
    if (!s.selected().empty())
        SheetStyle::setNamedText(selection_, s.selectionSummary());
    close_->setEnabled(!s.closeBlocked());
    const FinderTrashController* trash = s.finderTrash();
    review_->setEnabled(!s.selected().empty() && !busy && !(trash && trash->isWorking()));
    refreshRows();
}

} // namespace dozi
