/*
 * Delegates a group's byte total to the service's shared saturating sum.
 */
#include "downloads/SmartDownloadsGroup.h"

#include "downloads/SmartDownloadsService.h"

namespace dozi {

qint64 SmartDownloadsGroup::logicalBytes() const { return SmartDownloadsService::logicalBytes(entries); }

} // namespace dozi
