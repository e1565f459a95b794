#pragma once

#include "developer/DeveloperPathIntent.h"

#include <QString>

#include <optional>

namespace dozi {

// Reads the short developer commands typed into the path bar.
class PathCommandParser {
public:
    PathCommandParser() = delete;

    // The intent the text names, or none when it is no developer command. The text is
    // trimmed of white space and line breaks, then compared exactly (case and inner spaces
    // count): "terminal" and "warp", bare or followed by " .", and the editors' "code .",
    // "cursor .", "xed ." and "zed .".
    static std::optional<DeveloperPathIntent> parse(const QString& text);
};

} // namespace dozi
