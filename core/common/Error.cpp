/*
 * Builds error values through factories that fix the domain and code callers compare.
 * File-operation errors share one helper, which stores the case as the code. Only the POSIX and
 * named factories can set a path, and none sets a record key; inRecord adds that to a copy.
 */
#include "common/Error.h"

#include <cerrno>
#include <cstring>

namespace dozi {

Error::Error(Domain domain, int code, QString message, QString path, QString domainName)
    : domain_(domain), code_(code), message_(std::move(message)), path_(std::move(path)),
      domainName_(std::move(domainName))
{
}

Error Error::posix(int errnoValue, const QString& path)
{
    // The platform's text for the error number, after the item it concerns so that a
    // receipt or an alert says which item failed; the path also travels beside it.
    const QString system = errnoValue == ENOSPC ? diskFullText() : QString::fromLocal8Bit(std::strerror(errnoValue));
    if (path.isEmpty())
        return Error(Domain::posix, errnoValue, system, path);
    // Both values go in with one arg call, so a "%2" inside the path stays as text instead of
    // being replaced by the system message.
    return Error(Domain::posix, errnoValue, QStringLiteral("“%1”: %2").arg(path, system), path);
}

QString Error::diskFullText() { return QStringLiteral("The disk is full"); }

Error Error::fileRead(int code, const QString& message) { return Error(Domain::fileRead, code, message); }
Error Error::persistence(const QString& message) { return Error(Domain::persistence, 0, message); }
Error Error::json(const QString& message) { return Error(Domain::json, 0, message); }
Error Error::cancelled() { return Error(Domain::cancelled, 0, QStringLiteral("The task was cancelled.")); }

Error Error::named(const QString& domainName, int code, const QString& message, const QString& path)
{
    // The constructor takes the path before the domain name; both are strings, so swapping them
    // would still compile.
    return Error(Domain::named, code, message, path, domainName);
}

Error Error::operationError(FileOperationCase c, const QString& message)
{
    // The code is the case's position in the enum, so collision is stored as 2; isFileOperation
    // compares through the same cast.
    return Error(Domain::fileOperation, static_cast<int>(c), message);
}

Error Error::invalid(const QString& m) { return operationError(FileOperationCase::invalid, m); }
Error Error::changed(const QString& m) { return operationError(FileOperationCase::changed, m); }
Error Error::collision(const QString& m) { return operationError(FileOperationCase::collision, m); }
Error Error::unavailable(const QString& m) { return operationError(FileOperationCase::unavailable, m); }
Error Error::unsupported(const QString& m) { return operationError(FileOperationCase::unsupported, m); }

Error Error::busy()
{
    return operationError(FileOperationCase::busy, QStringLiteral("Another file operation is still running."));
}

Error Error::missingReceipt()
{
    return operationError(FileOperationCase::missingReceipt,
                          QStringLiteral("This operation's recovery receipt is unavailable."));
}



// Reads errno at the time of the call, so call it straight after the failure, before other code
// can overwrite the value.
Error lastPosixError(const QString& path) { return Error::posix(errno, path); }

} // namespace dozi
