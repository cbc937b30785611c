// RandomFX: one-shot events fired at random points around the listener at a
// set rate per 10-second window, faded out beyond their extents.
#include "snd_spatial_memory.h"
#include "snd_volumetric_internal.h"

#include "trov/core/trov_float_cast.h"
#include "trov/core/trov_rand.h"

#include <cmath>

namespace {

// Plays short sounds at random places inside a volume while the listener is within the random
// extents. Each update first removes instances whose voice has ended, then either schedules new
// ones or, outside the extents, fades the rest out. The scheduler draws one event time ahead,
// spawns when the timer reaches it and counts events per window. The instance list, the timer and
// the event count live in the volumetric object and are shared by all these steps.
constexpr f32 C_fTwoPi = 6.28318530717958647692f;
// Marks that no event time is drawn; drawn times start at zero, so the two do not mix.
constexpr f32 C_fNoEvent = -2.0f;

f32 Draw()
{
    return static_cast<f32>(MTH_fn_lRand()) / static_cast<f32>(MTH_C_lRandMax);
}

// Count, timer and drawn time are reset together because event times are measured from the timer's
// last reset.
void RestartScheduling(SND_tdstVolumetricObject* pObject)
{
    pObject->m_ulEventsInWindow = 0;
    SND_fn_vResetTimer(pObject->m_hRandomTimer);
    pObject->m_fNextEventTime = C_fNoEvent;
}

void Spawn(SND_tdstVolumetricObject* pObject)
{
    // Schedule still counts the event, so a pause uses up its share of the window instead of
    // saving it up.
    if (pObject->m_bPaused)
        return;
    const _SND_tdstVectorFloat& l = pObject->m_stListener;
    // A listener outside the volume is replaced by the nearest point of the volume as the centre.
    const SND_tdstVolumetricPoint stCentre = SND_fn_bVolumetricInside(pObject, l.x, l.y)
                                                 ? SND_tdstVolumetricPoint{l.x, l.y}
                                                 : SND_fn_stVolumetricNearestPoint(pObject, l.x, l.y);
    const f32 u1 = Draw(), u2 = Draw(), u3 = Draw();
    const f32 d = pObject->m_fMinDistance + (pObject->m_fMaxDistance - pObject->m_fMinDistance) * u1;
    // Splits the distance d into a height and a ground part so that the point lies d away from the
    // centre: d = 10 and u2 = 0.8 give h = 6 and fRho = 8. A uniform height spreads the points
    // evenly over the sphere.
    const f32 h = (2 * u2 - 1) * d;
    const f32 fAngle = C_fTwoPi * u3;
    // Rounding can push the difference just below zero, and the root would then not be a number.
    const f32 fRho = std::sqrt(d * d - h * h > 0.0f ? d * d - h * h : 0.0f);
    SND_tdstVolumetricPoint st = {stCentre.x + fRho * std::cos(fAngle), stCentre.y + fRho * std::sin(fAngle)};
    // Pulling the point back into the volume can change its distance from the centre, even to
    // below the minimum.
    if (!SND_fn_bVolumetricInside(pObject, st.x, st.y))
        st = SND_fn_stVolumetricNearestPoint(pObject, st.x, st.y);

    SND_st_RandomFXInstance* pInstance = SND_fn_pNewRecord<SND_st_RandomFXInstance>();
    if (!pInstance)
        return;
    pInstance->m_stSound.m_pObject = pObject;
    pInstance->m_stLocal = {st.x, st.y, SND_fn_fVolumetricClampHeight(pObject, l.z + h)};
    // The world position must be ready before the play call, which is handed m_stSound.
    SND_fn_vVolumetricToWorld(pObject, pInstance->m_stLocal, &pInstance->m_stSound.m_stPosition);
    const SND_st_VolumetricExtents& random = pObject->m_stRandom;
    const f32 fFadeTime = pObject->m_ulShape == SND_C_ulVolumetricPolygon ? 0.0f : random.m_fFadeInTime;
    pInstance->m_lVoice = pObject->m_pOperations->m_pfnPlay(
        &pInstance->m_stSound, pObject->m_pType, SND_fn_hGetLoadedSoundEventHandle(pObject->m_lRandomEventId),
        SND_fn_fVolumetricVoiceVolume(pObject), fFadeTime, random.m_ulFadeInCurve);
    if (pInstance->m_lVoice == SND_C_lNoRequest) {
        // An event that does not play is not tried again.
        pObject->m_lRandomEventId = -1;
        SND_fn_vDeleteRecord(pInstance);
        return;
    }
    // New instances go to the tail, so the head is the oldest.
    pObject->m_Instances.AddTail(pInstance);
}

void Schedule(SND_tdstVolumetricObject* pObject)
{
    // At the limit nothing is scheduled. Above it, after the limit was lowered, the oldest are
    // stopped at once and each gives its event back to the window.
    if (pObject->m_Instances.GetCount() >= pObject->m_ulMaxInstances) {
        while (pObject->m_Instances.GetCount() > pObject->m_ulMaxInstances) {
            SND_fn_vFreeRandomFXInstance(pObject, pObject->m_Instances.GetFirst(), true);
            if (pObject->m_ulEventsInWindow > 0)
                --pObject->m_ulEventsInWindow;
        }
        return;
    }
    const f32 t = SND_fn_fGetCurrentTime(pObject->m_hRandomTimer);
    if (pObject->m_fNextEventTime != C_fNoEvent && pObject->m_ulEventsInWindow < pObject->m_ulEventsPerWindow) {
        if (t < pObject->m_fNextEventTime)
            return;
        // At most one event is spawned in a call, even when several are overdue.
        Spawn(pObject);
        ++pObject->m_ulEventsInWindow;
        pObject->m_fNextEventTime = C_fNoEvent;
    }
    if (t >= pObject->m_fWindowLength) {
        pObject->m_ulEventsInWindow = 0;
        pObject->m_fNextEventTime = C_fNoEvent;
    }
    if (pObject->m_ulEventsInWindow < pObject->m_ulEventsPerWindow && pObject->m_fNextEventTime == C_fNoEvent) {
        // The first event of a window restarts the clock that the whole window is measured by.
        if (pObject->m_ulEventsInWindow == 0)
            SND_fn_vResetTimer(pObject->m_hRandomTimer);
        // Gives each event its own interval and a random moment within it. With a mean of 2
        // seconds and two events counted, a draw of 0.25 gives 2 * 2.25 = 4.5, between 4 and 6.
        pObject->m_fNextEventTime =
            pObject->m_fMeanInterval * (Draw() + static_cast<f32>(pObject->m_ulEventsInWindow));
    }
}

}  // namespace

bool SND_fn_bVolumetricRandomFXActive(const SND_tdstVolumetricObject* pObject)
{
    return pObject->m_ulMaxInstances != 0 && pObject->m_fFrequency > 0.0f;
}

void SND_fn_vApplyRandomFXParams(SND_tdstVolumetricObject* pObject, const SND_tdstVolumetricRandomFX* pParams)
{
    pObject->m_fRadius = pParams->fRadius;
    // The minimum is raised to the radius when it is smaller: 2 with a radius of 5 becomes 5.
    pObject->m_fMinDistance = pParams->fMinDistance > pParams->fRadius ? pParams->fMinDistance : pParams->fRadius;
    pObject->m_fMaxDistance = pParams->fMaxDistance;
    pObject->m_fSmoothing = pParams->fSmoothing;
    pObject->m_ulMaxInstances = pParams->ulMaxInstances;
    pObject->m_fFrequency = pParams->fFrequency;
    pObject->m_ulEventsPerWindow =
        pParams->fFrequency > 0.0f ? Trov::FloatToInt<u32>(pObject->m_fWindowLength * pParams->fFrequency) : 0;
    pObject->m_fMeanInterval = pParams->fFrequency > 0.0f ? 1.0f / pParams->fFrequency : 0.0f;
    // Drops an event time drawn with the old interval.
    RestartScheduling(pObject);
}

// Deletes the instance, so a caller walking the list must read the next pointer first. bStop is
// false when the voice has already ended.
void SND_fn_vFreeRandomFXInstance(SND_tdstVolumetricObject* pObject, SND_st_RandomFXInstance* pInstance, bool bStop)
{
    if (bStop && pInstance->m_lVoice != SND_C_lNoRequest)
        pObject->m_pOperations->m_pfnStop(pInstance->m_lVoice, 0.0f, 0);
    pObject->m_Instances.Remove(pInstance);
    SND_fn_vDeleteRecord(pInstance);
}

void SND_fn_vUpdateRandomFX(SND_tdstVolumetricObject* pObject)
{
    // Runs first so that ended voices no longer count towards the limit in Schedule.
    for (SND_st_RandomFXInstance* p = pObject->m_Instances.GetFirst(); p;) {
        SND_st_RandomFXInstance* pNext = p->m_pNext;
        if (!pObject->m_pOperations->m_pfnIsPlaying(&p->m_stSound, pObject->m_pType))
            SND_fn_vFreeRandomFXInstance(pObject, p, false);
        p = pNext;
    }
    SND_st_VolumetricExtents& random = pObject->m_stRandom;
    SND_fn_vVolumetricInOut(pObject, &random);
    if (!random.m_bOutside) {
        // An id of -1 blocks scheduling; Spawn sets it when an event fails to play.
        if (SND_fn_bVolumetricRandomFXActive(pObject) && pObject->m_lRandomEventId != -1)
            Schedule(pObject);
        return;
    }
    // Repeated at each update outside, so the listener's return starts a new window.
    RestartScheduling(pObject);
    const f32 fFadeTime = pObject->m_ulShape == SND_C_ulVolumetricPolygon ? 0.0f : random.m_fFadeOutTime;
    for (SND_st_RandomFXInstance* p = pObject->m_Instances.GetFirst(); p;) {
        SND_st_RandomFXInstance* pNext = p->m_pNext;
        if (!p->m_bFading) {
            if (pObject->m_bPaused || fFadeTime <= 0.0f) {
                SND_fn_vFreeRandomFXInstance(pObject, p, true);
            } else {
                pObject->m_pOperations->m_pfnStop(p->m_lVoice, fFadeTime, random.m_ulFadeOutCurve);
                // Keeps the fade from being started again at each update. The instance stays
                // listed, and counts towards the limit, until the first loop finds its voice
                // ended.
                p->m_bFading = true;
            }
        }
        p = pNext;
    }
}
