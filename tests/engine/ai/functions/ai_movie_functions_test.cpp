// The movie engine functions as scripts call them: without a video manager
// they answer their failure values; with one they open, command and read
// streams by key.
#include "ai_function_call.h"
#include "engine/ai/ai_script_names.h"
#include "engine/ai/functions/ai_engine_handles.h"
#include "engine/graphicdxkit/shaders/mat_material.h"
#include "engine/graphicdxkit/shaders/shc_connect.h"
#include "engine/graphicdxkit/vid_fixture.h"

#include <bit>
#include <chrono>
#include <cstring>
#include <thread>

#include "trov/core/trov_cell.h"
#include "trov/core/trov_memory.h"

namespace {

// The movie's name as AI code hands it: a record whose cell names a text the
// engine made (the call reads it only when it ends there).
const u32* NameRecord()
{
    static char* s_szName = [] {
        auto* sz = static_cast<char*>(ENG_fn_pAlignedAlloc16(8));
        std::memcpy(sz, "a.kmv", 6);
        return sz;
    }();
    static u32 s_aulRecord[1] = {Trov::PointerToCell(s_szName)};
    return s_aulRecord;
}

}  // namespace

namespace {

using kova_test::CallEngineFunction;

u32 Cell(f32 f)
{
    return std::bit_cast<u32>(f);
}

TEST(AI_MovieFunctions, WithoutAManagerEachAnswersItsFailureValue)
{
    ASSERT_EQ(VID_fn_pstGetVideoManager(), nullptr);
    const u32* aulRecord = NameRecord();
    EXPECT_EQ(s32(CallEngineFunction(1510, {Trov::PointerToCell(aulRecord), 0, 0, 0, Cell(0.0f)})), -1);
    EXPECT_EQ(CallEngineFunction(1517, {0}), 0u);
    EXPECT_EQ(CallEngineFunction(1504, {0}), 0u);
    EXPECT_EQ(CallEngineFunction(1506, {0}), 4u);
    EXPECT_EQ(std::bit_cast<f32>(CallEngineFunction(1502, {0})), 0.0f);
    EXPECT_EQ(s32(CallEngineFunction(1519, {0})), -1);
    // Commands have nowhere to go.
    for (u16 uwId : {1500, 1501, 1503, 1513, 1514, 1515, 1516, 1518})
        CallEngineFunction(uwId, {0, 1, 0});
    static VID_st_MovieInfo stInfo{};
    stInfo.m_uwWidth = 7;
    CallEngineFunction(1511, {0, Trov::PointerToCell(&stInfo)});
    EXPECT_EQ(stInfo.m_uwWidth, 7);
}

class AI_MovieManager : public VID_Test {
protected:
    void SetUp() override
    {
        VID_Test::SetUp();
        SHC_fn_vConnect();  // a stream holds its material through the shaders' entries
        m_pstManager = VID_fn_pstCreateVideoManager(1);
        ASSERT_NE(m_pstManager, nullptr);
        WriteMovie("videos/a.kmv", Movie(6));
    }
    s32 State(u32 ulKey) { return s32(CallEngineFunction(1506, {ulKey})); }
    VID_cl_Movie* MovieOf(u32 ulKey)
    {
        std::lock_guard<std::recursive_mutex> lock(VID_fn_oGetSection());
        VID_st_Stream* pst = VID_fn_pstFindStream(m_pstManager, ulKey);
        return pst ? pst->m_poMovie : nullptr;
    }

    VID_st_VideoManager* m_pstManager = nullptr;
};

TEST_F(AI_MovieManager, OpensWithItsOptionsAndIsCommandedByKey)
{
    const u32* aulRecord = NameRecord();
    // Flags: b, d and preload (bits 0, 2, 3); a limit of 4 frames; -6 dB trim.
    const u32 ulKey = CallEngineFunction(1510, {Trov::PointerToCell(aulRecord), 99, 4, 0xD, Cell(-6.0f)});
    ASSERT_EQ(ulKey, 0u);
    EXPECT_EQ(State(ulKey), 3);  // loading
    EXPECT_EQ(CallEngineFunction(1517, {ulKey}), 1u);
    EXPECT_EQ(CallEngineFunction(1504, {ulKey}), 0u);
    CallEngineFunction(1513, {ulKey, 1, 0});  // play looped
    UntilOpened(ulKey);
    VideoFrame();
    VideoFrame();
    VID_cl_Movie* po = MovieOf(ulKey);
    ASSERT_NE(po, nullptr);
    EXPECT_EQ(CallEngineFunction(1504, {ulKey}), 1u);
    EXPECT_EQ(po->m_ucOptionB, 1);
    EXPECT_EQ(po->m_ucOptionD, 1);
    EXPECT_EQ(po->m_bPreload, 1);
    EXPECT_EQ(po->m_ulFrameLimit, 4u);
    EXPECT_FLOAT_EQ(po->m_fTrim, -6.0f);
    EXPECT_EQ(po->m_bLooped, 1);
    EXPECT_EQ(State(ulKey), 1);

    // The pause the movie opened with is still counted: it plays on.
    CallEngineFunction(1514, {ulKey});
    VideoFrame();
    EXPECT_EQ(po->m_ulPauseCount, 2u);
    EXPECT_EQ(State(ulKey), 1);
    CallEngineFunction(1515, {ulKey});
    CallEngineFunction(1501, {ulKey, Cell(3.0f)});   // volume, at most 0 dB
    CallEngineFunction(1503, {ulKey, Cell(-2.0f)});  // trim
    VideoFrame();
    EXPECT_EQ(po->m_ulPauseCount, 1u);
    EXPECT_FLOAT_EQ(po->m_fVolume, 0.0f);
    EXPECT_FLOAT_EQ(po->m_fTrim, -2.0f);
    CallEngineFunction(1518, {ulKey, Cell(0.5f)});  // seek
    VideoFrame();
    EXPECT_GE(s32(CallEngineFunction(1519, {ulKey})), 0);

    static VID_st_MovieInfo stInfo{};
    CallEngineFunction(1511, {ulKey, Trov::PointerToCell(&stInfo)});
    EXPECT_EQ(stInfo.m_uwWidth, 8);
    EXPECT_EQ(stInfo.m_uwHeight, 4);

    // Key -1 stops every stream; it goes at the next pass.
    CallEngineFunction(1516, {0xFFFFFFFFu, 0});
    VideoFrame();
    VideoFrame();
    EXPECT_EQ(State(ulKey), 4);
    EXPECT_EQ(CallEngineFunction(1517, {ulKey}), 0u);
    EXPECT_FLOAT_EQ(std::bit_cast<f32>(CallEngineFunction(1502, {ulKey})), -1.0f);
}

// Materials come and go before a script gets one: the material made here
// sits where one was freed (the allocator hands the address on), and a
// script's number for the freed one must not name it. The script gets the
// new one as it gets any, handed out, as a function's answer is.
TEST_F(AI_MovieManager, AttachHoldsTheMaterialUntilTheStreamLetsItGo)
{
    AI_fn_vListenForFreedScriptNames();  // as the game's start does
    MAT_st_Material* pstFreed = MAT_fn_pstCreateMaterial(1);
    ASSERT_NE(pstFreed, nullptr);
    const void* pFreedAt = pstFreed;
    pstFreed->m_uwRefCount = 1;
    ASSERT_EQ(MAT_fn_lReleaseMaterial(pstFreed), 0);
    MAT_st_Material* pstMaterial = MAT_fn_pstCreateMaterial(1);
    ASSERT_NE(pstMaterial, nullptr);
    EXPECT_EQ(static_cast<const void*>(pstMaterial), pFreedAt);
    pstMaterial->m_uwRefCount = 1;
    AI_fn_vGiveToScripts(pstMaterial, AI_C_ucGivenMaterial);
    CallEngineFunction(1512, {0x1234, Trov::PointerToCell(pstMaterial), 0, 0});
    EXPECT_EQ(pstMaterial->m_uwRefCount, 2);
    VID_fn_vServiceStreams(m_pstManager);  // no such stream: the command goes with its reference
    EXPECT_EQ(pstMaterial->m_uwRefCount, 1);
    EXPECT_EQ(MAT_fn_lReleaseMaterial(pstMaterial), 0);
}

TEST_F(AI_MovieManager, KeysThatNameNoStreamAnswerTheirFailureValues)
{
    struct Case {
        u16 uwId;
        u32 ulExpected;
    };
    const Case aCases[] = {
        {1502, Cell(-1.0f)}, {1506, 4}, {1517, 0}, {1504, 0}, {1519, 0xFFFFFFFFu}, {1505, 0},
    };
    for (const Case& c : aCases)
        EXPECT_EQ(CallEngineFunction(c.uwId, {0x77}), c.ulExpected) << c.uwId;
}

TEST_F(AI_MovieManager, StopEndsOneStream)
{
    const u32* aulRecord = NameRecord();
    const u32 ulKey = CallEngineFunction(1510, {Trov::PointerToCell(aulRecord), 0, 0, 0, Cell(0.0f)});
    ASSERT_NE(s32(ulKey), -1);
    CallEngineFunction(1500, {ulKey});
    for (int i = 0; i < 5000 && State(ulKey) != 4; ++i) {
        VideoFrame();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(State(ulKey), 4);
    EXPECT_EQ(CallEngineFunction(1504, {ulKey}), 0u);
}

}  // namespace
