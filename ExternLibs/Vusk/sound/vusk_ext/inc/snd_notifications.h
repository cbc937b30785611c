#pragma once
// The game's wave-marker and resource-notification callbacks. During the
// frame the voices queue items into two maps keyed like the registrations
// (wave markers: key -> SND_st_WaveMarkerArray*, filled by the mixer;
// notifications: key -> SND_st_ResourceNotificationArray*, a key without
// callback has no node). The frame update takes the pending items out under
// the sound lock and dispatches them once it has released it, so that a
// callback may call the sound engine.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_upper_half.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_wave_markers.h"

// fn(count, items): SND_st_WaveMarkerElement items for wave markers,
// SND_st_ResourceNotification items for resource notifications.
using SND_tdpfnNotificationCallBack = void (*)(u32 ulCount, const void* pItems);

class SND_cl_CallbackListener {
public:
    explicit SND_cl_CallbackListener(SND_tdpfnNotificationCallBack pfnCallBack) : m_pfnCallBack(pfnCallBack) {}
    virtual ~SND_cl_CallbackListener() = default;  // 0
    // 1: nothing for a null function or no items.
    virtual void Call(u32 ulCount, const void* pItems) const;
    SND_tdpfnNotificationCallBack GetCallBack() const { return m_pfnCallBack; }

private:
    SND_tdpfnNotificationCallBack m_pfnCallBack;
};

enum SND_tdeNotificationKind : u32 {
    SND_E_NotifyWaveMarkers = 0,
    SND_E_NotifyResources = 1,
};

// Under the sound lock: drops the key's registration with its pending items
// when there is one; a non-null callback then makes a new registration with
// one listener.
void SND_fn_vSetWaveMarkerCallBack(s32 lKey, SND_tdpfnNotificationCallBack pfnCallBack);
void SND_fn_vSetNotificationCallBack(SND_tdeNotificationKind eKind, s32 lKey,
                                     SND_tdpfnNotificationCallBack pfnCallBack);

// The two maps: SND_fn_pGetWaveMarkerMap and
// SND_fn_pGetResourceNotificationMap (snd_upper_half.h).

// The pending items of every key (wave markers first), moved out of the
// maps; the caller holds the sound lock. Null when nothing is pending.
struct SND_st_PendingNotifications;
SND_st_PendingNotifications* SND_fn_pTakePendingNotifications();
// Outside the sound lock: each copy whose key is still registered goes to
// every listener of the registration; then the copies are freed.
void SND_fn_vDispatchNotifications(SND_st_PendingNotifications* pPending);

// Shut-down: both maps with their registrations and pending items.
void SND_fn_vFreeNotificationMaps();
