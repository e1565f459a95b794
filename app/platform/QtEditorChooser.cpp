#include "platform/QtEditorChooser.h"

#include "common/FileUrl.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QVBoxLayout>

#include <memory>

namespace dozi {

QtEditorChooser::QtEditorChooser(QString startFolder) : startFolder_(std::move(startFolder)) {}

QDialog* QtEditorChooser::makeDialog(const QString& startFolder)
{
    auto* dialog = new QDialog(QApplication::activeWindow());
    dialog->setWindowTitle(title);
    dialog->setAccessibleName(title);
    auto* column = new QVBoxLayout(dialog);
    auto* label = new QLabel(message, dialog);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    column->addWidget(label);
    // Qt's own dialog, embedded so the line above stays with it.
    auto* files = new QFileDialog(dialog, title, startFolder, QStringLiteral("Applications (*.desktop)"));
    files->setObjectName(QStringLiteral("editorFiles"));
    files->setOption(QFileDialog::DontUseNativeDialog, true);
    files->setWindowFlags(Qt::Widget);
    files->setFileMode(QFileDialog::ExistingFile);
    files->setAcceptMode(QFileDialog::AcceptOpen);
    files->setLabelText(QFileDialog::Accept, QStringLiteral("Choose"));
    column->addWidget(files);
    QObject::connect(files, &QFileDialog::accepted, dialog, &QDialog::accept);
    QObject::connect(files, &QFileDialog::rejected, dialog, &QDialog::reject);
    dialog->resize(760, 520);
    return dialog;
}

std::optional<QUrl> QtEditorChooser::chosen(QDialog* dialog)
{
    auto* files = dialog->findChild<QFileDialog*>(QStringLiteral("editorFiles"));
    if (!files || dialog->result() != QDialog::Accepted)
        return std::nullopt;
    const QStringList selected = files->selectedFiles();
    if (selected.size() != 1 || !selected.front().endsWith(QLatin1String(".desktop")))
        return std::nullopt;
    return fileUrl(selected.front());
}

std::optional<QUrl> QtEditorChooser::chooseEditor()
{
    const std::unique_ptr<QDialog> dialog(makeDialog(startFolder_));
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->exec();
    return chosen(dialog.get());
}

} // namespace dozi
