#include "common/ThreadHeap.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

using namespace dozi;

namespace {

bool largePagesOffered()
{
    QFile setting(QStringLiteral("/sys/kernel/mm/transparent_hugepage/enabled"));
    return setting.open(QIODevice::ReadOnly) && !setting.readAll().contains("[never]");
}

// The kernel's flags of the mapping that holds `address` ("VmFlags:" in /proc/self/smaps).
QByteArray flagsOfMappingHolding(const void* address)
{
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly))
        return {};
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    bool inside = false;
    for (const QByteArray& line : smaps.readAll().split('\n')) {
        const qsizetype dash = line.indexOf('-');
        const qsizetype space = line.indexOf(' ');
        if (dash > 0 && space > dash && !line.startsWith("VmFlags")) {
            bool startRead = false;
            bool endRead = false;
            const quint64 start = line.left(dash).toULongLong(&startRead, 16);
            const quint64 end = line.mid(dash + 1, space - dash - 1).toULongLong(&endRead, 16);
            if (startRead && endRead) {
                inside = at >= start && at < end;
                continue;
            }
        }
        if (inside && line.startsWith("VmFlags:"))
            return line.mid(8);
    }
    return {};
}

} // namespace

// A thread that asks gets its heap advised, found among the process's mappings however many
// there are: what it allocates next lies in memory marked for 2 MiB pages ("hg").
TEST(ThreadHeap, TheHeapOfAThreadThatAsksIsAdvisedForLargePages)
{
    if (!largePagesOffered())
        GTEST_SKIP() << "this system offers no transparent huge pages";
    ThreadHeap::configure();
    QByteArray flags;
    std::thread([&flags] {
        ThreadHeap::preferLargePages();
        // Asking again finds the heap advised and changes nothing.
        ThreadHeap::preferLargePages();
        void* const block = std::malloc(4096);
        flags = flagsOfMappingHolding(block);
        std::free(block);
    }).join();
    EXPECT_TRUE(flags.split(' ').contains("hg")) << flags.constData();
}

namespace {

qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * 4096 : -1;
}

} // namespace

// A large folder's entries array is replaced at each update: the new one is made while the
// old one is held. One that no longer fitted in the room a thread's heap keeps at its end grew
// the heap, and once freed joined that room, which stays resident and which giving back does
// not reach: a long copy into the folder shown held several such arrays.
TEST(ThreadHeap, AFreedArrayOfSomeMegabytesLeavesAtOnce)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's allocator keeps freed memory on purpose";
#endif
    ThreadHeap::configure();
    constexpr std::size_t arraySize = 24 << 20;
    qint64 whileHeld = 0;
    qint64 afterFree = 0;
    std::thread([&] {
        ThreadHeap::preferLargePages();
        const std::vector<char> shown(arraySize, 1);
        {
            const std::vector<char> next(arraySize, 1);
            whileHeld = residentBytes();
        }
        afterFree = residentBytes();
    }).join();
    EXPECT_LE(afterFree, whileHeld - qint64(16 << 20));
}
