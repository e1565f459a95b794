#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QUrl>

#include <memory>
#include <vector>

namespace dozi {

// The mounted volumes, and a signal when the mount table changes (mount, unmount; Linux
// has no rename event, so every change counts as one).
class VolumeSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Blocking; called on the pool.
    virtual std::vector<QUrl> mountedVolumes() = 0;

Q_SIGNALS:
    void changed();
};

// The process's mount table (/proc/self/mountinfo), watched for changes: the kernel flags
// them on the open file with POLLPRI.
class VolumeMonitor : public VolumeSource {
    Q_OBJECT
public:
    explicit VolumeMonitor(QObject* parent = nullptr);
    ~VolumeMonitor() override;

    std::vector<QUrl> mountedVolumes() override;

private:
    void tableChanged();

    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace dozi
