#include "ui/settings/LocationsSettingsPane.h"

#include "state/services/AppContext.h"
#include "state/window/AppModel.h"
#include "state/services/DoziServices.h"
#include "state/services/Seams.h"
#include "state/application/SystemIntegration.h"
#include "state/folders/VolumeSource.h"
#include "ui/kit/DisplayNames.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/presentation/FolderArtwork.h"
#include "ui/settings/DoziSettingsView.h"
#include "ui/theme/DoziTheme.h"
#include "state/services/MainThread.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtConcurrent>

namespace dozi {

namespace {

// Clears a list's rows (widgets and their layouts).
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

ElidedLabel* pathLabel(const QUrl& url, SheetStyle::Colour role, QWidget* parent)
{
    const QString path = url.isLocalFile() ? url.toLocalFile() : url.toString();
    auto* label = new ElidedLabel(path, parent);
    label->setElideMode(Qt::ElideMiddle);
    label->setColor(role == SheetStyle::Colour::secondaryInk ? DoziTheme::secondaryInk() : DoziTheme::ink());
    label->setAccessibleName(path);
    return label;
}

} // namespace

QString LocationsSettingsPane::volumeLabel(const QUrl& volume)
{
    QString path = volume.path();
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const QString last = path.section(QLatin1Char('/'), -1);
    return last.isEmpty() ? rootDisplayName() : last;
}

LocationsSettingsPane::LocationsSettingsPane(DoziSettingsView& view, QWidget* parent)
    : SettingsForm(QStringLiteral("Locations"), parent), services_(view.services()),
      source_(view.services()->context() ? view.services()->context()->volumes : nullptr)
{
    SettingsSection* locations = addSection(QStringLiteral("Locations"));
    locations->addNote(QStringLiteral("Dozi respects file permissions and volume availability. Open a folder to "
                                      "access it; a folder your account cannot read shows why."),
                       13);
    QPushButton* open = locations->addButton(QStringLiteral("Open a Folder…"));
    QPushButton* add = locations->addButton(QStringLiteral("Add a Favourite…"));
    favourites_ = new QWidget(locations->card());
    favourites_->setObjectName(QStringLiteral("favourites"));
    favouriteRows_ = new QVBoxLayout(favourites_);
    favouriteRows_->setContentsMargins(0, 0, 0, 0);
    favouriteRows_->setSpacing(6);
    locations->addRow(favourites_);

    SettingsSection* mounted = addSection(QStringLiteral("Mounted volumes"));
    volumeList_ = new QWidget(mounted->card());
    volumeList_->setObjectName(QStringLiteral("volumes"));
    volumeRows_ = new QVBoxLayout(volumeList_);
    volumeRows_->setContentsMargins(0, 0, 0, 0);
    volumeRows_->setSpacing(6);
    mounted->addRow(volumeList_);
    QPushButton* server = mounted->addButton(QStringLiteral("Connect to Server…"));
    finish();

    connect(open, &QPushButton::clicked, this, [this] {
        if (services_)
            services_->chooseFolder();
    });
    connect(add, &QPushButton::clicked, this, &LocationsSettingsPane::addFavourite);
    connect(server, &QPushButton::clicked, this, [this] {
        if (services_ && services_->integration())
            services_->integration()->connectToServer();
    });
    connect(services_, &DoziServices::activeModelChanged, this, &LocationsSettingsPane::followActiveModel);
    if (source_)
        connect(source_.get(), &VolumeSource::changed, this, &LocationsSettingsPane::readVolumes);
    followActiveModel();
}

void LocationsSettingsPane::showEvent(QShowEvent* event)
{
    SettingsForm::showEvent(event);
    readVolumes();
}

void LocationsSettingsPane::followActiveModel()
{
    AppModel* model = services_ ? services_->activeModel() : nullptr;
    if (model_ != model) {
        if (model_)
            disconnect(model_, nullptr, this, nullptr);
        model_ = model;
        if (model_)
            connect(model_, &AppModel::favouritesChanged, this, &LocationsSettingsPane::showFavourites);
    }
    showFavourites();
}

void LocationsSettingsPane::showFavourites()
{
    clearRows(favouriteRows_);
    const std::vector<QUrl> favourites = model_ ? model_->favourites() : std::vector<QUrl>{};
    for (const QUrl& url : favourites) {
        auto* row = new QWidget(favourites_);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->addWidget(new FolderArtwork(FileKind::folder, std::nullopt, artworkSize, nullptr, row));
        line->addWidget(pathLabel(url, SheetStyle::Colour::ink, row), 1);
        QPushButton* remove = SheetStyle::button(QStringLiteral("Remove"), row);
        remove->setAccessibleName(remove->text());
        remove->setAccessibleDescription(url.toLocalFile());
        line->addWidget(remove);
        connect(remove, &QPushButton::clicked, this, [this, url] {
            if (AppModel* model = services_ ? services_->activeModel() : nullptr)
                model->removeFavourite(url);
        });
        favouriteRows_->addWidget(row);
    }
    favourites_->setVisible(!favourites.empty());
}

void LocationsSettingsPane::readVolumes()
{
    if (!source_)
        return;
    // Only the newest reading is shown.
    const int reading = ++reading_;
    std::shared_ptr<VolumeSource> source = source_;
    whenFinished(QtConcurrent::run([source] { return source->mountedVolumes(); }), this,
                 [this, reading](std::vector<QUrl> volumes) {
                     if (reading != reading_)
                         return;
                     volumes_ = std::move(volumes);
                     showVolumes();
                     Q_EMIT volumesShown();
                 });
}

void LocationsSettingsPane::showVolumes()
{
    clearRows(volumeRows_);
    for (const QUrl& volume : volumes_) {
        auto* row = new QWidget(volumeList_);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->addWidget(SheetStyle::namedLabel(volumeLabel(volume), 13, QFont::Normal, SheetStyle::Colour::ink, row));
        line->addSpacing(12);
        ElidedLabel* path = pathLabel(volume, SheetStyle::Colour::secondaryInk, row);
        path->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        line->addWidget(path, 1);
        volumeRows_->addWidget(row);
    }
    volumeList_->setVisible(!volumes_.empty());
}

void LocationsSettingsPane::addFavourite()
{
    if (!services_ || !services_->context() || !services_->context()->folderChooser)
        return;
    QPointer<DoziServices> services = services_;
    services_->context()->folderChooser->chooseFolder(
        [services](std::optional<QUrl> folder) {
            if (!folder || !services)
                return;
            if (AppModel* model = services->visibleManager(*folder))
                model->addFavourite(*folder);
        },
        QString(), QStringLiteral("Add Favourite"));
}

} // namespace dozi
