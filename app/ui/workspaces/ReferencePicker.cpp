#include "ui/workspaces/ReferencePicker.h"

#include "common/FileUrl.h"
#include "listing/ShownPathLookup.h"
#include "platform/TypedNameField.h"
#include "state/window/AppModel.h"
#include "state/window/PaneModel.h"
#include "state/services/DetachedWork.h"
#include "state/services/MainThread.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>

#include <optional>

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
    FilesAndFoldersDialog(QWidget* parent, const QString& caption) : QFileDialog(parent, caption)
    {
        setOption(QFileDialog::DontUseNativeDialog);
        typing_ = new TypedNameField(this);
    }

    // What was typed is one path as it stands (quotes and spaces are part of it), read from the
    // field, not from what the lists picked meanwhile; what was picked in the lists is never
    // split or re-read.
    QString typedPath() const
    {
        QString name = typing_->text();
        if (name == QStringLiteral("~") || name.startsWith(QStringLiteral("~/")))
            name = QDir::homePath() + name.mid(1);
        return QDir::cleanPath(directory().absoluteFilePath(name));
    }

    void accept() override
    {
        if (checking_)
            return;
        QStringList chosen;
        QStringList several;
        if (typing_->typed()) {
            chosen = {typedPath()};
            // Several names each in quotes ("a" "b"), as Qt's field takes them, when the text is
            // not the name of one item.
            if (typing_->text().startsWith(QLatin1Char('"'))) {
                typing_->clearListSelection();
                several = selectedFiles();
            }
        } else {
            chosen = selectedFiles();
        }
        if (chosen.isEmpty())
            return;
        // Found on disk off the main thread: an item may be on a mount that stopped answering, and
        // a name that is not UTF-8 (shown with U+FFFD) is found by listing its folder.
        checking_ = true;
        whenFinished(runDetached([chosen, several] {
                         Found found;
                         found.paths = several.isEmpty() || itemAtShownPath(chosen.front()) ? chosen : several;
                         for (const QString& path : std::as_const(found.paths))
                             found.items.push_back(itemAtShownPath(path));
                         return found;
                     }),
                     this, [this](const Found& found) { finishAccept(found); });
    }

    std::vector<QByteArray> chosen_;

private:
    struct Found {
        QStringList paths;
        std::vector<std::optional<QByteArray>> items;
    };

    void finishAccept(const Found& found)
    {
        checking_ = false;
        if (!isVisible())
            return;
        std::vector<QByteArray> paths;
        for (qsizetype i = 0; i < found.paths.size(); ++i) {
            if (!found.items[size_t(i)]) {
                QMessageBox box(QMessageBox::Warning, windowTitle(),
                                found.paths[i] + QStringLiteral("\nFile not found.\nCheck the name and try again."),
                                QMessageBox::Ok, this);
                box.setTextFormat(Qt::PlainText);
                box.exec();
                return;
            }
            paths.push_back(*found.items[size_t(i)]);
        }
        chosen_ = std::move(paths);
        QDialog::accept();
    }

    bool checking_ = false;
    TypedNameField* typing_ = nullptr;
};

// The folder as Qt's dialog can open it: Qt holds paths as text, so a folder whose path is not
// UTF-8 opens at its nearest folder that is.
QString openableFolder(QUrl folder)
{
    while (!isValidUtf8(pathBytes(folder)))
        folder = parentUrl(folder);
    return QFile::decodeName(pathBytes(folder));
}

void showDialog(const QUrl& startFolder, Answer done)
{
    auto* dialog = new FilesAndFoldersDialog(nullptr, QStringLiteral("Add References"));
    if (startFolder.isLocalFile())
        dialog->setDirectory(openableFolder(startFolder));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Above an open sheet, which would otherwise take every click.
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("Add References"));
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, done](int result) {
        if (result != QDialog::Accepted)
            return;
        QList<QUrl> chosen;
        for (const QByteArray& path : dialog->chosen_)
            chosen.append(fileUrlFromBytes(path));
        done(chosen);
    });
    dialog->open();
}

} // namespace

void choose(QObject* guard, const QUrl& startFolder, Answer done)
{
    QPointer<QObject> target(guard);
    Answer guarded = [target, done](QList<QUrl> chosen) {
        if (target && !chosen.isEmpty())
            done(std::move(chosen));
    };
    if (chooserOverride())
        chooserOverride()(std::move(guarded));
    else
        showDialog(startFolder, std::move(guarded));
}

QUrl activeFolder(const AppModel* app)
{
    const PaneModel* pane = app ? app->activePane() : nullptr;
    return pane ? pane->location() : QUrl();
}

void setChooser(Chooser chooser) { chooserOverride() = std::move(chooser); }

} // namespace dozi::ReferencePicker
