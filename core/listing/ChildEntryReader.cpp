#include "listing/ChildEntryReader.h"

#include "common/FileUrl.h"
#include "common/SharedSlice.h"
#include "listing/DirectoryService.h"
#include "listing/FileTagMetadata.h"
#include "platform/FileIdentity.h"
#include "platform/WriteAccess.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace dozi {

namespace {

// The bytes FileUrl keeps literal in a URL path; every other byte is percent-encoded.
const QByteArray urlPathSafeCharacters("/!$&'()*+,;=:@~-._");

// Whether each byte stays literal in a URL path, as for urlPathSafeCharacters.
const std::array<bool, 256> literalInPath = [] {
    std::array<bool, 256> table{};
    for (int c = 0; c < 256; ++c)
        table[size_t(c)] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || urlPathSafeCharacters.contains(char(c));
    return table;
}();

// Tells readers apart for what a thread remembers of one (never 0).
std::atomic<quint64> nextReaderNumber{1};

bool isLiteral(const QByteArray& bytes)
{
    return std::all_of(bytes.cbegin(), bytes.cend(), [](char c) { return literalInPath[uchar(c)]; });
}

} // namespace

ChildEntryReader::ChildEntryReader(const QUrl& folder) : ChildEntryReader(pathBytes(folder)) {}

ChildEntryReader::ChildEntryReader(QByteArray folderPath)
    : readerNumber_(nextReaderNumber.fetch_add(1, std::memory_order_relaxed)),
      folderPath_(std::move(folderPath))
{
    if (!folderPath_.endsWith('/'))
        folderPath_ += '/';
    // A path none of whose bytes is escaped reads the same as text and encoded: one string,
    // made in one pass, serves both (a deep folder's path is long).
    if (isLiteral(folderPath_)) {
        folderText_ = QString::fromLatin1(folderPath_);
        folderEncoded_ = folderText_;
        folderLiteral_ = true;
        return;
    }
    folderText_ = displayPath(folderPath_);
    folderEncoded_ = QString::fromLatin1(folderPath_.toPercentEncoding(urlPathSafeCharacters));
}

// Without re-reading the folder's path for every child: the folder is standardised and a
// listed name is one plain component. A name that needs no escapes is appended as it is.
QUrl ChildEntryReader::childUrl(const QByteArray& name) const
{
    // Escaped as QByteArray::toPercentEncoding(urlPathSafeCharacters) would, straight into the
    // path: "%" and two upper-case hex digits for each byte not kept literal.
    qsizetype escaped = 0;
    for (const char c : name)
        escaped += literalInPath[uchar(c)] ? 0 : 1;
    QString path(folderEncoded_.size() + name.size() + 2 * escaped, Qt::Uninitialized);
    QChar* out = std::copy(folderEncoded_.cbegin(), folderEncoded_.cend(), path.data());
    static constexpr char hexDigits[] = "0123456789ABCDEF";
    for (const char c : name) {
        if (literalInPath[uchar(c)]) {
            *out++ = QLatin1Char(c);
        } else {
            *out++ = QLatin1Char('%');
            *out++ = QLatin1Char(hexDigits[uchar(c) >> 4]);
            *out++ = QLatin1Char(hexDigits[uchar(c) & 0xF]);
        }
    }
    return literalFileUrl(path);
}

// A file's kind follows from its name's extension alone, and neighbouring names often share
// one: each thread remembers the last extension it classified for this reader.
FileKind ChildEntryReader::kindOf(QStringView name, bool isDirectory) const
{
    if (isDirectory)
        return FileKind::folder;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QStringView extension = dot < 0 ? QStringView() : name.mid(dot + 1);
    struct LastKind {
        quint64 reader = 0;
        QString extension;
        FileKind kind;
    };
    thread_local LastKind last;
    if (last.reader == readerNumber_ && extension == QStringView(last.extension))
        return last.kind;
    // The kind follows from the name, which is the URL's last name: no pass over the path.
    const FileKind kind = FileKind::classify(name, false, false);
    last.reader = readerNumber_;
    last.extension = extension.toString();
    last.kind = kind;
    return kind;
}

QUrl ChildEntryReader::folderUrl() const
{
    // The encoded path ends in "/", which only the root keeps.
    return literalFileUrl(folderEncoded_.size() > 1 ? folderEncoded_.chopped(1) : folderEncoded_);
}

ChildEntryReader::Facts ChildEntryReader::readFacts(int descriptor, const QByteArray& name,
                                                    const struct statx& item) const
{
    // The folder's facts for the writability test, unless shared: read once per thread and folder.
    struct Folder {
        quint64 reader = 0;
        int descriptor = -1;
        std::optional<WriteAccess> access;
    };
    thread_local Folder folder;
    if (!sharedAccess_ && (folder.reader != readerNumber_ || folder.descriptor != descriptor)) {
        folder.reader = readerNumber_;
        folder.descriptor = descriptor;
        folder.access.emplace(descriptor);
    }
    const std::optional<bool> known = (sharedAccess_ ? *sharedAccess_ : *folder.access).of(item);
    // The child itself is tested, never where a link leads.
    const bool isWritable =
        known ? *known : ::faccessat(descriptor, name.constData(), W_OK, AT_SYMLINK_NOFOLLOW) == 0;
    // The child's path for the tag read, in a buffer each thread reuses.
    thread_local QByteArray path;
    path.truncate(0);
    path.append(folderPath_).append(name);
    Result<QStringList> tags = FileTagMetadata::namesAt(descriptor, name, path);
    // A tag read that failed leaves the child without tags, as its entry has them.
    return Facts{tags.ok() ? std::move(tags).value() : QStringList(), isWritable};
}

// Most of an entry is text about the same path: its id (identity, ":" and path), name, URL
// path and identity are made in one buffer, as the id followed by a NUL and the identity, and
// share it. A listing makes one entry per child, and each allocation of its own costs.
FileEntry ChildEntryReader::read(int descriptor, const QByteArray& name, const struct statx& item) const
{
    Facts facts = readFacts(descriptor, name, item);
    const bool isDirectory = S_ISDIR(item.stx_mode);
    // A path none of whose bytes is escaped in the URL is its own URL path, as ASCII.
    const bool literal = folderLiteral_ && isLiteral(name);
    // A name that is not UTF-8 is shown with its stray bytes escaped; the URL keeps them.
    const QString shown = literal ? QString() : displayPath(name);
    if (!literal && (folderText_.contains(u'%') || shown.contains(u'%'))) {
        // A text that may show an escaped byte: the id goes by the path's bytes.
        const QUrl url = childUrl(name);
        FileKind kind = kindOf(shown, isDirectory);
        if (S_ISLNK(item.stx_mode))
            kind = DirectoryService::linkKind(descriptor, name.constData(), kind);
        return DirectoryService::makeEntry(url, folderText_, shown, shown, item, std::move(facts.tags),
                                           facts.isWritable, kind);
    }

    char identityBuffer[identityTextSpace];
    const char* const identityEnd = identityBuffer + sizeof identityBuffer;
    const char* const identityStart = writeIdentityText(
        identityBuffer + sizeof identityBuffer, quint64(makedev(item.stx_dev_major, item.stx_dev_minor)), item.stx_ino);
    const qsizetype identitySize = identityEnd - identityStart;
    const qsizetype nameSize = literal ? name.size() : shown.size();
    const qsizetype pathSize = folderText_.size() + nameSize;
    const qsizetype idSize = identitySize + 1 + pathSize;
    QString texts(idSize + 1 + identitySize, Qt::Uninitialized);
    const auto latin1 = [](char c) { return QLatin1Char(c); };
    QChar* out = std::transform(identityStart, identityEnd, texts.data(), latin1);
    *out++ = QLatin1Char(':');
    out = std::copy(folderText_.cbegin(), folderText_.cend(), out);
    if (literal)
        out = std::transform(name.cbegin(), name.cend(), out, latin1);
    else
        out = std::copy(shown.cbegin(), shown.cend(), out);
    *out++ = QChar(u'\0');
    std::transform(identityStart, identityEnd, out, latin1);

    QString nameText = sharedSlice(texts, idSize - nameSize, nameSize);
    // A literal path is the URL's path as childUrl would set it: the entry makes its URL from
    // its id when asked.
    std::optional<QUrl> url;
    if (!literal)
        url = childUrl(name);
    FileKind kind = kindOf(nameText, isDirectory);
    if (S_ISLNK(item.stx_mode))
        kind = DirectoryService::linkKind(descriptor, name.constData(), kind);
    return DirectoryService::entryFrom(sharedSlice(texts, 0, idSize), std::move(url), std::move(nameText),
                                       sharedSlice(texts, idSize + 1, identitySize), item, std::move(facts.tags),
                                       facts.isWritable, kind);
}

} // namespace dozi
