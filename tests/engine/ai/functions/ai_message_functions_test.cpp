// Message functions called as AI code calls them: posting with lifetimes,
// taking by id range, reading words, vectors and blocks back in order,
// posts to several objects sharing their words, and the ids and stack room
// that post or push nothing.
#include "engine/ai/functions/ai_message_functions.h"
#include "tests/engine/ai/functions/ai_run_call_fixture.h"

#include <bit>

namespace kova_test {
namespace {

// The kind of an AI array of objects.
constexpr u8 kObjectArray = 12;

using W = EngineCall;

// Every object here uses one model, and the sender is kept apart from the three receivers. A test
// first pushes arguments and posts as m_pSender, then takes and reads as a receiver, so the
// current object of each call decides whose queue is meant.
class MessageFunctions : public RunCallTest {
protected:
    void SetUp() override
    {
        RunCallTest::SetUp();
        m_pModel = Model({Recording({})});
        m_pA = Object(m_pModel);
        m_pB = Object(m_pModel);
        m_pC = Object(m_pModel);
        m_pSender = Object(m_pModel);
    }
    // The AI core's message step at the end of an AI frame.
    static void EndFrame()
    {
        // Expiry is given the low 16 bits of the frame that is ending, before the counter moves
        // on. Raising the counter first would age the messages by one more frame.
        AI_fn_vExpireMessages(nullptr, u16(AI_g_ulFrameCounter));
        ++AI_g_ulFrameCounter;
    }
    // Makes o the current object of the call. The cells are raw words, so floats, objects and
    // signed ints must be encoded through W first.
    CallResult From(GAO_st_GameObject* o, u16 uwId, const std::vector<u32>& cells = {}, u8 ucKind = AI_C_ucKindWord)
    {
        return Call()(uwId, ucKind, cells, o);
    }
    // Posts whatever words the sender has pushed since its last post. The answer is the number of
    // objects reached: 1 here, or 0 when the id is refused.
    s32 Post(GAO_st_GameObject* target, s32 id, s32 lifetime)
    {
        return From(m_pSender, 906, {W::Object(target), W::Int(id), W::Int(lifetime)}).Int();
    }
    // Counts the set bits of the store's map. The tests compare the count only with zero, to tell
    // whether words are still held.
    static u32 WordsInUse()
    {
        u32 n = 0;
        for (u32 w : AI_g_pstMessageStore->m_aulMap)
            n += u32(std::popcount(w));
        return n;
    }

    AI_st_Model* m_pModel = nullptr;
    GAO_st_GameObject* m_pA = nullptr;
    GAO_st_GameObject* m_pB = nullptr;
    GAO_st_GameObject* m_pC = nullptr;
    GAO_st_GameObject* m_pSender = nullptr;
};

TEST_F(MessageFunctions, AMessageIsTakenOnceWithItsArgumentsAndSender)
{
    // Arguments are pushed before the post that carries them, and the receiver must read them in
    // the same order: the word 5, then the vector.
    From(m_pSender, 900, {5});
    From(m_pSender, 902, {W::Cell(Call().Vector(1.5f, -2.0f, 3.0f))});
    EXPECT_EQ(Post(m_pA, 7, 2), 1);
    // With a lifetime of 2 the message outlasts this frame end, so the take below happens in a
    // later frame than the post.
    EndFrame();

    EXPECT_EQ(From(m_pA, 909).Int(), 7);
    EXPECT_EQ(From(m_pA, 912).Int(), 5);
    const MTH_st_Vector3 v = From(m_pA, 914, {}, AI_C_ucKindVector).Vector();
    EXPECT_EQ(v.x, 1.5f);
    EXPECT_EQ(v.y, -2.0f);
    EXPECT_EQ(v.z, 3.0f);
    EXPECT_EQ(From(m_pA, 911).Word(), W::Object(m_pSender));
    EXPECT_EQ(From(m_pA, 909).Int(), -1);
    EXPECT_EQ(From(m_pB, 909).Int(), -1) << "addressed to A only";
}

TEST_F(MessageFunctions, ARangeTakesPastOtherIdsWhichStayQueued)
{
    // Id 30 is queued first, so the range 10 to 20 has to pass over it to reach 15. The second
    // ranged take finds only 30 and answers -1.
    Post(m_pA, 30, 5);
    Post(m_pA, 15, 5);
    EXPECT_EQ(From(m_pA, 910, {10, 20}).Int(), 15);
    EXPECT_EQ(From(m_pA, 910, {10, 20}).Int(), -1);
    EXPECT_EQ(From(m_pA, 909).Int(), 30);
}

TEST_F(MessageFunctions, AMessageLivesItsLifetimeInFrames)
{
    Post(m_pA, 1, 0);
    Post(m_pB, 2, 1);
    EndFrame();
    EXPECT_EQ(From(m_pA, 909).Int(), -1) << "lifetime 0, untaken in its frame";
    // An expired message must leave the pending count as a taken one does, or the object would
    // seem to have mail for good.
    EXPECT_EQ(Block(m_pA)->m_uwPendingMessages, 0);
    EXPECT_EQ(From(m_pB, 909).Int(), 2);
}

TEST_F(MessageFunctions, APostToSeveralObjectsSharesItsWordsUntilTheLastTake)
{
    From(m_pSender, 901, {W::Float(0.5f)});
    const std::vector<u32> list{W::Object(m_pA), W::Object(m_pB), W::Object(m_pC)};
    // The arguments are the list, its count of 3, the id 9 and the lifetime 5. The answer is the
    // number of objects posted to.
    EXPECT_EQ(From(m_pSender, 907, {W::Cell(Call().Block(list)), 3, 9, 5}).Int(), 3);
    ASSERT_GT(WordsInUse(), 0u);
    for (GAO_st_GameObject* o : {m_pA, m_pB, m_pC}) {
        // Before each take, the third included, the shared float must still be held, since a
        // receiver that has not read it yet depends on it.
        EXPECT_GT(WordsInUse(), 0u);
        EXPECT_EQ(From(o, 909).Int(), 9);
        EXPECT_EQ(From(o, 913, {}, AI_C_ucKindFloat).Float(), 0.5f);
        EXPECT_EQ(From(o, 909).Int(), -1);
    }
    EXPECT_EQ(WordsInUse(), 0u) << "released after the third take";

    // The array form takes no count, as the array knows its own length: handle, id 4, lifetime 5.
    const AI_st_ArrayHandle h = Call().Array(std::vector<u32>{W::Object(m_pB), W::Object(m_pC)}, kObjectArray);
    EXPECT_EQ(From(m_pSender, 908, {u32(h), 4, 5}).Int(), 2);
    EXPECT_EQ(From(m_pSender, 908, {u32(h + 1000), 4, 5}).Int(), 0) << "a handle naming no array";
    EXPECT_EQ(From(m_pSender, 907, {0, 3, 4, 5}).Int(), 0) << "a null list";
    EXPECT_EQ(From(m_pC, 909).Int(), 4);
}

TEST_F(MessageFunctions, ABlockBetweenTwoWordsReadsBackInBothModes)
{
    const std::vector<u8> bytes{1, 2, 3, 4, 5, 6};
    for (const u8 ucCompiled : {0, 1}) {
        From(m_pSender, 900, {111});
        From(m_pSender, 905, {W::Cell(Call().Block(bytes)), 6});
        From(m_pSender, 900, {222});
        Post(m_pA, 3, 5);
        ASSERT_EQ(From(m_pA, 909).Int(), 3);
        EXPECT_EQ(From(m_pA, 912).Int(), 111);
        // The mode is switched only around the block read and put back before the assertions, so
        // an ASSERT that leaves the test early does not leave it set for later tests.
        AI_g_ucCompiledMode = ucCompiled;
        const CallResult r = From(m_pA, 917);
        AI_g_ucCompiledMode = 0;
        if (ucCompiled) {
            // Compiled mode pushes the address of the bytes and the length, which makes two cells
            // whatever the block's size.
            ASSERT_EQ(r.m_aulStack.size(), 2u);
            EXPECT_EQ(std::memcmp(Trov::CellToPointer(r.m_aulStack[0]), bytes.data(), 6), 0);
        } else {
            // Here the bytes themselves go on the stack: 6 bytes round up to two cells, and the
            // length is the third.
            ASSERT_EQ(r.m_aulStack.size(), 3u);
            EXPECT_EQ(std::memcmp(r.m_aulStack.data(), bytes.data(), 6), 0);
        }
        EXPECT_EQ(r.Int(), 6);
        // Reading 222 shows that the read position moved past exactly the block, padding included,
        // in either mode.
        EXPECT_EQ(From(m_pA, 912).Int(), 222) << "compiled " << int(ucCompiled);
    }
}

TEST_F(MessageFunctions, ABlockThatDoesNotFitTheStackIsNotPushed)
{
    From(m_pSender, 905, {W::Cell(Call().Block(std::vector<u32>{7, 8, 9})), 12});
    From(m_pSender, 900, {333});
    Post(m_pA, 3, 5);
    From(m_pA, 909);
    // The function is called directly because the test needs its own stack top, so the receiver
    // has to be made the current object by hand.
    m_pContext->m_pstTargetObject = m_pA;
    // Two cells are left, while 12 bytes need three. The refusal must answer 0 and leave the stack
    // top where it was.
    m_pContext->m_pulStackTop = m_pContext->m_pulStackEnd - 2;
    EXPECT_EQ(AI_fn_lMsgPushBlock(), 0);
    EXPECT_EQ(m_pContext->m_pulStackTop, m_pContext->m_pulStackEnd - 2);
    m_pContext->m_pulStackTop = m_pContext->m_pulStackBase;
    EXPECT_EQ(AI_fn_lMsgPushBlock(), 12) << "the read position did not move";
    EXPECT_EQ(From(m_pA, 912).Int(), 333);
}

TEST_F(MessageFunctions, AVectorAcrossTheRingsEndReadsBack)
{
    AI_st_MessageStore* s = AI_g_pstMessageStore;
    // Both positions move together to two words before the end, so the vector's three words cannot
    // lie in one piece and the last must wrap to the start.
    s->m_lReadPosition = s->m_lWritePosition = s32(AI_C_ulMessageWords) - 2;
    From(m_pSender, 902, {W::Cell(Call().Vector(4.0f, 5.0f, 6.0f))});
    Post(m_pA, 1, 5);
    ASSERT_EQ(From(m_pA, 909).Int(), 1);
    const MTH_st_Vector3 v = From(m_pA, 914, {}, AI_C_ucKindVector).Vector();
    EXPECT_EQ(v.x, 4.0f);
    EXPECT_EQ(v.y, 5.0f);
    EXPECT_EQ(v.z, 6.0f);
}

// An array's elements are objects only when its kind says so, and a cell
// is an object only when it names a live one of the store.
TEST_F(MessageFunctions, OnlyLiveObjectsOfAnArrayOfObjectsAreTargets)
{
    const AI_st_ArrayHandle hInts = Call().Array(std::vector<u32>{1, 2, 3, 4}, 6);
    EXPECT_EQ(From(m_pSender, 908, {u32(hInts), 4, 5}).Int(), 0);
    // Of the four cells only m_pB names a live object. The others must be skipped without being
    // followed as addresses, which leaves an answer of 1.
    const AI_st_ArrayHandle hMixed =
        Call().Array(std::vector<u32>{5, 0x12340, W::Object(m_pB), 0xFFFFFFFFu}, kObjectArray);
    EXPECT_EQ(From(m_pSender, 908, {u32(hMixed), 4, 5}).Int(), 1);
    EXPECT_EQ(From(m_pB, 909).Int(), 4);
    const u32 aulList[] = {0x12340, 5, W::Object(m_pC)};
    EXPECT_EQ(From(m_pSender, 907, {W::Cell(Call().Block(std::vector<u32>(aulList, aulList + 3))), 3, 6, 5}).Int(), 1);
    EXPECT_EQ(From(m_pC, 909).Int(), 6);
}

TEST_F(MessageFunctions, AnIdOfMinusOnePostsNothing)
{
    // This word is pushed for a post that is then refused. It has to be dropped with the post, or
    // it would stay in use with no message to release it.
    From(m_pSender, 900, {1});
    EXPECT_EQ(Post(m_pA, -1, 5), 0);
    EXPECT_EQ(Block(m_pA)->m_uwPendingMessages, 0);
    EXPECT_EQ(WordsInUse(), 0u) << "its words are not kept";
    EXPECT_EQ(From(m_pA, 909).Int(), -1);
    // Since -1 is also the answer for an empty queue, a range that names it must find nothing.
    EXPECT_EQ(From(m_pA, 910, {W::Int(-1), W::Int(-1)}).Int(), -1);
}

}  // namespace
}  // namespace kova_test
