#include "ui/shell/FinderTrashPresenter.h"

#include "platform/Alerts.h"
#include "state/window/AppModel.h"
#include "state/services/DoziServices.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPromise>
#include <QPushButton>

#include <memory>

namespace dozi {

QMessageBox* FinderTrashPresenter::makeBox(const FinderTrashAlert& alert, QWidget* parent)
{
    auto* box = new QMessageBox(parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    box->setIcon(QMessageBox::Warning);
    box->setText(alert.messageText);
    box->setInformativeText(alert.informativeText);
    Alerts::usePlainText(box);
    QPushButton* first = box->addButton(alert.firstButton, QMessageBox::RejectRole);
    QPushButton* second = box->addButton(
        alert.secondButton, alert.secondButtonIsDestructive ? QMessageBox::DestructiveRole : QMessageBox::AcceptRole);
    first->setAccessibleName(alert.firstButton);
    second->setAccessibleName(alert.secondButton);
    second->setObjectName(QStringLiteral("accept"));
    // The safe answer takes Return and Escape.
    box->setDefaultButton(first);
    box->setEscapeButton(first);
    return box;
}

QFuture<bool> FinderTrashPresenter::present(const FinderTrashAlert& alert, QWidget* parent)
{
    if (!parent)
        parent = QApplication::activeWindow();
    QMessageBox* box = makeBox(alert, parent);
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    QPointer<QPushButton> second = box->findChild<QPushButton*>(QStringLiteral("accept"));
    // Answered from `finished`, never a nested event loop.
    QObject::connect(box, &QDialog::finished, box, [box, promise, second](int) {
        const bool yes = second && box->clickedButton() == second;
        promise->addResult(yes);
        promise->finish();
    });
    box->open();
    return promise->future();
}

void FinderTrashPresenter::install(DoziServices* services)
{
    FinderTrashController::installAlertPresenter([](const FinderTrashAlert& alert) { return present(alert); });
    QPointer<DoziServices> target(services);
    FinderTrashController::installFolderOpener([target](const QUrl& folder) {
        if (!target)
            return QtFuture::makeReadyFuture(Status(Error::unavailable(QStringLiteral("Dozi is closing."))));
        target->newWindow(folder);
        return QtFuture::makeReadyFuture(Status());
    });
}

} // namespace dozi
