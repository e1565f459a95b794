#include "platform/OpenRequestServer.h"

#include "state/application/OpenRequestMessage.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

namespace dozi {

OpenRequestServer::OpenRequestServer(QObject* parent) : QObject(parent), server_(new QLocalServer(this))
{
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, &OpenRequestServer::accept);
}

bool OpenRequestServer::listen(const QString& path)
{
    QLocalServer::removeServer(path);
    return server_->listen(path);
}

void OpenRequestServer::close() { server_->close(); }

void OpenRequestServer::accept()
{
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        socket->setReadBufferSize(OpenRequestMessage::maxMessageBytes + 1);
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QObject::destroyed, this, [this, socket] { buffers_.remove(socket); });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
        QTimer::singleShot(stallLimitMs, socket, [socket] { socket->abort(); });
        read(socket);
    }
}

void OpenRequestServer::read(QLocalSocket* socket)
{
    QByteArray& received = buffers_[socket];
    received.append(socket->read(OpenRequestMessage::maxMessageBytes + 1 - received.size()));
    const OpenRequestMessage::Decoded decoded = OpenRequestMessage::decode(received);
    if (decoded.state == OpenRequestMessage::State::incomplete && received.size() <= OpenRequestMessage::maxMessageBytes)
        return;
    buffers_.remove(socket);
    if (decoded.state != OpenRequestMessage::State::complete) {
        socket->abort();
        return;
    }
    socket->write(OpenRequestMessage::answer);
    socket->flush();
    socket->disconnectFromServer();
    Q_EMIT requestReceived(decoded.arguments);
}

} // namespace dozi
