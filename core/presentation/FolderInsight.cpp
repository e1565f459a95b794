/*
 * Puts the numbers of one folder walk into the words shown for it and adds up file sizes without
 * overflow. The three texts test `error` first, so the zeros of a failed walk are not shown as
 * counts. After that the two flags decide whether a number is exact or a lower bound.
 */
#include "presentation/FolderInsight.h"

#include "common/ByteCount.h"
#include "common/CountText.h"

#include <limits>

namespace dozi {

namespace {

qint64 saturatingSum(qint64 a, qint64 b)
{
    // Sizes are never negative; one that is (a size past 2^63 read as signed) counts as the most.
    if (b < 0)
        b = std::numeric_limits<qint64>::max();
    qint64 sum;
    // With `a` not negative, a sum can only overflow upwards: the largest value plus 1 stays the
    // largest value.
    if (__builtin_add_overflow(a, b, &sum))
        return std::numeric_limits<qint64>::max();
    return sum;
}

} // namespace

FolderInsight FolderInsight::failure(const QString& error, Date at)
{
    FolderInsight insight;
    insight.complete = false;
    insight.byteCountComplete = false;
    insight.error = error;
    insight.scannedAt = at;
    return insight;
}

QString FolderInsight::countLabel() const
{
    if (error)
        return QStringLiteral("Unavailable");
    QString label = QString::number(directCount);
    if (!complete)
        label += QLatin1Char('+');
    // One item met by an unfinished walk reads "1+ items", since more may follow.
    label += complete && directCount == 1 ? QStringLiteral(" item") : QStringLiteral(" items");
    return label;
}

QString FolderInsight::sizeLabel() const
{
    if (error)
        return QStringLiteral("\u2014");
    const QString size = formattedByteCount(bytes);
    return complete && byteCountComplete ? size : QStringLiteral("\u2265 ") + size;
}

QString FolderInsight::coverage() const
{
    if (error)
        return *error;
    if (complete && byteCountComplete)
        return QStringLiteral("Readable local contents scanned.");
    return QStringLiteral("Partial scan \u00b7 %1 checked \u00b7 %2 skipped. Size is a lower bound.")
        .arg(countText(scannedCount, QStringLiteral("entry"), QStringLiteral("entries")))
        .arg(skippedCount);
}

std::optional<FileKind> FolderInsight::dominantKind() const
{
    std::optional<FileKind> best;
    qint64 bestCount = 0;
    for (const FileKind kind : FileKind::allCases()) {
        if (kind == FileKind::folder)
            continue;
        const auto found = counts.find(kind);
        if (found == counts.end())
            continue;
        // The strict comparison keeps the earlier kind on a tie: with 3 and 3, the first stays.
        if (!best || found->second > bestCount) {
            best = kind;
            bestCount = found->second;
        }
    }
    return best;
}

void FolderInsight::addBytes(FileKind kind, qint64 size)
{
    bytes = saturatingSum(bytes, size);
    // The first size of a kind creates its entry at 0, so a kind with nothing but empty files is
    // still listed.
    qint64& perKind = kindBytes[kind];
    perKind = saturatingSum(perKind, size);
}

} // namespace dozi
