#pragma once

#include "operations/FileOperationPlan.h"

#include <memory>

namespace dozi {

// One file command of a window, as menus, keys, the quick actions and the desktop shelves
// produce it. Only `reviewOperation` carries a value (the plan to review). Producers hold
// their own titles and symbols; a command is never stored.
struct FileCommand {
    enum class Kind {
        reviewOperation,
        open,
        preview,
        rename,
        copy,
        cut,
        paste,
        movePaste,
        duplicate,
        trash,
        newFolder,
        info,
        share,
        tags,
        alias,
        compress,
        extract,
        appearance,
        favourite,
        undo,
        newWorkspace,
        tidy,
        smartClean,
        spaceReview,
        creativeTools,
        activity,
        quickActions,
        viewOptions,
        editPath,
        search,
        connect,
        chooseFolder,
        increaseIconSize,
        decreaseIconSize,
        crossPaneCopy,
        crossPaneMove,
        switchPane,
        swapPanes,
        terminal,
        editor,
    };
    static constexpr int kindCount = 40;

    Kind kind = Kind::open;
    std::shared_ptr<const FileOperationPlan> plan; // set for reviewOperation only

    static FileCommand make(Kind kind) { return FileCommand{kind, nullptr}; }
    static FileCommand reviewOperation(FileOperationPlan plan)
    {
        return FileCommand{Kind::reviewOperation, std::make_shared<const FileOperationPlan>(std::move(plan))};
    }
};

} // namespace dozi
