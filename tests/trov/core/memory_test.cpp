/*
 * Tests the memory layers from the bottom up: the default allocator's arena below 4 GB, the
 * questions about room and readability, 4-byte cells, the manager that finds an allocator from an
 * address, page reservation, and the pool of fixed-size blocks. Small allocators that count frees
 * or refuse each request show which way a call went. A replaced runtime function counts
 * thread-exit registrations on one watched thread. The arena and the library's manager are shared
 * by the whole process, so tests compare against a starting state or restore it.
 */
#include "trov/core/trov_memory.h"
#include "trov/core/trov_block_room.h"
#include "trov/core/trov_memory_count.h"
#include "platform/base/plt_room.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/mman.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "trov/core/trov_blockpool.h"
#include "trov/core/trov_cell.h"
#include "trov/core/trov_error.h"
#include "trov/core/trov_log.h"
#include "trov/core/trov_system.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Compilers announce the address sanitizer either through __has_feature or through
// __SANITIZE_ADDRESS__, and either one turns on the death tests below. The two conditions stay
// nested, because a preprocessor without __has_feature cannot parse a use of it.
#define TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(TEST_ASAN)
#define TEST_ASAN 1
#endif

// Every thread_local with a destructor is registered through this call on its
// thread's first touch; it allocates, and glibc aborts the process when that
// allocation fails. The program's own definition takes the calls of the code
// linked into it; those of the watched thread are counted.
extern "C" int __cxa_thread_atexit_impl(void (*pfnDestroy)(void*), void* pObject, void* pDso);

namespace {
// These three are written by the watched thread but read by whichever thread registers a
// destructor, so they must be atomic.
std::atomic<pthread_t> g_oWatchedThread{};
// Limits the count to the span being measured; registrations outside it are passed on uncounted.
std::atomic<bool> g_bWatching{false};
std::atomic<u32> g_ulExitRegistrations{0};
}  // namespace

// Forwards each call, counted or not, because the destructors still have to run when their thread
// ends.
extern "C" int __cxa_thread_atexit(void (*pfnDestroy)(void*), void* pObject, void* pDso)
{
    // The flag is tested first: the thread id means something only once watching has begun.
    if (g_bWatching.load() && pthread_equal(g_oWatchedThread.load(), pthread_self()))
        ++g_ulExitRegistrations;
    return __cxa_thread_atexit_impl(pfnDestroy, pObject, pDso);
}

namespace {

using Trov::Allocator;
using Trov::GetDefaultAllocator;

uintptr_t Addr(const void* p)
{
    return reinterpret_cast<uintptr_t>(p);
}

// --- the default allocator's arena ----------------------------------------

TEST(DefaultAllocator, DescribesItself)
{
    Allocator* a = GetDefaultAllocator();
    EXPECT_STREQ(a->Name(), "KovaTrovAllocator");
    EXPECT_STREQ(a->Version(), "3.08.00");
    // The stated alignment is 4, although blocks start on multiples of 16, as HonoursAlignment
    // checks.
    EXPECT_EQ(a->GetAlignment(), 4u);
    // 64 MB less 16 bytes.
    EXPECT_EQ(a->MaxSize(), 0x3FFFFF0u);
    EXPECT_EQ(a->Reserved1(), 0u);
    EXPECT_EQ(a->Reserved2(), 0u);
}

TEST(DefaultAllocator, EveryBlockLiesBelow4GBInTheArena)
{
    Allocator* a = GetDefaultAllocator();
    const Trov::ArenaInfo arena = Trov::GetArenaInfo();
    ASSERT_NE(arena.m_ulBase, 0u);
    // The end may be exactly 4 GB, since the last byte is then at 0xFFFFFFFF.
    EXPECT_LE(arena.m_ulBase + arena.m_ulReserved, uintptr_t(1) << 32);
    // The sizes sit on both sides of 16 and 16384 and run from an empty request to the largest
    // one. Size 0 must also give a real block.
    for (u32 size : {0u, 1u, 15u, 16u, 17u, 100u, 1000u, 4096u, 16384u, 16385u, 100000u, 1u << 20, 0x3FFFFF0u}) {
        void* p = a->Alloc(size);
        ASSERT_NE(p, nullptr) << size;
        EXPECT_TRUE(Trov::IsArenaPointer(p)) << size;
        EXPECT_EQ(Addr(p) >> 32, 0u) << size;
        EXPECT_GE(a->MSize(p, nullptr), size) << size;
        // Touches the whole request, so an address without usable memory behind it would fault
        // here.
        std::memset(p, 0x5A, size);
        a->Free(p);
    }
    EXPECT_EQ(a->MaxSize(), 0x3FFFFF0u);
}

// Those who map at a place of their own choosing are told the whole range,
// not only the part mapped so far.
TEST(DefaultAllocator, TheArenasRangeIsKeptFromOthers)
{
    const Trov::ArenaInfo arena = Trov::GetArenaInfo();
    ASSERT_NE(arena.m_ulBase, 0u);
    EXPECT_TRUE(PLT_fn_bMeetsArenaRange(arena.m_ulBase, 1));
    EXPECT_TRUE(PLT_fn_bMeetsArenaRange(arena.m_ulBase + arena.m_ulReserved - 1, 1));
    // Starts 4096 bytes below the arena, so byte 4097 is the arena's first. With one byte less, as
    // checked further down, the range ends just short of it.
    EXPECT_TRUE(PLT_fn_bMeetsArenaRange(arena.m_ulBase - 4096, 4097));
    EXPECT_FALSE(PLT_fn_bMeetsArenaRange(arena.m_ulBase + arena.m_ulReserved, 4096));
    EXPECT_FALSE(PLT_fn_bMeetsArenaRange(arena.m_ulBase - 4096, 4096));
    // A range whose end lies past the top of the address space.
    EXPECT_TRUE(PLT_fn_bMeetsArenaRange(arena.m_ulBase - 4096, SIZE_MAX));
    EXPECT_TRUE(PLT_fn_bMeetsArenaRange(arena.m_ulBase + arena.m_ulReserved - 1, SIZE_MAX));
    // Start plus length wraps round to one below the start, which is the arena's last byte. A test
    // on that sum alone would wrongly report a meeting.
    EXPECT_FALSE(PLT_fn_bMeetsArenaRange(arena.m_ulBase + arena.m_ulReserved, SIZE_MAX));
}

TEST(DefaultAllocator, RefusesBlocksAboveMaxSizeAndOddAlignments)
{
    Allocator* a = GetDefaultAllocator();
    // One byte more than MaxSize.
    EXPECT_EQ(a->Alloc(0x3FFFFF1), nullptr);
    // 24 is not a power of two.
    EXPECT_EQ(a->AllocAligned(16, 24), nullptr);
    a->Free(nullptr);  // nothing happens
}

TEST(DefaultAllocator, HonoursAlignment)
{
    Allocator* a = GetDefaultAllocator();
    for (u32 alignment : {0u, 4u, 8u, 16u, 32u, 64u, 256u, 4096u, 8192u, 65536u}) {
        for (u32 size : {1u, 24u, 100u, 3000u, 5000u, 70000u}) {
            void* p = a->AllocAligned(size, alignment);
            ASSERT_NE(p, nullptr) << size << " / " << alignment;
            // Requests below 16, 0 included, still get 16.
            const u32 want = alignment < 16 ? 16 : alignment;
            EXPECT_EQ(Addr(p) % want, 0u) << size << " / " << alignment;
            EXPECT_GE(a->MSize(p, nullptr), size);
            std::memset(p, 1, size);
            // Takes neither the size nor the alignment: the address alone must be enough, even for
            // a block aligned to 65536.
            Trov::Free(p);
        }
    }
}

TEST(DefaultAllocator, MSizeClearsTheOutValueAndCoversTheRequest)
{
    Allocator* a = GetDefaultAllocator();
    void* p = a->Alloc(40);
    // Starts away from 0, so the check below shows that MSize wrote to it.
    u32 out = 77;
    EXPECT_GE(a->MSize(p, &out), 40u);
    EXPECT_EQ(out, 0u);
    a->Free(p);
}

// The room from an address inside a block to the block's end, for a small
// block, a large one read from one of its later pages and an aligned one;
// an address outside the arena cannot be measured.
TEST(DefaultAllocator, BlockRoomMeasuresFromAnyAddressInTheBlockToItsEnd)
{
    Allocator* a = GetDefaultAllocator();
    struct Case {
        u32 size;
        u32 alignment;
        u32 offset;
    };
    // Offset 66000 lies past sixteen whole pages of 4096 bytes, so the block must be found from a
    // page other than its first. Offset 2999 is the last byte that was asked for.
    for (const Case& c : {Case{100, 4, 40}, Case{70000, 4, 66000}, Case{3000, 16, 2999}}) {
        SCOPED_TRACE(c.size);
        auto* p = static_cast<u8*>(a->AllocAligned(c.size, c.alignment));
        ASSERT_NE(p, nullptr);
        u32 room = 0, inside = 0;
        ASSERT_TRUE(Trov::BlockRoom(p, &room));
        EXPECT_GE(room, c.size);
        // The room covers the request but must not claim anything past the block.
        EXPECT_LE(room, a->MSize(p, nullptr));
        ASSERT_TRUE(Trov::BlockRoom(p + c.offset, &inside));
        // The room falls byte for byte with the offset: in the first case it is 40 less than from
        // the start.
        EXPECT_EQ(inside, room - c.offset);
        a->Free(p);
    }
    // Not 0 at the start, so the failed call must clear it and leave no old value behind.
    u32 room = 77;
    const u32 onTheStack = 0;
    EXPECT_FALSE(Trov::BlockRoom(&onTheStack, &room));
    EXPECT_EQ(room, 0u);
}

// A block given back holds nothing, whatever the build: the allocator's
// own record says so where no sanitizer's shadow does.
TEST(DefaultAllocator, BlockRoomOfAFreedBlockIsNone)
{
    Allocator* a = GetDefaultAllocator();
    for (const u32 size : {16u, 100u, 3000u, 70000u}) {
        SCOPED_TRACE(size);
        auto* p = static_cast<u8*>(a->Alloc(size));
        ASSERT_NE(p, nullptr);
        u32 room = 0;
        ASSERT_TRUE(Trov::BlockRoom(p, &room));
        EXPECT_GE(room, size);
        a->Free(p);
        // Pages given back at the arena's top leave it: false then, 0 still.
        room = 77;
        Trov::BlockRoom(p, &room);
        EXPECT_EQ(room, 0u);
        room = 77;
        // Asked from the middle too, since a freed block must read as empty at inner addresses and
        // not only at its start.
        Trov::BlockRoom(p + size / 2, &room);
        EXPECT_EQ(room, 0u);
        // Handed out again, it holds what its new owner asked for.
        auto* q = static_cast<u8*>(a->Alloc(size));
        ASSERT_NE(q, nullptr);
        EXPECT_TRUE(Trov::BlockRoom(q, &room));
        EXPECT_GE(room, size);
        a->Free(q);
    }
}

// Memory no allocator measures is copied only as far as it can be read: to
// the end of a readable mapping, never into a page that is gone or that
// may not be read, with no signal.
TEST(DefaultAllocator, CopyReadableStopsWhereMemoryCannotBeRead)
{
    // Of the three pages the first stays readable, the second loses all access and the third is
    // unmapped, which gives both kinds of unreadable page. The arithmetic takes a page to be 4096
    // bytes.
    auto* m = static_cast<u8*>(::mmap(nullptr, 3 * 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(m, MAP_FAILED);
    std::memset(m, 'a', 3 * 4096);
    ::mprotect(m + 4096, 4096, PROT_NONE);
    ::munmap(m + 2 * 4096, 4096);
    std::vector<u8> out(3 * 4096, 0);
    EXPECT_EQ(Trov::CopyReadable(m + 100, out.data(), 200), 200u);
    EXPECT_EQ(out[199], 'a');
    // From offset 4000 the first page has 4096 - 4000 = 96 bytes left.
    EXPECT_EQ(Trov::CopyReadable(m + 4000, out.data(), 3 * 4096 - 4000), 96u) << "stops at the page without access";
    EXPECT_EQ(Trov::CopyReadable(m + 2 * 4096, out.data(), 16), 0u) << "a page that is gone";
    ::munmap(m, 2 * 4096);
}

TEST(DefaultAllocator, ReallocKeepsContent)
{
    Allocator* a = GetDefaultAllocator();
    // Sizes walk through small classes, whole-page blocks, shrinking and growing.
    const u32 sizes[] = {10, 12, 40, 700, 16000, 20000, 300000, 5000000, 64 << 10, 9000, 100, 3};
    // Realloc of a null pointer acts as Alloc.
    u8* p = static_cast<u8*>(a->Realloc(nullptr, 8));
    ASSERT_NE(p, nullptr);
    for (u32 i = 0; i < 8; ++i)
        p[i] = static_cast<u8>(i * 7);
    // The number of bytes that hold the pattern, which is as much as the next step may expect to
    // find.
    u32 filled = 8;
    for (u32 size : sizes) {
        p = static_cast<u8*>(a->Realloc(p, size));
        ASSERT_NE(p, nullptr) << size;
        // Only the smaller of the two sizes survives: going from 5000000 to 65536 keeps 65536
        // bytes, and going from 12 to 40 keeps 12 and fills the other 28 anew.
        const u32 kept = filled < size ? filled : size;
        // Byte i holds i * 7 modulo 256, so byte 37 holds 259 - 256 = 3, and content shifted by a
        // few bytes would not match.
        for (u32 i = 0; i < kept; ++i)
            ASSERT_EQ(p[i], static_cast<u8>(i * 7)) << "size " << size << " byte " << i;
        for (u32 i = kept; i < size; ++i)
            p[i] = static_cast<u8>(i * 7);
        filled = size;
    }
    // p is gone after this and must not be freed again.
    EXPECT_EQ(a->Realloc(p, 0), nullptr);  // frees
}

TEST(DefaultAllocator, ReallocAlignedMovesToAnAlignedBlock)
{
    Allocator* a = GetDefaultAllocator();
    char* p = static_cast<char*>(a->Alloc(48));
    // Eight bytes, so the terminator that the string comparison needs is copied as well.
    std::memcpy(p, "keep me", 8);
    // p is no longer valid once this succeeds; only q is freed.
    char* q = static_cast<char*>(a->ReallocAligned(p, 200, 256));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(Addr(q) % 256, 0u);
    EXPECT_STREQ(q, "keep me");
    a->Free(q);
}

TEST(DefaultAllocator, FreedLargeRunsAreReused)
{
    Allocator* a = GetDefaultAllocator();
    void* first = a->Alloc(1 << 20);
    a->Free(first);
    // Read after the first block was freed, so the arena has already grown by that 1 MB. If freed
    // runs were not taken again, the 50 rounds would push the top up.
    const uintptr_t top = Trov::GetArenaInfo().m_ulTop;
    for (int i = 0; i < 50; ++i) {
        void* p = a->Alloc(1 << 20);
        ASSERT_NE(p, nullptr);
        a->Free(p);
    }
    EXPECT_EQ(Trov::GetArenaInfo().m_ulTop, top);
}

// The live-block count follows every way a block comes and goes: a moving
// reallocation keeps it, a refusal and a null free leave it.
TEST(DefaultAllocator, CountsTheBlocksInUse)
{
    Trov::Allocator* a = Trov::GetDefaultAllocator();
    // Other code may hold blocks too, so only differences from this number are checked.
    const u32 before = Trov::GetLiveBlockCount();
    void* small = a->Alloc(10);
    void* aligned = a->AllocAligned(5000, 64);
    EXPECT_EQ(Trov::GetLiveBlockCount(), before + 2);
    void* moved = a->Realloc(small, 100000);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(Trov::GetLiveBlockCount(), before + 2);
    EXPECT_EQ(a->Alloc(a->MaxSize() + 1), nullptr);
    // A size of 0 frees the block and answers null, which brings the count down by one.
    EXPECT_EQ(a->ReallocAligned(aligned, 0, 64), nullptr);
    EXPECT_EQ(Trov::GetLiveBlockCount(), before + 1);
    Trov::Free(moved);
    Trov::Free(nullptr);
    EXPECT_EQ(Trov::GetLiveBlockCount(), before);
}

TEST(DefaultAllocator, ManyThreadsAllocateAndFreeConcurrently)
{
    constexpr int kThreads = 8;
    constexpr int kRounds = 4000;
    // Raised by the workers and looked at once, after all of them have been joined.
    std::atomic<int> failures{0};
    // Blocks cross threads through this exchange so frees also happen on
    // threads other than the allocating one.
    std::atomic<u32*> exchange[kThreads] = {};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &failures, &exchange] {
            // Seeded from the thread's index alone, so each thread draws the same numbers in every
            // run; only their interleaving changes.
            std::mt19937 rng(static_cast<unsigned>(t) * 7919u + 1);
            std::vector<std::pair<u32*, u32>> live;
            Allocator* a = GetDefaultAllocator();
            for (int i = 0; i < kRounds; ++i) {
                const u32 pick = rng() % 100;
                // Of 100 picks, 80 give 4 to 259 bytes, 17 give 1024 to 17023 and 3 give 20000 to
                // 219999, a mix of small and large blocks. No size is below 4, so there is at
                // least one word to fill.
                const u32 size = pick < 80 ? 4 + rng() % 256 : pick < 97 ? 1024 + rng() % 16000 : 20000 + rng() % 200000;
                const u32 words = size / 4;
                u32* p = static_cast<u32*>(a->Alloc(size));
                if (!p || (Addr(p) >> 32) != 0) {
                    ++failures;
                    continue;
                }
                // Each word is its index xor the block's word count: with 64 words, word 3 holds
                // 67. The count is stored beside the pointer, so the pattern can be checked
                // without reading a header.
                for (u32 w = 0; w < words; ++w)
                    p[w] = words ^ w;
                live.emplace_back(p, words);
                // Gives up one block in about a third of the rounds, and whenever more than 64 are
                // held, so the list ends each round with 64 at most.
                if (live.size() > 64 || rng() % 3 == 0) {
                    const size_t k = rng() % live.size();
                    // Copies the entry, because its place is overwritten by the last one on the
                    // next line.
                    auto [q, n] = live[k];
                    live[k] = live.back();
                    live.pop_back();
                    for (u32 w = 0; w < n; ++w)
                        if (q[w] != (n ^ w)) {
                            // Counts a damaged block once, however many of its words are wrong.
                            ++failures;
                            break;
                        }
                    // Hand some blocks to the next thread to free.
                    q[0] = n;
                    if (n > 0 && rng() % 4 == 0) {
                        // The swap leaves q in the slot and hands back what was there. That block
                        // now belongs to this thread, which must free it or it would be lost.
                        u32* old = exchange[(t + 1) % kThreads].exchange(q);
                        if (old)
                            Trov::Free(old);
                    } else {
                        Trov::Free(q);
                    }
                }
            }
            // Blocks still held after the last round.
            for (auto& [q, n] : live)
                Trov::Free(q);
        });
    }
    for (auto& th : threads)
        th.join();
    // The blocks still parked in the slots were allocated by workers and are freed here on the
    // main thread, after the join, when no one can swap them any more.
    for (auto& slot : exchange)
        if (u32* p = slot.exchange(nullptr))
            Trov::Free(p);
    EXPECT_EQ(failures.load(), 0);
}

// A new thread's first blocks (small ones go through its cache, whose
// thread-exit flush must not be a destructor-bearing thread_local) make no
// thread-exit registration; a thread_local with a destructor, touched after,
// shows the count sees registrations.
struct FirstBlocks {
    u32 m_ulBlocks = 0;
    // Registrations seen once the blocks have been taken and freed; 0 is expected.
    u32 m_ulAfterBlocks = 0;
    u32 m_ulAfterThreadLocal = 0;
};

// Runs on the new thread. The result goes back through pArgument, which the caller keeps alive
// until pthread_join.
void* TouchFirstBlocks(void* pArgument)
{
    auto* pResult = static_cast<FirstBlocks*>(pArgument);
    // The id and the cleared count are stored before the flag, so the hook never compares with an
    // old id or adds to an old count.
    g_oWatchedThread.store(pthread_self());
    g_ulExitRegistrations.store(0);
    g_bWatching.store(true);
    Allocator* a = GetDefaultAllocator();
    for (u32 size : {1u, 16u, 100u, 1000u, 16384u, 100000u}) {
        void* p = a->Alloc(size);
        if (p)
            ++pResult->m_ulBlocks;
        a->Free(p);
    }
    // The 16-byte aligned pair must not register anything either, so it runs before the count is
    // read.
    void* p = ENG_fn_pAlignedAlloc16(64);
    ENG_fn_vAlignedFree16(p);
    pResult->m_ulAfterBlocks = g_ulExitRegistrations.load();
    // Initialised when the thread reaches this line, which registers the string's destructor.
    static thread_local std::string t_oWithDestructor(64, 'x');
    // The call to empty() makes real use of the string; it holds 64 characters, so it adds 0.
    pResult->m_ulAfterThreadLocal = g_ulExitRegistrations.load() + (t_oWithDestructor.empty() ? 1u : 0u);
    // Ends the count before the thread starts its exit work.
    g_bWatching.store(false);
    return nullptr;
}

TEST(DefaultAllocator, ANewThreadsFirstBlocksRegisterNothingForItsExit)
{
    FirstBlocks result;
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, nullptr, &TouchFirstBlocks, &result), 0);
    pthread_join(thread, nullptr);
    std::printf("first blocks taken on the new thread: %u\n", result.m_ulBlocks);
    // All six sizes must have been served, or a count of 0 registrations would say little.
    EXPECT_EQ(result.m_ulBlocks, 6u);
    EXPECT_EQ(result.m_ulAfterBlocks, 0u);
    EXPECT_EQ(result.m_ulAfterThreadLocal, 1u);
}

TEST(AlignedAlloc16, IsAlignedBelow4GBAndFreed)
{
    void* p = ENG_fn_pAlignedAlloc16(100);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Addr(p) % 16, 0u);
    EXPECT_TRUE(Trov::IsArenaPointer(p));
    ENG_fn_vAlignedFree16(p);
}

TEST(AlignedAlloc16, ZeroedArraysRefuseCountsThatWouldWrap)
{
    struct Record {
        u32 m_aul[4];
    };
    Record* p = ENG_fn_pNewZeroed16<Record>(3);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Addr(p) % 16, 0u);
    // Looks at the last word of each record, so zeroing must reach the end of all 48 bytes.
    for (u32 i = 0; i < 3; ++i)
        EXPECT_EQ(p[i].m_aul[3], 0u);
    ENG_fn_vAlignedFree16(p);
    // A count of 0 gives null, not an empty block.
    EXPECT_EQ(ENG_fn_pNewZeroed16<Record>(0), nullptr);
    // 0x10000001 records of 16 bytes are 16 bytes in 32-bit arithmetic.
    EXPECT_EQ(ENG_fn_pNewZeroed16<Record>(0x10000001ull), nullptr);
    // Sixteen times this count overflows 64 bits as well, so a wider product would not be enough
    // to notice it.
    EXPECT_EQ(ENG_fn_pNewZeroed16<Record>(~0ull), nullptr);
}

#if defined(TEST_ASAN)
TEST(DefaultAllocatorDeathTest, UseAfterFreeInTheArenaIsCaught)
{
    // The statement runs in a child process, so its death leaves this process and its arena alone.
    // The volatile access keeps the compiler from dropping a store that nothing reads.
    EXPECT_DEATH(
        {
            char* p = static_cast<char*>(GetDefaultAllocator()->Alloc(32));
            GetDefaultAllocator()->Free(p);
            static_cast<volatile char*>(p)[3] = 1;
        },
        "use-after-poison");
}

TEST(DefaultAllocatorDeathTest, OverflowPastTheRequestIsCaught)
{
    // The request covers bytes 0 to 19, so byte 20 is the first one outside. Catching it takes
    // poison that begins at the end of the request, not at the end of a rounded-up block.
    EXPECT_DEATH(
        {
            char* p = static_cast<char*>(GetDefaultAllocator()->Alloc(20));
            static_cast<volatile char*>(p)[20] = 1;
        },
        "use-after-poison");
}

TEST(DefaultAllocatorDeathTest, DoubleFreeIsCaught)
{
    // The message differs from the two tests above: the second free must be recognised as such,
    // and not merely as a bad access.
    EXPECT_DEATH(
        {
            void* p = GetDefaultAllocator()->Alloc(64);
            GetDefaultAllocator()->Free(p);
            GetDefaultAllocator()->Free(p);
        },
        "block freed twice");
}
#endif

// --- cells ------------------------------------------------------------------

// Under an address-space limit the arena's range spans what is left (it is
// mapped only as it is used).
TEST(DefaultAllocator, TheRangeUnderALimitSpansWhatIsLeft)
{
    constexpr u64 kMB = u64(1) << 20;
    struct Case {
        u64 m_ullLimit, m_ullInUse, m_ullBound;
    };
    // The bound is the limit less what is in use, with 64 MB as the floor: 1024 - 200 = 824, while
    // 256 - 200 = 56 is raised to 64. With 300 in use under a limit of 256, an unsigned
    // subtraction would wrap to a huge number, so that case has to be caught first.
    const Case aCases[] = {
        {0, 500 * kMB, ~u64(0)},             // no limit
        {1024 * kMB, 200 * kMB, 824 * kMB},  // the 1 GB runs
        {2048 * kMB, 48 * kMB, 2000 * kMB},
        {256 * kMB, 100 * kMB, 156 * kMB},
        {256 * kMB, 200 * kMB, 64 * kMB},  // never below the smallest range
        {256 * kMB, 300 * kMB, 64 * kMB},  // already past the limit
    };
    for (const Case& c : aCases)
        EXPECT_EQ(Trov::ArenaReservationBound(c.m_ullLimit, c.m_ullInUse), c.m_ullBound) << c.m_ullLimit / kMB;
}

TEST(Cell, ArenaPointersRoundTrip)
{
    void* p = GetDefaultAllocator()->Alloc(8);
    const u32 cell = Trov::PointerToCell(p);
    EXPECT_EQ(Trov::CellToPointer(cell), p);
    EXPECT_EQ(Trov::CellToPointer<int>(cell), static_cast<int*>(p));
    // Cell 0 stands for the null pointer.
    EXPECT_EQ(Trov::PointerToCell(nullptr), 0u);
    Trov::Free(p);
}

// Static because the sink is made from a plain function. It keeps only the latest line and its
// level.
struct CapturedLog {
    static inline std::string s_text;
    static inline u32 s_level = 0;
    static void Sink(u32 level, const char* text)
    {
        s_level = level;
        s_text = text;
    }
};

TEST(Cell, APointerAbove4GBIsReportedNotTruncated)
{
    const Trov::Delegate sink = Trov::Delegate::FromFunction(&CapturedLog::Sink);
    ASSERT_TRUE(Trov::AddLogSink(sink));
    // Clears the last error, so an Overflow found below must come from the conversion.
    Trov::ReportError(Trov::Ok);
    // Never dereferenced. Its low 32 bits are 0x10, so plain truncation would give a believable
    // cell of 16 instead of 0.
    void* high = reinterpret_cast<void*>(uintptr_t(0x123400000010));
    EXPECT_EQ(Trov::PointerToCell(high), 0u);
    EXPECT_EQ(Trov::GetLastError(), Trov::Overflow);
    EXPECT_EQ(CapturedLog::s_level, static_cast<u32>(Trov::LogCritical));
    EXPECT_NE(CapturedLog::s_text.find("4-byte cell"), std::string::npos);
    EXPECT_TRUE(Trov::RemoveLogSink(sink));
    Trov::ReportError(Trov::Ok);
}

// --- memory manager -----------------------------------------------------------

// An allocator that counts what reaches it and takes its blocks from the default one.
class CountingAllocator final : public Allocator {
public:
    void* Alloc(u32 size) override { return GetDefaultAllocator()->Alloc(size); }
    void* AllocAligned(u32 size, u32 alignment) override { return GetDefaultAllocator()->AllocAligned(size, alignment); }
    void* Realloc(void* p, u32 size) override { return GetDefaultAllocator()->Realloc(p, size); }
    void* ReallocAligned(void* p, u32 size, u32 alignment) override
    {
        return GetDefaultAllocator()->ReallocAligned(p, size, alignment);
    }
    void Free(void* p) override
    {
        ++m_frees;
        GetDefaultAllocator()->Free(p);
    }
    u32 MaxSize() override { return 0x3FFFFF0; }
    u32 MSize(void* p, u32* out) override { return GetDefaultAllocator()->MSize(p, out); }
    u32 GetAlignment() override { return 4; }
    const char* Name() override { return "Counting"; }
    const char* Version() override { return "1"; }
    // Counts only the frees that come through this object. A block freed straight through the
    // default allocator leaves it alone, which is how the tests tell the two ways apart.
    int m_frees = 0;
};

TEST(MemoryManager, RegistersUpTo127AllocatorsAndRefusesThe128th)
{
    Trov::MemoryManager manager;
    manager.Init();
    // Sized once and never grown, because the manager is given pointers to the elements.
    std::vector<CountingAllocator> allocators(128);
    for (u32 i = 0; i < 127; ++i) {
        ASSERT_TRUE(manager.RegisterAllocator(&allocators[i]));
        EXPECT_EQ(allocators[i].m_ucSlot, i);
        EXPECT_EQ(manager.GetSlot(i), &allocators[i]);
    }
    EXPECT_FALSE(manager.RegisterAllocator(&allocators[127]));
    // The 127 accepted allocators hold slots 0 to 126; a refused one reads 255, which is no slot.
    EXPECT_EQ(allocators[127].m_ucSlot, 255);
    // Registering again leaves an allocator in its first slot.
    EXPECT_TRUE(manager.RegisterAllocator(&allocators[5]));
    EXPECT_EQ(allocators[5].m_ucSlot, 5);
}

struct RegistrationCounter : Trov::SignalListener {
    u32 OnSignal(u32 event, void* argument) override
    {
        m_event = event;
        m_argument = argument;
        ++m_calls;
        return 0;
    }
    // The event under test is number 0, so the field starts elsewhere to tell it from a call that
    // never came.
    u32 m_event = 99;
    void* m_argument = nullptr;
    int m_calls = 0;
};

TEST(MemoryManager, ReportsANewlyRegisteredAllocator)
{
    Trov::MemoryManager manager;
    manager.Init();
    EXPECT_EQ(manager.GetListenerListCount(), 2u);
    RegistrationCounter listener;
    // Connected before the registration, since the test expects the report while RegisterAllocator
    // runs.
    ASSERT_TRUE(manager.GetSignal().Connect(Trov::MemoryManager::AllocatorRegistered, &listener));
    CountingAllocator a;
    ASSERT_TRUE(manager.RegisterAllocator(&a));
    EXPECT_TRUE(manager.RegisterAllocator(&a));  // already registered: no second report
    EXPECT_EQ(listener.m_calls, 1);
    EXPECT_EQ(listener.m_event, 0u);
    EXPECT_EQ(listener.m_argument, &a);
}

TEST(MemoryManager, PageMapNamesTheOwnerAndOtherwiseTheDefaultSlot)
{
    // A manager of its own, so the library's slots are not touched.
    Trov::MemoryManager manager;
    manager.Init();
    CountingAllocator first, second;
    ASSERT_TRUE(manager.RegisterAllocator(&first));
    ASSERT_TRUE(manager.RegisterAllocator(&second));
    manager.SetDefaultSlot(0);
    void* p = second.Alloc(64);
    // p came from second, but without a map nothing ties the address to it, so the default slot
    // answers.
    EXPECT_EQ(manager.GetAllocator(p), &first);  // no page map
    u8* map = manager.InstallPageMap();
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(manager.GetPageMap(), map);
    // One map byte stands for 64 KB of addresses, so the index is the address shifted right by 16:
    // 0x12345678 falls in entry 0x1234. Blocks lie below 4 GB, which keeps the index under 65536.
    map[Addr(p) >> 16] = 0x81;  // slot 1, bit 7 ignored
    EXPECT_EQ(manager.GetAllocator(p), &second);
    // Without bit 7 this is 127, a slot no allocator holds, so the lookup falls back to the
    // default slot.
    map[Addr(p) >> 16] = 0xFF;
    EXPECT_EQ(manager.GetAllocator(p), &first);
    manager.Shutdown();
    EXPECT_EQ(manager.GetPageMap(), nullptr);
    // second only forwards to the default allocator, so the library can free the block after this
    // manager has shut down.
    Trov::Free(p);
}

// These tests change the library's own manager, so each begins with it freshly set up and leaves
// it that way for the tests that follow.
class LibraryMemoryManager : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The manager comes first: the default allocator is then registered in it and, as the
        // first one in, gets slot 0.
        Trov::InitMemoryManager();
        Trov::InstallDefaultAllocator();
    }
    void TearDown() override
    {
        // Leave the manager as the library's start-up leaves it.
        Trov::InitMemoryManager();
        Trov::InstallDefaultAllocator();
    }
};

TEST_F(LibraryMemoryManager, DefaultAllocatorTakesSlot0)
{
    Trov::MemoryManager* m = Trov::GetMemoryManager();
    EXPECT_EQ(GetDefaultAllocator()->m_ucSlot, 0);
    EXPECT_EQ(m->GetDefaultSlot(), 0);
    EXPECT_EQ(m->GetSlot(0), GetDefaultAllocator());
}

TEST_F(LibraryMemoryManager, AnyBlockIsFreedByAddressThroughTheDefaultAllocator)
{
    CountingAllocator other;
    ASSERT_TRUE(Trov::GetMemoryManager()->RegisterAllocator(&other));
    // other forwards to the default allocator, so this is really a default block, and freeing it
    // without going through other is valid.
    void* fromOther = other.Alloc(300);
    void* fromDefault = GetDefaultAllocator()->Alloc(300);
    Trov::Free(4, fromOther, nullptr, 0);
    Trov::Free(fromDefault);
    Trov::Free(nullptr);
    EXPECT_EQ(other.m_frees, 0);  // no page map: the default allocator freed it
}

TEST_F(LibraryMemoryManager, FreeStillWorksWithoutADefaultSlot)
{
    Trov::RemoveDefaultAllocator();
    void* p = GetDefaultAllocator()->Alloc(10);
    ASSERT_NE(p, nullptr);
    // Without a default slot (and no page map) a free goes to the library's
    // own allocator, which handed the block out.
    EXPECT_EQ(Trov::GetMemoryManager()->GetAllocator(p), GetDefaultAllocator());
    u32 size = 0;
    EXPECT_GE(GetDefaultAllocator()->MSize(p, &size), 10u);
    Trov::Free(p);
    // The test ends with the manager shut down; TearDown sets it up again.
    Trov::ShutdownMemoryManager();
}

// --- memory pages -----------------------------------------------------------

TEST(PageAllocator, ReservesCommitsQueriesAndReleases)
{
    Trov::PageAllocator* pages = Trov::GetPageAllocator();
    // 64 KB, the span of one page-map byte, which matches the shift by 16 used for the map's
    // index.
    EXPECT_EQ(pages->GetPageMapUnit(), 0x10000u);
    EXPECT_EQ(pages->GetGranularity(), Trov::GetSystemInfo().m_ulGranularity);
    // 7 is the lowest three bits together, and 8 is the first bit outside them.
    EXPECT_TRUE(pages->IsValidFlags(7));
    EXPECT_FALSE(pages->IsValidFlags(8));

    // Takes 128 KB of addresses only; nothing in it may be touched until a part is committed.
    char* base = static_cast<char*>(pages->Allocate(nullptr, 0x20000, Trov::PageAllocator::FlagReserve));
    ASSERT_NE(base, nullptr);
    Trov::PageAllocator::RegionInfo info{};
    // Asked from the middle, yet the answer must name the start of the whole reservation.
    ASSERT_TRUE(pages->Query(base + 0x10000, &info));
    EXPECT_EQ(info.m_ulState, Trov::PageAllocator::StateReserved);
    EXPECT_EQ(info.m_pAllocationBase, base);

    // Commits one 4 KB piece inside the reservation and must answer that very address, not a new
    // place.
    char* committed = static_cast<char*>(pages->Allocate(base + 0x10000, 0x1000, Trov::PageAllocator::FlagCommit));
    ASSERT_EQ(committed, base + 0x10000);
    committed[0] = 42;
    ASSERT_TRUE(pages->Query(committed, &info));
    EXPECT_EQ(info.m_ulState, Trov::PageAllocator::StateCommitted);
    EXPECT_EQ(info.m_pAllocationBase, base);

    // Gives back the memory but keeps the addresses, so the state returns to reserved and not to
    // free.
    EXPECT_TRUE(pages->Release(committed, 0x1000, Trov::PageAllocator::ModeDecommit));
    ASSERT_TRUE(pages->Query(committed, &info));
    EXPECT_EQ(info.m_ulState, Trov::PageAllocator::StateReserved);

    EXPECT_FALSE(pages->Release(base + 0x1000, 0, Trov::PageAllocator::ModeRelease));  // not a reservation's start
    // The size is 0 because a release takes the whole reservation, which is found by its start.
    EXPECT_TRUE(pages->Release(base, 0, Trov::PageAllocator::ModeRelease));
    ASSERT_TRUE(pages->Query(base, &info));
    EXPECT_EQ(info.m_ulState, Trov::PageAllocator::StateFree);
}

// --- block pool ---------------------------------------------------------------

TEST(BlockPool, PageArithmeticOfTheInternedStringStore)
{
    Trov::BlockPool pool(GetDefaultAllocator(), 1024, 16, 0x0FFFFFFF, 4, 4);
    // 16 bytes in front, a gap of 4, and 16 slots of 4 + 1024 + 4 = 1032 bytes: 16 + 4 + 16512 =
    // 16532.
    EXPECT_EQ(pool.PageSize(), 16532u);
    // Constructing the pool allocates no page; the first Alloc does.
    EXPECT_EQ(pool.PageCount(), 0u);
    EXPECT_EQ(pool.FreeBlockCount(), 0u);

    std::vector<char*> blocks;
    for (int i = 0; i < 16; ++i) {
        char* b = static_cast<char*>(pool.Alloc());
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(Trov::BlockPool::SlotIndex(b), 15u - i);  // the last slot first
        // Fills the whole block with its own number, so a block overlapping its neighbour would
        // show in the check further down.
        std::memset(b, i, 1024);
        blocks.push_back(b);
    }
    char* page = static_cast<char*>(pool.HeadPage());
    // Slot i starts at 16 + gap + i * (4 + 1024 + 4); the block 4 bytes later.
    EXPECT_EQ(blocks[0], page + 16 + 4 + 15 * 1032 + 4);
    // The sixteenth block is slot 0, 24 bytes into the page. The first was slot 15 at 15504; its
    // 1024 bytes and the 4 after them end at 16532, exactly the page's size.
    EXPECT_EQ(blocks[15], page + 16 + 4 + 4);
    EXPECT_EQ(pool.PageCount(), 1u);
    EXPECT_EQ(pool.FreeBlockCount(), 0u);
    EXPECT_EQ(Trov::BlockPool::PageFreeCount(page), 0u);

    // The next block comes from a new page in front of the full one.
    char* next = static_cast<char*>(pool.Alloc());
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(pool.PageCount(), 2u);
    // One of the new page's sixteen blocks is in use and the old page has none to give.
    EXPECT_EQ(pool.FreeBlockCount(), 15u);
    EXPECT_NE(pool.HeadPage(), page);
    EXPECT_EQ(pool.TailPage(), page);
    EXPECT_EQ(Trov::BlockPool::NextPage(pool.HeadPage()), page);
    // The last byte of each block still holds its number, so neither the later fills nor the
    // second page wrote over it.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(static_cast<unsigned char>(blocks[i][1023]), i);

    // Gives back both pages at once, so all pointers taken from the pool are dead from here on.
    pool.FreeAll(true);
    EXPECT_EQ(pool.PageCount(), 0u);
    EXPECT_EQ(pool.FreeBlockCount(), 0u);
    EXPECT_EQ(pool.HeadPage(), nullptr);
}

TEST(BlockPool, FullPageMovesBehindTheTailAndTheHeadKeepsFreeBlocks)
{
    // Two blocks to a page, so each second Alloc fills one. The pool is given no allocator and
    // still gets its pages.
    Trov::BlockPool pool(nullptr, 64, 2, 10, 0, 0);
    void* a = pool.Alloc();
    void* b = pool.Alloc();
    void* c = pool.Alloc();  // second page
    ASSERT_TRUE(a && b && c);
    // c opened this page and was put in front, so the head is the page that still has a block
    // free.
    void* second = pool.HeadPage();
    EXPECT_EQ(Trov::BlockPool::PageFreeCount(second), 1u);
    void* d = pool.Alloc();  // fills the second page: it goes behind the tail
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(pool.TailPage(), second);
    EXPECT_EQ(pool.FreeBlockCount(), 0u);
    // Both pages are full, so this opens a third, which must become the head for the next Alloc to
    // find its free block.
    void* e = pool.Alloc();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(pool.PageCount(), 3u);
    EXPECT_EQ(Trov::BlockPool::PageFreeCount(pool.HeadPage()), 1u);
}

TEST(BlockPool, AtThePageLimitAllocAnswersNullWithoutAllocating)
{
    CountingAllocator pages;
    // One page of two blocks is the limit, so the third Alloc must fail rather than open a second
    // page.
    Trov::BlockPool pool(&pages, 32, 2, 1, 0, 0);
    EXPECT_NE(pool.Alloc(), nullptr);
    EXPECT_NE(pool.Alloc(), nullptr);
    EXPECT_EQ(pool.Alloc(), nullptr);
    EXPECT_EQ(pool.PageCount(), 1u);
}

// Refuses each request, to show what its user does when memory runs out.
class FailingAllocator final : public Allocator {
public:
    void* Alloc(u32) override { return nullptr; }
    void* AllocAligned(u32, u32) override { return nullptr; }
    void* Realloc(void*, u32) override { return nullptr; }
    void* ReallocAligned(void*, u32, u32) override { return nullptr; }
    void Free(void*) override {}
    u32 MaxSize() override { return 0; }
    u32 MSize(void*, u32* out) override
    {
        // The out pointer is optional; callers may pass null.
        if (out)
            *out = 0;
        return 0;
    }
    u32 GetAlignment() override { return 4; }
    const char* Name() override { return "Failing"; }
    const char* Version() override { return "0"; }
};

TEST(BlockPool, AFailingAllocatorGivesNull)
{
    FailingAllocator failing;
    Trov::BlockPool pool(&failing, 1024, 16, 100, 4, 4);
    EXPECT_EQ(pool.Alloc(), nullptr);
    // A page that could not be had must not be counted or linked in.
    EXPECT_EQ(pool.PageCount(), 0u);
}

TEST(BlockPool, ReleaseWithoutResetStillLeavesNothingFree)
{
    Trov::BlockPool pool(nullptr, 16, 4, 10, 0, 0);
    pool.Alloc();
    pool.FreeAll(false);
    // The page had three blocks left when it went. If they still counted as free, the next Alloc
    // would look for them in a page that is gone.
    EXPECT_EQ(pool.FreeBlockCount(), 0u);
    EXPECT_EQ(pool.PageCount(), 0u);
    EXPECT_NE(pool.Alloc(), nullptr);  // starts a fresh page
    EXPECT_EQ(pool.PageCount(), 1u);
}

}  // namespace
