#include "platform/QtFolderChooser.h"

#include "common/FileUrl.h"
#include "listing/ShownPathLookup.h"
#include "platform/TypedNameField.h"
#include "state/services/DetachedWork.h"
#include "state/services/MainThread.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QTreeView>

#include <optional>

namespace dozi {

namespace {

class FolderDialog : public QFileDialog {
public:
    explicit FolderDialog(QWidget* parent) : QFileDialog(parent)
    {
        setOption(QFileDialog::DontUseNativeDialog, true);
        setFileMode(QFileDialog::Directory);
        setOption(QFileDialog::ShowDirsOnly, true);
        typing_ = new TypedNameField(this);
    }

    std::vector<QAbstractItemView*> lists() const { return typing_->lists(); }

    // The chosen folders as text: Qt's lists and name field hold names as QString.
    QStringList chosen() const
    {
        if (typing_->typed()) {
            // One folder, the text as it stands: quotes, spaces and a trailing "/" are part of it.
            QString name = typing_->text();
            if (name == QStringLiteral("~") || name.startsWith(QStringLiteral("~/")))
                name = QDir::homePath() + name.mid(1);
            return {QDir::cleanPath(directory().absoluteFilePath(name))};
        }
        QStringList paths;
        for (const QString& path : selectedFiles())
            paths << QDir::cleanPath(path);
        return paths;
    }

    void accept() override
    {
        const QStringList paths = chosen();
        if (paths.empty() || checking_)
            return;
        // Each folder is found on disk off the main thread: it may be on a mount that stopped
        // answering, and a name that is not UTF-8 is found by listing its parent.
        checking_ = true;
        whenFinished(runDetached([paths] {
                         std::vector<std::optional<QByteArray>> found;
                         for (const QString& path : paths)
                             found.push_back(folderAtShownPath(path));
                         return found;
                     }),
                     this, [this, paths](const std::vector<std::optional<QByteArray>>& found) {
                         finishAccept(paths, found);
                     });
    }

    std::vector<QByteArray> accepted_;

private:
    void finishAccept(const QStringList& paths, const std::vector<std::optional<QByteArray>>& found)
    {
        checking_ = false;
        if (!isVisible())
            return;
        std::vector<QByteArray> folders;
        for (qsizetype i = 0; i < paths.size(); ++i) {
            if (!found[size_t(i)]) {
                QMessageBox box(QMessageBox::Warning, windowTitle(),
                                paths[i] + QStringLiteral("\nFolder not found. Check the name and try again."),
                                QMessageBox::Ok, this);
                box.setTextFormat(Qt::PlainText);
                box.exec();
                return;
            }
            folders.push_back(*found[size_t(i)]);
        }
        accepted_ = std::move(folders);
        QDialog::accept();
    }

    bool checking_ = false;
    TypedNameField* typing_ = nullptr;
};

} // namespace

void QtFolderChooser::open(const Request& request, std::function<void(std::vector<QUrl> chosen)> done)
{
    auto* dialog = new FolderDialog(request.parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    if (request.parent)
        dialog->setWindowModality(Qt::WindowModal);
    if (!request.title.isEmpty())
        dialog->setWindowTitle(request.title);
    dialog->setLabelText(QFileDialog::Accept, request.prompt.isEmpty() ? QStringLiteral("Open Folder") : request.prompt);
    if (!request.startFolder.isEmpty())
        dialog->setDirectory(request.startFolder);
    if (request.multiple)
        // The folder dialog takes one folder; its lists take several.
        for (QAbstractItemView* view : dialog->lists())
            view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    if (!request.message.isEmpty())
        if (auto* grid = qobject_cast<QGridLayout*>(dialog->layout())) {
            auto* note = new QLabel(request.message, dialog);
            note->setTextFormat(Qt::PlainText);
            note->setWordWrap(true);
            grid->addWidget(note, grid->rowCount(), 0, 1, grid->columnCount());
        }
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, done](int result) {
        std::vector<QUrl> chosen;
        if (result == QDialog::Accepted)
            for (const QByteArray& path : dialog->accepted_)
                chosen.push_back(fileUrlFromBytes(path));
        done(std::move(chosen));
    });
    dialog->open();
}

void QtFolderChooser::chooseFolder(std::function<void(std::optional<QUrl> folder)> done, const QString& title,
                                   const QString& prompt)
{
    Request request;
    request.title = title;
    request.prompt = prompt;
    if (startFolder)
        request.startFolder = startFolder();
    open(request, [done](std::vector<QUrl> chosen) {
        done(chosen.empty() ? std::nullopt : std::optional<QUrl>(chosen.front()));
    });
}

} // namespace dozi
