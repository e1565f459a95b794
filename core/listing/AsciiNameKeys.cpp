#include "listing/AsciiNameKeys.h"

#include <QCollator>
#include <QString>

#include <algorithm>
#include <vector>

namespace dozi {

std::unique_ptr<AsciiNameKeys> AsciiNameKeys::derive(const QCollator& collator)
{
    const auto same = [&](const char* a, const char* b) {
        return collator.compare(QLatin1String(a), QLatin1String(b)) == 0;
    };
    const auto before = [&](const char* a, const char* b) {
        return collator.compare(QLatin1String(a), QLatin1String(b)) < 0;
    };
    // Case ignored, numbers by value with leading zeros dropped.
    if (!same("a", "A") || !same("Z", "z") || !same("01", "1") || !same("x007y", "x7Y") || !before("2", "10")
        || !before("a9", "a10"))
        return nullptr;

    std::vector<QString> characters;
    for (char16_t c = firstPrintable; c <= lastPrintable; ++c) {
        if (c < u'0' || c > u'9')
            characters.emplace_back(QChar(c));
    }
    std::stable_sort(characters.begin(), characters.end(),
                     [&](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });

    std::unique_ptr<AsciiNameKeys> keys(new AsciiNameKeys);
    const QString zero = QStringLiteral("0");
    const QString largeNumber = QStringLiteral("99999999999999999999");
    int rank = 0;
    bool numbersPlaced = false;
    const QString* previous = nullptr;
    for (const QString& character : characters) {
        const int againstZero = collator.compare(character, zero);
        // Every number must fall on the same side of a character as the number 0 does.
        if (againstZero == 0 || (againstZero < 0) != (collator.compare(character, largeNumber) < 0))
            return nullptr;
        if (againstZero > 0 && !numbersPlaced) {
            keys->numberRank_ = std::uint8_t(++rank);
            numbersPlaced = true;
        } else if (againstZero < 0 && numbersPlaced) {
            return nullptr; // characters before the numbers must all come first
        }
        if (!previous || collator.compare(*previous, character) != 0)
            ++rank;
        keys->ranks_[character.at(0).unicode()] = std::uint8_t(rank);
        previous = &character;
    }
    if (!numbersPlaced)
        keys->numberRank_ = std::uint8_t(++rank);
    return keys;
}

bool AsciiNameKeys::key(QStringView name, std::string& out) const
{
    // Written through a pointer into room for the longest key, then appended at once: byte by
    // byte, the appends cost more than the ranking. A character takes one byte and a number
    // two more, and numbers are at most every other character: at most two bytes a
    // character, and one.
    const qsizetype size = name.size();
    const size_t room = size_t(size) * 2 + 2;
    char local[2 * 256 + 2];
    std::string large;
    char* const start = room <= sizeof local ? local : (large.resize(room), large.data());
    char* at = start;
    for (qsizetype i = 0; i < size;) {
        const char16_t c = name[i].unicode();
        if (c < firstPrintable || c > lastPrintable)
            return false;
        if (c < u'0' || c > u'9') {
            *at++ = char(ranks_[c]);
            ++i;
            continue;
        }
        qsizetype end = i + 1;
        while (end < size && name[end].unicode() >= u'0' && name[end].unicode() <= u'9')
            ++end;
        // Leading zeros do not count; a number of zeros alone is 0.
        while (i < end - 1 && name[i].unicode() == u'0')
            ++i;
        const qsizetype digits = end - i;
        if (digits > longestNumber)
            return false;
        *at++ = char(numberRank_);
        *at++ = char(std::uint8_t(digits));
        for (; i < end; ++i)
            *at++ = char(name[i].unicode());
    }
    out.append(start, size_t(at - start));
    return true;
}

} // namespace dozi
