#include "ui/settings/SuggestionsSettingsPane.h"

#include "common/FileUrl.h"
#include "downloads/SuggestionMemoryStore.h"
#include "state/services/AppContext.h"
#include "state/window/AppModel.h"
#include "state/services/DoziServices.h"
#include "state/services/Seams.h"
#include "state/services/DetachedWork.h"
#include "state/services/MainThread.h"
#include "ui/kit/DisplayNames.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/settings/DoziSettingsView.h"
#include "ui/kit/LazyRowList.h"
#include "ui/theme/DoziTheme.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QSaveFile>
#include <QVBoxLayout>
#include <QtConcurrent>

namespace dozi {

namespace {

constexpr int rowHeight = 44;
constexpr int rowSpacing = 4;
// The list grows to this many rows, then scrolls.
constexpr int visibleRows = 6;

void clearRows(QVBoxLayout* rows)
{
    while (QLayoutItem* item = rows->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Out of the list at once (a row's own button may be what is clearing it, so the
            // deletion itself waits for the event loop).
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
}

QString shownPath(const QUrl& url) { return url.isLocalFile() ? url.toLocalFile() : url.toString(); }

ElidedLabel* pathLabel(const QUrl& url, const DoziColor& colour, QWidget* parent)
{
    auto* label = new ElidedLabel(shownPath(url), parent);
    label->setElideMode(Qt::ElideMiddle);
    label->setColor(colour);
    label->setAccessibleName(shownPath(url));
    return label;
}

} // namespace

const std::array<std::pair<QString, int>, 3>& SuggestionsSettingsPane::retentionChoices()
{
    static const std::array<std::pair<QString, int>, 3> choices{{
        {QStringLiteral("30 days"), 30},
        {QStringLiteral("90 days"), 90},
        {QStringLiteral("Until removed"), 0},
    }};
    return choices;
}

QByteArray SuggestionsSettingsPane::exportBytes(const std::vector<SuggestionMemoryRecord>& records)
{
    QJsonArray array;
    for (const SuggestionMemoryRecord& record : records)
        array.append(record.toJson());
    // QJsonObject keeps its keys sorted; "/" appears only inside strings (URLs), never in a key
    // or a number, so escaping it in the text leaves the JSON equal.
    QByteArray text = QJsonDocument(array).toJson(QJsonDocument::Indented);
    text.replace("/", "\\/");
    return text;
}

SuggestionsSettingsPane::SuggestionsSettingsPane(DoziSettingsView& view, QWidget* parent)
    : SettingsForm(QStringLiteral("Suggestions"), parent), view_(&view), services_(view.services())
{
    using Colour = SheetStyle::Colour;
    SettingsSection* local = addSection(QStringLiteral("Local suggestions"));
    suggest_ = new QCheckBox(QStringLiteral("Suggest filing destinations"), local->card());
    learn_ = new QCheckBox(QStringLiteral("Learn from approved filing actions"), local->card());
    for (QCheckBox* toggle : {suggest_, learn_}) {
        toggle->setAccessibleName(toggle->text());
        local->addRow(toggle);
    }
    auto* keepLine = local->addLine();
    QLabel* keepLabel =
        SheetStyle::namedLabel(QStringLiteral("Keep learned choices"), 13, QFont::Normal, Colour::ink, local->card());
    keepLine->addWidget(keepLabel);
    keepLine->addStretch(1);
    retention_ = new QComboBox(local->card());
    retention_->setAccessibleName(keepLabel->text());
    for (const auto& [label, days] : retentionChoices())
        retention_->addItem(label, days);
    keepLine->addWidget(retention_);
    local->addNote(QStringLiteral("Learning starts off. No contents or history are sent to a model. Allow the source "
                                  "and destination folders before learning a filing choice."),
                   10);

    SettingsSection* allowed = addSection(QStringLiteral("Allowed folders"));
    allowed_ = new QWidget(allowed->card());
    allowed_->setObjectName(QStringLiteral("allowedFolders"));
    allowedRows_ = new QVBoxLayout(allowed_);
    allowedRows_->setContentsMargins(0, 0, 0, 0);
    allowed->addRow(allowed_);
    QPushButton* allow = allowed->addButton(QStringLiteral("Allow Folder…"));

    SettingsSection* excluded = addSection(QStringLiteral("Excluded folders"));
    excluded_ = new QWidget(excluded->card());
    excluded_->setObjectName(QStringLiteral("excludedFolders"));
    excludedRows_ = new QVBoxLayout(excluded_);
    excludedRows_->setContentsMargins(0, 0, 0, 0);
    excluded->addRow(excluded_);
    QPushButton* exclude = excluded->addButton(QStringLiteral("Exclude Folder…"));

    SettingsSection* learned = addSection(QStringLiteral("Learned choices · 0"));
    learnedHeader_ = learned->header();
    learnedHeader_->setObjectName(QStringLiteral("learnedHeader"));
    list_ = new LazyRowList(learned->card());
    list_->setAccessibleName(QStringLiteral("Learned choices"));
    list_->setSpacing(rowSpacing);
    list_->setFrameShape(QFrame::NoFrame);
    list_->viewport()->setAutoFillBackground(false);
    LazyRowList::Source source;
    source.count = [this] { return view_ ? int(view_->records().size()) : 0; };
    source.key = [this](int index) { return uuidText(view_->records()[size_t(index)].id); };
    source.estimatedHeight = [](int, int) { return rowHeight; };
    source.make = [this](int index, QWidget* parent) { return makeRow(index, parent); };
    list_->setSource(std::move(source));
    learned->addRow(list_);
    auto* actions = learned->addLine();
    QPushButton* exportButton = SheetStyle::button(QStringLiteral("Export…"), learned->card());
    forgetAll_ = SheetStyle::button(QStringLiteral("Forget All"), learned->card());
    for (QPushButton* button : {exportButton, forgetAll_}) {
        button->setAccessibleName(button->text());
        actions->addWidget(button);
    }
    actions->addStretch(1);
    // The destructive role: the title in the failure colour (dimmed while disabled).
    QPalette destructive = forgetAll_->palette();
    destructive.setColor(QPalette::Active, QPalette::ButtonText, SheetStyle::failure());
    destructive.setColor(QPalette::Inactive, QPalette::ButtonText, SheetStyle::failure());
    forgetAll_->setPalette(destructive);
    learned->addNote(QStringLiteral("Forgetting suggestions leaves file-operation receipts and layout preferences "
                                    "intact."),
                     10);
    finish();

    connect(suggest_, &QCheckBox::toggled, this, [this](bool on) {
        changePolicy([on](SuggestionMemoryPreferences& policy) { policy.suggestionsEnabled = on; });
    });
    connect(learn_, &QCheckBox::toggled, this, [this](bool on) {
        changePolicy([on](SuggestionMemoryPreferences& policy) { policy.enabled = on; });
    });
    connect(retention_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index < 0)
            return;
        const int days = retentionChoices()[size_t(index)].second;
        changePolicy([days](SuggestionMemoryPreferences& policy) { policy.retentionDays = days; });
    });
    connect(allow, &QPushButton::clicked, this, [this] { chooseMemoryRoot(false); });
    connect(exclude, &QPushButton::clicked, this, [this] { chooseMemoryRoot(true); });
    connect(exportButton, &QPushButton::clicked, this, &SuggestionsSettingsPane::exportMemory);
    connect(forgetAll_, &QPushButton::clicked, this, &SuggestionsSettingsPane::forgetAll);
    connect(&view, &DoziSettingsView::policyChanged, this, &SuggestionsSettingsPane::followPolicy);
    connect(&view, &DoziSettingsView::recordsChanged, this, &SuggestionsSettingsPane::followRecords);
    shownControls_ = controls(view.policy());
    followPolicy();
    followRecords();
}

SuggestionsSettingsPane::Controls SuggestionsSettingsPane::controls(const SuggestionMemoryPreferences& policy)
{
    return {policy.suggestionsEnabled, policy.enabled, policy.retentionDays};
}

void SuggestionsSettingsPane::showEvent(QShowEvent* event)
{
    SettingsForm::showEvent(event);
    // Showing the pane saves nothing: the controls start from the policy as it is.
    if (view_)
        shownControls_ = controls(view_->policy());
}

void SuggestionsSettingsPane::changePolicy(const std::function<void(SuggestionMemoryPreferences&)>& change)
{
    if (!view_)
        return;
    SuggestionMemoryPreferences policy = view_->policy();
    change(policy);
    view_->setPolicy(policy);
}

void SuggestionsSettingsPane::followPolicy()
{
    if (!view_)
        return;
    const SuggestionMemoryPreferences& policy = view_->policy();
    {
        const QSignalBlocker blockSuggest(suggest_);
        const QSignalBlocker blockLearn(learn_);
        const QSignalBlocker blockRetention(retention_);
        suggest_->setChecked(policy.suggestionsEnabled);
        learn_->setChecked(policy.enabled);
        int index = -1;
        for (size_t i = 0; i < retentionChoices().size(); ++i)
            if (retentionChoices()[i].second == policy.retentionDays)
                index = int(i);
        retention_->setCurrentIndex(index);
    }
    showRoots(allowed_, allowedRows_, policy.allowedRoots, false);
    showRoots(excluded_, excludedRows_, policy.excludedRoots, true);
    // A change of the three controls while the pane shows is saved, whoever made it.
    const Controls now = controls(policy);
    const bool changed = now != shownControls_;
    shownControls_ = now;
    if (changed && isVisible())
        savePolicy();
}

void SuggestionsSettingsPane::showRoots(QWidget* list, QVBoxLayout* rows, const std::vector<QUrl>& roots,
                                        bool excluded)
{
    clearRows(rows);
    for (const QUrl& root : roots) {
        auto* row = new QWidget(list);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->addWidget(pathLabel(root, DoziTheme::ink(), row), 1);
        QPushButton* remove = SheetStyle::button(QStringLiteral("Remove"), row);
        remove->setAccessibleName(remove->text());
        remove->setAccessibleDescription(shownPath(root));
        line->addWidget(remove);
        connect(remove, &QPushButton::clicked, this, [this, root, excluded] { removeRoot(root, excluded); });
        rows->addWidget(row);
    }
    list->setVisible(!roots.empty());
}

void SuggestionsSettingsPane::followRecords()
{
    if (!view_)
        return;
    const QString header = QStringLiteral("Learned choices · ") + QString::number(view_->records().size());
    SheetStyle::setNamedText(learnedHeader_, header);
    forgetAll_->setEnabled(!view_->records().empty());
    list_->reload();
    const int shown = std::min(int(view_->records().size()), visibleRows);
    list_->setFixedHeight(shown * (rowHeight + rowSpacing) + 2 * list_->frameWidth());
    list_->setVisible(!view_->records().empty());
}

QWidget* SuggestionsSettingsPane::makeRow(int index, QWidget* parent)
{
    const SuggestionMemoryRecord record = view_->records()[size_t(index)];
    auto* row = new QWidget(parent);
    row->setFixedHeight(rowHeight);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 2, 0, 2);
    auto* text = new QVBoxLayout;
    text->setSpacing(1);
    auto* title = new ElidedLabel(lastPathComponent(record.source), row);
    title->setColor(DoziTheme::ink());
    title->setAccessibleName(title->text());
    text->addWidget(title);
    ElidedLabel* destination = pathLabel(record.destination, DoziTheme::secondaryInk(), row);
    destination->setFont(SheetStyle::font(10));
    text->addWidget(destination);
    line->addLayout(text, 1);
    QPushButton* edit = SheetStyle::button(QStringLiteral("Edit"), row);
    QPushButton* forgetButton = SheetStyle::button(QStringLiteral("Forget"), row);
    for (QPushButton* button : {edit, forgetButton}) {
        button->setAccessibleName(button->text());
        button->setAccessibleDescription(title->text());
        line->addWidget(button);
    }
    connect(edit, &QPushButton::clicked, this, [this, record] { editRecord(record); });
    const QUuid id = record.id;
    connect(forgetButton, &QPushButton::clicked, this, [this, id] { forget(id); });
    return row;
}

void SuggestionsSettingsPane::savePolicy()
{
    if (!view_ || !view_->memory())
        return;
    // Each save is its own task; the last to finish is what the list shows.
    const SuggestionMemoryPreferences copy = view_->policy();
    std::shared_ptr<SuggestionMemoryStore> memory = view_->memory();
    whenFinished(QtConcurrent::run([memory, copy]() -> Result<std::vector<SuggestionMemoryRecord>> {
        if (Status configured = memory->configure(copy); !configured.ok())
            return configured.error();
        return memory->records();
    }), this, [this](Result<std::vector<SuggestionMemoryRecord>> records) {
        if (view_) {
            if (records.ok())
                view_->setRecords(std::move(records).value());
            else
                view_->showFailure(records.error());
        }
        Q_EMIT policySaved();
    });
}

void SuggestionsSettingsPane::chooseMemoryRoot(bool excluded)
{
    if (!services_ || !services_->context() || !services_->context()->folderChooser)
        return;
    QPointer<SuggestionsSettingsPane> self(this);
    services_->context()->folderChooser->chooseFolder([self, excluded](std::optional<QUrl> folder) {
        if (!self || !folder || !self->view_)
            return;
        // A folder already in the list leaves it as it is, but the preferences are saved again.
        self->changePolicy([&](SuggestionMemoryPreferences& policy) {
            std::vector<QUrl>& roots = excluded ? policy.excludedRoots : policy.allowedRoots;
            if (std::find(roots.begin(), roots.end(), *folder) == roots.end())
                roots.push_back(*folder);
        });
        self->savePolicy();
    });
}

void SuggestionsSettingsPane::removeRoot(const QUrl& root, bool excluded)
{
    changePolicy([&](SuggestionMemoryPreferences& policy) {
        std::vector<QUrl>& roots = excluded ? policy.excludedRoots : policy.allowedRoots;
        std::erase(roots, root);
    });
    savePolicy();
}

void SuggestionsSettingsPane::forget(const QUuid& id)
{
    if (!view_ || !view_->memory())
        return;
    std::shared_ptr<SuggestionMemoryStore> memory = view_->memory();
    whenFinished(QtConcurrent::run([memory, id] { return memory->remove(id); }), this, [this](Status removed) {
        if (!view_)
            return;
        if (removed.ok())
            view_->reloadMemory();
        else
            view_->showFailure(removed.error());
    });
}

void SuggestionsSettingsPane::forgetAll()
{
    if (!view_ || !view_->memory())
        return;
    std::shared_ptr<SuggestionMemoryStore> memory = view_->memory();
    whenFinished(QtConcurrent::run([memory] { return memory->clear(); }), this, [this](Status cleared) {
        if (!view_)
            return;
        if (cleared.ok())
            view_->reloadMemory();
        else
            view_->showFailure(cleared.error());
    });
}

void SuggestionsSettingsPane::editRecord(const SuggestionMemoryRecord& record)
{
    if (!services_ || !services_->context() || !services_->context()->folderChooser)
        return;
    QPointer<SuggestionsSettingsPane> self(this);
    services_->context()->folderChooser->chooseFolder(
        [self, record](std::optional<QUrl> folder) {
            if (!self || !folder || !self->view_ || !self->view_->memory())
                return;
            // The item's own name under the chosen folder: the form learned records have.
            SuggestionMemoryRecord copy = record;
            copy.destination = childUrl(*folder, lastPathComponent(record.destination));
            std::shared_ptr<SuggestionMemoryStore> memory = self->view_->memory();
            whenFinished(QtConcurrent::run([memory, copy] { return memory->saveEdit(copy); }), self.data(),
                         [self](Result<bool> saved) {
                             if (!self || !self->view_)
                                 return;
                             if (!saved.ok())
                                 return self->view_->showFailure(saved.error());
                             // Forgotten meanwhile elsewhere: it stays forgotten, and the list follows.
                             if (!*saved)
                                 self->view_->setMessage(removedElsewhereText());
                             self->view_->reloadMemory();
                         });
        },
        QString(), QStringLiteral("Choose Destination"));
}

void SuggestionsSettingsPane::exportMemory()
{
    if (!view_ || !services_ || !services_->context() || !services_->context()->filePanels)
        return;
    // The list as last loaded, not asked of the store again.
    const QByteArray bytes = exportBytes(view_->records());
    QPointer<DoziSettingsView> view = view_;
    FilePanels::SaveFile request{QString(), exportName, {QStringLiteral("application/json")}};
    services_->context()->filePanels->saveFile(request, [view, bytes](std::optional<QUrl> file) {
        if (!file || !view)
            return;
        // Written off the main thread: the chosen folder may be on a mount that stopped answering.
        whenFinished(runDetached([path = file->toLocalFile(), bytes] {
                         QSaveFile out(path);
                         if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
                             return std::optional<QString>(out.errorString());
                         return std::optional<QString>();
                     }),
                     view, [view](const std::optional<QString>& failure) {
                         if (failure && view)
                             view->setMessage(*failure);
                     });
    });
}

} // namespace dozi
