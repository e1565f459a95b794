#include "state/window/StatusLine.h"

#include "common/CountText.h"

namespace dozi {

QString StatusLine::displayName(OperationKind kind)
{
    switch (kind) {
    case OperationKind::copy: return QStringLiteral("Copy");
    case OperationKind::move: return QStringLiteral("Move");
    case OperationKind::rename: return QStringLiteral("Rename");
    case OperationKind::duplicate: return QStringLiteral("Duplicate");
    case OperationKind::trash: return QStringLiteral("Move to Trash");
    case OperationKind::newFolder: return QStringLiteral("New folder");
    case OperationKind::alias: return QStringLiteral("Make link");
    case OperationKind::tags: return QStringLiteral("Update tags");
    case OperationKind::compressZIP: return QStringLiteral("Compress ZIP");
    case OperationKind::extractZIP: return QStringLiteral("Extract ZIP");
    }
    return {};
}

QString StatusLine::statusWord(OperationStatus status)
{
    switch (status) {
    case OperationStatus::completed: return QStringLiteral("completed");
    case OperationStatus::partial: return QStringLiteral("partially completed");
    case OperationStatus::failed: return QStringLiteral("failed");
    case OperationStatus::cancelled: return QStringLiteral("cancelled");
    case OperationStatus::interrupted: return QStringLiteral("interrupted — review Activity");
    case OperationStatus::undone: return QStringLiteral("undone");
    case OperationStatus::queued:
    case OperationStatus::running:
        break;
    }
    return {};
}

QString StatusLine::activeText(const OperationReceipt& receipt, const OperationProgress& progress)
{
    const QString name = displayName(receipt.kind);
    const qsizetype total = qsizetype(progress.total);
    if (receipt.status == OperationStatus::running)
        return QStringLiteral("%1 · %2 of %3 processed")
            .arg(name)
            .arg(qsizetype(progress.processed()))
            .arg(countText(total, QStringLiteral("item"), QStringLiteral("items")));
    return QStringLiteral("%1 queued · %2").arg(name, countText(total, QStringLiteral("item"), QStringLiteral("items")));
}

std::optional<QString> StatusLine::completedText(const OperationReceipt& receipt)
{
    if (receipt.status == OperationStatus::queued || receipt.status == OperationStatus::running)
        return std::nullopt;
    const QString name = displayName(receipt.kind);
    if (receipt.message) {
        const QString message = receipt.message->trimmed();
        if (!message.isEmpty())
            return QStringLiteral("%1 · %2").arg(name, message);
    }
    return QStringLiteral("%1 %2 · %3 of %4 completed")
        .arg(name, statusWord(receipt.status))
        .arg(receipt.succeededCount())
        .arg(countText(qsizetype(receipt.items.size()), QStringLiteral("item"), QStringLiteral("items")));
}

} // namespace dozi
