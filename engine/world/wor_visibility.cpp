// Distance visibility: the viewport motion records, the visibility test, the
// time-sliced sweeps of the five display lists, their rebuild after a load,
// the forced full update and the fading of the drawn visuals.
#include "engine/world/wor_visibility.h"

#include "engine/foundation/eng_clock.h"
#include "engine/graphicdxkit/eng_options.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/ren_renderer_state.h"
#include "engine/world/gao_identity.h"
#include "engine/world/gao_object.h"
#include "engine/world/gao_store.h"
#include "engine/world/wor_activation.h"
#include "engine/world/wor_categories.h"
#include "engine/world/wor_lights.h"
#include "engine/world/wor_module_calls.h"
#include "engine/world/wor_objects.h"
#include "engine/world/wor_world.h"
#include "trov/core/trov_float_cast.h"

#include <algorithm>
#include <cmath>

namespace {

// Set together by Restore and cleared together by Withdraw.
constexpr u8 kVisibleBits = 0x42;
constexpr u32 kDrawable = GAO_C_ulVisual | GAO_C_ulParticles | GAO_C_ulEffectList;
// Entering a nearer list is tested with a slightly smaller factor than leaving it. An object
// between 0.95 and 1.05 of a border stays in its list, so one that hovers there does not change
// lists at each sweep.
constexpr f32 kEnter = 0.95f;
constexpr f32 kLeave = 1.05f;
// Weights are 1 / range², so a range of 100 gives 0.0001. This huge weight matches a range of
// almost nothing and marks a record that has no usable camera.
constexpr f32 kUnusedWeight = 1e20f;
constexpr f32 kQuarterTurnTwice = 1.5707963f;

f32 FrameClockStep()
{
    // Without a clock the step is 0 and fades stand still.
    const ENG_st_Clock* pClock = ENG_fn_pdGetClock();
    return pClock ? pClock->m_fRealFrameTime : 0.0f;
}
WOR_tdpfnFrameStep s_pfnStep = FrameClockStep;

GAO_st_GameObject* ObjectOf(const WOR_st_PairSlot& stSlot)
{
    return static_cast<GAO_st_GameObject*>(stSlot.m_pPointer);
}

// Borders between the waiting lists, in multiples of the view range: entry 0 lies between far and
// middle, entry 1 between middle and near. The border between near and visible is the factor 1.
// The rebuild tests entry 0 first and so relies on it being the larger.
f32 Factor(const WOR_st_World* pWorld, u8 ucIndex)
{
    return pWorld->m_afVisibilityDistances[ucIndex];
}

// Takes the object out of its display list and appends it to another; the
// entry's reference goes with it.
void MoveTo(WOR_st_World* pWorld, WOR_st_SlotTable* pFrom, u32 ulIndex, GAO_st_GameObject* pObject, u8 ucGroup)
{
    WOR_fn_vFreePairSlot(pFrom, ulIndex);
    // The display group lives in the high four bits and the low four are kept: 0x23 moved to group
    // 1 becomes 0x13.
    pObject->m_ucTableGroups = static_cast<u8>((pObject->m_ucTableGroups & 0x0F) | (ucGroup << 4));
    const s32 lIndex = WOR_fn_lPairSlotAdd(WOR_fn_pstDisplayTable(pWorld, ucGroup), pObject, pObject->m_ulIdentityFlags);
    if (lIndex < 0) {
        // No room in the target: the object leaves the lists with its reference.
        pObject->m_uwDisplayIndex = GAO_C_uwNoTableIndex;
        // The index is cleared before the release, as the object may go with this reference;
        // callers must not touch the object after MoveTo.
        GAO_fn_lRelease(pObject, 0);
        return;
    }
    pObject->m_uwDisplayIndex = static_cast<u16>(lIndex);
}

// Back on screen: the visual takes lights again and stops fading out (or the
// effect list gets its buffers back).
void Restore(WOR_st_World* pWorld, GAO_st_GameObject* pObject)
{
    // A visual takes precedence: when an object has one, its effect list is not looked at.
    // Withdraw chooses in the same order, so the two undo each other.
    if (GAO_st_Visual* pVisual = GAO_fn_pstVisualOf(pObject)) {
        WOR_fn_vSetVisualLightFlag(pVisual);
        WOR_fn_vHookObjectLights(pWorld, pObject, pVisual);
    } else if (PAR_st_EffectList* pList = GAO_fn_pstEffectListOf(pObject)) {
        WOR_g_stEffectsCalls.m_pfnRestoreEffectListBuffers(pList);
    }
    pObject->m_ucActivityFlags |= kVisibleBits;
}

// Off screen: the visual drops its lights (or the effect list its buffers).
void Withdraw(GAO_st_GameObject* pObject)
{
    // Leaves the object in its table; the caller moves it or empties the table afterwards.
    if (GAO_st_Visual* pVisual = GAO_fn_pstVisualOf(pObject))
        GAO_fn_vClearVisualLights(pVisual);
    else if (PAR_st_EffectList* pList = GAO_fn_pstEffectListOf(pObject))
        WOR_g_stEffectsCalls.m_pfnReleaseEffectListBuffers(pList);
    pObject->m_ucActivityFlags &= static_cast<u8>(~kVisibleBits);
}

// Smoothed only while falling: a rise is taken at once.
f32 Smooth(f32 fStored, f32 fNew, f32 fMax)
{
    // A stored 10 with a new 0 gives 7, then 4.9, while a new 20 is taken whole. The clamp also
    // lifts to 0 a turn that rounding made slightly negative.
    const f32 f = fNew < fStored ? fStored * 0.7f + fNew * 0.3f : fNew;
    return std::clamp(f, 0.0f, fMax);
}

// Position, axis and motion values are left alone. When the camera comes back, its first movement
// is therefore measured from the place last recorded, and Smooth caps the jump.
void ForgetSlot(WOR_st_CameraRecord* pRecord)
{
    pRecord->m_fRange = 0.0f;
    pRecord->m_fWeight = kUnusedWeight;
}

// Empties a display list: every object leaves it as it leaves the screen,
// unbound from its animation graph, with the list's reference released.
void EmptyDisplayList(WOR_st_SlotTable* pTable, bool bWithdraw)
{
    for (u32 i = 0; i < pTable->m_ulCount; ++i) {
        WOR_st_PairSlot* pSlot = WOR_fn_pSlots<WOR_st_PairSlot>(pTable) + i;
        if (WOR_fn_bIsSlotFree(pSlot))
            continue;
        GAO_st_GameObject* pObject = ObjectOf(*pSlot);
        if (!pObject)
            continue;
        if (bWithdraw) {
            // The lights' side lets go of the visual first, then Withdraw clears the visual's own
            // side.
            if (GAO_st_Visual* pVisual = GAO_fn_pstVisualOf(pObject))
                WOR_fn_vUnhookObjectLights(pVisual);
            Withdraw(pObject);
        }
        // The bindings are freed while the list's reference still holds the object; the release
        // has to come last.
        WOR_fn_vFreeActorBindings(pObject);
        pObject->m_uwDisplayIndex = GAO_C_uwNoTableIndex;
        GAO_fn_lRelease(pObject, 0);
    }
    // The slots are emptied in one go after the walk, which still reads them.
    WOR_fn_vEmptyTable(pTable);
}

// Unlike MoveTo, which carries a reference along, this takes a new one for the entry. It expects
// an object that is in no display list.
void Insert(WOR_st_World* pWorld, GAO_st_GameObject* pObject, u8 ucGroup)
{
    pObject->m_ucTableGroups = static_cast<u8>((pObject->m_ucTableGroups & 0x0F) | (ucGroup << 4));
    WOR_st_SlotTable* pTable = WOR_fn_pstDisplayTable(pWorld, ucGroup);
    const s32 lIndex = WOR_fn_lPairSlotAdd(pTable, pObject, pObject->m_ulIdentityFlags);
    // With no room the object stays out of the lists, and no reference has been taken yet.
    if (lIndex < 0)
        return;
    // An entry stands for a holder: with the count full the entry goes again.
    if (!GAO_fn_bHoldObject(pObject)) {
        WOR_fn_vFreePairSlot(pTable, static_cast<u32>(lIndex));
        return;
    }
    pObject->m_uwDisplayIndex = static_cast<u16>(lIndex);
}

void SetFade(GAO_st_Visual* pVisual, u8 ucLevel)
{
    GAO_fn_vSetVisualAlpha(pVisual, ucLevel, 0);
}

}  // namespace

void WOR_fn_vSetVisibilityClock(WOR_tdpfnFrameStep pfnStep)
{
    // Null brings back the engine clock. The function set here is called once per
    // WOR_fn_vFadeVisibleVisuals that has an array to work on.
    s_pfnStep = pfnStep ? pfnStep : FrameClockStep;
}

void WOR_fn_vUpdateViewportMotion(WOR_st_World* pWorld)
{
    if (!pWorld)
        return;
    const auto* pEntries = ENG_fn_pArrayData<WOR_st_ViewportEntry>(&pWorld->m_stViewports);
    // The count is capped to the number of camera records. The loop still visits every record, so
    // those past the last viewport are marked unused too.
    const u32 ulCount = std::min(pWorld->m_stViewports.m_ulCount, WOR_C_ulMaxViewports);
    // The option is a whole number over its divisor: a value of 150 with a divisor of 100 would
    // scale the distance by 1.5.
    const f32 fScale = static_cast<f32>(ENG_al_OptionValues[ENG_eOption_CameraViewDistanceScale]) /
                       static_cast<f32>(ENG_C_astOptionDescriptors[ENG_eOption_CameraViewDistanceScale].m_lDivisor);
    for (u32 i = 0; i < WOR_C_ulMaxViewports; ++i) {
        WOR_st_CameraRecord* pRecord = &pWorld->m_astCameras[i];
        const REN_st_Viewport* pViewport = i < ulCount ? pEntries[i].m_pstViewport : nullptr;
        const REN_st_Camera* pCamera = pViewport ? pViewport->m_pstCamera : nullptr;
        // A viewport counts when it has a camera and its bit in m_ulViewportsUsed is set, bit 0
        // for the first.
        if (!pCamera || !(pWorld->m_ulViewportsUsed & (1u << i))) {
            ForgetSlot(pRecord);
            continue;
        }
        const MTH_st_Matrix* m = pCamera->m_pstTransform ? pCamera->m_pstTransform : &pCamera->m_stOwnTransform;
        const MTH_st_Vector3 stPosition{m->m[3][0], m->m[3][1], m->m[3][2]};
        const MTH_st_Vector3 stAxis{m->m[1][0], m->m[1][1], m->m[1][2]};

        const f32 dx = stPosition.x - pRecord->m_stPosition.x, dy = stPosition.y - pRecord->m_stPosition.y,
                  dz = stPosition.z - pRecord->m_stPosition.z;
        // Movement is a squared distance: a step of (3, 4, 0) gives 25, and the cap of 100 stands
        // for 10 units. The old position is needed here and replaced just after.
        pRecord->m_fMovement = Smooth(pRecord->m_fMovement, dx * dx + dy * dy + dz * dz, 100.0f);
        pRecord->m_stPosition = stPosition;
        const MTH_st_Vector3& a = pRecord->m_stAxis;
        // For axes of unit length this is 0 when the direction is unchanged, 1 after a quarter
        // turn and 2 when it is reversed, hence the cap of 2.
        const f32 fTurn = 1.0f - (a.x * stAxis.x + a.y * stAxis.y + a.z * stAxis.z);
        pRecord->m_fTurn = Smooth(pRecord->m_fTurn, fTurn, 2.0f);
        pRecord->m_stAxis = stAxis;
        pRecord->m_fFieldOfViewChange = std::fabs(pRecord->m_fFieldOfView - pCamera->m_fFieldOfView);
        pRecord->m_fFieldOfView = pCamera->m_fFieldOfView;

        // A narrow view reaches farther; a wide one never nearer than normal.
        f32 s = 1.0f;
        if (pCamera->m_fFieldOfView > 0.0f) {
            // A field of view of 0.7854 gives q = 2 and a range four times as long. At 1.5708 or
            // wider the factor stays 1.
            const f32 q = kQuarterTurnTwice / pCamera->m_fFieldOfView;
            s = std::max(1.0f, q * q);
        }
        const f32 fDistance = std::min(pCamera->m_fFar, pCamera->m_fViewDistance) * fScale * s;
        // Written as a negated test so that a distance that is not a number is refused along with
        // 0 and negative ones, before the division below.
        if (!(fDistance > 0.0f)) {
            ForgetSlot(pRecord);
            continue;
        }
        pRecord->m_fRange = fDistance;
        // A squared distance times this weight is 1 exactly at the edge of the range, which saves
        // a square root: a range of 50 gives 0.0004.
        pRecord->m_fWeight = 1.0f / (fDistance * fDistance);
    }
}

bool WOR_fn_bIsObjectInViewRange(GAO_st_GameObject* pObject, WOR_st_World* pWorld, GAO_st_Visual* pVisual,
                                 f32 fFactor)
{
    // A hidden object or one without a position is out of range for any factor. The sweeps
    // therefore treat it like one that is far away and pass it outwards.
    if (!pObject || (pObject->m_uwStateFlags & GAO_C_uwStateHidden) || !GAO_fn_pstGetPosition(pObject))
        return false;
    return WOR_fn_bWithinCameraRange(pObject, pWorld, pVisual, fFactor);
}

void GAO_fn_vSweepVisualTable(WOR_st_World* pWorld, u32 ulPercent)
{
    if (!pWorld)
        return;
    WOR_st_SlotTable* pTable = &pWorld->m_stVisibleTable;
    WOR_fn_vSweepTable<WOR_st_PairSlot>(
        pTable, ulPercent, &GAO_st_GameObject::m_uwDisplayIndex, [pWorld, pTable](WOR_st_PairSlot& stSlot, u32 i) {
            GAO_st_GameObject* pObject = ObjectOf(stSlot);
            // The slot carries a copy of the object's identity flags, brought up to date whenever
            // the sweep comes by.
            stSlot.m_ulValue = pObject->m_ulIdentityFlags;
            GAO_st_Visual* pVisual = GAO_fn_pstVisualOf(pObject);
            if (WOR_fn_bIsObjectInViewRange(pObject, pWorld, pVisual, kLeave)) {
                // A visual that comes back into range before its fade ends loses the flag here,
                // and WOR_fn_vFadeVisibleVisuals raises its level again from where it stood.
                if (pVisual && (pVisual->m_ulFlags & GAO_C_ulVisualFadingOut))
                    GAO_fn_vSetVisualFlags(pVisual, pVisual->m_ulFlags & ~GAO_C_ulVisualFadingOut);
                return;
            }
            if (pVisual) {
                // It fades out where it is and leaves once its fade reads 0.
                if (!(pVisual->m_ulFlags & GAO_C_ulVisualFadingOut))
                    GAO_fn_vSetVisualFlags(pVisual, pVisual->m_ulFlags | GAO_C_ulVisualFadingOut);
                // The level is lowered by WOR_fn_vFadeVisibleVisuals, so a visual needs later
                // sweeps to leave. An object without a visual has nothing to fade and leaves at
                // once.
                if (pVisual->m_ucFadeLevel != 0)
                    return;
            }
            // Withdraw has to come before MoveTo, which may release the object when the target
            // list has no room.
            Withdraw(pObject);
            MoveTo(pWorld, pTable, i, pObject, WOR_C_ucWaitingNear);
        });
}

void GAO_fn_vSweepVisibilityGroup2(WOR_st_World* pWorld, u32 ulPercent)
{
    if (!pWorld)
        return;
    WOR_st_SlotTable* pTable = &pWorld->m_astInactiveGroupLists[WOR_C_ucWaitingNear];
    WOR_fn_vSweepTable<WOR_st_PairSlot>(
        pTable, ulPercent, &GAO_st_GameObject::m_uwDisplayIndex, [pWorld, pTable](WOR_st_PairSlot& stSlot, u32 i) {
            GAO_st_GameObject* pObject = ObjectOf(stSlot);
            GAO_st_Visual* pVisual = GAO_fn_pstVisualOf(pObject);
            // With a border of 2 between near and middle, the object becomes visible within 0.95
            // of the range, goes to the middle list beyond 2.1 and stays here in between. Restore
            // runs before the move, while the object is surely still held.
            if (WOR_fn_bIsObjectInViewRange(pObject, pWorld, pVisual, kEnter)) {
                Restore(pWorld, pObject);
                MoveTo(pWorld, pTable, i, pObject, WOR_C_ucVisibleGroup);
            } else if (!WOR_fn_bIsObjectInViewRange(pObject, pWorld, pVisual, Factor(pWorld, 1) * kLeave)) {
                MoveTo(pWorld, pTable, i, pObject, WOR_C_ucWaitingMiddle);
            }
        });
}

void GAO_fn_vSweepVisibilityGroup(WOR_st_World* pWorld, u8 ucGroup, u32 ulPercent)
{
    // The near list is refused: leaving it inwards means becoming visible, which needs the Restore
    // that GAO_fn_vSweepVisibilityGroup2 does.
    if (!pWorld || ucGroup > WOR_C_ucWaitingMiddle)
        return;
    WOR_st_SlotTable* pTable = &pWorld->m_astInactiveGroupLists[ucGroup];
    WOR_fn_vSweepTable<WOR_st_PairSlot>(
        pTable, ulPercent, &GAO_st_GameObject::m_uwDisplayIndex,
        [pWorld, pTable, ucGroup](WOR_st_PairSlot& stSlot, u32 i) {
            GAO_st_GameObject* pObject = ObjectOf(stSlot);
            GAO_st_Visual* pVisual = GAO_fn_pstVisualOf(pObject);
            // With borders of 4 and 2, an object in the middle list moves to near within 1.9 and
            // to far beyond 4.2. The far list has no list further out, so there the second test is
            // skipped.
            if (WOR_fn_bIsObjectInViewRange(pObject, pWorld, pVisual, Factor(pWorld, ucGroup) * kEnter))
                MoveTo(pWorld, pTable, i, pObject, static_cast<u8>(ucGroup + 1));
            else if (ucGroup > 0 &&
                     !WOR_fn_bIsObjectInViewRange(pObject, pWorld, pVisual, Factor(pWorld, ucGroup - 1) * kLeave))
                MoveTo(pWorld, pTable, i, pObject, static_cast<u8>(ucGroup - 1));
        });
}

void GAO_fn_vSweepVisibilityGroup0(WOR_st_World* pWorld, u32 ulPercent)
{
    GAO_fn_vSweepVisibilityGroup(pWorld, WOR_C_ucWaitingFar, ulPercent);
}

void GAO_fn_vCompactHiddenList(WOR_st_World* pWorld, u32 ulPercent)
{
    if (!pWorld)
        return;
    // The callback decides nothing, so no object changes lists here; the pass is run for the
    // upkeep the sweep itself does on the table.
    WOR_fn_vSweepTable<WOR_st_PairSlot>(&pWorld->m_stHiddenTable, ulPercent, &GAO_st_GameObject::m_uwDisplayIndex,
                                        [](WOR_st_PairSlot&, u32) {});
}

void GAO_fn_vRebuildVisibilityLists(WOR_st_World* pWorld)
{
    if (!pWorld)
        return;
    // Only objects of the visual table hold lights or effect buffers on account of being on
    // screen, so only this list is withdrawn.
    EmptyDisplayList(&pWorld->m_stVisibleTable, true);
    for (WOR_st_SlotTable& stList : pWorld->m_astInactiveGroupLists)
        EmptyDisplayList(&stList, false);
    EmptyDisplayList(&pWorld->m_stHiddenTable, false);
    // The camera records must be current before the range tests below, which read them.
    WOR_fn_vUpdateViewportMotion(pWorld);

    WOR_st_SlotTable* pAll = &pWorld->mo_AllGameObjectTable;
    for (u32 i = 0; i < pAll->m_ulCount; ++i) {
        const WOR_st_ObjectSlot* pSlot = WOR_fn_pSlots<WOR_st_ObjectSlot>(pAll) + i;
        if (WOR_fn_bIsSlotFree(pSlot) || !(pSlot->m_ulIdentityFlags & kDrawable))
            continue;
        auto* pObject = static_cast<GAO_st_GameObject*>(pSlot->m_pObject);
        if (!pObject)
            continue;
        // Asked before the range test, which would also answer false for a hidden object and put
        // it in a waiting list.
        if (pObject->m_uwStateFlags & GAO_C_uwStateHidden) {
            Insert(pWorld, pObject, WOR_C_ucHiddenGroup);
            continue;
        }
        GAO_st_Visual* pVisual = GAO_fn_pstVisualOf(pObject);
        // The plain factor 1 is used, without the margins of the sweeps, since the object has no
        // earlier list to stay in. Its fade starts at full, so it does not fade in after a load.
        if (WOR_fn_bIsObjectInViewRange(pObject, pWorld, pVisual, 1.0f)) {
            Restore(pWorld, pObject);
            if (pVisual)
                SetFade(pVisual, 255);
            Insert(pWorld, pObject, WOR_C_ucVisibleGroup);
            continue;
        }
        u8 ucGroup = WOR_C_ucWaitingNear;
        // Goes from the outermost border inwards and stops at the first one the object lies
        // beyond. With borders of 4 and 2, an object at 5 ranges goes to far, at 3 to middle, and
        // at 1.5 it keeps the preset near.
        for (u8 g = WOR_C_ucWaitingFar; g <= WOR_C_ucWaitingMiddle; ++g)
            if (!WOR_fn_bIsObjectInViewRange(pObject, pWorld, pVisual, Factor(pWorld, g))) {
                ucGroup = g;
                break;
            }
        // Starts at 0 so that the visual fades in once it comes into range.
        if (pVisual)
            SetFade(pVisual, 0);
        Insert(pWorld, pObject, ucGroup);
    }
}

void GAO_fn_vForceVisibilityUpdate()
{
    WOR_st_World* pWorld = WOR_g_CurrentWorld;
    if (!pWorld)
        return;
    // Cameras and activation points come first because the sweeps after them decide by distance.
    WOR_fn_vUpdateViewportMotion(pWorld);
    WOR_fn_vUpdateActivationPoints(pWorld);
    GAO_fn_vSweepInactiveTable(pWorld);
    // A sweep moves an object by one list at most: four passes reach the
    // visual table from the farthest group.
    for (u32 ulPass = 0; ulPass < 4; ++ulPass) {
        GAO_fn_vSweepVisualTable(pWorld, 100);
        // The lists are swept from near to far, so an object on its way in moves one list per
        // pass: far to middle, then near, then visible in the third. One on its way out can go
        // through several lists in a single pass.
        GAO_fn_vSweepVisibilityGroup2(pWorld, 100);
        GAO_fn_vSweepVisibilityGroup(pWorld, WOR_C_ucWaitingMiddle, 100);
        GAO_fn_vSweepVisibilityGroup0(pWorld, 100);
    }
    GAO_fn_vSweepNeverActiveTable(pWorld, 100);
    GAO_fn_vCompactHiddenList(pWorld, 100);
    WOR_st_SlotTable* pTable = &pWorld->m_stVisibleTable;
    for (u32 i = 0; i < pTable->m_ulCount; ++i) {
        const WOR_st_PairSlot* pSlot = WOR_fn_pSlots<WOR_st_PairSlot>(pTable) + i;
        if (WOR_fn_bIsSlotFree(pSlot))
            continue;
        if (GAO_st_Visual* pVisual = GAO_fn_pstVisualOf(ObjectOf(*pSlot))) {
            // Sets at once the level that fading in would reach over several frames, for the
            // visuals the table holds after the passes.
            SetFade(pVisual, 255);
            GAO_fn_vSetVisualFlags(pVisual, pVisual->m_ulFlags & ~GAO_C_ulVisualFadingOut);
        }
    }
}

void WOR_fn_vFadeVisibleVisuals(WOR_st_World* pWorld)
{
    // Works on the world's array of visible objects, not on the visual table, so it does nothing
    // until that array exists.
    if (!pWorld || !pWorld->m_stVisibleArray.m_ppObjects)
        return;
    const WOR_st_ObjectArray& a = pWorld->m_stVisibleArray;
    const f32 fStep = s_pfnStep();
    const u32 ulFirst = a.m_aulOffsets[GAO_C_ulVisibleVisuals];
    // The end is capped to the array's capacity, so a count larger than the room does not lead to
    // reading past it.
    const u32 ulEnd = std::min(ulFirst + a.m_aulCounts[GAO_C_ulVisibleVisuals], a.m_ulCapacity);
    for (u32 i = ulFirst; i < ulEnd; ++i) {
        auto* pObject = static_cast<GAO_st_GameObject*>(a.m_ppObjects[i]);
        GAO_st_Visual* pVisual = pObject ? GAO_fn_pstVisualOf(pObject) : nullptr;
        if (!pVisual)
            continue;
        // Counts down once per call whether or not the visual is fading, and stops at 0.
        if (pVisual->m_ucVisibilityCountdown > 0)
            --pVisual->m_ucVisibilityCountdown;
        const f32 fLevel = pVisual->m_ucFadeLevel / 255.0f;
        if ((pVisual->m_ulFlags & GAO_C_ulVisualFadingOut) && pVisual->m_ucFadeLevel > 0) {
            const f32 v = fLevel - fStep;
            // The level is a byte that stands for 0 to 1, and 0.5 is added to round. At level 255
            // a step of 0.2 gives 0.8 and so 204; a result at or below 0 ends at exactly 0, the
            // value the visual sweep waits for.
            SetFade(pVisual, v <= 0.0f ? 0 : static_cast<u8>(Trov::FloatToInt<s32>(v * 255.0f + 0.5f, 0)));
        } else if (!(pVisual->m_ulFlags & GAO_C_ulVisualFadingOut) && pVisual->m_ucFadeLevel != 255) {
            const f32 v = fLevel + fStep;
            // The way up mirrors this: level 51 is 0.2, and a step of 0.2 gives 0.4 and so 102.
            // Reaching 1 or more ends at 255, which keeps the cast within a byte.
            SetFade(pVisual, v >= 1.0f ? 255 : static_cast<u8>(Trov::FloatToInt<s32>(v * 255.0f + 0.5f, 0)));
        }
    }
}
