#include "common/ThreadHeap.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <malloc.h>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>

namespace dozi {

namespace {

// How far beyond a request a heap is made writable at once. A thread's heap is a reservation
// of 64 MiB made writable as it grows, by default a page at a time: one mprotect call per
// 4 KiB, and memory in steps too small for 2 MiB pages. Untouched room costs nothing.
constexpr int heapPad = 32 << 20;
// A freed block that ends a thread's heap joins the room kept at its end (up to the pad
// above), which stays resident and which giving back does not reach. An array larger than
// this that the heap's room cannot hold is mapped on its own instead of growing the heap, so
// freeing it gives its memory back at once: a large folder's arrays are replaced at each
// update, and a long copy into it held several of them.
constexpr int largestHeapBlock = 4 << 20;

// A block too large for the cache of freed blocks a thread keeps (which may hold blocks of
// another thread's heap) and too small to be mapped on its own: it comes from the thread's
// own heap.
constexpr std::size_t probeSize = 4096;

constexpr std::uintptr_t largePageSize = std::uintptr_t(2) << 20;

#ifdef MADV_COLLAPSE
constexpr int collapseAdvice = MADV_COLLAPSE;
#else
constexpr int collapseAdvice = 25; // Linux 6.1
#endif

struct Range {
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;

    bool contains(std::uintptr_t address) const { return address >= start && address < end; }
};

std::string readMaps()
{
    std::string text;
    const int file = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return text;
    char buffer[16384];
    for (;;) {
        const ssize_t got = ::read(file, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        text.append(buffer, std::size_t(got));
    }
    ::close(file);
    return text;
}

std::uintptr_t hexNumber(std::string_view& text)
{
    std::uintptr_t value = 0;
    std::size_t used = 0;
    for (; used < text.size(); ++used) {
        const char c = text[used];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else
            break;
        value = value * 16 + std::uintptr_t(digit);
    }
    text.remove_prefix(used);
    return value;
}

// One line of /proc/self/maps: its range, and whether it is anonymous private memory that is
// writable or reserved (no access).
struct Mapping {
    Range range;
    bool writable = false;
    bool reserved = false;
};

// The next field of a line, the spaces before it skipped.
std::string_view field(std::string_view& line)
{
    const std::size_t start = std::min(line.find_first_not_of(' '), line.size());
    line.remove_prefix(start);
    const std::size_t end = std::min(line.find(' '), line.size());
    const std::string_view value = line.substr(0, end);
    line.remove_prefix(end);
    return value;
}

Mapping parsed(std::string_view line)
{
    Mapping mapping;
    mapping.range.start = hexNumber(line);
    if (line.empty() || line.front() != '-')
        return {};
    line.remove_prefix(1);
    mapping.range.end = hexNumber(line);
    const std::string_view access = field(line);
    (void)field(line); // the offset
    // No file behind it: no device and no inode.
    if (field(line) != "00:00" || field(line) != "0")
        return mapping;
    mapping.writable = access == "rw-p";
    mapping.reserved = access == "---p";
    return mapping;
}

// Where a thread's heap lies: the writable anonymous mapping that holds an address, and the
// end of the reserved room right after it, into which the heap grows.
struct Heap {
    Range writable;
    std::uintptr_t end = 0;
};

std::optional<Heap> heapAround(std::uintptr_t address)
{
    const std::string maps = readMaps();
    std::string_view rest(maps);
    std::optional<Heap> found;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        const Mapping mapping = parsed(line);
        if (found) {
            if (mapping.reserved && mapping.range.start == found->end)
                found->end = mapping.range.end;
            break;
        }
        if (mapping.writable && mapping.range.contains(address))
            found = Heap{mapping.range, mapping.range.end};
    }
    return found;
}

} // namespace

void ThreadHeap::configure()
{
    static std::once_flag configured;
    std::call_once(configured, [] {
        (void)::mallopt(M_TOP_PAD, heapPad);
        // Setting the pad stops the C library from raising the size above which a block is
        // mapped on its own as blocks are freed: set here, so a listing's smaller arrays come
        // from the heap (in large pages) and the large ones leave when freed.
        (void)::mallopt(M_MMAP_THRESHOLD, largestHeapBlock);
    });
}

void ThreadHeap::preferLargePages()
{
    configure();
    // A heap moves on to new memory rarely, and the probe is an allocation of its own: a thread
    // looks again only every so many calls.
    constexpr unsigned callsPerProbe = 32;
    thread_local unsigned calls = 0;
    if (calls++ % callsPerProbe != 0)
        return;
    thread_local Range advised;
    void* const probe = std::malloc(probeSize);
    const auto address = reinterpret_cast<std::uintptr_t>(probe);
    std::free(probe);
    if (!probe || advised.contains(address))
        return;
    const std::optional<Heap> heap = heapAround(address);
    if (!heap)
        return;
    // Advice only: a system without huge pages refuses it, and the heap works as before.
    const Range whole{heap->writable.start, heap->end};
    (void)::madvise(reinterpret_cast<void*>(whole.start), whole.end - whole.start, MADV_HUGEPAGE);
    // The 2 MiB where the thread allocates now were first written before the advice (a new
    // heap's own records are), and would stay in small pages, each a fault of its own as it is
    // first used: made one large page now, where they lie wholly inside the writable heap.
    const std::uintptr_t span = address & ~(largePageSize - 1);
    if (span >= heap->writable.start && span + largePageSize <= heap->writable.end)
        (void)::madvise(reinterpret_cast<void*>(span), largePageSize, collapseAdvice);
    advised = whole;
}

} // namespace dozi
