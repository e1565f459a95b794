#include "state/services/UserDefaults.h"
#include "support/TempDir.h"
#include "AppStateFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <gtest/gtest.h>

using namespace dozi;
using namespace dozi::test;

namespace {

QByteArray onDisk(const QString& file)
{
    QFile read(file);
    return read.open(QIODevice::ReadOnly) ? read.readAll() : QByteArray();
}

} // namespace

TEST(SettingsUserDefaults, ChangesReachTheFileWithoutBeingAskedAndOutliveTheObject)
{
    TempDir temp;
    const QString file = temp.path() + QStringLiteral("/config/Dozi/Dozi.conf");
    {
        SettingsUserDefaults defaults(file);
        defaults.setValue(QStringLiteral("sidebar.compact"), true);
        defaults.setValue(QStringLiteral("lastLocation"), QStringLiteral("/tmp"));
        EXPECT_TRUE(defaults.boolValue(QStringLiteral("sidebar.compact"))) << "read back before it is written";
        // Written by the settings' own writer, with no synchronize() and the object alive.
        EXPECT_TRUE(waitFor([&] { return onDisk(file).contains("lastLocation=/tmp"); }));
        defaults.remove(QStringLiteral("lastLocation"));
        defaults.setValue(QStringLiteral("onboarding.completed.v1"), true);
    }
    const QByteArray text = onDisk(file);
    EXPECT_TRUE(text.contains("sidebar.compact=true"));
    EXPECT_TRUE(text.contains("onboarding.completed.v1=true"));
    EXPECT_FALSE(text.contains("lastLocation"));

    SettingsUserDefaults again(file);
    EXPECT_TRUE(again.boolValue(QStringLiteral("sidebar.compact")));
    EXPECT_EQ(again.keys().size(), 2);
}

// A settings file that cannot be read is moved aside, byte for byte, before anything is
// written where it was; a readable one stays where it is.
TEST(SettingsUserDefaults, ADamagedSettingsFileIsSetAsideBeforeDefaultsAreWritten)
{
    TempDir temp;
    const QString file = temp.path() + QStringLiteral("/Dozi.conf");
    const QByteArray damaged = "[General\nsidebar.compact=true\n\xff\xfe";
    {
        QFile write(file);
        ASSERT_TRUE(write.open(QIODevice::WriteOnly));
        write.write(damaged);
    }
    {
        SettingsUserDefaults defaults(file);
        ASSERT_TRUE(SettingsUserDefaults::setAsideFile().has_value());
        EXPECT_TRUE(SettingsUserDefaults::setAsideFile()->startsWith(file + QStringLiteral(".damaged-")));
        EXPECT_EQ(onDisk(*SettingsUserDefaults::setAsideFile()), damaged);
        EXPECT_FALSE(defaults.contains(QStringLiteral("sidebar.compact")));
        defaults.setValue(QStringLiteral("lastLocation"), QStringLiteral("/tmp"));
    }
    EXPECT_TRUE(onDisk(file).contains("lastLocation=/tmp"));
    const QString aside = *SettingsUserDefaults::setAsideFile();
    SettingsUserDefaults again(file);
    EXPECT_EQ(SettingsUserDefaults::setAsideFile(), aside);
    EXPECT_EQ(again.stringValue(QStringLiteral("lastLocation")), QStringLiteral("/tmp"));
}

// What the INI format allows is read, not set aside: a comment line, a line without "=", a
// byte-order mark. Every line this version cannot use (and a value that is not UTF-8 text,
// which reads as no value) is written back byte for byte when another setting changes.
TEST(SettingsUserDefaults, ReadableFilesAreReadAndEveryLineTheyCannotUseIsKept)
{
    struct Row {
        const char* label;
        QByteArray text;
        QByteArray kept;  // a line that must come back byte for byte
    };
    const std::vector<Row> rows = {
        {"a # comment line", "# written by hand\n[General]\nsidebar.compact=true\n", "# written by hand"},
        {"a ; comment line", "[General]\n; written by hand\nsidebar.compact=true\n", "; written by hand"},
        {"a line without =", "[General]\njust a word\nsidebar.compact=true\n", "just a word"},
        {"a byte-order mark", "\xEF\xBB\xBF[General]\nsidebar.compact=true\nlater.key=kept\n", "later.key=kept"},
        {"a Latin-1 value", "[General]\nlastLocation=/home/caf\xE9\nsidebar.compact=true\n", "lastLocation=/home/caf\xE9"},
        {"a later version's key in a section", "[General]\nsidebar.compact=true\n\n[later]\nmode=\"a, b\"\n",
         "mode=\"a, b\""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        TempDir temp;
        const QString file = temp.path() + QStringLiteral("/Dozi.conf");
        {
            QFile write(file);
            ASSERT_TRUE(write.open(QIODevice::WriteOnly));
            write.write(row.text);
        }
        {
            SettingsUserDefaults defaults(file);
            EXPECT_TRUE(defaults.boolValue(QStringLiteral("sidebar.compact")));
            EXPECT_FALSE(defaults.stringValue(QStringLiteral("lastLocation")).has_value());
            EXPECT_FALSE(defaults.keys().isEmpty());
            defaults.setValue(QStringLiteral("onboarding.completed.v1"), true);
        }
        EXPECT_EQ(QDir(temp.path()).entryList(QDir::Files), QStringList{QStringLiteral("Dozi.conf")});
        const QByteArray after = onDisk(file);
        EXPECT_TRUE(after.contains(row.kept + '\n')) << after.toStdString();
        EXPECT_TRUE(after.contains("onboarding.completed.v1=true")) << after.toStdString();
        SettingsUserDefaults again(file);
        EXPECT_TRUE(again.boolValue(QStringLiteral("sidebar.compact")));
    }
}

// Files QSettings' own INI format wrote read the same here, and what is written here reads
// the same there: every kind of value the settings hold, and texts that need escapes.
TEST(SettingsUserDefaults, ValuesReadAndWriteAsQSettingsOwnFormatDoes)
{
    const std::vector<std::pair<QString, QVariant>> values = {
        {"plain", QStringLiteral("/home/alice/Documents")},
        {"specials", QStringLiteral("a;b,c=d \"q\" back\\slash")},
        {"spaces", QStringLiteral("  padded  ")},
        {"lines", QStringLiteral("one\ntwo\tthree\r")},
        {"unicode", QStringLiteral("café – ü€ 𝄞")},
        {"at", QStringLiteral("@sign")},
        {"empty", QString()},
        {"flag", true},
        {"count", 42},
        {"fraction", 0.375},
        {"names", QStringList{QStringLiteral("a"), QStringLiteral("b, c"), QStringLiteral("d")}},
        {"fractions", QVariantList{0.25, 0.75}},
        {"single", QVariantList{0.5}},
        {"bytes", QByteArray("\x01\x02xyz")},
        {"group/sub/key", QStringLiteral("nested")},
        {"odd key%", QStringLiteral("name")},
        {"General/x", QStringLiteral("in a section named General")},
    };
    TempDir temp;
    const QString byQt = temp.path() + QStringLiteral("/qt.conf");
    const QString byUs = temp.path() + QStringLiteral("/ours.conf");
    {
        QSettings qt(byQt, QSettings::NativeFormat);
        for (const auto& [key, value] : values)
            qt.setValue(key, value);
    }
    {
        SettingsUserDefaults ours(byUs);
        for (const auto& [key, value] : values)
            ours.setValue(key, value);
    }
    const QSettings qtReadsQt(byQt, QSettings::NativeFormat);
    const QSettings qtReadsOurs(byUs, QSettings::NativeFormat);
    const SettingsUserDefaults oursReadsQt(byQt);
    for (const auto& [key, value] : values) {
        SCOPED_TRACE(key.toStdString());
        const QVariant expected = qtReadsQt.value(key);
        EXPECT_EQ(oursReadsQt.value(key), expected);
        EXPECT_EQ(qtReadsOurs.value(key), expected);
    }
    EXPECT_EQ(qtReadsOurs.status(), QSettings::NoError);
    EXPECT_EQ(onDisk(byUs), onDisk(byQt));
}

namespace {

void writeSettings(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile write(path);
    ASSERT_TRUE(write.open(QIODevice::WriteOnly));
    write.write(bytes);
}

} // namespace

// The settings file as a person, another version or another tool left it: read, and written
// back byte for byte and in order when a setting changes, with only that setting's line new.
TEST(SettingsUserDefaults, EveryLineAndByteOfTheFileStaysWhenASettingChanges)
{
    struct Row {
        const char* label;
        QByteArray text;
        QString changed;     // the key set to "1"
        QByteArray written;  // the file afterwards
    };
    const QByteArray bom = "\xEF\xBB\xBF";
    const QByteArray nul(1, '\0');
    const QByteArray hand = "# a note\n[General]\njust words\ncaf\xe9=1\nuser.size=27\" wide\n"
                            "onboarding.completed.v1=true\nuser.precious=keep me\nuser.latin=caf\xe9\n";
    const QByteArray padding = QByteArray(80, 'x').prepend("# ").append('\n').repeated(100000);
    const std::vector<Row> rows = {
        {"a hand-written file", bom + hand, "sidebar.compact", bom + hand + "sidebar.compact=1\n"},
        {"a changed key stays where it stood", "[General]\n# first\nuser.x=0\nonboarding.completed.v1=true\n# last\n",
         "user.x", "[General]\n# first\nuser.x=1\nonboarding.completed.v1=true\n# last\n"},
        {"NUL bytes", "[General]\nuser.blob=a" + nul + "b\n" + nul + "\nonboarding.completed.v1=true\n", "sidebar.compact",
         "[General]\nuser.blob=a" + nul + "b\n" + nul + "\nonboarding.completed.v1=true\nsidebar.compact=1\n"},
        {"lines ended by CR only", "[General]\ronboarding.completed.v1=true\r; note\r", "sidebar.compact",
         "[General]\ronboarding.completed.v1=true\rsidebar.compact=1\r; note\r"},
        {"a section stated twice", "[General]\na=1\n[later]\nb=2\n[General]\nonboarding.completed.v1=true\n# end\n",
         "sidebar.compact", "[General]\na=1\n[later]\nb=2\n[General]\nonboarding.completed.v1=true\nsidebar.compact=1\n# end\n"},
        {"a key stated twice", "[General]\nuser.x=0\nonboarding.completed.v1=true\nuser.x=2\n", "user.x",
         "[General]\nuser.x=0\nonboarding.completed.v1=true\nuser.x=1\n"},
        {"8 MB", "[General]\n" + padding + "onboarding.completed.v1=true\n", "sidebar.compact",
         "[General]\n" + padding + "onboarding.completed.v1=true\nsidebar.compact=1\n"},
        {"no sections at all", "onboarding.completed.v1=true\n", "later/mode", "onboarding.completed.v1=true\n[later]\nmode=1\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        TempDir temp;
        const QString file = temp.path() + QStringLiteral("/Dozi.conf");
        writeSettings(file, row.text);
        {
            SettingsUserDefaults defaults(file);
            EXPECT_TRUE(defaults.boolValue(QStringLiteral("onboarding.completed.v1")));
            defaults.setValue(row.changed, QStringLiteral("1"));
        }
        EXPECT_EQ(QDir(temp.path()).entryList(QDir::Files), QStringList{QStringLiteral("Dozi.conf")});
        const QByteArray after = onDisk(file);
        EXPECT_TRUE(after == row.written) << after.left(400).toStdString();
        SettingsUserDefaults again(file);
        EXPECT_EQ(again.stringValue(row.changed), QStringLiteral("1"));
    }
}

// What the hand-written file's lines read as: a quote not closed on its line is part of its
// value and no later line runs into it; a value that is not text reads as no value.
TEST(SettingsUserDefaults, AQuoteNotClosedOnItsLineIsACharacterOfThatLine)
{
    TempDir temp;
    const QString file = temp.path() + QStringLiteral("/Dozi.conf");
    writeSettings(file, "[General]\nuser.size=27\" wide\nonboarding.completed.v1=true\nuser.quoted=\"a, b\"\n"
                    "user.latin=caf\xe9\nuser.precious=keep me\nuser.long=one \\\ntwo\n");
    SettingsUserDefaults defaults(file);
    EXPECT_EQ(defaults.stringValue(QStringLiteral("user.size")), QStringLiteral("27\" wide"));
    EXPECT_TRUE(defaults.boolValue(QStringLiteral("onboarding.completed.v1")));
    EXPECT_EQ(defaults.stringValue(QStringLiteral("user.quoted")), QStringLiteral("a, b"));
    EXPECT_FALSE(defaults.value(QStringLiteral("user.latin")).isValid());
    EXPECT_EQ(defaults.stringValue(QStringLiteral("user.precious")), QStringLiteral("keep me"));
    EXPECT_EQ(defaults.stringValue(QStringLiteral("user.long")), QStringLiteral("one two"));
}

// The app's own settings object finds its file by the XDG rules and reads it in Dozi's own
// format from the first read on: no reading in Qt's format comes first and stands in for it.
TEST(SettingsUserDefaults, TheUsersFileIsFoundByTheXdgRulesAndReadLeniently)
{
    TempDir temp;
    const QByteArray old = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", temp.path().toUtf8());
    const QString file = temp.path() + QStringLiteral("/Dozi/Dozi.conf");
    const QByteArray text = "\xEF\xBB\xBF# a note\n[General]\njust words\nuser.size=27\" wide\nonboarding.completed.v1=true\n";
    writeSettings(file, text);
    {
        SettingsUserDefaults defaults;
        EXPECT_EQ(defaults.fileName(), file);
        EXPECT_TRUE(defaults.boolValue(QStringLiteral("onboarding.completed.v1")));
        EXPECT_EQ(defaults.stringValue(QStringLiteral("user.size")), QStringLiteral("27\" wide"));
        defaults.setValue(QStringLiteral("sidebar.compact"), true);
    }
    qputenv("XDG_CONFIG_HOME", old);
    EXPECT_EQ(onDisk(file), text + "sidebar.compact=true\n");
    EXPECT_EQ(QDir(temp.path() + QStringLiteral("/Dozi")).entryList(QDir::Files), QStringList{QStringLiteral("Dozi.conf")});
}
