#include "developer/DeveloperPathIntent.h"

namespace dozi {

DeveloperPathIntent DeveloperPathIntent::editor(DeveloperEditor editor) { return {Kind::editor, editor}; }

// Intents without an editor carry the first case, which nothing reads.
DeveloperPathIntent DeveloperPathIntent::terminal() { return {Kind::terminal, DeveloperEditor::visualStudioCode}; }

DeveloperPathIntent DeveloperPathIntent::warp() { return {Kind::warp, DeveloperEditor::visualStudioCode}; }

bool DeveloperPathIntent::operator==(const DeveloperPathIntent& other) const
{
    return kind_ == other.kind_ && (kind_ != Kind::editor || editor_ == other.editor_);
}

} // namespace dozi
