#pragma once

namespace dozi {

// The processors this process may run on: fewer than the machine has under an affinity mask
// or a container's CPU set. At least 1.
int usableProcessors();

} // namespace dozi
