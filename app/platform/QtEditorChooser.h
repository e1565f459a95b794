#pragma once

#include "state/tools/DeveloperApplications.h"

#include <QString>

class QDialog;

namespace dozi {

// Qt's own file dialog under a line that says what the choice is for, run modally over the
// active window: one desktop entry file, starting in the system's application folder.
class QtEditorChooser : public EditorChooser {
public:
    static inline const QString title = QStringLiteral("Choose Your Editor");
    static inline const QString message = QStringLiteral("Dozi opens the selected folder using this application.");

    explicit QtEditorChooser(QString startFolder = QStringLiteral("/usr/share/applications"));

    std::optional<QUrl> chooseEditor() override;

    // The dialog as shown (a test drives it; chooseEditor() runs it).
    static QDialog* makeDialog(const QString& startFolder);
    // The entry file chosen in a dialog made above, once accepted.
    static std::optional<QUrl> chosen(QDialog* dialog);

private:
    QString startFolder_;
};

} // namespace dozi
