#pragma once
// What the zone tests share: the spatial sound fixture, a listener and an
// owner whose places, zones and hearing distance the test sets, and event 7.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_zones.h"
#include "ExternLibs/Vusk/snd_spatial_sound_fixture.h"

namespace snd_spatial_test {

struct ZoneOwner {
    _SND_tdstVectorFloat m_stPosition = {5.0f, 0.0f, 0.0f};
    s32 m_lZone = 1;
    // Where its voices stop being heard (the end of their roll-off, which
    // falls from 1 unit on); the default roll-off's while negative.
    f32 m_fHeardUpTo = -1.0f;
};

inline _SND_tdstVectorFloat g_stZoneListener = {};
inline s32 g_lZoneListenerZone = 1;

class ZoneTest : public SpatialSoundFixture {
protected:
    void SetUp() override
    {
        SpatialSoundFixture::SetUp();
        SetListener({}, 1);
        m_ulEvent = AddEvent(7);
    }
    void TearDown() override
    {
        SND_fn_vDestroyPropagationManager();
        SpatialSoundFixture::TearDown();
    }

    // The listener callback the managers are made with.
    static s32 Listener(_SND_tdstVectorFloat* pPosition)
    {
        *pPosition = g_stZoneListener;
        return g_lZoneListenerZone;
    }
    static void SetListener(const _SND_tdstVectorFloat& stPosition, s32 lZone)
    {
        g_stZoneListener = stPosition;
        g_lZoneListenerZone = lZone;
    }
    // A zone type whose owners are ZoneOwner records.
    static SND_tdhZoneType MakeType()
    {
        SND_st_ZoneTypeCalls calls;
        calls.m_stObjectCalls.m_pfnGetPosition = [](void* pOwner, _SND_tdstVectorFloat* p) {
            *p = static_cast<ZoneOwner*>(pOwner)->m_stPosition;
        };
        calls.m_stObjectCalls.m_pfnGetZone = [](void* pOwner) { return static_cast<ZoneOwner*>(pOwner)->m_lZone; };
        calls.m_stObjectCalls.m_pfnGetRollOff = [](void* pOwner, f32* pfSaturation, f32* pfStart, f32* pfEnd) {
            if (const f32 fEnd = static_cast<ZoneOwner*>(pOwner)->m_fHeardUpTo; fEnd > 1.0f) {
                *pfSaturation = 1.0f;
                *pfStart = (1.0f + fEnd) / 2.0f;
                *pfEnd = fEnd;
            }
        };
        return SND_fn_hCreateZoneObjectType(&calls, 0);
    }
    static SNDObjectHandle Event() { return SND_fn_hGetLoadedSoundEventHandle(7); }

    u32 m_ulEvent = 0;
    ZoneOwner m_Owner;
};

}  // namespace snd_spatial_test
