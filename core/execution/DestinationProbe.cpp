/*
 * Tries out one folder through a single open descriptor, using names built on a fresh UUID, and
 * records what succeeds. Each later step relies on the first probe file having been created; if
 * the folder can't be opened or that file can't be made, the defaults go back with only the name
 * limit filled in.
 */
#include "execution/DestinationProbe.h"

#include "common/FileUrl.h"
#include "platform/UniqueFd.h"

#include <QString>
#include <QUuid>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dozi {

namespace {

bool makeFile(int folder, const QByteArray& name)
{
    // O_EXCL makes a taken name fail, so the later unlinks hit only files created here.
    UniqueFd fd(::openat(folder, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    return fd.valid();
}

bool exists(int folder, const QByteArray& name)
{
    struct stat st {};
    return ::fstatat(folder, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

} // namespace

long DestinationProbe::nameLimitOf(const QUrl& folder)
{
    const long limit = ::pathconf(pathBytes(folder).constData(), _PC_NAME_MAX);
    // pathconf gives -1 both on error and for no limit; either becomes 255.
    return limit > 0 ? limit : 255;
}

DestinationProbe DestinationProbe::of(const QUrl& folder)
{
    DestinationProbe probe;
    probe.nameLimit = nameLimitOf(folder);
    UniqueFd fd(::open(pathBytes(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd)
        return probe;
    const QByteArray stem = ".dozi-probe-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1();
    if (!makeFile(fd.get(), stem))
        return probe;
    probe.kept = OperationFiles::keptMetadata(childUrlFromBytes(folder, stem));
    const QByteArray upper = stem.toUpper();
    // Must run before the unlink: only the original spelling was created, so finding the uppercase
    // one means both reach one file.
    probe.foldsCase = upper != stem && exists(fd.get(), upper);
    (void)::unlinkat(fd.get(), stem.constData(), 0);

    // The same visible name in different bytes: é is C3 A9 composed, 65 CC 81 decomposed.
    const QByteArray composed = stem + QStringLiteral("-\u00e9").toUtf8();
    const QByteArray decomposed = stem + QStringLiteral("-e\u0301").toUtf8();
    if (makeFile(fd.get(), composed)) {
        probe.foldsNormalization = exists(fd.get(), decomposed);
        (void)::unlinkat(fd.get(), composed.constData(), 0);
    }

    const QByteArray link = stem + "-link";
    if (::symlinkat("target", fd.get(), link.constData()) == 0)
        (void)::unlinkat(fd.get(), link.constData(), 0);
    else if (errno == ENOSYS || errno == EPERM || errno == EOPNOTSUPP || errno == EINVAL)
        probe.keepsSymbolicLinks = false;

    for (const char c : QByteArrayLiteral("\\\"*:<>?|")) {
        const QByteArray name = stem + '-' + c;
        // EEXIST doesn't count as a refusal, since a name already present shows the character is
        // accepted.
        if (makeFile(fd.get(), name))
            (void)::unlinkat(fd.get(), name.constData(), 0);
        else if (errno != EEXIST)
            probe.refusedCharacters += c;
    }
    return probe;
}

} // namespace dozi
