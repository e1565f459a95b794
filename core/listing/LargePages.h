#pragma once

#include <cstddef>
#include <vector>

namespace dozi {

// Asks for the room of a large array to be backed by 2 MiB pages where the system allows it
// (transparent huge pages on request). The first use of each 4 KiB page is a fault, which on
// some virtual machines costs tens of microseconds; a listing of a large folder fills arrays of
// many megabytes at once. Only the whole 2 MiB spans inside the room are advised, and only
// advice is given: nothing changes where the system declines.
void adviseLargePages(const void* start, std::size_t bytes);

template <typename T>
void adviseLargePages(const std::vector<T>& list)
{
    adviseLargePages(list.data(), list.capacity() * sizeof(T));
}

} // namespace dozi
