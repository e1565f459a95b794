/*
 * Compares, hashes and stores a workspace as a JSON record. Equality and qHash reduce name and
 * colour to the same normal form, while toJson writes them as they were typed. fromJson reads the
 * same five keys back and carries the fields it does not know along, so a load followed by a save
 * keeps them.
 */
#include "search/Workspace.h"

#include "common/JsonRecord.h"

#include <QHash>
#include <QJsonArray>

namespace dozi {

namespace {

QString canonical(const QString& text) { return text.normalized(QString::NormalizationForm_C); }

} // namespace

Workspace::Workspace(const QUuid& id, QString name, std::vector<QUrl> references, QString color, Date createdAt)
    : name(std::move(name)), references(std::move(references)), color(std::move(color)), createdAt(createdAt),
      id_(id)
{
}

bool Workspace::operator==(const Workspace& other) const
{
    // unknownFields takes no part: two workspaces that differ only there are equal.
    return id_ == other.id_ && canonical(name) == canonical(other.name) && references == other.references
           && canonical(color) == canonical(other.color) && createdAt == other.createdAt;
}

size_t qHash(const Workspace& workspace, size_t start) noexcept
{
    // Equal workspaces must hash alike, so the texts go through canonical here too: an "é" typed
    // as one character or as "e" plus an accent gives one hash.
    size_t hash = qHashMulti(start, workspace.id(), canonical(workspace.name), workspace.references.size());
    for (const QUrl& url : workspace.references)
        hash = qHashMulti(hash, url);
    return qHashMulti(hash, canonical(workspace.color), workspace.createdAt.sinceReference);
}

QJsonObject Workspace::toJson() const
{
    QJsonArray urls;
    for (const QUrl& url : references)
        urls.append(urlRecordText(url));
    JsonWriter writer;
    writer.put(QStringLiteral("id"), id_);
    writer.put(QStringLiteral("name"), name);
    writer.put(QStringLiteral("references"), QJsonValue(urls));
    writer.put(QStringLiteral("color"), color);
    writer.put(QStringLiteral("createdAt"), createdAt);
    writer.keep(unknownFields);
    return writer.object();
}

Result<Workspace> Workspace::fromJson(const QJsonValue& value)
{
    JsonReader reader(value);
    const QUuid id = reader.uuid(QStringLiteral("id"));
    QString name = reader.string(QStringLiteral("name"));
    std::vector<QUrl> references = reader.urlList(QStringLiteral("references"));
    QString color = reader.string(QStringLiteral("color"));
    const Date createdAt = reader.date(QStringLiteral("createdAt"));
    // One check after the last read covers all five fields, so no workspace is built from a partly
    // read record.
    if (!reader.ok())
        return reader.error();
    Workspace workspace(id, std::move(name), std::move(references), std::move(color), createdAt);
    workspace.unknownFields = reader.unknownFields();
    return workspace;
}

} // namespace dozi
