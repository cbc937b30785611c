// The frame's tracking of sounding objects ("Sound Update GaoInfo"): the
// entries of the object sound table get each object's position, velocity,
// orientation and parameters, and the end of its exclusive request; the
// tracked records (the listener first) follow their objects.
#include <cstring>
#include <mutex>
#include <new>

#include "engine/ai/ai_system_conditions.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/physics/phy_component_ops.h"
#include "engine/sound/snd_context.h"
#include "engine/sound/snd_object_table.h"
#include "engine/sound/snd_sound.h"
#include "engine/world/gao_identity.h"
#include "engine/world/eng_game_material.h"
#include "engine/world/gao_object.h"
#include "engine/world/gao_pose.h"
#include "engine/world/wor_activation.h"

namespace {

// A null object counts as gone, and either delete flag is enough. The frame task asks this before
// it reads an object, so an object on its way out is dropped from the table instead of being
// refreshed once more.
bool Gone(const GAO_st_GameObject* o)
{
    return !o || (o->m_ucActivityFlags & (GAO_C_ucDeleteRequested | GAO_C_ucDeleteHeld));
}

// The velocity, and into *pucSurface (when given) the value byte of the
// component's material when it is a kind-1 record.
MTH_st_Vector3 Velocity(const GAO_st_GameObject* o, u8* pucSurface)
{
    // Zero-filled first, so an object without a dynamics block reports no motion.
    MTH_st_Vector3 v{};
    const PHY_st_Component* p = GAO_fn_pstGetDynamicsBlock(o);
    if (!p)
        return v;
    PHY_fn_pstGetVelocity(p, &v, o);
    // The material is looked up only for callers that want a surface; the tracked records pass
    // null. When no value material answers, *pucSurface is left as it was, so an entry keeps the
    // last surface it was given.
    const ENG_st_GameMaterial* m = pucSurface ? PHY_fn_pstGetComponentMaterial(p) : nullptr;
    if (m && m->m_ucKind == ENG_C_ucGameMaterialValue)
        *pucSurface = m->m_ucValue;
    return v;
}

// The placement re-orthonormalised when it is a full matrix; else the
// identity moved to the position (the origin without placement).
MTH_st_Matrix Orientation(const GAO_st_GameObject* o)
{
    MTH_st_Matrix m;
    GAO_fn_vGetPlacementMatrix(o, &m);
    // Only a full matrix needs this step: an identity moved to a position is orthonormal already.
    if (GAO_fn_pstGetMatrix(o) && o->m_pPlacement)
        MTH_fn_vOrthonormalize(&m);
    return m;
}

// The exclusive request's end, or its pending wave-marker event.
void FollowExclusive(SND_st_ObjectSoundInfo* pInfo, SND_st_ObjectSoundComponent* s)
{
    // -1 means that no exclusive request is held.
    if (s->m_lExclusiveRequest == -1)
        return;
    // Clearing the request makes the end a one-time event, because the next refresh leaves at the
    // test above. The pause and start-blink flags are raised here without waiting for a marker,
    // and both marker codes lose their weight.
    if (!SND_fn_bIsExclusiveRequestPlaying(s->m_lExclusiveRequest)) {
        s->m_lExclusiveRequest = -1;
        s->m_ucEventPause = 1;
        s->m_ucEventStartBlink = 1;
        s->m_ulMarkerCode1 = SND_C_ulNoMarkerCode;
        s->m_ulMarkerCode2 = SND_C_ulNoMarkerCode;
        s->m_fMarkerWeight1 = 0.0f;
        s->m_fMarkerWeight2 = 0.0f;
        return;
    }
    switch (pInfo->m_ucEvent) {
    case SND_C_ucMarkerEventPause: s->m_ucEventPause = 1; break;
    case SND_C_ucMarkerEventResume: s->m_ucEventResume = 1; break;
    case SND_C_ucMarkerEventStartBlink: s->m_ucEventStartBlink = 1; break;
    case SND_C_ucMarkerEventStopBlink: s->m_ucEventStopBlink = 1; break;
    default: break;
    }
    // The event is consumed: one marker raises its component flag once and not again on every
    // following frame.
    pInfo->m_ucEvent = SND_C_ucMarkerEventNone;
}

void ZeroTracked(SND_st_TrackedObject* p)
{
    std::memset(static_cast<void*>(p), 0, sizeof *p);
}

// Needs i below the count, and so at least one record. With three records, removing index 1 copies
// record 2 into slot 1, zeroes slot 2 and leaves a count of 2. The order of the records is not
// kept.
void RemoveTrackedAt(SND_st_ObjectSoundTable* t, u32 i)
{
    const u32 ulLast = t->m_ulTrackedCount - 1;
    if (i != ulLast)
        t->m_astTracked[i] = t->m_astTracked[ulLast];
    // The vacated slot loses its object pointer too, so SND_fn_vUpdateSoundGaoInfo would pass over
    // it.
    ZeroTracked(&t->m_astTracked[ulLast]);
    --t->m_ulTrackedCount;
}

}  // namespace

MTH_st_Vector3 SND_fn_stGetObjectPosition(const GAO_st_GameObject* o)
{
    // An object without placement reports the origin rather than reading a
    // block it does not have.
    const MTH_st_Vector3* p = o ? GAO_fn_pstGetPosition(const_cast<GAO_st_GameObject*>(o)) : nullptr;
    return p ? *p : MTH_st_Vector3{};
}

// The caller holds the table's lock, as registration and the frame task do, since the sound
// engine's threads read the entry. A null entry or one without object is left unchanged.
void SND_fn_vRefreshSoundObjectInfo(SND_st_ObjectSoundInfo* pInfo)
{
    const GAO_st_GameObject* o = pInfo ? pInfo->m_pstObject : nullptr;
    if (!o)
        return;
    pInfo->m_stPosition = SND_fn_stGetObjectPosition(o);
    pInfo->m_stVelocity = Velocity(o, &pInfo->m_ucSurface);
    pInfo->m_stOrientation = Orientation(o);
    SND_st_ObjectSoundComponent* s = GAO_fn_pstGetSoundComponent(const_cast<GAO_st_GameObject*>(o));
    if (s && s->m_pstParameters) {
        // The block is copied by value, so readers of the entry need not follow the component's
        // pointer, whose block can be freed when parameters are disabled.
        pInfo->m_stParameters = *s->m_pstParameters;
        pInfo->m_ucFlags |= SND_C_ucInfoParametersCopied;
    } else {
        // The old copy stays in the entry; only the cleared flag tells readers that it no longer
        // counts.
        pInfo->m_ucFlags &= u8(~SND_C_ucInfoParametersCopied);
    }
    if (s)
        FollowExclusive(pInfo, s);
}

// Works on a tracked record, which belongs to the frame's work, so no lock is taken here.
void SND_fn_vUpdateSoundGaoInfo(SND_st_TrackedObject* p)
{
    if (!p || !p->m_pstObject)
        return;
    p->m_stPosition = SND_fn_stGetObjectPosition(p->m_pstObject);
    p->m_stVelocity = Velocity(p->m_pstObject, nullptr);
    p->m_stOrientation = Orientation(p->m_pstObject);
}

void SND_fn_vRegisterSoundObject(GAO_st_GameObject* o, u32 ulValue)
{
    SND_st_ObjectSoundTable* t = g_pstObjectSoundTable;
    if (!t || !o)
        return;
    // One lock spans the lookup, the new entry and the pair, so two threads cannot both find the
    // object missing and add it twice. The mutex is not recursive: a caller must not hold it
    // already.
    const std::lock_guard<std::mutex> oGuard(t->m_oLock);
    // A repeated registration changes nothing; the value given the first time stays.
    if (SND_fn_pstFindObjectSoundInfo(t, o))
        return;
    // With the pool spent the object stays untracked: its sounds play on
    // without position updates.
    SND_st_ObjectSoundInfo* pInfo = SND_fn_pstNewSoundInfo(t);
    if (!pInfo)
        return;
    pInfo->m_pstObject = o;
    // Set before the refresh, which writes a surface only when a material answers. The zero-filled
    // entry would otherwise show surface 0 in place of none.
    pInfo->m_ucSurface = SND_C_ucNoSurface;
    pInfo->m_ulValue = ulValue;
    // Filled at once, so the entry has a position before the next frame's tracking step.
    SND_fn_vRefreshSoundObjectInfo(pInfo);
    if (!SND_fn_bAddObjectSoundPair(t, o, pInfo)) {
        // Without a pair nothing would lead back to the entry, and its place in the pool would be
        // lost.
        SND_fn_vFreeSoundInfo(t, pInfo);
        return;
    }
    // Lookups search the map by halves, so the order is restored before the lock is released.
    SND_fn_vSortObjectSoundMap(t);
}

void SND_fn_vUnregisterSoundObject(const GAO_st_GameObject* o)
{
    SND_st_ObjectSoundTable* t = g_pstObjectSoundTable;
    if (!t || !o)
        return;
    const std::lock_guard<std::mutex> oGuard(t->m_oLock);
    // The pair is the only way from the object to its entry, so the entry is found and freed
    // before the pair goes.
    if (SND_st_ObjectSoundInfo* pInfo = SND_fn_pstFindObjectSoundInfo(t, o))
        SND_fn_vFreeSoundInfo(t, pInfo);
    SND_fn_vRemoveObjectSoundPair(t, o);
}

s32 SND_fn_lAddSoundGaoInfo(GAO_st_GameObject* o, u32 ulId)
{
    SND_st_ObjectSoundTable* t = g_pstObjectSoundTable;
    if (!t || !o)
        return 0;
    // An object already tracked answers 1 and keeps its first id.
    for (u32 i = 0; i < t->m_ulTrackedCount; ++i)
        if (t->m_astTracked[i].m_pstObject == o)
            return 1;
    if (t->m_ulTrackedCount >= SND_C_ulTrackedObjects)
        return 0;
    SND_st_TrackedObject* p = &t->m_astTracked[t->m_ulTrackedCount++];
    p->m_pstObject = o;
    p->m_lId = s32(ulId);
    SND_fn_vUpdateSoundGaoInfo(p);
    return 1;
}

void SND_fn_vRemoveSoundGaoInfo(u32 ulId)
{
    SND_st_ObjectSoundTable* t = g_pstObjectSoundTable;
    if (!t)
        return;
    // Only the first record with the id goes. The id is cast as it was when stored, so 0xFFFFFFFF
    // is held as -1 and still matches.
    for (u32 i = 0; i < t->m_ulTrackedCount; ++i)
        if (t->m_astTracked[i].m_lId == s32(ulId)) {
            RemoveTrackedAt(t, i);
            return;
        }
}

void SND_fn_vUpdateSoundGaoInfoTask()
{
    SND_st_SoundContext* c = g_pstSoundContext;
    SND_st_ObjectSoundTable* t = g_pstObjectSoundTable;
    if (!c || !c->m_ucReady || !t)
        return;
    {
        const std::lock_guard<std::mutex> oGuard(t->m_oLock);
        // The index moves on only past a kept pair. With three pairs and the first one gone, pair
        // 2 lands in slot 0, the count becomes 2 and slot 0 is examined again.
        for (u32 i = 0; i < t->m_stMap.m_ulCount;) {
            const SND_st_ObjectSoundPair stPair = ENG_fn_pArrayData<SND_st_ObjectSoundPair>(&t->m_stMap)[i];
            if (stPair.m_pstInfo && !Gone(stPair.m_pstObject)) {
                ++i;
                continue;
            }
            if (stPair.m_pstInfo)
                SND_fn_vFreeSoundInfo(t, stPair.m_pstInfo);
            // Taken out by position: a pair without object has no key to find.
            auto* pPairs = ENG_fn_pArrayData<SND_st_ObjectSoundPair>(&t->m_stMap);
            // The count drops first, so it then indexes the last pair. If that is the pair being
            // removed, it is copied onto itself.
            pPairs[i] = pPairs[--t->m_stMap.m_ulCount];
            t->m_bMapSorted = false;
        }
        // One sort after all removals is enough, as the purge walks by position and looks nothing
        // up.
        if (!t->m_bMapSorted)
            SND_fn_vSortObjectSoundMap(t);
        // The purge has left only pairs with an entry and a live object.
        for (u32 i = 0; i < t->m_stMap.m_ulCount; ++i)
            SND_fn_vRefreshSoundObjectInfo(ENG_fn_pArrayData<SND_st_ObjectSoundPair>(&t->m_stMap)[i].m_pstInfo);
    }
    // The lock is released by now; the tracked records and the keyed copy are the frame's own. As
    // in the map's purge, the index stays put after a removal, because another record may have
    // moved into the slot.
    for (u32 i = 0; i < t->m_ulTrackedCount;) {
        if (Gone(t->m_astTracked[i].m_pstObject))
            RemoveTrackedAt(t, i);
        else
            SND_fn_vUpdateSoundGaoInfo(&t->m_astTracked[i++]);
    }
    const u32 n = c->m_stSoundPositions.m_ulCount;
    if (n == 0) {
        ENG_fn_vArrayFree(&t->m_stKeyedPositions);
        return;
    }
    if (!ENG_fn_bArrayResize(&t->m_stKeyedPositions, sizeof(SND_st_KeyedPosition), n))
        return;
    // Raised only after the resize succeeded, so the count does not run past the memory.
    t->m_stKeyedPositions.m_ulCount = n;
    const auto* pFrom = ENG_fn_pArrayData<SND_st_SoundPosition>(&c->m_stSoundPositions);
    auto* pTo = ENG_fn_pArrayData<SND_st_KeyedPosition>(&t->m_stKeyedPositions);
    // Rewritten in full each time, so changed positions in the context come through without
    // matching keys.
    for (u32 i = 0; i < n; ++i)
        pTo[i] = SND_st_KeyedPosition{pFrom[i].m_ulKey, {pFrom[i].x, pFrom[i].y, pFrom[i].z}};
}
