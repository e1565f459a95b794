/*
 * Answers for a file without a fork: no size, and ENODATA for every read.
 */
#include "creative/ResourceForkReader.h"

#include <cerrno>

namespace dozi {

Result<std::optional<qint64>> ResourceForkReader::size(int) const { return std::optional<qint64>(); }

Result<QByteArray> ResourceForkReader::read(int, qint64, qint64) const { return Error::posix(ENODATA); }

} // namespace dozi
