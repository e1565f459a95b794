#pragma once

// The lanes by file system live with the platform layer, which the core's own pools use too.
#include "platform/FileSystemLanes.h"
