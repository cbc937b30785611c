// The object-mask and input engine functions through their ids: the mask
// block made on demand, value bytes and words; the input manager's devices
// read through scripted devices, the typed text taken once, and the neutral
// answers without a manager.
#include "engine/ai/ai_script_names.h"
#include "engine/ai/functions/ai_mask_input_functions.h"
#include "engine/foundation/eng_curve.h"
#include "engine/world/gao_object.h"
#include "tests/engine/ai/functions/ai_loaded_objects.h"
#include "tests/engine/ai/functions/ai_physics_fixture.h"
#include "tests/engine/foundation/inp_test_fixture.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace {

using ObjectMaskFunctions = AiPhysicsTest;

TEST_F(ObjectMaskFunctions, TheBlockIsMadeBySettersAndReadByGetters)
{
    GAO_st_GameObject* o = Object();
    Target(o);
    EXPECT_FALSE(Call(2802, {1}));
    EXPECT_EQ(Call(2807, {0}), 255u) << "no block";
    EXPECT_EQ(Call(2809), 0u);
    Call(2808, {0x01020304});
    EXPECT_EQ(o->m_ulIdentityFlags & GAO_C_ulMaskBlock, 0u) << "the word needs the block";

    Call(2803, {0x5, 0xFF});
    ASSERT_NE(o->m_ulIdentityFlags & GAO_C_ulMaskBlock, 0u);
    EXPECT_EQ(o->m_pstMaskBlock->m_uwMask, 0x5);
    EXPECT_TRUE(Call(2802, {0x4}));
    EXPECT_FALSE(Call(2802, {0x2}));
    Call(2803, {0x2, 0x1});
    EXPECT_EQ(o->m_pstMaskBlock->m_uwMask, 0x6) << "bits OR (mask 1 without the cleared bits)";
    Call(2805, {0x80, 0});
    EXPECT_TRUE(Call(2804, {0x80}));
    EXPECT_FALSE(Call(2802, {0x80}));

    Call(2806, {2, 300});
    EXPECT_EQ(Call(2807, {2}), 44u);
    EXPECT_EQ(Call(2807, {4}), 255u);
    Call(2806, {4, 1});
    EXPECT_EQ(Call(2807, {3}), 255u) << "an index past 3 changes nothing";
    Call(2808, {0x01020304});
    EXPECT_EQ(Call(2807, {0}), 4u);
    EXPECT_EQ(Call(2809), 0x01020304u);
}

TEST_F(ObjectMaskFunctions, ASetterOfValuesMakesTheBlockToo)
{
    GAO_st_GameObject* o = Object();
    Target(o);
    Call(2806, {9, 1});
    EXPECT_NE(o->m_ulIdentityFlags & GAO_C_ulMaskBlock, 0u);
    EXPECT_EQ(Call(2807, {0}), 255u) << "value bytes start at 255";
}

class InputFunctions : public InputFixture {
protected:
    void SetUp() override
    {
        InputFixture::SetUp();
        m_pPrevious = AI_g_pstContext;
        AI_g_pstContext = &m_stContext;
    }
    void TearDown() override
    {
        INP_fn_vDeleteManager();
        AI_g_pstContext = m_pPrevious;
        InputFixture::TearDown();
    }
    // The one manager over the scripted devices, focused and updated.
    INP_cl_Manager* Manager()
    {
        INP_cl_Manager* m = INP_fn_pCreateManager(nullptr);
        m->INP_fn_vFocusGained(&m_window);
        m->INP_fn_vUpdate(0.0f);
        return m;
    }
    static u32 Call(u16 uwId, std::vector<u32> aulCells = {})
    {
        return kova_test::CallEngineFunction(uwId, std::move(aulCells));
    }
    static std::u16string Text(u32 ulCell)
    {
        const auto* p = static_cast<const char16_t*>(Trov::CellToPointer(ulCell));
        return p ? std::u16string(p) : u"(null)";
    }

    AI_st_Context m_stContext{};
    AI_st_Context* m_pPrevious = nullptr;
};

TEST_F(InputFunctions, DevicesAreCountedFoundAndTested)
{
    const u32 kb = m_di.AddKeyboard();
    INP_cl_Manager* m = Manager();
    const u32 keyboard = Handle(0, 1);
    EXPECT_EQ(Call(3000), 1u);
    EXPECT_EQ(Call(3001, {0}), keyboard);
    EXPECT_EQ(Call(3003, {keyboard}), u32(INP_e_CategoryKeyboard));
    EXPECT_GT(Call(3010, {keyboard}), 0u) << "the keyboard's controls";
    EXPECT_EQ(Call(3014, {Handle(5, 1), 1}), u32(-1)) << "a set past the count";
    m_di.SetKey(kb, DInput::DIK_SPACE, true);
    m->INP_fn_vUpdate(1.0f / 60);
    EXPECT_TRUE(Call(3017, {keyboard, DInput::DIK_SPACE}));
    EXPECT_FALSE(Call(3016, {keyboard, DInput::DIK_SPACE}));
    EXPECT_TRUE(Call(3015, {keyboard, DInput::DIK_SPACE}));
    EXPECT_EQ(std::bit_cast<f32>(Call(3012, {keyboard, DInput::DIK_SPACE})), 1.0f);
}

TEST_F(InputFunctions, TypedTextIsTakenOnce)
{
    INP_cl_Manager* m = Manager();
    m->INP_fn_vAddTextChar(u'h');
    m->INP_fn_vAddTextChar(u'i');
    EXPECT_EQ(Text(Call(3018)), u"hi");
    EXPECT_EQ(Text(Call(3018)), u"") << "nothing typed in between";
    m->INP_fn_vAddTextChar(u'x');
    EXPECT_EQ(Text(Call(3018)), u"x");
}

// The effect functions with the loader's table, which records the animated
// values an effect's record names (every one the engine has is loaded).
class LoadedInputFunctions : public InputFunctions {
protected:
    void SetUp() override
    {
        InputFunctions::SetUp();
        m_Loaded.Start({AI_C_uwTypeSharedAnimValue, AI_C_uwTypeSharedAnimValue, AI_C_uwTypeSharedAnimValue});
    }
    void TearDown() override
    {
        INP_fn_vDeleteManager();
        m_Loaded.Stop();
        InputFunctions::TearDown();
    }
    // A flat strength of 1 for two seconds, loaded as entry n.
    static MTH_st_SharedAnimValue* FlatCurve(u32 n)
    {
        auto* v = static_cast<MTH_st_SharedAnimValue*>(ENG_fn_pAlignedAlloc16(sizeof(MTH_st_SharedAnimValue)));
        auto* t = static_cast<MTH_st_KeyTrack*>(ENG_fn_pAlignedAlloc16(sizeof(MTH_st_KeyTrack)));
        std::memset(static_cast<void*>(v), 0, sizeof *v);
        std::memset(static_cast<void*>(t), 0, sizeof *t);
        for (const MTH_st_KeyPair& k : {MTH_st_KeyPair{0.0f, 1.0f}, MTH_st_KeyPair{2.0f, 1.0f}})
            ENG_fn_pArrayPush(&t->m_stPairs, sizeof(MTH_st_KeyPair), &k);
        v->m_uwRefCount = 1;
        v->m_stValue.m_ucKind = MTH_e_AnimKeyTrack;
        v->m_stValue.m_ucOwnsData = 1;
        v->m_stValue.m_pData = t;
        kova_test::LoadedObjects::Record(n, v);
        return v;
    }
    // The number a script holds of a loaded curve: the engine gave it (a
    // code record's reference), so it names the curve whatever was freed at
    // its address before.
    static u32 Given(const MTH_st_SharedAnimValue* v)
    {
        AI_fn_vGivenToScripts(v);
        return Trov::PointerToCell(v);
    }

    kova_test::LoadedObjects m_Loaded;
};

TEST_F(LoadedInputFunctions, AnEffectRecordMustBeTwentyBytes)
{
    MTH_st_SharedAnimValue* v = FlatCurve(0);
    m_pads.Plug(0);
    INP_cl_Manager* m = Manager();
    auto* pulRecord = static_cast<u32*>(ENG_fn_pAlignedAlloc16(5 * 4));
    const u32 aulRecord[5] = {Given(v), Given(v), 0, 0, 0};
    std::memcpy(pulRecord, aulRecord, sizeof aulRecord);
    Call(3021, {Handle(1, 1), 0, Trov::PointerToCell(pulRecord), 16});
    m->INP_fn_vUpdate(1.0f / 60);
    EXPECT_EQ(m_pads.GetPad(0).stVibration.wLeftMotorSpeed, 0) << "a record of 16 bytes plays nothing";
    Call(3021, {Handle(1, 1), 0, Trov::PointerToCell(pulRecord), 20});
    m->INP_fn_vUpdate(1.0f / 60);
    EXPECT_EQ(m_pads.GetPad(0).stVibration.wLeftMotorSpeed, 65535);
    Call(3023);
    m->INP_fn_vUpdate(1.0f / 60);
    EXPECT_EQ(m_pads.GetPad(0).stVibration.wLeftMotorSpeed, 0);
    Call(3024);
    m->INP_fn_vUpdate(1.0f / 60);
    EXPECT_EQ(m_pads.GetPad(0).stVibration.wLeftMotorSpeed, 65535);
    INP_fn_vDeleteManager();
    ENG_fn_vAlignedFree16(pulRecord);
    MTH_fn_lReleaseAnimValue(v);
}

// The pad's effect keeps both curves for the frames after the call: a number
// that names no loaded curve, or a curve freed before the call, plays
// nothing; a loaded curve its owner lets go after the call goes on playing
// on the effect's own reference.
TEST_F(LoadedInputFunctions, AnEffectPlaysOnlyLoadedCurvesAndKeepsThemPastTheirOwner)
{
    struct Case {
        const char* szWhat;
        bool bFreed;
        u32 ulForged;
        u16 uwSpeed;
    };
    m_pads.Plug(0);
    INP_cl_Manager* m = Manager();
    auto* pulRecord = static_cast<u32*>(ENG_fn_pAlignedAlloc16(5 * 4));
    u32 n = 0;
    for (const Case& c : {Case{"a forged number", false, 0x12340, 0}, Case{"a curve freed before the call", true, 0, 0},
                          Case{"a loaded curve its owner lets go after the call", false, 0, 65535}}) {
        MTH_st_SharedAnimValue* v = FlatCurve(n++);
        const u32 ulCell = c.ulForged ? c.ulForged : Given(v);
        if (c.bFreed)
            MTH_fn_lReleaseAnimValue(v);
        const u32 aulRecord[5] = {ulCell, ulCell, 0, 0, 0};
        std::memcpy(pulRecord, aulRecord, sizeof aulRecord);
        Call(3021, {Handle(1, 1), 0, Trov::PointerToCell(pulRecord), 20});
        if (!c.bFreed)
            MTH_fn_lReleaseAnimValue(v);
        m->INP_fn_vUpdate(1.0f / 60);
        EXPECT_EQ(m_pads.GetPad(0).stVibration.wLeftMotorSpeed, c.uwSpeed) << c.szWhat;
        m->INP_fn_vUpdate(1.0f / 60);  // the next frame reads the curve again
        EXPECT_EQ(m_pads.GetPad(0).stVibration.wRightMotorSpeed, c.uwSpeed) << c.szWhat;
    }
    INP_fn_vDeleteManager();  // the effect's references go with it
    ENG_fn_vAlignedFree16(pulRecord);
}

// A motor set by the AI code turns at once and stays at its strength frame
// after frame; a bad motor or strength cannot push it past full scale.
TEST_F(InputFunctions, SetVibrationHoldsOneMotorUntilEveryEffectIsStopped)
{
    m_pads.Plug(0);
    INP_cl_Manager* m = Manager();
    const XInput::XINPUT_VIBRATION& sent = m_pads.GetPad(0).stVibration;
    Call(3022, {Handle(1, 1), 0, std::bit_cast<u32>(0.5f)});
    EXPECT_EQ(sent.wLeftMotorSpeed, 32767);
    EXPECT_EQ(sent.wRightMotorSpeed, 0);
    const struct {
        s32 lMotor;
        f32 fStrength;
        u16 uwLeft, uwRight;
    } cases[] = {
        {1, 2.0f, 32767, 65535},       // above full scale: full
        {2, 1.0f, 32767, 65535},       // no such motor: nothing changes
        {-1, 1.0f, 32767, 65535},
        {1, -3.0f, 32767, 0},
        {0, std::nanf(""), 0, 0},      // NaN holds the motor still
        {0, INFINITY, 65535, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lMotor);
        SCOPED_TRACE(c.fStrength);
        Call(3022, {Handle(1, 1), u32(c.lMotor), std::bit_cast<u32>(c.fStrength)});
        EXPECT_EQ(sent.wLeftMotorSpeed, c.uwLeft);
        EXPECT_EQ(sent.wRightMotorSpeed, c.uwRight);
    }
    m->INP_fn_vUpdate(1.0f / 60);
    m->INP_fn_vUpdate(1.0f / 60);
    EXPECT_EQ(sent.wLeftMotorSpeed, 65535) << "held from frame to frame";
    Call(3023);
    m->INP_fn_vUpdate(1.0f / 60);
    EXPECT_EQ(sent.wLeftMotorSpeed, 0) << "paused";
    Call(3024);
    m->INP_fn_vUpdate(1.0f / 60);
    EXPECT_EQ(sent.wLeftMotorSpeed, 65535);
    // A device without motors and a handle past the devices are left alone.
    Call(3022, {Handle(0, 1), 0, std::bit_cast<u32>(1.0f)});
    Call(3022, {Handle(1, 9), 0, std::bit_cast<u32>(1.0f)});
    // Engine close stops every slot of every pad: the held motor too.
    m->INP_fn_vStopVibration(0, INP_c_ucAllSlots, 0.0f);
    m->INP_fn_vUpdate(1.0f / 60);
    EXPECT_EQ(sent.wLeftMotorSpeed, 0);
    INP_fn_vDeleteManager();
}

TEST_F(InputFunctions, WithoutAManagerEveryIdAnswersItsNeutralValue)
{
    for (u16 id : {3000, 3001, 3003, 3004, 3007, 3008, 3009, 3010, 3011, 3012, 3015, 3016, 3017, 3025})
        EXPECT_EQ(Call(id, {Handle(0, 1), 1}), 0u) << id;
    EXPECT_EQ(Call(3014, {Handle(0, 1), 1}), u32(-1));
    for (u16 id : {3006, 3013, 3018})
        EXPECT_EQ(Text(Call(id, {Handle(0, 1), 1})), u"") << id;
    EXPECT_EQ(*static_cast<const char*>(Trov::CellToPointer(Call(3005, {Handle(0, 1)}))), '\0');
    static const char s_szName[] = "00000000-0000-0000-0000-000000000000";
    EXPECT_EQ(Call(3002, {Trov::PointerToCell(s_szName)}), 0u);
    for (u16 id : {3019, 3020, 3021, 3022, 3023, 3024})
        Call(id, {Handle(0, 1), 0, 0, 20});
}

}  // namespace
