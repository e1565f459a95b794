/*
 * Checks that a counted noun is singular for exactly 1, in item counts and in byte counts alike.
 */
#include "common/ByteCount.h"
#include "common/CountText.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace dozi::test {
namespace {

TEST(CountText, TheSingularIsForOneAlone)
{
    const QString item = QStringLiteral("item");
    const QString items = QStringLiteral("items");
    EXPECT_EQ(countText(0, item, items), QStringLiteral("0 items"));
    EXPECT_EQ(countText(1, item, items), QStringLiteral("1 item"));
    EXPECT_EQ(countText(2, item, items), QStringLiteral("2 items"));
    // The sign counts: -1 is not 1, so it takes the plural.
    EXPECT_EQ(countText(-1, item, items), QStringLiteral("-1 items"));
    EXPECT_EQ(countText(1, QStringLiteral("item stays"), QStringLiteral("items stay")), QStringLiteral("1 item stays"));
}

TEST(ByteCount, OneByteIsSingular)
{
    // The default locale belongs to the whole process, so it is saved here and put back at the
    // end. 1500 bytes read as 1.5 kB because a kB is 1000 bytes.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(formattedByteCount(1), QStringLiteral("1 byte"));
    EXPECT_EQ(formattedByteCount(0), QStringLiteral("0 bytes"));
    EXPECT_EQ(formattedByteCount(2), QStringLiteral("2 bytes"));
    EXPECT_EQ(formattedByteCount(1500), QStringLiteral("1.5 kB"));
    QLocale::setDefault(saved);
}

} // namespace
} // namespace dozi::test
