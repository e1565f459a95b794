#pragma once

#include "common/JsonRecord.h"

#include <QUrl>

#include <vector>

namespace dozi {

// A pane's back and forward list, as a saved session keeps it: both keys required.
struct PaneNavigationHistory {
    std::vector<QUrl> locations;
    qint64 position = 0;

    bool operator==(const PaneNavigationHistory&) const = default;

    QJsonObject toJson() const
    {
        QJsonArray list;
        for (const QUrl& location : locations)
            list.append(urlRecordText(location));
        JsonWriter writer;
        writer.put(QStringLiteral("locations"), QJsonValue(list));
        writer.put(QStringLiteral("position"), position);
        return writer.object();
    }

    static Result<PaneNavigationHistory> fromJson(const QJsonValue& value)
    {
        JsonReader reader(value);
        PaneNavigationHistory history{reader.urlList(QStringLiteral("locations")), reader.int64(QStringLiteral("position"))};
        if (!reader.ok())
            return reader.error();
        return history;
    }
};

} // namespace dozi
