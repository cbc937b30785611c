// The theme's followers: their events, their places around the listener
// inside the polygon, and their voices.
#include "snd_volumetric_internal.h"

#include <cmath>
#include <cstdio>

namespace {

constexpr f32 C_fTwoPi = 6.28318530717958647692f;
// Largest gap on each axis at which a follower counts as having reached its target.
constexpr f32 C_fArrived = 0.01f;
constexpr u32 C_ulMaxCircleHits = 64;
constexpr u32 C_ulMaxTracks = 16;

// One event for every follower: a 3D multitrack event with a 3D track per
// follower.
bool CheckMultitrack3D(const SND_tdstVolumetricObject* pObject, s32 lEventId)
{
    // A usable event has a loaded handle, 3D tracks alone, and as many of them as there are
    // followers. Each failed test shows its own message and ends the check.
    const SNDObjectHandle hEvent = SND_fn_hGetLoadedSoundEventHandle(lEventId);
    if (lEventId == -1 || hEvent.IsEmpty()) {
        char acText[96];
        std::snprintf(acText, sizeof acText, "Invalid Follower Sound Event Editor Id 0x%x: no event of it is loaded.",
                      u32(lEventId));
        SND_fn_vDisplayError(0, acText);
        return false;
    }
    u32 aulTracks[C_ulMaxTracks] = {};
    u32 ulTracks = 0;
    if (!SND_fn_bCheckSoundEventType(hEvent, C_ulMaxTracks, aulTracks, &ulTracks)) {
        SND_fn_vDisplayError(0, "The event is not compatible with 3D MTT");
        return false;
    }
    // The count is held to the array's size before the loop, which would otherwise read past
    // aulTracks.
    if (ulTracks > C_ulMaxTracks)
        ulTracks = C_ulMaxTracks;
    for (u32 i = 0; i < ulTracks; ++i)
        if (aulTracks[i] == 0) {
            SND_fn_vDisplayError(0, "The event don't have valid 3D track configuration");
            return false;
        }
    if (pObject->m_ulFollowerCount > C_ulMaxTracks) {
        SND_fn_vDisplayError(0, "NbFollower is too high to use MTT3D");
        return false;
    }
    if (ulTracks != pObject->m_ulFollowerCount) {
        SND_fn_vDisplayError(0, "The 3D MTT referenced by the event doesn\xE2\x80\x99t have the same number of 3D "
                                "tracks than the number of follower");
        return false;
    }
    return true;
}

bool HasVoice(const SND_tdstVolumetricObject* pObject, u32 i)
{
    // With a single event, follower 0 holds the one voice for them all. The others are still
    // placed but are never started.
    return !pObject->m_bSingleEvent || i == 0;
}

f32 Squared(f32 x, f32 y)
{
    return x * x + y * y;
}

// Where the line through (px, py) along (dx, dy) meets the edges, the meeting
// nearest to (px, py); false when it meets none.
bool LineHit(const SND_tdstVolumetricObject* pObject, f32 px, f32 py, f32 dx, f32 dy, SND_tdstVolumetricPoint* pHit)
{
    f32 fBest = -1.0f;
    for (u32 i = 0; i < pObject->m_ulPointCount; ++i) {
        const SND_st_VolumetricEdge& e = pObject->m_astEdges[i];
        // Zero when the line runs parallel to the edge, and also for an edge of no length; neither
        // gives one meeting point, and dividing would blow up.
        const f32 fDenominator = dx * e.m_stDirection.y - dy * e.m_stDirection.x;
        if (std::fabs(fDenominator) < 1e-12f)
            continue;
        const f32 fx = e.m_stStart.x - px, fy = e.m_stStart.y - py;
        // t runs along the line and u along the edge. From (0, 0) along (1, 0), an edge starting
        // at (3, -1) with direction (0, 2) gives t = 3 and u = 0.5, so they meet at (3, 0).
        const f32 t = (fx * e.m_stDirection.y - fy * e.m_stDirection.x) / fDenominator;
        const f32 u = (fx * dy - fy * dx) / fDenominator;
        if (u < 0.0f || u > 1.0f)
            continue;
        // The line runs both ways, so t may be negative and its size is what counts. As t is in
        // lengths of the same direction for every edge, the values compare directly.
        if (fBest < 0.0f || std::fabs(t) < fBest) {
            fBest = std::fabs(t);
            *pHit = {px + t * dx, py + t * dy};
        }
    }
    return fBest >= 0.0f;
}

// The polygon vertex nearest to the line (the first of equally near ones).
SND_tdstVolumetricPoint VertexNearLine(const SND_tdstVolumetricObject* pObject, f32 px, f32 py, f32 dx, f32 dy)
{
    const f32 fLength = std::sqrt(Squared(dx, dy));
    // Reads the first vertex without a test, so the polygon must have one.
    SND_tdstVolumetricPoint stBest = pObject->m_astPoints[0];
    f32 fBest = -1.0f;
    for (u32 i = 0; i < pObject->m_ulPointCount; ++i) {
        const SND_tdstVolumetricPoint& v = pObject->m_astPoints[i];
        // The cross product over the length is the distance to the line. A direction of no length
        // makes no line, and the distance to the point itself is used.
        const f32 fDistance = fLength > 0.0f ? std::fabs((v.x - px) * dy - (v.y - py) * dx) / fLength
                                             : std::sqrt(Squared(v.x - px, v.y - py));
        if (fBest < 0.0f || fDistance < fBest) {
            fBest = fDistance;
            stBest = v;
        }
    }
    return stBest;
}

// Of the points where the circle around the listener meets the edges, the
// one nearest to the reference; false when the circle meets none.
bool CircleHit(const SND_tdstVolumetricObject* pObject, f32 cx, f32 cy, f32 r, const SND_tdstVolumetricPoint& stRef,
               SND_tdstVolumetricPoint* pHit)
{
    u32 ulHits = 0;
    bool bTooMany = false;
    f32 fBest = -1.0f;
    for (u32 i = 0; i < pObject->m_ulPointCount; ++i) {
        const SND_st_VolumetricEdge& e = pObject->m_astEdges[i];
        const f32 a = Squared(e.m_stDirection.x, e.m_stDirection.y);
        // An edge of no length would divide by zero below.
        if (a <= 0.0f)
            continue;
        const f32 fx = e.m_stStart.x - cx, fy = e.m_stStart.y - cy;
        const f32 b = 2 * (fx * e.m_stDirection.x + fy * e.m_stDirection.y);
        const f32 c = Squared(fx, fy) - r * r;
        // Solves for where along the edge the distance to the centre equals r. Centre (0, 0), r =
        // 5 and an edge from (3, -8) along (0, 16) give roots 0.25 and 0.75, the points (3, -4)
        // and (3, 4).
        const f32 fDiscriminant = b * b - 4 * a * c;
        if (fDiscriminant < 0.0f)
            continue;
        const f32 fRoot = std::sqrt(fDiscriminant);
        const f32 at[2] = {(-b - fRoot) / (2 * a), (-b + fRoot) / (2 * a)};
        // A root of zero means that the edge only touches the circle; both solutions are then the
        // same and one is enough.
        for (u32 k = 0; k < (fRoot > 0.0f ? 2u : 1u); ++k) {
            if (at[k] < 0.0f || at[k] > 1.0f)
                continue;
            // Hits past the limit are left out of the comparison, so the nearest is chosen among
            // the first 64. The message waits until after the loop and so shows once.
            if (ulHits == C_ulMaxCircleHits) {
                bTooMany = true;
                continue;
            }
            ++ulHits;
            const SND_tdstVolumetricPoint st = {e.m_stStart.x + at[k] * e.m_stDirection.x,
                                                e.m_stStart.y + at[k] * e.m_stDirection.y};
            const f32 fDistance = Squared(st.x - stRef.x, st.y - stRef.y);
            if (fBest < 0.0f || fDistance < fBest) {
                fBest = fDistance;
                *pHit = st;
            }
        }
    }
    if (bTooMany)
        SND_fn_vDisplayError(0, "Could not return all found intersections");
    return ulHits > 0;
}

// Aims a follower at its spot on the circle around the listener. If that lies outside the polygon,
// an edge point takes its place, or a point on the circle when the edge is too near. The follower
// then glides or snaps to the target, and its world position is written for the sound.
void Place(SND_tdstVolumetricObject* pObject, u32 ulIndex)
{
    SND_st_VolumetricFollower& f = pObject->m_astFollowers[ulIndex];
    const _SND_tdstVectorFloat& l = pObject->m_stListener;
    const f32 r = pObject->m_fRadius;
    // Without rotation the offset is worked out once, from the forward direction of the first
    // placing, and kept from then on.
    if (pObject->m_bRotateWithListener || !f.m_bOffsetComputed) {
        const f32 fx = pObject->m_stForward.x, fy = pObject->m_stForward.y;
        // Turns the forward vector by the follower's angle and stretches it to the radius. Forward
        // (0, 1), a quarter turn and r = 2 give (-2, 0).
        f.m_fOffsetX = (fx * f.m_fCos - fy * f.m_fSin) * r;
        f.m_fOffsetY = (fy * f.m_fCos + fx * f.m_fSin) * r;
        f.m_bOffsetComputed = true;
    }
    const f32 cx = l.x + f.m_fOffsetX, cy = l.y + f.m_fOffsetY;
    SND_tdstVolumetricPoint stTarget = {cx, cy};
    u32 ulPlacement = SND_C_ulPlacedInside;
    if (!SND_fn_bVolumetricInside(pObject, cx, cy)) {
        const SND_tdstVolumetricPoint stNearest = SND_fn_stVolumetricNearestPoint(pObject, l.x, l.y);
        // Even and odd followers turn by half the spread to opposite sides, so that neighbours
        // don't fall on the same edge point: a spread of 1.0 gives -0.5 and 0.5.
        const f32 fTurn = (ulIndex & 1 ? 0.5f : -0.5f) * pObject->m_fSpreadAngle;
        const f32 nx = stNearest.x - l.x, ny = stNearest.y - l.y;
        const f32 dx = nx * std::cos(fTurn) - ny * std::sin(fTurn);
        const f32 dy = ny * std::cos(fTurn) + nx * std::sin(fTurn);
        SND_tdstVolumetricPoint d;
        // The line passes through the follower's own spot, not the listener. It may miss all
        // edges, and then the nearest vertex serves.
        if (!LineHit(pObject, cx, cy, dx, dy, &d))
            d = VertexNearLine(pObject, cx, cy, dx, dy);
        // An edge point at least a radius away is used as it is. A nearer one is swapped for a
        // point where the circle crosses the edges, to keep the distance.
        if (Squared(d.x - l.x, d.y - l.y) >= r * r) {
            stTarget = d;
            ulPlacement = SND_C_ulPlacedFar;
        } else {
            // The circle may cross the edges in several places. Taking the one nearest to the last
            // target keeps the follower from jumping between them; the first placing has no last
            // target and goes by d.
            const SND_tdstVolumetricPoint stRef =
                f.m_ulPlacement == SND_C_ulPlacedNone ? d : SND_tdstVolumetricPoint{f.m_stTarget.x, f.m_stTarget.y};
            if (!CircleHit(pObject, l.x, l.y, r, stRef, &stTarget))
                stTarget = d;
            ulPlacement = SND_C_ulPlacedNear;
        }
    }
    f.m_stTarget = {stTarget.x, stTarget.y, SND_fn_fVolumetricClampHeight(pObject, l.z)};

    // The old placement is read before it is overwritten, as the smoothing below depends on the
    // change.
    const u32 ulPrevious = f.m_ulPlacement;
    f.m_ulPlacement = ulPlacement;
    if (ulPrevious == SND_C_ulPlacedNone) {
        // The first placing has nowhere to glide from, so it goes straight to the target.
        f.m_stLocal = f.m_stTarget;
        f.m_bSnapped = ulPlacement == SND_C_ulPlacedInside;
    } else {
        // Snapping holds only while the follower stays inside. Once it leaves, it glides again
        // until it has arrived inside.
        if (ulPlacement != ulPrevious || ulPlacement != SND_C_ulPlacedInside)
            f.m_bSnapped = false;
        if (f.m_bSnapped) {
            f.m_stLocal = f.m_stTarget;
        } else {
            const f32 s = pObject->m_fSmoothing;
            _SND_tdstVectorFloat& p = f.m_stLocal;
            const _SND_tdstVectorFloat& t = f.m_stTarget;
            // Goes a fixed share of the way on each call: from 0 towards 8 with s = 0.25 it
            // reaches 2, then 3.5. The speed therefore depends on how often followers are placed.
            p = {p.x * (1 - s) + t.x * s, p.y * (1 - s) + t.y * s, p.z * (1 - s) + t.z * s};
            if (std::fabs(t.x - p.x) < C_fArrived && std::fabs(t.y - p.y) < C_fArrived &&
                std::fabs(t.z - p.z) < C_fArrived) {
                // The blend only comes ever closer, so the last small gap is closed by hand.
                p = t;
                f.m_bSnapped = ulPlacement == SND_C_ulPlacedInside;
            }
        }
    }
    SND_fn_vVolumetricToWorld(pObject, f.m_stLocal, &f.m_stSound.m_stPosition);
}

void StopVoice(SND_tdstVolumetricObject* pObject, SND_st_VolumetricFollower& f, f32 fFadeTime, u32 ulCurve)
{
    if (pObject->m_bPaused || fFadeTime <= 0.0f) {
        pObject->m_pOperations->m_pfnStop(f.m_lVoice, 0.0f, ulCurve);
        f.m_lVoice = SND_C_lNoRequest;
        f.m_ulState = SND_C_ulFollowerIdle;
        return;
    }
    // The voice is kept through the fade, so that SND_fn_vSilenceFollowers can still stop it and
    // EndStopped clears it when it ends.
    pObject->m_pOperations->m_pfnStop(f.m_lVoice, fFadeTime, ulCurve);
    f.m_ulState = SND_C_ulFollowerStopping;
}

// A stopping follower whose voice ended is idle again.
void EndStopped(SND_tdstVolumetricObject* pObject, SND_st_VolumetricFollower& f)
{
    if (f.m_ulState == SND_C_ulFollowerStopping && !pObject->m_pOperations->m_pfnIsPlaying(&f.m_stSound, pObject->m_pType)) {
        f.m_ulState = SND_C_ulFollowerIdle;
        f.m_lVoice = SND_C_lNoRequest;
    }
}

}  // namespace

// Prepares angles and event ids. Without a pDesc the angles stay as they are and only the events
// change. On false the ids are untouched, though m_bSingleEvent already follows the new source.
bool SND_fn_bSetUpFollowers(SND_tdstVolumetricObject* pObject, const SND_tdstVolumetricFollowerSource* pSource,
                            const SND_tdstVolumetricDesc* pDesc)
{
    const u32 n = pObject->m_ulFollowerCount;
    if (pDesc) {
        for (u32 i = 0; i < n; ++i) {
            SND_st_VolumetricFollower& f = pObject->m_astFollowers[i];
            // Followers are spread evenly unless angles are given: four of them stand at 0, a
            // quarter, a half and three quarters of a turn. A given array needs an entry per
            // follower.
            const f32 fAngle = pDesc->bUseFollowerAngles && pDesc->pfFollowerAngles
                                   ? pDesc->pfFollowerAngles[i]
                                   : C_fTwoPi * static_cast<f32>(i) / static_cast<f32>(n);
            f.m_fCos = std::cos(fAngle);
            f.m_fSin = std::sin(fAngle);
            f.m_stSound.m_bFollower = true;
            f.m_stSound.m_pObject = pObject;
        }
        if (n == 1) {
            // A lone follower sits on the listener itself. Marking the offset as computed makes
            // Place keep it, unless the object rotates with the listener.
            pObject->m_astFollowers[0].m_fOffsetX = pObject->m_astFollowers[0].m_fOffsetY = 0.0f;
            pObject->m_astFollowers[0].m_bOffsetComputed = true;
        }
    }
    pObject->m_bSingleEvent = pSource->ulMode == 0;
    if (pObject->m_bSingleEvent) {
        if (!CheckMultitrack3D(pObject, pSource->lEventId))
            return false;
        for (u32 i = 0; i < n; ++i)
            pObject->m_astFollowers[i].m_lEventId = pSource->lEventId;
        return true;
    }
    // The whole list is checked before any id is stored, so a bad entry can't leave old and new
    // ids mixed.
    for (u32 i = 0; i < n; ++i)
        if (!pSource->plEventIds || pSource->plEventIds[i] == -1) {
            SND_fn_vDisplayError(0, "Invalid Follower Sound Event Editor Id.");
            return false;
        }
    for (u32 i = 0; i < n; ++i)
        pObject->m_astFollowers[i].m_lEventId = pSource->plEventIds[i];
    // New ids may again name an event that isn't loaded, which deserves its own report.
    pObject->m_bEventMissingReported = false;
    return true;
}

void SND_fn_vPlaceFollowers(SND_tdstVolumetricObject* pObject)
{
    for (u32 i = 0; i < pObject->m_ulFollowerCount; ++i)
        Place(pObject, i);
}

void SND_fn_vStartFollowers(SND_tdstVolumetricObject* pObject)
{
    const SND_st_VolumetricExtents& theme = pObject->m_stTheme;
    // A polygon starts its voices without a fade; other shapes use the theme's time.
    const f32 fFadeTime = pObject->m_ulShape == SND_C_ulVolumetricPolygon ? 0.0f : theme.m_fFadeInTime;
    for (u32 i = 0; i < pObject->m_ulFollowerCount; ++i) {
        SND_st_VolumetricFollower& f = pObject->m_astFollowers[i];
        if (!HasVoice(pObject, i))
            continue;
        // A fade that has ended since the last call frees the follower here, so it can start again
        // at once. One still fading is passed over.
        EndStopped(pObject, f);
        if (f.m_ulState != SND_C_ulFollowerIdle)
            continue;
        const SNDObjectHandle hEvent = SND_fn_hGetLoadedSoundEventHandle(f.m_lEventId);
        if (hEvent.IsEmpty()) {
            if (!pObject->m_bEventMissingReported)
                SND_fn_vDisplayError(0, "An invalid event was given for a follower");
            // The start is tried again on every call, but the message is shown only once.
            pObject->m_bEventMissingReported = true;
            continue;
        }
        f.m_lVoice = pObject->m_pOperations->m_pfnPlay(&f.m_stSound, pObject->m_pType, hEvent,
                                                        SND_fn_fVolumetricVoiceVolume(pObject), fFadeTime,
                                                        theme.m_ulFadeInCurve);
        // A refused play leaves the follower idle, and a later call tries again.
        if (f.m_lVoice != SND_C_lNoRequest)
            f.m_ulState = SND_C_ulFollowerPlaying;
    }
}

void SND_fn_vStopFollowers(SND_tdstVolumetricObject* pObject)
{
    const SND_st_VolumetricExtents& theme = pObject->m_stTheme;
    const f32 fFadeTime = pObject->m_ulShape == SND_C_ulVolumetricPolygon ? 0.0f : theme.m_fFadeOutTime;
    for (u32 i = 0; i < pObject->m_ulFollowerCount; ++i) {
        SND_st_VolumetricFollower& f = pObject->m_astFollowers[i];
        // Only a playing follower is told to stop, so repeated calls don't restart a fade already
        // running.
        if (f.m_ulState == SND_C_ulFollowerPlaying)
            StopVoice(pObject, f, fFadeTime, theme.m_ulFadeOutCurve);
        else
            EndStopped(pObject, f);
    }
}

// Stops each voice still held, fading ones included, and forgets it at once even when a fade time
// is given. Unlike StopVoice it leaves nothing to wait for, so the followers can be started again
// straight away.
void SND_fn_vSilenceFollowers(SND_tdstVolumetricObject* pObject, f32 fFadeTime, u32 ulCurve)
{
    for (u32 i = 0; i < pObject->m_ulFollowerCount; ++i) {
        SND_st_VolumetricFollower& f = pObject->m_astFollowers[i];
        if (f.m_lVoice != SND_C_lNoRequest)
            pObject->m_pOperations->m_pfnStop(f.m_lVoice, fFadeTime, ulCurve);
        f.m_lVoice = SND_C_lNoRequest;
        f.m_ulState = SND_C_ulFollowerIdle;
    }
}
