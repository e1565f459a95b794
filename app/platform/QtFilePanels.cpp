#include "platform/QtFilePanels.h"

#include "common/FileUrl.h"

#include <QFileDialog>
#include <QMimeDatabase>

namespace dozi {

QString QtFilePanels::nameFilter(const QString& label, const QStringList& mimeTypes)
{
    QMimeDatabase database;
    QStringList patterns;
    for (const QString& name : mimeTypes) {
        const QMimeType type = database.mimeTypeForName(name);
        if (!type.isValid())
            continue;
        for (const QString& pattern : type.globPatterns())
            if (!patterns.contains(pattern))
                patterns.append(pattern);
    }
    return label + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

void QtFilePanels::openFiles(const OpenFiles& request, std::function<void(QList<QUrl> files)> done)
{
    auto* dialog = new QFileDialog(nullptr, request.title);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::ApplicationModal);
    if (startFolder)
        dialog->setDirectory(startFolder());
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(request.multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    if (!request.mimeTypes.isEmpty())
        dialog->setNameFilter(nameFilter(QStringLiteral("Images"), request.mimeTypes));
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, done](int result) {
        QList<QUrl> files;
        if (result == QDialog::Accepted)
            for (const QString& path : dialog->selectedFiles())
                files.append(fileUrl(path));
        done(files);
    });
    dialog->open();
}

void QtFilePanels::saveFile(const SaveFile& request, std::function<void(std::optional<QUrl> file)> done)
{
    auto* dialog = new QFileDialog(nullptr, request.title);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::ApplicationModal);
    if (startFolder)
        dialog->setDirectory(startFolder());
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    if (!request.mimeTypes.isEmpty()) {
        dialog->setMimeTypeFilters(request.mimeTypes);
        const QMimeType type = QMimeDatabase().mimeTypeForName(request.mimeTypes.front());
        if (type.isValid())
            dialog->setDefaultSuffix(type.preferredSuffix());
    }
    if (!request.suggestedName.isEmpty())
        dialog->selectFile(request.suggestedName);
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
