#pragma once
// What the volumetric tests share: the spatial sound fixture, the listener
// the objects hear from, an owner whose place the test sets, and a 20 x 20
// square area around the origin.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_volumetric.h"
#include "ExternLibs/Vusk/snd_spatial_sound_fixture.h"

namespace snd_spatial_test {

struct VolumetricOwner {
    _SND_tdstVectorFloat m_stPosition = {0.0f, 0.0f, 0.0f};
    _SND_tdstVectorFloat m_stFirstAxis = {0.0f, 1.0f, 0.0f};
    _SND_tdstVectorFloat m_stSecondAxis = {1.0f, 0.0f, 0.0f};
    s32 m_lZone = 1;
};

inline _SND_tdstVectorFloat g_stVolumetricListener = {};
inline _SND_tdstVectorFloat g_stVolumetricForward = {1.0f, 0.0f, 0.0f};

class VolumetricTest : public SpatialSoundFixture {
protected:
    void SetUp() override
    {
        SpatialSoundFixture::SetUp();
        SetListener(0.0f, 0.0f);
        SetForward(1.0f, 0.0f);
        HearTheTestListener();
    }
    void TearDown() override
    {
        SND_fn_vDestroyAllVolumetricObjects();
        SpatialSoundFixture::TearDown();
    }

    // The objects hear from the listener the test sets.
    static void HearTheTestListener()
    {
        SND_fn_bSetVolumetricPositionCallbacks([](_SND_tdstVectorFloat* p) { *p = g_stVolumetricListener; },
                                               [](_SND_tdstVectorFloat* p) { *p = g_stVolumetricForward; });
    }
    static void SetListener(f32 x, f32 y, f32 z = 0.0f) { g_stVolumetricListener = {x, y, z}; }
    static void SetForward(f32 x, f32 y, f32 z = 0.0f) { g_stVolumetricForward = {x, y, z}; }

    // A polygon area (shape 2) with no followers and no RandomFX, at 0 dB.
    static SND_tdstVolumetricDesc SquareArea()
    {
        static const SND_tdstVolumetricPoint s_astSquare[4] = {{-10, -10}, {10, -10}, {10, 10}, {-10, 10}};
        SND_tdstVolumetricDesc desc = {};
        desc.ulPointCount = 4;
        desc.pPoints = s_astSquare;
        desc.fHeight = 4.0f;
        desc.ulShape = SND_C_ulVolumetricPolygon;
        desc.stFollowerSource.ulMode = 1;
        desc.lRandomEventId = -1;
        desc.stRandomFX.fSmoothing = 0.5f;
        return desc;
    }
    static SND_tdhVolumetricType OrdinaryType()
    {
        SND_tdstVolumetricTypeDesc desc = {};
        desc.m_pfnGetOrientation = [](void* pOwner, _SND_tdstVectorFloat* pFirst, _SND_tdstVectorFloat* pSecond) {
            *pFirst = static_cast<VolumetricOwner*>(pOwner)->m_stFirstAxis;
            *pSecond = static_cast<VolumetricOwner*>(pOwner)->m_stSecondAxis;
        };
        desc.m_pfnGetPosition = [](void* pOwner, _SND_tdstVectorFloat* p) {
            *p = static_cast<VolumetricOwner*>(pOwner)->m_stPosition;
        };
        desc.m_pfnGetZone = [](void* pOwner) { return static_cast<VolumetricOwner*>(pOwner)->m_lZone; };
        return SND_fn_hCreateVolumetricType(&desc, 0, false);
    }

    // The world position the upper half reads for the object a play was made
    // on.
    static _SND_tdstVectorFloat PositionOf(const Call& play)
    {
        _SND_tdstVectorFloat st = {};
        const SND_st_Instance* pInstance = InstanceOf(play);
        EXPECT_NE(pInstance, nullptr) << play.m_lRequest;
        if (pInstance) {
            SND_cl_SoundLockGuard lock;
            SlotsOf(pInstance)->m_pfnPosition(pInstance->m_ulObject, &st);
        }
        return st;
    }

    VolumetricOwner m_Owner;
};

}  // namespace snd_spatial_test
