// Sequence functions called as AI code calls them: sequences created,
// played, rewound, resumed, timed and placed through the world's sequence
// manager; a timeline's targets; actor bindings; the module's signal bits;
// the records of a timeline's keys and of the event being delivered; handles
// that name no sequence.
#include "engine/ai/functions/ai_sequence_functions.h"
#include "engine/ai/ai_module.h"
#include "engine/ai/ai_object.h"
#include "engine/world/seq_key_types.h"
#include "engine/ai/ai_arrays.h"
#include "engine/ai/ai_events.h"
#include "engine/ai/ai_script_names.h"
#include "engine/world/seq_module.h"
#include "engine/world/seq_timeline_types.h"
#include "trov/core/trov_cell.h"
#include "tests/common/error_log.h"
#include "tests/engine/ai/functions/ai_engine_call.h"
#include "tests/engine/ai/functions/ai_run_call_fixture.h"
#include "tests/engine/world/seqmgr_fixture.h"

#include <cmath>

namespace kova_test {
namespace {

using W = EngineCall;

class SequenceFunctions : public SequenceManagerTest {
protected:
    void SetUp() override
    {
        SequenceManagerTest::SetUp();
        m_Context.Make();
        m_pOwner = GAO_fn_pstNewGameObject();
        ASSERT_NE(m_pOwner, nullptr);
    }
    void TearDown() override
    {
        m_Context.Undo();
        SequenceManagerTest::TearDown();
    }
    CallResult On(u16 id, const std::vector<u32>& cells = {}, u8 kind = AI_C_ucKindWord)
    {
        return m_Context.Call()(id, kind, cells, m_pOwner);
    }
    s32 Create(SEQ_st_Timeline* t) { return On(2072, {W::Cell(t)}).Int(); }
    // Timelines the test reads are listed as the loader lists what it
    // reads: a script names only a live timeline.
    SEQ_st_Timeline* Held(std::vector<KovaTools::TimelineKey> keys, float duration = 1.0f)
    {
        SEQ_st_Timeline* p = SequenceManagerTest::Held(std::move(keys), duration);
        SEQ_fn_vListTimeline(p);
        // Handed to the script as loading hands out a reference, though a
        // freed one a script named stood at its address in an earlier test.
        AI_fn_vGivenToScripts(p);
        return p;
    }
    f32 Position(s32 h) { return On(2077, {W::Int(h)}, AI_C_ucKindFloat).Float(); }
    // A timeline whose first target is the owner and whose second is actor 5.
    SEQ_st_Timeline* WithActor()
    {
        KovaTools::Timeline t;
        t.duration = 1.0f;
        t.tracks.push_back(Track({Container(kPlainContainer, {})}));
        KovaTools::TimelineTrack named = Track({Container(kPlainContainer, {})});
        named.target = KovaTools::TimelineTarget::Name;
        named.targetName = 5;
        t.tracks.push_back(named);
        SEQ_st_Timeline* p = ReadTimeline(t);
        EXPECT_NE(p, nullptr);
        SEQ_fn_bHoldTimeline(p);
        SEQ_fn_vListTimeline(p);
        m_Held.push_back(p);
        return p;
    }

    EngineCallContext m_Context;
    GAO_st_GameObject* m_pOwner = nullptr;
};

TEST_F(SequenceFunctions, ASequencePlayedToItsEndWithRemoveGoes)
{
    SEQ_st_Timeline* t = Held({}, 1.0f);
    EXPECT_EQ(On(2072, {0}).Int(), -1) << "a null timeline";
    const s32 h = Create(t);
    ASSERT_GE(h, 0);
    EXPECT_FALSE(On(2076, {W::Int(h)}, AI_C_ucKindBool).Bool());
    EXPECT_EQ(Position(h), SEQ_C_fBeforeStart);
    EXPECT_EQ(On(2074, {W::Int(h)}).Word(), W::Cell(t));

    On(2085, {W::Int(h), W::Bool(false), W::Bool(true)});
    EXPECT_TRUE(On(2076, {W::Int(h)}, AI_C_ucKindBool).Bool());
    SEQ_fn_vAdvanceSequences(0.5f);
    EXPECT_NEAR(Position(h), 0.5f, 1e-4f);
    EXPECT_NEAR(On(2078, {W::Int(h)}, AI_C_ucKindFloat).Float(), 0.5f, 1e-4f);
    SEQ_fn_vAdvanceSequences(0.6f);
    EXPECT_EQ(On(2074, {W::Int(h)}).Word(), 0u) << "ended and removed";
    EXPECT_FALSE(On(2076, {W::Int(h)}, AI_C_ucKindBool).Bool());
}

// A timeline the sequence manager lists (no loaded object: the key manager
// never held it) that a script named is released, and the next timeline read
// lands at its address: the number the script kept names the freed one, so a
// call with it is refused with the line, whichever timeline lives there now.
TEST_F(SequenceFunctions, AKeptTimelineNumberNamesNoLaterTimelineAtItsAddress)
{
    SEQ_st_Timeline* t = Held({}, 1.0f);
    const u32 ulKept = W::Cell(t);
    ErrorLog named;
    On(2100, {ulKept, 0, 0});
    ASSERT_EQ(named.Count("names nothing"), 0u) << "the live timeline was refused";
    m_Held.pop_back();
    SEQ_fn_vReleaseTimeline(t);
    SEQ_st_Timeline* pLater = nullptr;
    for (u32 i = 0; i < 64 && !pLater; ++i) {
        SEQ_st_Timeline* n = SequenceManagerTest::Held({}, 1.0f);
        SEQ_fn_vListTimeline(n);
        // Read and listed, not handed to a script.
        if (Trov::PointerToCell(n) == ulKept)
            pLater = n;
    }
    ASSERT_NE(pLater, nullptr) << "no later timeline was read at the freed one's address";
    ErrorLog log;
    // Refused, the call answers no sequence: 0 is the first sequence's handle.
    EXPECT_EQ(On(2072, {ulKept}).Int(), -1) << "the kept number named the later timeline";
    char szLine[96];
    std::snprintf(szLine, sizeof szLine, "engine function 2072 not called: argument cell 0 (0x%08X) names nothing",
                  ulKept);
    EXPECT_EQ(log.Count(szLine), 1u) << ::testing::PrintToString(log.Errors());
}

TEST_F(SequenceFunctions, ARewoundBackwardSequenceResumesFromItsEnd)
{
    const s32 h = Create(Held({}, 1.0f));
    On(2085, {W::Int(h), W::Bool(true), W::Bool(false)});
    SEQ_fn_vAdvanceSequences(0.1f);
    On(2088, {W::Int(h)});
    EXPECT_EQ(Position(h), SEQ_C_fAfterEnd);
    EXPECT_FALSE(On(2076, {W::Int(h)}, AI_C_ucKindBool).Bool());
    EXPECT_EQ(SEQ_fn_pstGetSequence(h)->m_bEnded, 1);
    On(2087, {W::Int(h)});
    EXPECT_TRUE(On(2076, {W::Int(h)}, AI_C_ucKindBool).Bool());
    SEQ_fn_vAdvanceSequences(0.25f);
    EXPECT_NEAR(Position(h), 0.75f, 1e-4f) << "backward from the end";
    On(2086, {W::Int(h)});
    SEQ_fn_vAdvanceSequences(0.25f);
    EXPECT_NEAR(Position(h), 0.75f, 1e-4f) << "stopped where it was";
}

TEST_F(SequenceFunctions, SpeedAndDurationAndPlacing)
{
    const s32 h = Create(Held({}, 10.0f));
    On(2081, {W::Int(h), W::Float(2.0f)});
    EXPECT_EQ(On(2082, {W::Int(h)}, AI_C_ucKindFloat).Float(), 5.0f);
    EXPECT_EQ(On(2080, {W::Int(h)}, AI_C_ucKindFloat).Float(), 2.0f);
    EXPECT_EQ(On(2079, {W::Int(h)}, AI_C_ucKindFloat).Float(), 10.0f);
    On(2081, {W::Int(h), W::Float(0.0f)});
    EXPECT_EQ(On(2082, {W::Int(h)}, AI_C_ucKindFloat).Float(), 5.0f) << "speed 0 changes nothing";
    On(2083, {W::Int(h), W::Float(4.0f)});
    EXPECT_EQ(On(2082, {W::Int(h)}, AI_C_ucKindFloat).Float(), 4.0f);

    const struct {
        u16 id;
        f32 argument;
        f32 position;
    } places[] = {
        {2089, 1.5f, SEQ_C_fAfterEnd}, {2089, -3.0f, SEQ_C_fBeforeStart}, {2089, 0.25f, 0.25f},
        {2091, 0.5f, 0.5f},            {2090, 1.0f, 0.25f},              {2092, 3.0f, 0.75f},
        {2091, 7.0f, SEQ_C_fAfterEnd},
    };
    for (const auto& p : places) {
        On(p.id, {W::Int(h), W::Float(p.argument)});
        EXPECT_NEAR(Position(h), p.position, 1e-6f) << p.id << " " << p.argument;
    }
}

TEST_F(SequenceFunctions, ActorsAreBoundAndTargetsRead)
{
    SEQ_st_Timeline* t = WithActor();
    GAO_st_GameObject* a = GAO_fn_pstNewGameObject();
    GAO_st_GameObject* b = GAO_fn_pstNewGameObject();
    EXPECT_EQ(On(2070, {W::Cell(t)}, AI_C_ucKindByte).Word(), 2u);
    EXPECT_EQ(On(2071, {W::Cell(t), 1}).Int(), 5);
    EXPECT_EQ(On(2071, {W::Cell(t), 0}).Int(), 0xFFFF);
    EXPECT_EQ(On(2071, {W::Cell(t), 2}).Int(), 0xFFFF) << "no third target";
    EXPECT_TRUE(On(2097, {W::Cell(t), 0}, AI_C_ucKindBool).Bool());
    EXPECT_FALSE(On(2097, {W::Cell(t), 1}, AI_C_ucKindBool).Bool());
    EXPECT_EQ(On(2098, {W::Cell(t), 0}).Word(), 0u);

    On(2093, {5, W::Object(a)});
    const s32 h = Create(t);
    On(2093, {5, W::Object(b)});
    EXPECT_EQ(On(2094, {5}).Word(), W::Object(b));
    On(2093, {5, 0});
    EXPECT_EQ(On(2094, {5}).Word(), 0u);
    EXPECT_EQ(SEQ_fn_ulNamedObjectCount(), 0u) << "no pair left for 5";
    EXPECT_EQ(On(2075, {W::Int(h), 1}).Word(), W::Object(a)) << "created while A was bound";
    EXPECT_EQ(On(2075, {W::Int(h), 0}).Word(), W::Object(m_pOwner));
}

TEST_F(SequenceFunctions, SignalsAreTheModulesBits)
{
    EXPECT_FALSE(On(2084, {3}, AI_C_ucKindBool).Bool()) << "no module";
    SEQ_st_Module* m = SEQ_fn_pstEnsureObjectModule(m_pOwner);
    ASSERT_NE(m, nullptr);
    SEQ_fn_vSetModuleBit(3, m);
    SEQ_fn_vSetModuleBit(31, m);
    const std::vector<CallCase> cases{{2084, AI_C_ucKindBool, {3}, 1},
                                      {2084, AI_C_ucKindBool, {4}, 0},
                                      {2084, AI_C_ucKindBool, {31}, 1},
                                      {2084, AI_C_ucKindBool, {40}, 0},
                                      {2084, AI_C_ucKindBool, {0x103}, 1}};
    for (const CallCase& c : cases)
        EXPECT_EQ(On(c.uwId, c.aulCells, c.ucKind).Word(), c.ulExpected) << c.aulCells[0];
}

TEST_F(SequenceFunctions, AKeysObjectHandsItsVariablesInBothModes)
{
    SEQ_st_Timeline* t = Held({Key(kStatelessKey, 0.0f, 0.5f, 1), Key(kStatelessKey, 0.5f, 1.0f, 2)});
    // The first key becomes an object event key holding an AI object whose
    // block was reset already and whose first model has 6 bytes.
    GAO_st_GameObject* o = GAO_fn_pstNewGameObject();
    ASSERT_GE(GAO_fn_lChangeIdentityFlags(o, o->m_ulIdentityFlags | GAO_C_ulAI | GAO_C_ulExtended), 0);
    AI_st_ObjectAI* b = AI_fn_pstNewObjectAI(1);
    o->m_pstExtended->m_pstAI = b;
    AI_fn_vResizeModelMemory(6, b, 0);
    b->m_ucDoneFlags |= AI_C_ucDoneReset;
    std::memcpy(b->m_apMemory[0], "\x01\x02\x03\x04\x05\x06", 6);
    auto* key = SEQ_fn_pNew<SEQ_st_ObjectEventKey>();
    key->m_ucType = SEQ_C_ucObjectEventKeyType;
    key->m_pstObject = o;
    SEQ_st_Key* const pKept = SEQ_fn_pstKeyEntries(t)[0].m_pstKey;
    SEQ_fn_pstKeyEntries(t)[0].m_pstKey = key;

    CallResult r = On(2099, {W::Cell(t), 0});
    ASSERT_EQ(r.m_aulStack.size(), 3u);
    EXPECT_EQ(r.Int(), 8) << "6 bytes in whole cells";
    EXPECT_EQ(r.m_aulStack[0], 0x04030201u);
    EXPECT_EQ(r.m_aulStack[1], 0x00000605u);
    AI_g_ucCompiledMode = 1;
    r = On(2099, {W::Cell(t), 0});
    AI_g_ucCompiledMode = 0;
    ASSERT_EQ(r.m_aulStack.size(), 2u);
    EXPECT_EQ(std::memcmp(Trov::CellToPointer(r.m_aulStack[0]), b->m_apMemory[0], 6), 0);

    const std::vector<CallCase> none{{2099, AI_C_ucKindWord, {W::Cell(t), 1}, 0},
                                     {2099, AI_C_ucKindWord, {W::Cell(t), 2}, 0},
                                     {2099, AI_C_ucKindWord, {W::Cell(t), W::Int(-1)}, 0},
                                     {2099, AI_C_ucKindWord, {0, 0}, 0}};
    for (const CallCase& c : none)
        EXPECT_EQ(On(c.uwId, c.aulCells, c.ucKind).m_aulStack.size(), 1u) << "only the answer 0";
    AI_st_Context* c = m_Context.Context();
    c->m_pulStackTop = c->m_pulStackEnd - 1;
    EXPECT_EQ(AI_fn_lSeqPushKeyObjectVariables(t, 0), 0) << "no room for two cells";
    EXPECT_EQ(c->m_pulStackTop, c->m_pulStackEnd - 1);

    SEQ_fn_pstKeyEntries(t)[0].m_pstKey = pKept;
    SEQ_fn_vDelete(key);
    o->m_pstExtended->m_pstAI = nullptr;
    AI_fn_vFreeObjectAI(b);
}

// Keys of types 0 (an object event key naming an object), 2, 1 (a nested
// timeline key) and 3 (an event key in a container with value byte 9) on a
// track aimed at actor 5.
class SequenceKeyFunctions : public SequenceFunctions {
protected:
    void SetUp() override
    {
        SequenceFunctions::SetUp();
        KovaTools::Timeline w;
        w.duration = 1.0f;
        KovaTools::TimelineTrack named = Track({Container(
            kPlainContainer, {Key(kStatelessKey, 0.0f, 0.25f, 1, 0x11), Key(kStatelessKey, 0.25f, 0.5f, 2, 0x22),
                              Key(kStatelessKey, 0.5f, 0.75f, 3, 0x33), Key(kStatelessKey, 0.75f, 1.0f, 4, 0x44)})});
        named.target = KovaTools::TimelineTarget::Name;
        named.targetName = 5;
        w.tracks.push_back(named);
        m_pTimeline = ReadTimeline(w);
        ASSERT_NE(m_pTimeline, nullptr);
        SEQ_fn_bHoldTimeline(m_pTimeline);
        SEQ_fn_vListTimeline(m_pTimeline);
        m_Held.push_back(m_pTimeline);
        m_pNested = Held({});
        m_pObject = GAO_fn_pstNewGameObject();

        m_pEventKey = SEQ_fn_pNew<SEQ_st_ObjectEventKey>();
        m_pEventKey->m_ucType = SEQ_C_ucObjectEventKeyType;
        m_pEventKey->m_pstObject = m_pObject;
        m_pNestedKey = SEQ_fn_pNew<SEQ_st_NestedTimelineKey>();
        m_pNestedKey->m_ucType = SEQ_C_ucNestedTimelineKeyType;
        m_pNestedKey->m_pstTimeline = m_pNested;
        m_pValueKey = SEQ_fn_pNew<SEQ_st_EventKey>();
        m_pValueKey->m_ucType = SEQ_C_ucEventKeyType;
        SEQ_st_Key* const apKeys[4] = {m_pEventKey, nullptr, m_pNestedKey, m_pValueKey};
        for (u32 i = 0; i < 4; ++i) {
            SEQ_st_Key*& k = SEQ_fn_pstKeyEntries(m_pTimeline)[i].m_pstKey;
            m_apKept[i] = k;
            if (!apKeys[i]) {
                k->m_ucType = 2;
                continue;
            }
            apKeys[i]->m_uwTriggerMask = k->m_uwTriggerMask;
            apKeys[i]->m_ulContainerIndex = k->m_ulContainerIndex;
            apKeys[i]->m_ulKeyIndex = k->m_ulKeyIndex;
            apKeys[i]->m_fStart = k->m_fStart;
            apKeys[i]->m_fEnd = k->m_fEnd;
            k = apKeys[i];
        }
        m_pContainer = SEQ_fn_pNew<SEQ_st_ValueContainer>();
        m_pContainer->m_ucType = SEQ_C_ucValueContainerType;
        m_pContainer->m_ucValue = 9;
        SEQ_st_Container*& c = SEQ_fn_pstContainerEntries(m_pTimeline)[0].m_pstContainer;
        m_pContainer->m_ulTrackIndex = c->m_ulTrackIndex;
        m_pKeptContainer = c;
        c = m_pContainer;
    }
    void TearDown() override
    {
        for (u32 i = 0; i < 4; ++i)
            SEQ_fn_pstKeyEntries(m_pTimeline)[i].m_pstKey = m_apKept[i];
        m_apKept[1]->m_ucType = kStatelessKey;
        SEQ_fn_pstContainerEntries(m_pTimeline)[0].m_pstContainer = m_pKeptContainer;
        SEQ_fn_vDelete(m_pEventKey);
        SEQ_fn_vDelete(m_pNestedKey);
        SEQ_fn_vDelete(m_pValueKey);
        SEQ_fn_vDelete(m_pContainer);
        for (AI_st_ArrayHandle h : m_Arrays)
            AI_fn_lDestroyArray(h);
        SequenceFunctions::TearDown();
    }
    AI_st_ArrayHandle Records(s32 lCapacity)
    {
        const AI_st_ArrayHandle h =
            AI_fn_hCreateArray(sizeof(AI_st_SequenceKeyRecord), lCapacity, AI_C_ucArrayRecordsA, nullptr, 0);
        m_Arrays.push_back(h);
        return h;
    }

    SEQ_st_Timeline* m_pTimeline = nullptr;
    SEQ_st_Timeline* m_pNested = nullptr;
    GAO_st_GameObject* m_pObject = nullptr;
    SEQ_st_ObjectEventKey* m_pEventKey = nullptr;
    SEQ_st_NestedTimelineKey* m_pNestedKey = nullptr;
    SEQ_st_EventKey* m_pValueKey = nullptr;
    SEQ_st_ValueContainer* m_pContainer = nullptr;
    SEQ_st_Key* m_apKept[4] = {};
    SEQ_st_Container* m_pKeptContainer = nullptr;
    std::vector<AI_st_ArrayHandle> m_Arrays;
};

TEST_F(SequenceKeyFunctions, KeysOfTheThreeListedTypesBecomeRecords)
{
    // An array holding something, with room for eight: emptied, then exactly
    // the three records.
    const AI_st_ArrayHandle h = Records(8);
    AI_st_Array* a = AI_fn_pGetArray(h);
    static AI_st_SequenceKeyRecord s_stOld{};
    AI_fn_vArrayInsertAt(a, 0, Trov::PointerToCell(&s_stOld), 0);
    On(2096, {W::Cell(m_pTimeline), W::Int(s32(h))});
    ASSERT_EQ(a->m_lCount, 3);
    EXPECT_EQ(a->m_lCapacity, 3);
    const auto* r = reinterpret_cast<const AI_st_SequenceKeyRecord*>(a->m_pData);
    const struct {
        u32 ulKey;
        u8 ucKind;
        u16 uwMask;
        u8 ucByte;
        s32 lAt28, lAt32;
    } rows[] = {
        {0, 0, 0x11, 0, s32(W::Object(m_pObject)), 0},
        {2, 1, 0x33, 0, -1, s32(W::Cell(m_pNested))},
        {3, 3, 0x44, 9, -1, 0},
    };
    for (u32 i = 0; i < 3; ++i) {
        const auto& w = rows[i];
        EXPECT_EQ(r[i].m_ulTarget, (5u << 16) | 1u) << i;
        EXPECT_EQ(r[i].m_ulKeyIndex, w.ulKey) << i;
        EXPECT_EQ(r[i].m_ulContainerIndex, 0u) << i;
        EXPECT_EQ(r[i].m_fStart, 0.25f * f32(w.ulKey)) << i;
        EXPECT_EQ(r[i].m_fLength, 0.25f) << i;
        EXPECT_EQ(r[i].m_ucKind, w.ucKind) << i;
        EXPECT_EQ(r[i].m_uwTriggerMask, w.uwMask) << i;
        EXPECT_EQ(r[i].m_ucContainerValue, w.ucByte) << i;
        EXPECT_EQ(r[i].m_lObjectEventValue, w.lAt28) << i;
        EXPECT_EQ(r[i].m_lNestedTimelineValue, w.lAt32) << i;
    }

    // An array of other elements, or no array, is left alone.
    const AI_st_ArrayHandle hWords = AI_fn_hCreateArray(4, 2, AI_C_ucArrayRecordsA, nullptr, 0);
    m_Arrays.push_back(hWords);
    AI_fn_vArrayInsertAt(AI_fn_pGetArray(hWords), 0, 77, 0);
    On(2096, {W::Cell(m_pTimeline), W::Int(s32(hWords))});
    EXPECT_EQ(AI_fn_pGetArray(hWords)->m_lCount, 1);
    On(2096, {W::Cell(m_pTimeline), 0});
}

// The nested timeline sits where a timeline a script named was freed: the
// key's record hands it to the script, so the number it carries names it.
TEST_F(SequenceKeyFunctions, ANestedTimelineAKeysRecordHandsOverIsNamedThoughAFreedOneWasThere)
{
    ASSERT_TRUE(AI_fn_bScriptNameHolds(m_pNested, [](const void*, u32) { return true; }));
    AI_fn_vScriptNamedThingFreed(m_pNested);
    ASSERT_TRUE(AI_fn_bScriptNameIsStale(m_pNested));
    On(2096, {W::Cell(m_pTimeline), W::Int(s32(Records(8)))});
    EXPECT_FALSE(AI_fn_bScriptNameIsStale(m_pNested)) << "the record's timeline was refused";
}

TEST_F(SequenceKeyFunctions, FindingTheObjectEventKeyOfAnObject)
{
    const u32 t = W::Cell(m_pTimeline), o = W::Object(m_pObject);
    const std::vector<CallCase> cases{
        {2100, AI_C_ucKindWord, {t, o, 0}, 0},
        {2100, AI_C_ucKindWord, {t, o, 1}, u32(-1)},
        {2100, AI_C_ucKindWord, {t, o, 4}, u32(-1)},  // first at the key count
        {2100, AI_C_ucKindWord, {t, W::Cell(m_pNested), 0}, u32(-1)},  // a nested key's value is not searched
        {2100, AI_C_ucKindWord, {t, 0, 0}, u32(-1)},
        {2100, AI_C_ucKindWord, {0, o, 0}, u32(-1)},
    };
    for (const CallCase& c : cases)
        EXPECT_EQ(On(c.uwId, c.aulCells, c.ucKind).Word(), c.ulExpected) << c.aulCells[1] << " from " << c.aulCells[2];
}

TEST_F(SequenceKeyFunctions, TheEventBeingDeliveredIsPushedInBothModes)
{
    SEQ_st_Module* m = SEQ_fn_pstEnsureObjectModule(m_pOwner);
    ASSERT_NE(m, nullptr);
    const SEQ_st_ModuleEvent first{0, m_pEventKey, m_pOwner, 4, 0.1f, 0x200};
    const SEQ_st_ModuleEvent second{0, m_pValueKey, m_pOwner, 7, 0.8f, 0x300 | 2};
    SEQ_fn_vQueueModuleEvent(m, &first);
    SEQ_fn_vQueueModuleEvent(m, &second);

    AI_g_lSequenceEventIndex = 1;
    CallResult r = On(2095);
    ASSERT_EQ(r.m_aulStack.size(), 9u);
    EXPECT_EQ(r.Int(), 32);
    const std::vector<u32> words(r.m_aulStack.begin(), r.m_aulStack.begin() + 8);
    EXPECT_EQ(words, (std::vector<u32>{W::Object(m_pOwner), 7, 0, W::Float(0.8f), 3, W::Float(0.75f),
                                       W::Float(0.25f), 0x00020303u}));
    AI_g_ucCompiledMode = 1;
    r = On(2095);
    AI_g_ucCompiledMode = 0;
    ASSERT_EQ(r.m_aulStack.size(), 2u);
    const auto* p = Trov::CellToPointer<const AI_st_SequenceEventRecord>(r.m_aulStack[0]);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->m_hSequence, 7);
    EXPECT_EQ(p->m_ucState, 3u);

    // Outside a delivery, past the events, or on an object without module:
    // 0 and nothing pushed.
    for (const s32 i : {-1, 2}) {
        AI_g_lSequenceEventIndex = i;
        r = On(2095);
        EXPECT_EQ(r.m_aulStack.size(), 1u) << i;
        EXPECT_EQ(r.Int(), 0) << i;
    }
    AI_g_lSequenceEventIndex = 0;
    EXPECT_EQ(m_Context.Call()(2095, AI_C_ucKindWord, {}, m_pObject).Int(), 0);
    AI_g_lSequenceEventIndex = -1;
}

TEST_F(SequenceFunctions, AHandleNamingNoSequenceAnswersNothing)
{
    const u32 none = W::Int(77);
    for (const u16 id : {2073, 2081, 2083, 2085, 2086, 2087, 2088, 2089, 2090, 2091, 2092})
        On(id, {none, W::Float(1.0f), 1});
    const std::vector<CallCase> cases{
        {2074, AI_C_ucKindWord, {none}, 0},  {2075, AI_C_ucKindWord, {none, 0}, 0}, {2076, AI_C_ucKindBool, {none}, 0},
        {2077, AI_C_ucKindFloat, {none}, 0}, {2078, AI_C_ucKindFloat, {none}, 0},   {2079, AI_C_ucKindFloat, {none}, 0},
        {2080, AI_C_ucKindFloat, {none}, 0}, {2082, AI_C_ucKindFloat, {none}, 0},   {2102, AI_C_ucKindWord, {0}, W::Int(-1)},
        {2103, AI_C_ucKindWord, {W::Int(-1)}, 0}, {1140, AI_C_ucKindWord, {W::Int(-1)}, 0},
        {2070, AI_C_ucKindByte, {0}, 0},
    };
    for (const CallCase& c : cases)
        EXPECT_EQ(On(c.uwId, c.aulCells, c.ucKind).Word(), c.ulExpected) << c.uwId;
    EXPECT_EQ(SEQ_fn_ulGetSequenceCount(), 0u);
}

// A key search the run cannot pay answers "no key", as a value search of a
// script's array does: the key it met past the budget is not handed on.
class SequenceKeySearchCharges : public RunCallTest {
protected:
    static SEQ_st_Timeline& Timeline()
    {
        static SEQ_st_Timeline t{};
        return t;
    }
    static s32& Value()
    {
        static s32 v = 0;
        return v;
    }
    static std::vector<s32>& Answers()
    {
        static std::vector<s32> a;
        return a;
    }
};

TEST_F(SequenceKeySearchCharges, AKeySearchTheRunCannotPayAnswersNoKey)
{
    GAO_st_GameObject* o = Object(Model({Recording({})}));
    // Keys of no kind the search takes, more than a node's items, then the
    // object's event key last.
    std::vector<SEQ_st_KeyEntry> entries(3 * AI_C_ulWorkNodeItems);
    auto* pKey = SEQ_fn_pNew<SEQ_st_ObjectEventKey>();
    ASSERT_NE(pKey, nullptr);
    pKey->m_ucType = SEQ_C_ucObjectEventKeyType;
    pKey->m_pstObject = o;
    entries.back().m_pstKey = pKey;
    Timeline() = {};
    Timeline().m_stKeys.m_pData = entries.data();
    Timeline().m_stKeys.m_ulCapacity = Timeline().m_stKeys.m_ulCount = u32(entries.size());
    Value() = s32(Trov::PointerToCell(o));
    Answers().clear();
    m_pContext->m_stFunctions.m_apfnSlots[kSeen] = [](void*, const u32*) -> u32 {
        Answers().push_back(AI_fn_lSeqFindKey(&Timeline(), Value(), 0));
        // What is left of the budget goes, to the last item a node pays.
        AI_fn_bChargeItems(AI_fn_ullItemsLeft());
        Answers().push_back(AI_fn_lSeqFindKey(&Timeline(), Value(), 0));
        return 0;
    };
    Run(o);
    Timeline() = {};
    SEQ_fn_vDelete(pKey);
    ASSERT_EQ(Answers().size(), 2u);
    EXPECT_EQ(Answers()[0], s32(entries.size() - 1)) << "paid";
    EXPECT_EQ(Answers()[1], -1) << "past the budget";
}

// A key list empties the script's array and fills it with a record of each
// listed key: the keys it walks and the elements it empties are paid before
// the array changes, so a run that cannot pay either leaves the array as it
// was; while it can pay, the array holds the one listed key's record.
class SequenceKeyListCharges : public RunCallTest {
protected:
    struct Case {
        const char* pszName;
        u32 ulKeys;       // key entries, the listed one last
        s32 lElements;    // the array's records before the list
    };
    static const Case*& Row()
    {
        static const Case* p = nullptr;
        return p;
    }
    static SEQ_st_Timeline& Timeline()
    {
        static SEQ_st_Timeline t{};
        return t;
    }
    static AI_st_ArrayHandle& Handle()
    {
        static AI_st_ArrayHandle h{};
        return h;
    }
    static std::vector<s64>& Answers()
    {
        static std::vector<s64> v;
        return v;
    }
};

TEST_F(SequenceKeyListCharges, AListTheRunCannotPayLeavesTheArrayAsItWas)
{
    static constexpr Case kCases[] = {
        {"the keys walked", 2 * AI_C_ulWorkNodeItems, 1},
        {"the array emptied", 1, 2 * AI_C_ulTextNodeCharacters},
    };
    GAO_st_GameObject* o = Object(Model({Recording({})}));
    auto* pKey = SEQ_fn_pNew<SEQ_st_ObjectEventKey>();
    ASSERT_NE(pKey, nullptr);
    pKey->m_ucType = SEQ_C_ucObjectEventKeyType;
    pKey->m_pstObject = o;
    pKey->m_ulKeyIndex = 5;
    Handle() = AI_fn_hCreateArray(sizeof(AI_st_SequenceKeyRecord), 1, AI_C_ucArrayRecordsA, nullptr, 0);
    m_pContext->m_stFunctions.m_apfnSlots[kSeen] = [](void*, const u32*) -> u32 {
        static AI_st_SequenceKeyRecord s_stOld{};
        s_stOld.m_ulKeyIndex = 77;
        AI_st_Array* a = AI_fn_pGetArray(Handle());
        for (const bool bDrained : {false, true}) {
            (void)AI_fn_bClearArray(a);
            for (s32 i = 0; i < Row()->lElements; ++i)
                AI_fn_vArrayInsertAt(a, i, Trov::PointerToCell(&s_stOld), 0);
            // What is left of the budget goes, to the last item a node pays.
            if (bDrained)
                AI_fn_bChargeItems(AI_fn_ullItemsLeft());
            AI_fn_vSeqListKeys(&Timeline(), Handle());
            Answers().push_back(a->m_lCount);
            const auto* pFirst = reinterpret_cast<const AI_st_SequenceKeyRecord*>(a->m_pData);
            Answers().push_back(a->m_lCount ? s64(pFirst->m_ulKeyIndex) : -1);
        }
        return 0;
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszName);
        std::vector<SEQ_st_KeyEntry> entries(c.ulKeys);
        entries.back().m_pstKey = pKey;
        Timeline() = {};
        Timeline().m_stKeys.m_pData = entries.data();
        Timeline().m_stKeys.m_ulCapacity = Timeline().m_stKeys.m_ulCount = u32(entries.size());
        Row() = &c;
        Answers().clear();
        ErrorLog log;
        Run(o);
        Timeline() = {};
        EXPECT_EQ(Answers(), (std::vector<s64>{1, 5, c.lElements, 77}))
            << "paid: the listed key's record; past the budget: the array as it was";
    }
    AI_fn_lDestroyArray(Handle());
    SEQ_fn_vDelete(pKey);
}

}  // namespace
}  // namespace kova_test
