// The lower half's sound objects on this half's types and instances,
// reached only through the lower half's face (snd_sound_objects.h).
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_sound_objects.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_volumetric.h"
#include "ExternLibs/Vusk/snd_engine_voices_fixture.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using KovaTools::SoundResource;

// What the lower half's callbacks saw.
struct SeenMarker {
    SND_tdhSoundObjectType m_hType;
    void* m_pObject;
    // Kept as a copy of the text, so the record does not depend on how long the passed name stays
    // valid.
    std::string m_Name;
    bool operator==(const SeenMarker&) const = default;
};
// The callbacks are plain function pointers without a context argument, so they can only report
// through the global of this type. SetUp empties it, which keeps one test's records out of the
// next.
struct Seen {
    std::vector<void*> m_Positions;
    std::vector<SeenMarker> m_Markers;
};
Seen g_Seen;
// A description with no callback set. Types added with it give nothing about their objects, which
// makes them the counterpart to the types that do answer.
const SND_st_SoundObjectTypeCalls kNoCalls;

// Stands for a game object. The lower half only gets its address as a void pointer, so the address
// is its identity, and the callbacks cast it back to read the position.
struct Owner {
    _SND_tdstVectorFloat m_stPosition = {0.0f, 0.0f, 0.0f};
};

// Keeps the pointer it was asked about, so a test can check that the object played on comes back
// unchanged. It answers the origin whatever the object's own position is.
void RecordPosition(void* pObject, _SND_tdstVectorFloat* pOut)
{
    g_Seen.m_Positions.push_back(pObject);
    *pOut = {};
}

void RecordMarker(SND_tdhSoundObjectType hType, void* pObject, const char* szMarker)
{
    g_Seen.m_Markers.push_back({hType, pObject, szMarker});
}

// The third distance, 30, is the one the inaudible distance is expected to equal.
void GameRollOff(void*, f32* pfFirst, f32* pfSecond, f32* pfThird)
{
    *pfFirst = 2.0f;
    *pfSecond = 10.0f;
    *pfThird = 30.0f;
}

// Puts the listener at the origin, which is also where a default Owner stands, and so inside the
// square of the volumetric test.
void Listener(_SND_tdstVectorFloat* pOut)
{
    *pOut = {};
}

void Forward(_SND_tdstVectorFloat* pOut)
{
    *pOut = {1.0f, 0.0f, 0.0f};
}

void OwnerOrientation(void*, _SND_tdstVectorFloat* pFirst, _SND_tdstVectorFloat* pSecond)
{
    *pFirst = {0.0f, 1.0f, 0.0f};
    *pSecond = {1.0f, 0.0f, 0.0f};
}

// Casts without a check, so the volumetric object has to be created with an Owner as its owner
// pointer.
void OwnerPosition(void* pOwner, _SND_tdstVectorFloat* pOut)
{
    *pOut = static_cast<Owner*>(pOwner)->m_stPosition;
}

// The engine's instances on real resource voices and the default type made
// as the engine start makes it.
class SND_LowerHalfObjects : public snd_resource_test::EngineVoicesFixture {
protected:
    void SetUp() override
    {
        EngineVoicesFixture::SetUp();
        g_Seen = {};
        // The first type added to the fresh engine has to receive the default handle, so this runs
        // before any other type is added. With the order swapped, m_hType would take that place
        // and the tests that tell it from the default type would mean nothing.
        ASSERT_EQ(SND_fn_hAddSoundObjectType(nullptr, nullptr),
                  SND_C_hDefaultObjectType);
        SND_st_SoundObjectTypeCalls stCalls;
        // Only the position is given. The other callbacks stay unset, which the roll-off test
        // relies on when it expects the default answer for m_hType.
        stCalls.m_pfnGetPosition = &RecordPosition;
        m_hType = SND_fn_hAddSpatialObjectType(&stCalls, 0);
        ASSERT_NE(m_hType, SND_C_hNoSoundObjectType);
        // 88200 frames at 44100 Hz are two seconds of sound. The sine's amplitude of 8000 is what
        // the tests' limit of 7500 for "heard at full volume" is measured against.
        m_hEvent = SampleEvent(0x701, snd_heard::Sine(441.0, 8000.0, 44100, 88200));
    }
    void TearDown() override
    {
        // Volumetric objects and the event handle are given up while the engine still runs; the
        // base class takes it down last.
        SND_fn_vDestroyAllVolumetricObjects();
        m_hEvent = SNDObjectHandle();
        EngineVoicesFixture::TearDown();
    }

    // Each call moves playback on by ten rendered blocks, 100 ms, and measures the sine in just
    // that stretch. It runs no engine frame update, so a test must call SND_fn_vSynchroSound
    // itself before changes that need one can be heard.
    f64 Heard() { return snd_heard::Amplitude(Render(10), 0, 441.0); }

    // A play event over two seconds of sine carrying two wave markers:
    // "first" at 20 ms and "second" at 1 s.
    SNDObjectHandle MarkedEvent(u32 ulEditorId)
    {
        constexpr u32 kFrames = 88200;
        // Derives the sound data's id from the editor id, so events with different ids do not
        // share data: 0x703 gives 0x30001203.
        const u32 ulData = 0x30000B00 + ulEditorId;
        Load(ulData, KovaTools::WriteVuskObject(KovaTools::kVuskSoundDataKind,
                                                KovaTools::WritePcm16(snd_heard::Sine(441.0, 8000.0, 44100, kFrames))));
        // The last argument is the size in bytes: 16-bit samples take two per frame, so 88200
        // frames make 176400. The sample refers to the data by ulData, and the event below refers
        // to the sample by ulEditorId.
        const SoundResource sample = Mixed(snd_resource_test::HardwareSample(ulEditorId, ulData, 2 * kFrames));
        LoadResource(snd_resource_test::WithMarkers(sample, {{0.02f, "first"}, {1.0f, "second"}}));
        return LoadEvent(KovaTools::VuskEvent::Resource(ulEditorId, SND_E_Event_Play, ulEditorId)
                             .Set(SND_C_ulEventPositionedOffset, 0));
    }

    // Frames of 10 ms, each followed by the engine's frame update.
    void Frames(u32 ulCount)
    {
        for (u32 i = 0; i < ulCount; ++i) {
            // Rendering comes first, so each update sees the voices after they have moved on by 10
            // ms. Frames(100) is therefore one second of sound.
            Render(1);
            SND_fn_vSynchroSound();
        }
    }

    // The lower half's handle. An instance's own m_hType is this half's handle for the same type,
    // and the two must not be mixed up in calls.
    SND_tdhSoundObjectType m_hType = SND_C_hNoSoundObjectType;
    SNDObjectHandle m_hEvent;
    // A member rather than a local, so its address is still valid for instances that are playing
    // when TearDown runs.
    Owner m_Object;
};

// A volumetric object's follower plays through the table and its sine comes
// out of the device; stopping the object silences it.
TEST_F(SND_LowerHalfObjects, AVolumetricFollowerIsHeardUntilItsObjectStops)
{
    SND_fn_bSetVolumetricPositionCallbacks(&Listener, &Forward);
    SND_tdstVolumetricTypeDesc stTypeDesc = {};
    stTypeDesc.m_pfnGetOrientation = &OwnerOrientation;
    stTypeDesc.m_pfnGetPosition = &OwnerPosition;
    const SND_tdhVolumetricType hType = SND_fn_hCreateVolumetricType(&stTypeDesc, 0, false);
    ASSERT_NE(hType, nullptr);

    // The description holds pointers to these points and to the id list. Being static, both stay
    // valid beyond the test body, until TearDown destroys the object.
    static const SND_tdstVolumetricPoint s_astSquare[4] = {{-10, -10}, {10, -10}, {10, 10}, {-10, 10}};
    // The id under which SetUp loaded m_hEvent, so the follower plays the same 441 Hz sine that
    // Heard measures.
    static const s32 s_alIds[1] = {0x701};
    SND_tdstVolumetricDesc stDesc = {};
    stDesc.ulPointCount = 4;
    stDesc.pPoints = s_astSquare;
    stDesc.fHeight = 4.0f;
    stDesc.ulShape = SND_C_ulVolumetricPolygon;
    stDesc.ulFollowerCount = 1;
    stDesc.stFollowerSource = {1, -1, s_alIds};
    stDesc.lRandomEventId = -1;
    stDesc.stRandomFX.fSmoothing = 0.5f;
    // Shows silence before the object exists, so the level measured later can only come from its
    // follower.
    EXPECT_LT(Heard(), 1.0);

    Owner stOwner;
    const SND_tdhVolumetricObject hObject = SND_fn_hCreateVolumetricObject(&stDesc, &stOwner, hType);
    // A failed creation is told by a handle with all bits set, so a comparison with null would not
    // catch it.
    ASSERT_NE(hObject, reinterpret_cast<SND_tdhVolumetricObject>(~uintptr_t(0)));
    // The volumetric update has to come before the engine's frame updates, which then carry its
    // follower to the voices before anything is measured.
    SND_fn_vUpdateVolumetricObjects();
    SND_fn_vSynchroSound();
    SND_fn_vSynchroSound();
    EXPECT_GT(Heard(), 7500.0);

    SND_fn_vStopVolumetricObject(hObject, 0.0f, 0);
    SND_fn_vSynchroSound();
    Heard();  // what the mixer had queued
    EXPECT_LT(Heard(), 1.0);
}

// The pointer the lower half plays on comes back to its own callbacks, and
// pause, resume, volume and kill on that pointer reach the instance.
TEST_F(SND_LowerHalfObjects, TheCallsOnAnObjectReachItsInstance)
{
    const s32 lRequest = SND_fn_lSendSpatialRequest(&m_Object, m_hType, m_hEvent, -6.0f, 0.0f, 0);
    ASSERT_GT(lRequest, 0);
    // The positive return value is the request number, and it leads to the instance on this half.
    SND_st_Instance* pInstance = SND_st_Instance::FindByRequest(static_cast<u32>(lRequest));
    ASSERT_NE(pInstance, nullptr);
    // Playing on the default type would also give an instance, so this makes sure the lower-half
    // type was mapped to one of its own.
    EXPECT_NE(pInstance->m_hType, SND_C_hDefaultObjectType);
    // This half knows the object by the number in m_ulObject, not by its pointer. Reading the
    // volume with the instance's own pair shows that the -6 dB of the request arrived under that
    // number.
    EXPECT_EQ(SND_fn_fGetVolumeSoundObject(pInstance->m_ulObject, pInstance->m_hType, 1), -6.0f);
    // A second object of the same type that plays nothing. It shows that calls are matched by
    // pointer and not by type alone.
    Owner stOther;
    EXPECT_TRUE(SND_fn_bIsSpatialObjectPlaying(&m_Object, m_hType));
    EXPECT_FALSE(SND_fn_bIsSpatialObjectPlaying(&stOther, m_hType));

    SND_fn_vSynchroSound();
    // Only the last entry is compared, as the number of position queries per update is not part of
    // what is tested.
    ASSERT_FALSE(g_Seen.m_Positions.empty());
    EXPECT_EQ(g_Seen.m_Positions.back(), &m_Object);

    SND_fn_vPauseSpatialObjectWithFade(&m_Object, m_hType, 0.0f, 0);
    EXPECT_EQ(pInstance->m_lPauseCount, 1);
    SND_fn_vPauseSpatialObjectWithFade(&stOther, m_hType, 0.0f, 0);
    SND_fn_vResumeSpatialObjectWithFade(&stOther, m_hType, 0.0f, 0);
    EXPECT_EQ(pInstance->m_lPauseCount, 1);
    SND_fn_vResumeSpatialObjectWithFade(&m_Object, m_hType, 0.0f, 0);
    EXPECT_EQ(pInstance->m_lPauseCount, 0);

    SND_fn_vChangeVolumeSpatialObjectWithFade(&m_Object, m_hType, -20.0f, 0.0f, 0);
    // The new volume replaces the request's and is not added to it: -20 dB after -6 dB reads -20,
    // not -26.
    EXPECT_EQ(SND_fn_fGetVolumeSoundObject(pInstance->m_ulObject, pInstance->m_hType, 1), -20.0f);

    SND_fn_vKillSpatialObjectWithFade(&m_Object, m_hType, 0.0f, 0, nullptr, 0);
    // With a fade of 0 the kill takes effect within the call, without a frame update. The instance
    // can no longer be found from here on, so pInstance must not be used any more.
    EXPECT_FALSE(SND_fn_bIsSpatialObjectPlaying(&m_Object, m_hType));
    EXPECT_EQ(SND_st_Instance::FindByRequest(static_cast<u32>(lRequest)), nullptr);
}

// The request's volume is heard: -20 dB plays the sine at a tenth.
TEST_F(SND_LowerHalfObjects, TheRequestsVolumeIsHeard)
{
    ASSERT_GT(SND_fn_lSendSpatialRequest(&m_Object, m_hType, m_hEvent, 0.0f, 0.0f, 0), 0);
    SND_fn_vSynchroSound();
    SND_fn_vSynchroSound();
    const f64 dFull = Heard();
    SND_fn_vKillSpatialObjectWithFade(&m_Object, m_hType, 0.0f, 0, nullptr, 0);
    SND_fn_vSynchroSound();
    // Plays out what the mixer had queued of the first sine, which would otherwise be counted in
    // the second measurement.
    Heard();

    ASSERT_GT(SND_fn_lSendSpatialRequest(&m_Object, m_hType, m_hEvent, -20.0f, 0.0f, 0), 0);
    SND_fn_vSynchroSound();
    SND_fn_vSynchroSound();
    const f64 dLow = Heard();
    EXPECT_GT(dFull, 7500.0);
    // -20 dB is a factor of 10^(-20/20) = 0.1. Comparing the two levels cancels any gain common to
    // both, and the tolerance accepts ratios from 0.08 to 0.12.
    EXPECT_NEAR(dLow / dFull, 0.1, 0.02);
}

// Handle 0 names no type and never the default type; a removed handle is
// unknown too.
TEST_F(SND_LowerHalfObjects, NoTypeAndARemovedTypeReachNothing)
{
    const SND_tdhSoundObjectType hRemoved = SND_fn_hAddSpatialObjectType(&kNoCalls, 0);
    SND_fn_vRemoveSpatialObjectType(hRemoved);
    // Covers three kinds of unknown handle: the one for no type, one that was valid until its type
    // was removed, and one far beyond those handed out here.
    for (const SND_tdhSoundObjectType hType : {SND_C_hNoSoundObjectType, hRemoved, m_hType + 100}) {
        SCOPED_TRACE(hType);
        EXPECT_EQ(SND_fn_lSendSpatialRequest(&m_Object, hType, m_hEvent, 0.0f, 0.0f, 0), SND_C_lNoRequest);
        EXPECT_EQ(SND_fn_lSetSpatialTypeEffectActive(hType, 0, false), SND_C_lNotAvailable);
        EXPECT_EQ(SND_fn_lSetSpatialTypeEffectParam(hType, 0, 0, 1.0f), SND_C_lNotAvailable);
        SND_fn_vChangeVolumeSpatialTypeWithFade(hType, -30.0f, 0.0f, 0);
        // The volume call returns nothing, so a wrong fallback to the default type would only show
        // here, as -30 instead of 0.
        EXPECT_EQ(SND_fn_fGetVolumeSoundObjectType(SND_C_hDefaultObjectType, 1), 0.0f);
        EXPECT_FALSE(SND_fn_bIsSpatialObjectPlaying(&m_Object, hType));
    }
    EXPECT_EQ(SND_st_Instance::FindByRequest(1), nullptr);
}

// A removed type's instances stop; the next type added plays with nothing
// left of it: type volume 0 dB, no effects, no object volumes.
TEST_F(SND_LowerHalfObjects, ARemovedTypeLeavesNothingToTheNext)
{
    const SND_tdhSoundObjectType hType = SND_fn_hAddSpatialObjectType(&kNoCalls, 0);
    const s32 lFirst = SND_fn_lSendSpatialRequest(&m_Object, hType, m_hEvent, -12.0f, 0.0f, 0);
    ASSERT_GT(lFirst, 0);
    // Taken while the instance still exists, because removing the type also ends the instance that
    // leads to this handle.
    const SND_tdhObjectType hUpper = SND_st_Instance::FindByRequest(static_cast<u32>(lFirst))->m_hType;
    SND_fn_vChangeVolumeSpatialTypeWithFade(hType, -30.0f, 0.0f, 0);
    EXPECT_EQ(SND_fn_fGetVolumeSoundObjectType(hUpper, 1), -30.0f);

    SND_fn_vRemoveSpatialObjectType(hType);
    EXPECT_EQ(SND_st_Instance::FindByRequest(static_cast<u32>(lFirst)), nullptr);
    const SND_tdhSoundObjectType hNext = SND_fn_hAddSpatialObjectType(&kNoCalls, 0);
    // Plays on the same pointer as before, so an object volume left over from the removed type
    // would read -12 below instead of 0.
    const s32 lNext = SND_fn_lSendSpatialRequest(&m_Object, hNext, m_hEvent, 0.0f, 0.0f, 0);
    ASSERT_GT(lNext, 0);
    const SND_st_Instance* pInstance = SND_st_Instance::FindByRequest(static_cast<u32>(lNext));
    EXPECT_EQ(SND_fn_fGetVolumeSoundObjectType(pInstance->m_hType, 1), 0.0f);
    EXPECT_EQ(SND_fn_fGetVolumeSoundObject(pInstance->m_ulObject, pInstance->m_hType, 1), 0.0f);
}

// A chain description gives the type its effects in order, each on or off
// as described; a parameter reaches its effect as a float.
TEST_F(SND_LowerHalfObjects, AnEffectChainReachesTheType)
{
    // Played only to learn this half's handle for m_hType, through which the resulting effects are
    // read.
    const s32 lRequest = SND_fn_lSendSpatialRequest(&m_Object, m_hType, m_hEvent, 0.0f, 0.0f, 0);
    ASSERT_GT(lRequest, 0);
    const SND_tdhObjectType hUpper = SND_st_Instance::FindByRequest(static_cast<u32>(lRequest))->m_hType;

    SND_st_EffectChainEntry astEntries[2] = {{7, 0}, {9, 0}};
    SND_st_EffectChainDescription stChain;
    ASSERT_TRUE(stChain.m_aChain.Resize(2));
    ASSERT_TRUE(stChain.m_aParams.Resize(2));
    stChain.m_aChain[0] = &astEntries[0];
    stChain.m_aChain[1] = &astEntries[1];
    // The first effect is described as on and the second as off, both without parameters. The
    // parameter found at the end therefore comes from the later call alone.
    stChain.m_aParams[0] = {1, nullptr};
    stChain.m_aParams[1] = {0, nullptr};
    EXPECT_EQ(SND_fn_lSetSpatialTypeEffectChain(m_hType, &stChain), 0);
    EXPECT_EQ(SND_fn_lSetSpatialTypeEffectParam(m_hType, 0, 3, 0.5f), 0);
    // Both refusals are at the edge: 0x100 is the first parameter number that does not fit in a
    // byte, and index 2 is one past the two effects.
    EXPECT_EQ(SND_fn_lSetSpatialTypeEffectParam(m_hType, 0, 0x100, 0.5f), SND_C_lNotAvailable);
    EXPECT_EQ(SND_fn_lSetSpatialTypeEffectActive(m_hType, 2, true), SND_C_lNotAvailable);

    // Taken after the calls above and held to the end of the test, because the type's effects are
    // read in place through a reference.
    SND_cl_SoundLockGuard lock;
    const SND_st_EffectChainDescription& rEffects = SND_fn_pGetObjectType(hUpper)->m_stEffects;
    ASSERT_EQ(rEffects.m_aChain.GetCount(), 2u);
    EXPECT_EQ(rEffects.m_aChain[0]->m_ulEffectId, 7u);
    EXPECT_EQ(rEffects.m_aChain[1]->m_ulEffectId, 9u);
    EXPECT_EQ(rEffects.m_aParams[0].m_ucActive, 1);
    EXPECT_EQ(rEffects.m_aParams[1].m_ucActive, 0);
    sndCMapNode* pNode = rEffects.m_aParams[0].m_pParams->Find(3);
    // A key that is not in the map is told by the map's head node rather than by null.
    ASSERT_NE(pNode, rEffects.m_aParams[0].m_pParams->GetHead());
    const auto* pValue = static_cast<const SND_st_EffectParamValue*>(pNode->m_pValue);
    EXPECT_EQ(pValue->m_ucType, SND_C_ucEffectValueFloat);
    f32 fValue = 0.0f;
    // The value is stored as raw bytes, so it is copied out instead of being read through a float
    // pointer. 0.5 is exact in binary, which allows the plain comparison.
    std::memcpy(&fValue, pValue->m_aucValue, sizeof fValue);
    EXPECT_EQ(fValue, 0.5f);
}

// The game's roll-off distances (saturation, start and end of the linear
// fall) decide where the event stops being heard; without them the default
// roll-off does.
TEST_F(SND_LowerHalfObjects, TheGamesRollOffGivesTheInaudibleDistance)
{
    // An event of the same sample that leaves every distance to the object.
    constexpr u32 kDefaultDistance = 0xC0000000u;  // -2.0
    // A second event on sample 0x701. Its four roll-off distances are consecutive floats, set as
    // bit patterns 4 bytes apart.
    const SNDObjectHandle hEvent = LoadEvent(KovaTools::VuskEvent::Resource(0x702, SND_E_Event_Play, 0x701)
                                                 .Set(SND_C_ulEventPositionedOffset, 0)
                                                 .Set(SND_C_ulEventPlayRollOffOffset, kDefaultDistance)
                                                 .Set(SND_C_ulEventPlayRollOffOffset + 4, kDefaultDistance)
                                                 .Set(SND_C_ulEventPlayRollOffOffset + 8, kDefaultDistance)
                                                 .Set(SND_C_ulEventPlayRollOffOffset + 12, kDefaultDistance));
    // m_hType has no roll-off callback, so this is the answer of the default roll-off; the unknown
    // type below gives the same -1.
    EXPECT_EQ(SND_fn_fGetSpatialInaudibleDistance(&m_Object, m_hType, hEvent), -1.0f);
    SND_st_SoundObjectTypeCalls stCalls;
    stCalls.m_pfnGetRollOff = &GameRollOff;
    const SND_tdhSoundObjectType hType = SND_fn_hAddSpatialObjectType(&stCalls, 0);
    EXPECT_EQ(SND_fn_fGetSpatialInaudibleDistance(&m_Object, hType, hEvent), 30.0f);
    EXPECT_EQ(SND_fn_fGetSpatialInaudibleDistance(&m_Object, SND_C_hNoSoundObjectType, hEvent), -1.0f);
}

}  // namespace

namespace {

// A voice's wave markers reach the marker callback of the lower-half type it
// was played on, with the pointer it was played on, as the voice passes
// them; a type without callback, or whose callback was cleared, gets none.
TEST_F(SND_LowerHalfObjects, WaveMarkersReachTheirTypesCallback)
{
    const SNDObjectHandle hEvent = MarkedEvent(0x703);
    const SND_tdhSoundObjectType hSilent = SND_fn_hAddSpatialObjectType(&kNoCalls, 0);
    // Sets the callback on a type that already exists and was added without one, before anything
    // plays on it.
    SND_fn_vSetSpatialTypeMarkerCallBack(m_hType, &RecordMarker);
    Owner stOther;
    ASSERT_GT(SND_fn_lSendSpatialRequest(&m_Object, m_hType, hEvent, 0.0f, 0.0f, 0), 0);
    ASSERT_GT(SND_fn_lSendSpatialRequest(&stOther, hSilent, hEvent, 0.0f, 0.0f, 0), 0);

    // The voice reads ahead of what is heard by less than a second.
    Frames(2);
    const SeenMarker stFirst = {m_hType, &m_Object, "first"};
    // After 20 ms, and with less than a second read ahead, the voice has passed the marker at 20
    // ms but not the one at 1 s. The event also plays on hSilent, whose markers would show up here
    // as extra entries.
    EXPECT_EQ(g_Seen.m_Markers, std::vector<SeenMarker>{stFirst});
    Frames(100);
    EXPECT_EQ(g_Seen.m_Markers, (std::vector<SeenMarker>{stFirst, {m_hType, &m_Object, "second"}}));
    SND_fn_vKillSpatialObjectWithFade(&m_Object, m_hType, 0.0f, 0, nullptr, 0);
    SND_fn_vKillSpatialObjectWithFade(&stOther, hSilent, 0.0f, 0, nullptr, 0);

    g_Seen.m_Markers.clear();
    SND_fn_vSetSpatialTypeMarkerCallBack(m_hType, nullptr);
    SND_fn_vSetSpatialTypeMarkerCallBack(hSilent, &RecordMarker);
    // The type is removed with its callback still set. If the next type added inherited anything
    // from it, markers would be recorded for hNext below.
    SND_fn_vRemoveSpatialObjectType(hSilent);
    const SND_tdhSoundObjectType hNext = SND_fn_hAddSpatialObjectType(&kNoCalls, 0);
    ASSERT_GT(SND_fn_lSendSpatialRequest(&m_Object, m_hType, hEvent, 0.0f, 0.0f, 0), 0);
    ASSERT_GT(SND_fn_lSendSpatialRequest(&stOther, hNext, hEvent, 0.0f, 0.0f, 0), 0);
    // Both requests play the event from its start again, so a callback still in effect would
    // record at least "first" within this second.
    Frames(100);
    EXPECT_TRUE(g_Seen.m_Markers.empty());
}

// The values a lower-half type gives about its objects answer this half's
// slots for the object played on; a type that gives none answers the
// defaults.
TEST_F(SND_LowerHalfObjects, TheTypesValuesAnswerForItsObjects)
{
    SND_st_SoundObjectTypeCalls stCalls;
    // This callback answers the velocity slot on this half, as the check on m_stVelocity below
    // shows.
    stCalls.m_pfnGetThirdVector = [](void* pObject, _SND_tdstVectorFloat* pOut) {
        *pOut = static_cast<Owner*>(pObject)->m_stPosition;
    };
    // Mixes the object's x with the parameter number, so the answer is right only if both arrive:
    // 5 + 2 = 7. The synth float does the same with y and the index: 0.5 * 4 = 2.
    stCalls.m_pfnGetParameter = [](void* pObject, u32 ulParameter) {
        return static_cast<s32>(static_cast<Owner*>(pObject)->m_stPosition.x) + static_cast<s32>(ulParameter);
    };
    stCalls.m_pfnGetSynthFloat = [](void* pObject, u32 ulIndex) {
        return static_cast<Owner*>(pObject)->m_stPosition.y * static_cast<f32>(ulIndex);
    };
    stCalls.m_pfnGetSynthFlag = [](void*, u32 ulIndex) { return ulIndex == 3; };
    stCalls.m_pfnGetTrackData = [](void*, u32* pulCount, SND_st_TrackOcclusion* pRecords) {
        *pulCount = 1;
        pRecords[0].m_ulKey = 7;
        return true;
    };
    stCalls.m_pfnGetDebugName = [](void* pObject, char* szBuffer, u32 ulSize) {
        // %g prints 9.0 as "9", and the size argument keeps the text within the caller's buffer.
        std::snprintf(szBuffer, ulSize, "owner at %g", static_cast<Owner*>(pObject)->m_stPosition.z);
    };
    const SND_tdhSoundObjectType hGiving = SND_fn_hAddSpatialObjectType(&stCalls, 0);
    const SND_tdhSoundObjectType hSilent = SND_fn_hAddSpatialObjectType(&kNoCalls, 0);
    // Set after the types were added: the callbacks read the object when they are asked, not when
    // the type is made.
    m_Object.m_stPosition = {5.0f, 0.5f, 9.0f};

    struct Answers {
        _SND_tdstVectorFloat m_stVelocity;
        s32 m_lParameter;
        f32 m_fSynthFloat;
        bool m_bFlag3;
        bool m_bFlag2;
        bool m_bTracks;
        u32 m_ulTrackKey;
        std::string m_Name;
    };
    // Plays on the given type and then calls this half's slots directly with the instance's object
    // number, so each answer has to find its way from that number back to the pointer.
    const auto ask = [&](SND_tdhSoundObjectType hType) {
        const s32 lRequest = SND_fn_lSendSpatialRequest(&m_Object, hType, m_hEvent, 0.0f, 0.0f, 0);
        // The lambda returns a value, so the ASSERT macros, which return without one, cannot be
        // used here.
        EXPECT_GT(lRequest, 0);
        const SND_st_Instance* pInstance = SND_st_Instance::FindByRequest(static_cast<u32>(lRequest));
        SND_cl_SoundLockGuard lock;
        const _SND_tdstObjectTypeCallbacks* pSlots = SND_fn_pGetObjectTypeCallbacks(pInstance->m_hType);
        const u32 ulObject = pInstance->m_ulObject;
        Answers stAnswers = {};
        pSlots->m_pfnVelocity(ulObject, &stAnswers.m_stVelocity);
        stAnswers.m_lParameter = pSlots->m_pfnParameter(ulObject, 2);
        stAnswers.m_fSynthFloat = pSlots->m_pfnSynthFloat(ulObject, 4);
        stAnswers.m_bFlag3 = pSlots->m_pfnSynthFlag(ulObject, 3);
        stAnswers.m_bFlag2 = pSlots->m_pfnSynthFlag(ulObject, 2);
        u32 ulCount = 0;
        SND_st_TrackOcclusion astRecords[SND_C_ulTrackEntries] = {};
        stAnswers.m_bTracks = pSlots->m_pfnTrackData(ulObject, &ulCount, astRecords);
        // The key counts only if exactly one record was reported, so a type without track data
        // leaves it at 0.
        stAnswers.m_ulTrackKey = ulCount == 1 ? astRecords[0].m_ulKey : 0;
        // The starting text tells an untouched buffer from a cleared one: for a type without a
        // debug name the slot has to write an empty string.
        char acName[32] = "unchanged";
        SND_fn_pGetObjectType(pInstance->m_hType)->m_pfnInfo(ulObject, acName, sizeof acName);
        stAnswers.m_Name = acName;
        return stAnswers;
    };

    const Answers stGiven = ask(hGiving);
    EXPECT_EQ(stGiven.m_stVelocity.x, 5.0f);
    EXPECT_EQ(stGiven.m_stVelocity.z, 9.0f);
    EXPECT_EQ(stGiven.m_lParameter, 7);
    EXPECT_EQ(stGiven.m_fSynthFloat, 2.0f);
    EXPECT_TRUE(stGiven.m_bFlag3);
    EXPECT_FALSE(stGiven.m_bFlag2);
    EXPECT_TRUE(stGiven.m_bTracks);
    EXPECT_EQ(stGiven.m_ulTrackKey, 7u);
    EXPECT_EQ(stGiven.m_Name, "owner at 9");

    // The object still holds 5, 0.5 and 9, so the zeros show that the silent type answers defaults
    // and reads nothing from the object.
    const Answers stNone = ask(hSilent);
    EXPECT_EQ(stNone.m_stVelocity.x, 0.0f);
    EXPECT_EQ(stNone.m_lParameter, 0);
    EXPECT_EQ(stNone.m_fSynthFloat, 0.0f);
    EXPECT_FALSE(stNone.m_bFlag3);
    EXPECT_FALSE(stNone.m_bTracks);
    EXPECT_EQ(stNone.m_Name, "");
}

}  // namespace
