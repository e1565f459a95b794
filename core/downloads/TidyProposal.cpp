/*
 * Converts one planned move to JSON and back under matching keys, and hashes it for use in hashed
 * containers.
 */
#include "downloads/TidyProposal.h"

#include "common/JsonRecord.h"

#include <QHashFunctions>

namespace dozi {

QJsonObject TidyProposal::toJson() const
{
    JsonWriter writer;
    writer.put(QStringLiteral("source"), source);
    writer.put(QStringLiteral("destination"), destination);
    writer.put(QStringLiteral("kind"), kind);
    writer.put(QStringLiteral("hasCollision"), hasCollision);
    return writer.object();
}

Result<TidyProposal> TidyProposal::fromJson(const QJsonValue& value)
{
    JsonReader reader(value);
    TidyProposal proposal;
    proposal.source = reader.url(QStringLiteral("source"));
    proposal.destination = reader.url(QStringLiteral("destination"));
    proposal.kind = reader.enumeration<FileKind>(QStringLiteral("kind"));
    proposal.hasCollision = reader.boolean(QStringLiteral("hasCollision"));
    // The four reads above report failure only through the reader, so their values count only once
    // this passes.
    if (!reader.ok())
        return reader.error();
    return proposal;
}

size_t qHash(const TidyProposal& proposal, size_t start) noexcept
{
    // Covers the same four fields as operator==, so equal proposals hash alike; a field that
    // equality ignores must not be added here.
    return qHashMulti(start, proposal.source, proposal.destination, int(proposal.kind.value()), proposal.hasCollision);
}

} // namespace dozi
