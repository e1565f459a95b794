/*
 * Pins down how a URL and two flags become a FileKind, and how a FileKind maps to its stored name,
 * title and symbol. The first two tests hand classify made-up paths with a directory and a package
 * flag, so the flags and the spelling of the name decide the result, not what lies on disk. The
 * last test walks the list of kinds beside a table of expected texts and turns stored names back
 * into kinds. The tests share no state.
 */
#include "model/FileKind.h"

#include "common/FileUrl.h"

#include <gtest/gtest.h>

using namespace dozi;

TEST(FileKind, ClassifiesByFlagsThenExtensionThenTypeConformance)
{
    struct Case { const char* path; bool isDirectory; bool isPackage; FileKind expected; };
    // The rows with both flags set show that a package skips the folder rule: Tool.app gives
    // installer and Album.JPG gives image, while Photos.zip with just the directory flag stays a
    // folder. Names without a usable extension, such as README and the one ending in a dot, fall
    // to other, as does an unknown extension like qqqzzz.
    const Case cases[] = {
        // A real folder is a folder whatever its name says.
        {"/x/Photos.zip", true, false, FileKind::folder},
        {"/x/Clips.mp4", true, false, FileKind::folder},
        // Packages go by their name alone.
        {"/x/Tool.app", true, true, FileKind::installer},
        {"/x/Album.JPG", true, true, FileKind::image},
        {"/x/Backup.TAR.GZ", false, false, FileKind::archive},
        {"/x/a.zip", false, false, FileKind::archive},
        {"/x/a.rar", false, false, FileKind::archive},
        {"/x/a.7z", false, false, FileKind::archive},
        {"/x/a.bz2", false, false, FileKind::archive},
        {"/x/a.xz", false, false, FileKind::archive},
        {"/x/Setup.dmg", false, false, FileKind::installer},
        {"/x/Setup.pkg", false, false, FileKind::installer},
        {"/x/debian.iso", false, false, FileKind::installer},
        // Linux packages, whatever the letter case.
        {"/x/tool_1.0_amd64.deb", false, false, FileKind::installer},
        {"/x/tool-1.0.x86_64.RPM", false, false, FileKind::installer},
        {"/x/Tool-x86_64.AppImage", false, false, FileKind::installer},
        {"/x/org.example.Tool.flatpak", false, false, FileKind::installer},
        {"/x/org.example.Tool.flatpakref", false, false, FileKind::installer},
        {"/x/tool_1.snap", false, false, FileKind::installer},
        {"/x/README", false, false, FileKind::other},
        {"/x/trailing.", false, false, FileKind::other},
        {"/x/blob.qqqzzz", false, false, FileKind::other},
        {"/x/photo.jpg", false, false, FileKind::image},
        {"/x/drawing.svg", false, false, FileKind::image},
        {"/x/clip.mov", false, false, FileKind::video},
        {"/x/film.mkv", false, false, FileKind::video},
        {"/x/song.mp3", false, false, FileKind::audio},
        {"/x/voice.flac", false, false, FileKind::audio},
        {"/x/notes.txt", false, false, FileKind::document},
        {"/x/page.html", false, false, FileKind::document},
        {"/x/run.sh", false, false, FileKind::document},
        {"/x/report.pdf", false, false, FileKind::document},
        {"/x/deck.pptx", false, false, FileKind::document},
        {"/x/deck.odp", false, false, FileKind::document},
        {"/x/deck.key", false, false, FileKind::document},
        {"/x/sheet.xlsx", false, false, FileKind::document},
        {"/x/sheet.ods", false, false, FileKind::document},
        {"/x/sheet.xls", false, false, FileKind::document},
        // Office formats and e-books are ZIP or OLE containers underneath: their own type counts.
        {"/x/Contract signed.docx", false, false, FileKind::document},
        {"/x/letter.doc", false, false, FileKind::document},
        {"/x/letter.odt", false, false, FileKind::document},
        {"/x/letter.rtf", false, false, FileKind::document},
        {"/x/novel.epub", false, false, FileKind::document},
        {"/x/sheet.xlsm", false, false, FileKind::document},
        {"/x/deck.ppsx", false, false, FileKind::document},
        {"/x/plugin.jar", false, false, FileKind::other},
    };
    for (const Case& c : cases) {
        const FileKind kind = FileKind::classify(fileUrl(QString::fromUtf8(c.path)), c.isDirectory, c.isPackage);
        // A mismatch is reported with its path and the loop goes on, so one run shows the whole
        // set of wrong rows.
        EXPECT_EQ(kind.rawValue(), c.expected.rawValue()) << c.path;
    }
}

TEST(FileKind, ClassifiesASymbolicLinkByItsOwnNameWithoutFollowingIt)
{
    // The link points at a folder; only the link's name counts.
    EXPECT_EQ(FileKind::classify(fileUrl(QStringLiteral("/nowhere/photo.jpg")), false, false), FileKind::image);
    // On common systems /tmp is a real folder, yet the flag passed is false and the name has no
    // extension, so the answer is other. A lookup on disk would give folder here.
    EXPECT_EQ(FileKind::classify(fileUrl(QStringLiteral("/tmp")), false, false), FileKind::other);
}

TEST(FileKind, CasesTitlesSymbolsAndRawValues)
{
    struct Case { FileKind kind; const char* raw; const char* title; const char* symbol; };
    const Case cases[] = {
        {FileKind::folder, "folder", "Folders", "folder"},
        {FileKind::image, "image", "Images", "photo"},
        {FileKind::document, "document", "Documents", "doc.text"},
        {FileKind::video, "video", "Video", "film"},
        {FileKind::audio, "audio", "Audio", "waveform"},
        {FileKind::archive, "archive", "Archives", "archivebox"},
        {FileKind::installer, "installer", "Installers", "shippingbox"},
        {FileKind::other, "other", "Other", "doc"},
    };
    const std::vector<FileKind> all = FileKind::allCases();
    // The loop below uses one index for both lists, so a difference in length has to end the test
    // here: with a ninth kind, cases[8] would lie past the end of the table.
    ASSERT_EQ(all.size(), std::size(cases));
    for (size_t i = 0; i < all.size(); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(all[i], c.kind);  // display order
        EXPECT_EQ(c.kind.rawValue(), QLatin1String(c.raw));
        EXPECT_EQ(c.kind.title(), QLatin1String(c.title));
        EXPECT_EQ(c.kind.symbol(), QLatin1String(c.symbol));
        EXPECT_EQ(FileKind::fromRawValue(QLatin1String(c.raw)), c.kind);
    }
    // Stored names are matched exactly: neither a capital letter nor the plural form is accepted,
    // and a null string gives no kind instead of falling back to other.
    EXPECT_FALSE(FileKind::fromRawValue(QStringLiteral("Folder")));
    EXPECT_FALSE(FileKind::fromRawValue(QStringLiteral("folders")));
    EXPECT_FALSE(FileKind::fromRawValue(QString()));
}
