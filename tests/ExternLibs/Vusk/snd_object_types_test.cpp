/*
 * Exercises the sound object types through their public calls: callback tables, volumes per type
 * and per object with their fades, effect chains, and the conversions between floats and the
 * fixed-point SndReal. Most tests begin by adding a type and rely on it getting handle 0, which
 * holds because the fixture's tear-down frees the types after each test. The fades run on the
 * fixture's counter, so a test steps the clock and then asks for the volume. Errors are looked up
 * by number in a collector that keeps growing during a test, hence the counts taken before a call
 * and the use of the last entry.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_types.h"

#include "ExternLibs/Vusk/snd_object_types_fixture.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_effects.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_levels.h"

#include <cmath>
#include <limits>
#include <string>

namespace {

using namespace snd_object_test;

class SND_ObjectTypes : public ObjectTypesFixture {};

// The tests compare only the address of this callback; the vector it writes is not checked.
void GamePosition(u32, _SND_tdstVectorFloat* pOut)
{
    *pOut = {1.0f, 2.0f, 3.0f};
}
void GamePositions(u32, u32* pulCount, SND_st_TrackPosition*)
{
    *pulCount = 0;
}

// Handles count up from 0 in the order of the adds. A null table and a table with empty slots are
// both accepted, and the empty slots are read back as callable defaults, apart from the positions
// list and the track data, which stay null.
TEST_F(SND_ObjectTypes, HandlesFollowCreationOrderAndNullSlotsTakeDefaultsExceptOneAndEight)
{
    _SND_tdstObjectTypeCallbacks stCallbacks = {};
    stCallbacks.m_pfnPosition = &GamePosition;
    EXPECT_EQ(SND_fn_hAddSoundObjectType(nullptr, nullptr), 0);
    EXPECT_EQ(SND_fn_hAddSoundObjectType(&stCallbacks, nullptr), 1);
    // The same structure is changed after type 1 was made from it. Type 1 must still show a null
    // positions list below, so a type keeps its own copy of the table.
    stCallbacks.m_pfnPositionsList = &GamePositions;
    EXPECT_EQ(SND_fn_hAddSoundObjectType(&stCallbacks, nullptr), 2);

    const _SND_tdstObjectTypeCallbacks* pFirst = SND_fn_pGetObjectTypeCallbacks(1);
    ASSERT_NE(pFirst, nullptr);
    EXPECT_EQ(pFirst->m_pfnPosition, &GamePosition);
    EXPECT_EQ(pFirst->m_pfnPositionsList, nullptr);
    EXPECT_EQ(pFirst->m_pfnTrackData, nullptr);
    const u32 ulObject = 7;
    // Starts away from zero, so the default velocity callback passes only if it really writes all
    // three components.
    _SND_tdstVectorFloat v = {9, 9, 9};
    pFirst->m_pfnVelocity(ulObject, &v);
    EXPECT_EQ(v.x + v.y + v.z, 0.0f);
    EXPECT_EQ(pFirst->m_pfnParameter(ulObject, 3), 0);
    EXPECT_EQ(pFirst->m_pfnSynthFloat(ulObject, 3), 0.0f);
    EXPECT_FALSE(pFirst->m_pfnSynthFlag(ulObject, 3));
    SND_st_OcclusionInput stArea = {};
    EXPECT_FALSE(pFirst->m_pfnEnvironment(ulObject, &stArea));
    EXPECT_EQ(pFirst->m_pfnAudible(ulObject, nullptr), 1);
    const _SND_tdstVectorFloat axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (u32 i = 0; i < 3; ++i) {
        // The vector still holds the previous answer here, so each default axis has to write every
        // component. The comparison is by bytes, which means a negative zero would fail too.
        pFirst->m_apfnAxes[i](ulObject, &v);
        EXPECT_EQ(std::memcmp(&v, &axes[i], sizeof v), 0) << i;
    }
    EXPECT_EQ(SND_fn_pGetObjectTypeCallbacks(2)->m_pfnPositionsList, &GamePositions);
    EXPECT_EQ(SND_fn_pGetObjectTypeCallbacks(3), nullptr);
    // The keyed callbacks start at their defaults: no alive callback, flag 1.
    EXPECT_EQ(SND_fn_pGetObjectType(1)->m_stKeyCallbacks.m_pfnAlive, nullptr);
    EXPECT_EQ(SND_fn_pGetObjectType(1)->m_stKeyCallbacks.m_ulKeyedAbsolute, 1u);
}

// Reading a type is not free of side effects: SND_fn_pGetObjectType makes a record for a handle it
// does not find, and that record then counts as existing. Use SND_fn_bObjectTypeExists to ask
// without inserting.
TEST_F(SND_ObjectTypes, ALookupOfAMissingHandleInsertsADefaultRecordThatANewTypeDoesNotOverwrite)
{
    ASSERT_EQ(SND_fn_hAddSoundObjectType(nullptr, nullptr), 0);
    EXPECT_FALSE(SND_fn_bObjectTypeExists(2));
    SND_st_ObjectType* pInserted = SND_fn_pGetObjectType(2);
    ASSERT_NE(pInserted, nullptr);
    EXPECT_TRUE(SND_fn_bObjectTypeExists(2));
    EXPECT_EQ(SND_fn_pGetObjectTypeCallbacks(2), nullptr);
    // Two types exist: the next handle would be 2, which is taken.
    EXPECT_EQ(SND_fn_hAddSoundObjectType(nullptr, nullptr), SND_C_hNoObjectType);
    // The same pointer as before shows that the refused add neither replaced nor moved the
    // inserted record.
    EXPECT_EQ(SND_fn_pGetObjectType(2), pInserted);
}

TEST_F(SND_ObjectTypes, TheDefaultExtraCallbackAnswersNeutralValuesAndReleasesItsHandle)
{
    ASSERT_EQ(SND_fn_hAddSoundObjectType(nullptr, nullptr), 0);
    const SNDObjectHandle hEvent = AddEvent(SND_E_Event_ExtraAll, kAllDefault);
    const u32 ulBefore = m_UpperHalf.ReferenceCount(hEvent.GetId());
    SNDObjectHandle hGiven(hEvent.GetId());  // the reference the callback owns
    // Zero is none of the neutral answers, so 1, 64 and 1 can only come from the callback.
    f32 fPitch = 0, fPan = 0, fVolume = 0;
    SND_fn_pGetObjectTypeCallbacks(0)->m_pfnExtra(5, &hGiven, &fPitch, &fPan, &fVolume);
    EXPECT_EQ(fPitch, 1.0f);
    EXPECT_EQ(fPan, 64.0f);
    EXPECT_EQ(fVolume, 1.0f);
    // The callback releases through the pointer it was given and leaves the handle empty. The
    // count is back at its earlier value while hGiven is still in scope, so the release is not the
    // work of its destructor.
    EXPECT_TRUE(hGiven.IsEmpty());
    EXPECT_EQ(m_UpperHalf.ReferenceCount(hEvent.GetId()), ulBefore);
}

bool RollOffCallback(u32, _SND_tdstRollOffParam*)
{
    return true;
}
bool MultitrackCallback(u32, SND_st_MultitrackRollOffs*)
{
    return true;
}

// Both setters report under error number 8 and differ only in their text, so each row checks the
// text of the last report and a count relative to its own start.
TEST_F(SND_ObjectTypes, RollOffSettersOnAnUnknownTypeReportAndChangeNothing)
{
    ASSERT_EQ(SND_fn_hAddSoundObjectType(nullptr, nullptr), 0);
    const struct {
        const char* szText;
        void (*pfnSet)(SND_tdhObjectType);
    } cases[] = {
        {"SND_fn_vSetRetRollOffSoundObjectType has been called with invalid type id.",
         [](SND_tdhObjectType h) { SND_fn_vSetRetRollOffSoundObjectType(h, &RollOffCallback); }},
        {"SND_fn_vSetMultitrack3DRetRollOffSoundObjectType has been called with invalid type id.",
         [](SND_tdhObjectType h) { SND_fn_vSetMultitrack3DRetRollOffSoundObjectType(h, &MultitrackCallback); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szText);
        // The collector still holds the earlier row's report: the count goes from 0 to 1 in the
        // first row and from 1 to 2 in the second.
        const size_t before = m_Errors.Numbered(8).size();
        c.pfnSet(4);
        const auto reported = m_Errors.Numbered(8);
        ASSERT_EQ(reported.size(), before + 1);
        EXPECT_EQ(reported.back().m_Text, c.szText);
        // A setter that looked its type up through SND_fn_pGetObjectType would have inserted
        // handle 4; this check guards against that.
        EXPECT_FALSE(SND_fn_bObjectTypeExists(4));
        c.pfnSet(0);
        EXPECT_EQ(m_Errors.Numbered(8).size(), before + 1);
    }
    EXPECT_EQ(SND_fn_pGetObjectType(0)->m_pfnRollOff, &RollOffCallback);
    EXPECT_EQ(SND_fn_pGetObjectType(0)->m_pfnMultitrackRollOff, &MultitrackCallback);
}

TEST_F(SND_ObjectTypes, ATypeVolumeFadesOnTheClockAndASetAtOnceCancelsTheFade)
{
    ASSERT_EQ(SND_fn_hAddSoundObjectType(nullptr, nullptr), 0);
    SND_fn_vChangeVolumeObjectType(0, -20.0f);
    // Curve 2 starts silent: the fade starts where the volume was.
    SND_fn_vChangeVolumeObjectTypeWithFade(0, 0.0f, 1.0f, 2);
    EXPECT_NEAR(SND_fn_fGetVolumeSoundObjectType(0, 0), -20.0f, 0.01f);
    // The second argument chooses what is read: 0 gives the volume at this moment, 1 the volume
    // the fade is heading for.
    EXPECT_FLOAT_EQ(SND_fn_fGetVolumeSoundObjectType(0, 1), 0.0f);
    AdvanceSeconds(0.5f);
    const f32 fMiddle = SND_fn_fGetVolumeSoundObjectType(0, 0);
    EXPECT_GT(fMiddle, -20.0f);
    EXPECT_LT(fMiddle, 0.0f);
    AdvanceSeconds(0.5f);
    EXPECT_FLOAT_EQ(SND_fn_fGetVolumeSoundObjectType(0, 0), 0.0f);
    EXPECT_EQ(SND_fn_pGetObjectType(0)->m_stVolume.m_ulFadeState, SND_C_ulFadeNone);

    SND_fn_vChangeVolumeObjectTypeWithFade(0, -40.0f, 2.0f, 0);
    AdvanceSeconds(0.5f);
    // Set a quarter of the way through the two-second fade. The five seconds that follow would
    // carry a fade still running to -40 dB, so reading -10 dB proves that it was cancelled.
    SND_fn_vChangeVolumeObjectType(0, -10.0f);
    AdvanceSeconds(5.0f);
    EXPECT_FLOAT_EQ(SND_fn_fGetVolumeSoundObjectType(0, 0), -10.0f);
    // Beyond the floor: clamped.
    SND_fn_vChangeVolumeObjectType(0, -120.0f);
    EXPECT_FLOAT_EQ(SND_fn_fGetVolumeSoundObjectType(0, 0), -96.0f);
}

// Volumes from data and scripts that no plain cast survives: NaN is silence,
// anything above 0 dB is full scale, anything below -96 dB is -96 dB.
struct NonFiniteVolume {
    const char* m_szName;
    f32 m_fDb;
    // The volume expected back, both when it is set at once and as the target and end of a fade.
    f32 m_fHeard;
};

// 1e10 times 65536 is far outside SndReal, and casting such a float to an integer is undefined in
// C++, so the limits must be applied before the cast. The last row is in range and has to come
// through unchanged.
const NonFiniteVolume kNonFiniteVolumes[] = {
    {"NaN", std::numeric_limits<f32>::quiet_NaN(), -96.0f},
    {"PlusInfinity", std::numeric_limits<f32>::infinity(), 0.0f},
    {"MinusInfinity", -std::numeric_limits<f32>::infinity(), -96.0f},
    {"TenToTheTen", 1e10f, 0.0f},
    {"MinusTenToTheTen", -1e10f, -96.0f},
    {"PlusTwentyDb", 20.0f, 0.0f},
    {"MinusSixDbKept", -6.0f, -6.0f},
};

TEST_F(SND_ObjectTypes, EveryVolumeFaceHoldsNonFiniteAndOverUnityVolumesInRange)
{
    ASSERT_EQ(SND_fn_hAddSoundObjectType(nullptr, nullptr), 0);
    for (const NonFiniteVolume& v : kNonFiniteVolumes) {
        SCOPED_TRACE(v.m_szName);
        SND_fn_vChangeVolumeObjectType(0, v.m_fDb);
        EXPECT_FLOAT_EQ(SND_fn_fGetVolumeSoundObjectType(0, 0), v.m_fHeard);
        // No row ends at -50 dB, so the fade below always has a distance to cover and cannot pass
        // by already being at its target.
        SND_fn_vChangeVolumeObjectType(0, -50.0f);
        SND_fn_vChangeVolumeObjectTypeWithFade(0, v.m_fDb, 0.5f, 0);
        EXPECT_FLOAT_EQ(SND_fn_fGetVolumeSoundObjectType(0, 1), v.m_fHeard);
        AdvanceSeconds(1.0f);
        EXPECT_FLOAT_EQ(SND_fn_fGetVolumeSoundObjectType(0, 0), v.m_fHeard);
        // Object 21 takes the volume at once and object 22 by a fade, so both paths for a single
        // object meet every row.
        SND_fn_vChangeVolumeObject(21, 0, v.m_fDb);
        EXPECT_FLOAT_EQ(SND_fn_fGetVolumeSoundObject(21, 0, 0), v.m_fHeard);
        SND_fn_vChangeVolumeObject(22, 0, -50.0f);
        SND_fn_vChangeVolumeObjectWithFade(22, 0, v.m_fDb, 0.5f, 0);
        AdvanceSeconds(1.0f);
        EXPECT_FLOAT_EQ(SND_fn_fGetVolumeSoundObject(22, 0, 0), v.m_fHeard);
        // No multitrack player is there: the call must only not trip.
        SND_fn_vChangeVolumeMTTChannelTrack(v.m_fDb, 0.5f, 0, 0, 0);
        // A fade-curve position is no volume: NaN is the start, the ends hold.
        const f32 fCurve = SND_fn_fGetFadeCurveValue(v.m_fDb, 0);
        EXPECT_GE(fCurve, -96.0f);
        EXPECT_LE(fCurve, 0.0f);
        // Starts at 1 so that the 0 expected for NaN has to be written by the call.
        SndReal rValue = 1;
        SND_fn_vFloatToReal(v.m_fDb, &rValue);
        // This conversion saturates at the limits of SndReal, not at the volume range: 20 dB gives
        // 20 * 65536 = 1310720 here, while the same value set as a volume is heard as 0 dB.
        const SndReal rExpected = std::isnan(v.m_fDb)     ? 0
                                  : v.m_fDb > 32767.0f  ? std::numeric_limits<SndReal>::max()
                                  : v.m_fDb < -32768.0f ? std::numeric_limits<SndReal>::min()
                                                        : static_cast<SndReal>(v.m_fDb * 65536.0f);
        EXPECT_EQ(rValue, rExpected);
    }
    // Inside the range the conversion is the plain one, to the bit.
    for (const f32 fDb : {0.0f, -0.25f, -6.0f, -37.123f, -95.999f, -96.0f})
        EXPECT_EQ(SND_fn_rVolumeDbToReal(fDb), static_cast<SndReal>(fDb * 65536.0f)) << fDb;
}

TEST_F(SND_ObjectTypes, ObjectVolumesKeepARecordOnlyWhileTheyDifferFromZero)
{
    ASSERT_EQ(SND_fn_hAddSoundObjectType(nullptr, nullptr), 0);
    // A reference to the live list, so the counts below follow each call.
    const auto& records = SND_fn_pGetObjectType(0)->m_lstObjectVolumes;
    EXPECT_EQ(SND_fn_fGetVolumeSoundObject(11, 0, 0), 0.0f);

    SND_fn_vChangeVolumeObject(11, 0, -96.5f);
    EXPECT_FLOAT_EQ(SND_fn_fGetVolumeSoundObject(11, 0, 0), -96.0f);
    EXPECT_EQ(records.GetCount(), 1u);
    SND_fn_vChangeVolumeObject(11, 0, 0.0f);
    EXPECT_EQ(records.GetCount(), 0u);

    // A fade to the target the record already has is done at once.
    SND_fn_vChangeVolumeObject(12, 0, -30.0f);
    SND_fn_vChangeVolumeObjectWithFade(12, 0, -6.0f, 1.0f, 0);
    // The clock has not moved since the first fade began at -30 dB, so -6 dB can be read only
    // because this repeated call finished the fade.
    SND_fn_vChangeVolumeObjectWithFade(12, 0, -6.0f, 1.0f, 0);
    EXPECT_FLOAT_EQ(SND_fn_fGetVolumeSoundObject(12, 0, 0), -6.0f);

    // A fade that ends on 0 dB removes the record.
    SND_fn_vChangeVolumeObjectWithFade(12, 0, 0.0f, 1.0f, 0);
    // The target is already 0 dB, but the record must stay while the fade runs, since the fade
    // lives in it.
    EXPECT_EQ(records.GetCount(), 1u);
    AdvanceSeconds(1.0f);
    // This read is the only sound call between the clock step and the count below, so the finished
    // record is dropped when its volume is asked for.
    EXPECT_EQ(SND_fn_fGetVolumeSoundObject(12, 0, 0), 0.0f);
    EXPECT_EQ(records.GetCount(), 0u);
}

TEST_F(SND_ObjectTypes, AnObjectVolumeWithoutMemoryIsReportedAndKept)
{
    ASSERT_EQ(SND_fn_hAddSoundObjectType(nullptr, nullptr), 0);
    const struct {
        void (*pfnChange)();
        const char* szText;
    } cases[] = {
        {[] { SND_fn_vChangeVolumeObject(21, 0, -12.0f); }, "Cannot change volume for object, out of memory."},
        {[] { SND_fn_vChangeVolumeObjectWithFade(21, 0, -12.0f, 1.0f, 0); },
         "ChangeVolumeForObjectWithFade> Cannot change volume for object, out of memory."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szText);
        {
            // Allocation fails only inside this block, so the checks after it run with memory
            // available again.
            snd_fake::NoSoundMemory noMemory;
            c.pfnChange();
        }
        const auto reported = m_Errors.Numbered(10);
        ASSERT_FALSE(reported.empty());
        EXPECT_EQ(reported.back().m_Text, c.szText);
        EXPECT_EQ(reported.back().m_ulLevel, 3u);
        EXPECT_EQ(SND_fn_fGetVolumeSoundObject(21, 0, 0), 0.0f);
    }
}

TEST_F(SND_ObjectTypes, EffectChainsSetTheirChangedFlagsAndRefuseWhatIsNotThere)
{
    ASSERT_EQ(SND_fn_hAddSoundObjectType(nullptr, nullptr), 0);
    sndCUIntArray aulEffects;
    ASSERT_TRUE(aulEffects.Resize(2));
    aulEffects[0] = 40;
    aulEffects[1] = 41;

    // Handle 5 was never added, so the call fails and reports instead of making a type for it.
    EXPECT_EQ(SND_fn_lSetObjectTypeEffectChain(5, aulEffects), SND_C_lObjectTypeFail);
    EXPECT_EQ(m_Errors.Numbered(8).size(), 1u);

    ASSERT_EQ(SND_fn_lSetObjectTypeEffectChain(0, aulEffects), 0);
    SND_st_EffectChainDescription& rEffects = SND_fn_pGetObjectType(0)->m_stEffects;
    ASSERT_EQ(rEffects.m_aChain.GetCount(), 2u);
    EXPECT_EQ(rEffects.m_aChain[1]->m_ulEffectId, 41u);
    EXPECT_EQ(rEffects.m_aParams[0].m_ucActive, 1);
    // All three flags are raised by a new chain, which makes the sum 3.
    EXPECT_EQ(rEffects.m_ulChainChanged + rEffects.m_ulParamsChanged + rEffects.m_ulActiveChanged, 3u);

    // A voice took the data.
    rEffects.m_ulChainChanged = rEffects.m_ulParamsChanged = rEffects.m_ulActiveChanged = 0;
    // The effect is already active, so the call succeeds but raises no flag; only a real change of
    // state does.
    EXPECT_EQ(SND_fn_lSetObjectTypeEffectActive(0, 1, 1), 0);
    EXPECT_EQ(rEffects.m_ulActiveChanged, 0u);
    EXPECT_EQ(SND_fn_lSetObjectTypeEffectActive(0, 1, 0), 0);
    EXPECT_EQ(rEffects.m_ulActiveChanged, 1u);
    EXPECT_EQ(rEffects.m_aParams[1].m_ucActive, 0);

    const SND_st_EffectParamArg stValue = {0x42c80000u, SND_C_ucEffectValueFloat};
    EXPECT_EQ(SND_fn_lSetObjectTypeEffectParam(0, 0, 3, stValue), 0);
    EXPECT_EQ(rEffects.m_ulParamsChanged, 1u);
    const sndCMapNode* pNode = rEffects.m_aParams[0].m_pParams->Find(3);
    // The head node stands for a key that was not found, so it must be ruled out before the value
    // is read.
    ASSERT_NE(pNode, rEffects.m_aParams[0].m_pParams->GetHead());
    const auto* pValue = static_cast<const SND_st_EffectParamValue*>(pNode->m_pValue);
    EXPECT_EQ(pValue->m_ucType, SND_C_ucEffectValueFloat);
    u32 ulStored = 0;
    // The value is kept as plain bytes. Copying them out compares the exact bits without reading a
    // byte array through another type.
    std::memcpy(&ulStored, pValue->m_aucValue, sizeof ulStored);
    EXPECT_EQ(ulStored, stValue.m_ulValue);

    // The chain has effects 0 and 1, so 2 is the first index past its end and 200 lies far beyond
    // it.
    for (u8 ucEffect : {u8(2), u8(200)}) {
        EXPECT_EQ(SND_fn_lSetObjectTypeEffectActive(0, ucEffect, 0), SND_C_lObjectTypeFail);
        EXPECT_EQ(SND_fn_lSetObjectTypeEffectParam(0, ucEffect, 3, stValue), SND_C_lObjectTypeFail);
    }
    EXPECT_EQ(SND_fn_lSetObjectTypeEffectActive(9, 0, 0), SND_C_lObjectTypeFail);
}

// Reports success without making an effect, which is enough here because no effect is ever run.
s32 CreateNothing(u32, CEffect** ppEffect)
{
    *ppEffect = nullptr;
    return 0;
}
s32 DestroyNothing(u32, CEffect*)
{
    return 0;
}

TEST_F(SND_ObjectTypes, TheEffectWrappersReachTheProgramsRegistry)
{
    const SND_st_EffectCallbacks stCallbacks = {&CreateNothing, &DestroyNothing};
    u32 ulId = 0;
    ASSERT_EQ(SND_fn_lRegisterEffect(&stCallbacks, &ulId), 0);
    EXPECT_TRUE(CEffectManager::GetInstance().IsEffectRegistered(ulId));
    SND_st_EffectChainEntry stEntry = {ulId, 0};
    const SND_st_EffectChainEntry* apEntries[] = {&stEntry};
    VUSKFXCHAINHANDLE hChain = nullptr;
    // The first argument is the size of the pointer array in bytes, not the number of entries; one
    // pointer gives a chain with a count of 1.
    ASSERT_EQ(SND_fn_lCreateEffectChain(sizeof apEntries, apEntries, &hChain), 0);
    ASSERT_NE(hChain, nullptr);
    EXPECT_EQ(hChain->m_ulCount, 1u);
    EXPECT_EQ(SND_fn_lDestroyEffectChain(&hChain), 0);
    EXPECT_EQ(hChain, nullptr);
    EXPECT_EQ(SND_fn_lUnregisterEffect(ulId), 0);
    EXPECT_FALSE(CEffectManager::GetInstance().IsEffectRegistered(ulId));
}

TEST_F(SND_ObjectTypes, RealsAndFadeCurvesConvertAsFloats)
{
    SndReal rValue = 0;
    SND_fn_vFloatToReal(-2.5f, &rValue);
    // SndReal has 16 fraction bits: -2.5 * 65536 = -163840, which is -5 * 0x8000.
    EXPECT_EQ(rValue, -5 * 0x8000);
    EXPECT_EQ(SND_fn_fRealToFloat(&rValue), -2.5f);
    EXPECT_EQ(SND_fn_fRealToFloat(nullptr), 0.0f);
    EXPECT_EQ(SND_fn_fGetFadeCurveValue(1.0f, 0), 0.0f);
    EXPECT_EQ(SND_fn_fGetFadeCurveValue(0.5f, 20), -96.0f);
}

}  // namespace
