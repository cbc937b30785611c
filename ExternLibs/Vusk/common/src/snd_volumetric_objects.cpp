// Volumetric objects: creation, the per-frame update with its in/out tests
// and fades, stop, pause, resume, volume and destruction; the polygon tests
// the followers and the RandomFX share.
#include "snd_spatial_memory.h"
#include "snd_volumetric_internal.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_levels.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_locks.h"
#include "trov/core/trov_float_cast.h"

#include <cmath>

namespace {

// Holds the objects whose creation succeeded: SND_fn_hCreateVolumetricObject appends an object
// after its set-up, and Destroy unlinks it before freeing it. Being in the list is what makes a
// handle valid, so the entry points that take a handle look it up here, under the sound lock,
// before reading through it. The per-frame update walks the list, brings the listener into each
// object's local frame, starts or stops the followers by the in/out test, and destroys an object
// whose stop fade has ended.
sndCIntrusiveList<SND_tdstVolumetricObject> g_Objects;

// Compares addresses and never reads through pObject, so a handle whose object has been freed can
// still be tested. Null gives false, because the walk ends before null is compared.
bool IsObject(const SND_tdstVolumetricObject* pObject)
{
    for (SND_tdstVolumetricObject* p = g_Objects.GetFirst(); p; p = p->m_pNext)
        if (p == pObject)
            return true;
    return false;
}

// The object when it is one of the list, else the report.
SND_tdstVolumetricObject* Known(SND_tdhVolumetricObject hObject)
{
    if (IsObject(hObject))
        return hObject;
    SND_fn_vDisplayError(0, "Invalid volumetric sound object.");
    return nullptr;
}

// The comparison is exact: the smallest change counts as a move, and so does a component that is
// not a number, since it differs even from itself.
bool Same(const _SND_tdstVectorFloat& a, const _SND_tdstVectorFloat& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

// Local x along the second axis, local y along the first, local z along
// second x first.
void BuildRotations(SND_tdstVolumetricObject* pObject)
{
    // The two axes must be of unit length and at right angles. The world-to-local matrix is filled
    // as the transpose of the other one, and a transpose is the inverse only under that condition.
    const _SND_tdstVectorFloat& s = pObject->m_stSecondAxis;
    const _SND_tdstVectorFloat& f = pObject->m_stFirstAxis;
    // With the axes set at creation, s = (1, 0, 0) and f = (0, 1, 0), this gives (0, 0, 1) and
    // both matrices are the identity.
    const _SND_tdstVectorFloat z = {s.y * f.z - s.z * f.y, s.z * f.x - s.x * f.z, s.x * f.y - s.y * f.x};
    const _SND_tdstVectorFloat axes[3] = {s, f, z};
    for (u32 i = 0; i < 3; ++i) {
        const f32 v[3] = {axes[i].x, axes[i].y, axes[i].z};
        for (u32 k = 0; k < 3; ++k) {
            // Each axis is a column of local-to-world and a row of world-to-local.
            pObject->m_afLocalToWorld[k][i] = v[k];
            pObject->m_afWorldToLocal[i][k] = v[k];
        }
    }
}

// Rotates without translating, which is why Update can use it for the forward direction as well as
// for the listener's offset.
_SND_tdstVectorFloat Apply(const f32 m[3][3], const _SND_tdstVectorFloat& v)
{
    return {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z, m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
            m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z};
}

// Visits the followers, then the RandomFX instances, and skips records that have no request. The
// callback must not unlink or free the instance it gets, because the step to the next one reads
// p->m_pNext afterwards.
template <class F>
void ForEachVoiceRecord(SND_tdstVolumetricObject* pObject, F&& f)
{
    for (u32 i = 0; i < pObject->m_ulFollowerCount; ++i)
        if (pObject->m_astFollowers[i].m_lVoice != SND_C_lNoRequest)
            f(&pObject->m_astFollowers[i].m_stSound);
    for (SND_st_RandomFXInstance* p = pObject->m_Instances.GetFirst(); p; p = p->m_pNext)
        if (p->m_lVoice != SND_C_lNoRequest)
            f(&p->m_stSound);
}

// Reaches only the records that have a voice now, so a voice started later has to get its level
// from SND_fn_fVolumetricVoiceVolume at its start.
void SetVoiceVolumes(SND_tdstVolumetricObject* pObject, f32 fFadeTime, u32 ulCurve)
{
    const f32 fVolume = SND_fn_fVolumetricVoiceVolume(pObject);
    ForEachVoiceRecord(pObject, [&](SND_st_VolumetricSoundObject* pSound) {
        pObject->m_pOperations->m_pfnVolume(pSound, pObject->m_pType, fVolume, fFadeTime, ulCurve);
    });
}

// The fade timer exists only after a stop with a fade time. The end of the fade is merely flagged
// here and the object is destroyed by the per-frame update, because Pause and Resume also come
// through this function and go on using the object.
void RunFade(SND_tdstVolumetricObject* pObject)
{
    if (pObject->m_hFadeTimer == SND_fn_hNoTimer())
        return;
    const f32 fElapsed = SND_fn_fGetCurrentTime(pObject->m_hFadeTimer);
    const f32 fDuration = pObject->m_fFadeDuration;
    // Progress is the share of the fade still to come and falls from 1 to 0: with a duration of 4
    // and 1 elapsed it is (4 - 1) / 4 = 0.75. Past the end it turns negative and the clamp makes
    // it 0.
    f32 fProgress = fDuration > 0.0f ? (fDuration - fElapsed) / fDuration : 0.0f;
    // An endless fade (an infinite duration) gives no number: it has not begun.
    fProgress = Trov::ClampFloat(fProgress, 0.0f, 1.0f, 1.0f);
    // The curve takes and returns scaled integers in which SND_C_rOne stands for 1, hence the
    // multiplication on the way in and the division on the way out.
    const SndReal rDb =
        SND_fn_lGetFadeCurveValue(Trov::FloatToInt<SndReal>(fProgress * SND_C_rOne), pObject->m_ulFadeCurve);
    pObject->m_fFadeDb = static_cast<f32>(rDb) / SND_C_rOne;
    if (fElapsed >= fDuration)
        pObject->m_bFadeDone = true;
    // No fade time is passed, since the gradual change comes from this call being repeated on each
    // update.
    SetVoiceVolumes(pObject, 0.0f, pObject->m_ulFadeCurve);
}

// The order matters: orientation and position come first, because the local listener, the in/out
// test and the RandomFX world positions are worked out from them. The paused flag is not tested
// here, so a paused object is still updated.
void Update(SND_tdstVolumetricObject* pObject, const _SND_tdstVectorFloat& stListener,
            const _SND_tdstVectorFloat& stForward)
{
    const SND_tdstVolumetricTypeDesc& desc = pObject->m_pType->m_stDesc;
    void* pOwner = pObject->m_pGameOwner;
    // The first update counts as a move whatever the callbacks return.
    bool bMoved = !pObject->m_bPlaced;
    if (desc.m_pfnGetOrientation) {
        // The callback gets copies that hold the current axes. One that writes nothing therefore
        // leaves the orientation as it was, and the old values remain for the comparison.
        _SND_tdstVectorFloat stFirst = pObject->m_stFirstAxis, stSecond = pObject->m_stSecondAxis;
        desc.m_pfnGetOrientation(pOwner, &stFirst, &stSecond);
        if (!pObject->m_bPlaced || !Same(stFirst, pObject->m_stFirstAxis) || !Same(stSecond, pObject->m_stSecondAxis)) {
            pObject->m_stFirstAxis = stFirst;
            pObject->m_stSecondAxis = stSecond;
            BuildRotations(pObject);
            bMoved = true;
        }
    }
    if (desc.m_pfnGetPosition) {
        _SND_tdstVectorFloat stPosition = pObject->m_stPosition;
        desc.m_pfnGetPosition(pOwner, &stPosition);
        bMoved = bMoved || !Same(stPosition, pObject->m_stPosition);
        pObject->m_stPosition = stPosition;
    }
    pObject->m_bPlaced = true;
    if (desc.m_pfnGetThirdVector)
        desc.m_pfnGetThirdVector(pOwner, &pObject->m_stThirdVector);
    // Asked after the position and the third vector are fresh, since it is handed both. Without
    // the callback the object counts as active.
    pObject->m_bActive =
        desc.m_pfnIsActive ? desc.m_pfnIsActive(pOwner, &pObject->m_stPosition, &pObject->m_stThirdVector) : true;
    if (pObject->m_bUsePropagation && desc.m_pfnGetZone)
        pObject->m_lZone = desc.m_pfnGetZone(pOwner);
    // Makes GetRollOff ask the game again at its next call; otherwise the first answer would last
    // for the object's whole life.
    pObject->m_abRollOffCached[0] = pObject->m_abRollOffCached[1] = pObject->m_abRollOffCached[2] = false;

    const _SND_tdstVectorFloat stRelative = {stListener.x - pObject->m_stPosition.x,
                                             stListener.y - pObject->m_stPosition.y,
                                             stListener.z - pObject->m_stPosition.z};
    // The listener is an offset from the object's position, the forward vector a pure direction.
    // With the default axes, an object at (10, 0, 0) and a listener at (13, 4, 0) give a local
    // listener of (3, 4, 0).
    pObject->m_stListener = Apply(pObject->m_afWorldToLocal, stRelative);
    pObject->m_stForward = Apply(pObject->m_afWorldToLocal, stForward);

    // Instances keep their place in the local frame, so a moved or turned object carries them
    // along; for one at rest the stored world positions still hold.
    if (bMoved)
        for (SND_st_RandomFXInstance* p = pObject->m_Instances.GetFirst(); p; p = p->m_pNext)
            SND_fn_vVolumetricToWorld(pObject, p->m_stLocal, &p->m_stSound.m_stPosition);

    // Needs the local listener from above. Its answer in m_bOutside then decides whether the
    // followers are stopped or started.
    SND_fn_vVolumetricInOut(pObject, &pObject->m_stTheme);
    SND_fn_vPlaceFollowers(pObject);
    if (pObject->m_stTheme.m_bOutside)
        SND_fn_vStopFollowers(pObject);
    else
        SND_fn_vStartFollowers(pObject);
    SND_fn_vUpdateRandomFX(pObject);
    // Runs last, so that voices started earlier in this same update also get the faded level.
    RunFade(pObject);
}

void UpdateWithListener(SND_tdstVolumetricObject* pObject)
{
    // These values stand when no listener callbacks are set: a listener at the origin, facing
    // along x.
    _SND_tdstVectorFloat stListener = {}, stForward = {1.0f, 0.0f, 0.0f};
    SND_fn_bGetVolumetricListener(&stListener, &stForward);
    Update(pObject, stListener, stForward);
}

// Releases memory and timers but ends no request, so Destroy does that beforehand. A failed
// creation comes here directly, as the object then has no operation table and is not in the list.
void FreeObject(SND_tdstVolumetricObject* pObject)
{
    // The loop ends only because the call takes the instance out of m_Instances.
    while (SND_st_RandomFXInstance* p = pObject->m_Instances.GetFirst())
        SND_fn_vFreeRandomFXInstance(pObject, p, false);
    SND_fn_vDestroyTimer(pObject->m_hRandomTimer);
    SND_fn_vDestroyTimer(pObject->m_hFadeTimer);
    SND_fn_vFree(pObject->m_astPoints);
    SND_fn_vFree(pObject->m_astEdges);
    if (pObject->m_astFollowers) {
        // The followers were built by placement new in raw memory, so their destructors have to be
        // run by hand before the block is freed.
        for (u32 i = 0; i < pObject->m_ulFollowerCount; ++i)
            pObject->m_astFollowers[i].~SND_st_VolumetricFollower();
        SND_fn_vFree(pObject->m_astFollowers);
    }
    SND_fn_vDeleteRecord(pObject);
}

// The kill reads the voice records and the type, so it must come before FreeObject and while the
// type still exists. pObject is gone on return, which is why loops calling this fetch the next
// pointer first or start again at the head.
void Destroy(SND_tdstVolumetricObject* pObject)
{
    g_Objects.Remove(pObject);
    // Every request of every record ends now (and with propagation its zone
    // object goes).
    ForEachVoiceRecord(pObject, [&](SND_st_VolumetricSoundObject* pSound) {
        pObject->m_pOperations->m_pfnKill(pSound, pObject->m_pType, 0.0f, 0, nullptr, 0);
    });
    FreeObject(pObject);
}

// m_bOutside is left alone: it is the running state of the in/out test, not a setting from the
// description.
void CopyExtents(SND_st_VolumetricExtents* pExtents, const _SND_tdstVectorFloat& stOuter, f32 fFadeOutTime,
                 u32 ulFadeOutCurve, const _SND_tdstVectorFloat& stInner, f32 fFadeInTime, u32 ulFadeInCurve)
{
    pExtents->m_stOuter = stOuter;
    pExtents->m_fFadeOutTime = fFadeOutTime;
    pExtents->m_ulFadeOutCurve = ulFadeOutCurve;
    pExtents->m_stInner = stInner;
    pExtents->m_fFadeInTime = fFadeInTime;
    pExtents->m_ulFadeInCurve = ulFadeInCurve;
}

// False with the report that says why.
bool Initialise(SND_tdstVolumetricObject* pObject, const SND_tdstVolumetricDesc* pDesc)
{
    // When a later step fails, what was allocated so far stays in pObject, and the caller releases
    // it through FreeObject.
    pObject->m_fVolumeDb = pDesc->fVolumeDb;
    pObject->m_fHeight = pDesc->fHeight;
    pObject->m_ulShape = pDesc->ulShape;
    CopyExtents(&pObject->m_stTheme, pDesc->stThemeOuter, pDesc->fThemeFadeOutTime, pDesc->ulThemeFadeOutCurve,
                pDesc->stThemeInner, pDesc->fThemeFadeInTime, pDesc->ulThemeFadeInCurve);
    CopyExtents(&pObject->m_stRandom, pDesc->stRandomOuter, pDesc->fRandomFadeOutTime, pDesc->ulRandomFadeOutCurve,
                pDesc->stRandomInner, pDesc->fRandomFadeInTime, pDesc->ulRandomFadeInCurve);
    pObject->m_fSpreadAngle = pDesc->fSpreadAngle;
    pObject->m_lRandomEventId = pDesc->lRandomEventId;
    SND_fn_vApplyRandomFXParams(pObject, &pDesc->stRandomFX);
    // The parameters are applied first because this test depends on them. An event id of -1 is
    // accepted as long as the RandomFX are not active.
    if (pObject->m_lRandomEventId == -1 && SND_fn_bVolumetricRandomFXActive(pObject)) {
        SND_fn_vDisplayError(0, "Invalid RandomFX Sound Event Editor Id.");
        return false;
    }
    // Without points the nearest-point and inside tests have no polygon.
    if (pDesc->ulPointCount == 0 || !pDesc->pPoints)
        return false;
    const u32 n = pDesc->ulPointCount;
    pObject->m_astPoints = static_cast<SND_tdstVolumetricPoint*>(SND_fn_pAlloc(n * sizeof(SND_tdstVolumetricPoint)));
    pObject->m_astEdges = static_cast<SND_st_VolumetricEdge*>(SND_fn_pAlloc(n * sizeof(SND_st_VolumetricEdge)));
    pObject->m_hRandomTimer = SND_fn_hCreateTimer();
    if (!pObject->m_astPoints || !pObject->m_astEdges || pObject->m_hRandomTimer == SND_fn_hNoTimer())
        return false;
    pObject->m_ulPointCount = n;
    for (u32 i = 0; i < n; ++i)
        pObject->m_astPoints[i] = pDesc->pPoints[i];
    // The polygon is closed: with 3 points, edge 2 runs from point 2 to point (2 + 1) % 3 = 0. A
    // single point gives one edge of zero length, which the nearest-point search allows for.
    for (u32 i = 0; i < n; ++i) {
        const SND_tdstVolumetricPoint& a = pObject->m_astPoints[i];
        const SND_tdstVolumetricPoint& b = pObject->m_astPoints[(i + 1) % n];
        pObject->m_astEdges[i] = {a, {b.x - a.x, b.y - a.y}};
    }
    if (pDesc->ulFollowerCount) {
        pObject->m_astFollowers = static_cast<SND_st_VolumetricFollower*>(
            SND_fn_pAlloc(pDesc->ulFollowerCount * sizeof(SND_st_VolumetricFollower)));
        if (!pObject->m_astFollowers)
            return false;
        for (u32 i = 0; i < pDesc->ulFollowerCount; ++i)
            new (&pObject->m_astFollowers[i]) SND_st_VolumetricFollower();
        // Set only once all followers are constructed, so loops bounded by this count do not meet
        // raw memory.
        pObject->m_ulFollowerCount = pDesc->ulFollowerCount;
    }
    // Creation passes the whole description, while a later change of sources passes null in its
    // place. At creation m_pOperations is not yet assigned when this runs.
    return SND_fn_bSetUpFollowers(pObject, &pDesc->stFollowerSource, pDesc);
}

// Pausing a paused object does nothing, so its voices do not get a second pause with another fade.
void Pause(SND_tdstVolumetricObject* pObject, f32 fFadeTime, u32 ulCurve)
{
    if (pObject->m_bPaused)
        return;
    pObject->m_bPaused = true;
    SND_fn_vPauseTimer(pObject->m_hRandomTimer);
    // Stops the clock of a stop fade in progress, so time spent paused does not use it up.
    SND_fn_vPauseTimer(pObject->m_hFadeTimer);
    // The update runs with m_bPaused already set, and Resume runs its own before clearing the
    // flag, so both see a paused object. It can change which records have a voice, so it comes
    // before the loop over them.
    UpdateWithListener(pObject);
    ForEachVoiceRecord(pObject, [&](SND_st_VolumetricSoundObject* pSound) {
        pObject->m_pOperations->m_pfnPause(pSound, pObject->m_pType, fFadeTime, ulCurve);
    });
}

void Resume(SND_tdstVolumetricObject* pObject, f32 fFadeTime, u32 ulCurve)
{
    if (!pObject->m_bPaused)
        return;
    UpdateWithListener(pObject);
    pObject->m_bPaused = false;
    SND_fn_vResumeTimer(pObject->m_hRandomTimer);
    SND_fn_vResumeTimer(pObject->m_hFadeTimer);
    ForEachVoiceRecord(pObject, [&](SND_st_VolumetricSoundObject* pSound) {
        pObject->m_pOperations->m_pfnResume(pSound, pObject->m_pType, fFadeTime, ulCurve);
    });
}

}  // namespace

// Levels in decibels add up: a volume of -6 with a fade level of -4 gives -10. A sum below
// SND_C_fSilenceDb is raised to it.
f32 SND_fn_fVolumetricVoiceVolume(const SND_tdstVolumetricObject* pObject)
{
    const f32 fVolume = pObject->m_fVolumeDb + pObject->m_fFadeDb;
    return fVolume < SND_C_fSilenceDb ? SND_C_fSilenceDb : fVolume;
}

// Rotates, then adds the position. For an object with propagation the game may then rewrite the
// result in place for its zone frame.
void SND_fn_vVolumetricToWorld(const SND_tdstVolumetricObject* pObject, const _SND_tdstVectorFloat& stLocal,
                               _SND_tdstVectorFloat* pWorld)
{
    const _SND_tdstVectorFloat st = Apply(pObject->m_afLocalToWorld, stLocal);
    *pWorld = {st.x + pObject->m_stPosition.x, st.y + pObject->m_stPosition.y, st.z + pObject->m_stPosition.z};
    const SND_tdstVolumetricTypeDesc& desc = pObject->m_pType->m_stDesc;
    if (pObject->m_bUsePropagation && desc.m_pfnToZoneFrame)
        desc.m_pfnToZoneFrame(pObject->m_pGameOwner, pWorld);
}

// Works with two thresholds: beyond the outer bounds the listener is outside, within the inner
// ones it is inside, and in between the previous answer stays. This keeps a listener hovering at
// one border from switching the sounds on and off.
void SND_fn_vVolumetricInOut(const SND_tdstVolumetricObject* pObject, SND_st_VolumetricExtents* pExtents)
{
    const _SND_tdstVectorFloat& l = pObject->m_stListener;
    const _SND_tdstVectorFloat& o = pExtents->m_stOuter;
    const _SND_tdstVectorFloat& i = pExtents->m_stInner;
    switch (pObject->m_ulShape) {
    case SND_C_ulVolumetricSphere: {
        // The x of each extent serves as the radius, and squares are compared to save the root.
        // With outer 10 and inner 8, a distance of 11 gives 121 > 100 and is outside, 7 gives 49 <
        // 64 and is inside, and 9 gives 81 and changes nothing.
        const f32 fSquared = l.x * l.x + l.y * l.y + l.z * l.z;
        if (fSquared > o.x * o.x)
            pExtents->m_bOutside = true;
        else if (fSquared < i.x * i.x)
            pExtents->m_bOutside = false;
        break;
    }
    case SND_C_ulVolumetricBox:
        // Box extents are full lengths, so each is halved. One axis beyond the outer box is enough
        // to be outside, whereas inside needs all three within the inner box.
        if (std::fabs(l.x) > o.x / 2 || std::fabs(l.y) > o.y / 2 || std::fabs(l.z) > o.z / 2)
            pExtents->m_bOutside = true;
        else if (std::fabs(l.x) < i.x / 2 && std::fabs(l.y) < i.y / 2 && std::fabs(l.z) < i.z / 2)
            pExtents->m_bOutside = false;
        break;
    // A shape other than these two has no bounds to test, so the listener counts as inside.
    default:
        pExtents->m_bOutside = false;
        break;
    }
}

// Counts the edges that a ray from the point towards greater x crosses; an odd number means
// inside. In the square (0, 0), (4, 0), (4, 4), (0, 4) the point (1, 2) crosses only the side at x
// = 4 and is inside, while (-1, 2) crosses two sides and is outside.
bool SND_fn_bVolumetricInside(const SND_tdstVolumetricObject* pObject, f32 x, f32 y)
{
    bool bInside = false;
    for (u32 i = 0; i < pObject->m_ulPointCount; ++i) {
        const SND_tdstVolumetricPoint& a = pObject->m_astPoints[i];
        const SND_tdstVolumetricPoint& b = pObject->m_astPoints[(i + 1) % pObject->m_ulPointCount];
        // The first condition passes only edges whose ends lie on different sides of y. Horizontal
        // edges drop out, so b.y - a.y cannot be 0 in the division. An end exactly at y counts as
        // not above, so a corner where the outline passes through y is counted once.
        if ((a.y > y) != (b.y > y) && x < a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y))
            bInside = !bInside;
    }
    return bInside;
}

// Each edge's nearest point (clamped to the edge); of equally near ones the
// first edge's.
SND_tdstVolumetricPoint SND_fn_stVolumetricNearestPoint(const SND_tdstVolumetricObject* pObject, f32 x, f32 y)
{
    SND_tdstVolumetricPoint stBest = {x, y};
    // A negative value means that no edge has been looked at yet, as a squared distance cannot be
    // negative.
    f32 fBest = -1.0f;
    for (u32 i = 0; i < pObject->m_ulPointCount; ++i) {
        const SND_st_VolumetricEdge& e = pObject->m_astEdges[i];
        const f32 fLength = e.m_stDirection.x * e.m_stDirection.x + e.m_stDirection.y * e.m_stDirection.y;
        // t is the position along the edge, 0 at its start and 1 at its end. For the edge from (0,
        // 0) to (4, 0) and the point (6, 3) it is 24 / 16 = 1.5, clamped to 1, so the nearest
        // point is (4, 0). An edge of no length uses its start.
        f32 t = fLength > 0.0f
                    ? ((x - e.m_stStart.x) * e.m_stDirection.x + (y - e.m_stStart.y) * e.m_stDirection.y) / fLength
                    : 0.0f;
        t = t < 0.0f ? 0.0f : t > 1.0f ? 1.0f : t;
        const SND_tdstVolumetricPoint st = {e.m_stStart.x + t * e.m_stDirection.x,
                                            e.m_stStart.y + t * e.m_stDirection.y};
        const f32 fDistance = (st.x - x) * (st.x - x) + (st.y - y) * (st.y - y);
        if (fBest < 0.0f || fDistance < fBest) {
            fBest = fDistance;
            stBest = st;
        }
    }
    return stBest;
}

// The height is centred on the object: with a height of 4 the range is -2 to 2, so a z of 3
// becomes 2.
f32 SND_fn_fVolumetricClampHeight(const SND_tdstVolumetricObject* pObject, f32 z)
{
    const f32 fHalf = pObject->m_fHeight / 2;
    return z < -fHalf ? -fHalf : z > fHalf ? fHalf : z;
}

// DeleteType calls this before it takes the type apart, because destroying an object still uses
// its type. It takes no lock of its own.
void SND_fn_vDestroyVolumetricObjectsOfType(const SND_tdstVolumetricType* pType)
{
    for (SND_tdstVolumetricObject* p = g_Objects.GetFirst(); p;) {
        SND_tdstVolumetricObject* pNext = p->m_pNext;
        if (p->m_pType == pType)
            Destroy(p);
        p = pNext;
    }
}

SND_tdhVolumetricObject SND_fn_hCreateVolumetricObject(const SND_tdstVolumetricDesc* pDesc, void* pOwner,
                                                       SND_tdhVolumetricType hType)
{
    SND_cl_SoundLockGuard oLock;
    if (!pDesc || !SND_fn_bIsVolumetricType(hType)) {
        SND_fn_vDisplayError(0, "Error while initializing Volumetric Object.");
        return SND_fn_hNoVolumetricObject();
    }
    // An object without propagation may use a type that has it, but not the reverse: such a type
    // has no zone type for the zone operations to play on.
    if (pDesc->bUsePropagation && !hType->m_bUsePropagation) {
        SND_fn_vDisplayError(
            0, "Cannot create a volumetric object that uses Propagation without initializing DPVS_Init(bUseDPSP=TRUE).");
        return SND_fn_hNoVolumetricObject();
    }
    SND_tdstVolumetricObject* pObject = SND_fn_pNewRecord<SND_tdstVolumetricObject>();
    if (!pObject) {
        SND_fn_vDisplayError(0, "Error while allocating memory at creation of Volumetric Object.");
        return SND_fn_hNoVolumetricObject();
    }
    pObject->m_pGameOwner = pOwner;
    pObject->m_pType = hType;
    pObject->m_stFirstAxis = {0.0f, 1.0f, 0.0f};
    pObject->m_stSecondAxis = {1.0f, 0.0f, 0.0f};
    BuildRotations(pObject);
    if (!Initialise(pObject, pDesc)) {
        SND_fn_vDisplayError(0, "Error while initializing Volumetric Object.");
        FreeObject(pObject);
        return SND_fn_hNoVolumetricObject();
    }
    // The flag and the matching table must be in place before the update below, which may already
    // start followers.
    pObject->m_bUsePropagation = pDesc->bUsePropagation;
    pObject->m_pOperations = &SND_fn_rstVolumetricOperations(pObject->m_bUsePropagation);
    pObject->m_bInitialised = true;
    g_Objects.AddTail(pObject);
    UpdateWithListener(pObject);
    return pObject;
}

void SND_fn_vUpdateVolumetricObjects()
{
    SND_cl_SoundLockGuard oLock;
    // The listener is read once, so the whole pass works with the same position and direction.
    _SND_tdstVectorFloat stListener = {}, stForward = {1.0f, 0.0f, 0.0f};
    SND_fn_bGetVolumetricListener(&stListener, &stForward);
    for (SND_tdstVolumetricObject* p = g_Objects.GetFirst(); p;) {
        // Fetched before the update, because Destroy may free p.
        SND_tdstVolumetricObject* pNext = p->m_pNext;
        Update(p, stListener, stForward);
        if (p->m_bFadeDone)
            Destroy(p);
        p = pNext;
    }
}

// Without a fade time the handle is invalid on return. With one, the object stays listed and its
// handle valid until a per-frame update finds the fade finished.
void SND_fn_vStopVolumetricObject(SND_tdhVolumetricObject hObject, f32 fFadeTime, u32 ulCurve)
{
    SND_cl_SoundLockGuard oLock;
    SND_tdstVolumetricObject* pObject = Known(hObject);
    if (!pObject)
        return;
    if (fFadeTime <= 0.0f) {
        Destroy(pObject);
        return;
    }
    if (pObject->m_hFadeTimer == SND_fn_hNoTimer()) {
        pObject->m_hFadeTimer = SND_fn_hCreateTimer();
        if (pObject->m_hFadeTimer == SND_fn_hNoTimer()) {
            // No timer to fade by: the stop cannot wait.
            Destroy(pObject);
            return;
        }
    } else {
        // A stop under way can only be shortened. With a duration of 10 and 4 elapsed, 6 is left:
        // a new fade time of 8 is ignored, one of 2 is taken.
        const f32 fLeft = pObject->m_fFadeDuration - SND_fn_fGetCurrentTime(pObject->m_hFadeTimer);
        if (fFadeTime >= fLeft)
            return;
        // The level reached so far becomes the start of the shorter fade.
        pObject->m_fVolumeDb += pObject->m_fFadeDb;
        pObject->m_fFadeDb = 0.0f;
        // The new duration is measured from now, so the timer has to start again from zero.
        SND_fn_vResetTimer(pObject->m_hFadeTimer);
    }
    pObject->m_fFadeDuration = fFadeTime;
    pObject->m_ulFadeCurve = ulCurve;
    pObject->m_bFadeDone = false;
}

void SND_fn_vDestroyVolumetricObject(SND_tdhVolumetricObject hObject)
{
    SND_cl_SoundLockGuard oLock;
    if (SND_tdstVolumetricObject* pObject = Known(hObject))
        Destroy(pObject);
}

void SND_fn_vDestroyAllVolumetricObjects()
{
    SND_cl_SoundLockGuard oLock;
    // Destroy unlinks the head each time, which ends the loop. The types follow once no object
    // refers to them.
    while (SND_tdstVolumetricObject* p = g_Objects.GetFirst())
        Destroy(p);
    SND_fn_vRemoveAllVolumetricTypes();
}

void SND_fn_vPauseAllVolumetricObjects(f32 fFadeTime, u32 ulCurve)
{
    SND_cl_SoundLockGuard oLock;
    for (SND_tdstVolumetricObject* p = g_Objects.GetFirst(); p; p = p->m_pNext)
        Pause(p, fFadeTime, ulCurve);
}

void SND_fn_vResumeAllVolumetricObjects(f32 fFadeTime, u32 ulCurve)
{
    SND_cl_SoundLockGuard oLock;
    for (SND_tdstVolumetricObject* p = g_Objects.GetFirst(); p; p = p->m_pNext)
        Resume(p, fFadeTime, ulCurve);
}

// Returns 0 for an unknown handle and 1 otherwise, even when the volume is unchanged and nothing
// is sent. During a stop fade the fade level is still added to the new volume.
s32 SND_fn_lUpdateVolumetricObject(SND_tdhVolumetricObject hObject, f32 fVolumeDb, f32 fFadeTime, u32 ulCurve)
{
    SND_cl_SoundLockGuard oLock;
    SND_tdstVolumetricObject* pObject = Known(hObject);
    if (!pObject)
        return 0;
    if (fVolumeDb != pObject->m_fVolumeDb) {
        pObject->m_fVolumeDb = fVolumeDb;
        SetVoiceVolumes(pObject, fFadeTime, ulCurve);
    }
    return 1;
}

bool SND_fn_bSetVolumetricRandomFXParams(SND_tdhVolumetricObject hObject, const SND_tdstVolumetricRandomFX* pParams)
{
    SND_cl_SoundLockGuard oLock;
    SND_tdstVolumetricObject* pObject = Known(hObject);
    if (!pObject || !pParams)
        return false;
    SND_fn_vApplyRandomFXParams(pObject, pParams);
    if (pObject->m_lRandomEventId == -1 && SND_fn_bVolumetricRandomFXActive(pObject)) {
        SND_fn_vDisplayError(0, "Invalid RandomFX Sound Event Editor Id.");
        return false;
    }
    return true;
}

bool SND_fn_bSetVolumetricRandomFXEvent(SND_tdhVolumetricObject hObject, s32 lEventId)
{
    SND_cl_SoundLockGuard oLock;
    SND_tdstVolumetricObject* pObject = Known(hObject);
    if (!pObject)
        return false;
    // Checked before the id is stored, so a refused call leaves the previous event in place.
    if (lEventId == -1 && SND_fn_bVolumetricRandomFXActive(pObject)) {
        SND_fn_vDisplayError(0, "Invalid RandomFX Sound Event Editor Id.");
        return false;
    }
    pObject->m_lRandomEventId = lEventId;
    return true;
}

bool SND_fn_bResetVolumetricObjectSources(SND_tdhVolumetricObject hObject,
                                          const SND_tdstVolumetricFollowerSource* pSource, f32 fFadeTime,
                                          u32 ulCurve)
{
    SND_cl_SoundLockGuard oLock;
    SND_tdstVolumetricObject* pObject = Known(hObject);
    if (!pObject || !pSource)
        return false;
    // The voices of the old sources are silenced before the followers are set up anew.
    SND_fn_vSilenceFollowers(pObject, fFadeTime, ulCurve);
    return SND_fn_bSetUpFollowers(pObject, pSource, nullptr);
}
