// "Reveal in File Manager" on a private session bus (dbus-run-session): with a file manager
// owning org.freedesktop.FileManager1 (FakeFileManager.cpp) the item's URI reaches it; with
// none, the item's folder goes to the desktop's handler for folders.
#include "SheetsFixture.h"
#include "ui/sheets/ActivitySheet.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDesktopServices>
#include <QFile>
#include <QProcess>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace dozi;
using namespace dozi::test;

namespace {

const QString fileManagerService = QStringLiteral("org.freedesktop.FileManager1");

bool fileManagerOnBus()
{
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(fileManagerService).value();
}

// Takes what QDesktopServices::openUrl would hand to the desktop for file URLs.
class FolderHandler : public QObject {
    Q_OBJECT

public:
    FolderHandler() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    ~FolderHandler() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    std::vector<QUrl> opened;

public Q_SLOTS:
    void open(const QUrl& url) { opened.push_back(url); }
};

struct RevealOnBus : SheetsFixture {
    RevealOnBus()
    {
        // The Reveal button of a recovery location, as a card shows it.
        writeFile(item, "x");
        AppModel& model = openWindow();
        sheet = new ActivitySheet(&model, nullptr, window.get());
        QWidget* location = sheet->recoveryLocation(QStringLiteral("Recovery"), QUrl::fromLocalFile(item), sheet);
        for (QPushButton* button : location->findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("Reveal in File Manager"))
                revealButton = button;
    }

    // A name that must be escaped in a URI.
    QString item = temp.file(QStringLiteral("files/moved #1.txt"));
    ActivitySheet* sheet = nullptr;
    QPushButton* revealButton = nullptr;
};

TEST_F(RevealOnBus, TheFileManagerGetsTheItemsUriAndAnEmptyStartupId)
{
    ASSERT_FALSE(fileManagerOnBus()) << "run on a private bus: dbus-run-session";
    const QString record = temp.file(QStringLiteral("shown.txt"));
    QProcess peer;
    peer.start(QStringLiteral(DOZI_FAKE_FILE_MANAGER), {record});
    ASSERT_TRUE(waitFor(fileManagerOnBus));
    FolderHandler folders;

    ASSERT_NE(revealButton, nullptr);
    // Enabled once the item is found, off the main thread.
    ASSERT_TRUE(waitFor([&] { return revealButton->isEnabled(); }));
    revealButton->click();
    QByteArray shown;
    EXPECT_TRUE(waitFor([&] {
        QFile file(record);
        shown = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        return !shown.isEmpty();
    }));
    EXPECT_EQ(QString::fromUtf8(shown), QUrl::fromLocalFile(item).toString(QUrl::FullyEncoded) + QStringLiteral("\t\n"));
    EXPECT_TRUE(QString::fromUtf8(shown).contains(QStringLiteral("moved%20%231.txt")));
    // It answered: nothing else is opened.
    QApplication::processEvents(QEventLoop::AllEvents, 100);
    EXPECT_TRUE(folders.opened.empty());

    peer.kill();
    peer.waitForFinished(5000);
}

TEST_F(RevealOnBus, WithNoFileManagerTheParentFolderOpens)
{
    ASSERT_FALSE(fileManagerOnBus()) << "run on a private bus: dbus-run-session";
    FolderHandler folders;
    ASSERT_NE(revealButton, nullptr);
    ASSERT_TRUE(waitFor([&] { return revealButton->isEnabled(); }));
    revealButton->click();
    ASSERT_TRUE(waitFor([&] { return !folders.opened.empty(); }));
    ASSERT_EQ(folders.opened.size(), 1u);
    EXPECT_EQ(folders.opened[0], QUrl::fromLocalFile(temp.file(QStringLiteral("files"))));
}

} // namespace

#include "RevealOnBusTest.moc"
