#pragma once

#include "ui/settings/SettingsForm.h"

#include <QPointer>
#include <QUrl>

#include <memory>
#include <vector>

class QVBoxLayout;

namespace dozi {

class AppModel;
class DoziServices;
class DoziSettingsView;
class VolumeSource;

// The Locations tab: opening folders, the active window's favourites, the mounted volumes and
// Connect to Server.
class LocationsSettingsPane : public SettingsForm {
    Q_OBJECT

public:
    static constexpr double artworkSize = 26;

    LocationsSettingsPane(DoziSettingsView& view, QWidget* parent = nullptr);

    // A volume row's label: the last path component, the root's display name for "/".
    static QString volumeLabel(const QUrl& volume);
    // The volumes as last read.
    const std::vector<QUrl>& volumes() const { return volumes_; }

Q_SIGNALS:
    // A reading of the volumes arrived and is shown.
    void volumesShown();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void followActiveModel();
    void showFavourites();
    void readVolumes();
    void showVolumes();
    void addFavourite();

    QPointer<DoziServices> services_;
    QPointer<AppModel> model_;
    std::shared_ptr<VolumeSource> source_;
    std::vector<QUrl> volumes_;
    QWidget* favourites_ = nullptr;
    QVBoxLayout* favouriteRows_ = nullptr;
    QWidget* volumeList_ = nullptr;
    QVBoxLayout* volumeRows_ = nullptr;
    int reading_ = 0;
};

} // namespace dozi
