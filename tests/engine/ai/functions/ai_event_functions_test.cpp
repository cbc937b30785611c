// Event functions called as AI code calls them: definitions made once,
// values, vectors, blocks and texts in parameters, buffer streams within
// their 128 bytes, raises for all or listed objects and their aliases, and
// what a handler learns of the raise.
#include "engine/ai/functions/ai_event_functions.h"
#include "engine/foundation/mth_quaternion.h"
#include "engine/ai/ai_script_data.h"
#include "tests/engine/ai/functions/ai_run_call_fixture.h"
#include "trov/core/trov_memory.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kova_test {
namespace {

using W = EngineCall;

// Drives the event store only through engine function ids, then checks both what AI code gets back
// and the raw entries in AI_g_pstEventStore. Listeners share one recording model: Register ties an
// object to an event and an entry, a raise runs that entry, and the calls it made turn up in
// SeenCalls in the order the handlers ran. A test that counts handlers clears SeenCalls first,
// because the records of successive raises add up. Define has to come before a parameter is
// written or read.
class EventFunctions : public RunCallTest {
protected:
    void SetUp() override
    {
        RunCallTest::SetUp();
        // State s of the listeners' model records (s, sender, event id, the
        // event's first parameter).
        std::vector<AiCodeRecord> states;
        // A recorded call holds the three answers in this order: cell 0 the sender, cell 1 the
        // event id, cell 2 parameter 1. The tests index m_aulCells by these positions, so a call
        // added here belongs at the end.
        for (s32 s = 0; s < 4; ++s)
            states.push_back(Recording({CallOf(2023), CallOf(2024), CallOf(2012, {kEvent, 1})}));
        m_pModel = Model(states, {}, 64);
    }
    // The recording states ask for parameter 1 of this event whatever event is raised, so cell 2
    // means something only after kEvent has been defined.
    static constexpr s32 kEvent = 40;

    // The object handles nothing until Register is called for it. An inactive one is passed over
    // only by a raise that asks for active objects.
    GAO_st_GameObject* Listener(bool bActive = true)
    {
        GAO_st_GameObject* o = Object(m_pModel);
        o->m_ucActivityFlags = bActive ? GAO_C_ucActive : 0;
        return o;
    }
    // The object registers its track 0 for the event at the entry.
    void Register(GAO_st_GameObject* o, s32 lEvent, s32 lEntry)
    {
        // The object is passed as the running one, since the cells name only event, entry and
        // track.
        Call()(2002, AI_C_ucKindWord, {W::Int(lEvent), W::Int(lEntry), 0}, o);
    }
    // 2005 opens the definition and 2010 closes it. Each adder between them appends one parameter,
    // so the order of the ids gives the one-based indices.
    void Define(s32 lEvent, const std::vector<u16>& adders)
    {
        Call()(2005, AI_C_ucKindWord, {W::Int(lEvent)});
        for (u16 id : adders)
            Call()(id, AI_C_ucKindWord, {});
        Call()(2010, AI_C_ucKindWord, {});
    }
    static const AI_st_EventEntry& Entry(s32 e) { return AI_g_pstEventStore->m_astEvents[e]; }
    // i is one-based, as in AI code: i = 1 gives the entry's first slot, while 0 would read the
    // slot before it.
    static const AI_st_EventParameter& Param(s32 e, u32 i)
    {
        return AI_g_pstEventStore->m_astParameters[Entry(e).m_uwParameters + i - 1];
    }
    // Keeps the order in which the handlers ran, which the raise tests compare as well as the set
    // of objects.
    std::vector<GAO_st_GameObject*> Handled() const
    {
        std::vector<GAO_st_GameObject*> v;
        for (const SeenCall& s : SeenCalls())
            v.push_back(s.m_pstRunning);
        return v;
    }

    AI_st_Model* m_pModel = nullptr;
};

TEST_F(EventFunctions, ADefinitionIsMadeOnceWithItsParameterKinds)
{
    EXPECT_FALSE(Call()(2019, AI_C_ucKindBool, {W::Int(kEvent)}).Bool());
    // One adder of each kind, so that a mixed-up order would show in the codes below.
    Define(kEvent, {2007, 2025, 2033});
    EXPECT_TRUE(Call()(2019, AI_C_ucKindBool, {W::Int(kEvent)}).Bool());
    ASSERT_EQ(Entry(kEvent).m_ucParameterCount, 3);
    EXPECT_EQ(Param(kEvent, 1).m_ucCode, AI_C_ucParamVector);
    EXPECT_EQ(Param(kEvent, 2).m_ucCode, AI_C_ucParamBlock);
    EXPECT_EQ(Param(kEvent, 3).m_ucCode, AI_C_ucParamRecord);
    // Kept so that a second definition which took new parameter slots would show even if its count
    // and codes matched.
    const u16 uwFirst = Entry(kEvent).m_uwParameters;

    // Differs from the first in both count and kinds: had it been taken, the count would be 2 and
    // parameter 1 no longer a vector.
    Define(kEvent, {2006, 2006});
    EXPECT_EQ(Entry(kEvent).m_ucParameterCount, 3) << "a second definition changes nothing";
    EXPECT_EQ(Entry(kEvent).m_uwParameters, uwFirst);
    EXPECT_EQ(Param(kEvent, 1).m_ucCode, AI_C_ucParamVector);
}

TEST_F(EventFunctions, ValuesAndVectorsReadBackByTheirOneBasedIndex)
{
    // Parameter 1 takes an integer, 2 a float and 3 a vector; each is written and read through the
    // function pair of its own type.
    Define(kEvent, {2006, 2009, 2007});
    Call()(2016, AI_C_ucKindWord, {W::Int(kEvent), 1, W::Int(-17)});
    Call()(2015, AI_C_ucKindWord, {W::Int(kEvent), 2, W::Float(2.5f)});
    Call()(2017, AI_C_ucKindWord, {W::Int(kEvent), 3, W::Cell(Call().Vector(1.0f, -2.0f, 3.5f))});
    EXPECT_EQ(Call()(2012, AI_C_ucKindWord, {W::Int(kEvent), 1}).Int(), -17);
    EXPECT_EQ(Call()(2011, AI_C_ucKindFloat, {W::Int(kEvent), 2}).Float(), 2.5f);
    const MTH_st_Vector3 v = Call()(2013, AI_C_ucKindVector, {W::Int(kEvent), 3}).Vector();
    EXPECT_EQ(v.x, 1.0f);
    EXPECT_EQ(v.y, -2.0f);
    EXPECT_EQ(v.z, 3.5f);
}

TEST_F(EventFunctions, ABufferReadsBackWhatWasWrittenAndItsCursorsStayInside)
{
    Define(kEvent, {2033});
    // A unit quaternion turning 0.6 radians about z, so the matrix holds a pure rotation without
    // scale.
    MTH_st_Quaternion q{0.0f, 0.0f, std::sin(0.3f), std::cos(0.3f)};
    MTH_st_Matrix m{};
    MTH_fn_vQuatToMatrix(&m, &q, true);
    m.m[3][0] = 4.0f;
    m.m[3][1] = 5.0f;
    m.m[3][2] = 6.0f;
    m.m[3][3] = 1.0f;
    const u32 e = W::Int(kEvent);
    // Sizes in the stream: 1 byte here, then 4 for the integer, 4 for the float, 12 for the vector
    // and 28 for the matrix, 49 in all.
    Call()(2038, AI_C_ucKindWord, {e, 1, W::Int(-3)});
    Call()(2039, AI_C_ucKindWord, {e, 1, W::Int(123456)});
    Call()(2041, AI_C_ucKindWord, {e, 1, W::Float(0.75f)});
    Call()(2040, AI_C_ucKindWord, {e, 1, W::Cell(Call().Vector(7.0f, 8.0f, 9.0f))});
    Call()(2048, AI_C_ucKindWord, {e, 1, W::Cell(Call().Matrix(m))});
    // After this call reading starts at the first byte, while the write cursor stays at 49.
    Call()(2043, AI_C_ucKindWord, {e, 1});
    // The value went through a single byte, so the reader has to extend its sign to give -3 and
    // not 253.
    EXPECT_EQ(Call()(2034, AI_C_ucKindWord, {e, 1}).Int(), -3);
    EXPECT_EQ(Call()(2035, AI_C_ucKindWord, {e, 1}).Int(), 123456);
    EXPECT_EQ(Call()(2037, AI_C_ucKindFloat, {e, 1}).Float(), 0.75f);
    const MTH_st_Vector3 v = Call()(2036, AI_C_ucKindVector, {e, 1}).Vector();
    EXPECT_EQ(v.x, 7.0f);
    EXPECT_EQ(v.z, 9.0f);
    // Values must be read in the order they were written, as the reader's type alone decides how
    // many bytes are taken.
    const MTH_st_Matrix r = Call()(2046, AI_C_ucKindMatrix, {e, 1}).Matrix();
    // Compared with a tolerance because 28 bytes cannot hold the twelve floats checked here: the
    // rotation is rebuilt from a shorter form.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(r.m[i][j], m.m[i][j], 1e-5f) << i << "," << j;
    // Both cursors share one word of the parameter: the low 16 bits are for writing, the high 16
    // for reading.
    EXPECT_EQ(Param(kEvent, 1).m_ulA & 0xFFFFu, 49u) << "write cursor";
    EXPECT_EQ(Param(kEvent, 1).m_ulA >> 16, 49u) << "read cursor";

    // Writes that would pass the 128 bytes write nothing; reads there give
    // zeros; neither cursor moves.
    for (int k = 0; k < 3; ++k)
        Call()(2048, AI_C_ucKindWord, {e, 1, W::Cell(Call().Matrix(m))});
    // 49 + 28 + 28 = 105; one more matrix would end at 133, past 128.
    EXPECT_EQ(Param(kEvent, 1).m_ulA & 0xFFFFu, 105u) << "the third matrix does not fit";
    Call()(2040, AI_C_ucKindWord, {e, 1, W::Cell(Call().Vector(1.0f, 1.0f, 1.0f))});
    Call()(2040, AI_C_ucKindWord, {e, 1, W::Cell(Call().Vector(1.0f, 1.0f, 1.0f))});
    // 105 + 12 = 117; the second vector would end at 129, a single byte too far.
    EXPECT_EQ(Param(kEvent, 1).m_ulA & 0xFFFFu, 117u) << "the second vector does not fit";
    // A refused write does not close the stream: four bytes still fit, from 117 to 121.
    Call()(2039, AI_C_ucKindWord, {e, 1, W::Int(99)});
    EXPECT_EQ(Param(kEvent, 1).m_ulA & 0xFFFFu, 121u);
    for (int k = 0; k < 3; ++k)
        Call()(2046, AI_C_ucKindMatrix, {e, 1});
    // Two reads take the cursor from 49 to 105; the third would end at 133 and leaves it there.
    EXPECT_EQ(Param(kEvent, 1).m_ulA >> 16, 105u);
    const MTH_st_Matrix zero = Call()(2046, AI_C_ucKindMatrix, {e, 1}).Matrix();
    EXPECT_EQ(zero.m[3][0], 0.0f) << "a read past the end gives zeros";
    EXPECT_EQ(Param(kEvent, 1).m_ulA >> 16, 105u);
    Call()(2042, AI_C_ucKindWord, {e, 1});
    EXPECT_EQ(Param(kEvent, 1).m_ulA & 0xFFFFu, 0u);
}

TEST_F(EventFunctions, TheSeventeenthBufferSharesBufferZero)
{
    // Sixteen buffer parameters in one event use up the separate buffers, so the next one defined
    // has to share.
    Define(1, std::vector<u16>(16, 2033));
    ASSERT_EQ(Entry(1).m_ucParameterCount, 16);
    Define(2, {2033});
    ASSERT_EQ(Entry(2).m_ucParameterCount, 1);
    EXPECT_EQ(Param(2, 1).m_ucCode, AI_C_ucParamRecord);
    // The cursors belong to the parameter and not to the buffer: this write leaves event 1's read
    // cursor at 0, so the read below meets these same four bytes.
    Call()(2039, AI_C_ucKindWord, {2, 1, W::Int(0x5A5A)});
    EXPECT_EQ(Call()(2035, AI_C_ucKindWord, {1, 1}).Int(), 0x5A5A) << "the first buffer parameter of event 1";
}

TEST_F(EventFunctions, ARaiseRunsActiveOrListedHandlersAndTheirAliases)
{
    GAO_st_GameObject* a = Listener();
    // Inactive but registered, so b tells a raise that filters by activity from one that does not.
    GAO_st_GameObject* b = Listener(false);
    GAO_st_GameObject* c = Listener();
    // Never registered itself, so whatever runs when a list names it runs through the alias.
    GAO_st_GameObject* alias = Listener();
    for (GAO_st_GameObject* o : {a, b, c})
        Register(o, kEvent, 1);

    // A null list with count 0 raises for every registered object; the last cell limits the raise
    // to active ones. Handlers run latest registered first, hence c before a.
    Call()(2004, AI_C_ucKindWord, {W::Int(kEvent), 0, 0, W::Bool(true)});
    EXPECT_EQ(Handled(), (std::vector<GAO_st_GameObject*>{c, a})) << "active only";

    SeenCalls().clear();
    Call()(2004, AI_C_ucKindWord, {W::Int(kEvent), 0, 0, W::Bool(false)});
    EXPECT_EQ(Handled().size(), 3u);

    // The alias stands for b over events 30..50: a list naming it reaches b.
    const u32 aulB[] = {W::Object(b)};
    Call()(2000, AI_C_ucKindWord, {30, 50, W::Cell(Call().Block(std::vector<u32>(aulB, aulB + 1))), 1}, alias);
    const u32 aulList[] = {W::Object(alias), W::Object(a)};
    const u32 ulList = W::Cell(Call().Block(std::vector<u32>(aulList, aulList + 2)));
    SeenCalls().clear();
    // A listed raise follows the order of the list, and b runs although inactive because the last
    // cell is false.
    Call()(2004, AI_C_ucKindWord, {W::Int(kEvent), ulList, 2, W::Bool(false)});
    EXPECT_EQ(Handled(), (std::vector<GAO_st_GameObject*>{b, a}));

    SeenCalls().clear();
    Call()(1703, AI_C_ucKindWord, {W::Int(kEvent), W::Bool(false), ulList, 1});
    EXPECT_TRUE(Handled().empty()) << "the condition is false";
    // The list still holds a as its second object; the count of 1 keeps the raise from reaching
    // it.
    Call()(1703, AI_C_ucKindWord, {W::Int(kEvent), W::Bool(true), ulList, 1});
    EXPECT_EQ(Handled(), (std::vector<GAO_st_GameObject*>{b})) << "only the alias, the count being 1";

    SeenCalls().clear();
    Call()(2001, AI_C_ucKindWord, {30, 50, W::Cell(Call().Block(std::vector<u32>(aulB, aulB + 1))), 1}, alias);
    // The list names only the alias, which has no registration of its own once it stops standing
    // for b.
    Call()(2004, AI_C_ucKindWord, {W::Int(kEvent), ulList, 1, W::Bool(false)});
    EXPECT_TRUE(Handled().empty()) << "the alias was removed";

    // An array's elements are objects only in an array of objects (kind 12).
    const AI_st_ArrayHandle hInts = Call().Array(std::vector<u32>{W::Object(c), 1, 2}, 6);
    Call()(2021, AI_C_ucKindWord, {W::Int(kEvent), u32(hInts), W::Bool(false)});
    EXPECT_TRUE(Handled().empty()) << "an int array holds no objects";
    // 0x12340 names no object: that element is passed over and c, before it, still runs.
    const AI_st_ArrayHandle h = Call().Array(std::vector<u32>{W::Object(c), 0x12340}, 12);
    Call()(2021, AI_C_ucKindWord, {W::Int(kEvent), u32(h), W::Bool(false)});
    EXPECT_EQ(Handled(), (std::vector<GAO_st_GameObject*>{c}));
    Call()(2021, AI_C_ucKindWord, {W::Int(kEvent), u32(h + 1000), W::Bool(false)});
    // SeenCalls was not cleared, so the one call counted is still that of the raise before.
    EXPECT_EQ(Handled().size(), 1u) << "a handle naming no array raises nothing";

    // Takes the same event, entry and track cells that registered c.
    Call()(2003, AI_C_ucKindWord, {W::Int(kEvent), 1, 0}, c);
    SeenCalls().clear();
    Call()(2004, AI_C_ucKindWord, {W::Int(kEvent), 0, 0, W::Bool(false)});
    EXPECT_EQ(Handled(), (std::vector<GAO_st_GameObject*>{b, a}));
}

TEST_F(EventFunctions, AHandlerLearnsTheSenderAndTheEventAndTheSenderIsRestored)
{
    GAO_st_GameObject* listener = Listener();
    GAO_st_GameObject* first = Listener();
    GAO_st_GameObject* second = Listener();
    Register(listener, kEvent, 2);
    EXPECT_EQ(Call()(2023, AI_C_ucKindWord, {}).Word(), 0u) << "nothing raised yet";

    // The object running the raise becomes the sender its handler sees.
    Call()(2004, AI_C_ucKindWord, {W::Int(kEvent), 0, 0, 0}, first);
    Call()(2004, AI_C_ucKindWord, {W::Int(kEvent), 0, 0, 0}, second);
    ASSERT_EQ(SeenCalls().size(), 2u);
    EXPECT_EQ(SeenCalls()[0].m_aulCells[0], W::Object(first));
    EXPECT_EQ(SeenCalls()[1].m_aulCells[0], W::Object(second));
    EXPECT_EQ(SeenCalls()[1].m_aulCells[1], u32(kEvent));
    // -1 stands for no event being handled, so the id is put back along with the sender.
    EXPECT_EQ(AI_fn_lCurrentEvent(), -1);
    EXPECT_EQ(Call()(2023, AI_C_ucKindWord, {}).Word(), 0u) << "the sender before the raises";
}

TEST_F(EventFunctions, AStoredTextOutlivesTheCallersString)
{
    GAO_st_GameObject* listener = Listener();
    Register(listener, kEvent, 0);
    Define(kEvent, {2032});
    // The caller's temporary, then a string its variable holds and lets go.
    u32 ulVariable = 0;
    // The variable's hold keeps this string alive through the sweep of the first round, until the
    // second round frees it.
    AI_fn_lAssignString(&ulVariable, AI_fn_szNewTempString("held by a variable"), 0);
    const std::vector<std::pair<const char*, const char*>> cases{
        {AI_fn_szNewTempString("a temporary"), "a temporary"},
        {Trov::CellToPointer<const char>(ulVariable), "held by a variable"},
    };
    for (const auto& [szText, szExpected] : cases) {
        SeenCalls().clear();
        Call()(2031, AI_C_ucKindWord, {W::Int(kEvent), 1, W::Cell(szText)});
        // True only in the second round; the temporary of the first is left to the sweep.
        if (szText == Trov::CellToPointer<const char>(ulVariable))
            AI_fn_vFreePoolString(szText);
        // The pool reuses the free units.
        AI_fn_vSweepStrings();
        // Overwrites units that were given back: a parameter that had kept the caller's pointer
        // would now read as '#' characters.
        for (int k = 0; k < 8; ++k)
            AI_fn_szNewTempString("################################");
        Call()(2004, AI_C_ucKindWord, {W::Int(kEvent), 0, 0, 0});
        ASSERT_EQ(SeenCalls().size(), 1u) << szExpected;
        EXPECT_STREQ(Trov::CellToPointer<const char>(SeenCalls()[0].m_aulCells[2]), szExpected);
    }
    // Writing a value frees the slot's copy.
    const s32 lUnit = AI_fn_lPoolStringUnit(Trov::CellToPointer<const char>(Param(kEvent, 1).m_ulA));
    // A negative unit would make the address computed below point before the pool.
    ASSERT_GE(lUnit, 0);
    Call()(2016, AI_C_ucKindWord, {W::Int(kEvent), 1, 5});
    // The address is rebuilt from the unit number because the parameter now holds 5; -1 means that
    // no live string starts there.
    EXPECT_EQ(AI_fn_lPoolStringUnit(AI_g_pstStringPool->m_acUnits + lUnit * AI_C_ulStringUnitBytes), -1);
}

TEST_F(EventFunctions, ABlockIsCopiedOrPushedInBothModesAndOnlyWhenItFits)
{
    Define(kEvent, {2025});
    const std::vector<u32> bytes{0x11223344u, 0x55667788u, 0x0000AABBu};
    u32* pData = Call().Block(bytes);
    // Ten bytes, not a multiple of four, so the push has to round up to three words.
    Call()(2027, AI_C_ucKindWord, {W::Int(kEvent), 1, W::Cell(pData), 10});
    u32* pOut = Call().Block(std::vector<u32>(3, 0));
    EXPECT_EQ(Call()(2026, AI_C_ucKindWord, {W::Int(kEvent), 1, W::Cell(pOut)}).Word(), W::Cell(pOut));
    EXPECT_EQ(std::memcmp(pOut, pData, 10), 0);

    CallResult r = Call()(2028, AI_C_ucKindWord, {W::Int(kEvent), 1});
    // The block's words come first and its size in bytes, 10 and not 12, lies on top.
    EXPECT_EQ(r.m_aulStack, (std::vector<u32>{0x11223344u, 0x55667788u, 0x0000AABBu, 10u}));
    AI_g_ucCompiledMode = 1;
    r = Call()(2028, AI_C_ucKindWord, {W::Int(kEvent), 1});
    AI_g_ucCompiledMode = 0;
    // In compiled mode the block's address is pushed instead of its words. It equals pData, so the
    // parameter refers to the caller's block and holds no copy.
    EXPECT_EQ(r.m_aulStack, (std::vector<u32>{W::Cell(pData), 10u}));

    // Two cells of room: the three words do not fit, nothing is pushed.
    Call()(2027, AI_C_ucKindWord, {W::Int(kEvent), 1, W::Cell(pData), 12});
    m_pContext->m_pulStackTop = m_pContext->m_pulStackEnd - 2;
    u32* pBefore = m_pContext->m_pulStackTop;
    EXPECT_EQ(AI_fn_lEventPushBlock(kEvent, 1), 0);
    EXPECT_EQ(m_pContext->m_pulStackTop, pBefore);
}

// A block parameter is a cell and a count AI code chose: the block must hold
// the count when it is set and still hold it when it is copied or pushed, and
// the copy's destination must be script data that holds as many bytes.
// Whatever is refused writes nothing and pushes nothing.
TEST_F(EventFunctions, AForgedOrStaleBlockOrDestinationIsRefused)
{
    enum class Source { Held, Freed, MadeUp };
    enum class Destination { Script, ShortScript, EngineGlobal, EngineBlock, MadeUp };
    struct Row {
        const char* m_szName;
        Source m_eSource;
        s32 m_lSize;
        Destination m_eDestination;
        bool m_bSetRefused;  // the parameter keeps what it held (no block)
        bool m_bPushRefused;
    };
    // The first four rows spoil the source or its count, the last four only the destination, so in
    // those the set itself must succeed.
    const Row rows[] = {
        {"count past the source block", Source::Held, 4096, Destination::Script, true, true},
        {"negative count", Source::Held, -1, Destination::Script, true, true},
        {"source freed between set and copy", Source::Freed, 16, Destination::Script, false, true},
        {"made-up source", Source::MadeUp, 12, Destination::Script, true, true},
        {"destination shorter than the block", Source::Held, 16, Destination::ShortScript, false, false},
        {"destination an engine global", Source::Held, 16, Destination::EngineGlobal, false, false},
        {"destination an engine block", Source::Held, 16, Destination::EngineBlock, false, false},
        {"made-up destination", Source::Held, 16, Destination::MadeUp, false, false},
    };
    Define(kEvent, {2025});
    static u8 s_aucEngineGlobal[16];
    for (const Row& r : rows) {
        SCOPED_TRACE(r.m_szName);
        // Without this a refused set would leave the block of the row before, and the check for 0
        // would fail.
        AI_fn_vSetEventParamPair(kEvent, 1, 0, 0);

        auto* pSource = static_cast<u8*>(AI_fn_pvNewScriptData(16));
        // Any copied byte is 0x41 and stands out against the zeroed destinations.
        std::memset(pSource, 0x41, 16);
        const u32 ulSource = r.m_eSource == Source::MadeUp ? 0x12340u : W::Cell(pSource);
        Call()(2027, AI_C_ucKindWord, {W::Int(kEvent), 1, ulSource, u32(r.m_lSize)});
        EXPECT_EQ(Param(kEvent, 1).m_ulA, r.m_bSetRefused ? 0u : ulSource);

        std::memset(s_aucEngineGlobal, 0, sizeof s_aucEngineGlobal);
        auto* pEngine = static_cast<u8*>(ENG_fn_pAlignedAlloc16(64));
        std::memset(pEngine, 0, 64);
        u8* pScript = Call().Block(std::vector<u8>(r.m_eDestination == Destination::ShortScript ? 8 : 16, 0));
        u8* pDestination = r.m_eDestination == Destination::EngineGlobal  ? s_aucEngineGlobal
                           : r.m_eDestination == Destination::EngineBlock ? pEngine
                           : r.m_eDestination == Destination::MadeUp      ? Trov::CellToPointer<u8>(0x12340u)
                                                                          : pScript;
        // A made-up destination cannot be read back, so the unused script block is watched in its
        // place.
        const u8* const pWatched = r.m_eDestination == Destination::MadeUp ? pScript : pDestination;
        const u32 ulWatched = r.m_eDestination == Destination::ShortScript ? 8 : 16;
        // Freed after the set and after the destination is allocated; earlier, the allocator could
        // hand the same address out again and the stale cell would name a live block.
        if (r.m_eSource == Source::Freed)
            AI_fn_vFreeScriptData(pSource);
        // Called directly, without a call node to check cells first, so the refusal has to come
        // from the function itself.
        AI_fn_pEventCopyBlock(kEvent, 1, pDestination);
        EXPECT_EQ(std::count(pWatched, pWatched + ulWatched, u8(0)), ulWatched) << "nothing written";

        u32* pBefore = m_pContext->m_pulStackTop;
        const s32 lPushed = AI_fn_lEventPushBlock(kEvent, 1);
        if (r.m_bPushRefused) {
            EXPECT_EQ(lPushed, 0);
            EXPECT_EQ(m_pContext->m_pulStackTop, pBefore) << "nothing pushed";
        }
        // Drops what an accepted push left, so each row starts at the same stack height.
        m_pContext->m_pulStackTop = pBefore;
        ENG_fn_vAlignedFree16(pEngine);
        if (r.m_eSource != Source::Freed)
            AI_fn_vFreeScriptData(pSource);
    }
}

TEST_F(EventFunctions, TheTrackEntryOfAHandlerIsTheOneItHadBeforeTheRaise)
{
    GAO_st_GameObject* listener = Listener();
    Block(listener)->m_astTracks[0].m_ucState = 3;
    EXPECT_EQ(Call()(2022, AI_C_ucKindByte, {0}, listener).Word(), 3u) << "no handler runs: the current entry";
    EXPECT_FALSE(Call()(2029, AI_C_ucKindBool, {}, listener).Bool());

    // A model with one state, whose handler asks for its track's entry by 255 and by index 0, then
    // whether it runs as a handler.
    AI_st_Model* m = Model({Recording({CallOf(2022, {255}, AI_C_ucKindByte), CallOf(2022, {0}, AI_C_ucKindByte),
                                       CallOf(2029, {}, AI_C_ucKindBool)})});
    GAO_st_GameObject* o = Object(m);
    // 5 is no state of this model, so a handler that reads 5 can only have got the entry saved
    // before the raise.
    Block(o)->m_astTracks[0].m_ucState = 5;
    Call()(2002, AI_C_ucKindWord, {W::Int(kEvent), 0, 0}, o);
    Call()(2004, AI_C_ucKindWord, {W::Int(kEvent), 0, 0, 0});
    ASSERT_EQ(SeenCalls().size(), 1u);
    EXPECT_EQ(SeenCalls()[0].m_aulCells[0], 5u);
    EXPECT_EQ(SeenCalls()[0].m_aulCells[1], 5u);
    EXPECT_EQ(SeenCalls()[0].m_aulCells[2], 1u) << "the track runs as a handler";
    EXPECT_EQ(Block(o)->m_astTracks[0].m_ucState, 5) << "the entry is back";
}

}  // namespace
}  // namespace kova_test
