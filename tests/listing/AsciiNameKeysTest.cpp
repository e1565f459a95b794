#include "listing/AsciiNameKeys.h"
#include "listing/DirectoryService.h"

#include "common/FileUrl.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QCollator>
#include <QLocale>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

using namespace dozi;
using dozi::test::TempDir;

namespace {

QCollator englishCollator()
{
    QCollator collator(QLocale(QLocale::English, QLocale::UnitedStates));
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

struct Keyed {
    QString name;
    std::string key;
};

// Sorts the names by their keys and checks each neighbour against the collator: the keys'
// order is the collator's exactly when every step up in key is a step up for the collator and
// every equal pair of keys is equal for it (both orders are total).
void expectCollatorOrder(const QCollator& collator, const AsciiNameKeys& keys, const QStringList& names)
{
    std::vector<Keyed> keyed;
    for (const QString& name : names) {
        Keyed item{name, {}};
        ASSERT_TRUE(keys.key(name, item.key)) << name.toStdString();
        keyed.push_back(std::move(item));
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
    int mismatches = 0;
    for (size_t i = 1; i < keyed.size() && mismatches < 20; ++i) {
        const int byKey = keyed[i - 1].key.compare(keyed[i].key) < 0 ? -1 : 0;
        const int byCollator = collator.compare(keyed[i - 1].name, keyed[i].name);
        if (byKey != (byCollator < 0 ? -1 : byCollator)) {
            ++mismatches;
            ADD_FAILURE() << '"' << keyed[i - 1].name.toStdString() << "\" then \"" << keyed[i].name.toStdString()
                          << "\": keys say " << byKey << ", collator says " << byCollator;
        }
    }
}

QString printable(int c) { return QString(QChar(char16_t(c))); }

} // namespace

TEST(AsciiNameKeys, OrderEqualsTheCollatorOnShortNames)
{
    const QCollator collator = englishCollator();
    const auto keys = AsciiNameKeys::derive(collator);
    ASSERT_NE(keys, nullptr);

    // Every name of one and two printable characters.
    QStringList names{QString()};
    for (int a = 0x20; a <= 0x7E; ++a) {
        names.append(printable(a));
        for (int b = 0x20; b <= 0x7E; ++b)
            names.append(printable(a) + printable(b));
    }
    expectCollatorOrder(collator, *keys, names);

    // Every name of three characters from a mix of each class of character.
    const QString alphabet = QStringLiteral(" _-.~()0159AaBbZz!");
    QStringList triples;
    for (QChar a : alphabet)
        for (QChar b : alphabet)
            for (QChar c : alphabet)
                triples.append(QString(a) + b + c);
    expectCollatorOrder(collator, *keys, triples);
}

TEST(AsciiNameKeys, OrderEqualsTheCollatorOnGeneratedNames)
{
    const QCollator collator = englishCollator();
    const auto keys = AsciiNameKeys::derive(collator);
    ASSERT_NE(keys, nullptr);

    // Names like real ones: words, case changes, numbers with and without leading zeros,
    // separators, extensions, long digit runs.
    std::mt19937 random(20240611);
    const QString letters = QStringLiteral("abcxyzABCXYZ");
    const QString separators = QStringLiteral(" -_.,()[]{}!#$%&'+;=@^`~");
    QStringList names;
    for (int i = 0; i < 20000; ++i) {
        QString name;
        const int parts = 1 + int(random() % 5);
        for (int p = 0; p < parts; ++p) {
            switch (random() % 5) {
            case 0:
            case 1:
                for (int n = 1 + int(random() % 4); n > 0; --n)
                    name += letters.at(int(random() % letters.size()));
                break;
            case 2: {
                const int zeros = int(random() % 3);
                name += QString(zeros, QLatin1Char('0'));
                name += QString::number(random() % (random() % 2 ? 20 : 1000000));
                break;
            }
            case 3: name += separators.at(int(random() % separators.size())); break;
            default:
                for (int n = 1 + int(random() % 40); n > 0; --n)
                    name += QChar(char16_t(u'0' + random() % 10));
                break;
            }
        }
        names.append(name);
        // Its variants in case and leading zeros sort as equals or close neighbours.
        if (i % 4 == 0) {
            names.append(name.toUpper());
            names.append(QStringLiteral("0") + name);
        }
    }
    // Numbers near the limit of one weight segment.
    names.append(QString(254, QLatin1Char('9')));
    names.append(QString(253, QLatin1Char('9')) + QLatin1Char('8'));
    names.append(QStringLiteral("000") + QString(254, QLatin1Char('1')));
    expectCollatorOrder(collator, *keys, names);
}

TEST(AsciiNameKeys, NamesOutsideTheModelHaveNoKey)
{
    const auto keys = AsciiNameKeys::derive(englishCollator());
    ASSERT_NE(keys, nullptr);
    std::string key;
    for (const QString& name : {QStringLiteral("Café"), QStringLiteral("tab\there"), QStringLiteral("bell\x7f"),
                                QStringLiteral("\x01"), QStringLiteral("日本"), QString(255, QLatin1Char('7'))})
        EXPECT_FALSE(keys->key(name, key)) << name.toStdString();
    key.clear();
    EXPECT_TRUE(keys->key(QString(300, QLatin1Char('0')) + QString(254, QLatin1Char('7')), key));
    EXPECT_EQ(key.find('\0'), std::string::npos);

    // The longest keys: a one-digit number at every other character, short and long names.
    for (const int pairs : {1, 128, 300}) {
        const QString name = QStringLiteral("1a").repeated(pairs) + QLatin1Char('1');
        key.assign("x");
        ASSERT_TRUE(keys->key(name, key));
        EXPECT_EQ(key.size(), size_t(1 + 4 * pairs + 3)) << pairs;
    }

    // A collator that tells case apart, or compares digits one by one, is not modelled.
    QCollator caseSensitive = englishCollator();
    caseSensitive.setCaseSensitivity(Qt::CaseSensitive);
    EXPECT_EQ(AsciiNameKeys::derive(caseSensitive), nullptr);
    QCollator digitByDigit = englishCollator();
    digitByDigit.setNumericMode(false);
    EXPECT_EQ(AsciiNameKeys::derive(digitByDigit), nullptr);
}

// The complete listing sorts exactly as nameOrder does, both when every name has a cheap key
// and when one name sends it back to the collator's own keys.
TEST(AsciiNameKeys, ListingOrderIsTheNameOrder)
{
    for (const bool withAccent : {false, true}) {
        TempDir dir;
        test::makeDir(dir.file("folder"));
        QStringList names{"File 10", "file 9", "FILE 009", "a-b", "a_b", "a b", "ab", "A.B", "x(1)", "x[1]", "z~",
                          "100", "99", "00", "0", "_", "-", "Zeta", "zeta", "#tag", "$5",
                          // Keys longer than the part compared first: prefixes, ties, numbers late.
                          "a long report name", "a long report name 9.txt", "A LONG REPORT NAME 09.TXT",
                          "a long report name 10.txt", "a long report name 10.txt.bak", "a long report nam",
                          "a long report name-2", "a long report name 2", "a long report name 0010"};
        if (withAccent)
            names.append(QStringLiteral("café"));
        for (const QString& name : names)
            test::writeFile(dir.file("folder/") + name, "");
        for (const char* name : {"dir 2", "Dir 10", "dir01", "a long report name 9", "A long report name 09"})
            test::makeDir(dir.file("folder/") + name);

        Result<std::vector<FileEntry>> listed = DirectoryService().entries(dir.url("folder"), false);
        ASSERT_TRUE(listed.ok());
        std::vector<FileEntry> expected = listed.value();
        std::reverse(expected.begin(), expected.end());
        std::stable_sort(expected.begin(), expected.end(), DirectoryService::nameOrder);
        ASSERT_EQ(listed->size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_EQ(listed.value()[i].name, expected[i].name) << "at " << i << (withAccent ? " with accent" : "");
    }
}
