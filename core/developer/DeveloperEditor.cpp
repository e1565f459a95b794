/*
 * Converts the editors to their names and back, and gives their bundle identifiers. toJson writes
 * the raw value, and fromJson accepts only a string that fromRawValue knows.
 */
#include "developer/DeveloperEditor.h"

namespace dozi::developerEditor {

std::vector<DeveloperEditor> allCases() { return dozi::allCases<DeveloperEditor>(); }

QString rawValue(DeveloperEditor editor) { return caseName(editor); }

std::optional<DeveloperEditor> fromRawValue(const QString& rawValue) { return caseFromName<DeveloperEditor>(rawValue); }

QString bundleIdentifier(DeveloperEditor editor)
{
    switch (editor) {
    case DeveloperEditor::visualStudioCode: return QStringLiteral("com.microsoft.VSCode");
    case DeveloperEditor::cursor: return QStringLiteral("com.todesktop.230313mzl4w4u92");
    case DeveloperEditor::xcode: return QStringLiteral("com.apple.dt.Xcode");
    case DeveloperEditor::zed: return QStringLiteral("dev.zed.Zed");
    }
    // Reached only for a value outside the enum. With no default case above, a compiler can warn
    // when a new editor is missing.
    return {};
}

QJsonValue toJson(DeveloperEditor editor) { return rawValue(editor); }

Result<DeveloperEditor> fromJson(const QJsonValue& value)
{
    // Without this check toString would make a number an empty string, and the message below would
    // name no editor.
    if (!value.isString())
        return Error::json(QStringLiteral("An editor must be written as its name."));
    const std::optional<DeveloperEditor> editor = fromRawValue(value.toString());
    if (!editor)
        return Error::json(QStringLiteral("The editor \"%1\" is not known.").arg(value.toString()));
    return *editor;
}

} // namespace dozi::developerEditor
