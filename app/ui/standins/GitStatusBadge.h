#pragma once

// Stand-in: the folder's git state. Empty, and it starts no process and no timer, until the
// developer tools land.

#include <QUrl>
#include <QWidget>

namespace dozi {

class GitStatusBadge : public QWidget {
    Q_OBJECT

public:
    explicit GitStatusBadge(const QUrl& location, QWidget* parent = nullptr) : QWidget(parent), location_(location)
    {
        setFixedHeight(0);
    }
    void setLocation(const QUrl& location) { location_ = location; }
    const QUrl& location() const { return location_; }

private:
    QUrl location_;
};

} // namespace dozi
