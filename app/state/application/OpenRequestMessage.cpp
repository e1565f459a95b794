#include "state/application/OpenRequestMessage.h"

#include "common/FileUrl.h"

#include <QtEndian>

namespace dozi {

namespace {

void appendNumber(QByteArray& out, quint32 value)
{
    char bytes[4];
    qToBigEndian(value, bytes);
    out.append(bytes, 4);
}

bool readNumber(const QByteArray& in, qsizetype& at, quint32& value)
{
    if (in.size() - at < 4)
        return false;
    value = qFromBigEndian<quint32>(in.constData() + at);
    at += 4;
    return true;
}

// "scheme:" at the start, as a URL has it.
bool startsWithScheme(const QByteArray& text)
{
    const qsizetype colon = text.indexOf(':');
    if (colon < 1)
        return false;
    for (qsizetype i = 0; i < colon; ++i) {
        const char c = text.at(i);
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        if (!letter && (i == 0 || !other))
            return false;
    }
    return true;
}

} // namespace

Result<QByteArray> OpenRequestMessage::encode(const QStringList& arguments)
{
    if (arguments.size() > maxArguments)
        return Error::invalid(QStringLiteral("Too many items to open at once: at most %1.").arg(maxArguments));
    QByteArray out = magic;
    appendNumber(out, quint32(arguments.size()));
    for (const QString& argument : arguments) {
        const QByteArray bytes = argument.toUtf8();
        if (bytes.size() > maxArgumentBytes)
            return Error::invalid(QStringLiteral("An item’s location is too long to open."));
        appendNumber(out, quint32(bytes.size()));
        out.append(bytes);
        if (out.size() > maxMessageBytes)
            return Error::invalid(QStringLiteral("Too many items to open at once."));
    }
    return out;
}

OpenRequestMessage::Decoded OpenRequestMessage::decode(const QByteArray& received)
{
    Decoded result;
    if (received.size() > maxMessageBytes) {
        result.state = State::malformed;
        return result;
    }
    const qsizetype head = std::min(received.size(), magic.size());
    if (received.left(head) != magic.left(head)) {
        result.state = State::malformed;
        return result;
    }
    qsizetype at = magic.size();
    quint32 count = 0;
    if (!readNumber(received, at, count))
        return result;
    if (count > quint32(maxArguments)) {
        result.state = State::malformed;
        return result;
    }
    for (quint32 i = 0; i < count; ++i) {
        quint32 length = 0;
        if (!readNumber(received, at, length))
            return Decoded{};
        if (length > quint32(maxArgumentBytes)) {
            result.state = State::malformed;
            return result;
        }
        if (received.size() - at < qsizetype(length))
            return Decoded{};
        const QByteArray bytes = received.mid(at, length);
        at += length;
        if (!isValidUtf8(bytes) || bytes.contains('\0')) {
            result.state = State::malformed;
            return result;
        }
        result.arguments.append(QString::fromUtf8(bytes));
    }
    // One message per connection: anything after it is not ours.
    result.state = at == received.size() ? State::complete : State::malformed;
    if (result.state == State::malformed)
        result.arguments.clear();
    return result;
}

QString OpenRequestMessage::argumentURL(const QByteArray& argument, const QByteArray& workingFolder, bool existsAsPath)
{
    if (!argument.startsWith('/') && startsWithScheme(argument) && !existsAsPath)
        return QString::fromUtf8(argument);
    QByteArray path = argument;
    if (!path.startsWith('/'))
        path = workingFolder + (workingFolder.endsWith('/') ? "" : "/") + path;
    return fileUrlFromBytes(path).toString(QUrl::FullyEncoded);
}

} // namespace dozi
