#include "creative/AssetInspection.h"

#include "common/FileUrl.h"

namespace dozi {

QString AssetInspection::id() const { return urlPath(url); }

} // namespace dozi
