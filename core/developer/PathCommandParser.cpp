/*
 * Finds the trimmed text in a fixed table of commands and returns the intent of its row, or none.
 */
#include "developer/PathCommandParser.h"

namespace dozi {

std::optional<DeveloperPathIntent> PathCommandParser::parse(const QString& text)
{
    const QString command = text.trimmed();
    struct Row {
        const char* text;
        DeveloperPathIntent intent;
    };
    static const Row rows[] = {
        {"terminal", DeveloperPathIntent::terminal()},
        {"terminal .", DeveloperPathIntent::terminal()},
        {"warp", DeveloperPathIntent::warp()},
        {"warp .", DeveloperPathIntent::warp()},
        {"code .", DeveloperPathIntent::editor(DeveloperEditor::visualStudioCode)},
        {"cursor .", DeveloperPathIntent::editor(DeveloperEditor::cursor)},
        {"xed .", DeveloperPathIntent::editor(DeveloperEditor::xcode)},
        {"zed .", DeveloperPathIntent::editor(DeveloperEditor::zed)},
    };
    for (const Row& row : rows) {
        // The whole text must match, case and inner spaces included: " zed . " is found, while
        // "Zed ." and "zed  ." are not. The terminals also work without the dot; a bare "code"
        // gives none.
        if (command == QLatin1String(row.text))
            return row.intent;
    }
    return std::nullopt;
}

} // namespace dozi
