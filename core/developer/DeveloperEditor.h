#pragma once

#include "common/JsonRecord.h"
#include "common/Result.h"

#include <QJsonValue>
#include <QString>

#include <array>
#include <optional>
#include <vector>

namespace dozi {

// The code editors the developer tools know, in the order they are offered. Each is stored
// and coded as its raw value (the case name).
enum class DeveloperEditor { visualStudioCode, cursor, xcode, zed };

template <>
struct EnumNames<DeveloperEditor> {
    static constexpr std::array<const char*, 4> names{"visualStudioCode", "cursor", "xcode", "zed"};
};

namespace developerEditor {

std::vector<DeveloperEditor> allCases();
QString rawValue(DeveloperEditor editor);
// None for a text outside the table (a bundle identifier included).
std::optional<DeveloperEditor> fromRawValue(const QString& rawValue);
// The outside application's bundle identifier, by which the system is asked where it lives.
QString bundleIdentifier(DeveloperEditor editor);

QJsonValue toJson(DeveloperEditor editor);
Result<DeveloperEditor> fromJson(const QJsonValue& value);

} // namespace developerEditor

} // namespace dozi
