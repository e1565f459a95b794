// The connect-to-server sheet: which addresses it hands on, exactly as typed, and what the
// user sees after the system accepts or refuses them.
#include "SheetsFixture.h"

#include "platform/ServerConnector.h"
#include "state/application/SystemIntegration.h"
#include "ui/shell/AppSheetView.h"
#include "ui/sheets/ConnectSheet.h"
#include "ui/kit/sheet/SheetDialog.h"
#include "ui/kit/sheet/SheetHeading.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace dozi::test {
namespace {

// Stands in for the system's mounting, which cannot run here: records what it is given and
// answers as told.
class FakeServers : public ServerMounter {
public:
    bool open(const QString& address) override
    {
        opened.append(address);
        return answer;
    }
    QStringList opened;
    bool answer = true;
};

const QString example = QStringLiteral("Enter a server address such as smb://server/share.");

struct ConnectSheetTest : SheetsFixture {
    std::shared_ptr<FakeServers> servers = std::make_shared<FakeServers>();

    ConnectSheet* show(AppSheetView& router, AppModel& model)
    {
        model.setSheet(AppSheet::connect);
        return router.dialog() ? qobject_cast<ConnectSheet*>(router.dialog()->content()) : nullptr;
    }
};

TEST_F(ConnectSheetTest, AddressesThatAreHandedOnAndRefused)
{
    context->servers = servers;
    AppModel& model = openWindow();
    AppSheetView router(&model, window.get());
    const struct {
        QString address;
        bool accepted;
    } table[] = {
        {"smb://", false},
        {"SMB://srv/share", true},
        {"Afp://srv/x", false},
        {"nfs://srv/export", true},
        {"smb://user@srv/share", true},
        {"SFTP://user@srv/home", true},
        {"ftp://srv/share", true},
        {"dav://srv/files", true},
        {"davs://srv/files", true},
        {"webdav://srv/files", false},
        {"sftp:///home", false},
        {"http://srv/share", false},
        {" smb://srv/share", false},
        {"smb:/share", false},
        {"server/share", false},
        {"", false},
    };
    for (const auto& row : table) {
        ConnectSheet* sheet = show(router, model);
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(ConnectSheet::acceptable(row.address), row.accepted) << qPrintable(row.address);
        servers->opened.clear();
        sheet->field()->setText(row.address);
        sheet->connectToServer();
        if (row.accepted) {
            EXPECT_EQ(servers->opened, QStringList{row.address}) << "handed on exactly as typed";
            EXPECT_FALSE(model.sheet().has_value());
        } else {
            EXPECT_TRUE(servers->opened.isEmpty()) << qPrintable(row.address);
            EXPECT_EQ(sheet->validation(), example) << qPrintable(row.address);
            EXPECT_EQ(model.sheet(), AppSheet::connect);
        }
    }
}

TEST_F(ConnectSheetTest, TheSystemsAnswerDecidesWhatTheUserSees)
{
    context->servers = servers;
    AppModel& model = openWindow();
    AppSheetView router(&model, window.get());
    ConnectSheet* sheet = show(router, model);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->width(), 520);
    EXPECT_EQ(sheet->field()->text(), QStringLiteral("smb://"));
    EXPECT_EQ(sheet->field()->placeholderText(), QStringLiteral("smb://server/share"));
    EXPECT_EQ(sheet->heading()->title(), QStringLiteral("Connect to Server"));
    EXPECT_EQ(sheet->heading()->subtitle(),
              QStringLiteral("Enter an SMB, SFTP, FTP, WebDAV or NFS address. The system handles credentials and "
                             "mounting; the mounted share appears in Locations."));
    EXPECT_FALSE(sheet->validation().has_value());

    // Return on the initial text: refused, once.
    QTest::keyClick(sheet->field(), Qt::Key_Return);
    EXPECT_EQ(sheet->validation(), example);
    EXPECT_TRUE(sheet->validationLabel()->isVisibleTo(sheet));
    // The message stays while the address is edited.
    sheet->field()->setText(QStringLiteral("smb://server/share"));
    EXPECT_EQ(sheet->validation(), example);

    servers->answer = false;
    QTest::keyClick(sheet->field(), Qt::Key_Return);
    EXPECT_EQ(servers->opened, QStringList{"smb://server/share"});
    EXPECT_EQ(sheet->validation(), QStringLiteral("The system could not open this server address."));
    EXPECT_EQ(sheet->field()->text(), QStringLiteral("smb://server/share"));
    EXPECT_EQ(model.sheet(), AppSheet::connect);

    servers->answer = true;
    QTest::mouseClick(sheet->connectButton(), Qt::LeftButton);
    EXPECT_FALSE(model.sheet().has_value());
    EXPECT_EQ(model.status(), QStringLiteral("Opening server connection…"));

    // A new showing starts afresh; Cancel and Escape close without a call.
    sheet = show(router, model);
    EXPECT_EQ(sheet->field()->text(), QStringLiteral("smb://"));
    EXPECT_FALSE(sheet->validation().has_value());
    servers->opened.clear();
    QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(model.sheet().has_value());
    show(router, model);
    QTest::keyClick(router.dialog(), Qt::Key_Escape);
    EXPECT_FALSE(model.sheet().has_value());
    EXPECT_TRUE(servers->opened.isEmpty());
}

TEST_F(ConnectSheetTest, TheRealConnectorRefusesWhatTheSystemCannotMount)
{
    // GIO's local file system only: smb cannot be mounted.
    qputenv("GIO_USE_VFS", "local");
    context->servers = std::make_shared<ServerConnector>();
    AppModel& model = openWindow();
    AppSheetView router(&model, window.get());
    ConnectSheet* sheet = show(router, model);
    sheet->field()->setText(QStringLiteral("smb://srv/share"));
    sheet->connectToServer();
    EXPECT_EQ(sheet->validation(), QStringLiteral("The system could not open this server address."));
    EXPECT_EQ(model.sheet(), AppSheet::connect);
    // No connector at all: the same answer.
    context->servers.reset();
    model.setSheet(std::nullopt);
    sheet = show(router, model);
    sheet->field()->setText(QStringLiteral("smb://srv/share"));
    sheet->connectToServer();
    EXPECT_EQ(sheet->validation(), QStringLiteral("The system could not open this server address."));
}

} // namespace
} // namespace dozi::test
