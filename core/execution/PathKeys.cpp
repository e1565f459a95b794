/*
 * Turns paths and names into the forms that planning compares. Destination keys fold case and
 * composition, so two planned items whose names differ only that way count as one. A fixed-size
 * digest of the key stands in for its text in the reserved set. A separate check, which does read
 * the disk, tells a respelling of an item from a second entry.
 */
#include "execution/PathKeys.h"

#include "common/FileUrl.h"
#include "common/Sha256.h"
#include "operations/OperationFiles.h"
#include "platform/UniqueFd.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace dozi {

namespace {
// Shared by the whole process; while null, namesItemItself looks at the disk.
std::atomic<PathKeys::ScopedCaseRule::Rule> caseRule{nullptr};
}

PathKeys::ScopedCaseRule::ScopedCaseRule(Rule rule) : previous_(caseRule.exchange(rule)) {}
// Puts back the rule found at construction, so nested scopes must end in reverse order.
PathKeys::ScopedCaseRule::~ScopedCaseRule() { caseRule.store(previous_); }

QString PathKeys::destinationKey(const QUrl& url)
{
    const QByteArray path = pathBytes(url);
    if (!isValidUtf8(path))
        return QStringLiteral("\x01") + QString::fromLatin1(path.toHex());
    // "/a/Report.PDF" and "/a/report.pdf" share a key, even on a file system that holds both.
    return QString::fromUtf8(path).normalized(QString::NormalizationForm_C).toLower();
}

PathKeys::Reserved::Digest PathKeys::Reserved::digestOf(const QUrl& url)
{
    const QString key = destinationKey(url);
    Sha256 sha;
    sha.update(key.constData(), size_t(key.size()) * sizeof(QChar));
    const std::array<unsigned char, 32> bytes = sha.finish();
    Digest digest;
    std::memcpy(&digest.high, bytes.data(), sizeof(digest.high));
    std::memcpy(&digest.low, bytes.data() + sizeof(digest.high), sizeof(digest.low));
    return digest;
}

bool PathKeys::canonicallyEqual(const QUrl& a, const QUrl& b)
{
    const QByteArray left = pathBytes(a);
    const QByteArray right = pathBytes(b);
    if (left == right)
        return true;
    if (!isValidUtf8(left) || !isValidUtf8(right))
        return false;
    return QString::fromUtf8(left).normalized(QString::NormalizationForm_C)
           == QString::fromUtf8(right).normalized(QString::NormalizationForm_C);
}

QString PathKeys::canonicalKey(const QUrl& url)
{
    const QByteArray path = pathBytes(url);
    // Bytes that are not UTF-8 match only themselves; a leading U+0001 keeps them apart
    // from every composed text.
    if (!isValidUtf8(path))
        return QStringLiteral("\x01") + QString::fromLatin1(path.toHex());
    return QString::fromUtf8(path).normalized(QString::NormalizationForm_C);
}

QByteArray PathKeys::extension(const QByteArray& name)
{
    const qsizetype dot = name.lastIndexOf('.');
    // ".profile" and "notes." have no extension; "a.tar.gz" gives "gz", leaving "a.tar" as its
    // base name.
    if (dot <= 0 || dot == name.size() - 1)
        return {};
    return name.mid(dot + 1);
}

QByteArray PathKeys::baseName(const QByteArray& name)
{
    const QByteArray ext = extension(name);
    return ext.isEmpty() ? name : name.left(name.size() - ext.size() - 1);
}

// Renaming "a.txt" to "A.txt" on a case-folding folder reaches the same identity, yet the listing
// holds only "a.txt", so the result is true. If "A.txt" is itself listed, say as a hard link, it
// is a separate entry and the result is false.
bool PathKeys::namesItemItself(const QUrl& destination, const QString& sourceIdentity)
{
    if (const auto rule = caseRule.load())
        return rule(destination, sourceIdentity);
    const Result<QString> identity = OperationFiles::identity(destination);
    if (!identity.ok() || *identity != sourceIdentity)
        return false;
    const QByteArray name = urlNameBytes(destination);
    UniqueFd folder(::open(pathBytes(parentUrl(destination)).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder)
        return false;
    DIR* dir = ::fdopendir(folder.get());
    if (!dir)
        return false;
    // The stream owns the descriptor now and closedir closes it; releasing earlier would leak it
    // when fdopendir fails.
    folder.release();
    // A listing that fails part-way proves nothing: no allowance then.
    bool exact = false;
    for (;;) {
        // readdir returns null both at the end and on error; only errno tells them apart.
        errno = 0;
        const struct dirent* entry = ::readdir(dir);
        if (!entry) {
            exact = exact || errno != 0;
            break;
        }
        if (name == entry->d_name) {
            exact = true;
            break;
        }
    }
    ::closedir(dir);
    return !exact;
}

} // namespace dozi
