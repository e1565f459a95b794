#include "ui/workspaces/WorkspaceSheet.h"

#include "common/FileUrl.h"
#include "state/services/AppContext.h"
#include "state/window/AppModel.h"
#include "state/services/MainThread.h"
#include "state/tools/WorkspaceReferenceEdits.h"
#include "ui/kit/ChoiceGroup.h"
#include "ui/kit/SelectableText.h"
#include "ui/kit/sheet/SheetHeading.h"
#include "ui/kit/sheet/SheetStyle.h"
#include "ui/presentation/FolderArtwork.h"
#include "ui/workspaces/ReferencePicker.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace dozi {

namespace {

const QString subtitle = QStringLiteral("Keep useful file and folder references together. Adding or removing a "
                                        "reference leaves the original file exactly where it is.");

// One colour of the palette: its folder on a rounded highlight while chosen.
class ColourButton : public QAbstractButton {
public:
    ColourButton(const QString& colour, QWidget* parent) : QAbstractButton(parent), colour_(colour)
    {
        setCheckable(true);
        setAccessibleName(colour);
        setToolTip(colour);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        setFixedSize(52, 52);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (isChecked()) {
            QColor fill = SheetStyle::colour(SheetStyle::Colour::accent, this);
            fill.setAlphaF(0.13f);
            painter.setPen(Qt::NoPen);
            painter.setBrush(fill);
            painter.drawRoundedRect(QRectF(rect()), 6, 6);
        }
        if (hasFocus()) {
            painter.setPen(QPen(SheetStyle::colour(SheetStyle::Colour::accent, this), 1));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        }
        FolderArtwork::paint(painter, QRectF(4, 4, 44, 44), FolderAppearance(colour_, std::nullopt, std::nullopt));
    }

private:
    QString colour_;
};

QString trimmedOfSpacesAndTabs(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && blank(text[start]))
        ++start;
    while (end > start && blank(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

} // namespace

const QStringList& WorkspaceSheet::colours()
{
    static const QStringList names{QStringLiteral("teal"),  QStringLiteral("sapphire"), QStringLiteral("saffron"),
                                   QStringLiteral("coral"), QStringLiteral("plum"),     QStringLiteral("graphite")};
    return names;
}

bool WorkspaceSheet::nameAcceptable(const QString& name) { return !trimmedOfSpacesAndTabs(name).isEmpty(); }

WorkspaceSheet::WorkspaceSheet(AppModel* app, const std::optional<Workspace>& workspace, QWidget* parent)
    : QWidget(parent), app_(app), workspace_(workspace),
      heading_(new SheetHeading(workspace ? QStringLiteral("Edit Workspace") : QStringLiteral("New Workspace"), subtitle,
                                QStringLiteral("square.stack.3d.up"), this)),
      nameRow_(new QHBoxLayout), name_(new QLineEdit(this)), referenceScroll_(new QScrollArea(this)),
      add_(SheetStyle::button(QStringLiteral("Add File or Folder References…"), this)),
      errorLabel_(SheetStyle::label(QString(), 12, QFont::Normal, this)),
      cancel_(SheetStyle::button(QStringLiteral("Cancel"), this)),
      confirm_(SheetStyle::primaryButton(workspace ? QStringLiteral("Save Changes") : QStringLiteral("Create Workspace"),
                                         this))
{
    setWindowTitle(heading_->title());
    setFixedWidth(540);
    if (workspace_) {
        colour_ = workspace_->color;
        references_ = workspace_->references;
        name_->setText(workspace_->name);
    }
    name_->setPlaceholderText(QStringLiteral("Workspace name"));
    name_->setAccessibleName(QStringLiteral("Workspace name"));
    add_->setAccessibleName(add_->text());
    cancel_->setAccessibleName(cancel_->text());
    confirm_->setAccessibleName(confirm_->text());
    errorLabel_->setWordWrap(true);
    SheetStyle::setColour(errorLabel_, SheetStyle::failure());

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 28, 28, 28);
    layout->setSpacing(20);
    layout->addWidget(heading_);

    nameRow_->setSpacing(16);
    nameRow_->addWidget(name_, 1);
    layout->addLayout(nameRow_);
    showArtwork();

    auto* colourRow = new QHBoxLayout;
    colourRow->setSpacing(8);
    colourGroup_ = new ChoiceGroup(this);
    for (const QString& colour : colours()) {
        auto* button = new ColourButton(colour, this);
        colourGroup_->addButton(button, int(colourButtons_.size()));
        colourButtons_.push_back(button);
        colourRow->addWidget(button);
    }
    connect(colourGroup_, &ChoiceGroup::chosen, this, [this](int id) { setColour(colours()[id]); });
    colourRow->addStretch(1);
    layout->addLayout(colourRow);

    referenceScroll_->setWidgetResizable(true);
    referenceScroll_->setFrameShape(QFrame::NoFrame);
    referenceScroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    referenceScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    referenceScroll_->setMaximumHeight(180);
    referenceScroll_->setAccessibleName(QStringLiteral("References"));
    layout->addWidget(referenceScroll_);

    auto* addRow = new QHBoxLayout;
    addRow->addWidget(add_);
    addRow->addStretch(1);
    layout->addLayout(addRow);
    layout->addWidget(errorLabel_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancel_);
    buttons->addWidget(confirm_);
    layout->addLayout(buttons);

    connect(name_, &QLineEdit::textChanged, this, &WorkspaceSheet::updateConfirm);
    connect(name_, &QLineEdit::returnPressed, this, [this] {
        if (confirm_->isEnabled())
            save();
    });
    connect(add_, &QPushButton::clicked, this, &WorkspaceSheet::chooseReferences);
    connect(cancel_, &QPushButton::clicked, this, &WorkspaceSheet::cancel);
    connect(confirm_, &QPushButton::clicked, this, &WorkspaceSheet::save);

    setColour(colour_);
    showReferences();
    showError();
    updateConfirm();
    name_->setFocus();
}

QString WorkspaceSheet::name() const { return name_->text(); }

QWidget* WorkspaceSheet::referenceArea() const { return referenceScroll_; }

QAbstractButton* WorkspaceSheet::colourButton(const QString& colour) const
{
    const qsizetype index = colours().indexOf(colour);
    return index < 0 ? nullptr : colourButtons_[size_t(index)];
}

void WorkspaceSheet::setColour(const QString& colour)
{
    colour_ = colour;
    colourGroup_->show(int(colours().indexOf(colour)));
    showArtwork();
}

void WorkspaceSheet::showArtwork()
{
    QWidget* artwork = new FolderArtwork(FileKind::folder, FolderAppearance(colour_, std::nullopt, std::nullopt), 96,
                                         nullptr, this);
    artwork->setAccessibleName(QStringLiteral("Workspace folder"));
    if (artwork_) {
        // The row hands back the old widget's item, which is ours to free.
        delete nameRow_->replaceWidget(artwork_, artwork);
        artwork_->deleteLater();
    } else {
        nameRow_->insertWidget(0, artwork);
    }
    artwork_ = artwork;
}

void WorkspaceSheet::addReferences(const QList<QUrl>& urls)
{
    for (const QUrl& url : urls)
        if (std::find(references_.begin(), references_.end(), url) == references_.end())
            references_.push_back(url);
    showReferences();
}

void WorkspaceSheet::removeReference(const QUrl& url)
{
    std::erase(references_, url);
    showReferences();
}

void WorkspaceSheet::showReferences()
{
    referenceScroll_->setVisible(!references_.empty());
    auto* rows = new QWidget;
    auto* list = new QVBoxLayout(rows);
    list->setContentsMargins(0, 0, 12, 0);
    list->setSpacing(8);
    for (const QUrl& url : references_) {
        auto* row = new QHBoxLayout;
        auto* path = new SelectableText(url.isLocalFile() ? url.toLocalFile() : url.toString(), rows);
        path->setFont(SheetStyle::font(11));
        path->setLineLimit(2);
        path->setAccessibleName(path->text());
        row->addWidget(path, 1);
        auto* remove = new QToolButton(rows);
        remove->setAutoRaise(true);
        remove->setIcon(QIcon(SheetStyle::symbol(QStringLiteral("minus.circle"), 16,
                                                 SheetStyle::colour(SheetStyle::Colour::secondaryInk, this))));
        remove->setToolTip(QStringLiteral("Remove reference. Original file stays in place."));
        remove->setAccessibleName(QStringLiteral("Remove reference to ") + urlName(url));
        connect(remove, &QToolButton::clicked, this, [this, url] { removeReference(url); });
        row->addWidget(remove, 0, Qt::AlignTop);
        list->addLayout(row);
    }
    list->addStretch(1);
    referenceScroll_->setWidget(rows); // deletes the previous rows
    referenceRows_ = rows;
    referenceScroll_->setFixedHeight(std::min(180, rows->sizeHint().height()));
}

void WorkspaceSheet::showError()
{
    errorLabel_->setText(error_.value_or(QString()));
    errorLabel_->setAccessibleName(errorLabel_->text());
    errorLabel_->setVisible(error_.has_value());
}

void WorkspaceSheet::updateConfirm() { confirm_->setEnabled(!saving_ && nameAcceptable(name_->text())); }

void WorkspaceSheet::chooseReferences()
{
    ReferencePicker::choose(this, ReferencePicker::activeFolder(app_), [this](QList<QUrl> chosen) { addReferences(chosen); });
}

void WorkspaceSheet::cancel()
{
    if (app_)
        app_->setSheet(std::nullopt);
}

QString WorkspaceSheet::removedElsewhereText()
{
    return QStringLiteral("This workspace was removed in another window. Keep your changes as a new workspace, or "
                          "discard them.");
}

void WorkspaceSheet::save()
{
    if (!app_ || saving_ || !nameAcceptable(name_->text()))
        return;
    saving_ = true;
    updateConfirm();
    std::shared_ptr<WorkspaceRepository> repository = app_->workspaceRepository();
    const QString name = name_->text();
    const std::vector<QUrl> references = references_;
    const QString colour = colour_;
    // Once the workspace is known to be gone, only a new one is made, and only on request.
    const std::optional<Workspace> original = removedElsewhere_ ? std::nullopt : workspace_;
    std::optional<Workspace> edited = original;
    if (edited) {
        edited->name = name;
        edited->references = references;
        edited->color = colour;
    }
    // Whether it was stored: not when the workspace was removed elsewhere meanwhile.
    QFuture<Result<bool>> stored = QtConcurrent::run([repository, original, edited, name, references, colour]() -> Result<bool> {
        // Only what this sheet changed goes onto the workspace as stored now: another
        // window's or process's change made while the sheet was open stays.
        if (edited) {
            Result<std::optional<Workspace>> saved = WorkspaceReferenceEdits::saveEdit(*repository, *original, *edited);
            if (!saved.ok())
                return saved.error();
            return saved->has_value();
        }
        Result<Workspace> created = repository->create(name, references, colour);
        if (!created.ok())
            return created.error();
        return true;
    });
    QPointer<WorkspaceSheet> self(this);
    whenFinished(stored, this, [self](Result<bool> status) {
        if (!self)
            return;
        if (!status.ok() || !*status) {
            self->saving_ = false;
            if (status.ok())
                self->showRemovedElsewhere();
            else
                self->error_ = status.error().text();
            self->showError();
            self->updateConfirm();
            return;
        }
        QPointer<AppModel> app = self->app_;
        if (!app)
            return;
        // Closing only once the library shows the saved workspace.
        whenFinished(app->loadLibrary(), app, [app] {
            if (app)
                app->setSheet(std::nullopt);
        });
    });
}

void WorkspaceSheet::showRemovedElsewhere()
{
    removedElsewhere_ = true;
    error_ = removedElsewhereText();
    for (auto [button, text] : {std::pair(confirm_, QStringLiteral("Keep as New Workspace")),
                                std::pair(cancel_, QStringLiteral("Discard Changes"))}) {
        button->setText(text);
        button->setAccessibleName(text);
    }
    // The list no longer holds it: the window shows what is stored.
    if (app_)
        app_->loadLibrary();
}

} // namespace dozi
