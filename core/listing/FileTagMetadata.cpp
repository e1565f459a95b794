#include "listing/FileTagMetadata.h"

#include "common/FileUrl.h"
#include "platform/ExtendedAttributes.h"

#include <cerrno>

namespace dozi {

namespace {

const QString domainName = QStringLiteral("Dozi.FileTagMetadata");
constexpr int attempts = 3;

QString tooLargeText() { return QStringLiteral("The file’s tag metadata is too large to read safely."); }
QString keptChangingText() { return QStringLiteral("The file’s tags kept changing while they were read. Try again."); }
QString invalidText() { return QStringLiteral("The file’s named tag metadata is invalid."); }

// Only spaces: other whitespace (a newline before a colour digit) belongs to the entry.
QString trimSpaces(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin) == QLatin1Char(' '))
        ++begin;
    while (end > begin && text.at(end - 1) == QLatin1Char(' '))
        --end;
    return text.mid(begin, end - begin);
}

// The tag name of one stored entry: a trailing newline and single colour digit 0-7 is
// dropped; only the last newline counts, and anything else after it keeps the whole entry.
QString tagName(const QString& entry)
{
    const qsizetype newline = entry.lastIndexOf(QLatin1Char('\n'));
    if (newline < 0)
        return entry;
    const QStringView after = QStringView(entry).mid(newline + 1);
    if (after.size() == 1 && after.at(0) >= QLatin1Char('0') && after.at(0) <= QLatin1Char('7'))
        return entry.left(newline);
    return entry;
}

} // namespace

Error FileTagMetadata::metadataError(const QString& message) { return Error::named(domainName, 1, message); }

Result<QStringList> FileTagMetadata::names(const QUrl& url)
{
    return namesAtPath(url.isLocalFile() ? pathBytes(url) : QByteArray());
}

Result<QStringList> FileTagMetadata::namesAtPath(const QByteArray& path)
{
    QByteArray value;
    int attemptsLeft = attempts;
    for (;;) {
        const XattrResult size = ExtendedAttributes::get(path, attributeName, nullptr, 0);
        if (!size.ok()) {
            if (size.error == ExtendedAttributes::noAttribute || size.error == ExtendedAttributes::notSupported)
                return QStringList();
            return Error::posix(size.error, QString::fromUtf8(path));
        }
        if (size.size > maximumValueSize)
            return metadataError(tooLargeText());
        if (size.size == 0)
            return QStringList();

        value = QByteArray(size.size, Qt::Uninitialized);
        const XattrResult read = ExtendedAttributes::get(path, attributeName, value.data(), size_t(value.size()));
        if (read.ok()) {
            value.truncate(read.size);
            break;
        }
        // The value grew or vanished since its size was asked: ask again, a few times.
        if (read.error == ERANGE || read.error == ExtendedAttributes::noAttribute) {
            if (--attemptsLeft == 0)
                return metadataError(keptChangingText());
            continue;
        }
        return Error::posix(read.error, QString::fromUtf8(path));
    }

    if (!isValidUtf8(value))
        return metadataError(invalidText());
    QStringList result;
    for (const QString& piece : QString::fromUtf8(value).split(QLatin1Char(','))) {
        const QString entry = trimSpaces(piece);
        if (!entry.isEmpty())
            result.append(tagName(entry));
    }
    return result;
}

Status FileTagMetadata::setNames(const QUrl& url, const QStringList& names)
{
    for (const QString& name : names) {
        if (name.isEmpty())
            return Error::invalid(QStringLiteral("A tag name can’t be empty."));
        if (name.contains(QLatin1Char(',')))
            return Error::invalid(QStringLiteral("The tag “%1” can’t be stored because it contains a comma.").arg(name));
    }
    const QByteArray path = url.isLocalFile() ? pathBytes(url) : QByteArray();
    if (names.isEmpty()) {
        const XattrResult removed = ExtendedAttributes::remove(path, attributeName);
        if (!removed.ok() && removed.error != ExtendedAttributes::noAttribute)
            return Error::posix(removed.error, urlPath(url));
        return {};
    }
    const QByteArray value = names.join(QLatin1Char(',')).toUtf8();
    // A longer value could be stored on some file systems but never read back.
    if (value.size() > maximumValueSize)
        return Error::invalid(QStringLiteral("These tags are too long to store."));
    const XattrResult written = ExtendedAttributes::set(path, attributeName, value.constData(), size_t(value.size()));
    if (!written.ok())
        return Error::posix(written.error, urlPath(url));
    return {};
}

} // namespace dozi
