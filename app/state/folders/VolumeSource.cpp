#include "state/folders/VolumeSource.h"

#include "common/FileUrl.h"
#include "platform/MountTable.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <fcntl.h>
#include <unistd.h>

namespace dozi {

VolumeMonitor::VolumeMonitor(QObject* parent) : VolumeSource(parent)
{
    fd_ = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (fd_ < 0)
        return;
    (void)MountTable::readAgain(fd_);
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Exception);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &VolumeMonitor::tableChanged);
}

VolumeMonitor::~VolumeMonitor()
{
    notifier_.reset();
    if (fd_ >= 0)
        ::close(fd_);
}

void VolumeMonitor::tableChanged()
{
    // Reading the table again from its start clears the flag.
    (void)MountTable::readAgain(fd_);
    Q_EMIT changed();
}

std::vector<QUrl> VolumeMonitor::mountedVolumes()
{
    QFile table(QStringLiteral("/proc/self/mountinfo"));
    if (!table.open(QIODevice::ReadOnly))
        return {}; // unreadable: no volumes
    // GIO's shares appear as folders of its own fuse mount in the runtime folder.
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    const QString gvfs = runtime.isEmpty() ? QString() : runtime + QStringLiteral("/gvfs");
    QStringList shares;
    if (!gvfs.isEmpty())
        for (const QString& name : QDir(gvfs).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
            shares << gvfs + QLatin1Char('/') + name;
    std::vector<QUrl> volumes;
    for (const QString& point : MountTable::volumes(MountTable::parse(table.readAll()), gvfs, shares))
        volumes.push_back(fileUrl(point));
    return volumes;
}

} // namespace dozi
