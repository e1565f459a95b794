#pragma once

#include <fcntl.h>
#include <sys/stat.h>

namespace dozi {

// Item flags that other systems keep in st_flags. Linux has neither a cloud-placeholder
// ("dataless") flag nor a hidden flag, so these answer "no"; callers keep their checks so a
// platform that has them can answer here. Hidden names (a leading ".") are the caller's test.
inline bool isDataless(const struct stat&) { return false; }
inline bool hasHiddenFlag(const struct stat&) { return false; }
inline bool isDataless(const struct statx&) { return false; }
inline bool hasHiddenFlag(const struct statx&) { return false; }

} // namespace dozi
