#include "state/commands/CommandTargets.h"

namespace dozi {

CommandTargets CommandTargets::resolve(const FocusState& focus)
{
    CommandTargets targets;
    targets.shelfKey = focus.shelfModel != nullptr;
    if (targets.shelfKey) {
        targets.manager = focus.active;
        targets.commandTarget = focus.shelfModel;
        return targets;
    }
    targets.manager = focus.focused ? focus.focused : focus.active;
    targets.commandTarget = targets.manager;
    return targets;
}

} // namespace dozi
