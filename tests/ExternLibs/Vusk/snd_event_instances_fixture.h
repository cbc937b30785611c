#pragma once
// What the instance, fade and engine tests share: the object-type fixture
// with the sound engine marked started, the project initialised, one object
// type, events whose data follows their block (kept in memory, entered in
// the object table), and instances made straight into the global list (no
// voice plays before the resource layer).
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_event_instances.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_levels.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_project.h"
#include "ExternLibs/Vusk/snd_object_types_fixture.h"

#include <deque>

namespace snd_instance_test {

using snd_object_test::ObjectTypesFixture;

// An event block and the event data that follows it.
struct EventWithData {
    _SND_tdstBlockEvent m_stBlock;
    u32 m_aulData[8];
};

class InstancesFixture : public ObjectTypesFixture {
protected:
    void SetUp() override
    {
        ObjectTypesFixture::SetUp();
        SND_fn_vSetProjectInitialized();
        SND_fn_vSetSoundEngineStarted(true);
        _SND_tdstObjectTypeCallbacks stCallbacks = {};
        stCallbacks.m_pfnParameter = &GameValue;
        m_hType = SND_fn_hAddSoundObjectType(&stCallbacks, nullptr);
        ASSERT_NE(m_hType, SND_C_hNoObjectType);
        s_lGameValue = 0;
    }
    void TearDown() override
    {
        SND_fn_vKillAllObjectTypes();
        SND_fn_vSetSoundEngineStarted(false);
        // The project marked started ends, so that a later test can start one.
        SND_fn_bDesInitDataLoadSnd();
        ObjectTypesFixture::TearDown();
    }

    // A bound event of the type with its words set (byte offset -> value).
    SNDObjectHandle Event(u32 ulType, std::initializer_list<std::pair<u32, u32>> words = {},
                          std::initializer_list<u32> data = {})
    {
        EventWithData& rEvent = m_EventsWithData.emplace_back();
        std::memset(&rEvent, 0, sizeof rEvent);
        SND_fn_vSetEventWord(&rEvent.m_stBlock, SND_C_ulEventEditorIdOffset, 0x40000000u + ++m_ulNextEditorId);
        SND_fn_vSetEventWord(&rEvent.m_stBlock, SND_C_ulEventTypeOffset, ulType);
        SND_fn_vSetEventWord(&rEvent.m_stBlock, SND_C_ulEventBoundOffset, 1);
        if (ulType == SND_E_Event_Play)
            SND_fn_vSetEventWord(&rEvent.m_stBlock, SND_C_ulEventPitchFactorOffset, SND_C_rOne);
        // A resource event's own roll-off: each distance the default's.
        if (SND_fn_bIsResourceEventType(ulType))
            for (u32 i = 0; i < 4; ++i)
                SND_fn_vSetEventWord(&rEvent.m_stBlock,
                                     (ulType == SND_E_Event_Play ? SND_C_ulEventPlayRollOffOffset
                                                                 : SND_C_ulEventExtraRollOffOffset) + 4 * i,
                                     0xC0000000u);  // -2.0
        for (const auto& [ulOffset, ulValue] : words)
            SND_fn_vSetEventWord(&rEvent.m_stBlock, ulOffset, ulValue);
        u32 i = 0;
        for (u32 ulValue : data)
            rEvent.m_aulData[i++] = ulValue;
        return SNDObjectHandle(m_UpperHalf.AddObject(&rEvent.m_stBlock));
    }
    static u32 EditorId(const SNDObjectHandle& hEvent)
    {
        return SND_fn_ulEventWord(static_cast<const _SND_tdstBlockEvent*>(hEvent.GetObject()),
                                  SND_C_ulEventEditorIdOffset);
    }

    // A voice instance of the event on the object, linked into the list.
    SND_st_Instance* Linked(const SNDObjectHandle& hEvent, u32 ulObject)
    {
        SND_st_Instance* pInstance = SND_fn_pNewInstance(SND_C_lNoRequestKey, ulObject, m_hType, hEvent);
        if (pInstance)
            SND_fn_vLinkInstance(pInstance);
        return pInstance;
    }
    static u32 Count() { return SND_fn_pGetInstanceList()->GetCount(); }
    static bool Playing(u32 ulRequestId) { return SND_fn_bIsSoundRequestPlaying(ulRequestId); }
    static SndReal Curve(f32 fPosition, u32 ulCurve)
    {
        SndReal rPosition = 0;
        SND_fn_vFloatToReal(fPosition, &rPosition);
        return SND_fn_lGetFadeCurveValue(rPosition, ulCurve);
    }
    static SndReal Seconds(f32 f) { return SND_fn_rConvertFloatTimeToRealTime(f); }

    static s32 GameValue(u32, u32) { return s_lGameValue; }
    static inline s32 s_lGameValue = 0;

    SND_tdhObjectType m_hType = SND_C_hNoObjectType;
    std::deque<EventWithData> m_EventsWithData;
    u32 m_ulNextEditorId = 0;
};

}  // namespace snd_instance_test
