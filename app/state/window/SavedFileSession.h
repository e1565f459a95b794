#pragma once

#include "common/JsonRecord.h"
#include "model/FolderViewPreferences.h"
#include "state/window/PaneNavigationHistory.h"
#include "state/window/SplitLayoutRegistry.h"

#include <QJsonArray>
#include <QSet>
#include <QUrl>
#include <QUuid>

#include <optional>
#include <vector>

namespace dozi {

// One tab of a saved window session ("session." + name): `location` and `view` required,
// the rest optional and left out when absent.
struct SavedPaneSession {
    QUrl location;
    std::optional<QUrl> secondary;
    FolderViewPreferences view;
    std::optional<FolderViewPreferences> secondaryView;
    std::optional<QStringList> selection;
    std::optional<QStringList> secondarySelection;
    std::optional<QUuid> tabID;
    std::optional<PaneNavigationHistory> history;
    std::optional<PaneNavigationHistory> secondaryHistory;

    QJsonObject toJson() const;
    static Result<SavedPaneSession> fromJson(const QJsonValue& value);
};

// A named snapshot of a window's browsing state: `tabs` required.
struct SavedFileSession {
    std::vector<SavedPaneSession> tabs;
    std::optional<int> activeIndex;
    std::optional<bool> secondaryActive;
    std::optional<SplitRatios> splitRatios;
    std::optional<bool> showInspector;
    // Fields of a later version, written back as they were read.
    QJsonObject unknownFields = {};

    QJsonObject toJson() const;
    static Result<SavedFileSession> fromJson(const QJsonValue& value);
};

} // namespace dozi
