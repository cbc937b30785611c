// AI messages: one argument block shared by every target of a post, taking
// by id range, expiry, block arguments across the ring's end, compaction,
// and the refusals of a full store.
#include "engine/ai/ai_fixture.h"
#include "engine/ai/ai_messages.h"
#include "engine/ai/ai_module.h"
#include "engine/world/wor_world.h"

#include <cstring>
#include <memory>
#include <vector>

namespace kova_test {
namespace {

// Fixture that gives each test a new message store and a world that is not in exclusive AI mode. A
// test appends argument words, which the next post hands to its targets as one block; it then
// takes the message for a target and reads the words back in the order they were appended. The
// store, its ring positions and the compiled mode are globals, so what one step leaves behind is
// seen by the next.
class Messages : public ContextTest {
protected:
    void SetUp() override
    {
        AI_g_ucCompiledMode = 0;
        ASSERT_TRUE(AI_fn_bCreateMessageStore());
        m_pWorld = std::make_unique<WOR_st_World>();
        m_pWorld->m_ucExclusiveAIMode = 0;
    }
    // The mode goes back to 0 because the block test ends with it at 1 and it is global.
    void TearDown() override
    {
        AI_fn_vFreeMessageStore();
        AI_g_ucCompiledMode = 0;
        ContextTest::TearDown();
    }
    static AI_st_MessageStore* Store() { return AI_g_pstMessageStore; }
    // True when no bit of the map is set, which the tests expect once every posted argument has
    // been read or dropped.
    static bool MapClear()
    {
        for (u32 w : Store()->m_aulMap)
            if (w)
                return false;
        return true;
    }
    // Posts with whatever was appended since the last post and returns the number of targets
    // queued: 3 for three targets, 0 for none or for a refusal.
    static s32 Post(std::vector<AI_st_ObjectAI*> targets, u16 uwId, u16 uwExpiry = 100)
    {
        return AI_fn_lPostMessage(targets.data(), u32(targets.size()), 0x5E, uwId, uwExpiry);
    }
    AI_st_ObjectAI m_A{}, m_B{}, m_C{};
    std::unique_ptr<WOR_st_World> m_pWorld;
};

TEST_F(Messages, ThreeTargetsShareTheArgumentsUntilTheLastTake)
{
    AI_fn_bAppendMessageWord(11);
    AI_fn_bAppendMessageWord(22);
    ASSERT_EQ(Post({&m_A, &m_B, &m_C}, 7), 3);
    for (AI_st_ObjectAI* p : {&m_A, &m_B, &m_C})
        EXPECT_EQ(p->m_uwPendingMessages, 1);

    // The order differs from the posting order, so the release has to depend on how many targets
    // are left and not on which one takes.
    AI_st_ObjectAI* order[] = {&m_B, &m_A, &m_C};
    for (s32 i = 0; i < 3; ++i) {
        EXPECT_FALSE(MapClear()) << i;
        ASSERT_EQ(AI_fn_uwTakeMessageInRange(order[i], 0, 0x7FFF), 7);
        EXPECT_EQ(AI_fn_ulReadMessageWord(), 11u);
        EXPECT_EQ(AI_fn_ulReadMessageWord(), 22u);
        EXPECT_EQ(AI_fn_ulTakenMessageSender(), 0x5Eu);
        EXPECT_EQ(order[i]->m_uwPendingMessages, 0);
    }
    EXPECT_TRUE(MapClear());
    EXPECT_EQ(Store()->m_lReadPosition, Store()->m_lWritePosition);
    EXPECT_EQ(Store()->m_lFirst, Store()->m_lEnd);
}

// A post without targets would leave its block to no one.
TEST_F(Messages, APostToNoTargetReleasesItsArguments)
{
    AI_fn_bAppendMessageWord(1);
    AI_fn_bAppendMessageWord(2);
    EXPECT_EQ(Post({}, 7), 0);
    EXPECT_TRUE(MapClear());
    EXPECT_EQ(Store()->m_lReadPosition, Store()->m_lWritePosition);
    EXPECT_EQ(Store()->m_ucComposing, 0);
}

// Ids compare as signed 16-bit numbers: 0x8001 is -32767, so it lies in -0x8000 to -1 and outside
// 0 to 0x7FFF.
TEST_F(Messages, TakingMatchesTheTargetAndTheSignedIdRange)
{
    Post({&m_A}, 5);
    Post({&m_B}, 6);
    Post({&m_A}, 0x8001);  // a negative id
    // A range whose low end is above its high end matches nothing.
    EXPECT_EQ(AI_fn_uwTakeMessageInRange(&m_A, 9, 3), AI_C_uwNoMessage);
    EXPECT_FALSE(AI_fn_bHasMessageInRange(&m_A, 6, 0x7FFF));
    EXPECT_TRUE(AI_fn_bHasMessageInRange(&m_A, -0x8000, -1));
    EXPECT_EQ(AI_fn_uwTakeMessageInRange(&m_A, 0, 0x7FFF), 5);
    EXPECT_EQ(AI_fn_uwTakeMessageInRange(&m_A, 0, 0x7FFF), AI_C_uwNoMessage);
    EXPECT_EQ(AI_fn_uwTakeMessageInRange(&m_A, -0x8000, -1), 0x8001);
    EXPECT_EQ(AI_fn_uwTakeMessageInRange(&m_B, 6, 6), 6);
    EXPECT_TRUE(MapClear());
}

// With expiry 10 the message outlives the call for frame 9 and goes with the call for frame 10; in
// exclusive mode it outlasts 11 as well.
TEST_F(Messages, AMessageExpiresAtTheEndOfItsFrameUnlessTheWorldIsExclusive)
{
    const struct {
        u8 exclusive;
        bool alive_after_frame_10;
    } cases[] = {{0, false}, {1, true}};
    for (const auto& c : cases) {
        m_pWorld->m_ucExclusiveAIMode = c.exclusive;
        Post({&m_A}, 3, 10);
        AI_fn_vExpireMessages(m_pWorld.get(), 9);
        EXPECT_TRUE(AI_fn_bHasMessageInRange(&m_A, 3, 3)) << int(c.exclusive);
        AI_fn_vExpireMessages(m_pWorld.get(), 10);
        AI_fn_vExpireMessages(m_pWorld.get(), 11);
        EXPECT_EQ(AI_fn_bHasMessageInRange(&m_A, 3, 3), c.alive_after_frame_10) << int(c.exclusive);
        // Drops one message in the exclusive case and none in the other, so that each case starts
        // with an empty queue.
        AI_fn_vDropMessages(&m_A, m_A.m_uwPendingMessages);
        EXPECT_EQ(m_A.m_uwPendingMessages, 0);
        EXPECT_TRUE(MapClear());
    }
}

// Ten bytes fill three words, four with the length, while only two are left before the ring's end.
TEST_F(Messages, ABlockArgumentAcrossTheRingsEndReadsBackIntact)
{
    MakeContext();
    const u8 abData[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    for (u8 compiled : {0, 1}) {
        SCOPED_TRACE(int(compiled));
        AI_g_ucCompiledMode = compiled;
        AI_fn_vInitMessageStore(Store());
        // The length word lands on the ring's last but two words, the data wraps.
        Store()->m_lReadPosition = Store()->m_lWritePosition = s32(AI_C_ulMessageWords) - 2;
        AI_fn_bAppendMessageBlock(abData, sizeof abData);
        AI_fn_bAppendMessageWord(0xABCD);
        ASSERT_EQ(Post({&m_A}, 1), 1);
        ASSERT_EQ(AI_fn_uwTakeMessageInRange(&m_A, 1, 1), 1);

        // Emptying the stack first makes the depth below count only what the block read pushes.
        m_pContext->m_pulStackTop = m_pContext->m_pulStackBase;
        EXPECT_EQ(AI_fn_lReadMessageBlock(), 10);
        const u8* pRead;
        // Compiled mode pushes one cell that points to the bytes; otherwise the bytes themselves
        // lie on the stack, ten of them in three cells.
        if (compiled) {
            ASSERT_EQ(AI_fn_ulStackDepth(m_pContext), 1u);
            pRead = static_cast<const u8*>(Trov::CellToPointer(m_pContext->m_pulStackBase[0]));
        } else {
            ASSERT_EQ(AI_fn_ulStackDepth(m_pContext), 3u);
            pRead = reinterpret_cast<const u8*>(m_pContext->m_pulStackBase);
        }
        EXPECT_EQ(std::memcmp(pRead, abData, sizeof abData), 0);
        // Reads correctly only if the block read also stepped over the two padding bytes of its
        // last word.
        EXPECT_EQ(AI_fn_ulReadMessageWord(), 0xABCDu);
        EXPECT_TRUE(MapClear());
    }
}

// Taking 2 and 4 out of the middle leaves gaps between live entries; compaction must close them
// without changing the order in which the rest are taken.
TEST_F(Messages, CompactionKeepsTheLiveEntriesInOrder)
{
    for (u16 id = 1; id <= 6; ++id)
        Post({&m_A}, id);
    AI_fn_uwTakeMessageInRange(&m_A, 2, 2);
    AI_fn_uwTakeMessageInRange(&m_A, 4, 4);
    AI_fn_vCompactMessageRing(Store());
    std::vector<u16> ids;
    // The end is exclusive and the index wraps, as the live entries may run across the ring's end.
    for (s32 i = Store()->m_lFirst; i != Store()->m_lEnd; i = (i + 1) % s32(AI_C_ulMessageEntries))
        ids.push_back(Store()->m_astEntries[i].m_uwId);
    EXPECT_EQ(ids, (std::vector<u16>{1, 3, 5, 6}));
    for (u16 id : {1, 3, 5, 6})
        EXPECT_EQ(AI_fn_uwTakeMessageInRange(&m_A, 0, 0x7FFF), id);
    EXPECT_TRUE(MapClear());
}

// The store is fixed: a post it cannot hold is refused whole and logged,
// and everything queued before it reads back unchanged.
TEST_F(Messages, AFullStoreRefusesThePostAndKeepsTheQueue)
{
    ErrorLog log;
    // Entries: the ring holds 511; the posts wrap it once and compact.
    for (u16 id = 0; id < 100; ++id)
        Post({&m_B}, id);
    // Queueing and dropping 100 entries first moves the ring's start forward, so the 511 that
    // follow have to wrap.
    AI_fn_vDropMessages(&m_B, 100);
    for (u16 id = 0; id < 510; ++id)
        ASSERT_EQ(Post({&m_A}, id), 1) << id;
    EXPECT_EQ(Post({&m_B, &m_C}, 999), 0);  // one entry would fit, two do not
    // Takes the place the refused pair left free: 510 entries and this one make 511.
    ASSERT_EQ(Post({&m_B}, 510), 1);
    EXPECT_EQ(Post({&m_C}, 999), 0);
    EXPECT_EQ(log.Count("messages are queued"), 2u);
    EXPECT_EQ(m_C.m_uwPendingMessages, 0);
    for (u16 id = 0; id < 510; ++id)
        ASSERT_EQ(AI_fn_uwTakeMessageInRange(&m_A, 0, 0x7FFF), id);
    EXPECT_EQ(AI_fn_uwTakeMessageInRange(&m_B, 0, 0x7FFF), 510);
    EXPECT_TRUE(MapClear());

    // Arguments: a block that would run into words still in use.
    for (u32 i = 0; i < 2000; ++i)
        AI_fn_bAppendMessageWord(i);
    ASSERT_EQ(Post({&m_A}, 1), 1);
    // These words do not fit beside the 2000 still unread; the post that follows must fail, with
    // one log line for the whole attempt.
    for (u32 i = 0; i < 100; ++i)
        AI_fn_bAppendMessageWord(0xBAD);
    EXPECT_EQ(Post({&m_B}, 2), 0);
    EXPECT_EQ(log.Count("argument ring is full"), 1u);
    EXPECT_EQ(m_B.m_uwPendingMessages, 0);
    ASSERT_EQ(AI_fn_uwTakeMessageInRange(&m_A, 0, 0x7FFF), 1);
    // Any refused word written over the queued block would show up here as a wrong value.
    for (u32 i = 0; i < 2000; ++i)
        ASSERT_EQ(AI_fn_ulReadMessageWord(), i);
    EXPECT_TRUE(MapClear());
    // Once the words are free again a post goes through.
    AI_fn_bAppendMessageWord(5);
    EXPECT_EQ(Post({&m_B}, 3), 1);
}

}  // namespace
}  // namespace kova_test
