/*
 * Gives scan issues their id, equality, hash and JSON form; equality and hash take the message in
 * NFC, the id and JSON take it as stored.
 */
#include "search/ScanIssue.h"

#include "common/JsonRecord.h"

#include <QHash>

namespace dozi {

QString ScanIssue::id() const { return urlPath(url) + message; }

bool ScanIssue::operator==(const ScanIssue& other) const
{
    return url == other.url
           && message.normalized(QString::NormalizationForm_C) == other.message.normalized(QString::NormalizationForm_C);
}

size_t qHash(const ScanIssue& issue, size_t start) noexcept
{
    // Normalizes just as `operator==` does, so equal issues get equal hashes for the same seed.
    return qHashMulti(start, issue.url, issue.message.normalized(QString::NormalizationForm_C));
}

QJsonObject ScanIssue::toJson() const
{
    JsonWriter writer;
    writer.put(QStringLiteral("url"), url);
    writer.put(QStringLiteral("message"), message);
    return writer.object();
}

Result<ScanIssue> ScanIssue::fromJson(const QJsonValue& value)
{
    JsonReader reader(value);
    ScanIssue issue;
    issue.url = reader.url(QStringLiteral("url"));
    issue.message = reader.string(QStringLiteral("message"));
    // Checked once after both reads, before the issue is handed back.
    if (!reader.ok())
        return reader.error();
    return issue;
}

} // namespace dozi
