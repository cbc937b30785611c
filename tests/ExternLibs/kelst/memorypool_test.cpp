/*
 * Tests a pool that reserves chunks of equal slots, hands the slots out in address order and gives
 * a chunk's block back with the last object taken from it. Reserve and Allocate fill the chunks
 * and Free empties them, while New and Delete choose between the pool and the general allocator. A
 * counting allocator shows which blocks are live, and a recording assert manager shows which
 * misuse was reported. Both have to be in place before a pool and outlive it. The last test goes
 * through the pools of two real classes.
 */
#include "ExternLibs/kelst/Include/Common/kelst/memorypool.h"

#include <gtest/gtest.h>

#include <vector>

#include "ExternLibs/kelst/Include/Common/kelst/keyframe.h"
#include "ExternLibs/kelst/Include/Common/kelst/state.h"
#include "ExternLibs/kelst/support/kelst_recorders.h"

namespace {

using kelst::MemoryPoolImpl;
using kelst::UInt8;

// The slot size in bytes. Slots lie at this distance from each other, so the third one starts 48
// bytes into its chunk.
constexpr kelst::UInt32 kSize = 24;

// The allocator outlives the pool, so a chunk the pool keeps at its end is
// still given back.
struct PoolTest : ::testing::Test {
    kelst_test::CountingAllocator m_allocator;
    // Also declared before the pool, whose destructor makes a report when chunks are left.
    kelst_test::RecordingAssertManager m_asserts;
    MemoryPoolImpl m_pool{kSize};
};

TEST_F(PoolTest, ReservingZeroAddsNoChunkAndKeepsTheEnabledFlag)
{
    // Both settings are tried because a Reserve that adds nothing must not switch the pool on or
    // off as a side effect.
    for (bool enabled : {false, true}) {
        m_pool.SetEnabled(enabled);
        EXPECT_TRUE(m_pool.Reserve(0));
        EXPECT_EQ(m_pool.GetChunkCount(), 0u);
        EXPECT_EQ(m_pool.IsEnabled(), enabled);
    }
    EXPECT_EQ(m_allocator.GetAllocCount(), 0u);
}

TEST_F(PoolTest, AllocationsComeFromTheLastChunkAndItsBlockGoesWithItsLastObject)
{
    ASSERT_TRUE(m_pool.Reserve(2));
    ASSERT_TRUE(m_pool.Reserve(3));
    ASSERT_EQ(m_pool.GetChunkCount(), 2u);
    const UInt8* first = m_pool.GetChunk(0).m_base;
    const UInt8* second = m_pool.GetChunk(1).m_base;
    std::vector<void*> objects;
    // The chunk reserved last serves first, at offsets 0, 24 and 48. The first chunk gives out
    // nothing, so it is still there when the second one's block goes.
    for (int i = 0; i < 3; ++i) {
        objects.push_back(m_pool.Allocate());
        EXPECT_EQ(objects.back(), second + i * kSize);
    }
    for (void* object : objects)
        m_pool.Free(object);
    EXPECT_FALSE(m_allocator.IsLive(second));
    ASSERT_EQ(m_pool.GetChunkCount(), 1u);
    EXPECT_EQ(m_pool.GetChunk(0).m_base, first);
    EXPECT_TRUE(m_allocator.IsLive(first));
    EXPECT_TRUE(m_asserts.GetReports().empty());
}

TEST_F(PoolTest, AChunkIsReleasedExactlyAtItsLastObjectInAnyOrder)
{
    // Forwards, backwards and mixed: what releases the chunk is the number of objects left, not
    // which slot is freed last.
    const std::vector<std::vector<int>> orders = {{0, 1, 2}, {2, 1, 0}, {1, 2, 0}};
    for (const std::vector<int>& order : orders) {
        ASSERT_TRUE(m_pool.Reserve(3));
        const UInt8* block = m_pool.GetChunk(0).m_base;
        // A braced list is evaluated from left to right, so objects[i] is slot i.
        void* objects[3] = {m_pool.Allocate(), m_pool.Allocate(), m_pool.Allocate()};
        for (size_t i = 0; i < order.size(); ++i) {
            // Checked before each free, including the last, so a block given back one object too
            // early would show.
            EXPECT_TRUE(m_allocator.IsLive(block)) << i;
            m_pool.Free(objects[order[i]]);
        }
        EXPECT_FALSE(m_allocator.IsLive(block));
        EXPECT_EQ(m_pool.GetChunkCount(), 0u);
    }
}

TEST_F(PoolTest, AnObjectMadeWhileDisabledGoesBackToTheAllocatorAfterReenabling)
{
    ASSERT_TRUE(m_pool.Reserve(2));
    m_pool.SetEnabled(false);
    void* outside = m_pool.New(kSize);
    EXPECT_FALSE(m_pool.Contains(outside));
    EXPECT_TRUE(m_allocator.IsLive(outside));
    m_pool.SetEnabled(true);
    void* inside = m_pool.New(kSize);
    EXPECT_TRUE(m_pool.Contains(inside));
    // Delete goes by where the address lies, not by the current flag: the pool is enabled again,
    // yet this object returns to the allocator and the chunk's count stays 1.
    m_pool.Delete(outside);
    EXPECT_FALSE(m_allocator.IsLive(outside));
    EXPECT_EQ(m_pool.GetChunk(0).m_objectCount, 1u);
    // The second slot was never taken. The chunk goes once no object is left in it, even if it was
    // not used up.
    m_pool.Delete(inside);
    EXPECT_EQ(m_pool.GetChunkCount(), 0u);
    EXPECT_TRUE(m_asserts.GetReports().empty());
}

TEST_F(PoolTest, FreeingAnUnknownAddressReportsAndChangesNothing)
{
    ASSERT_TRUE(m_pool.Reserve(2));
    void* object = m_pool.Allocate();
    UInt8 elsewhere[kSize];
    m_pool.Free(elsewhere);
    // This address lies inside the chunk, but its slot has not been handed out, so it is as
    // unknown as the one on the stack.
    m_pool.Free(static_cast<UInt8*>(object) + kSize);  // past the next free slot
    EXPECT_EQ(m_asserts.GetReports().size(), 2u);
    EXPECT_TRUE(m_asserts.Has("false"));
    EXPECT_EQ(m_pool.GetChunk(0).m_objectCount, 1u);
    EXPECT_EQ(m_allocator.GetFreeCount(), 0u);
    // Freeing null is accepted without a report, so the number of reports stays at 2.
    m_pool.Free(nullptr);
    EXPECT_EQ(m_asserts.GetReports().size(), 2u);
    m_pool.Free(object);
}

// Without a usable chunk the report is made and the object comes from the
// allocator, never from past the chunk's end.
TEST_F(PoolTest, AllocatingWithoutAUsableChunkReportsAndTakesFromTheAllocator)
{
    struct Case {
        kelst::UInt32 m_reserved;
        bool m_enabled;
        const char* m_report;
    };
    // Three ways to have nothing to give: no chunk at all, a chunk in a disabled pool, and a chunk
    // of two slots with both taken.
    const Case cases[] = {
        {0, true, "!m_chunks.empty()"},
        {2, false, "m_isEnabled"},
        {2, true, "chunk.m_objectCount < chunk.m_maxObjectCount"},
    };
    for (const Case& c : cases) {
        m_asserts.Clear();
        ASSERT_TRUE(m_pool.Reserve(c.m_reserved));
        m_pool.SetEnabled(c.m_enabled);
        std::vector<void*> inChunk;
        // Uses up the chunk in the enabled cases, so that the next Allocate has no slot left. The
        // disabled case takes nothing beforehand.
        if (c.m_enabled)
            for (kelst::UInt32 i = 0; i < c.m_reserved; ++i)
                inChunk.push_back(m_pool.Allocate());
        ASSERT_TRUE(m_asserts.GetReports().empty()) << c.m_report;
        void* object = m_pool.Allocate();
        EXPECT_TRUE(m_asserts.Has(c.m_report)) << c.m_report;
        EXPECT_FALSE(m_pool.Contains(object)) << c.m_report;
        EXPECT_TRUE(m_allocator.IsLive(object)) << c.m_report;
        // Delete, not Free: the object lies outside the chunks, and Free would report its address
        // as unknown.
        m_pool.Delete(object);
        EXPECT_FALSE(m_allocator.IsLive(object)) << c.m_report;
        m_pool.SetEnabled(true);
        for (void* p : inChunk)
            m_pool.Free(p);
        if (!c.m_enabled && c.m_reserved) {
            // Nothing was taken from it; the chunk stays for the pool's end.
            EXPECT_EQ(m_pool.GetChunkCount(), 1u);
        }
    }
}

TEST_F(PoolTest, AFreedSlotIsNotReusedSoAnEmptiedChunkStillServesNothing)
{
    ASSERT_TRUE(m_pool.Reserve(2));
    void* a = m_pool.Allocate();
    void* b = m_pool.Allocate();
    // Freeing one of two objects does not make its slot available again. Both slots have been
    // handed out, so the next request is served by the allocator although only one object is left
    // in the chunk.
    m_pool.Free(a);
    void* c = m_pool.Allocate();
    EXPECT_FALSE(m_pool.Contains(c));
    EXPECT_TRUE(m_allocator.IsLive(c));
    m_pool.Delete(c);
    m_pool.Free(b);
    EXPECT_EQ(m_pool.GetChunkCount(), 0u);
}

TEST(KelstPool, APoolEndingWithChunksReports)
{
    kelst_test::CountingAllocator allocator;
    kelst_test::RecordingAssertManager asserts;
    {
        // The inner block ends the pool while the recorder still exists. One reserved chunk is
        // enough for the report, even with no object taken.
        MemoryPoolImpl pool(kSize);
        ASSERT_TRUE(pool.Reserve(1));
    }
    EXPECT_TRUE(asserts.Has("m_chunks.empty()"));
}

TEST(KelstPool, APooledClassIsServedByItsPoolWhileEnabledAndByTheAllocatorOtherwise)
{
    kelst_test::CountingAllocator allocator;
    kelst_test::RecordingAssertManager asserts;
    // The pools belong to the classes and outlast this test's allocator, so the blocks they take
    // here must be back before it ends. The counts at the end check that.
    MemoryPoolImpl& pool = kelst::Keyframe::GetPool();
    MemoryPoolImpl& states = kelst::ScaleState::GetPool();
    ASSERT_TRUE(pool.Reserve(1));
    ASSERT_TRUE(states.Reserve(1));
    // Two objects from two pools: the keyframe from its own, the state it holds from that of
    // ScaleState.
    kelst::Keyframe* pooled = new kelst::Keyframe(new kelst::ScaleState);
    EXPECT_TRUE(pool.Contains(pooled));
    EXPECT_TRUE(states.Contains(pooled->GetState()));
    pool.SetEnabled(false);
    states.SetEnabled(false);
    kelst::Keyframe* loose = new kelst::Keyframe(new kelst::ScaleState);
    EXPECT_FALSE(pool.Contains(loose));
    EXPECT_TRUE(allocator.IsLive(loose));
    // Deleting a keyframe deletes its state too. The pools are disabled by now, yet the pooled
    // pair still goes back to its chunks and the loose pair to the allocator.
    delete pooled;
    delete loose;
    EXPECT_EQ(pool.GetChunkCount(), 0u);
    EXPECT_EQ(states.GetChunkCount(), 0u);
    EXPECT_EQ(allocator.GetLiveCount(), 0u);
    EXPECT_TRUE(asserts.GetReports().empty());
}

}  // namespace
