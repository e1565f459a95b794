#pragma once

#include "common/Result.h"

#include <QByteArrayView>
#include <QString>

#include <utility>
#include <vector>

namespace dozi {

// A strict reader of freedesktop desktop entries: UTF-8 text, the "[Desktop Entry]" group
// only, "Key=Value" lines; localised keys ("Name[de]") are left out and the format's escapes
// are decoded. Values are returned as written, unchecked.
class DesktopEntryReader {
public:
    static Result<std::vector<std::pair<QString, QString>>> read(QByteArrayView bytes);
};

} // namespace dozi
