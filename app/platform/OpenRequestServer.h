#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QStringList>

class QLocalServer;
class QLocalSocket;

namespace dozi {

// The running instance's side of the socket: reads one bounded message per connection,
// answers "OK" and hands the arguments on; a malformed, oversized or stalled message closes
// the connection and nothing is opened.
class OpenRequestServer : public QObject {
    Q_OBJECT

public:
    static constexpr int stallLimitMs = 10000;

    explicit OpenRequestServer(QObject* parent = nullptr);
    // Listens at `path`, taking over a socket left there by an instance that is gone (the
    // caller holds the instance lock). False when it cannot listen.
    bool listen(const QString& path);
    // Stops listening and removes the socket, so that a later launch can serve there.
    void close();

Q_SIGNALS:
    void requestReceived(const QStringList& arguments);

private:
    void accept();
    void read(QLocalSocket* socket);

    QLocalServer* server_;
    QHash<QLocalSocket*, QByteArray> buffers_;
};

} // namespace dozi
