#include "platform/QtFolderChooser.h"

#include "common/FileUrl.h"

#include <QFileDialog>

namespace dozi {

void QtFolderChooser::chooseFolder(std::function<void(std::optional<QUrl> folder)> done, const QString& title,
                                   const QString& prompt)
{
    auto* dialog = new QFileDialog(nullptr);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    if (startFolder)
        dialog->setDirectory(startFolder());
    if (!title.isEmpty())
        dialog->setWindowTitle(title);
    dialog->setLabelText(QFileDialog::Accept, prompt.isEmpty() ? QStringLiteral("Open Folder") : prompt);
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, done](int result) {
        const QStringList chosen = dialog->selectedFiles();
        if (result == QDialog::Accepted && !chosen.isEmpty())
            done(fileUrl(chosen.front()));
        else
            done(std::nullopt);
    });
    dialog->open();
}

} // namespace dozi
