// The view-settings blender of a viewport: group-by-group blends toward the
// records applied to it, fades through the neutral fade partner, god rays
// that follow the environment, and the two override lists.
#include "engine/graphicdxkit/render/ren_view_settings.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "engine/graphicdxkit/ren_renderer_state.h"
#include "engine/graphicdxkit/render/ren_state.h"
#include "engine/world/wor_module_records.h"
#include "trov/core/trov_float_cast.h"
#include "trov/core/trov_memory.h"

namespace {

// A run of consecutive float fields that belong to one group.
struct FloatRun {
    // Counted in bytes from the start of the settings record. The Floats helpers add it to a byte
    // pointer, so it must name an f32 field.
    u16 m_uwOffset;
    u8 m_ucCount;
};

// The bloom group needs the most runs, three, because its fields lie in three separate places in
// the record.
constexpr u32 kMaxRuns = 3;
struct GroupFloats {
    FloatRun m_astRuns[kMaxRuns];
    u32 m_ulRuns;
};

using S = REN_st_ViewSettings;
// Indexed by group number, and group g is also bit 1 << g in the mask and enabled words. CopyGroup
// and the blend both read this table, so a float added to a row is copied and interpolated alike.
// Rows without runs have no floats to move; only their bits and timers change.
constexpr GroupFloats kGroupFloats[REN_C_ulViewSettingGroups] = {
    {{{offsetof(S, m_fBlurWidthX), 2}, {offsetof(S, m_fBlurWeightA), 2}}, 2},
    {{}, 0},
    {{}, 0},
    {{{offsetof(S, m_afColorCurves), 16}, {offsetof(S, m_afSaturation), 3}}, 2},
    {{}, 0},
    {{{offsetof(S, m_fGodRayStrength), 3}}, 1},
    // Value, near amount, start and end, far amount, start and end, blur
    // border, blur width and scale.
    {{{offsetof(S, m_fDofValue), 10}}, 1},
    {{{offsetof(S, m_fZoomCentreX), 3}}, 1},
    {{}, 0},
    // Level 2's threshold, intensity and glare width, its saturation and
    // contrast, then levels 0 and 1.
    {{{offsetof(S, m_fBloomThreshold2), 3}, {offsetof(S, m_fBloomSaturation2), 2}, {offsetof(S, m_astBloom), 8}}, 3},
    {{{offsetof(S, m_fDistortionScaleX), 6}}, 1},
};
// A run is walked as a plain float array, so its fields must stay adjacent. Ten floats from
// m_fDofValue put the last one nine floats on; a field inserted between them would stop the build
// here.
static_assert(offsetof(S, m_fDofScale) == offsetof(S, m_fDofValue) + 9 * sizeof(f32));
static_assert(offsetof(S, m_fDistortionFadeEnd) == offsetof(S, m_fDistortionScaleX) + 5 * sizeof(f32));
// Two levels of four floats make up the eight counted from m_astBloom.
static_assert(sizeof(REN_st_BloomLevel) == 4 * sizeof(f32));

constexpr u32 kGroupBlur = 0;
constexpr u32 kGroupRemap = 3;
constexpr u32 kGroupGodRays = 5;
constexpr u32 kGroupDepthOfField = 6;
constexpr u32 kGroupDistortion = 10;

f32* Floats(S* p, const FloatRun& st)
{
    return reinterpret_cast<f32*>(reinterpret_cast<u8*>(p) + st.m_uwOffset);
}
const f32* Floats(const S* p, const FloatRun& st)
{
    return reinterpret_cast<const f32*>(reinterpret_cast<const u8*>(p) + st.m_uwOffset);
}

// Callers pass a masked word as bOn. Any nonzero value converts to true, so the tested bit need
// not be the one written.
void SetBit(u32* pulWord, u32 ulBit, bool bOn)
{
    *pulWord = bOn ? (*pulWord | ulBit) : (*pulWord & ~ulBit);
}

// The fields of one group from pstFrom into pstTo, exactly.
void CopyGroup(u32 ulGroup, S* pstTo, const S* pstFrom)
{
    const GroupFloats& stGroup = kGroupFloats[ulGroup];
    for (u32 i = 0; i < stGroup.m_ulRuns; ++i)
        std::memcpy(Floats(pstTo, stGroup.m_astRuns[i]), Floats(pstFrom, stGroup.m_astRuns[i]),
                    stGroup.m_astRuns[i].m_ucCount * sizeof(f32));
    // The table covers floats only, so the integer and flag fields of a group are carried over by
    // hand.
    if (ulGroup == kGroupBlur) {
        pstTo->m_ucBlurTapsX = pstFrom->m_ucBlurTapsX;
        pstTo->m_ucBlurTapsY = pstFrom->m_ucBlurTapsY;
        pstTo->m_ulBlurRegion = pstFrom->m_ulBlurRegion;
    } else if (ulGroup == kGroupRemap) {
        pstTo->m_ulRemapRegion = pstFrom->m_ulRemapRegion;
    } else if (ulGroup == kGroupDistortion) {
        // Only the camera-motion bit belongs to this group; the other flags of the destination
        // stay as they were.
        SetBit(&pstTo->m_ulFlags, REN_C_ulViewFlagCameraMotion, pstFrom->m_ulFlags & REN_C_ulViewFlagCameraMotion);
    }
}

f32 Lerp(f32 fFrom, f32 fTo, f32 fFraction)
{
    // Fraction 0 gives fFrom and fraction 1 gives fTo up to float rounding. CopyGroup is used
    // instead where the values must match exactly.
    return fFrom + (fTo - fFrom) * fFraction;
}

// Taps are whole samples: the blended count rounds up.
u8 BlendTaps(u8 ucFrom, u8 ucTo, f32 fFraction)
{
    // From 2 to 5 taps at a fraction of 0.25 the blend gives 2.75, hence 3 taps; back from 5 to 2
    // at 0.5 it gives 3.5, hence 4.
    return Trov::FloatToInt<u8>(std::ceil(Lerp(ucFrom, ucTo, fFraction)), ucTo);
}

// The environment's god-ray values, when the renderer has an environment.
void RefreshGodRays(S* pstPartner)
{
    // Without a renderer state or an environment the partner keeps the values it had.
    const REN_st_RendererState* pstState = REN_fn_pstGetRendererState();
    const ENV_st_Environment* pstEnvironment = pstState ? pstState->m_pstEnvironment : nullptr;
    if (!pstEnvironment)
        return;
    pstPartner->m_fGodRayStrength = pstEnvironment->m_fGodRayStrength;
    pstPartner->m_fGodRayThreshold = pstEnvironment->m_fGodRayThreshold;
    pstPartner->m_fSunDistance = pstEnvironment->m_fGodRaySunDistance;
}

REN_st_ViewSettingsEntry* Entries(const ENG_st_Array* pstList)
{
    return ENG_fn_pArrayData<REN_st_ViewSettingsEntry>(pstList);
}

void ReleaseEntry(REN_st_ViewSettingsEntry* pstEntry)
{
    REN_fn_vReleaseViewSettings(pstEntry->m_pstSource);
    REN_fn_vReleaseViewSettings(pstEntry->m_pstCopy);
    // Cleared so that an entry already released no longer names records it has given up.
    pstEntry->m_pstSource = nullptr;
    pstEntry->m_pstCopy = nullptr;
}

void FreeList(ENG_st_Array* pstList)
{
    // The records are released before the array storage goes, since the entries are the only place
    // their pointers are kept.
    for (u32 i = 0; i < pstList->m_ulCount; ++i)
        ReleaseEntry(&Entries(pstList)[i]);
    ENG_fn_vArrayFree(pstList);
}

// Appends {keys, source, private copy}; the source gains one reference.
// False (nothing changed) when the copy or the room cannot be had.
bool AppendEntry(ENG_st_Array* pstList, REN_st_ViewSettings* pstSource, u32 ulKey1, u32 ulKey2,
                 const void* pvOwner)
{
    // A source whose count is full gets no entry.
    if (pstSource && !REN_fn_bHoldViewSettings(pstSource))
        return false;
    // The reference on the source is already taken here, so each failure below has to give it
    // back. On success the list entry owns both that reference and the copy.
    REN_st_ViewSettings* pstCopy = REN_fn_pstCopyViewSettings(pstSource);
    const REN_st_ViewSettingsEntry stEntry = {ulKey1, ulKey2, pstSource, pstCopy, pvOwner};
    if (!pstCopy || !ENG_fn_pArrayPush(pstList, sizeof stEntry, &stEntry)) {
        REN_fn_vReleaseViewSettings(pstCopy);
        REN_fn_vReleaseViewSettings(pstSource);
        return false;
    }
    return true;
}

// Process-wide: list-2 entries of every blender are numbered from one count.
u64 g_ullCopyCounter = 0;

}  // namespace

// Sets every part of the blender to its starting state. The two lists are overwritten without
// releasing anything, so a blender that still has entries must have them ended first.
void REN_fn_vInitViewBlender(REN_st_ViewBlender* pstBlender)
{
    if (!pstBlender)
        return;
    REN_fn_vInitViewSettings(&pstBlender->m_stCurrent);
    REN_fn_vInitViewSettings(&pstBlender->m_stStart);
    REN_fn_vInitViewSettings(&pstBlender->m_stTarget);
    REN_fn_vInitNeutralViewSettings(&pstBlender->m_stResetSource);
    REN_fn_vInitNeutralViewSettings(&pstBlender->m_stFadePartner);
    std::fill(std::begin(pstBlender->m_afTimers), std::end(pstBlender->m_afTimers), 0.0f);
    std::fill(std::begin(pstBlender->m_afDurations), std::end(pstBlender->m_afDurations), 0.0f);
    pstBlender->m_fFrameTime30 = 0.0f;
    pstBlender->m_stOverrides = {};
    pstBlender->m_stCopies = {};
    pstBlender->m_ulFrameCounter = 1;
}

// Entries still listed give their records back here: a holder that never
// removed its entry must not leave its source counted and its copy allocated.
void REN_fn_vFreeViewBlender(REN_st_ViewBlender* pstBlender)
{
    if (!pstBlender)
        return;
    FreeList(&pstBlender->m_stOverrides);
    FreeList(&pstBlender->m_stCopies);
    // The blender's own memory goes too, so the pointer is dead after this call.
    ENG_fn_vAlignedFree16(pstBlender);
}

// Negative, infinite and NaN times become 0, which the update treats as a blend that finishes in
// its next step.
f32 REN_fn_fBlendSeconds(f32 fSeconds)
{
    return std::isfinite(fSeconds) && fSeconds > 0.0f ? fSeconds : 0.0f;
}

// Empties both lists but keeps the blender itself and any blends in progress.
void REN_fn_vEndViewSettingsEntries(REN_st_ViewBlender* pstBlender)
{
    if (!pstBlender)
        return;
    FreeList(&pstBlender->m_stOverrides);
    FreeList(&pstBlender->m_stCopies);
}

// Releases the entries of one owner from both lists, and with bUnowned those without an owner as
// well. A null pvOwner matches unowned entries whatever bUnowned says.
void REN_fn_vEndViewSettingsEntriesOf(REN_st_ViewBlender* pstBlender, const void* pvOwner, bool bUnowned)
{
    if (!pstBlender)
        return;
    for (ENG_st_Array* pstList : {&pstBlender->m_stOverrides, &pstBlender->m_stCopies}) {
        REN_st_ViewSettingsEntry* pstEntries = Entries(pstList);
        // Survivors are packed towards the front in their old order. With entries A, B, C and B
        // released, C moves to slot 1 and the count becomes 2; the old slot 2 then lies beyond the
        // count and must not be released again.
        u32 ulKept = 0;
        for (u32 i = 0; i < pstList->m_ulCount; ++i) {
            REN_st_ViewSettingsEntry& st = pstEntries[i];
            if (st.m_pvOwner == pvOwner || (bUnowned && !st.m_pvOwner))
                ReleaseEntry(&st);
            else
                pstEntries[ulKept++] = st;
        }
        pstList->m_ulCount = ulKept;
    }
}

// Starts a blend for each group in the source's mask, from what is current now to the source's
// values; groups outside the mask carry on undisturbed. The update does the actual movement. A
// null source resets the current, start and target records but leaves timers and durations alone.
void REN_fn_vApplyViewSettingsMasked(REN_st_ViewBlender* pstBlender, const REN_st_ViewSettings* pstSource, f32 fTime)
{
    if (!pstBlender)
        return;
    if (!pstSource) {
        REN_fn_vInitViewSettings(&pstBlender->m_stCurrent);
        REN_fn_vInitViewSettings(&pstBlender->m_stStart);
        REN_fn_vInitViewSettings(&pstBlender->m_stTarget);
        return;
    }
    S& stCurrent = pstBlender->m_stCurrent;
    S& stStart = pstBlender->m_stStart;
    S& stTarget = pstBlender->m_stTarget;
    for (u32 g = 0; g < REN_C_ulViewSettingGroups; ++g) {
        const u32 m = 1u << g;
        if (!(pstSource->m_ulGroupMask & m))
            continue;
        // A group fading out stays on its way unless the record switches it on.
        const bool bFadingOut = (stStart.m_ulEnabledGroups & m) && !(stTarget.m_ulEnabledGroups & m);
        // Restarting here would set the timer back to 0 and lengthen the fade with each repeated
        // request.
        if (bFadingOut && !(pstSource->m_ulEnabledGroups & m))
            continue;
        // These mask bits mark the group as running for the update, which clears them when the
        // blend is done.
        stStart.m_ulGroupMask |= m;
        stTarget.m_ulGroupMask |= m;
        // The start is taken from the current state, not from the old start, so a blend
        // interrupted halfway goes on from where it stands without a jump.
        SetBit(&stStart.m_ulEnabledGroups, m, stCurrent.m_ulEnabledGroups & m);
        SetBit(&stTarget.m_ulEnabledGroups, m, pstSource->m_ulEnabledGroups & m);
        pstBlender->m_afTimers[g] = 0.0f;
        pstBlender->m_afDurations[g] = REN_fn_fBlendSeconds(fTime);
        CopyGroup(g, &stStart, &stCurrent);
        CopyGroup(g, &stTarget, pstSource);
    }
}

// Advances each running group by one step and writes the result into m_stCurrent. The enabled bits
// of the start and target choose the two ends, and the group's own timer gives the fraction.
void REN_fn_vUpdateViewBlender(REN_st_ViewBlender* pstBlender, f32 fFrameTime)
{
    if (!pstBlender)
        return;
    // A step that is not a finite forward one would poison every timer.
    if (!std::isfinite(fFrameTime) || fFrameTime < 0.0f)
        fFrameTime = 0.0f;
    // The step counted in thirtieths of a second: a frame of 1/60 second gives 0.5.
    pstBlender->m_fFrameTime30 = fFrameTime * 30.0f;
    S& stCurrent = pstBlender->m_stCurrent;
    S& stStart = pstBlender->m_stStart;
    S& stTarget = pstBlender->m_stTarget;
    // A group runs only while one end has its mask bit and one end has it enabled. With both ends
    // disabled there is nothing to fade, so it is passed over.
    const u32 ulRunningMasks = stStart.m_ulGroupMask | stTarget.m_ulGroupMask;
    const u32 ulEnabledEnds = stStart.m_ulEnabledGroups | stTarget.m_ulEnabledGroups;
    for (u32 g = 0; g < REN_C_ulViewSettingGroups; ++g) {
        const u32 m = 1u << g;
        if (!((ulRunningMasks & m) && (ulEnabledEnds & m))) {
            stCurrent.m_ulGroupMask &= ~m;
            // God rays follow the environment even with no blend of their own.
            if (g != kGroupGodRays)
                continue;
        }
        f32& fTimer = pstBlender->m_afTimers[g];
        const f32 fDuration = pstBlender->m_afDurations[g];
        fTimer += fFrameTime;
        // While the blend runs, being enabled at either end is enough, so a group fading out stays
        // on until its last step.
        SetBit(&stCurrent.m_ulEnabledGroups, m, (stStart.m_ulEnabledGroups | stTarget.m_ulEnabledGroups) & m);
        if (fTimer >= fDuration) {
            // At the end the target alone decides, which is where a faded-out group goes off.
            // Clearing the mask bits makes later updates skip the group, except for god rays, and
            // leaves its current values standing.
            SetBit(&stCurrent.m_ulEnabledGroups, m, stTarget.m_ulEnabledGroups & m);
            stStart.m_ulGroupMask &= ~m;
            stTarget.m_ulGroupMask &= ~m;
        }
        // A zero duration is tested first because 0 / 0 would give NaN. Otherwise 0.5 seconds into
        // a 2 second blend gives 0.25, and a timer past the end is held at 1, so the finishing
        // step lands on the target.
        const f32 fFraction = fDuration == 0.0f ? 1.0f : std::min(fTimer / fDuration, 1.0f);
        REN_st_ViewSettings* pstFrom = nullptr;
        REN_st_ViewSettings* pstTo = nullptr;
        // The choice rests on the enabled bits, not the mask bits just cleared, so the finishing
        // step still gets the right pair.
        REN_fn_lSelectViewSettingsPair(pstBlender, m, &pstFrom, &pstTo);
        if (g == kGroupGodRays)
            RefreshGodRays(&pstBlender->m_stFadePartner);
        // The partner must be refreshed before this, since either pointer may lead to it. Note the
        // argument order: the target comes before the fraction and the start after it.
        REN_fn_vBlendViewSettingsGroup(g, &stCurrent, pstTo, fFraction, pstFrom);
    }
}

// Picks the two ends for one group, with the fade partner standing in for an end where the group
// is disabled. The answer is 3 when both ends are enabled, 1 for the start alone (fading out), 2
// for the target alone (fading in) and 4 for neither.
s32 REN_fn_lSelectViewSettingsPair(REN_st_ViewBlender* pstBlender, u32 ulGroupBit, REN_st_ViewSettings** ppstFrom,
                                   REN_st_ViewSettings** ppstTo)
{
    const bool bStart = pstBlender->m_stStart.m_ulEnabledGroups & ulGroupBit;
    const bool bTarget = pstBlender->m_stTarget.m_ulEnabledGroups & ulGroupBit;
    REN_st_ViewSettings* pstPartner = &pstBlender->m_stFadePartner;
    REN_st_ViewSettings* pstFrom = bStart ? &pstBlender->m_stStart : pstPartner;
    REN_st_ViewSettings* pstTo = bTarget ? &pstBlender->m_stTarget : pstPartner;
    // Both pointers are written or neither is. They lead into the blender itself, so later changes
    // to its records show through them.
    if (ppstFrom && ppstTo) {
        *ppstFrom = pstFrom;
        *ppstTo = pstTo;
    }
    if (bStart && bTarget)
        return 3;
    if (bStart)
        return 1;
    return bTarget ? 2 : 4;
}

void REN_fn_vBlendViewSettingsGroup(u32 ulGroup, REN_st_ViewSettings* pstOut, const REN_st_ViewSettings* pstTo,
                                    f32 fFraction, const REN_st_ViewSettings* pstFrom)
{
    // The group number indexes the table directly, so one past the last row must be refused.
    if (ulGroup >= REN_C_ulViewSettingGroups || !pstOut || !pstTo || !pstFrom)
        return;
    const GroupFloats& stGroup = kGroupFloats[ulGroup];
    for (u32 r = 0; r < stGroup.m_ulRuns; ++r) {
        const FloatRun& stRun = stGroup.m_astRuns[r];
        f32* pfOut = Floats(pstOut, stRun);
        const f32* pfFrom = Floats(pstFrom, stRun);
        const f32* pfTo = Floats(pstTo, stRun);
        for (u32 i = 0; i < stRun.m_ucCount; ++i)
            pfOut[i] = Lerp(pfFrom[i], pfTo[i], fFraction);
    }
    switch (ulGroup) {
    case kGroupBlur:
        pstOut->m_ucBlurTapsX = BlendTaps(pstFrom->m_ucBlurTapsX, pstTo->m_ucBlurTapsX, fFraction);
        pstOut->m_ucBlurTapsY = BlendTaps(pstFrom->m_ucBlurTapsY, pstTo->m_ucBlurTapsY, fFraction);
        // A region cannot be interpolated, so it switches to the target's on the first step, even
        // at fraction 0.
        pstOut->m_ulBlurRegion = pstTo->m_ulBlurRegion;
        break;
    case kGroupRemap:
        pstOut->m_ulRemapRegion = pstTo->m_ulRemapRegion;
        break;
    case kGroupDepthOfField:
        // The ranges stay in order whatever the two ends held.
        pstOut->m_fNearBlurEnd = std::max(pstOut->m_fNearBlurEnd, pstOut->m_fNearBlurStart);
        // Each limit is raised to the one corrected just before it, so the order of these lines
        // matters. Near start 5, near end 3, far start 4 and far end 10 become 5, 5, 5 and 10.
        pstOut->m_fFarBlurStart = std::max(pstOut->m_fFarBlurStart, pstOut->m_fNearBlurEnd);
        pstOut->m_fFarBlurEnd = std::max(pstOut->m_fFarBlurEnd, pstOut->m_fFarBlurStart);
        break;
    case kGroupDistortion:
        // A flag has no halfway state either, so the target's setting holds from the first step.
        SetBit(&pstOut->m_ulFlags, REN_C_ulViewFlagCameraMotion, pstTo->m_ulFlags & REN_C_ulViewFlagCameraMotion);
        break;
    default:
        break;
    }
}

// Answers the override list whether or not the entry went in, so a non-null result does not mean
// the add succeeded. Keys are not checked for duplicates.
ENG_st_Array* REN_fn_pAddViewSettingsOverride(REN_st_ViewBlender* pstBlender, REN_st_ViewSettings* pstSource,
                                              u32 ulKey1, u32 ulKey2, const void* pvOwner)
{
    if (!pstBlender)
        return nullptr;
    AppendEntry(&pstBlender->m_stOverrides, pstSource, ulKey1, ulKey2, pvOwner);
    return &pstBlender->m_stOverrides;
}

// Takes out only the first entry with both keys; a second one with the same keys needs another
// call.
void REN_fn_vRemoveViewSettingsOverride(REN_st_ViewBlender* pstBlender, u32 ulKey1, u32 ulKey2)
{
    if (!pstBlender)
        return;
    ENG_st_Array& stList = pstBlender->m_stOverrides;
    REN_st_ViewSettingsEntry* pstEntries = Entries(&stList);
    for (u32 i = 0; i < stList.m_ulCount; ++i) {
        REN_st_ViewSettingsEntry& st = pstEntries[i];
        if (st.m_ulKey1 != ulKey1 || st.m_ulKey2 != ulKey2 || !st.m_pstCopy)
            continue;
        ReleaseEntry(&st);
        // The ranges overlap, hence memmove. Removing index 1 of 4 entries moves 4 - 1 - 1 = 2 of
        // them down, and removing the last moves none.
        std::memmove(&pstEntries[i], &pstEntries[i + 1], (stList.m_ulCount - i - 1) * sizeof(REN_st_ViewSettingsEntry));
        --stList.m_ulCount;
        return;
    }
}

s32 REN_fn_lAddViewSettingsCopy(REN_st_ViewSettings* pstSettings, REN_st_ViewBlender* pstBlender, const void* pvOwner)
{
    if (!pstSettings || !pstBlender)
        return -1;
    // The number is stored in the counter only after the entry is in the list, so a failed add
    // uses none up. The first entry gets 1.
    const u64 ullNumber = g_ullCopyCounter + 1;
    if (!AppendEntry(&pstBlender->m_stCopies, pstSettings, static_cast<u32>(ullNumber),
                     static_cast<u32>(ullNumber >> 32), pvOwner))
        return -1;
    g_ullCopyCounter = ullNumber;
    // This is the low half, the entry's first key. The lookup also needs the high half as second
    // key, which stays 0 for the first 4294967295 numbers.
    return static_cast<s32>(static_cast<u32>(ullNumber));
}

// Searches the copies list only, never the overrides. The answer points into the list's own
// storage, so it must not be kept across changes to the list: ending entries moves the later ones
// down.
REN_st_ViewSettingsEntry* REN_fn_pstFindViewSettingEntry(REN_st_ViewBlender* pstBlender, u32 ulKey1, u32 ulKey2)
{
    if (!pstBlender)
        return nullptr;
    for (u32 i = 0; i < pstBlender->m_stCopies.m_ulCount; ++i) {
        REN_st_ViewSettingsEntry* pst = &Entries(&pstBlender->m_stCopies)[i];
        if (pst->m_ulKey1 == ulKey1 && pst->m_ulKey2 == ulKey2)
            return pst;
    }
    return nullptr;
}
