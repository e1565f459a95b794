/*
 * Derives an inspection's identity from its url alone, through pathKey.
 */
#include "creative/AssetInspection.h"

#include "common/FileUrl.h"
#include "common/PathKey.h"

namespace dozi {

QString AssetInspection::id() const { return pathKey(url); }

} // namespace dozi
