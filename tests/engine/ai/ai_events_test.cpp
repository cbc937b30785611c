// Events: registrations kept once, raises that survive handlers removing
// registrations or raising again, list raises through proxies, the state a
// handler sees, parameters of every kind, definitions made once, the
// notification reports, and the store's limits.
#include "engine/ai/ai_events.h"
#include "engine/ai/ai_run_fixture.h"
#include "engine/foundation/mth_quaternion.h"
#include "engine/world/gao_reports.h"

#include <cmath>
#include <functional>

namespace kova_test {
namespace {

// Slot of the engine-function table that SetUp fills with the recorder. Each state record built
// there calls this slot with its own number, so a handler that runs in interpreted mode leaves one
// entry in Runs().
constexpr u16 kMark = 200;  // records the run, then calls the hook

struct HandlerRun {
    GAO_st_GameObject* object;
    u32 state;     // the handler's state (its cell)
    u16 before;    // AI_fn_sEventRunState of the running block
    s32 event;     // AI_fn_lCurrentEvent
};
// The recorder sits in a table of plain function pointers, so it can capture nothing and cannot
// reach the fixture. Its results go through this static, which outlives a test and is cleared in
// SetUp.
std::vector<HandlerRun>& Runs()
{
    static std::vector<HandlerRun> s;
    return s;
}
// Called after the run has been recorded, with the running object and the state number. Tests put
// code here that raises or unregisters from inside a handler. Such hooks capture locals of the
// test body by reference, so TearDown has to drop them.
std::function<void(GAO_st_GameObject*, u32)>& Hook()
{
    static std::function<void(GAO_st_GameObject*, u32)> s;
    return s;
}

// Gives every test a fresh event store and one model whose ten states differ only in the number
// they report. Listeners are objects of that model, and the tests read the order and state of
// handler runs from Runs().
class Events : public RunTest {
protected:
    void SetUp() override
    {
        RunTest::SetUp();
        Runs().clear();
        Hook() = nullptr;
        m_pContext->m_stFunctions.m_apfnSlots[kMark] = [](void*, const u32* c) -> u32 {
            AI_st_Context* x = AI_g_pstContext;
            // The entry is added before the hook is called, so when a hook raises again, the outer
            // run stands ahead of the nested ones in Runs().
            Runs().push_back({x->m_pstRunningObject, c[0], AI_fn_sEventRunState(x->m_pstCurrentBlock), AI_fn_lCurrentEvent()});
            if (Hook())
                Hook()(x->m_pstRunningObject, c[0]);
            return 0;
        };
        ASSERT_TRUE(AI_fn_bCreateEventStore());
        std::vector<AiCodeRecord> states;
        for (u32 s = 0; s < 10; ++s) {
            NodeWriter w;
            // The single argument is the record's own index, which the recorder receives as c[0]:
            // state 3 passes 3. That is how a test can tell which state a handler ran in.
            w.Call(kMark, 1, 0x10, false).Int(s32(s)).Return();
            states.push_back(State(w));
        }
        // 62 is the size in bytes of the model's memory. It is no multiple of four, and the report
        // test relies on that when it expects 64.
        m_pModel = Model(states, {}, 62);
    }
    void TearDown() override
    {
        Hook() = nullptr;
        RunTest::TearDown();
        // The store is freed after the base teardown, the reverse of SetUp, which makes it after
        // the base setup.
        AI_fn_vFreeEventStore();
    }
    GAO_st_GameObject* Listener() { return Object(m_pModel); }
    // Gives the number of the registration record, or -1 when the registration is refused. Asking
    // again for the same object, event and state gives the number already held.
    s32 Register(GAO_st_GameObject* o, u32 e, u8 state) { return AI_fn_lRegisterForEvent(o, m_pModel, e, state); }
    // One entry per handler run, in the order of the runs, so an object that ran twice appears
    // twice.
    static std::vector<GAO_st_GameObject*> Objects()
    {
        std::vector<GAO_st_GameObject*> v;
        for (const HandlerRun& r : Runs())
            v.push_back(r.object);
        return v;
    }
    // The codes become the event's parameters in the order given, and parameters are numbered from
    // 1: in {Int, Record} the record is parameter 2.
    static void Define(u32 e, std::initializer_list<u8> codes)
    {
        AI_fn_vBeginDefinition(e);
        for (u8 c : codes)
            AI_fn_vPushEventCode(c);
        AI_fn_vEndEventDefinition();
    }

    AI_st_Model* m_pModel = nullptr;
};

TEST_F(Events, ARegistrationIsKeptOnceAndRunsInItsState)
{
    GAO_st_GameObject* o = Listener();
    const s32 r = Register(o, 12, 3);
    ASSERT_GE(r, 0);
    EXPECT_EQ(Register(o, 12, 3), r);
    EXPECT_EQ(AI_fn_ulCountRegistrations(12), 1u);
    EXPECT_NE(Register(o, 12, 4), r) << "another state is another registration";

    // The object now has state 3 and then state 4 registered. The newest runs first, so Runs()
    // holds 4 and then 3.
    AI_fn_vRaiseEvent(o, 12, false);
    ASSERT_EQ(Runs().size(), 2u);
    EXPECT_EQ(Runs()[0].state, 4u);
    EXPECT_EQ(Runs()[1].state, 3u);
    EXPECT_EQ(Runs()[0].event, 12);
    EXPECT_EQ(AI_fn_lCurrentEvent(), -1);

    // The result tells whether a registration was removed. The state is part of the match, so the
    // one for state 4 stays and the count is 1.
    EXPECT_EQ(AI_fn_lUnregisterFromEvent(12, o, m_pModel, 3), 1);
    EXPECT_EQ(AI_fn_ulCountRegistrations(12), 1u);
    EXPECT_EQ(AI_fn_lUnregisterFromEvent(13, o, m_pModel, 3), 0) << "an event never used";
}

TEST_F(Events, AHandlerThatUnregistersTheNextLetsTheRaiseGoOnWithTheOneAfter)
{
    GAO_st_GameObject* a = Listener();
    GAO_st_GameObject* b = Listener();
    GAO_st_GameObject* c = Listener();
    Register(a, 5, 1);
    Register(b, 5, 1);
    Register(c, 5, 1);  // raised first: registrations are run newest first
    // The raise is standing on c when b, the next in line, is taken out. A raise that had fixed
    // its next registration before running c would go on to the removed one; the expected order is
    // c, then a.
    Hook() = [&](GAO_st_GameObject* o, u32) {
        if (o == c)
            AI_fn_lUnregisterFromEvent(5, b, m_pModel, 1);
    };
    AI_fn_vRaiseEvent(nullptr, 5, false);
    EXPECT_EQ(Objects(), (std::vector<GAO_st_GameObject*>{c, a}));
}

TEST_F(Events, AHandlerRaisingTheSameEventRunsDeeperAndTheOuterRaiseGoesOn)
{
    GAO_st_GameObject* a = Listener();
    GAO_st_GameObject* b = Listener();
    Register(a, 5, 1);
    Register(b, 5, 2);
    // Without this flag b would raise the event again on each nested run, down to the nesting
    // limit.
    bool once = true;
    Hook() = [&](GAO_st_GameObject* o, u32) {
        if (o == b && once) {
            once = false;
            AI_fn_vRaiseEvent(o, 5, false);
        }
    };
    AI_fn_vRaiseEvent(nullptr, 5, false);
    // The outer raise runs b, whose hook starts the inner raise; that runs b and a to the end, and
    // then the outer raise resumes with a. Hence b, b, a, a.
    EXPECT_EQ(Objects(), (std::vector<GAO_st_GameObject*>{b, b, a, a}));
}

// Raises nest 16 deep: a handler that raises its own event for ever is
// stopped there, logged, and the store's depths come back.
TEST_F(Events, NestingStopsAtSixteen)
{
    ErrorLog log;
    GAO_st_GameObject* a = Listener();
    Register(a, 9, 1);
    Hook() = [&](GAO_st_GameObject* o, u32) { AI_fn_vRaiseEvent(o, 9, false); };
    AI_fn_vRaiseEvent(a, 9, false);
    // Each level runs the one handler once, so 16 levels leave 16 entries. The raise made by the
    // 16th handler is refused, which gives the single log line.
    EXPECT_EQ(Runs().size(), AI_C_ulEventNesting);
    EXPECT_EQ(log.Count("nest deeper than 16"), 1u);
    // Both depths stand at -1 while nothing is being raised, so a refused raise must not leave
    // either of them one step off.
    EXPECT_EQ(AI_g_pstEventStore->m_cRaiseDepth, -1);
    EXPECT_EQ(AI_g_pstEventStore->m_cRunDepth, -1);
}

TEST_F(Events, TheStateQueryInsideAHandlerGivesTheStateBeforeTheEvent)
{
    GAO_st_GameObject* o = Listener();
    // The handler runs in state 2 while track 0 was in state 6. Inside the handler the query must
    // answer 6; outside any event it answers AI_C_uwNoRunState.
    Block(o)->m_astTracks[0].m_ucState = 6;
    Register(o, 40, 2);
    EXPECT_EQ(AI_fn_sEventRunState(Block(o)), AI_C_uwNoRunState);
    AI_fn_vRaiseEvent(o, 40, false);
    ASSERT_EQ(Runs().size(), 1u);
    EXPECT_EQ(Runs()[0].before, 6);
    EXPECT_EQ(Block(o)->m_astTracks[0].m_ucState, 6) << "the track is back in its state";
}

TEST_F(Events, AListRaiseRunsTheRegistrationsOfListedObjectsAndOfListedProxies)
{
    GAO_st_GameObject* a = Listener();
    GAO_st_GameObject* b = Listener();
    GAO_st_GameObject* proxy = Listener();
    Register(a, 3, 1);
    Register(b, 3, 1);
    GAO_st_GameObject* represented[] = {a};
    // The proxy stands for a in events 2 to 4, both ends included. It has no registration of its
    // own, so listing it runs a's handler, while b, neither listed nor represented, stays silent.
    EXPECT_EQ(AI_fn_lSetProxy(2, 4, proxy, represented, 1), 0);
    GAO_st_GameObject* listed[] = {proxy};
    AI_fn_vRaiseEventForObjects(3, nullptr, listed, 1, false);
    EXPECT_EQ(Objects(), (std::vector<GAO_st_GameObject*>{a}));

    // A later registration within the range takes the proxy too.
    Runs().clear();
    Register(a, 4, 2);
    AI_fn_vRaiseEventForObjects(4, nullptr, listed, 1, false);
    EXPECT_EQ(Objects(), (std::vector<GAO_st_GameObject*>{a}));

    Runs().clear();
    // The arguments come in another order than in AI_fn_lSetProxy: the count first and the event
    // range last.
    AI_fn_vClearProxy(1, proxy, represented, 2, 4);
    AI_fn_vRaiseEventForObjects(3, nullptr, listed, 1, false);
    AI_fn_vRaiseEventForObjects(4, nullptr, listed, 1, false);
    EXPECT_TRUE(Runs().empty());
    GAO_st_GameObject* direct[] = {b};
    AI_fn_vRaiseEventForObjects(3, nullptr, direct, 1, false);
    EXPECT_EQ(Objects(), (std::vector<GAO_st_GameObject*>{b}));
}

TEST_F(Events, AnActiveOnlyRaiseSkipsInactiveObjects)
{
    GAO_st_GameObject* a = Listener();
    GAO_st_GameObject* b = Listener();
    // Only a gets the flag. The last argument of the raise asks for active objects only, so b is
    // passed over although it is registered.
    a->m_ucActivityFlags |= GAO_C_ucActive;
    Register(a, 8, 1);
    Register(b, 8, 1);
    AI_fn_vRaiseEvent(nullptr, 8, true);
    EXPECT_EQ(Objects(), (std::vector<GAO_st_GameObject*>{a}));
}

TEST_F(Events, ARecordReadsBackItsValuesInOrderFromARewoundOffset)
{
    Define(20, {AI_C_ucParamInt, AI_C_ucParamRecord});
    ASSERT_TRUE(AI_fn_bIsEventDefined(20));
    // Three words move the write offset to 12 while the read offset stays at 0, so the first read
    // gives 11. If the two shared one offset, it would start behind the last value.
    for (u32 v : {11u, 22u, 33u})
        EXPECT_TRUE(AI_fn_bWriteRecordWord(20, 2, v));
    EXPECT_EQ(AI_fn_ulReadRecordWord(20, 2), 11u) << "the read offset is its own";
    AI_fn_vRewindRecordRead(20, 2);
    EXPECT_EQ(AI_fn_ulReadRecordWord(20, 2), 11u);
    EXPECT_EQ(AI_fn_ulReadRecordWord(20, 2), 22u);
    EXPECT_EQ(AI_fn_ulReadRecordWord(20, 2), 33u);

    // Bytes, floats and vectors advance by 1, 4 and 12; nothing passes the
    // 128 bytes.
    AI_fn_vRewindRecordWrite(20, 2);
    // The three reads above left the read offset at 12, so both offsets have to go back before the
    // record is used afresh.
    AI_fn_vRewindRecordRead(20, 2);
    const MTH_st_Vector3 v{1.0f, 2.0f, 3.0f};
    // Values are packed without padding: the byte lies at offset 0, the float at 1 and the vector
    // at 5. The store must therefore cope with floats at unaligned offsets.
    EXPECT_TRUE(AI_fn_bWriteRecordByte(20, 2, 7));
    EXPECT_TRUE(AI_fn_bWriteRecordFloat(20, 2, 2.5f));
    EXPECT_TRUE(AI_fn_bWriteRecordVector(20, 2, &v));
    EXPECT_EQ(AI_fn_ucReadRecordByte(20, 2), 7);
    EXPECT_EQ(AI_fn_fReadRecordFloat(20, 2), 2.5f);
    MTH_st_Vector3 back{};
    AI_fn_vReadRecordVector(20, 2, &back);
    EXPECT_EQ(back.z, 3.0f);
    AI_fn_vRewindRecordWrite(20, 2);
    // 32 words fill the 128 bytes exactly, so even one more byte is refused. The words read back
    // afterwards show that the refused write changed nothing.
    for (u32 k = 0; k < AI_C_ulRecordBytes / 4; ++k)
        ASSERT_TRUE(AI_fn_bWriteRecordWord(20, 2, k));
    EXPECT_FALSE(AI_fn_bWriteRecordByte(20, 2, 1));
    AI_fn_vRewindRecordRead(20, 2);
    for (u32 k = 0; k < AI_C_ulRecordBytes / 4; ++k)
        ASSERT_EQ(AI_fn_ulReadRecordWord(20, 2), k);
    EXPECT_EQ(AI_fn_ulReadRecordWord(20, 2), 0u) << "reads past the record give 0";
    EXPECT_EQ(AI_fn_ulGetEventParam(20, 3), 0u) << "no third parameter";
    EXPECT_FALSE(AI_fn_bWriteRecordWord(20, 1, 5)) << "parameter 1 is no record";
}

TEST_F(Events, ARecordMatrixComesBackAsWritten)
{
    Define(21, {AI_C_ucParamRecord});
    MTH_st_Quaternion q;
    const MTH_st_Vector3 axis{0.0f, 0.0f, 1.0f};
    MTH_fn_vQuatFromAxisAngle(&q, &axis, 1.0f);
    MTH_st_Matrix m{};
    MTH_fn_vQuatToMatrix(&m, &q, true);
    // The translation is set after the rotation has been converted, so the conversion cannot
    // overwrite it.
    m.m[3][0] = 4.0f;
    m.m[3][1] = 5.0f;
    m.m[3][2] = 6.0f;
    AI_fn_vWriteRecordMatrix(&m, 21, 1);
    // The low 16 bits of m_ulA hold the record's write offset. It has moved by 28 bytes, fewer
    // than the 64 of sixteen floats, so the matrix is not stored element by element and is
    // compared with a tolerance.
    EXPECT_EQ(AI_g_pstEventStore->m_astParameters[AI_g_pstEventStore->m_astEvents[21].m_uwParameters].m_ulA & 0xFFFF, 28u);
    MTH_st_Matrix r{};
    AI_fn_vReadRecordMatrix(&r, 21, 1);
    for (u32 i = 0; i < 4; ++i)
        for (u32 j = 0; j < 4; ++j)
            EXPECT_NEAR(r.m[i][j], m.m[i][j], 1e-5f) << i << "," << j;
}

TEST_F(Events, ValueVectorAndBlockParameters)
{
    Define(30, {AI_C_ucParamInt, AI_C_ucParamFloat, AI_C_ucParamVector, AI_C_ucParamBlock});
    AI_fn_vSetEventParam(30, 1, 77);
    AI_fn_vSetEventParamFloat(30, 2, 1.5f);
    const MTH_st_Vector3 v{1.0f, -2.0f, 3.0f};
    AI_fn_vSetEventParamVector(30, 3, &v);
    EXPECT_EQ(AI_fn_ulGetEventParam(30, 1), 77u);
    EXPECT_EQ(AI_fn_fGetEventParam(30, 2), 1.5f);
    MTH_st_Vector3 back{};
    AI_fn_vGetEventParamVector(30, 3, &back);
    EXPECT_EQ(back.y, -2.0f);
    AI_fn_vSetEventParam(30, 3, 999);  // would lose the vector: refused
    AI_fn_vGetEventParamVector(30, 3, &back);
    EXPECT_EQ(back.z, 3.0f);

    // Memory from the engine's allocator lies below 4 GB, so its address fits into the 32-bit cell
    // that the parameter keeps.
    auto* block = static_cast<u8*>(ENG_fn_pAlignedAlloc16(16));
    for (u8 k = 0; k < 16; ++k)
        block[k] = u8(k * 3);
    AI_fn_vSetEventParamPair(30, 4, Trov::PointerToCell(block), 10);
    u8 out[16] = {};
    // The result is the block's full size, 10, though only four bytes fit. out[3] is 3 * 3 = 9,
    // and out[4] stays 0 where the block has 12.
    EXPECT_EQ(AI_fn_ulCopyEventBlock(30, 4, out, 4), 10u) << "no more than the room";
    EXPECT_EQ(out[3], 9);
    EXPECT_EQ(out[4], 0);
    const u32 depth = AI_fn_ulStackDepth(m_pContext);
    EXPECT_EQ(AI_fn_ulPushEventBlock(30, 4), 10u);
    EXPECT_EQ(AI_fn_ulStackDepth(m_pContext), depth + 3) << "ten bytes take three cells";
    // The parameter keeps the address and not a copy of the bytes, so the block has to live until
    // the last copy or push that reads it.
    ENG_fn_vAlignedFree16(block);
}

TEST_F(Events, ASecondDefinitionLeavesTheFirstParameters)
{
    Define(50, {AI_C_ucParamInt, AI_C_ucParamVector});
    AI_fn_vSetEventParam(50, 1, 5);
    Define(50, {AI_C_ucParamFloat, AI_C_ucParamFloat, AI_C_ucParamFloat});
    const AI_st_EventEntry& ev = AI_g_pstEventStore->m_astEvents[50];
    EXPECT_EQ(ev.m_ucParameterCount, 2);
    EXPECT_TRUE(ev.m_ucFlags & AI_C_ucEventRedefined);
    EXPECT_EQ(AI_fn_ulGetEventParam(50, 1), 5u);
    // An event's parameters lie in consecutive slots from m_uwParameters on, so parameter 2 is at
    // + 1.
    EXPECT_EQ(AI_g_pstEventStore->m_astParameters[ev.m_uwParameters + 1].m_ucCode, AI_C_ucParamVector);
    // Despite its name this is the index of the next free slot, not the number left: 2 after two
    // parameters, and AI_C_ulParameterSlots once the pool is full.
    EXPECT_EQ(AI_g_pstEventStore->m_uwFreeParameters, 2) << "the second took no slot";
}

TEST_F(Events, BeginningADefinitionWhileAnotherIsOpenAbandonsIt)
{
    ErrorLog log;
    AI_fn_vBeginDefinition(60);
    AI_fn_vPushEventCode(AI_C_ucParamRecord);
    // A record slot is claimed as soon as its code is pushed, before the definition ends.
    // Abandoning a definition therefore has to give the slot back, or it would stay in use with no
    // event owning it.
    EXPECT_TRUE(AI_g_pstEventStore->m_astRecords[0].m_ucInUse);
    AI_fn_vBeginDefinition(61);
    EXPECT_EQ(log.Count("We are already defining the message 60"), 1u);
    EXPECT_FALSE(AI_g_pstEventStore->m_astRecords[0].m_ucInUse) << "the abandoned record slot is free again";
    AI_fn_vPushEventCode(AI_C_ucParamRecord);
    AI_fn_vEndEventDefinition();
    EXPECT_FALSE(AI_fn_bIsEventDefined(60));
    EXPECT_TRUE(AI_fn_bIsEventDefined(61));
    EXPECT_EQ(AI_g_pstEventStore->m_astParameters[AI_g_pstEventStore->m_astEvents[61].m_uwParameters].m_ucCode,
              AI_C_ucParamRecord + 0);
}

// The store's pools at their limits: what does not fit is refused with a
// log line and nothing already made changes.
TEST_F(Events, RegistrationsStopAtTenThousand)
{
    ErrorLog log;
    GAO_st_GameObject* o = Listener();
    // 1,000 events times 10 states make 10,000 different registrations, which fills the pool
    // exactly.
    for (u32 e = 0; e < 1000; ++e)
        for (u8 s = 0; s < 10; ++s)
            ASSERT_GE(Register(o, e, s), 0);
    // State 10 is one past the model's ten states. It serves only as a further distinct
    // registration and is never raised; the same call succeeds below, once there is room.
    EXPECT_EQ(Register(o, 0, 10), -1);
    EXPECT_EQ(log.Count("event registrations are in use"), 1u);
    EXPECT_EQ(AI_fn_ulCountRegistrations(0), 10u);
    EXPECT_EQ(Register(o, 1000, 0), -1) << "events are 0 to 999";
    AI_fn_vRemoveBlockRegistrations(Block(o));
    EXPECT_EQ(AI_fn_ulCountRegistrations(999), 0u);
    EXPECT_GE(Register(o, 0, 10), 0);
}

TEST_F(Events, DefinitionsStopAtTheParameterSlotsVectorsRecordsAndCodes)
{
    ErrorLog log;
    // 2,000 slots: 125 events of 16.
    for (u32 e = 0; e < 125; ++e) {
        AI_fn_vBeginDefinition(e);
        for (u32 k = 0; k < 16; ++k)
            AI_fn_vPushEventCode(AI_C_ucParamInt);
        AI_fn_vEndEventDefinition();
        ASSERT_TRUE(AI_fn_bIsEventDefined(e));
    }
    Define(200, {AI_C_ucParamInt});
    EXPECT_FALSE(AI_fn_bIsEventDefined(200));
    EXPECT_EQ(log.Count("no room for the 1 parameters of event 200"), 1u);
    EXPECT_EQ(AI_g_pstEventStore->m_uwFreeParameters, AI_C_ulParameterSlots);

    // A 17th code is refused.
    AI_fn_vInitEventStore(AI_g_pstEventStore);
    // Each pool is tried on a store that has just been reset, so that only the limit under test
    // can be the one reached.
    AI_fn_vBeginDefinition(1);
    for (u32 k = 0; k < 17; ++k)
        AI_fn_vPushEventCode(AI_C_ucParamInt);
    AI_fn_vEndEventDefinition();
    // Only the 17th code is dropped; the definition still ends normally with its first 16
    // parameters.
    EXPECT_EQ(AI_g_pstEventStore->m_astEvents[1].m_ucParameterCount, 16);
    EXPECT_EQ(log.Count("already has 16 parameters"), 1u);

    // 1,000 vectors.
    AI_fn_vInitEventStore(AI_g_pstEventStore);
    // 100 events of 10 vectors use all 1,000 vectors but only 1,000 of the 2,000 parameter slots,
    // so the vectors run out first.
    for (u32 e = 0; e < 100; ++e) {
        AI_fn_vBeginDefinition(e);
        for (u32 k = 0; k < 10; ++k)
            AI_fn_vPushEventCode(AI_C_ucParamVector);
        AI_fn_vEndEventDefinition();
        ASSERT_TRUE(AI_fn_bIsEventDefined(e));
    }
    Define(300, {AI_C_ucParamVector});
    EXPECT_FALSE(AI_fn_bIsEventDefined(300));
    EXPECT_EQ(log.Count("1 vectors needed"), 1u);
    MTH_st_Vector3 v{1.0f, 2.0f, 3.0f};
    // Event 99, parameter 10 was the last vector given out, so this checks that the end of the
    // pool can really be used.
    AI_fn_vSetEventParamVector(99, 10, &v);
    MTH_st_Vector3 back{};
    AI_fn_vGetEventParamVector(99, 10, &back);
    EXPECT_EQ(back.z, 3.0f);

    // 16 record slots.
    AI_fn_vInitEventStore(AI_g_pstEventStore);
    for (u32 e = 0; e < AI_C_ulRecordSlots; ++e)
        Define(e, {AI_C_ucParamRecord});
    // Events 0 to 15 hold the 16 record slots. The code pushed for event 16 is refused and leaves
    // it without parameters, while event 15 can still be written.
    Define(16, {AI_C_ucParamRecord});
    EXPECT_EQ(log.Count("record parameters are in use"), 1u);
    EXPECT_EQ(AI_g_pstEventStore->m_astEvents[16].m_ucParameterCount, 0);
    EXPECT_FALSE(AI_fn_bWriteRecordWord(16, 1, 5));
    EXPECT_TRUE(AI_fn_bWriteRecordWord(15, 1, 5));
}

// A block's list head left behind by a store reset (a world change) is not
// taken for the block's: removing the block's registrations leaves those of
// the object that took the same record since.
TEST_F(Events, AListHeadLeftBehindByAResetIsIgnored)
{
    GAO_st_GameObject* a = Listener();
    GAO_st_GameObject* b = Listener();
    ASSERT_EQ(Register(a, 5, 1), 0);
    AI_fn_vInitEventStore(AI_g_pstEventStore);
    ASSERT_EQ(Register(b, 7, 1), 0) << "the same record, taken again";
    // The block of a still names record 0, which now belongs to b. The removal must check who owns
    // the record before following it, or b would lose its registration to event 7.
    AI_fn_vRemoveBlockRegistrations(Block(a));
    EXPECT_EQ(AI_fn_ulCountRegistrations(7), 1u);
    // Registering a again must start a new list and not hang on to the old head, which would tie
    // a's registrations to b's.
    ASSERT_GE(Register(a, 8, 1), 0);
    AI_fn_vRaiseEvent(nullptr, 7, false);
    AI_fn_vRaiseEvent(nullptr, 8, false);
    EXPECT_EQ(Objects(), (std::vector<GAO_st_GameObject*>{b, a}));
}

// Freeing an object's AI takes its registrations out of every event.
TEST_F(Events, FreeingTheBlockRemovesItsRegistrations)
{
    GAO_st_GameObject* a = Listener();
    GAO_st_GameObject* b = Listener();
    Register(a, 1, 1);
    Register(b, 1, 1);
    Register(a, 2, 3);
    AI_fn_vResetObjectAI(Block(a), 0);
    // The block's list head is reset along with the registrations, so nothing in the block still
    // points at records that others may take.
    EXPECT_EQ(Block(a)->m_uwEventLink, AI_C_uwNoEventLink);
    EXPECT_EQ(AI_fn_ulCountRegistrations(1), 1u);
    EXPECT_EQ(AI_fn_ulCountRegistrations(2), 0u);
}

TEST_F(Events, AReportRaisesItsEventForTheReportingObject)
{
    GAO_st_GameObject* owner = Listener();
    GAO_st_GameObject* reporter = Listener();
    GAO_st_GameObject* other = Listener();
    Define(70, {AI_C_ucParamBlock});
    Register(reporter, 70, 2);
    Register(other, 70, 2);
    const GAO_st_ReportSource source{70, owner};
    const GAO_st_Report report{&source, 0};
    AI_fn_vDispatchReport(reporter, &report, 4);
    // Both reporter and other are registered for event 70, but the report reaches only the object
    // it is dispatched to.
    EXPECT_EQ(Objects(), (std::vector<GAO_st_GameObject*>{reporter}));
    EXPECT_EQ(AI_g_ulReportIndex, 4u);
    u32 a = 0, b = 0;
    ASSERT_TRUE(AI_fn_bGetEventParamPair(70, 1, &a, &b));
    // Before the handlers run, parameter 1 is given the address and size of the source owner's
    // memory, not of the reporter's.
    EXPECT_EQ(a, Trov::PointerToCell(Memory(owner)));
    EXPECT_EQ(b, 64u) << "the owner's 62-byte memory, rounded up to words";

    // Events past 999 are ignored; a report with only a subject raises
    // event 0 when it has parameters.
    Runs().clear();
    const GAO_st_ReportSource far{1000, owner};
    const GAO_st_Report farReport{&far, 0};
    AI_fn_vDispatchReport(reporter, &farReport, 0);
    EXPECT_TRUE(Runs().empty());
    Define(0, {AI_C_ucParamBlock});
    Register(reporter, 0, 3);
    // With no source there is no event number and no owner, so the subject itself becomes the
    // first word of the pair, with 16 as its size. 0xABCD is no real address; the handler never
    // reads through it.
    const GAO_st_Report subject{nullptr, 0xABCD};
    AI_fn_vDispatchReport(reporter, &subject, 1);
    ASSERT_EQ(Runs().size(), 1u);
    EXPECT_EQ(Runs()[0].state, 3u);
    ASSERT_TRUE(AI_fn_bGetEventParamPair(0, 1, &a, &b));
    EXPECT_EQ(a, 0xABCDu);
    EXPECT_EQ(b, 16u);
}

// A behaviour object that keeps the states it was asked to run.
struct Recorder : AI_cl_Behaviour {
    void Execute(u8 ucState, u8, s32*, u8*, GAO_st_GameObject* pObject, u8 ucFresh) override
    {
        runs.emplace_back(pObject, ucState);
        fresh = ucFresh;
    }
    void Bind(u8*, AI_st_Model*) override {}
    std::vector<std::pair<GAO_st_GameObject*, u8>> runs;
    // Starts at a value that the test does not expect, so finding 0 shows that Execute really ran
    // and passed it.
    u8 fresh = 0xFF;
};

// In compiled mode a raised registration runs the model's behaviour object
// in the registration's state as a nested run, and a block parameter goes
// onto the stack as one cell holding its address.
TEST_F(Events, CompiledModeRunsTheBehaviourAndPushesABlocksAddress)
{
    Recorder rec;
    m_pModel->m_pBehaviour = &rec;
    GAO_st_GameObject* o = Listener();
    Register(o, 5, 4);
    AI_g_ucCompiledMode = 1;
    AI_fn_vRaiseEvent(nullptr, 5, false);
    EXPECT_EQ(rec.runs, (std::vector<std::pair<GAO_st_GameObject*, u8>>{{o, 4}}));
    EXPECT_EQ(rec.fresh, 0);

    Define(6, {AI_C_ucParamBlock});
    auto* block = static_cast<u8*>(ENG_fn_pAlignedAlloc16(16));
    AI_fn_vSetEventParamPair(6, 1, Trov::PointerToCell(block), 10);
    const u32 depth = AI_fn_ulStackDepth(m_pContext);
    EXPECT_EQ(AI_fn_ulPushEventBlock(6, 1), 10u);
    // The same 10-byte block took three cells in interpreted mode. Here one cell is pushed, yet
    // the call still returns the byte count.
    ASSERT_EQ(AI_fn_ulStackDepth(m_pContext), depth + 1);
    EXPECT_EQ(m_pContext->m_pulStackTop[-1], Trov::PointerToCell(block));
    ENG_fn_vAlignedFree16(block);
    AI_g_ucCompiledMode = 0;
    // rec is a local of this test, while the model lasts until teardown, so the pointer is taken
    // back before rec goes.
    m_pModel->m_pBehaviour = nullptr;
}

// 4,096 proxy entries: the next object gets none and the call says so.
TEST_F(Events, ProxyEntriesStopAt4096)
{
    ErrorLog log;
    GAO_st_GameObject* proxy = Listener();
    std::vector<GAO_st_GameObject*> represented(AI_C_ulProxies + 2);
    // These are made-up, distinct addresses with no objects behind them. The test works only as
    // long as setting and clearing proxies compare and store the pointers without looking into the
    // objects.
    for (size_t k = 0; k < represented.size(); ++k)
        represented[k] = reinterpret_cast<GAO_st_GameObject*>(0x1000 + 0x10 * k);
    EXPECT_EQ(AI_fn_lSetProxy(1, 2, proxy, represented.data(), AI_C_ulProxies), 0);
    EXPECT_EQ(AI_fn_lSetProxy(1, 2, proxy, represented.data(), AI_C_ulProxies), 0) << "identical entries are not added";
    // The first 4,096 of the 4,098 objects already have their entries; the two after them find
    // none free. The call answers with AI_C_uwProxiesFull and leaves one log line.
    EXPECT_EQ(AI_fn_lSetProxy(1, 2, proxy, represented.data(), u32(represented.size())), s32(AI_C_uwProxiesFull));
    EXPECT_EQ(log.Count("event proxies are in use"), 1u);
    // Clearing one object frees a single entry, which the 4,097th object, refused just before, can
    // then take.
    AI_fn_vClearProxy(1, proxy, represented.data(), 1, 2);
    EXPECT_EQ(AI_fn_lSetProxy(1, 2, proxy, represented.data() + AI_C_ulProxies, 1), 0) << "a freed entry serves again";
}

}  // namespace
}  // namespace kova_test
