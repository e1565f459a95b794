#include "ui/workspaces/ReferencePicker.h"

#include "common/FileUrl.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>

namespace dozi::ReferencePicker {

namespace {

Chooser& chooserOverride()
{
    static Chooser chooser;
    return chooser;
}

// Qt's dialog enters a folder when it is confirmed; here a confirmed folder is chosen, as a
// file is. Double-clicking a folder still enters it.
class FilesAndFoldersDialog : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

    // What the name field says ("a" "b" for several), as absolute paths; the field follows
    // the list's selection, while the selection can miss names typed as whole paths.
    QStringList chosenPaths() const
    {
        const auto* field = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        const QString text = field ? field->text().trimmed() : QString();
        if (text.isEmpty())
            return selectedFiles();
        QStringList names;
        if (!text.contains(QLatin1Char('"'))) {
            names.append(text);
        } else {
            const QStringList tokens = text.split(QLatin1Char('"'));
            for (qsizetype i = 1; i < tokens.size(); i += 2)
                if (!tokens.at(i).isEmpty())
                    names.append(tokens.at(i));
        }
        const QDir folder = directory();
        QStringList paths;
        for (const QString& name : names)
            paths.append(QDir::cleanPath(folder.absoluteFilePath(expandedHome(name))));
        return paths;
    }

    void accept() override
    {
        const QStringList chosen = chosenPaths();
        if (chosen.isEmpty()) {
            QFileDialog::accept();
            return;
        }
        for (const QString& path : chosen) {
            if (!QFileInfo::exists(path)) {
                QMessageBox::warning(this, windowTitle(),
                                     QStringLiteral("%1\nFile not found.\nCheck the name and try again.").arg(path));
                return;
            }
        }
        QDialog::accept();
    }

private:
    static QString expandedHome(const QString& name)
    {
        if (name == QStringLiteral("~") || name.startsWith(QStringLiteral("~/")))
            return QDir::homePath() + name.mid(1);
        return name;
    }
};

void showDialog(Answer done)
{
    auto* dialog = new FilesAndFoldersDialog(nullptr, QStringLiteral("Add References"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Above an open sheet, which would otherwise take every click.
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("Add References"));
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, done](int result) {
        if (result != QDialog::Accepted)
            return;
        QList<QUrl> chosen;
        for (const QString& path : dialog->chosenPaths())
            chosen.append(fileUrl(path));
        done(chosen);
    });
    dialog->open();
}

} // namespace

void choose(QObject* guard, Answer done)
{
    QPointer<QObject> target(guard);
    Answer guarded = [target, done](QList<QUrl> chosen) {
        if (target && !chosen.isEmpty())
            done(std::move(chosen));
    };
    if (chooserOverride())
        chooserOverride()(std::move(guarded));
    else
        showDialog(std::move(guarded));
}

void setChooser(Chooser chooser) { chooserOverride() = std::move(chooser); }

} // namespace dozi::ReferencePicker
