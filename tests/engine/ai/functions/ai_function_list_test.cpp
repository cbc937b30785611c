// The registration list and the table built from it: ids strictly
// ascending inside 10..3381, each at its own slot and nothing elsewhere;
// exactly the interface's ids registered, less those left out for a reason;
// the shared stubs under every id of their table; ids that keep neighbours'
// stubs callable; ids left empty stay null.
#include "tests/common/low_pages.h"
#include "engine/ai/ai_interpreter.h"
#include "engine/ai/ai_checked_functions.h"
#include "engine/ai/ai_condition_waits.h"
#include "engine/ai/ai_events.h"
#include "engine/ai/ai_messages.h"
#include "engine/ai/ai_module.h"
#include "engine/ai/ai_persistent.h"
#include "engine/ai/ai_requests.h"
#include "engine/ai/ai_string_pool.h"
#include "engine/ai/ai_text_read.h"
#include "engine/animation/skl_constraint_callbacks.h"
#include "engine/world/wor_module_records.h"
#include "engine/world/wor_world.h"
#include "engine/ai/functions/ai_function_adapter.h"
#include "engine/ai/functions/ai_maths_functions.h"
#include "engine/ai/functions/ai_system_functions.h"
#include "tests/common/error_log.h"
#include "tests/engine/ai/functions/ai_engine_call.h"

#include <sys/mman.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <tinyxml.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SWEEP_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(SWEEP_ASAN)
#define SWEEP_ASAN 1
#endif
#if SWEEP_ASAN
#include <sanitizer/asan_interface.h>
#endif

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include <algorithm>
#include <array>
#include <cstddef>
#include <chrono>
#include <iterator>
#include <map>
#include <set>
#include <vector>

namespace kova_test {
namespace {

using FunctionList = EngineCallTest;

TEST_F(FunctionList, IdsAscendInsideTheInterfaceAndFillTheirOwnSlotsOnly)
{
    u32 n = 0;
    const AI_st_EngineFunctionPair* p = AI_fn_pstGetEngineFunctionList(&n);
    ASSERT_GT(n, 0u);
    for (u32 i = 0; i < n; ++i) {
        EXPECT_GE(p[i].m_uwId, 10u);
        EXPECT_LE(p[i].m_uwId, 3381u);
        EXPECT_NE(p[i].m_pfnFunction, nullptr) << p[i].m_uwId;
        if (i) {
            EXPECT_LT(p[i - 1].m_uwId, p[i].m_uwId) << "at " << i;
        }
    }
    std::map<u32, AI_tdpfnEngineFunction> expected;
    for (u32 i = 0; i < n; ++i)
        expected[p[i].m_uwId & 0x1FFFu] = p[i].m_pfnFunction;
    EXPECT_EQ(sizeof m_pContext->m_stFunctions.m_apfnSlots / sizeof(AI_tdpfnEngineFunction), 3390u);
    for (u32 slot = 0; slot < AI_C_ulFunctionSlots; ++slot) {
        const auto it = expected.find(slot);
        EXPECT_EQ(m_pContext->m_stFunctions.m_apfnSlots[slot], it == expected.end() ? nullptr : it->second) << slot;
    }
}

// The stubs' ids are part of the fixed interface with the AI module.
TEST_F(FunctionList, EveryStubServesExactlyTheIdsOfItsTable)
{
    struct Stub {
        AI_tdpfnEngineFunction m_pfn;
        std::set<u32> m_Ids;
    };
    const Stub stubs[] = {
        {&AI_fn_ulAdapt<&AI_fn_vSysNothing>,
         {10,   11,   12,   15,   16,   25,   26,   30,   31,   36,   37,   67,   263,  264,  265,  454,  534,
          555,  556,  557,  558,  559,  560,  561,  562,  563,  564,  565,  566,  567,  570,  571,  572,  573,
          587,  588,  593,  594,  595,  598,  599,  612,  685,  700,  701,  708,  709,  717,  718,  790,  796,
          860,  866,  947,  962,  1054, 1055, 1275, 1276, 1279, 1318, 1361, 1362, 1363, 1457, 1505, 1539, 1630,
          1633, 1634, 1704, 1713, 1722, 1733, 1741, 1748, 1749, 1751, 1802, 1839, 1842, 1997, 2050, 2232, 2233,
          2354, 2371, 2382, 2387, 2510, 2514, 2519, 2528, 2529, 2532, 2533, 2539, 2540, 2542, 2578, 2582, 2584,
          2586, 2600, 2673, 2716, 2728, 2729, 2730, 2763, 2768, 2773, 2777, 2859, 3070, 3071, 3072, 3075, 3076,
          3082, 3381}},
        {&AI_fn_ulAdapt<&AI_fn_lSysZero>,
         {18,   27,   281,  1631, 1632, 1635, 1636, 1705, 1706, 1711, 1712, 1715, 1716, 1717, 1718,
          1721, 1740, 2513, 2579, 2585, 2587, 2700, 2701, 2702, 2703, 2704, 2705, 2707, 2708, 2710,
          2711, 2712, 2713, 2714, 2717, 2719, 2727, 2740, 2745, 2746, 2765, 2767, 2918, 3163, 3164}},
        {&AI_fn_ulAdapt<&AI_fn_bSysFalse>,
         {280,  540,  542,  545,  547,  549,  793,  1002, 1003, 1006, 1009, 1011, 1012, 1013, 1014, 1015, 1018, 1021, 1700,
          1701, 1708, 1710, 1728, 1731, 1743, 1747, 2517, 2518, 2541, 2706, 2715, 2718, 2721, 2738, 2769, 2919, 3144, 3148}},
        {&AI_fn_ulAdapt<&AI_fn_bSysTrue>, {66, 2724, 2726, 2731, 2732, 2733, 2734, 2739, 2743, 2799, 3143, 3147, 3378}},
        {&AI_fn_ulAdapt<&AI_fn_vSysReleaseString>, {13, 24, 33, 39, 1689, 2511, 2521, 2523, 2525, 2526, 2527}},
        {&AI_fn_ulAdapt<&AI_fn_vSysReleaseSecondString>, {28, 29, 2516, 2520, 2522, 2524}},
        {&AI_fn_ulAdapt<&AI_fn_lSysEcho>, {23, 1131}},
        {&AI_fn_ulAdapt<&AI_fn_lSysMinusOne>, {21, 2764, 2766, 2770, 2771, 2772}},
        {&AI_fn_ulAdapt<&AI_fn_szSysEmptyString>, {17, 20, 22, 38, 2512, 3073, 3074}},
        {&AI_fn_ulAdapt<&AI_fn_szSysNewEmptyString>, {1709, 1729, 1730, 1742, 1746}},
        {&AI_fn_ulAdapt<&AI_fn_ucSysMaxByte>, {1702, 1707, 1744, 1745}},
        {&AI_fn_ulAdapt<&AI_fn_lSysZeroShort>, {1348, 1720}},
        {&AI_fn_ulAdapt<&AI_fn_lSysTwo>, {2736, 2737}},
        {&AI_fn_ulAdapt<&AI_fn_fSysZero>, {682, 684}},
    };
    u32 n = 0;
    const AI_st_EngineFunctionPair* p = AI_fn_pstGetEngineFunctionList(&n);
    size_t ulAll = 0;
    for (const Stub& s : stubs) {
        std::set<u32> registered;
        for (u32 i = 0; i < n; ++i)
            if (p[i].m_pfnFunction == s.m_pfn)
                registered.insert(p[i].m_uwId);
        EXPECT_EQ(registered, s.m_Ids) << "stub serving id " << *s.m_Ids.begin();
        ulAll += s.m_Ids.size();
    }
    EXPECT_EQ(ulAll, 264u) << "the stub table's ids";
}

// Every id of the fixed interface with the AI module, as runs of ids.
struct IdRun {
    u16 m_uwFirst, m_uwLast;
};
constexpr IdRun kInterface[] = {
    {10, 18}, {20, 31}, {33, 54}, {56, 58}, {60, 67}, {110, 116}, {118, 235}, {237, 318}, {322, 397}, {408, 443},
    {452, 457}, {460, 471}, {473, 473}, {475, 479}, {482, 482}, {484, 485}, {488, 495}, {498, 502}, {505, 510},
    {512, 545}, {547, 552}, {554, 567}, {570, 595}, {598, 599}, {602, 602}, {611, 612}, {614, 614}, {621, 624},
    {650, 656}, {660, 660}, {663, 668}, {680, 693}, {700, 709}, {711, 714}, {716, 745}, {747, 774}, {779, 781},
    {783, 790}, {793, 816}, {850, 857}, {859, 860}, {862, 866}, {869, 871}, {900, 917}, {920, 939}, {946, 947},
    {951, 951}, {958, 971}, {1000, 1022}, {1030, 1064}, {1070, 1073}, {1075, 1076}, {1083, 1086}, {1088, 1088},
    {1090, 1108}, {1116, 1117}, {1127, 1145}, {1150, 1152}, {1155, 1161}, {1180, 1201}, {1205, 1210}, {1220, 1252},
    {1270, 1276}, {1278, 1284}, {1300, 1302}, {1304, 1308}, {1310, 1312}, {1314, 1320}, {1330, 1337}, {1339, 1340},
    {1342, 1343}, {1345, 1380}, {1400, 1439}, {1450, 1506}, {1510, 1580}, {1582, 1586}, {1600, 1609}, {1630, 1636},
    {1680, 1713}, {1715, 1718}, {1720, 1722}, {1728, 1731}, {1733, 1733}, {1735, 1773}, {1802, 1858}, {1861, 1864},
    {1900, 1912}, {1914, 1925}, {1927, 1934}, {1980, 2019}, {2021, 2043}, {2045, 2048}, {2050, 2100}, {2102, 2103},
    {2121, 2121}, {2200, 2206}, {2220, 2224}, {2226, 2240}, {2250, 2291}, {2300, 2310}, {2350, 2374}, {2377, 2411},
    {2413, 2466}, {2468, 2529}, {2532, 2533}, {2539, 2542}, {2570, 2570}, {2572, 2589}, {2600, 2611}, {2651, 2682},
    {2700, 2740}, {2742, 2743}, {2745, 2746}, {2750, 2777}, {2796, 2809}, {2850, 2861}, {2870, 2874}, {2881, 2881},
    {2900, 2919}, {3000, 3025}, {3045, 3078}, {3082, 3090}, {3100, 3108}, {3110, 3129}, {3143, 3148}, {3163, 3164},
    {3172, 3181}, {3192, 3207}, {3210, 3212}, {3220, 3225}, {3231, 3235}, {3259, 3268}, {3299, 3306}, {3308, 3310},
    {3378, 3381}
};

// Ids of the interface that have no function yet, with the reason.
struct LeftOut {
    std::vector<IdRun> m_Runs;
    const char* m_szWhy;
};
const LeftOut kLeftOut[] = {
    {{{1047, 1049}}, "object lists carry no key and no compound or plain flags; disc areas hold walls"},
    {{{1339, 1339}}, "the animation record holds a pointer where the function reads a 32-bit value"},
    {{{1342, 1342}, {3107, 3107}}, "no sampler of a channel relative to the root or of item extents"},
    {{{2480, 2481}, {2503, 2503}, {2509, 2509}, {3178, 3179}},
     "the joint-controller classes have no parameter of that shape"},
    {{{1692, 1692}, {1695, 1695}}, "no controller query service; no format for the query record"},
};

TEST_F(FunctionList, ExactlyTheInterfaceIdsHaveFunctionsLessThoseLeftOut)
{
    std::set<u32> expected;
    for (const IdRun& r : kInterface)
        for (u32 id = r.m_uwFirst; id <= r.m_uwLast; ++id)
            expected.insert(id);
    ASSERT_EQ(expected.size(), 2088u) << "the interface table itself";
    for (const LeftOut& l : kLeftOut)
        for (const IdRun& r : l.m_Runs)
            for (u32 id = r.m_uwFirst; id <= r.m_uwLast; ++id)
                EXPECT_EQ(expected.erase(id), 1u) << id << " is not an interface id (" << l.m_szWhy << ")";

    u32 n = 0;
    const AI_st_EngineFunctionPair* p = AI_fn_pstGetEngineFunctionList(&n);
    std::set<u32> registered;
    for (u32 i = 0; i < n; ++i)
        EXPECT_TRUE(registered.insert(p[i].m_uwId).second) << p[i].m_uwId << " twice";
    std::vector<u32> missing, extra;
    std::set_difference(expected.begin(), expected.end(), registered.begin(), registered.end(),
                        std::back_inserter(missing));
    std::set_difference(registered.begin(), registered.end(), expected.begin(), expected.end(),
                        std::back_inserter(extra));
    EXPECT_TRUE(missing.empty()) << "first id without function: " << (missing.empty() ? 0 : missing[0]);
    EXPECT_TRUE(extra.empty()) << "first id registered beyond the interface or left out: "
                               << (extra.empty() ? 0 : extra[0]);
}

TEST_F(FunctionList, IdsAmongStubsAreCallableAndEmptySlotsStayNull)
{
    EXPECT_TRUE(Call()(2724, AI_C_ucKindBool, {}).Bool());
    for (const u16 uwId : {1630, 1633}) {
        const CallResult r = Call()(uwId, AI_C_ucKindWord, {7});
        ASSERT_EQ(r.m_aulStack.size(), 1u) << uwId;
    }
    // No function answers for an empty slot: the id has none in the list.
    for (const u16 uwId : {546, 1047, 1048, 1049, 3311})
        EXPECT_EQ(m_pContext->m_stFunctions.m_apfnSlots[uwId], nullptr) << uwId;
}

// Ids whose count measures a block the AI code hands over (object cells,
// polygon points, a destination or a source of n bytes): a count past the
// block the engine's allocator made makes no call, logged once per id, and
// one that fits is called.
TEST_F(FunctionList, ACountPastTheBlockHandedOverMakesNoCall)
{
    ErrorLog log(Trov::LogWarning);
    u8* pBytes = Call().Block(std::vector<u8>(16, 0xAB));
    const u32 ulBytes = EngineCall::Cell(pBytes);
    const u32 ulPoints = EngineCall::Cell(Call().Block(std::vector<MTH_st_Vector3>(3)));
    const u32 ulA = EngineCall::Cell(Call().Vector(0, 0, -1)), ulB = EngineCall::Cell(Call().Vector(0, 0, 1));
    struct Case {
        u16 uwId;
        u8 ucKind;
        std::vector<u32> aulCells;
        u32 ulRefused;  // what the refused call answers
    };
    const Case cases[] = {
        {225, AI_C_ucKindShort, {5, ulBytes, 0, 0}, 0xFFFF},           // five object cells in four
        {231, AI_C_ucKindBool, {ulA, ulB, 4, ulPoints, 0}, 0},         // four points in three
        {231, AI_C_ucKindBool, {ulA, ulB, 0x7FFFFFFF, ulPoints, 0}, 0},
        {2860, AI_C_ucKindWord, {1, ulBytes, 17}, 0},                  // 17 bytes into 16
        {2860, AI_C_ucKindWord, {1, ulBytes, 0x7FFFFFFF}, 0},
        {2861, AI_C_ucKindWord, {1, ulBytes, 17}, 0},                  // 17 bytes out of 16
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uwId);
        EXPECT_EQ(Call()(c.uwId, c.ucKind, c.aulCells).Word(), c.ulRefused);
        EXPECT_EQ(log.Count("engine function " + std::to_string(c.uwId) + " not called"), 1u);
    }
    EXPECT_EQ(std::vector<u8>(pBytes, pBytes + 16), std::vector<u8>(16, 0xAB)) << "nothing written";
    // What fits is done: 16 bytes of a variable without a place are zeros.
    Call()(2860, AI_C_ucKindWord, {1, ulBytes, 16});
    EXPECT_EQ(std::vector<u8>(pBytes, pBytes + 16), std::vector<u8>(16, 0));
    const u16 uwCurve = u16(Call()(225, AI_C_ucKindShort, {4, ulBytes, 0, 0}).Word());
    EXPECT_NE(uwCurve, 0xFFFF);
    EXPECT_TRUE(AI_fn_bMathReleaseCurve(uwCurve));
}

// A refused call is said once per id while the AI runs, and again after the
// AI's close report forgets what was said: the next game hears its first
// refusal as the first game did.
TEST_F(FunctionList, ARefusedCallIsSaidAgainOnceTheAIHasClosed)
{
    ErrorLog log(Trov::LogWarning);
    const u32 ulBytes = EngineCall::Cell(Call().Block(std::vector<u8>(16, 0xAB)));
    const struct {
        const char* m_szWhy;
        std::vector<u32> m_aulCells;
        const char* m_szSaid;
    } rows[] = {
        {"past the block", {1, ulBytes, 17}, "its count names 17 bytes"},
        {"not handed out", {1, 0x12340u, 16}, "its block cell names memory the engine did not hand out"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.m_szWhy);
        const std::string oSaid = "engine function 2860 not called: " + std::string(r.m_szSaid);
        const size_t ulBefore = log.Count(oSaid);
        for (u32 ulGame = 1; ulGame <= 2; ++ulGame) {
            Call()(2860, AI_C_ucKindWord, r.m_aulCells);
            Call()(2860, AI_C_ucKindWord, r.m_aulCells);
            EXPECT_EQ(log.Count(oSaid), ulBefore + ulGame);
            AI_fn_vReportRepeatedErrors();
        }
    }
}

// A cell a function reads or writes a fixed number of bytes through (a
// vector, a matrix, a pair of roots) must name that many bytes the engine
// handed out, script data when written: a made-up number and a block too
// short are refused with the row's failure value and nothing is written, in
// the interpreter's call node and through the module's table alike.
TEST_F(FunctionList, ADataCellMustNameAsManyBytesAsItsFunctionReaches)
{
    ErrorLog log(Trov::LogError);
    const AI_tdpfnEngineFunction* ppfnModule = AI_fn_ppfnBuildCheckingTable(m_pContext);
    for (const bool bModule : {false, true}) {
        SCOPED_TRACE(bModule ? "module's table" : "call node");
        const u32 ulCoefficients = EngineCall::Cell(Call().Vector(1, -3, 2));  // roots 2 and 1
        auto* pfRoots = Call().Block(std::vector<f32>(2, 7.0f));
        auto* pShort = Call().Block(std::vector<f32>(4, 7.0f));
        const u32 ulShort = EngineCall::Cell(pShort + 3);  // 4 bytes of 16 left
        MTH_st_Matrix m{{{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}, {0, 0, 0, 1}}};
        const u32 ulMatrix = EngineCall::Cell(Call().Matrix(m));
        auto* pOut = Call().Vector(7, 7, 7);
        const u32 ulA = EngineCall::Cell(Call().Vector(0, 0, 0)), ulB = EngineCall::Cell(Call().Vector(3, 4, 0));
        struct Case {
            const char* szWhat;
            u16 uwId;
            u8 ucKind;
            std::vector<u32> aulCells;
            u32 ulAnswer;  // the word answered (a vector's first cell)
        };
        const Case cases[] = {
            {"roots written", 220, AI_C_ucKindWord, {ulCoefficients, EngineCall::Cell(pfRoots)}, 2},
            {"roots to a made-up number", 220, AI_C_ucKindWord, {ulCoefficients, 0x12340u}, 0},
            {"roots to 4 bytes", 220, AI_C_ucKindWord, {ulCoefficients, ulShort}, 0},
            {"coefficients from 4 bytes", 220, AI_C_ucKindWord, {ulShort, EngineCall::Cell(pfRoots)}, 0},
            {"vector written", 1901, AI_C_ucKindWord, {EngineCall::Cell(pOut), ulB}, 0},
            {"vector to 4 bytes", 1901, AI_C_ucKindWord, {ulShort, ulB}, 0},
            {"vector to a made-up number", 1901, AI_C_ucKindWord, {0x12340u, ulB}, 0},
            {"distance read", 181, AI_C_ucKindFloat, {ulA, ulB}, EngineCall::Float(5.0f)},
            {"distance from a made-up number", 181, AI_C_ucKindFloat, {ulA, 0x12340u}, 0},
            {"distance from 4 bytes", 181, AI_C_ucKindFloat, {ulShort, ulB}, 0},
            {"matrix row", 248, AI_C_ucKindVector, {ulMatrix}, EngineCall::Float(1.0f)},
            {"matrix row of 4 bytes", 248, AI_C_ucKindVector, {ulShort}, 0},
            {"matrix row of a made-up number", 248, AI_C_ucKindVector, {0x12340u}, 0},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.szWhat);
            std::fill(pShort, pShort + 4, 7.0f);
            u32 ulAnswer = 0;
            if (bModule) {
                AI_g_ucCompiledMode = 1;
                alignas(16) u32 aulResult[16] = {};
                alignas(16) u32 aulCells[8] = {};
                std::copy(c.aulCells.begin(), c.aulCells.end(), aulCells);
                const u32 ulWord = ppfnModule[c.uwId](aulResult, aulCells);
                ulAnswer = c.ucKind == AI_C_ucKindVector ? aulResult[0] : ulWord;
                AI_g_ucCompiledMode = 0;
            } else {
                const CallResult r = Call()(c.uwId, c.ucKind, c.aulCells);
                ulAnswer = c.ucKind == AI_C_ucKindVector ? EngineCall::Float(r.Vector().x) : r.Word();
            }
            EXPECT_EQ(ulAnswer, c.ulAnswer);
            EXPECT_EQ(std::vector<f32>(pShort, pShort + 4), std::vector<f32>(4, 7.0f)) << "nothing written";
        }
        EXPECT_EQ(pfRoots[0], 1.0f);
        EXPECT_EQ(pfRoots[1], 2.0f);
        EXPECT_EQ(pOut->x, 3.0f);
        EXPECT_EQ(pOut->y, 4.0f);
    }
    EXPECT_GE(log.Count("engine function 220 not called: argument cell 1 (0x00012340) names nothing"), 1u);
}

// An engine record a cell names by handle is read only where the engine
// keeps it: the same bytes forged by a script in its own memory (script
// data as model memory is, the value stack, the scratch area, a pool string,
// the module's data area) are refused with the failure value and logged,
// in the call node and through the module's table alike, and nothing of the
// forgery is read; the record in engine memory is read.
// A navigation shape of kind 5 in the program's image: one that is written
// (a global) and one that is constant.
alignas(16) NAV_st_NavShape g_stShapeInTheImage{};
constexpr auto kShapeBytes = [] {
    std::array<u8, sizeof(NAV_st_NavShape)> a{};
    a[offsetof(NAV_st_NavShape, m_uwKind)] = 5;
    return a;
}();
alignas(16) const std::array<u8, sizeof(NAV_st_NavShape)> kShapeInTheConstants = kShapeBytes;

TEST_F(FunctionList, AnEngineRecordForgedInScriptMemoryIsRefused)
{
    constexpr u16 kShapeFlags = 2402;  // reads the navigation shape's kind
    ErrorLog log(Trov::LogError);
    NAV_st_NavShape stShape{};
    stShape.m_uwKind = 5;
    std::vector<u8> forged(sizeof stShape);
    std::memcpy(forged.data(), &stShape, sizeof stShape);
    const auto Aligned = [](void* p) {
        return reinterpret_cast<u8*>((reinterpret_cast<uintptr_t>(p) + 15) & ~uintptr_t(15));
    };
    auto* pReal = static_cast<u8*>(ENG_fn_pAlignedAlloc16(sizeof stShape));
    // The real one is a shape of the current world, as the engine's are.
    WOR_st_World stWorld{};
    void* apSlots[1] = {pReal};
    stWorld.m_stNavShapeTable.m_pSlots = apSlots;
    stWorld.m_stNavShapeTable.m_ulCount = 1;
    WOR_g_CurrentWorld = &stWorld;
    u8* pScriptData = Call().Block(forged);
    u8* pStack = Aligned(m_pContext->m_pulStackBase + 64);
    u8* pScratch = Aligned(AI_g_aucScratch);
    const std::string text(sizeof stShape + 16, 'x');
    u8* pPool = Aligned(const_cast<char*>(AI_fn_szNewTempString(text.c_str())));
    void* pPage = MapLowPages(4096);
    ASSERT_NE(pPage, nullptr);
    ASSERT_TRUE(AI_fn_bSetModuleData(pPage, 4096));
    const struct {
        const char* what;
        u8* p;
        u32 answer;
    } cases[] = {
        {"the record in engine memory", pReal, 5},
        {"forged in script data", pScriptData, 0},
        {"forged on the value stack", pStack, 0},
        {"forged in the scratch area", pScratch, 0},
        {"forged in a pool string", pPool, 0},
        {"forged in the module's data area", static_cast<u8*>(pPage), 0},
        {"a global of the program", reinterpret_cast<u8*>(&g_stShapeInTheImage), 0},
        {"a constant of the program", const_cast<u8*>(kShapeInTheConstants.data()), 0},
    };
    const AI_tdpfnEngineFunction* ppfnModule = AI_fn_ppfnBuildCheckingTable(m_pContext);
    for (const bool bModule : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(bModule ? "module's table: " : "call node: ") + c.what);
            if (c.p != kShapeInTheConstants.data())
                std::memcpy(c.p, forged.data(), forged.size());
            const std::vector<u32> cells{EngineCall::Cell(c.p)};
            u32 ulAnswer = 0;
            if (bModule) {
                AI_g_ucCompiledMode = 1;
                alignas(16) u32 aulResult[16] = {};
                alignas(16) u32 aulCells[8] = {cells[0]};
                ulAnswer = ppfnModule[kShapeFlags](aulResult, aulCells);
                AI_g_ucCompiledMode = 0;
            } else {
                ulAnswer = Call()(kShapeFlags, AI_C_ucKindWord, cells).Word();
            }
            EXPECT_EQ(ulAnswer, c.answer);
        }
        std::memset(m_pContext->m_aucRefusalLogged, 0, sizeof m_pContext->m_aucRefusalLogged);
    }
    EXPECT_GE(log.Count("engine function 2402 not called"), 1u);
    AI_fn_bSetModuleData(nullptr, 0);
    ::munmap(pPage, 4096);
    WOR_g_CurrentWorld = nullptr;
    ENG_fn_vAlignedFree16(pReal);
}

// A block cell that lies in nothing the engine handed out holds nothing,
// whatever its count: a made-up number (no memory there) and a page of
// memory no allocator of the engine measures are refused, logged once per
// id, and that page is neither read into a result nor written (sorted).
TEST_F(FunctionList, ABlockCellOutsideWhatTheEngineHandedOutMakesNoCall)
{
    ErrorLog log(Trov::LogWarning | Trov::LogError);
    auto* pPage = static_cast<u8*>(MapLowPages(4096));
    ASSERT_NE(pPage, nullptr);
    std::memset(pPage, 0xAB, 4096);
    pPage[0] = 2;  // a chain of two
    const u32 ulPage = EngineCall::Cell(pPage);
    const u32 ulAxes = EngineCall::Cell(Call().Block(std::vector<u16>(8, 0x0123)));
    const u32 ulDirections = EngineCall::Cell(Call().Block(std::vector<MTH_st_Vector3>(2, {0, 1, 0})));
    const u32 ulPositions = EngineCall::Cell(Call().Block(std::vector<MTH_st_Vector3>(2, {0, 0, 1})));
    const u32 ulTwo = EngineCall::Cell(Call().Block(std::vector<u8>{2, 0, 1}));
    const u32 ulA = EngineCall::Cell(Call().Vector(0, 0, -1)), ulB = EngineCall::Cell(Call().Vector(0, 0, 1));
    struct Case {
        u16 uwId;
        u8 ucKind;
        std::vector<u32> aulCells;
    };
    for (const u32 ulBad : {0x12340u, ulPage}) {
        SCOPED_TRACE(ulBad);
        const Case cases[] = {
            {1314, AI_C_ucKindWord, {ulBad, ulAxes, ulDirections, ulPositions, 0, 0x81}},  // the chain
            {1315, AI_C_ucKindWord, {ulTwo, ulBad, ulDirections, ulPositions, 0, 0x81}},   // its axis words
            {231, AI_C_ucKindBool, {ulA, ulB, 3, ulBad, 0}},                                // polygon points
            {225, AI_C_ucKindShort, {2, ulBad, 0, 0}},                                      // object cells
            {905, AI_C_ucKindWord, {ulBad, 16}},                                            // a message block
            {2860, AI_C_ucKindWord, {1, ulBad, 16}},                                        // a destination
            {2861, AI_C_ucKindWord, {1, ulBad, 16}},                                        // a source
            {907, AI_C_ucKindWord, {ulBad, 2, 1, 0}},                                       // objects to post to
            {2000, AI_C_ucKindWord, {0, 1, ulBad, 2}},                                      // objects of an alias
            {2001, AI_C_ucKindWord, {0, 1, ulBad, 2}},
            {2004, AI_C_ucKindWord, {1, ulBad, 2, 0}},                                      // objects to raise for
            {1773, AI_C_ucKindWord, {ulBad, 2, 5, u32(-1)}},                                // values to find in
            {1921, AI_C_ucKindWord, {ulBad, 6, 2, 0}},                                      // values to sort
            {1922, AI_C_ucKindWord, {ulBad, 0, 2, 0}},                                      // records to sort
            {3308, AI_C_ucKindWord, {ulBad, 24}},                                          // six key bindings
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.uwId);
            Call()(c.uwId, c.ucKind, c.aulCells);
            // A block of a fixed size is refused by the call node, one the
            // function measures by its count by the function; once either way.
            EXPECT_EQ(log.Count("engine function " + std::to_string(c.uwId) +
                                " not called: its block cell names memory the engine did not hand out") +
                          log.Count("engine function " + std::to_string(c.uwId) + " not called: argument cell "),
                      1u);
        }
    }
    EXPECT_EQ(std::count(pPage + 1, pPage + 4096, 0xAB), 4095) << "nothing written";
    ::munmap(pPage, 4096);
    // The program's own memory may be read as the engine's constants, but
    // a function never writes or sorts it.
    static u32 s_aulProgram[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 9, 8, 7, 6, 5, 4};
    const std::vector<u32> before(std::begin(s_aulProgram), std::end(s_aulProgram));
    Call()(2860, AI_C_ucKindWord, {1, EngineCall::Cell(s_aulProgram), 16});
    Call()(1921, AI_C_ucKindWord, {EngineCall::Cell(s_aulProgram), 6, 16, 0});
    EXPECT_EQ(std::vector<u32>(std::begin(s_aulProgram), std::end(s_aulProgram)), before);
    // Nor a live block of the engine's own, which no script was handed as
    // data: it is only read.
    auto* pEngine = static_cast<u32*>(ENG_fn_pAlignedAlloc16(128));
    for (u32 i = 0; i < 32; ++i)
        pEngine[i] = 32 - i;
    const std::vector<u32> engineBefore(pEngine, pEngine + 32);
    const u32 ulEngine = EngineCall::Cell(pEngine);
    for (const Case& c : {Case{2860, AI_C_ucKindWord, {1, ulEngine, 16}}, Case{1921, AI_C_ucKindWord, {ulEngine, 6, 16, 0}},
                          Case{1922, AI_C_ucKindWord, {ulEngine, 1, 2, 0}}}) {
        SCOPED_TRACE(c.uwId);
        Call()(c.uwId, c.ucKind, c.aulCells);
        EXPECT_EQ(log.Count("engine function " + std::to_string(c.uwId) +
                            " not called: its block cell names memory the engine did not hand out"),
                  1u);
    }
    EXPECT_EQ(std::vector<u32>(pEngine, pEngine + 32), engineBefore);
    ENG_fn_vAlignedFree16(pEngine);
    // The running script's own locals (its context's value stack) and the
    // scratch area are its data, as they are for an assignment: written.
    ASSERT_NE(AI_g_pstContext, nullptr);
    ASSERT_NE(AI_g_pstContext->m_pulStackBase, nullptr);
    for (u32* pValues : {AI_g_pstContext->m_pulStackEnd - 16, reinterpret_cast<u32*>(AI_g_aucScratch)}) {
        for (u32 i = 0; i < 16; ++i)
            pValues[i] = 16 - i;
        Call()(1921, AI_C_ucKindWord, {EngineCall::Cell(pValues), 6, 16, 0});
        EXPECT_TRUE(std::is_sorted(pValues, pValues + 16));
    }
}

// A chain's joint axis words are data its count measures, not a text: words
// with no 0 among them reach the function, and a chain that counts more
// entries than a block holds is not read.
TEST_F(FunctionList, AChainsAxisWordsAreDataItsCountMeasures)
{
    ErrorLog log(Trov::LogError | Trov::LogWarning);
    const u32 ulAxes = EngineCall::Cell(Call().Block(std::vector<u16>(8, 0x0123)));
    const u32 ulDirections = EngineCall::Cell(Call().Block(std::vector<MTH_st_Vector3>(2, {0, 1, 0})));
    const u32 ulPositions = EngineCall::Cell(Call().Block(std::vector<MTH_st_Vector3>(2, {0, 0, 1})));
    const u32 ulTwo = EngineCall::Cell(Call().Block(std::vector<u8>{2, 0, 1}));
    const u32 ulThree = EngineCall::Cell(Call().Block(std::vector<u8>{3, 0, 1, 2}));
    for (const u16 uwId : {u16(1314), u16(1315)}) {
        SCOPED_TRACE(uwId);
        const std::string line = "engine function " + std::to_string(uwId) + " not called";
        Call()(uwId, AI_C_ucKindWord, {ulTwo, ulAxes, ulDirections, ulPositions, 0, 0x81});
        EXPECT_EQ(log.Count(line), 0u) << "axis words are not a text";
        EXPECT_EQ(Call()(uwId, AI_C_ucKindWord, {ulThree, ulAxes, ulDirections, ulPositions, 0, 0x81}).Word(), 0u);
        EXPECT_EQ(log.Count(line + ": its count names 36 bytes"), 1u) << "three directions in a block of two";
    }
}

// Every registered id called as wrong AI code calls it, each case in a child
// process of its own so that a crash costs that id, not the sweep: (a) by a
// node of another result kind, (b) with every pointer cell null, (c) with
// every cell all ones, (d) with every other cell a count of 0, -1 and
// 2^31-1, (e) as translated code calls it, through the table an AI module is
// handed (no call node: six cells and the result storage), with every cell
// null and with every cell all ones. No call may crash, and none may run past 100 ms of processor time
// (the child's profiling timer stops it: a bound on the call's work, which
// an unbounded loop over a count cannot keep). A call the frame refuses
// logs the id.
namespace sweep {

constexpr u32 kAllOnes = 0xFFFFFFFFu;

// Foreign: every pointer cell a number that looks mapped but names nothing
// the engine handed out. Short: every pointer cell 4 bytes before the end of
// a live 16-byte block of script data, too short for a vector. LiveObject:
// as Valid, but every cell naming an engine record names the live game
// object instead, an engine block of another kind.
enum class Fill { Valid, Null, AllOnes, Count, Foreign, Short, LiveObject };
constexpr u32 kForeign = 0x12340u;
struct Case {
    const char* m_szName;
    Fill m_eFill;
    bool m_bOtherKind;
    u32 m_ulCount;
    bool m_bModuleTable = false;
};

// What the children report through memory shared with the test.
struct Shared {
    u32 m_ulAt;           // index of the row being called
    u32 m_ulUnlogged;     // refused calls without their log line
    u32 m_ulFirstUnlogged;
    u32 m_ulReached;      // calls that ran past the cell checks into their function
    u32 m_ulSlowestAt;    // the call that took longest, and how long (wall clock)
    u64 m_ullSlowestNs;
    u32 m_ulOver10ms;     // calls past 10 ms of wall clock, the first of them
    u32 m_aulOver10ms[8];
    // The same in processor time, which a loaded machine does not stretch.
    u32 m_ulCpuSlowestAt;
    u64 m_ullCpuSlowestNs;
    u32 m_ulCpuOver10ms;
};

// A child whose call takes past its processor time dies of SIGPROF and is
// counted as slow. A sanitizer's error report takes processor time too
// (symbolizing): a child that reaches one must end as the crash it is, so the
// limit is not applied while a report is being written.
void OnProfileLimit(int)
{
#if SWEEP_ASAN
    if (__asan_report_present())
        return;
#endif
    std::signal(SIGPROF, SIG_DFL);
    std::raise(SIGPROF);
}

void LimitByProcessorTime()
{
    std::signal(SIGPROF, OnProfileLimit);
}

u64 ThreadCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return u64(t.tv_sec) * 1'000'000'000u + u64(t.tv_nsec);
}

// Times one call into the shared record.
template <typename F>
void Timed(Shared* pShared, u32 ulAt, F call)
{
    const auto t0 = std::chrono::steady_clock::now();
    const u64 ullCpu0 = ThreadCpuNs();
    call();
    const u64 ullCpu = ThreadCpuNs() - ullCpu0;
    const auto ns = u64(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count());
    pShared->m_ulCpuOver10ms += ullCpu > 10'000'000u;
    if (ullCpu > pShared->m_ullCpuSlowestNs) {
        pShared->m_ullCpuSlowestNs = ullCpu;
        pShared->m_ulCpuSlowestAt = ulAt;
    }
    if (ns > 10'000'000u && pShared->m_ulOver10ms++ < std::size(pShared->m_aulOver10ms))
        pShared->m_aulOver10ms[pShared->m_ulOver10ms - 1] = ulAt;
    if (ns > pShared->m_ullSlowestNs) {
        pShared->m_ullSlowestNs = ns;
        pShared->m_ulSlowestAt = ulAt;
    }
}

// The node kind a row's own result is read with, and another one.
u8 OwnKind(const AI_st_EngineFunctionPair& r) { return r.m_stKinds.m_ucHidden ? AI_C_ucKindMatrix : AI_C_ucKindWord; }
u8 OtherKind(const AI_st_EngineFunctionPair& r) { return r.m_stKinds.m_ucHidden ? AI_C_ucKindWord : AI_C_ucKindVector; }

// Ids whose pointer cells name XML nodes: a valid cell is a real element
// (those between take the slot of an attribute, which a zero block is).
bool TakesXmlNodes(u16 uwId) { return (uwId >= 3110 && uwId <= 3118) || (uwId >= 3125 && uwId <= 3128); }

// Whether the call node refuses the cells; ulRoom is what a Foreign or Short
// cell holds (0 and 4).
bool Refused(const AI_st_EngineFunctionPair& r, const u32* pulCells, Fill eFill)
{
    for (u32 i = 0; i < 6; ++i)
        if ((r.m_stKinds.m_ucPointers >> i) & 1u)
            if (pulCells[i] == kAllOnes || (pulCells[i] == 0 && !((r.m_stKinds.m_ucNullable >> i) & 1u)))
                return true;
    const u32 ulRoom = eFill == Fill::Foreign ? 0 : eFill == Fill::Short ? 4 : ~0u;
    for (u32 i = 0; i < 6; ++i)
        if ((r.m_stKinds.m_ucData >> i) & 1u && r.m_stKinds.m_auwDataBytes[i] > ulRoom)
            return true;
    return false;
}

}  // namespace sweep

// The world the children call in: each child makes its own, so that the
// loader's and the file devices' threads are its own too.
class SweepWorld : public EngineCallWorldTest {
public:
    void TestBody() override {}
    // Every store AI start makes, so that a call meets what the game gives
    // it: the string pool, messages, events, waits, the persistent store and
    // requests (the array table comes with the context). The child's exit
    // frees them.
    void MakeStores()
    {
        ASSERT_TRUE(AI_fn_bCreateStringPool());
        ASSERT_TRUE(AI_fn_bCreateMessageStore());
        ASSERT_TRUE(AI_fn_bCreateEventStore());
        ASSERT_TRUE(AI_fn_bCreateConditionWaits());
        ASSERT_TRUE(AI_fn_bCreatePersistentStore());
        ASSERT_TRUE(AI_fn_bCreateRequestPool());
    }
    // The refusals to count: the frame's, of cells and of counts.
    static constexpr u32 kRefusalLevels = Trov::LogError | Trov::LogWarning;
    // Calls rows from ulFrom on; answers when done.
    void CallRows(const sweep::Case& c, const std::vector<AI_st_EngineFunctionPair>& rows, u32 ulFrom,
                  sweep::Shared* pShared)
    {
        SetUp();
        MakeStores();
        // The game decides its language at start-up, loading the localized
        // texts, before any script runs; a child asks as id 1370 does, so
        // that the settings' one read per process is not timed as a call.
        for (const AI_st_EngineFunctionPair& r : rows)
            if (r.m_uwId == 1370) {
                alignas(16) u32 aulNone[8] = {};
                r.m_pfnFunction(nullptr, aulNone);
            }
        KovaTools::GameObject object;
        object.identityFlags = 0x2;
        GAO_st_GameObject* pObject = Objects({object})[0];
        ErrorLog log;
        ErrorLog refusals(kRefusalLevels);
        // The module's table, as the boot block hands it; a module runs in
        // compiled mode.
        const AI_tdpfnEngineFunction* ppfnModule = AI_fn_ppfnBuildCheckingTable(m_pContext);
        if (c.m_bModuleTable)
            AI_g_ucCompiledMode = 1;
        for (u32 i = ulFrom; i < rows.size(); ++i) {
            const AI_st_EngineFunctionPair& r = rows[i];
            pShared->m_ulAt = i;
            // A fresh block for every call: a wrong call may free or keep
            // what it was given.
            // Script data, as a script's cells name; an XML node lives in the
            // engine's own memory.
            auto* pBlock = static_cast<u8*>(sweep::TakesXmlNodes(r.m_uwId) ? ENG_fn_pAlignedAlloc16(4096)
                                                                            : AI_fn_pvNewScriptData(4096));
            std::memset(pBlock, 0, 4096);
            auto* pShort = static_cast<u8*>(AI_fn_pvNewScriptData(16));
            std::memset(pShort, 0, 16);
            if (sweep::TakesXmlNodes(r.m_uwId))
                new (pBlock) TiXmlElement("node");
            u32 aulCells[6];
            for (u32 n = 0; n < 6; ++n) {
                const bool bPointer = (r.m_stKinds.m_ucPointers >> n) & 1u;
                const bool bObject = (r.m_stKinds.m_ucObjects >> n) & 1u;
                const u32 ulValid = bObject ? Trov::PointerToCell(pObject) : Trov::PointerToCell(pBlock);
                switch (c.m_eFill) {
                case sweep::Fill::Valid:
                    aulCells[n] = bPointer ? ulValid : 0;
                    break;
                case sweep::Fill::Null:
                    aulCells[n] = 0;
                    break;
                case sweep::Fill::AllOnes:
                    aulCells[n] = sweep::kAllOnes;
                    break;
                case sweep::Fill::Count:
                    aulCells[n] = bPointer ? ulValid : c.m_ulCount;
                    break;
                case sweep::Fill::Foreign:
                    aulCells[n] = bPointer ? sweep::kForeign : 0;
                    break;
                case sweep::Fill::Short:
                    aulCells[n] = bPointer ? Trov::PointerToCell(pShort + 12) : 0;
                    break;
                case sweep::Fill::LiveObject:
                    aulCells[n] = (r.m_stKinds.m_ucRecords >> n) & 1u ? Trov::PointerToCell(pObject)
                                  : bPointer                          ? ulValid
                                                                      : 0;
                    break;
                }
            }
            const u8 ucKind = c.m_bOtherKind ? sweep::OtherKind(r) : sweep::OwnKind(r);
            // A result through the hidden pointer leaves five argument cells.
            const bool bHidden = ucKind == AI_C_ucKindMatrix || ucKind == AI_C_ucKindVector;
            const std::vector<u32> cells(aulCells, aulCells + (bHidden ? 5 : 6));
            const std::string refusal = "engine function " + std::to_string(r.m_uwId) + " not called";
            const size_t ulLogged = log.Count(refusal);
            std::memset(m_pContext->m_aucRefusalLogged, 0, sizeof m_pContext->m_aucRefusalLogged);
            refusals.Errors().clear();
            itimerval stTimer{};
            stTimer.it_value.tv_usec = 100 * 1000;
            setitimer(ITIMER_PROF, &stTimer, nullptr);
            alarm(60);  // a call blocked without working: only a backstop
            sweep::Timed(pShared, i, [&] {
                if (c.m_bModuleTable) {
                    m_pContext->m_pstRunningObject = pObject;
                    m_pContext->m_pstTargetObject = pObject;
                    alignas(16) u32 aulResult[16] = {};
                    if (const AI_tdpfnEngineFunction pfn = ppfnModule[r.m_uwId])
                        pfn(aulResult, aulCells);
                } else {
                    Call()(r.m_uwId, ucKind, cells, pObject);
                }
            });
            alarm(0);
            stTimer.it_value.tv_usec = 0;
            setitimer(ITIMER_PROF, &stTimer, nullptr);
            if (sweep::Refused(r, aulCells, c.m_eFill) && log.Count(refusal) == ulLogged && !pShared->m_ulUnlogged++)
                pShared->m_ulFirstUnlogged = r.m_uwId;
            // Reached: no refusal of its cells or counts logged (the frame
            // logs an id's refusal once: the child forgets that before each call).
            pShared->m_ulReached += refusals.Count(refusal) == 0;
            // The next call starts as AI code would: a fresh stack, no stop.
            m_pContext->m_ucStop = 0;
            m_pContext->m_ucFailed = 0;
        }
    }
};

// The UTF-16 formats (ids 1245-1250) with what the sweep's empty format never
// reaches: '*' widths and precisions of 2^31-1, and %s and %S arguments that
// name a freed block, a block without a terminator, a constant of the program
// and the narrow empty text. Every format with every such value in every
// argument, in children as above.
namespace sweep {

struct FormatCall {
    u16 m_uwId;
    const char16_t* m_wszFormat;
    u32 m_ulFill;  // index into the values
};
constexpr const char16_t* kFormats[] = {u"%*d", u"%.*d", u"%*.*d", u"%*x", u"%-*u", u"%*s", u"%.*s",
                                        u"%s",  u"%S",   u"%*S",   u"%s|%s", u"%*c"};
const char kConstant[10] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
constexpr const char* kFillNames[] = {"2^31-1", "a freed block", "an unterminated block", "a program constant",
                                      "the narrow empty text"};

}  // namespace sweep

class FormatSweepWorld : public SweepWorld {
public:
    void CallFormats(const std::vector<sweep::FormatCall>& calls, u32 ulFrom, sweep::Shared* pShared)
    {
        SetUp();
        MakeStores();
        ErrorLog refusals(kRefusalLevels);
        auto* pUnterminated = static_cast<char*>(ENG_fn_pAlignedAlloc16(8));
        std::memset(pUnterminated, 'x', 8);
        auto* pFreed = static_cast<char*>(ENG_fn_pAlignedAlloc16(64));
        std::memset(pFreed, 'f', 64);
        ENG_fn_vAlignedFree16(pFreed);
        const u32 aulValues[] = {0x7FFFFFFFu, Trov::PointerToCell(pFreed), Trov::PointerToCell(pUnterminated),
                                 Trov::PointerToCell(sweep::kConstant), Trov::PointerToCell(AI_C_szEmptyString)};
        for (u32 i = ulFrom; i < calls.size(); ++i) {
            const sweep::FormatCall& f = calls[i];
            pShared->m_ulAt = i;
            const u32 ulFormat =
                Trov::PointerToCell(AI_fn_wszNewTempWideString(reinterpret_cast<const u16*>(f.m_wszFormat)));
            const u32 v = aulValues[f.m_ulFill];
            std::memset(m_pContext->m_aucRefusalLogged, 0, sizeof m_pContext->m_aucRefusalLogged);
            refusals.Errors().clear();
            itimerval stTimer{};
            stTimer.it_value.tv_usec = 100 * 1000;
            setitimer(ITIMER_PROF, &stTimer, nullptr);
            alarm(60);
            u32 ulText = 0;
            sweep::Timed(pShared, i, [&] { ulText = Call()(f.m_uwId, AI_C_ucKindWord, {ulFormat, v, v}).Word(); });
            alarm(0);
            stTimer.it_value.tv_usec = 0;
            setitimer(ITIMER_PROF, &stTimer, nullptr);
            pShared->m_ulReached +=
                ulFormat && refusals.Count("engine function " + std::to_string(f.m_uwId) + " not called") == 0;
            AI_fn_vFreeTempString(Trov::CellToPointer(ulText));
            AI_fn_vFreeTempString(Trov::CellToPointer(ulFormat));
        }
    }
};

TEST(FunctionSweep, WideFormatsWithHugeWidthsAndTextsTheEngineNeverHandedOut)
{
    std::vector<sweep::FormatCall> calls;
    for (u16 uwId = 1245; uwId <= 1250; ++uwId)
        for (const char16_t* wszFormat : sweep::kFormats)
            for (u32 ulFill = 0; ulFill < std::size(sweep::kFillNames); ++ulFill)
                calls.push_back({uwId, wszFormat, ulFill});
    auto* pShared = static_cast<sweep::Shared*>(
        mmap(nullptr, sizeof(sweep::Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(pShared, MAP_FAILED);
    *pShared = {};
    std::vector<std::string> crashed, longCalls;
    for (u32 ulFrom = 0; ulFrom < calls.size();) {
        std::fflush(nullptr);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            {
                sweep::LimitByProcessorTime();
                FormatSweepWorld world;
                world.CallFormats(calls, ulFrom, pShared);
            }
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
            break;
        const u32 at = pShared->m_ulAt;
        ASSERT_LT(at, calls.size());
        const sweep::FormatCall& f = calls[at];
        std::string what = std::to_string(f.m_uwId) + " ";
        for (const char16_t* p = f.m_wszFormat; *p; ++p)
            what += char(*p);
        what += std::string(" with ") + sweep::kFillNames[f.m_ulFill];
        if (WIFSIGNALED(status) && (WTERMSIG(status) == SIGPROF || WTERMSIG(status) == SIGALRM))
            longCalls.push_back(what);
        else
            crashed.push_back(what);
        ulFrom = at + 1;
    }
    const auto list = [](const std::vector<std::string>& v) {
        std::string s;
        for (const std::string& w : v)
            s += "\n  " + w;
        return s;
    };
    EXPECT_TRUE(crashed.empty()) << crashed.size() << " crashed or reported:" << list(crashed);
    EXPECT_TRUE(longCalls.empty()) << longCalls.size() << " past 100 ms:" << list(longCalls);
    EXPECT_GT(pShared->m_ulReached, 0u) << "no call reached the formatter";
    const sweep::FormatCall& slowest = calls[pShared->m_ulSlowestAt];
    const sweep::FormatCall& busiest = calls[pShared->m_ulCpuSlowestAt];
    std::printf("%zu format calls: %u reached the formatter, %zu crashed, %zu past 100 ms; %u past 10 ms of wall clock, "
                "slowest %.3f ms (%u, fill %s); %u past 10 ms of processor time, most %.3f ms (%u, fill %s)\n",
                calls.size(), pShared->m_ulReached, crashed.size(), longCalls.size(), pShared->m_ulOver10ms,
                double(pShared->m_ullSlowestNs) / 1e6, u32(slowest.m_uwId), sweep::kFillNames[slowest.m_ulFill],
                pShared->m_ulCpuOver10ms, double(pShared->m_ullCpuSlowestNs) / 1e6, u32(busiest.m_uwId),
                sweep::kFillNames[busiest.m_ulFill]);
    munmap(pShared, sizeof(sweep::Shared));
}

TEST(FunctionSweep, NoRegisteredIdCrashesOrRunsOnWithWrongCells)
{
    const std::vector<AI_st_EngineFunctionPair> rows = EngineFunctionList();
    auto* pShared = static_cast<sweep::Shared*>(
        mmap(nullptr, sizeof(sweep::Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(pShared, MAP_FAILED);

    const sweep::Case cases[] = {
        {"other result kind", sweep::Fill::Valid, true, 0},
        {"pointer cells null", sweep::Fill::Null, false, 0},
        {"cells all ones", sweep::Fill::AllOnes, false, 0},
        {"count 0", sweep::Fill::Count, false, 0},
        {"count -1", sweep::Fill::Count, false, sweep::kAllOnes},
        {"count 2^31-1", sweep::Fill::Count, false, 0x7FFFFFFFu},
        {"count -2^31", sweep::Fill::Count, false, 0x80000000u},
        {"module's table, count -2^31", sweep::Fill::Count, false, 0x80000000u, true},
        {"module's table, count 2^31-1", sweep::Fill::Count, false, 0x7FFFFFFFu, true},
        {"module's table, cells null", sweep::Fill::Null, false, 0, true},
        {"module's table, cells all ones", sweep::Fill::AllOnes, false, 0, true},
        {"pointer cells 0x12340", sweep::Fill::Foreign, false, 0},
        {"pointer cells 4 bytes before a 16-byte block's end", sweep::Fill::Short, false, 0},
        {"module's table, pointer cells 0x12340", sweep::Fill::Foreign, false, 0, true},
        {"module's table, pointer cells 4 bytes before a 16-byte block's end", sweep::Fill::Short, false, 0, true},
        {"record cells a live game object", sweep::Fill::LiveObject, false, 0},
        {"module's table, record cells a live game object", sweep::Fill::LiveObject, false, 0, true},
    };
    std::string table;
    for (const sweep::Case& c : cases) {
        std::vector<u16> crashed, long_calls;
        *pShared = {};
        u32 ulFrom = 0;
        while (ulFrom < rows.size()) {
            std::fflush(nullptr);
            const pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                {
                    sweep::LimitByProcessorTime();
                    SweepWorld world;
                    world.CallRows(c, rows, ulFrom, pShared);
                }
                _exit(0);
            }
            int status = 0;
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
                break;
            const u32 at = pShared->m_ulAt;
            ASSERT_LT(at, rows.size());
            if (WIFSIGNALED(status) && (WTERMSIG(status) == SIGPROF || WTERMSIG(status) == SIGALRM))
                long_calls.push_back(rows[at].m_uwId);
            else
                crashed.push_back(rows[at].m_uwId);
            ulFrom = at + 1;
        }
        auto list = [](const std::vector<u16>& ids) {
            std::string s;
            for (u16 id : ids)
                s += " " + std::to_string(id);
            return s;
        };
        std::string over;
        for (u32 k = 0; k < std::min<u32>(pShared->m_ulOver10ms, std::size(pShared->m_aulOver10ms)); ++k)
            over += " " + std::to_string(rows[pShared->m_aulOver10ms[k]].m_uwId);
        char szSlowest[160];
        std::snprintf(szSlowest, sizeof szSlowest,
                      "; slowest %.3f ms (id %u); %u past 10 ms of processor time, most %.3f ms (id %u)",
                      double(pShared->m_ullSlowestNs) / 1e6, u32(rows[pShared->m_ulSlowestAt].m_uwId),
                      pShared->m_ulCpuOver10ms, double(pShared->m_ullCpuSlowestNs) / 1e6,
                      u32(rows[pShared->m_ulCpuSlowestAt].m_uwId));
        table += std::string(c.m_szName) + ": " + std::to_string(pShared->m_ulReached) + " of " +
                 std::to_string(rows.size()) + " reached their function; " + std::to_string(crashed.size()) +
                 " crashed," + list(crashed) + "; " + std::to_string(long_calls.size()) + " past 100 ms," +
                 list(long_calls) + "; " + std::to_string(pShared->m_ulUnlogged) + " refused unlogged; " +
                 std::to_string(pShared->m_ulOver10ms) + " past 10 ms of wall clock," + over + szSlowest + "\n";
        EXPECT_GT(pShared->m_ulReached, 0u) << c.m_szName << ": no call reached its function";
        EXPECT_TRUE(crashed.empty()) << c.m_szName << ":" << list(crashed);
        EXPECT_TRUE(long_calls.empty()) << c.m_szName << ":" << list(long_calls);
        EXPECT_EQ(pShared->m_ulUnlogged, 0u) << c.m_szName << ", first " << pShared->m_ulFirstUnlogged;
    }
    std::printf("%s", table.c_str());
    munmap(pShared, sizeof(sweep::Shared));
}

// A cell the engine allocated for something else (a game object of the
// store) is no record a script may hand over as a callback: the list stays
// empty and a later test calls through nothing. What the object's first
// words hold (its holder count, its flags) are numbers a script sets.
TEST_F(FunctionList, AGameObjectIsNoCallbackRecord)
{
    GAO_st_GameObject stObject{};
    GAO_st_GameObject* o = Call().Block(std::vector<GAO_st_GameObject>{stObject});
    ASSERT_NE(o, nullptr);
    o->m_uwRefCount = 1;
    o->m_ulIdentityFlags = 0x41;
    const u32 before = SKL_fn_ulConstraintCallbackCount();
    Call()(3045, AI_C_ucKindWord, {EngineCall::Object(o)});
    EXPECT_EQ(SKL_fn_ulConstraintCallbackCount(), before);
    MTH_st_Vector3* v = Call().Vector(1.0f, 2.0f, 3.0f);
    Call()(3049, AI_C_ucKindBool, {2, EngineCall::Cell(v), EngineCall::Float(0.0f)});
    Call()(3046, AI_C_ucKindWord, {EngineCall::Object(o)});
}

// A game object is an engine block, but no record of any other kind: handed
// where a timeline, a model, an animated value, a bank, view settings, a hit
// or a query is taken, it is refused or read as plain numbers, never
// followed. Its bytes here are a pattern that names no memory, so a function
// that follows them shows.
TEST_F(FunctionList, AGameObjectIsNoRecordOfAnotherKind)
{
    GAO_st_GameObject stObject;
    std::memset(static_cast<void*>(&stObject), 0x41, sizeof stObject);
    stObject.m_uwRefCount = 1;
    GAO_st_GameObject* o = Call().Block(std::vector<GAO_st_GameObject>{stObject});
    ASSERT_NE(o, nullptr);
    const u32 x = EngineCall::Object(o);
    const u32 f1 = EngineCall::Float(1.0f);
    const struct {
        u16 uwId;
        std::vector<u32> aulCells;
    } cases[] = {
        {47, {x}},          {48, {x, 0}},          {49, {x, 0}},          {232, {x, f1}},
        {234, {x, f1, 0, f1}}, {711, {0, x, 0, 0}}, {1251, {0, x, 0}},    {1252, {0, x, 0}},
        {1606, {x}},        {1608, {x}},           {1772, {0, x, 1}},     {2066, {x}},
        {2070, {x}},        {2071, {x, 0}},        {2072, {x}},           {2097, {x, 0}},
        {2098, {x, 0}},     {2099, {x, 0}},        {2100, {x, 0, 0}},     {2200, {x, 0}},
        {2605, {0, x, 0, 0, 0}},
    };
    GTEST_FLAG_SET(death_test_style, "fast");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uwId);
        EXPECT_EXIT(
            {
                Call()(c.uwId, AI_C_ucKindWord, c.aulCells);
                std::_Exit(0);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

// A navigation shape is taken only while it is one of the current world's:
// a block of the engine's of a shape's size filled with a pattern, and a
// shape the world has let go of, are written by neither mode; the world's
// own shape is, and reads back.
TEST_F(FunctionList, AShapeCellNamesALiveShapeOfTheWorld)
{
    constexpr u16 kSetMask = 2404, kGetMask = 2406;
    auto* pLive = static_cast<NAV_st_NavShape*>(ENG_fn_pAlignedAlloc16(sizeof(NAV_st_NavShape)));
    auto* pLetGo = static_cast<NAV_st_NavShape*>(ENG_fn_pAlignedAlloc16(sizeof(NAV_st_NavShape)));
    auto* pPattern = static_cast<NAV_st_NavShape*>(ENG_fn_pAlignedAlloc16(sizeof(NAV_st_NavShape)));
    for (NAV_st_NavShape* p : {pLive, pLetGo})
        *p = NAV_st_NavShape{};
    std::memset(static_cast<void*>(pPattern), 0x41, sizeof *pPattern);
    WOR_st_World stWorld{};
    void* apSlots[2] = {pLive, pLetGo};
    stWorld.m_stNavShapeTable.m_pSlots = apSlots;
    stWorld.m_stNavShapeTable.m_ulCount = 2;
    WOR_g_CurrentWorld = &stWorld;
    apSlots[1] = apSlots[0];  // the world let the second one go
    const AI_tdpfnEngineFunction* ppfnModule = AI_fn_ppfnBuildCheckingTable(m_pContext);
    const struct {
        const char* what;
        NAV_st_NavShape* p;
        bool bTaken;
    } cases[] = {
        {"the world's shape", pLive, true},
        {"a shape the world let go of", pLetGo, false},
        {"a pattern of a shape's size", pPattern, false},
    };
    for (const bool bModule : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(bModule ? "module's table: " : "call node: ") + c.what);
            std::vector<u8> before(sizeof *c.p);
            std::memcpy(before.data(), static_cast<const void*>(c.p), sizeof *c.p);
            const u32 ulValue = bModule ? 0x1234u : 0x5678u;
            if (bModule) {
                AI_g_ucCompiledMode = 1;
                alignas(16) u32 aulResult[16] = {};
                alignas(16) u32 aulCells[8] = {EngineCall::Cell(c.p), ulValue};
                ppfnModule[kSetMask](aulResult, aulCells);
                AI_g_ucCompiledMode = 0;
            } else {
                Call()(kSetMask, AI_C_ucKindWord, {EngineCall::Cell(c.p), ulValue});
            }
            if (c.bTaken) {
                EXPECT_EQ(c.p->m_ulMask, ulValue);
                EXPECT_EQ(Call()(kGetMask, AI_C_ucKindWord, {EngineCall::Cell(c.p)}).Word(), ulValue);
            } else {
                EXPECT_EQ(std::memcmp(before.data(), static_cast<const void*>(c.p), sizeof *c.p), 0);
            }
        }
    }
    WOR_g_CurrentWorld = nullptr;
    for (NAV_st_NavShape* p : {pLive, pLetGo, pPattern})
        ENG_fn_vAlignedFree16(p);
}

// Nor is a game object a record the engine writes for a script: a write
// through a shape's or a material's fields leaves the object's bytes (its
// pointers among them) as they were.
TEST_F(FunctionList, AGameObjectIsNoRecordToWriteInto)
{
    GAO_st_GameObject* o = Call().Block(std::vector<GAO_st_GameObject>{GAO_st_GameObject{}});
    ASSERT_NE(o, nullptr);
    const u32 x = EngineCall::Object(o);
    const struct {
        u16 uwId;
        std::vector<u32> aulCells;
    } cases[] = {
        {2404, {x, 0x41414141}},
        {2405, {x, 0x41414141, 0}},
        {2411, {x, 0x4141}},
        {1150, {x, EngineCall::Float(0.5f)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uwId);
        std::vector<u8> before(sizeof *o);
        std::memcpy(before.data(), static_cast<const void*>(o), sizeof *o);
        Call()(c.uwId, AI_C_ucKindWord, c.aulCells);
        EXPECT_EQ(std::memcmp(before.data(), static_cast<const void*>(o), sizeof *o), 0);
        std::memcpy(static_cast<void*>(o), before.data(), sizeof *o);
    }
}

}  // namespace
}  // namespace kova_test
