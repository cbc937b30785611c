#include "trov/core/trov_memory.h"
#include "trov/core/trov_block_room.h"
#include "trov/core/trov_memory_count.h"

#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "trov/core/trov_system.h"
#include "platform/base/plt_room.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KOVA_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(KOVA_ASAN)
#define KOVA_ASAN 1
#endif

#if defined(KOVA_ASAN)
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#include <sanitizer/lsan_interface.h>
#define KOVA_NO_ASAN __attribute__((no_sanitize_address))
#else
#define KOVA_NO_ASAN
#endif

#ifndef MAP_FIXED_NOREPLACE
#define MAP_FIXED_NOREPLACE 0x100000
#endif

namespace Trov {
namespace {

// ---------------------------------------------------------------------------
// The arena: one reservation below 4 GB (below the sanitizer's shadow under
// AddressSanitizer), committed as it fills. It is cut into 4 KB pages; a side
// table records what each page holds. Small blocks (up to 16 KB) come from
// spans dedicated to one size class, with per-thread caches in front of a
// locked central free list; larger blocks are runs of whole pages, kept in
// size-binned free lists and coalesced with their free neighbours.
// ---------------------------------------------------------------------------

constexpr u32 kPageShift = 12;
constexpr uintptr_t kPageSize = uintptr_t(1) << kPageShift;
constexpr u32 kMaxBlock = 0x3FFFFF0;
constexpr u32 kMaxSmall = 16384;
constexpr u32 kMinAlign = 16;
constexpr uintptr_t kCommitStep = uintptr_t(4) << 20;
constexpr u32 kDontNeedPages = 256;  // freed runs of 1 MB and more go back to the system
constexpr u32 kNone = 0xFFFFFFFF;

#if defined(KOVA_ASAN)
// x86-64 AddressSanitizer keeps its low shadow from 0x7fff8000 up.
constexpr uintptr_t kArenaLimit = 0x7FFF0000;
#else
constexpr uintptr_t kArenaLimit = uintptr_t(1) << 32;
#endif

inline void Poison(const void* p, size_t n)
{
#if defined(KOVA_ASAN)
    ASAN_POISON_MEMORY_REGION(p, n);
#else
    (void)p;
    (void)n;
#endif
}

inline void Unpoison(const void* p, size_t n)
{
#if defined(KOVA_ASAN)
    ASAN_UNPOISON_MEMORY_REGION(p, n);
#else
    (void)p;
    (void)n;
#endif
}

// Free blocks are poisoned; their first word links them to the next free one.
KOVA_NO_ASAN void* LoadLink(void* p)
{
    return *static_cast<void* volatile*>(p);
}

KOVA_NO_ASAN void StoreLink(void* p, void* pNext)
{
    *static_cast<void* volatile*>(p) = pNext;
}

// A small block on a free list or not yet carved from its span carries a
// mark in its second word, where the link leaves room, so that BlockRoom
// can tell it from a live one. Under AddressSanitizer the poisoned shadow
// tells that already, and a free block may not be touched. The mark mixes
// in the block's address, so a live block's data can hardly look free.
#if !defined(KOVA_ASAN)
constexpr uintptr_t kFreeMark = static_cast<uintptr_t>(0x6B6F7661C0DEF3EEull);
inline uintptr_t FreeMarkOf(const void* p)
{
    return kFreeMark ^ reinterpret_cast<uintptr_t>(p);
}
#endif
inline void MarkFree(void* p)
{
#if !defined(KOVA_ASAN)
    static_cast<uintptr_t volatile*>(p)[1] = FreeMarkOf(p);
#else
    (void)p;
#endif
}
inline void MarkLive(void* p)
{
#if !defined(KOVA_ASAN)
    static_cast<uintptr_t volatile*>(p)[1] = 0;
#else
    (void)p;
#endif
}
inline bool MarkedFree(const void* p)
{
#if !defined(KOVA_ASAN)
    return static_cast<const uintptr_t volatile*>(p)[1] == FreeMarkOf(p);
#else
    (void)p;
    return false;
#endif
}

[[noreturn]] void Fault(const char* what, const void* p)
{
    std::fprintf(stderr, "KovaTrovAllocator: %s (%p)\n", what, p);
#if defined(KOVA_ASAN)
    __sanitizer_print_stack_trace();
#endif
    std::abort();
}

// The allocator's locks guard a few dozen instructions: spin briefly before
// giving the processor away rather than sleeping in the kernel.
class SpinLock {
public:
    void lock()
    {
        for (u32 spins = 0;; ++spins) {
            if (!m_bLocked.load(std::memory_order_relaxed) && !m_bLocked.exchange(true, std::memory_order_acquire))
                return;
            if (spins < 64)
                __builtin_ia32_pause();
            else
                sched_yield();
        }
    }
    void unlock() { m_bLocked.store(false, std::memory_order_release); }

private:
    std::atomic<bool> m_bLocked{false};
};

// --- size classes ----------------------------------------------------------

constexpr u32 kClassCount = 36;

struct ClassTable {
    u32 m_aulSize[kClassCount];
    u32 m_aulSpanPages[kClassCount];
    u32 m_aulBlocksPerSpan[kClassCount];
    u32 m_aulCacheMax[kClassCount];
    u8 m_aucBySize[kMaxSmall / 16 + 1];  // index (size + 15) / 16
};

constexpr ClassTable MakeClassTable()
{
    ClassTable t{};
    u32 n = 0;
    for (u32 s = 16; s <= 128; s += 16)
        t.m_aulSize[n++] = s;
    for (u32 base = 128; base < kMaxSmall; base *= 2)
        for (u32 k = 1; k <= 4; ++k)
            t.m_aulSize[n++] = base + k * (base / 4);
    for (u32 c = 0; c < kClassCount; ++c) {
        const u32 size = t.m_aulSize[c];
        u32 pages = (size * 8 + kPageSize - 1) / kPageSize;
        if (pages < 16)
            pages = 16;
        t.m_aulSpanPages[c] = pages;
        t.m_aulBlocksPerSpan[c] = static_cast<u32>(pages * kPageSize / size);
        u32 cache = 16384 / size;
        t.m_aulCacheMax[c] = cache < 2 ? 2 : cache > 64 ? 64 : cache;
    }
    u32 c = 0;
    for (u32 i = 0; i <= kMaxSmall / 16; ++i) {
        while (t.m_aulSize[c] < i * 16)
            ++c;
        t.m_aucBySize[i] = static_cast<u8>(c);
    }
    return t;
}

constexpr ClassTable kClasses = MakeClassTable();
static_assert(kClasses.m_aulSize[kClassCount - 1] == kMaxSmall);

inline u32 ClassOf(u32 size)
{
    return kClasses.m_aucBySize[(size + 15) >> 4];
}

// --- page table ------------------------------------------------------------

enum PageKind : u32 {
    KindNone = 0,
    KindFreeHead = 1,  // first page of a free run; value: run length
    KindFreeTail = 2,  // last page of a free run longer than one page; value: run length
    KindSpan = 3,      // page of a small-block span; value: class; m_ulNext: first page of the span
    KindLarge = 4,     // first page of a large block; value: its length in pages
    KindLargeBody = 5, // other pages of a large block
};

struct PageEntry {
    u32 m_ulInfo;  // kind << 28 | value
    u32 m_ulNext;
    u32 m_ulPrev;
};

constexpr u32 MakeInfo(PageKind kind, u32 value)
{
    return (static_cast<u32>(kind) << 28) | value;
}
constexpr PageKind KindOf(u32 info)
{
    return static_cast<PageKind>(info >> 28);
}
constexpr u32 ValueOf(u32 info)
{
    return info & 0x0FFFFFFF;
}

// Free runs: exact bins for 1 to 64 pages, then one bin per power of two.
constexpr u32 kExactBins = 64;
constexpr u32 kBinCount = 64 + 26;

inline u32 BinOf(u32 pages)
{
    if (pages <= kExactBins)
        return pages - 1;
    return kExactBins + (31 - static_cast<u32>(std::countl_zero(pages))) - 6;
}

struct alignas(64) Central {
    SpinLock m_oLock;
    void* m_pFree = nullptr;
    char* m_pCursor = nullptr;
    char* m_pEnd = nullptr;
};

class Arena {
public:
    bool Ready()
    {
        if (m_lState.load(std::memory_order_acquire) == 1)
            return true;
        return Reserve();
    }

    bool Contains(const void* p) const
    {
        const uintptr_t off = reinterpret_cast<uintptr_t>(p) - reinterpret_cast<uintptr_t>(m_pBase);
        return m_pBase && off < (static_cast<uintptr_t>(m_ulTop.load(std::memory_order_acquire)) << kPageShift);
    }

    u32 PageOf(const void* p) const
    {
        return static_cast<u32>((reinterpret_cast<uintptr_t>(p) - reinterpret_cast<uintptr_t>(m_pBase)) >> kPageShift);
    }
    char* AddressOf(u32 page) const { return m_pBase + (static_cast<uintptr_t>(page) << kPageShift); }
    u32 InfoOf(u32 page) const { return m_pPages[page].m_ulInfo; }
    u32 SpanStart(u32 page) const { return m_pPages[page].m_ulNext; }

    // Page runs (take the page lock).
    u32 AllocRun(u32 pages);
    void FreeRun(u32 start, u32 pages);
    bool GrowRun(u32 start, u32 pages, u32 newPages);
    void MarkLarge(u32 start, u32 pages);
    void MarkSpan(u32 start, u32 pages, u32 cls);

    ArenaInfo Info() const
    {
        ArenaInfo info{};
        info.m_ulBase = reinterpret_cast<uintptr_t>(m_pBase);
        info.m_ulReserved = static_cast<uintptr_t>(m_ulPageCount) << kPageShift;
        info.m_ulCommitted = static_cast<uintptr_t>(m_ulCommitted.load(std::memory_order_relaxed)) << kPageShift;
        info.m_ulTop = static_cast<uintptr_t>(m_ulTop.load(std::memory_order_relaxed)) << kPageShift;
        return info;
    }

    SpinLock m_oPageLock;

private:
    bool Reserve();
    bool TryReserve(uintptr_t hint, uintptr_t size, int extraFlags);
    bool CommitTo(u32 pages);
    void InsertFree(u32 start, u32 pages);
    void RemoveFree(u32 start);
    u32 FindFit(u32 pages);
    void FreeRunLocked(u32 start, u32 pages);

    std::atomic<int> m_lState{0};  // 0 not tried, 1 ready, 2 could not reserve
    bool m_bMapAsCommitted = false;  // under a limit: only the committed part is mapped
    std::mutex m_oInitLock;
    char* m_pBase = nullptr;
    u32 m_ulPageCount = 0;
    PageEntry* m_pPages = nullptr;
    std::atomic<u32> m_ulTop{0};        // pages handed out from the bottom
    std::atomic<u32> m_ulCommitted{0};  // pages made read-write
    u32 m_aulBins[kBinCount] = {};      // first run of each bin (page index + 1; 0 = empty)
    u64 m_aullBinMask[2] = {};
};

bool Arena::TryReserve(uintptr_t hint, uintptr_t size, int extraFlags)
{
    void* p = mmap(reinterpret_cast<void*>(hint), size, PROT_NONE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | extraFlags, -1, 0);
    if (p == MAP_FAILED)
        return false;
    const uintptr_t base = reinterpret_cast<uintptr_t>(p);
    // An old kernel takes MAP_FIXED_NOREPLACE as a plain hint: check the range.
    if (base + size > kArenaLimit || base < 0x10000) {
        munmap(p, size);
        return false;
    }
    m_pBase = static_cast<char*>(p);
    m_ulPageCount = static_cast<u32>(size >> kPageShift);
    return true;
}

// The process's address-space limit (RLIMIT_AS), 0 when there is none.
u64 AddressSpaceLimit()
{
    rlimit stLimit;
    if (getrlimit(RLIMIT_AS, &stLimit) != 0 || stLimit.rlim_cur == RLIM_INFINITY)
        return 0;
    return stLimit.rlim_cur;
}

// The address space the process holds now (0 when it cannot be read). Read
// without allocating: the allocator is not made yet.
u64 AddressSpaceInUse()
{
    const int fd = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char text[64] = {};
    const ssize_t got = read(fd, text, sizeof text - 1);
    close(fd);
    if (got <= 0)
        return 0;
    u64 pages = 0;
    for (const char* p = text; *p >= '0' && *p <= '9'; ++p)
        pages = pages * 10 + u64(*p - '0');
    return pages * u64(sysconf(_SC_PAGESIZE));
}

// Under an address-space limit every mapping counts whole, used or not. The
// C library's allocator maps 64 MB for each thread that allocates (up to
// eight per processor) and each thread started without a size maps an 8 MB
// stack: with the graphics driver's and the engine's threads that is over
// 2 GB of a run's address space, almost none of it used. Called before any
// thread starts, so that every later one is made this way.
void ShareTheLimit()
{
    mallopt(M_ARENA_MAX, 2);
    // The game's code was written for 1 MB stacks; libraries' threads ask
    // for their own size when they need more.
    pthread_attr_t stAttr;
    if (pthread_attr_init(&stAttr) == 0) {
        pthread_attr_setstacksize(&stAttr, size_t(2) << 20);
        pthread_setattr_default_np(&stAttr);
        pthread_attr_destroy(&stAttr);
    }
}

}  // namespace

u64 ArenaReservationBound(u64 ullLimit, u64 ullInUse)
{
    constexpr u64 kLeast = u64(64) << 20;
    if (ullLimit == 0)
        return ~u64(0);
    const u64 ullLeft = ullLimit > ullInUse ? ullLimit - ullInUse : 0;
    return std::max(ullLeft, kLeast);
}

namespace {

bool Arena::Reserve()
{
    std::lock_guard<std::mutex> guard(m_oInitLock);
    const int state = m_lState.load(std::memory_order_acquire);
    if (state != 0)
        return state == 1;

    // Fixed hints first (the biggest range that is free), then whatever the
    // kernel finds in the low 2 GB; under an address-space limit no more
    // than what the limit leaves.
    const u64 ullLimit = AddressSpaceLimit();
    if (ullLimit)
        ShareTheLimit();
    const uintptr_t budget = static_cast<uintptr_t>(ArenaReservationBound(ullLimit, AddressSpaceInUse()));
    static const uintptr_t kHints[] = {0x10000000, 0x40000000, 0x08000000, 0x60000000};
    bool reserved = false;
    // Under a limit every byte mapped counts, reserved or not: the range is
    // mapped only as it is committed, so that what the arena does not use
    // stays for the C library, the graphics driver and the threads' stacks
    // (reserving a share up front starved them or the game, whichever share
    // was chosen). The hint with the most free room above it is taken (the C
    // library's heap lies somewhere in the low range), each tried by mapping
    // and giving back its range, and its first step is mapped to claim it.
    uintptr_t bestHint = 0, bestSize = 0;
    for (uintptr_t hint : kHints) {
        if (!ullLimit || hint >= kArenaLimit)
            continue;
        for (uintptr_t size = std::min(kArenaLimit - hint, budget) & ~(kCommitStep - 1);
             size > bestSize && size >= (uintptr_t(64) << 20); size = (size / 2) & ~(kCommitStep - 1)) {
            void* p = mmap(reinterpret_cast<void*>(hint), size, PROT_NONE,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE, -1, 0);
            if (p == MAP_FAILED)
                continue;
            munmap(p, size);
            if (reinterpret_cast<uintptr_t>(p) == hint) {
                bestHint = hint;
                bestSize = size;
            }
            break;
        }
    }
    if (bestSize && TryReserve(bestHint, kCommitStep, MAP_FIXED_NOREPLACE)) {
        if (mprotect(m_pBase, kCommitStep, PROT_READ | PROT_WRITE) != 0) {
            munmap(m_pBase, kCommitStep);
            m_pBase = nullptr;
        } else {
            Poison(m_pBase, kCommitStep);
            m_ulPageCount = static_cast<u32>(bestSize >> kPageShift);
            m_ulCommitted.store(static_cast<u32>(kCommitStep >> kPageShift), std::memory_order_relaxed);
            m_bMapAsCommitted = true;
            reserved = true;
        }
    }
    // Reserved up front otherwise; under a limit (no free range at a hint)
    // half of what it leaves.
    const uintptr_t share = ullLimit ? budget / 2 : budget;
    for (uintptr_t hint : kHints) {
        if (reserved)
            break;
        if (hint >= kArenaLimit)
            continue;
        for (uintptr_t size = std::min(kArenaLimit - hint, share) & ~uintptr_t(0xFFFF);
             size >= (uintptr_t(64) << 20) && !reserved; size /= 2)
            reserved = TryReserve(hint, size & ~uintptr_t(0xFFFF), MAP_FIXED_NOREPLACE);
        if (reserved)
            break;
    }
    for (uintptr_t size = std::min(uintptr_t(1) << 30, share & ~uintptr_t(0xFFFF));
         !reserved && size >= (uintptr_t(64) << 20); size /= 2)
        reserved = TryReserve(0, size, MAP_32BIT);
    if (reserved) {
        const size_t tableBytes = static_cast<size_t>(m_ulPageCount) * sizeof(PageEntry);
        void* table = mmap(nullptr, tableBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (table == MAP_FAILED) {
            munmap(m_pBase, static_cast<size_t>(m_ulPageCount) << kPageShift);
            m_pBase = nullptr;
            reserved = false;
        } else {
            m_pPages = static_cast<PageEntry*>(table);
            // Mapped as it fills under a limit: the rest of the range is
            // kept from those who map at a place of their choosing.
            PLT_fn_vSetArenaRange(reinterpret_cast<uintptr_t>(m_pBase), static_cast<size_t>(m_ulPageCount) << kPageShift);
#if defined(KOVA_ASAN)
            // Blocks in the arena may hold the only pointer to C++ heap memory.
            __lsan_register_root_region(m_pBase, static_cast<size_t>(m_ulPageCount) << kPageShift);
#endif
        }
    }
    if (!reserved)
        std::fputs("KovaTrovAllocator: no address range below 4 GB could be reserved\n", stderr);
    m_lState.store(reserved ? 1 : 2, std::memory_order_release);
    return reserved;
}

bool Arena::CommitTo(u32 pages)
{
    const u32 committed = m_ulCommitted.load(std::memory_order_relaxed);
    if (pages <= committed)
        return true;
    uintptr_t want = (static_cast<uintptr_t>(pages) << kPageShift) + kCommitStep - 1;
    want &= ~(kCommitStep - 1);
    u32 target = static_cast<u32>(want >> kPageShift);
    if (target > m_ulPageCount)
        target = m_ulPageCount;
    char* from = AddressOf(committed);
    const size_t bytes = static_cast<size_t>(target - committed) << kPageShift;
    if (m_bMapAsCommitted) {
        // At its place or not at all: a mapping already there ends the arena.
        void* p = mmap(from, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
        if (p == MAP_FAILED)
            return false;
        if (p != from) {
            munmap(p, bytes);
            return false;
        }
    } else if (mprotect(from, bytes, PROT_READ | PROT_WRITE) != 0) {
        return false;
    }
    Poison(from, bytes);
    m_ulCommitted.store(target, std::memory_order_relaxed);
    return true;
}

void Arena::InsertFree(u32 start, u32 pages)
{
    m_pPages[start].m_ulInfo = MakeInfo(KindFreeHead, pages);
    if (pages > 1)
        m_pPages[start + pages - 1].m_ulInfo = MakeInfo(KindFreeTail, pages);
    const u32 bin = BinOf(pages);
    const u32 head = m_aulBins[bin];
    m_pPages[start].m_ulNext = head ? head - 1 : kNone;
    m_pPages[start].m_ulPrev = kNone;
    if (head)
        m_pPages[head - 1].m_ulPrev = start;
    m_aulBins[bin] = start + 1;
    m_aullBinMask[bin >> 6] |= u64(1) << (bin & 63);
}

void Arena::RemoveFree(u32 start)
{
    PageEntry& e = m_pPages[start];
    const u32 bin = BinOf(ValueOf(e.m_ulInfo));
    if (e.m_ulPrev != kNone)
        m_pPages[e.m_ulPrev].m_ulNext = e.m_ulNext;
    else
        m_aulBins[bin] = e.m_ulNext == kNone ? 0 : e.m_ulNext + 1;
    if (e.m_ulNext != kNone)
        m_pPages[e.m_ulNext].m_ulPrev = e.m_ulPrev;
    if (!m_aulBins[bin])
        m_aullBinMask[bin >> 6] &= ~(u64(1) << (bin & 63));
    e.m_ulInfo = MakeInfo(KindNone, 0);
}

u32 Arena::FindFit(u32 pages)
{
    for (u32 bin = BinOf(pages); bin < kBinCount; ++bin) {
        const u64 mask = m_aullBinMask[bin >> 6] >> (bin & 63);
        if (!mask) {
            bin = (bin | 63);  // nothing more in this word
            continue;
        }
        bin += static_cast<u32>(std::countr_zero(mask));
        if (bin >= kBinCount)
            break;
        // Exact bins hold runs of one length; the others are searched first-fit.
        for (u32 run = m_aulBins[bin] - 1; run != kNone; run = m_pPages[run].m_ulNext)
            if (ValueOf(m_pPages[run].m_ulInfo) >= pages)
                return run;
    }
    return kNone;
}

u32 Arena::AllocRun(u32 pages)
{
    u32 start = FindFit(pages);
    if (start != kNone) {
        const u32 length = ValueOf(m_pPages[start].m_ulInfo);
        RemoveFree(start);
        if (length > pages)
            InsertFree(start + pages, length - pages);
        return start;
    }
    const u32 top = m_ulTop.load(std::memory_order_relaxed);
    if (pages > m_ulPageCount - top || !CommitTo(top + pages))
        return kNone;
    m_ulTop.store(top + pages, std::memory_order_release);
    return top;
}

void Arena::FreeRunLocked(u32 start, u32 pages)
{
    // Coalesce with the free run before and the one after.
    if (start > 0) {
        const u32 info = m_pPages[start - 1].m_ulInfo;
        const PageKind kind = KindOf(info);
        if (kind == KindFreeTail || (kind == KindFreeHead && ValueOf(info) == 1)) {
            const u32 length = ValueOf(info);
            const u32 left = start - length;
            RemoveFree(left);
            start = left;
            pages += length;
        }
    }
    const u32 top = m_ulTop.load(std::memory_order_relaxed);
    if (start + pages < top && KindOf(m_pPages[start + pages].m_ulInfo) == KindFreeHead) {
        const u32 length = ValueOf(m_pPages[start + pages].m_ulInfo);
        RemoveFree(start + pages);
        if (length > 1)
            m_pPages[start + pages + length - 1].m_ulInfo = MakeInfo(KindNone, 0);
        pages += length;
    }
    if (start + pages == top) {
        m_ulTop.store(start, std::memory_order_release);
        m_pPages[start].m_ulInfo = MakeInfo(KindNone, 0);
        return;
    }
    InsertFree(start, pages);
}

void Arena::FreeRun(u32 start, u32 pages)
{
    Poison(AddressOf(start), static_cast<size_t>(pages) << kPageShift);
    if (pages >= kDontNeedPages)
        madvise(AddressOf(start), static_cast<size_t>(pages) << kPageShift, MADV_DONTNEED);
    std::lock_guard<SpinLock> guard(m_oPageLock);
    FreeRunLocked(start, pages);
}

bool Arena::GrowRun(u32 start, u32 pages, u32 newPages)
{
    std::lock_guard<SpinLock> guard(m_oPageLock);
    const u32 end = start + pages;
    const u32 more = newPages - pages;
    const u32 top = m_ulTop.load(std::memory_order_relaxed);
    if (end == top) {
        if (more > m_ulPageCount - top || !CommitTo(top + more))
            return false;
        m_ulTop.store(top + more, std::memory_order_release);
    } else {
        if (KindOf(m_pPages[end].m_ulInfo) != KindFreeHead)
            return false;
        const u32 length = ValueOf(m_pPages[end].m_ulInfo);
        if (length < more)
            return false;
        RemoveFree(end);
        if (length > more)
            InsertFree(end + more, length - more);
    }
    MarkLarge(start, newPages);
    return true;
}

void Arena::MarkLarge(u32 start, u32 pages)
{
    m_pPages[start].m_ulInfo = MakeInfo(KindLarge, pages);
    for (u32 i = 1; i < pages; ++i)
        m_pPages[start + i].m_ulInfo = MakeInfo(KindLargeBody, 0);
}

void Arena::MarkSpan(u32 start, u32 pages, u32 cls)
{
    for (u32 i = 0; i < pages; ++i) {
        m_pPages[start + i].m_ulInfo = MakeInfo(KindSpan, cls);
        m_pPages[start + i].m_ulNext = start;
    }
}

constinit Arena g_oArena;
constinit Central g_aCentral[kClassCount];

// --- per-thread caches -----------------------------------------------------

struct ThreadCache {
    void* m_apHead[kClassCount];
    u16 m_auwCount[kClassCount];
    bool m_bArmed;  // the thread-exit flush below is registered for this thread
    bool m_bDead;   // the thread is ending: go straight to the central lists
};

constinit thread_local ThreadCache t_oCache = {};

void FlushClass(ThreadCache& tc, u32 cls, u32 keep)
{
    void* first = tc.m_apHead[cls];
    if (!first || tc.m_auwCount[cls] <= keep)
        return;
    // Keep `keep` blocks, hand the rest back in one locked splice.
    void* last = first;
    u32 moved = 1;
    const u32 toMove = tc.m_auwCount[cls] - keep;
    while (moved < toMove) {
        last = LoadLink(last);
        ++moved;
    }
    tc.m_apHead[cls] = LoadLink(last);
    tc.m_auwCount[cls] = static_cast<u16>(keep);
    Central& c = g_aCentral[cls];
    std::lock_guard<SpinLock> guard(c.m_oLock);
    StoreLink(last, c.m_pFree);
    c.m_pFree = first;
}

// A thread's cache goes back to the central lists when the thread ends. The
// hook is a thread-specific key, not a thread_local with a destructor: glibc
// allocates to register such a destructor on a thread's first touch and
// aborts the process when it cannot, past every out-of-memory handler. The
// key is made once, allocating nothing; setting one of the first keys of a
// thread allocates nothing either, and a later key whose block cannot be
// allocated just answers an error: the thread then works on the central lists.
void FlushAtThreadExit(void*)
{
    ThreadCache& tc = t_oCache;
    for (u32 cls = 0; cls < kClassCount; ++cls)
        FlushClass(tc, cls, 0);
    tc.m_bDead = true;
}

pthread_key_t g_oFlushKey;

bool FlushKeyMade()
{
    static const bool s_bMade = pthread_key_create(&g_oFlushKey, &FlushAtThreadExit) == 0;
    return s_bMade;
}
// Made while the process still has a single thread.
[[maybe_unused]] const bool g_bFlushKeyAtLoad = FlushKeyMade();

// False when the thread cannot be given its cache.
bool ArmCache(ThreadCache& tc)
{
    if (tc.m_bArmed)
        return true;
    if (!FlushKeyMade() || pthread_setspecific(g_oFlushKey, &tc) != 0)
        return false;
    tc.m_bArmed = true;
    return true;
}

// Takes one block from the central list of a class, carving a new span when
// the list and the current span are empty. Caller holds the class lock.
void* TakeCentral(Central& c, u32 cls)
{
    if (void* p = c.m_pFree) {
        c.m_pFree = LoadLink(p);
        return p;
    }
    if (c.m_pCursor == c.m_pEnd) {
        const u32 pages = kClasses.m_aulSpanPages[cls];
        u32 start;
        {
            std::lock_guard<SpinLock> guard(g_oArena.m_oPageLock);
            start = g_oArena.AllocRun(pages);
            if (start == kNone)
                return nullptr;
            g_oArena.MarkSpan(start, pages, cls);
        }
        c.m_pCursor = g_oArena.AddressOf(start);
        c.m_pEnd = c.m_pCursor + static_cast<uintptr_t>(kClasses.m_aulBlocksPerSpan[cls]) * kClasses.m_aulSize[cls];
#if !defined(KOVA_ASAN)
        for (char* q = c.m_pCursor; q < c.m_pEnd; q += kClasses.m_aulSize[cls])
            MarkFree(q);
#endif
    }
    void* p = c.m_pCursor;
    c.m_pCursor += kClasses.m_aulSize[cls];
    return p;
}

void* TakeSmall(u32 cls)
{
    ThreadCache& tc = t_oCache;
    if (void* p = tc.m_apHead[cls]) {
        tc.m_apHead[cls] = LoadLink(p);
        --tc.m_auwCount[cls];
        return p;
    }
    Central& c = g_aCentral[cls];
    if (tc.m_bDead || !ArmCache(tc)) {
        std::lock_guard<SpinLock> guard(c.m_oLock);
        return TakeCentral(c, cls);
    }
    // Refill half a cache's worth in one locked pass.
    const u32 batch = kClasses.m_aulCacheMax[cls] / 2;
    std::lock_guard<SpinLock> guard(c.m_oLock);
    void* p = TakeCentral(c, cls);
    if (!p)
        return nullptr;
    for (u32 i = 1; i < batch; ++i) {
        void* q = TakeCentral(c, cls);
        if (!q)
            break;
        StoreLink(q, tc.m_apHead[cls]);
        tc.m_apHead[cls] = q;
        ++tc.m_auwCount[cls];
    }
    return p;
}

void* AllocSmall(u32 cls)
{
    void* p = TakeSmall(cls);
    if (p)
        MarkLive(p);
    return p;
}

void FreeSmall(void* p, u32 cls)
{
    MarkFree(p);
    Poison(p, kClasses.m_aulSize[cls]);
    ThreadCache& tc = t_oCache;
    if (tc.m_bDead || !ArmCache(tc)) {
        Central& c = g_aCentral[cls];
        std::lock_guard<SpinLock> guard(c.m_oLock);
        StoreLink(p, c.m_pFree);
        c.m_pFree = p;
        return;
    }
    StoreLink(p, tc.m_apHead[cls]);
    tc.m_apHead[cls] = p;
    if (++tc.m_auwCount[cls] > kClasses.m_aulCacheMax[cls])
        FlushClass(tc, cls, kClasses.m_aulCacheMax[cls] / 2);
}

void* AllocLarge(u32 size, u32 alignment)
{
    const u32 pages = static_cast<u32>((size + kPageSize - 1) >> kPageShift);
    const u32 extra = alignment > kPageSize ? static_cast<u32>(alignment >> kPageShift) - 1 : 0;
    u32 run;
    u32 start;
    {
        std::lock_guard<SpinLock> guard(g_oArena.m_oPageLock);
        run = g_oArena.AllocRun(pages + extra);
        if (run == kNone)
            return nullptr;
        start = run;
        if (extra) {
            const uintptr_t address = reinterpret_cast<uintptr_t>(g_oArena.AddressOf(run));
            const uintptr_t aligned = (address + alignment - 1) & ~(static_cast<uintptr_t>(alignment) - 1);
            start = run + static_cast<u32>((aligned - address) >> kPageShift);
        }
        g_oArena.MarkLarge(start, pages);
    }
    // Give back the pages that alignment did not need.
    if (run + pages + extra > start + pages)
        g_oArena.FreeRun(start + pages, run + pages + extra - (start + pages));
    if (start > run)
        g_oArena.FreeRun(run, start - run);
    return g_oArena.AddressOf(start);
}

// Bytes usable from a block's address; 0 when the address is no block.
u32 UsableSize(const void* p, PageKind* pKind, u32* pValue)
{
    if (!g_oArena.Contains(p))
        return 0;
    const u32 info = g_oArena.InfoOf(g_oArena.PageOf(p));
    *pKind = KindOf(info);
    *pValue = ValueOf(info);
    if (*pKind == KindSpan)
        return kClasses.m_aulSize[*pValue];
    if (*pKind == KindLarge && (reinterpret_cast<uintptr_t>(p) & (kPageSize - 1)) == 0)
        return *pValue << kPageShift;
    return 0;
}

// Bytes of a block its owner asked for (under AddressSanitizer, where the rest
// is poisoned), else the whole usable size.
u32 UsedSize(void* p, u32 usable)
{
#if defined(KOVA_ASAN)
    if (void* poisoned = __asan_region_is_poisoned(p, usable))
        return static_cast<u32>(static_cast<char*>(poisoned) - static_cast<char*>(p));
#else
    (void)p;
#endif
    return usable;
}

// --- the default allocator -------------------------------------------------

// Blocks the default allocator has handed out and not yet taken back: what
// a subsystem's start and close can be checked against.
std::atomic<u32> g_ulLiveBlocks{0};

}  // namespace

std::atomic<u64> g_ullBlocksGeneration{0};

namespace {

class KovaTrovAllocator final : public Allocator {
public:
    constexpr KovaTrovAllocator() = default;

    void* Alloc(u32 size) override { return AllocAligned(size, 4); }

    void* AllocAligned(u32 size, u32 alignment) override
    {
        if (size > kMaxBlock || (alignment & (alignment - 1)) != 0 || !g_oArena.Ready())
            return nullptr;
        if (alignment < kMinAlign)
            alignment = kMinAlign;
        const u32 want = size ? size : 1;
        void* p;
        if (alignment == kMinAlign && want <= kMaxSmall) {
            p = AllocSmall(ClassOf(want));
        } else if (alignment <= kPageSize) {
            // Power-of-two classes up to a page are aligned to their size.
            const u32 rounded = std::bit_ceil(want < alignment ? alignment : want);
            p = rounded <= kPageSize ? AllocSmall(ClassOf(rounded)) : AllocLarge(want, alignment);
        } else {
            p = AllocLarge(want, alignment);
        }
        if (p) {
            Unpoison(p, want);
            g_ulLiveBlocks.fetch_add(1, std::memory_order_relaxed);
        }
        return p;
    }

    void* Realloc(void* p, u32 size) override { return ReallocAligned(p, size, 4); }

    void* ReallocAligned(void* p, u32 size, u32 alignment) override
    {
        if (!p)
            return AllocAligned(size, alignment);
        if (size == 0) {
            Free(p);
            return nullptr;
        }
        // The block may shrink in place or move: what was measured of it
        // no longer holds.
        NoteBlocksChanged();
        if (size > kMaxBlock || (alignment & (alignment - 1)) != 0)
            return nullptr;
        PageKind kind = KindNone;
        u32 value = 0;
        const u32 usable = UsableSize(p, &kind, &value);
        if (!usable)
            Fault("realloc of a block this allocator did not hand out", p);
        const u32 used = UsedSize(p, usable);
        const bool aligned = (reinterpret_cast<uintptr_t>(p) & ((alignment < kMinAlign ? kMinAlign : alignment) - 1)) == 0;
        if (aligned && kind == KindSpan && size <= usable && (size > usable / 2 || usable <= 64)) {
            Resize(p, used, size);
            return p;
        }
        if (aligned && kind == KindLarge && size > kMaxSmall) {
            const u32 pages = value;
            const u32 newPages = static_cast<u32>((size + kPageSize - 1) >> kPageShift);
            const u32 start = g_oArena.PageOf(p);
            if (newPages <= pages) {
                // Poison before the tail pages can belong to someone else.
                Resize(p, used, size);
                if (newPages < pages) {
                    {
                        std::lock_guard<SpinLock> guard(g_oArena.m_oPageLock);
                        g_oArena.MarkLarge(start, newPages);
                    }
                    g_oArena.FreeRun(start + newPages, pages - newPages);
                }
                return p;
            }
            if (g_oArena.GrowRun(start, pages, newPages)) {
                Resize(p, used, size);
                return p;
            }
        }
        void* q = AllocAligned(size, alignment);
        if (!q)
            return nullptr;
        std::memcpy(q, p, used < size ? used : size);
        Free(p);
        return q;
    }

    void Free(void* p) override
    {
        if (!p)
            return;
        PageKind kind = KindNone;
        u32 value = 0;
        if (!UsableSize(p, &kind, &value))
            Fault("free of a block this allocator did not hand out", p);
#if defined(KOVA_ASAN)
        if (__asan_address_is_poisoned(p))
            Fault("block freed twice", p);
#endif
        // Before the block goes back: no measurement made from here on can
        // be taken for one made before.
        NoteBlocksChanged();
        if (kind == KindSpan) {
#if defined(KOVA_ASAN)
            // Checked builds also refuse an address inside a block.
            const uintptr_t offset = reinterpret_cast<uintptr_t>(p) -
                                     reinterpret_cast<uintptr_t>(g_oArena.AddressOf(g_oArena.SpanStart(g_oArena.PageOf(p))));
            if (offset % kClasses.m_aulSize[value] != 0)
                Fault("free of an address inside a block", p);
#endif
            FreeSmall(p, value);
        } else {
            g_oArena.FreeRun(g_oArena.PageOf(p), value);
        }
        g_ulLiveBlocks.fetch_sub(1, std::memory_order_relaxed);
    }

    u32 MaxSize() override { return kMaxBlock; }

    u32 MSize(void* p, u32* pOut) override
    {
        if (pOut)
            *pOut = 0;
        if (!p)
            return 0;
        PageKind kind = KindNone;
        u32 value = 0;
        return UsableSize(p, &kind, &value);
    }

    u32 GetAlignment() override { return 4; }
    const char* Name() override { return "KovaTrovAllocator"; }
    const char* Version() override { return "3.08.00"; }

private:
    // A block kept in place: `keep` bytes stay, `size` bytes are the block now.
    static void Resize(void* p, u32 keep, u32 size)
    {
        if (size > keep)
            Unpoison(p, size);
        else
            Poison(static_cast<char*>(p) + size, keep - size);
    }
};

// The default allocator is never destroyed: static objects may free blocks
// after every destructor of this file has run.
template <typename T>
union NoDestroy {
    constexpr NoDestroy() : m_oValue() {}
    ~NoDestroy() {}
    T m_oValue;
};

constinit NoDestroy<KovaTrovAllocator> g_oDefaultAllocator;
constinit MemoryManager g_oManager;

// --- memory pages ----------------------------------------------------------

struct Reservation {
    uintptr_t m_ulBase;
    uintptr_t m_ulSize;
};

class SystemPageAllocator final : public PageAllocator {
public:
    constexpr SystemPageAllocator() = default;

    void* Allocate(void* pAddress, u32 ulSize, u8 ucFlags) override;
    bool Release(void* pAddress, u32 ulSize, u8 ucMode) override;

    std::mutex m_oLock;
    Reservation m_aReservations[64] = {};
};

constinit NoDestroy<SystemPageAllocator> g_oPages;

uintptr_t PageRound(uintptr_t v)
{
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    return (v + page - 1) & ~(page - 1);
}

void* SystemPageAllocator::Allocate(void* pAddress, u32 ulSize, u8 ucFlags)
{
    if (!ulSize || !IsValidFlags(ucFlags))
        return nullptr;
    const uintptr_t size = PageRound(ulSize);
    const int prot = (ucFlags & FlagCommit) ? PROT_READ | PROT_WRITE : PROT_NONE;
    if (!pAddress || (ucFlags & FlagReserve)) {
        std::lock_guard<std::mutex> guard(m_oLock);
        Reservation* slot = nullptr;
        for (Reservation& r : m_aReservations)
            if (!r.m_ulBase) {
                slot = &r;
                break;
            }
        if (!slot)
            return nullptr;
        const int flags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | (pAddress ? MAP_FIXED_NOREPLACE : 0);
        void* p = mmap(pAddress, size, prot, flags, -1, 0);
        if (p == MAP_FAILED)
            return nullptr;
        if (pAddress && p != pAddress) {
            munmap(p, size);
            return nullptr;
        }
        slot->m_ulBase = reinterpret_cast<uintptr_t>(p);
        slot->m_ulSize = size;
        return p;
    }
    // Commit inside a reservation of ours.
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t from = reinterpret_cast<uintptr_t>(pAddress) & ~(page - 1);
    const uintptr_t to = PageRound(reinterpret_cast<uintptr_t>(pAddress) + ulSize);
    std::lock_guard<std::mutex> guard(m_oLock);
    for (const Reservation& r : m_aReservations) {
        if (r.m_ulBase && from >= r.m_ulBase && to <= r.m_ulBase + r.m_ulSize) {
            if (mprotect(reinterpret_cast<void*>(from), to - from, prot) != 0)
                return nullptr;
            return reinterpret_cast<void*>(from);
        }
    }
    return nullptr;
}

bool SystemPageAllocator::Release(void* pAddress, u32 ulSize, u8 ucMode)
{
    const uintptr_t address = reinterpret_cast<uintptr_t>(pAddress);
    std::lock_guard<std::mutex> guard(m_oLock);
    for (Reservation& r : m_aReservations) {
        if (!r.m_ulBase || address < r.m_ulBase || address >= r.m_ulBase + r.m_ulSize)
            continue;
        if (ucMode == ModeDecommit) {
            const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
            const uintptr_t from = address & ~(page - 1);
            uintptr_t to = PageRound(address + ulSize);
            if (to > r.m_ulBase + r.m_ulSize)
                to = r.m_ulBase + r.m_ulSize;
            void* p = reinterpret_cast<void*>(from);
            return madvise(p, to - from, MADV_DONTNEED) == 0 && mprotect(p, to - from, PROT_NONE) == 0;
        }
        if (address != r.m_ulBase)
            return false;
        const bool ok = munmap(pAddress, r.m_ulSize) == 0;
        r = Reservation{};
        return ok;
    }
    return false;
}

}  // namespace

// --- Allocator, MemoryManager, Free ----------------------------------------

Allocator::~Allocator() = default;

Allocator* GetDefaultAllocator()
{
    return &g_oDefaultAllocator.m_oValue;
}

MemoryManager* GetMemoryManager()
{
    return &g_oManager;
}

void MemoryManager::Init()
{
    m_oSignal.Reset();
    m_ulListenerLists = 2;
    for (auto& slot : m_apSlots)
        slot.store(nullptr, std::memory_order_relaxed);
    m_pucPageMap.store(nullptr, std::memory_order_relaxed);
    m_ucDefaultSlot.store(NoSlot, std::memory_order_release);
}

void MemoryManager::Shutdown()
{
    if (u8* map = m_pucPageMap.exchange(nullptr, std::memory_order_acq_rel))
        GetPageAllocator()->Release(map, PageMapSize, PageAllocator::ModeRelease);
}

bool MemoryManager::RegisterAllocator(Allocator* pAllocator)
{
    if (!pAllocator)
        return false;
    if (pAllocator->m_ucSlot != NoSlot)
        return true;
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        u32 slot = 0;
        while (slot < SlotCount && m_apSlots[slot].load(std::memory_order_relaxed))
            ++slot;
        if (slot == SlotCount)
            return false;
        pAllocator->m_ucSlot = static_cast<u8>(slot);
        m_apSlots[slot].store(pAllocator, std::memory_order_release);
    }
    m_oSignal.Emit(AllocatorRegistered, pAllocator);
    return true;
}

Allocator* MemoryManager::GetAllocator(const void* p) const
{
    const uintptr_t address = reinterpret_cast<uintptr_t>(p);
    if (const u8* map = m_pucPageMap.load(std::memory_order_acquire); map && (address >> 32) == 0) {
        const u8 owner = map[address >> 16];
        if (owner != NoSlot)
            if (Allocator* a = GetSlot(owner & 0x7F))
                return a;
    }
    const u8 def = m_ucDefaultSlot.load(std::memory_order_acquire);
    Allocator* a = def != NoSlot ? m_apSlots[def].load(std::memory_order_acquire) : nullptr;
    return a ? a : GetDefaultAllocator();
}

u8* MemoryManager::InstallPageMap()
{
    if (u8* existing = m_pucPageMap.load(std::memory_order_acquire))
        return existing;
    void* p = GetPageAllocator()->Allocate(nullptr, PageMapSize, PageAllocator::FlagReserve | PageAllocator::FlagCommit);
    if (!p)
        return nullptr;
    std::memset(p, NoSlot, PageMapSize);
    m_pucPageMap.store(static_cast<u8*>(p), std::memory_order_release);
    return static_cast<u8*>(p);
}

void InitMemoryManager()
{
    g_oManager.Init();
}

void InstallDefaultAllocator()
{
    Allocator* a = GetDefaultAllocator();
    a->m_ucSlot = MemoryManager::NoSlot;
    if (g_oManager.RegisterAllocator(a))
        g_oManager.SetDefaultSlot(a->m_ucSlot);
}

void RemoveDefaultAllocator()
{
    g_oManager.SetDefaultSlot(MemoryManager::NoSlot);
}

void ShutdownMemoryManager()
{
    g_oManager.Shutdown();
}

void Free(u32, void* p, const char*, u32)
{
    if (p)
        g_oManager.GetAllocator(p)->Free(p);
}

// --- memory pages ----------------------------------------------------------

PageAllocator::~PageAllocator() = default;

void* PageAllocator::Allocate(void*, u32, u8)
{
    return nullptr;
}

bool PageAllocator::Release(void*, u32, u8)
{
    return false;
}

bool PageAllocator::Query(const void* pAddress, RegionInfo* pInfo)
{
    if (!pInfo)
        return false;
    FILE* maps = std::fopen("/proc/self/maps", "r");
    if (!maps)
        return false;
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t address = reinterpret_cast<uintptr_t>(pAddress) & ~(page - 1);
    *pInfo = RegionInfo{reinterpret_cast<void*>(address), nullptr, page, StateFree};
    uintptr_t nextStart = 0;
    char line[512];
    while (std::fgets(line, sizeof line, maps)) {
        uintptr_t from = 0, to = 0;
        char perms[5] = {};
        if (std::sscanf(line, "%" SCNxPTR "-%" SCNxPTR " %4s", &from, &to, perms) != 3)
            continue;
        if (address >= from && address < to) {
            pInfo->m_pAllocationBase = reinterpret_cast<void*>(from);
            pInfo->m_ulSize = to - address;
            pInfo->m_ulState = (perms[0] == 'r' || perms[1] == 'w') ? StateCommitted : StateReserved;
            nextStart = 0;
            break;
        }
        if (from > address && !nextStart)
            nextStart = from;
    }
    std::fclose(maps);
    if (pInfo->m_ulState == StateFree && nextStart)
        pInfo->m_ulSize = nextStart - address;
    if (pInfo->m_ulState != StateFree) {
        // Within one of our reservations the allocation base is the reservation's.
        SystemPageAllocator& pages = g_oPages.m_oValue;
        std::lock_guard<std::mutex> guard(pages.m_oLock);
        for (const Reservation& r : pages.m_aReservations)
            if (r.m_ulBase && address >= r.m_ulBase && address < r.m_ulBase + r.m_ulSize)
                pInfo->m_pAllocationBase = reinterpret_cast<void*>(r.m_ulBase);
    }
    return true;
}

u32 PageAllocator::GetGranularity()
{
    return GetSystemInfo().m_ulGranularity;
}

PageAllocator* GetPageAllocator()
{
    return &g_oPages.m_oValue;
}

ArenaInfo GetArenaInfo()
{
    g_oArena.Ready();
    return g_oArena.Info();
}

u32 GetLiveBlockCount()
{
    return g_ulLiveBlocks.load(std::memory_order_relaxed);
}

bool IsArenaPointer(const void* p)
{
    return g_oArena.Contains(p);
}

bool BlockRoom(const void* p, u32* pulRoom)
{
    *pulRoom = 0;
    if (!g_oArena.Contains(p))
        return false;
    u32 page = g_oArena.PageOf(p);
    u32 info = g_oArena.InfoOf(page);
    char* pStart = nullptr;
    u32 usable = 0;
    if (KindOf(info) == KindSpan) {
        // A span's blocks follow each other from its first page.
        usable = kClasses.m_aulSize[ValueOf(info)];
        char* pSpan = g_oArena.AddressOf(g_oArena.SpanStart(page));
        pStart = pSpan + (static_cast<uintptr_t>(static_cast<const char*>(p) - pSpan) / usable) * usable;
        // A slot on a free list, or not yet handed out, holds nothing.
        if (MarkedFree(pStart))
            return true;
    } else {
        // A large block's other pages lead back to its first, at most the
        // largest block's pages away.
        while (KindOf(info) == KindLargeBody && page > 0)
            info = g_oArena.InfoOf(--page);
        if (KindOf(info) != KindLarge)
            return true;
        pStart = g_oArena.AddressOf(page);
        usable = ValueOf(info) << kPageShift;
    }
    const uintptr_t offset = static_cast<uintptr_t>(static_cast<const char*>(p) - pStart);
    const u32 used = UsedSize(pStart, usable);
    *pulRoom = offset < used ? static_cast<u32>(used - offset) : 0;
    return true;
}

u32 CopyReadable(const void* p, void* pOut, u32 ulBytes)
{
    // The kernel reads the bytes for a write into a pipe and answers EFAULT
    // where it cannot: no signal, whatever the mapping's protection.
    int aiPipe[2];
    if (::pipe2(aiPipe, O_CLOEXEC) != 0)
        return 0;
    const uintptr_t ulPage = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    u32 ulDone = 0;
    while (ulDone < ulBytes) {
        const uintptr_t ulAt = reinterpret_cast<uintptr_t>(p) + ulDone;
        const u32 ulChunk = static_cast<u32>(std::min<uintptr_t>(ulBytes - ulDone, ulPage - (ulAt & (ulPage - 1))));
        // The system call itself: a sanitizer's write would judge the
        // source by its own shadow, which is the very question asked here.
        if (::syscall(SYS_write, aiPipe[1], reinterpret_cast<const void*>(ulAt), ulChunk) != static_cast<long>(ulChunk))
            break;
        if (::read(aiPipe[0], static_cast<char*>(pOut) + ulDone, ulChunk) != static_cast<ssize_t>(ulChunk))
            break;
        ulDone += ulChunk;
    }
    ::close(aiPipe[0]);
    ::close(aiPipe[1]);
    return ulDone;
}

namespace {

// Every page of the range asked through the kernel: one byte of each is
// written into a pipe (the page read) and, with bWrite, read back into its
// place (the page written, its byte unchanged).
bool AllPages(const void* p, u64 ullBytes, bool bWrite)
{
    const uintptr_t ulFirst = reinterpret_cast<uintptr_t>(p);
    if (ullBytes == 0 || ullBytes - 1 > UINTPTR_MAX - ulFirst)
        return false;
    int aiPipe[2];
    if (::pipe2(aiPipe, O_CLOEXEC) != 0)
        return false;
    const uintptr_t ulPage = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    const uintptr_t ulLast = ulFirst + static_cast<uintptr_t>(ullBytes - 1);
    bool bAll = true;
    for (uintptr_t ulAt = ulFirst;;) {
        char c = 0;
        if (::syscall(SYS_write, aiPipe[1], reinterpret_cast<const void*>(ulAt), 1) != 1 ||
            ::syscall(SYS_read, aiPipe[0], bWrite ? reinterpret_cast<void*>(ulAt) : &c, 1) != 1) {
            bAll = false;
            break;
        }
        const uintptr_t ulNext = (ulAt & ~(ulPage - 1)) + ulPage;
        if (ulNext == 0 || ulNext > ulLast)
            break;
        ulAt = ulNext;
    }
    ::close(aiPipe[0]);
    ::close(aiPipe[1]);
    return bAll;
}

}  // namespace

bool AllReadable(const void* p, u64 ullBytes)
{
    return AllPages(p, ullBytes, false);
}

bool AllWritable(void* p, u64 ullBytes)
{
    return AllPages(p, ullBytes, true);
}

}  // namespace Trov

void* ENG_fn_pAlignedAlloc16(u32 size)
{
    return Trov::GetDefaultAllocator()->AllocAligned(size, 16);
}

void ENG_fn_vAlignedFree16(void* p)
{
    Trov::Free(p);
}
