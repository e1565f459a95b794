#pragma once

#include "developer/DeveloperEditor.h"

namespace dozi {

// What a recognised path-bar command asks for: the folder opened in an editor, in the
// terminal, or in the Warp terminal.
class DeveloperPathIntent {
public:
    enum class Kind { editor, terminal, warp };

    static DeveloperPathIntent editor(DeveloperEditor editor);
    static DeveloperPathIntent terminal();
    static DeveloperPathIntent warp();

    Kind kind() const { return kind_; }
    // The editor of an `editor` intent.
    DeveloperEditor editorCase() const { return editor_; }

    bool operator==(const DeveloperPathIntent& other) const;

private:
    DeveloperPathIntent(Kind kind, DeveloperEditor editor) : kind_(kind), editor_(editor) {}

    Kind kind_;
    DeveloperEditor editor_;
};

} // namespace dozi
