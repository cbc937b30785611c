// The volumetric sounds of game objects: a kind-4 object whose component
// holds a bank gets one sound engine volumetric object over its navigation
// shape or its zone, made when it becomes active and kept in the context's
// records until it leaves the world or the world is freed. A bank's created
// byte keeps a second object from the same bank away.
#include <cstring>

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_events.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_handle.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_types.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_volumetric.h"
#include "engine/ai/ai_system_conditions.h"
#include "engine/foundation/eng_array.h"
#include "engine/physics/nav_block.h"
#include "engine/physics/nav_records.h"
#include "engine/sound/snd_bank_groups.h"
#include "engine/sound/snd_callbacks.h"
#include "engine/sound/snd_context.h"
#include "engine/sound/snd_sound.h"
#include "engine/sound/snd_sound_banks.h"
#include "engine/sound/snd_volume_lines.h"
#include "engine/world/gao_identity.h"
#include "engine/world/gao_object.h"

namespace {

constexpr f32 kDegreesToRadians = 0.017453292f;
constexpr f32 kShapeHeightScale = 10.0f;
constexpr f32 kExtentFadeTime = 0.2f;
constexpr f32 kLowestVolume = -96.0f;
// Marks a bank without RandomFX event. Cast to s32 it becomes -1, the form the volumetric
// description receives.
constexpr u32 kNoId = 0xFFFFFFFFu;
constexpr u32 kLayoutCapacity = 16;
// The followers stand around the listener at the four diagonals.
constexpr f32 kFollowerAngles[SND_C_ulSoundBankSourceCount] = {-0.7853982f, 0.7853982f, 2.3561945f, -2.3561945f};
// The zones whose extents are the theme's and the RandomFX's outer and inner
// extents, in that order.
constexpr u8 kExtentZones[4] = {1, 2, 1, 2};

SND_st_SoundContext* Context()
{
    return g_pstSoundContext;
}

// A missing context counts as switched off.
bool VolumetricOn(const SND_st_SoundContext* c)
{
    return c && c->m_ucVolumetricEnabled;
}

// The pointer leads into the context's own array, so adding a record may invalidate it. Without a
// context the count is 0 and callers' loops do not run.
SND_st_ObjectVolumetricSound* Records(u32* pulCount)
{
    SND_st_SoundContext* c = Context();
    *pulCount = c ? c->m_stVolumetricSounds.m_ulCount : 0;
    return c ? ENG_fn_pArrayData<SND_st_ObjectVolumetricSound>(&c->m_stVolumetricSounds) : nullptr;
}

SND_st_SoundBank* ComponentBank(GAO_st_GameObject* o)
{
    SND_st_ObjectSoundComponent* c = o ? GAO_fn_pstGetSoundComponent(o) : nullptr;
    return c ? c->m_pstBank : nullptr;
}

bool Resolves(u32 ulId)
{
    SNDObjectHandle h = SND_fn_hGetEventHandle(ulId);
    // The answer is taken before the release, which the handle needs whether or not it was found.
    const bool bFound = !h.IsEmpty();
    h.Release();
    return bFound;
}

// Source kind 0: one multitrack event whose resources share one track
// layout; kind 1: an event per follower.
struct Sources {
    // These defaults are what the description receives when a bank has no sources and BuildSources
    // is not called: list mode, no event and no ids.
    SND_tdstVolumetricFollowerSource m_stSource = {.ulMode = SND_C_ucSoundBankSourceList, .lEventId = -1,
                                                   .plEventIds = nullptr};
    // In list mode m_stSource.plEventIds points at this array, so a Sources must stay in place
    // until the sound engine call that reads it has returned.
    s32 m_alIds[SND_C_ulSoundBankSourceCount] = {};
};

bool BuildSources(const SND_st_SoundBank* b, Sources* s)
{
    // The bank's count is limited to the size of the id arrays before anything is indexed with it.
    const u32 n = b->m_ulSourceCount < SND_C_ulSoundBankSourceCount ? b->m_ulSourceCount : SND_C_ulSoundBankSourceCount;
    if (b->m_ucSourceKind == SND_C_ucSoundBankSingleSource) {
        const u32 ulId = b->m_aulSourceIds[0];
        SNDObjectHandle h = SND_fn_hGetEventHandle(ulId);
        u32 aulLayout[kLayoutCapacity];
        u32 ulCount = 0;
        // The layout is asked for only when the event was found. Its contents are not used
        // further; what matters is whether the call succeeded.
        const bool bShared = !h.IsEmpty() && SND_fn_bGetEventTrackLayout(h, kLayoutCapacity, aulLayout, &ulCount);
        h.Release();
        if (!bShared)
            return false;
        s->m_stSource.ulMode = SND_C_ucSoundBankSingleSource;
        s->m_stSource.lEventId = s32(ulId);
        return true;
    }
    for (u32 i = 0; i < n; ++i)
        s->m_alIds[i] = s32(b->m_aulSourceIds[i]);
    s->m_stSource.ulMode = SND_C_ucSoundBankSourceList;
    s->m_stSource.plEventIds = s->m_alIds;
    return true;
}

// Creation and start both take the RandomFX values from here, so the order in which the bank's
// numbered fields are matched to parameters is fixed in one place.
SND_tdstVolumetricRandomFX RandomFX(const SND_st_SoundBank* b)
{
    return {.ulMaxInstances = b->m_ulRandomFx1,
            .fFrequency = b->m_fRandomFx2,
            .fSmoothing = b->m_fRandomFx3,
            .fMinDistance = b->m_fRandomFx4,
            .fMaxDistance = b->m_fRandomFx5,
            .fRadius = b->m_fRandomFx6};
}

// The line is checked against the table's count and against the array's size before indexing.
// Without a table or with a line out of range the type is null.
SND_tdhVolumetricType LineType(u8 ucLine)
{
    const SND_st_VolumeLines* p = g_pstVolumeLines;
    return p && ucLine < p->m_ucLineCount && ucLine < SND_C_ulVolumeLineCount
               ? static_cast<SND_tdhVolumetricType>(p->m_astLines[ucLine].m_hVolumetricType)
               : nullptr;
}

s32 SetRecordVolume(SND_st_ObjectVolumetricSound* r, f32 fDb, f32 fFade, u32 ulCurve)
{
    // The record keeps the volume before any group value is added;
    // SND_fn_vSetGroupVolumetricVolumes builds on it.
    r->m_fVolume = fDb;
    return SND_fn_lUpdateVolumetricObject(r->m_hObject, fDb, fFade, ulCurve);
}

// The volume of the object's records; the sound engine's answer of the last
// one, 0 when none was set.
s32 SetObjectVolume(SND_st_SoundBank* b, f32 fDb, f32 fFade, u32 ulCurve, GAO_st_GameObject* o)
{
    const SND_st_SoundContext* pContext = Context();
    const SND_st_SoundBank* pOwn = ComponentBank(o);
    // The bank given only has to exist. The created byte is read from the bank of the object's own
    // component.
    if (!pContext || !pContext->m_ucStarted || !b || !pOwn || !pOwn->m_ucCreated)
        return 0;
    s32 lResult = 0;
    u32 n = 0;
    SND_st_ObjectVolumetricSound* r = Records(&n);
    for (u32 i = 0; i < n; ++i)
        if (r[i].m_pstObject == o)
            lResult = SetRecordVolume(&r[i], fDb, fFade, ulCurve);
    return lResult;
}

}  // namespace

// Points are appended, so the caller passes an empty array and frees it afterwards, also on false,
// when some points may already be in it. An object with a navigation shape never falls back to its
// zone, even when the shape yields no point.
bool SND_fn_bGetObjectVolumetricArea(GAO_st_GameObject* o, NAV_st_NavShape* pShape, ENG_st_Array* pPoints,
                                     f32* pfHeight)
{
    const MTH_st_Vector3 stOrigin = SND_fn_stGetObjectPosition(o);
    if (pShape) {
        NAV_st_SubShape* const* ppSub = ENG_fn_pArrayData<NAV_st_SubShape*>(&pShape->m_stSubShapes);
        for (u32 i = 0; i < pShape->m_stSubShapes.m_ulCount; ++i) {
            const NAV_st_SubShape* s = ppSub[i];
            if (!s)
                continue;
            // A sub-shape tied to an object follows where that object is now; otherwise its stored
            // position counts.
            const MTH_st_Vector3 p = s->m_pstTarget ? SND_fn_stGetObjectPosition(s->m_pstTarget) : s->m_stPosition;
            // Only x and y are kept, relative to the object. With the object at (10, 5) and a
            // sub-shape at (12, 9) the point is (2, 4).
            const SND_tdstVolumetricPoint st = {p.x - stOrigin.x, p.y - stOrigin.y};
            if (!ENG_fn_pArrayPush(pPoints, sizeof st, &st))
                return false;
        }
        // A shape without graph has no outline to measure: a flat area.
        *pfHeight = 0.0f;
        if (const NAV_st_NavGraph* g = NAV_fn_pGetShapeGraph(pShape)) {
            // The graph's linked outline is preferred, its own one is the fallback. An outline
            // from 1.0 to 1.5 gives a height of 10 * 0.5 = 5.0.
            const NAV_st_NavPolygon* pOutline = g->m_pstOutline ? g->m_pstOutline : &g->m_stOwnOutline;
            *pfHeight = kShapeHeightScale * (pOutline->m_fMaxHeight - pOutline->m_fMinHeight);
        }
        return pPoints->m_ulCount > 0;
    }
    f32 afCorners[4][2];
    if (!SND_fn_vGetZoneRectangle(o, afCorners, pfHeight))
        return false;
    for (const auto& c : afCorners) {
        const SND_tdstVolumetricPoint st = {c[0] - stOrigin.x, c[1] - stOrigin.y};
        if (!ENG_fn_pArrayPush(pPoints, sizeof st, &st))
            return false;
    }
    return true;
}

SND_tdstVolumetricObject* SND_fn_lCreateObjectVolumetricSound(SND_st_SoundBank* b, GAO_st_GameObject* o)
{
    // Failure is this handle from the sound engine and not a plain null, so callers compare with
    // it.
    const SND_tdhVolumetricObject hNone = SND_fn_hNoVolumetricObject();
    SND_st_SoundContext* pContext = Context();
    SND_st_ObjectSoundComponent* c = o ? GAO_fn_pstGetSoundComponent(o) : nullptr;
    // A bank needs at least one source or a RandomFX event, since either alone is enough for a
    // sound. The created byte refuses a second object before any work is done.
    if (!VolumetricOn(pContext) || !b || b->m_ucCreated || !c ||
        (b->m_ulSourceCount == 0 && b->m_ulRandomFxEventId == kNoId))
        return hNone;

    // The description only points at these points and, in list mode, at the ids inside stSources.
    // Both are declared out here so that they outlive the creation call below.
    ENG_st_Array stPoints = {};
    SND_tdstVolumetricDesc d = {};
    Sources stSources;
    SND_tdhVolumetricObject h = hNone;
    if (SND_fn_bGetObjectVolumetricArea(o, c->m_pstSourceObjects, &stPoints, &d.fHeight)) {
        d.ulPointCount = stPoints.m_ulCount;
        d.pPoints = ENG_fn_pArrayData<SND_tdstVolumetricPoint>(&stPoints);
        d.pfFollowerAngles = kFollowerAngles;
        d.bUseFollowerAngles = true;
        // An event that does not resolve is erased from the bank itself, so a later start from
        // this bank skips it too. The creation goes on with the sources alone.
        if (b->m_ulRandomFxEventId != kNoId && !Resolves(b->m_ulRandomFxEventId))
            b->m_ulRandomFxEventId = kNoId;
        d.lRandomEventId = s32(b->m_ulRandomFxEventId);
        d.stRandomFX = RandomFX(b);
        // The bank holds degrees: 90 becomes about 1.5708.
        d.fSpreadAngle = b->m_fAngle * kDegreesToRadians;
        for (u32 i = 0; i < 4; ++i) {
            MTH_st_Vector3 e;
            // Each extent is written into the bank and read back from there by V, so the bank
            // keeps the extents last used.
            SND_fn_vGetZoneExtent(kExtentZones[i], o, &e);
            b->m_aafZones[i][0] = e.x;
            b->m_aafZones[i][1] = e.y;
            b->m_aafZones[i][2] = e.z;
        }
        const auto V = [&](u32 i) {
            return _SND_tdstVectorFloat{b->m_aafZones[i][0], b->m_aafZones[i][1], b->m_aafZones[i][2]};
        };
        d.stThemeOuter = V(0);
        d.stThemeInner = V(1);
        d.stRandomOuter = V(2);
        d.stRandomInner = V(3);
        d.fThemeFadeOutTime = d.fThemeFadeInTime = d.fRandomFadeOutTime = d.fRandomFadeInTime = kExtentFadeTime;
        // Limited in the same way as in BuildSources, so the count does not exceed the ids that
        // were filled.
        d.ulFollowerCount = b->m_ulSourceCount < SND_C_ulSoundBankSourceCount ? b->m_ulSourceCount
                                                                              : SND_C_ulSoundBankSourceCount;
        d.fVolumeDb = b->m_fVolume;
        d.bUsePropagation = b->m_ucPassThrough != 0;
        // With no followers there is nothing to build, and a sound of RandomFX alone goes on with
        // the default source.
        const bool bSources = d.ulFollowerCount == 0 || BuildSources(b, &stSources);
        d.stFollowerSource = stSources.m_stSource;
        if (bSources) {
            // Registered before the creation, so the object's entry is in the table by the time
            // the sound engine knows the object. A full pool does not stop the creation.
            SND_fn_vRegisterSoundObject(o, 0);
            h = SND_fn_hCreateVolumetricObject(&d, o, LineType(b->m_ucVolumeLine));
        }
    }
    // Reached whether or not the area or the creation succeeded, so the points are released on
    // each path.
    ENG_fn_vArrayFree(&stPoints);
    if (h == hNone)
        return hNone;
    const SND_st_ObjectVolumetricSound r = {
        .m_hObject = h, .m_pstObject = o, .m_ucLine = b->m_ucVolumeLine, .m_fVolume = b->m_fVolume};
    // Without a record no later volume change or removal could find the object, so it is stopped
    // at once and the bank stays free for another attempt.
    if (!ENG_fn_pArrayPush(&pContext->m_stVolumetricSounds, sizeof r, &r)) {
        SND_fn_vStopVolumetricObject(h, 0.0f, 0);
        return hNone;
    }
    // Must come before the volume call, which does nothing while the component bank's created byte
    // is 0. The record has to be in place by then as well, because the volume is set through the
    // records.
    b->m_ucCreated = 1;
    SND_fn_vSetObjectVolumetricVolume(b, b->m_fVolume, 0.0f, 0, o);
    return h;
}

void SND_fn_vStartObjectVolumetricSound(GAO_st_GameObject* o, void* pBank, f32 fFade, u32 ulCurve)
{
    SND_st_SoundContext* pContext = Context();
    auto* b = static_cast<SND_st_SoundBank*>(pBank);
    if (!pContext || !pContext->m_ucStarted || !VolumetricOn(pContext) || !b || !o)
        return;
    // Does nothing for an object that still has its entry; one that has lost it gets a new one.
    SND_fn_vRegisterSoundObject(o, 0);
    const SND_st_SoundBank* pOwn = ComponentBank(o);
    if (!pOwn || !pOwn->m_ucCreated)
        return;
    u32 n = 0;
    SND_st_ObjectVolumetricSound* r = Records(&n);
    // Built once, as it depends on the bank alone and serves each record of the object.
    const SND_tdstVolumetricRandomFX stRandomFX = RandomFX(b);
    for (u32 i = 0; i < n; ++i) {
        if (r[i].m_pstObject != o)
            continue;
        SND_fn_bSetVolumetricRandomFXParams(r[i].m_hObject, &stRandomFX);
        SetRecordVolume(&r[i], b->m_fVolume, fFade, ulCurve);
        // A bank without RandomFX event leaves the event already set on the volumetric object.
        if (b->m_ulRandomFxEventId != kNoId)
            SND_fn_bSetVolumetricRandomFXEvent(r[i].m_hObject, s32(b->m_ulRandomFxEventId));
        // A bank without sources leaves the present followers alone. The local Sources lives until
        // the reset call returns, which covers the id pointer inside it.
        if (b->m_ulSourceCount > 0) {
            Sources s;
            if (!BuildSources(b, &s))
                return;
            SND_fn_bResetVolumetricObjectSources(r[i].m_hObject, &s.m_stSource, fFade, ulCurve);
        }
    }
    // One update after the loop covers the changes to all of the object's records.
    SND_fn_vUpdateVolumetricObjects();
}

void SND_fn_vSetObjectVolumetricVolume(SND_st_SoundBank* b, f32 fDb, f32 fFade, u32 ulCurve, GAO_st_GameObject* o)
{
    SetObjectVolume(b, fDb, fFade, ulCurve, o);
}

s32 SND_fn_lSetObjectVolumetricVolume(GAO_st_GameObject* o, f32 fDb, f32 fFade, s32 lFadeKind)
{
    // An object without component or bank gives a null bank here, which SetObjectVolume answers
    // with 0.
    return SetObjectVolume(ComponentBank(o), fDb, fFade, u32(lFadeKind), o);
}

void SND_fn_vRemoveObjectVolumetricSound(GAO_st_GameObject* o, void* pBank)
{
    SND_st_SoundContext* pContext = Context();
    if (!VolumetricOn(pContext) || !o)
        return;
    u32 n = 0;
    SND_st_ObjectVolumetricSound* r = Records(&n);
    for (u32 i = 0; i < n; ++i) {
        if (r[i].m_pstObject != o)
            continue;
        SND_fn_vStopVolumetricObject(r[i].m_hObject, 0.0f, 0);
        // The update follows the stop directly, before the record that holds the handle is
        // overwritten.
        SND_fn_vUpdateVolumetricObjects();
        // The last record fills the hole, so the order is not kept. With four records, removing
        // index 1 moves record 3 there and leaves three. The loop returns right after, so the
        // moved record needs no second look.
        r[i] = r[n - 1];
        --pContext->m_stVolumetricSounds.m_ulCount;
        // Clearing the byte lets the bank make a volumetric object again. A null bank is allowed;
        // then only the object and its record go.
        if (auto* b = static_cast<SND_st_SoundBank*>(pBank))
            b->m_ucCreated = 0;
        return;
    }
}

void* SND_fn_pGetVolumetricSound(const SND_st_ObjectSoundComponent* pComponent)
{
    return pComponent ? pComponent->m_pstBank : nullptr;
}

void SND_fn_vSetGroupVolumetricVolumes(u8 ucGroup, f32 fValue)
{
    const SND_st_VolumeLines* p = g_pstVolumeLines;
    u32 n = 0;
    const SND_st_ObjectVolumetricSound* r = Records(&n);
    // The table is tested in the loop condition, so without volume lines no record is touched.
    for (u32 i = 0; p && i < n; ++i) {
        // The record's line was stored unchecked at creation, so both bounds are tested before it
        // indexes the table.
        if (r[i].m_ucLine >= p->m_ucLineCount || r[i].m_ucLine >= SND_C_ulVolumeLineCount)
            continue;
        const SND_st_VolumeLine& l = p->m_astLines[r[i].m_ucLine];
        if (l.m_ucGroup != ucGroup)
            continue;
        // With an own volume of -6, an object-type volume of -3 and a value of -100 the sum is
        // -109, which the floor raises to -96.
        f32 fDb = r[i].m_fVolume + SND_fn_fGetVolumeSoundObjectType(l.m_hObjectType, 0) + fValue;
        if (fDb < kLowestVolume)
            fDb = kLowestVolume;
        // The sum goes to the sound engine only and not into the record. The next group value
        // therefore starts from the own volume again, and repeated calls do not add up.
        SND_fn_lUpdateVolumetricObject(r[i].m_hObject, fDb, 0.0f, 0);
    }
}
