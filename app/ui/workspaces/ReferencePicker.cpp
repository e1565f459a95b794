#include "ui/workspaces/ReferencePicker.h"

#include "common/FileUrl.h"

#include "platform/TypedNameField.h"
#include "state/services/DetachedWork.h"
#include "state/services/MainThread.h"

#include <QFileDialog>
#include <QFileInfo>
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

    // The files and folders as the dialog returns them: names are never split or re-read here
    // (a name may hold quotes, which the name field uses to list several). What was typed is
    // read by the dialog itself, not from the entries the lists picked while it was typed.
    QStringList chosenPaths()
    {
        if (typing_->typed())
            typing_->clearListSelection();
        return selectedFiles();
    }

    void accept() override
    {
        const QStringList chosen = chosenPaths();
        if (chosen.isEmpty()) {
            QFileDialog::accept();
            return;
        }
        if (checking_)
            return;
        // Looked at off the main thread: an item may be on a mount that stopped answering.
        checking_ = true;
        whenFinished(runDetached([chosen] {
                         for (const QString& path : chosen)
                             if (!QFileInfo::exists(path))
                                 return std::optional<QString>(path);
                         return std::optional<QString>();
                     }),
                     this, [this, chosen](const std::optional<QString>& missing) { finishAccept(chosen, missing); });
    }

    QStringList chosen_;

private:
    void finishAccept(const QStringList& chosen, const std::optional<QString>& missing)
    {
        checking_ = false;
        if (!isVisible())
            return;
        if (missing) {
            QMessageBox box(QMessageBox::Warning, windowTitle(),
                            *missing + QStringLiteral("\nFile not found.\nCheck the name and try again."),
                            QMessageBox::Ok, this);
            box.setTextFormat(Qt::PlainText);
            box.exec();
            return;
        }
        chosen_ = chosen;
        QDialog::accept();
    }

    bool checking_ = false;
    TypedNameField* typing_ = nullptr;
};

void showDialog(Answer done)
{
    auto* dialog = new FilesAndFoldersDialog(nullptr, QStringLiteral("Add References"));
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
        for (const QString& path : dialog->chosen_)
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
