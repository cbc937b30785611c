// The shared stubs and the system ids through the typed call: strings
// released (pool strings only, the right cell), printing, a viewport's pixel
// height, the low-definition switch, the empty string of a full pool, and
// the cells a vector or matrix result leaves, also from the interpreter.
#include "engine/ai/functions/ai_system_functions.h"

#include "engine/graphicdxkit/eng_options.h"
#include "engine/graphicdxkit/render/ren_render.h"
#include "engine/world/wor_viewport.h"
#include "engine/world/wor_world.h"
#include "tests/engine/ai/functions/ai_engine_call.h"

#include <limits>
#include <memory>
#include <string>

namespace kova_test {
namespace {

using SystemFunctions = EngineCallTest;

// Ids 13 and 24 free a pool string and leave a literal; 28 and 29 free their
// second cell only.
TEST_F(SystemFunctions, ReleasingStubsFreeOnlyTheirPoolStringCell)
{
    struct Case {
        u16 uwId;
        bool bSecond;
    };
    for (const Case c : {Case{13, false}, Case{24, false}, Case{28, true}, Case{29, true}}) {
        const u32 ulFirst = EngineCall::PoolString("first");
        const u32 ulSecond = EngineCall::PoolString("second");
        const char* szLiteral = Call().Literal("literal");
        const void* pReleased = Trov::CellToPointer(c.bSecond ? ulSecond : ulFirst);
        const void* pKept = Trov::CellToPointer(c.bSecond ? ulFirst : ulSecond);
        Call()(c.uwId, AI_C_ucKindWord, {ulFirst, ulSecond}, nullptr);
        EXPECT_EQ(AI_fn_lPoolStringUnit(pReleased), -1) << c.uwId;
        EXPECT_NE(AI_fn_lPoolStringUnit(pKept), -1) << c.uwId;
        AI_fn_vFreePoolString(pKept);

        // A literal in the released cell stays as it was.
        const u32 ulLiteral = EngineCall::Cell(szLiteral);
        Call()(c.uwId, AI_C_ucKindWord, {ulLiteral, ulLiteral});
        EXPECT_STREQ(szLiteral, "literal") << c.uwId;
    }
}

TEST_F(SystemFunctions, PrintWritesTheTextThenALineFeed)
{
    for (const char* sz : {"hello", ""}) {
        const u32 ulText = EngineCall::PoolString(sz);
        const void* pText = Trov::CellToPointer(ulText);
        testing::internal::CaptureStdout();
        Call()(14, AI_C_ucKindWord, {ulText});
        EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string(sz) + "\n");
        EXPECT_EQ(AI_fn_lPoolStringUnit(pText), -1) << "the string is released";
    }
}

// Height 101 at relative height 0.5 is 50.5: ties go to the even 50. Past
// the count there is no viewport and the answer is 0.
TEST_F(SystemFunctions, ViewportPixelHeightRoundsToEvenAndIsZeroPastTheCount)
{
    auto pWorld = std::make_unique<WOR_st_World>();
    REN_st_Viewport* pViewport = REN_fn_pstCreateViewport();
    ASSERT_NE(pViewport, nullptr);
    ASSERT_EQ(WOR_fn_ucAddViewport(pWorld.get(), pViewport), 0);
    pViewport->m_uwBaseHeight = 101;
    pViewport->m_fRelativeHeight = 0.5f;
    WOR_g_CurrentWorld = pWorld.get();
    struct Case {
        u16 uwId;
        u32 ulIndex;
        s32 lHeight;
    };
    for (const Case c : {Case{35, 0, 50}, Case{3068, 0, 50}, Case{35, 0x100, 50}, Case{35, 1, 0}, Case{3068, 14, 0}})
        EXPECT_EQ(Call()(c.uwId, AI_C_ucKindShort, {c.ulIndex}).Int(), c.lHeight) << c.uwId << " " << c.ulIndex;
    pViewport->m_uwBaseHeight = 103;  // 51.5 goes up to 52
    EXPECT_EQ(Call()(35, AI_C_ucKindShort, {0}).Int(), 52);
    WOR_g_CurrentWorld = nullptr;
    EXPECT_EQ(Call()(35, AI_C_ucKindShort, {0}).Int(), 0) << "no world";
    REN_fn_vFreeViewport(pViewport);
    ENG_fn_vArrayFree(&pWorld->m_stViewports);
    ENG_fn_vArrayFree(&pWorld->m_stFreeViewports);
}

// A relative height a script set to anything: the pixel height is bounded
// before it becomes a short (NaN none, past the range its ends).
TEST_F(SystemFunctions, ViewportPixelHeightOfAnyRelativeHeightIsWithinAShort)
{
    auto pWorld = std::make_unique<WOR_st_World>();
    REN_st_Viewport* pViewport = REN_fn_pstCreateViewport();
    ASSERT_NE(pViewport, nullptr);
    ASSERT_EQ(WOR_fn_ucAddViewport(pWorld.get(), pViewport), 0);
    pViewport->m_uwBaseHeight = 100;
    WOR_g_CurrentWorld = pWorld.get();
    const f32 fNaN = std::numeric_limits<f32>::quiet_NaN(), fInf = std::numeric_limits<f32>::infinity();
    struct Case {
        f32 relative;
        u16 height;
    };
    for (const Case c : {Case{fNaN, 0}, Case{fInf, 65535}, Case{-fInf, 0}, Case{1.0e38f, 65535}, Case{-1.0e38f, 0},
                         Case{655.35f, 65535}, Case{655.36f, 65535}, Case{655.34f, 65534}, Case{-0.5f, 0}}) {
        pViewport->m_fRelativeHeight = c.relative;
        EXPECT_EQ(AI_fn_lViewGetViewportPixelHeight(0), c.height) << c.relative;
    }
    WOR_g_CurrentWorld = nullptr;
    REN_fn_vFreeViewport(pViewport);
    ENG_fn_vArrayFree(&pWorld->m_stViewports);
    ENG_fn_vArrayFree(&pWorld->m_stFreeViewports);
}

TEST_F(SystemFunctions, LowDefinitionSwitchSetsBothFlags)
{
    const s32 lSavedOption = ENG_al_OptionValues[ENG_eOption_DegradedTextures];
    const u8 ucSavedSwitch = TEX_g_bDegradedTextures;
    for (const bool bOn : {true, false}) {
        Call()(2515, AI_C_ucKindWord, {EngineCall::Bool(bOn) | 0x100u});
        EXPECT_EQ(ENG_al_OptionValues[ENG_eOption_DegradedTextures], bOn ? 1 : 0);
        EXPECT_EQ(TEX_g_bDegradedTextures, bOn ? 1 : 0);
    }
    ENG_al_OptionValues[ENG_eOption_DegradedTextures] = lSavedOption;
    TEX_g_bDegradedTextures = ucSavedSwitch;
}

TEST_F(SystemFunctions, NewEmptyStringIsAPoolUnitUntilThePoolIsFull)
{
    const char* sz = static_cast<const char*>(Trov::CellToPointer(Call()(1709, AI_C_ucKindWord, {}).Word()));
    EXPECT_STREQ(sz, "");
    EXPECT_NE(AI_fn_lPoolStringUnit(sz), -1);

    while (AI_fn_lAllocString(AI_C_ulStringUnitBytes, nullptr, 0) >= 0) {
    }
    const AI_st_StringPool stBefore = *AI_g_pstStringPool;
    for (const u16 uwId : {1709, 1746})
        EXPECT_EQ(Trov::CellToPointer(Call()(uwId, AI_C_ucKindWord, {}).Word()), AI_C_szEmptyString) << uwId;
    EXPECT_EQ(std::memcmp(stBefore.m_aulUsed, AI_g_pstStringPool->m_aulUsed, sizeof stBefore.m_aulUsed), 0)
        << "nothing allocated";
    EXPECT_EQ(Trov::CellToPointer(Call()(17, AI_C_ucKindWord, {}).Word()), AI_C_szEmptyString);
}

TEST_F(SystemFunctions, ConstantStubsAnswerTheirKinds)
{
    Call().ExpectAnswers({
        {18, AI_C_ucKindWord, {}, 0},
        {280, AI_C_ucKindBool, {}, 0},
        {66, AI_C_ucKindBool, {}, 1},
        {23, AI_C_ucKindWord, {0xDEADBEEF, 5}, 0xDEADBEEF},
        {21, AI_C_ucKindWord, {}, 0xFFFFFFFF},
        {1702, AI_C_ucKindByte, {}, 255},
        {1348, AI_C_ucKindShort, {}, 0},
        {2736, AI_C_ucKindWord, {}, 2},
        {682, AI_C_ucKindFloat, {}, 0},
    });
}

// A vector result leaves its 3 cells, a matrix 16, called directly and as a
// program of the interpreter.
TEST_F(SystemFunctions, VectorAndMatrixResultsLeaveTheirCells)
{
    const CallResult v = Call()(173, AI_C_ucKindVector, {EngineCall::Float(1), EngineCall::Float(2), EngineCall::Float(3)});
    ASSERT_EQ(v.m_aulStack.size(), 3u);
    EXPECT_EQ(v.Vector().z, 3.0f);
    const CallResult m = Call()(1904, AI_C_ucKindMatrix, {});
    ASSERT_EQ(m.m_aulStack.size(), 16u);
    EXPECT_EQ(m.Matrix().m[3][3], 1.0f);

    KovaTools::NodeWriter w;
    w.Call(173, 3, AI_C_ucKindVector).Real(4).Real(5).Real(6);
    const CallResult run = Call().Run(w);
    ASSERT_EQ(run.m_aulStack.size(), 3u);
    EXPECT_EQ(run.Vector().x, 4.0f);
    EXPECT_EQ(run.Vector().z, 6.0f);
    KovaTools::NodeWriter identity;
    identity.Call(1904, 0, AI_C_ucKindMatrix);
    EXPECT_EQ(Call().Run(identity).m_aulStack.size(), 16u);
}

}  // namespace
}  // namespace kova_test
