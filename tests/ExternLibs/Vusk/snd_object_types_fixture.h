#pragma once
// What the object-type, parameter, microphone and listener tests share: the
// upper half (events are loaded from the object writer's images), the sound errors
// reported, a performance counter the test moves (1000 ticks a second), and
// the shut-down of everything the tests made.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_events.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_listeners.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_micro.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_notifications.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_params.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_types.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_factory.h"
#include "ExternLibs/Vusk/support/snd_upper_half_scope.h"
#include "ExternLibs/Vusk/support/snd_upper_half_fixture.h"

#include "tools/lib/vusk_object_writer.h"
#include "trov/core/trov_system.h"

#include <gtest/gtest.h>

#include <cstring>

namespace snd_object_test {

inline u64 g_ullNow = 0;
inline u64 Now()
{
    return g_ullNow;
}

class ObjectTypesFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_ullNow = 1000;
        Trov::SetPerformanceCounter(&Now, 1000);
        SND_fn_vGetDefaultRollOff(&m_stSavedDefault);
    }
    void TearDown() override
    {
        SND_fn_vFreeObjectTypes();
        SND_fn_vFreeListenerRegistries();
        SND_fn_vFreeNotificationMaps();
        SND_fn_vKillAllMicros();
        SND_fn_vFreeSoundObjects();
        SND_fn_vSetObjectCallbacks(nullptr);
        SND_fn_vSetDefaultRollOff(&m_stSavedDefault);
        Trov::SetPerformanceCounter(nullptr, 0);
    }

    static void AdvanceSeconds(f32 fSeconds) { g_ullNow += static_cast<u64>(fSeconds * 1000.0f); }

    // A bound resource event of the type, loaded from its image; it stays
    // loaded as long as the fixture.
    SNDObjectHandle AddEvent(u32 ulType, const _SND_tdstRollOffParam& stRollOff)
    {
        KovaTools::VuskEvent event;
        event.Set(SND_C_ulEventTypeOffset, ulType);
        event.Set(SND_C_ulEventBoundOffset, 1);
        event.Set(SND_C_ulEventPitchFactorOffset, ulType == SND_E_Event_Play ? SND_C_rOne : 0);
        event.Set(SND_C_ulEventDopplerOffset, 1);
        event.Set(SND_C_ulEventPositionedOffset, 1);
        const u32 ulOffset =
            ulType == SND_E_Event_Play ? SND_C_ulEventPlayRollOffOffset : SND_C_ulEventExtraRollOffOffset;
        f32 afRollOff[4];
        static_assert(sizeof afRollOff == sizeof stRollOff);
        std::memcpy(afRollOff, &stRollOff, sizeof afRollOff);
        for (u32 i = 0; i < 4; ++i)
            event.SetFloat(ulOffset + 4 * i, afRollOff[i]);
        const KovaTools::Bytes image = KovaTools::WriteVuskEvent(event);
        const u32 ulId = 0x10000000 | ++m_ulEvents;
        // Unloaded at the upper half's end, before its object table goes.
        SNDObjectHandle hEvent = m_UpperHalf.LoadImage(ulId, image);
        EXPECT_NE(hEvent.GetObject(), nullptr);
        return hEvent;
    }
    _SND_tdstBlockEvent* EventBlock(const SNDObjectHandle& hEvent)
    {
        return static_cast<_SND_tdstBlockEvent*>(hEvent.GetObject());
    }

    snd_fake::SoundMemoryScope m_Memory;
    snd_fake::UpperHalfScope m_UpperHalf;
    snd_fake::SoundErrors m_Errors;
    u32 m_ulEvents = 0;
    _SND_tdstRollOffParam m_stSavedDefault = {};
};

constexpr _SND_tdstRollOffParam kAllDefault = {-2.0f, -2.0f, -2.0f, -2.0f};

}  // namespace snd_object_test
