#pragma once

#include <QStringView>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

class QCollator;

namespace dozi {

// Byte keys that sort names made of printable ASCII exactly as a numeric, case-insensitive
// collator with the root order does, for a fraction of the cost of its own keys. Such a
// collator compares these names by the sequence of their characters' primary weights, a run
// of digits weighing as one number (leading zeros dropped), and nothing else: every such
// character has a single weight with the common secondary, and case only tells at the
// tertiary level, which it does not compare. A key is one byte per character, the
// character's rank in the collator's own order, and for a number a rank byte, its count of
// digits and the digits, so that comparing keys byte by byte compares the weights.
class AsciiNameKeys {
public:
    // The ranks read from the collator itself; null when it does not behave as described
    // (not numeric, not case-insensitive, numbers not ranked as one block).
    static std::unique_ptr<AsciiNameKeys> derive(const QCollator& collator);

    // Appends the name's key to `out`; false when the name holds anything but printable ASCII,
    // or a number of more than 254 digits (which the collator weighs in segments). A key holds
    // no zero byte.
    bool key(QStringView name, std::string& out) const;

private:
    AsciiNameKeys() = default;

    static constexpr char16_t firstPrintable = 0x20;
    static constexpr char16_t lastPrintable = 0x7E;
    static constexpr int longestNumber = 254;

    std::array<std::uint8_t, 128> ranks_{};
    std::uint8_t numberRank_ = 0;
};

} // namespace dozi
