/*
 * Checks how the parameter block of a sound is filled: SND_fn_vComputeObjectParams writes what the
 * object type's callbacks give, then SND_fn_vComputeInstanceParams adds volumes and, when its full
 * flag is set, the event's settings. Much of it concerns roll-offs, which can come from the
 * default, a game callback or the event, where -1 disables a distance and -2 takes the default's.
 * An invalid roll-off is refused and reported, and the default stays in force. The callbacks
 * answer from globals that the tests set before computing, so a test must set those it relies on.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_params.h"

#include "ExternLibs/Vusk/snd_bad_roll_offs.h"
#include "ExternLibs/Vusk/snd_object_types_fixture.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

using namespace snd_object_test;

// Four different values, so a distance copied from the wrong field shows up in a comparison.
constexpr _SND_tdstRollOffParam kDefault = {3.0f, 40.0f, 50.0f, 60.0f};

class SND_ObjectParams : public ObjectTypesFixture {
protected:
    // The default is installed anew for each test, since some tests replace it. The 0xCD fill
    // makes a field that the computation forgets to write differ from the expected zero or count.
    void SetUp() override
    {
        ObjectTypesFixture::SetUp();
        SND_fn_vSetDefaultRollOff(&kDefault);
        std::memset(&m_stParams, 0xCD, sizeof m_stParams);
    }
    _SoundParam m_stParams;
};

TEST_F(SND_ObjectParams, RollOffValidationAnswersTheFirstRuleBroken)
{
    // The fields are saturation, background, transition and inaudible distance. In the second case
    // the transition is 10 while the inaudible distance is disabled, and those two must be enabled
    // or disabled together. -2 is not resolved here: as a saturation distance it is just a number
    // not above 0.
    const struct {
        _SND_tdstRollOffParam stRollOff;
        const char* szError;  // null: valid
    } cases[] = {
        {{1, -1, -1, -1}, nullptr},
        {{1, -1, 10, -1}, "RollOff's Transition and inaudible distances are not in phase."},
        {{-2, -1, -1, -1}, "RollOff's DistSatur must be greater than 0.0"},
        {{-1, -1, -1, -1}, "RollOff's DistSatur cannot be disabled."},
        {{1, -1, 20, 10}, "RollOff's DistInaudible must be greater than TransitLinear."},
        {{5, 2, -1, -1}, "RollOff's BackGround must be greater than Saturation"},
        {{5, -1, 3, 10},
         "RollOff's distances must respect: Saturation Distance < TransitToLinear Distance < Inaudible distance."},
        {{1, 2, 3, 4}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szError ? c.szError : "valid");
        // Starting from a non-null text proves that a valid roll-off sets the error to null
        // instead of leaving it alone.
        const char* szError = "unset";
        EXPECT_EQ(SND_fn_bCheckRollOff(&c.stRollOff, &szError), c.szError == nullptr);
        EXPECT_STREQ(szError, c.szError);
    }
}

// What the callback below hands out. It writes the roll-off even when it answers false, so a
// caller that ignores the answer would be caught.
_SND_tdstRollOffParam g_stGameRollOff;
bool g_bGameRollOff = true;
bool GameRollOff(u32, _SND_tdstRollOffParam* pOut)
{
    *pOut = g_stGameRollOff;
    return g_bGameRollOff;
}

// A roll-off the game's callback gives that the distance door refuses is not
// the object's: the default plays, and the fault is said once for the
// object however many frames ask.
TEST_F(SND_ObjectParams, ARefusedRollOffFromACallbackLeavesTheDefaultAndIsSaidOnce)
{
    // The first type added gets handle 0, which is the type number passed in the calls that
    // follow.
    ASSERT_EQ(SND_fn_hAddSoundObjectType(nullptr, nullptr), 0);
    SND_fn_vSetRetRollOffSoundObjectType(0, &GameRollOff);
    g_bGameRollOff = true;
    for (const snd_roll_offs::BadRollOff& c : snd_roll_offs::kBadRollOffs) {
        SCOPED_TRACE(c.szName);
        m_Errors.Clear();
        g_stGameRollOff = c.stRollOff;
        // A fault is said once per object, so each bad roll-off needs an object of its own: 100
        // for the first, 101 for the second.
        const u32 ulObject = static_cast<u32>(&c - snd_roll_offs::kBadRollOffs) + 100;
        for (u32 i = 0; i < 3; ++i) {
            SND_fn_vComputeObjectParams(&m_stParams, ulObject, 0, nullptr);
            EXPECT_FALSE(m_stParams.m_ulFlags & SND_C_ulParamOwnRollOff);
        }
        const auto reported = m_Errors.Numbered(8);
        ASSERT_EQ(reported.size(), 1u);
        EXPECT_EQ(reported[0].m_Text.rfind("Object " + std::to_string(ulObject) + ": RollOff's ", 0), 0u)
            << reported[0].m_Text;
        EXPECT_EQ(reported[0].m_ulLevel, 3u);
    }

    // -2 fields take the default's; a callback that answers false leaves the
    // block's roll-off to the default.
    g_stGameRollOff = {-2.0f, -1.0f, -1.0f, -1.0f};
    SND_fn_vComputeObjectParams(&m_stParams, 4, 0, nullptr);
    EXPECT_TRUE(m_stParams.m_ulFlags & SND_C_ulParamOwnRollOff);
    EXPECT_EQ(m_stParams.m_stRollOff.fDistSatur, kDefault.fDistSatur);
    g_bGameRollOff = false;
    SND_fn_vComputeObjectParams(&m_stParams, 4, 0, nullptr);
    EXPECT_FALSE(m_stParams.m_ulFlags & SND_C_ulParamOwnRollOff);
    // The callback wrote -1 here but answered false, so the block holds -2, the mark for the
    // default, and not what was written.
    EXPECT_EQ(m_stParams.m_stRollOff.fFadeEnd, -2.0f);
}

// An event's own roll-off passes the same door: refused, the instance plays
// the default roll-off, and one line names the event.
TEST_F(SND_ObjectParams, ARefusedEventRollOffPlaysTheDefaultWithOneLineNamingTheEvent)
{
    for (const snd_roll_offs::BadRollOff& c : snd_roll_offs::kBadRollOffs) {
        SCOPED_TRACE(c.szName);
        m_Errors.Clear();
        const SNDObjectHandle hEvent = AddEvent(SND_E_Event_Play, c.stRollOff);
        const _SND_tdstBlockEvent* pEvent = EventBlock(hEvent);
        // A fresh block for each pass stands for a new instance, while the event stays the same,
        // so its fault is not said again.
        for (u32 i = 0; i < 3; ++i) {
            _SoundParam stParams = {};
            SND_fn_vApplyEventRollOff(pEvent, &stParams);
            EXPECT_FALSE(stParams.m_ulFlags & SND_C_ulParamOwnRollOff);
        }
        _SND_tdstRollOffParam stOut = {};
        // The two queries go through the same check: one fills in the default and answers false,
        // the other finds no inaudible distance. Neither adds a second report to the one counted
        // below.
        EXPECT_FALSE(SND_fn_bGetRollOffStaticParameter(hEvent, &stOut));
        EXPECT_EQ(std::memcmp(&stOut, &kDefault, sizeof stOut), 0);
        EXPECT_EQ(SND_fn_bGetInaudibleDistance(SND_C_ulNoObject, 0, hEvent), -1.0f);
        const auto reported = m_Errors.Numbered(8);
        ASSERT_EQ(reported.size(), 1u);
        // The text takes 28 characters and its terminator, which fits the 32.
        char szStart[32];
        std::snprintf(szStart, sizeof szStart, "Event 0x%08X: RollOff's ",
                      SND_fn_ulEventWord(pEvent, SND_C_ulEventEditorIdOffset));
        EXPECT_EQ(reported[0].m_Text.rfind(szStart, 0), 0u) << reported[0].m_Text;
    }
}

// The answer of the callback below. Tests that change it put it back to 1, because it outlives
// them.
s32 g_lAudible = 1;
s32 Audible(u32, const SND_st_Micro*)
{
    return g_lAudible;
}

TEST_F(SND_ObjectParams, NoObjectPlaysUnplacedAndHeardByEveryMicrophone)
{
    _SND_tdstObjectTypeCallbacks stCallbacks = {};
    stCallbacks.m_pfnAudible = &Audible;
    ASSERT_EQ(SND_fn_hAddSoundObjectType(&stCallbacks, nullptr), 0);
    SND_fn_vSetRetRollOffSoundObjectType(0, &GameRollOff);
    // A valid roll-off and an answer of "not heard" are on offer, so the checks below fail if
    // either callback is asked for no object.
    g_stGameRollOff = {1.0f, -1.0f, -1.0f, -1.0f};
    g_bGameRollOff = true;
    g_lAudible = 0;
    const SND_tdhMicro hMicro = SND_fn_hAddMicro();
    ASSERT_NE(hMicro, SND_fn_hNoMicro());

    SND_fn_vComputeObjectParams(&m_stParams, SND_C_ulNoObject, 0, nullptr);
    EXPECT_EQ(m_stParams.m_ulFlags, SND_C_ulParamNoPosition | SND_C_ulParamNoDoppler);
    // Sums do for a zero check here: the 0xCD fill gives three equal non-zero floats, which cannot
    // cancel out.
    EXPECT_EQ(m_stParams.m_stPosition.x + m_stParams.m_stPosition.y + m_stParams.m_stPosition.z, 0.0f);
    EXPECT_EQ(m_stParams.m_stVelocity.x + m_stParams.m_stVelocity.y + m_stParams.m_stVelocity.z, 0.0f);
    EXPECT_EQ(m_stParams.m_ucPan, 64);
    EXPECT_EQ(m_stParams.m_stRollOff.fDistSatur, -2.0f);  // no roll-off callback for no object
    // The microphone counts as hearing the sound although Audible would have answered 0.
    EXPECT_EQ(m_stParams.m_ulHeardByCount, 1u);
    EXPECT_EQ(m_stParams.m_stHeardBy.m_ulEnabled, 1u);
    EXPECT_EQ(m_stParams.m_ulObjectParamsRead, 0u);
    EXPECT_EQ(m_stParams.m_rVolume, 0);
    g_lAudible = 1;
}

u32 g_ulPositionCalls = 0;
// x repeats the object's id, so the block shows which object was asked for: object 9 gives x = 9.
void Position(u32 ulObject, _SND_tdstVectorFloat* pOut)
{
    ++g_ulPositionCalls;
    *pOut = {static_cast<f32>(ulObject), 2.0f, 3.0f};
}
void Positions(u32, u32* pulCount, SND_st_TrackPosition* pEntries)
{
    *pulCount = 2;
    pEntries[0] = {{1, 1, 1}, 5};
    pEntries[1] = {{2, 2, 2}, 6};
}
// The -2 in the second field must be resolved for track roll-offs too, to the default's 40.
bool MultitrackRollOffs(u32, SND_st_MultitrackRollOffs* pOut)
{
    pOut->m_ulCount = 1;
    pOut->m_astRollOffs[0] = {{2.0f, -2.0f, -1.0f, -1.0f}, 3};
    return true;
}

TEST_F(SND_ObjectParams, AnObjectsBlockTakesItsCallbacks)
{
    _SND_tdstObjectTypeCallbacks stCallbacks = {};
    stCallbacks.m_pfnPosition = &Position;
    stCallbacks.m_pfnPositionsList = &Positions;
    stCallbacks.m_pfnAudible = &Audible;
    ASSERT_EQ(SND_fn_hAddSoundObjectType(&stCallbacks, nullptr), 0);
    SND_fn_vSetRetRollOffSoundObjectType(0, &GameRollOff);
    SND_fn_vSetMultitrack3DRetRollOffSoundObjectType(0, &MultitrackRollOffs);
    // Just the background distance is left to the default, so the block should hold 1, 40, 4, 8.
    g_stGameRollOff = {1.0f, -2.0f, 4.0f, 8.0f};
    g_bGameRollOff = true;
    g_lAudible = 7;
    ASSERT_NE(SND_fn_hAddMicro(), SND_fn_hNoMicro());
    // The cache is obtained for type 0 and object 9, the pair computed below, and has to be
    // released once the computation is done.
    SND_cl_PositionCache* pCache = SND_fn_pGetPositionCache(0, 9, false);
    ASSERT_NE(pCache, nullptr);

    SND_fn_vComputeObjectParams(&m_stParams, 9, 0, pCache);
    // The no-position flag is gone because a position callback answered, unlike for a sound
    // without an object.
    EXPECT_EQ(m_stParams.m_ulFlags, SND_C_ulParamNoDoppler | SND_C_ulParamOwnRollOff);
    ASSERT_EQ(m_stParams.m_ulTrackPositionCount, 2u);
    EXPECT_EQ(m_stParams.m_astTrackPositions[1].m_ulKey, 6u);
    EXPECT_EQ(m_stParams.m_stPosition.x, 9.0f);
    EXPECT_EQ(m_stParams.m_ucPan, 64);
    const _SND_tdstRollOffParam stExpected = {1.0f, kDefault.fDistMax, 4.0f, 8.0f};
    EXPECT_EQ(std::memcmp(&m_stParams.m_stRollOff, &stExpected, sizeof stExpected), 0);
    ASSERT_EQ(m_stParams.m_ulTrackRollOffCount, 1u);
    EXPECT_EQ(m_stParams.m_astTrackRollOffs[0].m_ulKey, 3u);
    EXPECT_EQ(m_stParams.m_astTrackRollOffs[0].m_stRollOff.fDistMax, kDefault.fDistMax);
    // The entry after the last one given gets the key 0xFFFFFFFF, which ends the list.
    EXPECT_EQ(m_stParams.m_astTrackRollOffs[1].m_ulKey, 0xFFFFFFFFu);
    EXPECT_EQ(m_stParams.m_ulHeardByCount, 1u);
    // The callback's answer is stored as it is, 7, not reduced to 0 or 1.
    EXPECT_EQ(m_stParams.m_stHeardBy.m_ulEnabled, 7u);
    EXPECT_EQ(m_stParams.m_rVolume, 0);
    SND_fn_vReleasePositionCache(pCache);
    g_lAudible = 1;
}

TEST_F(SND_ObjectParams, TheStaticRollOffIsTheEventsOwnOrTheDefault)
{
    // Saturation is taken from the default, 3, while 30 and the disabled distances are the event's
    // own. One field of its own is enough for the answer to be true.
    const SNDObjectHandle hOwn = AddEvent(SND_E_Event_Play, {-2.0f, 30.0f, -1.0f, -1.0f});
    const SNDObjectHandle hNone = AddEvent(SND_E_Event_ExtraPitch, kAllDefault);
    _SND_tdstRollOffParam stOut = {};
    EXPECT_TRUE(SND_fn_bGetRollOffStaticParameter(hOwn, &stOut));
    EXPECT_EQ(stOut.fDistSatur, kDefault.fDistSatur);
    EXPECT_EQ(stOut.fDistMax, 30.0f);
    EXPECT_EQ(stOut.fFadeEnd, -1.0f);
    stOut = {};
    EXPECT_FALSE(SND_fn_bGetRollOffStaticParameter(hNone, &stOut));
    EXPECT_EQ(std::memcmp(&stOut, &kDefault, sizeof stOut), 0);

    // An empty handle leaves the output alone, whereas an event without a roll-off of its own
    // fills in the default; the 7s tell the two apart.
    stOut = {7, 7, 7, 7};
    EXPECT_FALSE(SND_fn_bGetRollOffStaticParameter(SNDObjectHandle(), &stOut));
    EXPECT_EQ(stOut.fDistSatur, 7.0f);
    EXPECT_FALSE(SND_fn_bGetRollOffStaticParameter(hOwn, nullptr));
}

TEST_F(SND_ObjectParams, TheInaudibleDistanceIsTheOneAnInstanceWouldUse)
{
    ASSERT_EQ(SND_fn_hAddSoundObjectType(nullptr, nullptr), 0);
    const SNDObjectHandle hOwn = AddEvent(SND_E_Event_Play, {1.0f, -1.0f, 20.0f, 25.0f});
    const SNDObjectHandle hNone = AddEvent(SND_E_Event_Play, kAllDefault);
    // Without a callback or a roll-off of the event's own the answer is -1, not the default's 60.
    EXPECT_EQ(SND_fn_bGetInaudibleDistance(4u, 0, hNone), -1.0f);
    EXPECT_EQ(SND_fn_bGetInaudibleDistance(4u, 0, hOwn), 25.0f);
    SND_fn_vSetRetRollOffSoundObjectType(0, &GameRollOff);
    // The -2 makes the callback's inaudible distance the default's, 60. The event's own 25 still
    // wins over it, and an empty handle answers -1 whatever the callback says.
    g_stGameRollOff = {1.0f, -1.0f, 2.0f, -2.0f};
    g_bGameRollOff = true;
    EXPECT_EQ(SND_fn_bGetInaudibleDistance(4u, 0, hNone), kDefault.fFadeEnd);
    EXPECT_EQ(SND_fn_bGetInaudibleDistance(4u, 0, hOwn), 25.0f);
    EXPECT_EQ(SND_fn_bGetInaudibleDistance(4u, 0, SNDObjectHandle()), -1.0f);
}

// The volume lines' default roll-off: each refused one leaves the default
// there was, with a line saying why.
TEST_F(SND_ObjectParams, AnInvalidDefaultRollOffIsRefused)
{
    for (const snd_roll_offs::BadRollOff& c : snd_roll_offs::kBadRollOffs) {
        SCOPED_TRACE(c.szName);
        m_Errors.Clear();
        SND_fn_vSetDefaultSoundRollOff(&c.stRollOff);
        _SND_tdstRollOffParam stRead = {};
        SND_fn_vGetDefaultRollOff(&stRead);
        EXPECT_EQ(std::memcmp(&stRead, &kDefault, sizeof stRead), 0);
        const auto reported = m_Errors.Numbered(8);
        ASSERT_EQ(reported.size(), 1u);
        EXPECT_NE(reported[0].m_Text.find("The default sound roll-off is refused: RollOff's "), std::string::npos)
            << reported[0].m_Text;
    }
    // Clearing here lets the last count cover just the two refusals below.
    m_Errors.Clear();

    const _SND_tdstRollOffParam stValid = {2.0f, -1.0f, 10.0f, 20.0f};
    SND_fn_vSetDefaultSoundRollOff(&stValid);
    _SND_tdstRollOffParam stRead = {};
    SND_fn_vGetDefaultRollOff(&stRead);
    EXPECT_EQ(std::memcmp(&stRead, &stValid, sizeof stRead), 0);
    // Background 2 lies below saturation 5. This roll-off and the null after it are reported, and
    // the valid default set before them stays.
    const _SND_tdstRollOffParam stInvalid = {5.0f, 2.0f, -1.0f, -1.0f};
    SND_fn_vSetDefaultSoundRollOff(&stInvalid);
    SND_fn_vSetDefaultSoundRollOff(nullptr);
    SND_fn_vGetDefaultRollOff(&stRead);
    EXPECT_EQ(std::memcmp(&stRead, &stValid, sizeof stRead), 0);
    EXPECT_EQ(m_Errors.Numbered(8).size(), 2u);
}

// The value tells which index was asked for: index 2 gives 102.
s32 Parameter(u32, u32 ulIndex)
{
    return static_cast<s32>(100 + ulIndex);
}
bool TrackData(u32, u32* pulCount, SND_st_TrackOcclusion* pRecords)
{
    *pulCount = 1;
    pRecords[0].m_ulKey = 9;
    return true;
}

// Adds a type whose parameter callback is set. A test that needs further callbacks puts them into
// m_stCallbacks before AddType, which hands the table over; a null prExtra adds no extra volume.
class SND_InstanceParams : public SND_ObjectParams {
protected:
    void SetUp() override
    {
        SND_ObjectParams::SetUp();
        m_stCallbacks.m_pfnParameter = &Parameter;
    }
    SND_tdhObjectType AddType(const SndReal* prExtra)
    {
        return SND_fn_hAddSoundObjectType(&m_stCallbacks, prExtra);
    }
    _SND_tdstObjectTypeCallbacks m_stCallbacks = {};
};

TEST_F(SND_InstanceParams, VolumesAddUpAndClampAtTheFloor)
{
    // Type extra, type volume and object volume are added in decibels, scaled by SND_C_rOne: -50 -
    // 30 - 6 = -86.
    SndReal rExtra = -50 * SND_C_rOne;
    ASSERT_EQ(AddType(&rExtra), 0);
    SND_fn_vChangeVolumeObjectType(0, -30.0f);
    SND_fn_vChangeVolumeObject(3, 0, -6.0f);
    const SNDObjectHandle hEvent = AddEvent(SND_E_Event_Play, kAllDefault);
    SND_st_InstanceParamInput stInput = {3, 0, &hEvent, SND_C_rOne, 0};
    SND_fn_vComputeObjectParams(&m_stParams, 3, 0, nullptr);
    // Kept to compare the whole block later. Putting the old volume back before that comparison
    // also gives the second computation the same starting point.
    const _SoundParam stBefore = m_stParams;
    SND_fn_vComputeInstanceParams(&stInput, &m_stParams, false);
    EXPECT_EQ(m_stParams.m_rVolume, -86 * SND_C_rOne);
    // Without the full flag nothing but the volume changes.
    m_stParams.m_rVolume = stBefore.m_rVolume;
    EXPECT_EQ(std::memcmp(&m_stParams, &stBefore, sizeof stBefore), 0);

    // With -20 for the object the sum reaches -100 or below, and the block gets the floor instead.
    SND_fn_vChangeVolumeObject(3, 0, -20.0f);
    SND_fn_vComputeInstanceParams(&stInput, &m_stParams, false);
    EXPECT_EQ(m_stParams.m_rVolume, SND_C_rSilenceDb);
}

TEST_F(SND_InstanceParams, AnEventWithoutItsOwnRollOffLeavesTheCallbacksInForce)
{
    m_stCallbacks.m_pfnTrackData = &TrackData;
    ASSERT_EQ(AddType(nullptr), 0);
    SND_fn_vSetRetRollOffSoundObjectType(0, &GameRollOff);
    g_stGameRollOff = {1.0f, -1.0f, 2.0f, 3.0f};
    g_bGameRollOff = true;
    const SNDObjectHandle hNone = AddEvent(SND_E_Event_Play, kAllDefault);
    // One field set makes the roll-off the event's own, and it replaces the callback's as a whole:
    // the inaudible distance becomes -1, not the callback's 3.
    const SNDObjectHandle hOwn = AddEvent(SND_E_Event_Play, {5.0f, -1.0f, -1.0f, -1.0f});
    SND_st_InstanceParamInput stInput = {3, 0, &hNone, SND_C_rOne, 0};
    SND_fn_vComputeObjectParams(&m_stParams, 3, 0, nullptr);
    SND_fn_vComputeInstanceParams(&stInput, &m_stParams, true);
    EXPECT_EQ(m_stParams.m_stRollOff.fFadeEnd, 3.0f);
    EXPECT_EQ(m_stParams.m_ulTrackOcclusionCount, 1u);
    EXPECT_EQ(m_stParams.m_astTrackOcclusions[0].m_ulKey, 9u);

    stInput.m_phEvent = &hOwn;
    // The block is computed afresh because the previous instance already changed it.
    SND_fn_vComputeObjectParams(&m_stParams, 3, 0, nullptr);
    SND_fn_vComputeInstanceParams(&stInput, &m_stParams, true);
    EXPECT_EQ(m_stParams.m_stRollOff.fDistSatur, 5.0f);
    EXPECT_EQ(m_stParams.m_stRollOff.fFadeEnd, -1.0f);
    EXPECT_TRUE(m_stParams.m_ulFlags & SND_C_ulParamOwnRollOff);
}

TEST_F(SND_InstanceParams, TheEventsFlagsPitchAndGameParametersEnterTheBlock)
{
    ASSERT_EQ(AddType(nullptr), 0);
    const SNDObjectHandle hEvent = AddEvent(SND_E_Event_Play, kAllDefault);
    _SND_tdstBlockEvent* pEvent = EventBlock(hEvent);
    // Zero in these two words turns Doppler and positioning off, which shows as the two flags set
    // below.
    SND_fn_vSetEventWord(pEvent, SND_C_ulEventDopplerOffset, 0);
    SND_fn_vSetEventWord(pEvent, SND_C_ulEventPositionedOffset, 0);
    SND_fn_vSetEventWord(pEvent, SND_C_ulEventPitchFactorOffset, 2 * SND_C_rOne);
    SND_fn_vSetEventWord(pEvent, SND_C_ulEventGameParamOffset, 1);
    // A bit selects the parameter of the same index: 0x5 asks for 0 and 2 at the first reading,
    // 0x40000000 asks for 30 at later ones.
    SND_fn_vSetEventWord(pEvent, SND_C_ulEventFirstParamMaskOffset, 0x5);
    SND_fn_vSetEventWord(pEvent, SND_C_ulEventLaterParamMaskOffset, 0x40000000);
    // The input's pitch of one half times the event's factor of 2 gives exactly SND_C_rOne.
    SND_st_InstanceParamInput stInput = {3, 0, &hEvent, SND_C_rOne / 2, 0};

    SND_fn_vComputeObjectParams(&m_stParams, 3, 0, nullptr);
    // Given a value beforehand so that the check for a cleared occlusion has something to clear.
    m_stParams.m_stOcclusion.m_ulLayerCount = 2;
    SND_fn_vComputeInstanceParams(&stInput, &m_stParams, true);
    EXPECT_EQ(m_stParams.m_ulFlags, SND_C_ulParamNoDoppler | SND_C_ulParamNoPosition);
    EXPECT_EQ(m_stParams.m_rPitch, SND_C_rOne);
    EXPECT_EQ(m_stParams.m_alGameParams[0], 100);
    EXPECT_EQ(m_stParams.m_alGameParams[2], 102);
    // Index 30 belongs to the later mask and has not been asked for, so the fill is still there.
    EXPECT_NE(m_stParams.m_alGameParams[30], 130);
    // Two marks are kept: the block's says its group has been read, the input's says the instance
    // has had its first reading and uses the later mask from then on.
    EXPECT_EQ(m_stParams.m_ulObjectParamsRead, 1u);
    EXPECT_EQ(stInput.m_ulGameParamsRead, 1u);
    // No track data callback: the records reset; the environment cleared.
    EXPECT_EQ(m_stParams.m_ulTrackOcclusionCount, SND_C_ulTrackEntries);
    EXPECT_EQ(m_stParams.m_astTrackOcclusions[15].m_ulKey, 15u);
    EXPECT_EQ(m_stParams.m_astTrackOcclusions[15].m_stOcclusion.m_ulLayerCount, 0u);
    EXPECT_EQ(m_stParams.m_stOcclusion.m_ulLayerCount, 0u);

    // Read once per object group: a second computation on the same block
    // asks nothing; a new group block asks the later mask.
    m_stParams.m_alGameParams[0] = -1;
    SND_fn_vComputeInstanceParams(&stInput, &m_stParams, true);
    EXPECT_EQ(m_stParams.m_alGameParams[0], -1);
    // This resets the block's mark but not the input's, so index 30 is read now. Index 0 is not in
    // the later mask, and neither computation writes it, so the -1 survives.
    SND_fn_vComputeObjectParams(&m_stParams, 3, 0, nullptr);
    SND_fn_vComputeInstanceParams(&stInput, &m_stParams, true);
    EXPECT_EQ(m_stParams.m_alGameParams[30], 130);
    EXPECT_EQ(m_stParams.m_alGameParams[0], -1);
}

}  // namespace
