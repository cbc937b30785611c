#include "ExternLibs/Vusk/snd_volumetric_fixture.h"

namespace {

_SND_tdstVectorFloat g_stZoneListener = {};
u32 g_ulRollOffAsked = 0;

void RollOff(void*, f32* pfFirst, f32* pfSecond, f32* pfThird)
{
    ++g_ulRollOffAsked;
    *pfFirst = 1.0f;
    *pfSecond = 2.0f;
    *pfThird = 3.0f;
}

s32 ZoneListener(_SND_tdstVectorFloat* p)
{
    *p = g_stZoneListener;
    return 1;
}

class SND_VolumetricTypes : public snd_spatial_test::VolumetricTest {
protected:
    void SetUp() override
    {
        VolumetricTest::SetUp();
        AddEvent(1);
        m_hType = OrdinaryType();
        ASSERT_NE(m_hType, nullptr);
    }
    void TearDown() override
    {
        SND_fn_vDestroyAllVolumetricObjects();
        SND_fn_vDestroyPropagationManager();
        VolumetricTest::TearDown();
    }

    // The upper half's instance of the one follower of an object of a new
    // type made from the game's table (the second type the lower half adds).
    const SND_st_Instance* FollowerOfNewType(const SND_tdstVolumetricTypeDesc& typeDesc)
    {
        const SND_tdhVolumetricType hType = SND_fn_hCreateVolumetricType(&typeDesc, 0, false);
        static const s32 s_alIds[1] = {1};
        SND_tdstVolumetricDesc desc = SquareArea();
        desc.ulFollowerCount = 1;
        desc.stFollowerSource = {1, -1, s_alIds};
        EXPECT_NE(SND_fn_hCreateVolumetricObject(&desc, &m_Owner, hType), SND_fn_hNoVolumetricObject());
        const auto plays = m_Log.Named("play");
        return plays.empty() ? nullptr : InstanceOf(plays[0]);
    }

    SND_tdhVolumetricType PropagationType()
    {
        SND_tdstVolumetricTypeDesc desc = {};
        return SND_fn_hCreateVolumetricType(&desc, 0, true);
    }

    SND_tdhVolumetricType m_hType = nullptr;
};

TEST_F(SND_VolumetricTypes, TypesForwardToTheirSoundObjectType)
{
    SND_fn_vSetVolumetricTypeVolume(m_hType, -4.0f, 0.5f, 2);
    const auto calls = m_Log.Named("type volume");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].m_ulType, SND_fn_hGetVolumetricSoundObjectType(m_hType));
    EXPECT_EQ(calls[0].m_fVolumeDb, -4.0f);
    // A type without an effect chain has no effect 1.
    EXPECT_EQ(SND_fn_lSetVolumetricTypeEffectActive(m_hType, 1, true), SND_C_lNotAvailable);

    SND_fn_vRemoveVolumetricType(m_hType);
    EXPECT_EQ(m_Log.m_RemovedObjectTypes.size(), 1u);
    SND_fn_vRemoveVolumetricType(m_hType);
    ASSERT_FALSE(m_Errors.All().empty());
    EXPECT_EQ(m_Errors.All().back().m_Text, "Invalid object type handle");
}

TEST_F(SND_VolumetricTypes, TheVoicesAskTheRollOffOnceAFrameAndNameTheirRecords)
{
    SND_tdstVolumetricTypeDesc typeDesc = {};
    typeDesc.m_pfnGetRollOff = &RollOff;
    const SND_st_Instance* pInstance = FollowerOfNewType(typeDesc);
    ASSERT_NE(pInstance, nullptr);
    SND_cl_SoundLockGuard lock;
    const SND_st_ObjectType* pType = SND_fn_pGetObjectType(pInstance->m_hType);

    // The distances reach the upper half as saturation, start and end of
    // the fall. The play asked them in its frame already: a new frame asks
    // them again, once.
    SND_fn_vUpdateVolumetricObjects();
    g_ulRollOffAsked = 0;
    _SND_tdstRollOffParam stRollOff = {};
    ASSERT_TRUE(pType->m_pfnRollOff(pInstance->m_ulObject, &stRollOff));
    ASSERT_TRUE(pType->m_pfnRollOff(pInstance->m_ulObject, &stRollOff));
    EXPECT_EQ(g_ulRollOffAsked, 1u);
    EXPECT_EQ(stRollOff.fFadeEnd, 3.0f);
    SND_fn_vUpdateVolumetricObjects();
    pType->m_pfnRollOff(pInstance->m_ulObject, &stRollOff);
    EXPECT_EQ(g_ulRollOffAsked, 2u);

    char acName[64] = {};
    pType->m_pfnInfo(pInstance->m_ulObject, acName, sizeof acName);
    EXPECT_EQ(std::string(acName).substr(0, 4), "F[0x");
    EXPECT_EQ(std::string(acName).back(), ']');
}

// A type the game gives no roll-off leaves its voices the default roll-off:
// no distances of its own, nothing reported.
TEST_F(SND_VolumetricTypes, AVoiceOfATypeWithoutRollOffTakesTheDefault)
{
    const SND_st_Instance* pInstance = FollowerOfNewType(SND_tdstVolumetricTypeDesc{});
    ASSERT_NE(pInstance, nullptr);
    SND_cl_SoundLockGuard lock;
    _SND_tdstRollOffParam stRollOff = {};
    EXPECT_FALSE(SND_fn_pGetObjectType(pInstance->m_hType)->m_pfnRollOff(pInstance->m_ulObject, &stRollOff));
    EXPECT_TRUE(m_Errors.All().empty());
}

// The game's values of an owner reach the voices' calls of every sound
// object of it; without the game's call they answer nothing.
TEST_F(SND_VolumetricTypes, TheVoicesAskTheOwnersGameValues)
{
    static void* s_pAsked = nullptr;
    SND_tdstVolumetricTypeDesc typeDesc = {};
    typeDesc.m_pfnGetParameter = [](void* pOwner, u32 ulParameter) {
        s_pAsked = pOwner;
        return static_cast<s32>(ulParameter) + 40;
    };
    typeDesc.m_pfnGetSynthFloat = [](void*, u32 ulIndex) { return 0.25f * static_cast<f32>(ulIndex); };
    typeDesc.m_pfnGetSynthFlag = [](void*, u32 ulIndex) { return ulIndex == 1; };
    const SND_st_Instance* pInstance = FollowerOfNewType(typeDesc);
    ASSERT_NE(pInstance, nullptr);
    SND_cl_SoundLockGuard lock;
    const _SND_tdstObjectTypeCallbacks* pSlots = SlotsOf(pInstance);
    const u32 ulObject = pInstance->m_ulObject;

    EXPECT_EQ(pSlots->m_pfnParameter(ulObject, 2), 42);
    EXPECT_EQ(s_pAsked, &m_Owner);
    EXPECT_EQ(pSlots->m_pfnSynthFloat(ulObject, 2), 0.5f);
    EXPECT_TRUE(pSlots->m_pfnSynthFlag(ulObject, 1));
    EXPECT_FALSE(pSlots->m_pfnSynthFlag(ulObject, 0));
    u32 ulCount = 0;
    SND_st_TrackOcclusion astRecords[SND_C_ulTrackEntries] = {};
    EXPECT_FALSE(pSlots->m_pfnTrackData(ulObject, &ulCount, astRecords));
    // The type's own call, asked of no record.
    EXPECT_EQ(m_Log.m_ObjectTypes.at(1).m_pfnGetParameter(nullptr, 2), 0);
}

TEST_F(SND_VolumetricTypes, PropagationObjectsPlayThroughTheirZoneObjects)
{
    // Without the propagation manager no zone type can be made.
    EXPECT_EQ(PropagationType(), nullptr);
    ASSERT_TRUE(SND_fn_bCreatePropagationManager(&ZoneListener, 50.0f, nullptr));
    const SND_tdhVolumetricType hType = PropagationType();
    ASSERT_NE(hType, nullptr);

    static const s32 s_alIds[1] = {1};
    SND_tdstVolumetricDesc desc = SquareArea();
    desc.ulFollowerCount = 1;
    desc.stFollowerSource = {1, -1, s_alIds};
    desc.bUsePropagation = true;
    const SND_tdhVolumetricObject hObject = SND_fn_hCreateVolumetricObject(&desc, &m_Owner, hType);
    ASSERT_NE(hObject, SND_fn_hNoVolumetricObject());
    // The follower's play waits in its zone object until that is settled.
    EXPECT_TRUE(m_Log.Named("play").empty());
    ASSERT_EQ(m_Log.m_ObjectTypes.size(), 2u);
    SND_fn_vUpdateVolumetricObjects();
    EXPECT_TRUE(m_Log.Named("play").empty());

    // Destroying the object kills its zone object, whose queue runs first.
    SND_fn_vDestroyVolumetricObject(hObject);
    const auto plays = m_Log.Named("play");
    ASSERT_EQ(plays.size(), 1u);
    void* pRecord = plays[0].m_pObject;
    EXPECT_EQ(plays[0].m_ulType, SND_fn_hGetVolumetricSoundObjectType(hType));
    ASSERT_EQ(m_Log.Named("kill").size(), 1u);
    EXPECT_EQ(m_Log.Named("kill")[0].m_pObject, pRecord);
}

}  // namespace
