#include "platform/QtSharePicker.h"

#include "common/FileUrl.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QWidget>

namespace dozi {

QtSharePicker::QtSharePicker(std::function<QWidget*(AppModel*)> windowOf) : windowOf_(std::move(windowOf)) {}

QStringList QtSharePicker::mailArguments(const QList<QUrl>& urls)
{
    QStringList arguments;
    for (const QUrl& url : urls)
        arguments << QStringLiteral("--attach") << QFile::decodeName(pathBytes(url));
    return arguments;
}

QMenu* QtSharePicker::makeMenu(const QList<QUrl>& urls, const QString& mailer, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    menu->setAccessibleName(QStringLiteral("Share"));
    if (mailer.isEmpty()) {
        menu->addAction(noServices)->setEnabled(false);
        return menu;
    }
    const QStringList arguments = mailArguments(urls);
    menu->addAction(QStringLiteral("Email…"), menu, [mailer, arguments] {
        // No shell: the names go to the program as they are.
        QProcess::startDetached(mailer, arguments);
    });
    return menu;
}

void QtSharePicker::share(const QList<QUrl>& urls, AppModel* model)
{
    QWidget* window = windowOf_ ? windowOf_(model) : nullptr;
    if (!window || urls.isEmpty())
        return;
    QMenu* menu = makeMenu(urls, QStandardPaths::findExecutable(QStringLiteral("xdg-email")), window);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(window->mapToGlobal(window->rect().center()));
}

} // namespace dozi
