#pragma once

#include "common/JsonRecord.h"

#include <QString>
#include <QUrl>
#include <QUuid>

namespace dozi {

// A search kept in the sidebar ("search.saved"): all four keys required.
struct SavedFileSearch {
    QUuid id;
    QString name;
    QUrl root;
    QString query;
    // Fields of a later version, written back as they were read.
    QJsonObject unknownFields = {};

    // The fields this version knows.
    bool operator==(const SavedFileSearch& other) const
    {
        return id == other.id && name == other.name && root == other.root && query == other.query;
    }

    QJsonObject toJson() const
    {
        JsonWriter writer;
        writer.put(QStringLiteral("id"), id);
        writer.put(QStringLiteral("name"), name);
        writer.put(QStringLiteral("root"), root);
        writer.put(QStringLiteral("query"), query);
        writer.keep(unknownFields);
        return writer.object();
    }

    static Result<SavedFileSearch> fromJson(const QJsonValue& value)
    {
        JsonReader reader(value);
        SavedFileSearch search{reader.uuid(QStringLiteral("id")), reader.string(QStringLiteral("name")),
                               reader.url(QStringLiteral("root")), reader.string(QStringLiteral("query"))};
        if (!reader.ok())
            return reader.error();
        search.unknownFields = reader.unknownFields();
        return search;
    }
};

} // namespace dozi
