// Effect lists: one block holding the header, the renderer's view of the
// list and its elements; copies that share the template; placement; the
// per-frame update, start, stop and events; bounds; and what the renderer
// reads of the list and its elements.
#include <cmath>
#include <cstddef>
#include <cstring>

#include "engine/effects/lgt_light.h"
#include "engine/effects/par_effect_list.h"
#include "engine/effects/par_emitter_instance.h"
#include "engine/effects/par_trail.h"
#include "engine/foundation/geo_types.h"
#include "engine/foundation/loa_loader.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/gdrv_geometry.h"
#include "engine/graphicdxkit/mat_material_flags.h"
#include "engine/graphicdxkit/render/ren_render.h"
#include "engine/graphicdxkit/render/ren_effect_passes.h"
#include "engine/graphicdxkit/shaders/mat_material.h"
#include "engine/world/gao_object.h"
#include "trov/core/trov_memory.h"

namespace {

// The block: header and the renderer's view, then the renderer's element
// array and the elements, each at a 16-byte boundary.
struct ListBlock {
    // Must stay the first member: BlockOf turns a list pointer into a block pointer by a plain
    // cast, which holds only while the list sits at offset 0.
    PAR_st_EffectList m_stList;
    // PAR_fn_vSetEmitterDrawTransform walks back from this member to the block by its offset, so a
    // display sub-record handed to the renderer has to be the one inside a block.
    REN_st_DisplaySubRecord m_stDisplay;
};
// Rounds up to a multiple of 16: 32 stays 32 (47 with the low four bits cleared), 33 becomes 48.
constexpr size_t Align16(size_t n)
{
    return (n + 15) & ~size_t(15);
}
constexpr size_t kViewOffset = Align16(sizeof(ListBlock));

// Valid only for lists made by PAR_fn_pstCreateEffectList, since a list standing alone has no
// display record behind it. The const is cast away so that readers of a const list can reach its
// view.
ListBlock* BlockOf(const PAR_st_EffectList* p)
{
    return reinterpret_cast<ListBlock*>(const_cast<PAR_st_EffectList*>(p));
}

// Null both when the list has no template and while the template is still loading, so callers
// treat the two cases alike and work with the list's own elements.
const PAR_st_EffectList* TemplateList(const PAR_st_EffectList* p)
{
    return p->m_pstTemplate ? p->m_pstTemplate->m_pstList : nullptr;
}

}  // namespace

// The renderer walks its own element array: kind, tag and object of each.
void PAR_fn_vSyncEffectListDisplay(PAR_st_EffectList* p)
{
    // The view holds copies, not references. Whatever changes an element's object, kind or tag,
    // the count or m_uwFlags2 has to call this afterwards, or the renderer goes on reading the old
    // values.
    REN_st_DisplaySubRecord& d = BlockOf(p)->m_stDisplay;
    d.m_ucCount = p->m_ucCount;
    d.m_uwMask = p->m_uwFlags2;
    for (u32 i = 0; i < p->m_ucCount; ++i)
        d.m_pstElements[i] = {p->m_pstEntries[i].m_ulKind, p->m_pstEntries[i].m_ulTag, p->m_pstEntries[i].m_p_Object};
}

namespace {

// The minimum starts above the maximum, so the first box added replaces both corners and no "first
// one" case is needed.
void EmptyBox(f32* b)
{
    b[0] = b[1] = b[2] = GEO_C_fHuge;
    b[3] = b[4] = b[5] = -GEO_C_fHuge;
}
bool IsEmpty(const f32* b)
{
    // Phrased as a negated "in order" test so that a NaN in a corner also counts as empty. A
    // single point, with minimum equal to maximum, is not empty.
    return !(b[0] <= b[3] && b[1] <= b[4] && b[2] <= b[5]);
}
// fmin and fmax return the other operand when one is NaN, so a NaN coordinate coming in leaves
// that side of the box as it was.
void AddBox(f32* b, const f32* a)
{
    for (u32 i = 0; i < 3; ++i) {
        b[i] = std::fmin(b[i], a[i]);
        b[i + 3] = std::fmax(b[i + 3], a[i + 3]);
    }
}
void AddPoint(f32* b, const MTH_st_Vector3& p)
{
    const f32 a[6] = {p.x, p.y, p.z, p.x, p.y, p.z};
    AddBox(b, a);
}

// The emitters' and lights' box of a list, empty when none contributes.
void ElementBox(const PAR_st_EffectList* p, f32* b)
{
    // Trackers and trails add nothing here; PAR_fn_vUpdateEffectListBounds adds their points
    // itself after this call.
    EmptyBox(b);
    for (u32 i = 0; i < p->m_ucCount; ++i) {
        const PAR_st_AttachedEffect& e = p->m_pstEntries[i];
        if (!e.m_p_Object)
            continue;
        if (e.m_ulKind == PAR_C_ulElementEmitter) {
            const auto* pInstance = static_cast<const PAR_st_EmitterInstance*>(e.m_p_Object);
            if (!pInstance->m_pst_Desc)
                continue;
            f32 a[6];
            PAR_fn_vGetEmitterInstanceBounds(a, pInstance);
            AddBox(b, a);
        } else if (e.m_ulKind == PAR_C_ulElementLight) {
            const MTH_st_Vector3 stPos = PAR_fn_stEffectElementPosition(&e);
            // A light's direction is the second row of the element's matrix, the row
            // PAR_fn_vMatrixFromDirection fills from a stored direction.
            const MTH_st_Vector3 stDir = {e.m_st_Matrix.m[1][0], e.m_st_Matrix.m[1][1], e.m_st_Matrix.m[1][2]};
            GEO_st_Box st;
            LGT_fn_bComputeLightBounds(&stPos, static_cast<const LGT_st_Light*>(e.m_p_Object), &st, &stDir);
            const f32 a[6] = {st.m_stMin.x, st.m_stMin.y, st.m_stMin.z, st.m_stMax.x, st.m_stMax.y, st.m_stMax.z};
            AddBox(b, a);
        }
    }
}

// A list freed while its template was loading: the reference that came is
// dropped with the block.
void FreeLateBlock(void* pBlock)
{
    // The elements were already freed by PAR_fn_vFreeEffectList before it queued this, so only the
    // template reference and the memory are left. The reference is null when none arrived.
    auto* p = static_cast<PAR_st_EffectList*>(pBlock);
    PAR_fn_vReleaseEffectListRef(p->m_pstTemplate);
    ENG_fn_vAlignedFree16(p);
}

void SetPlacement(PAR_st_EffectList* p, const void* pPlacement, bool bMatrix)
{
    // Only the pointer is kept, so the caller's matrix or vector must outlive its use here, and
    // later changes to it are seen without another call. The flag set beside it is the only record
    // of which of the two it points to; pointer and flag must change together, in the list and in
    // each element.
    p->m_pst_Placement = pPlacement;
    if (bMatrix)
        p->m_ulFlags |= PAR_C_ulListFullMatrix;
    else
        p->m_ulFlags &= ~PAR_C_ulListFullMatrix;
    for (u32 i = 0; i < p->m_ucCount; ++i) {
        PAR_st_AttachedEffect& e = p->m_pstEntries[i];
        e.m_pst_Placement = pPlacement;
        if (bMatrix)
            e.m_ulFlags |= PAR_C_ulElementFullMatrix;
        else
            e.m_ulFlags &= ~PAR_C_ulElementFullMatrix;
    }
}

}  // namespace

PAR_st_EffectList* PAR_fn_pstCreateEffectList(u32 ulCount)
{
    // The count is stored in a u8: 256 would be kept as 0 while the block held 256 elements.
    if (ulCount > 255)
        return nullptr;
    // Sizes the block as header and view, then the renderer's array, then the elements. Both
    // arrays lie inside the one allocation, so freeing the block frees them and neither may be
    // freed or replaced alone.
    const size_t ulElementsAt = Align16(kViewOffset + ulCount * sizeof(REN_st_EffectElement));
    const size_t n = ulElementsAt + ulCount * sizeof(PAR_st_AttachedEffect);
    auto* pBytes = static_cast<u8*>(ENG_fn_pAlignedAlloc16(u32(n)));
    if (!pBytes)
        return nullptr;
    std::memset(pBytes, 0, n);
    auto* pBlock = reinterpret_cast<ListBlock*>(pBytes);
    PAR_st_EffectList* p = &pBlock->m_stList;
    p->m_ucCount = u8(ulCount);
    p->m_uwFlags2 = 1;
    // Stored bounds start empty, so PAR_fn_bEffectListBounds returns false until something has
    // contributed or bounds were copied in.
    EmptyBox(p->m_st_Bounds);
    p->m_pstEntries = reinterpret_cast<PAR_st_AttachedEffect*>(pBytes + ulElementsAt);
    p->m_pDisplay = &pBlock->m_stDisplay;
    // Must be set before the sync below, which writes through this pointer.
    pBlock->m_stDisplay.m_pstElements = reinterpret_cast<REN_st_EffectElement*>(pBytes + kViewOffset);
    for (u32 i = 0; i < ulCount; ++i)
        PAR_fn_vInitEffectElement(&p->m_pstEntries[i]);
    PAR_fn_vSyncEffectListDisplay(p);
    return p;
}

void PAR_fn_vFreeEffectElements(PAR_st_EffectList* p)
{
    if (!p)
        return;
    // The count stays as it is and the elements remain in the block; what they own is released.
    // The sync after the loop rewrites the renderer's array from the elements as they then stand.
    for (u32 i = 0; i < p->m_ucCount; ++i)
        PAR_fn_vFreeEffectElement(&p->m_pstEntries[i]);
    PAR_fn_vSyncEffectListDisplay(p);
}

void PAR_fn_vFreeEffectList(PAR_st_EffectList* p)
{
    if (!p)
        return;
    PAR_fn_vFreeEffectElements(p);
    PAR_fn_vReleaseEffectListRef(p->m_pstTemplate);
    // A template still on its way writes into the list when it comes: the
    // block goes once the loader is idle (the reference it brings with it).
    if (!p->m_pstTemplate && LOA_fn_bIsBusy()) {
        // The loader still holds the address of m_pstTemplate inside this block, so the memory has
        // to stay valid until it is idle. FreeLateBlock then drops whatever was written there.
        LOA_fn_vDisposeWhenIdle(&FreeLateBlock, p);
        return;
    }
    p->m_pstTemplate = nullptr;
    ENG_fn_vAlignedFree16(p);
}

void PAR_fn_vCopyEffectList(PAR_st_EffectList* d, const PAR_st_EffectList* s)
{
    if (!d || !s || d == s)
        return;
    // A template whose count refuses a further holder leaves the
    // destination with its own.
    if (d->m_pstTemplate != s->m_pstTemplate &&
        (!s->m_pstTemplate || PAR_fn_bHoldEffectListRef(s->m_pstTemplate))) {
        // The new template was held in the condition above before the old one is let go here. When
        // both are the same, neither count moves, because the destination already has its hold.
        PAR_fn_vReleaseEffectListRef(d->m_pstTemplate);
        d->m_pstTemplate = s->m_pstTemplate;
    }
    d->m_ulFlags = s->m_ulFlags;
    d->m_uwFlags2 = s->m_uwFlags2;
    std::memcpy(d->m_st_Bounds, s->m_st_Bounds, sizeof d->m_st_Bounds);
    // With a loaded template the elements come from it and not from the source, so the copy starts
    // from the template's state and not from what the source has run through since. Flags, bounds
    // and placement still come from the source. The smaller count limits the loop, and further
    // elements of the destination stay as they were.
    const PAR_st_EffectList* pFrom = TemplateList(s) ? TemplateList(s) : s;
    for (u32 i = 0; i < d->m_ucCount && i < pFrom->m_ucCount; ++i)
        PAR_fn_vCopyEffectElement(&d->m_pstEntries[i], &pFrom->m_pstEntries[i]);
    // Links named elements of the list they were read with: each now names
    // the first element of this list with the same tag.
    for (u32 i = 0; i < d->m_ucCount; ++i) {
        PAR_st_AttachedEffect& e = d->m_pstEntries[i];
        if (e.m_ulKind == PAR_C_ulElementTrail && e.m_p_Object)
            PAR_fn_vLinkTrail(static_cast<PAR_st_Trail*>(e.m_p_Object), d->m_pstEntries, d->m_ucCount);
    }
    // Follows the element copies, since those may have brought the template's placement with them.
    // The copy shares the source's placement pointer until it is given its own.
    SetPlacement(d, s->m_pst_Placement, (s->m_ulFlags & PAR_C_ulListFullMatrix) != 0);
    PAR_fn_vSyncEffectListDisplay(d);
}

PAR_st_EffectList* PAR_fn_pstCloneEffectList(PAR_st_EffectList* s)
{
    if (!s)
        return nullptr;
    const PAR_st_EffectList* pTemplate = TemplateList(s);
    // Sized like the list PAR_fn_vCopyEffectList will read from: a source with 0 elements whose
    // template has 5 gives a clone of 5.
    PAR_st_EffectList* d = PAR_fn_pstCreateEffectList(pTemplate ? pTemplate->m_ucCount : s->m_ucCount);
    if (d)
        PAR_fn_vCopyEffectList(d, s);
    return d;
}

void PAR_fn_vSetEffectListTransform(const MTH_st_Matrix* pMatrix, PAR_st_EffectList* p)
{
    if (p)
        SetPlacement(p, pMatrix, true);
}

void PAR_fn_vSetEffectListTransformPlain(const MTH_st_Vector3* pPosition, PAR_st_EffectList* p)
{
    if (p)
        SetPlacement(p, pPosition, false);
}

void PAR_fn_vRefreshEffectElement(PAR_st_EffectList* p, u32 i)
{
    const PAR_st_EffectList* pTemplate = TemplateList(p);
    // Without a loaded template, or for an index the template lacks, the element is left as it is.
    // The list itself must not be null.
    if (!pTemplate || i >= p->m_ucCount || i >= pTemplate->m_ucCount)
        return;
    PAR_st_AttachedEffect& e = p->m_pstEntries[i];
    const PAR_st_AttachedEffect& t = pTemplate->m_pstEntries[i];
    e.m_st_Matrix = t.m_st_Matrix;
    e.m_fScaleX = t.m_fScaleX;
    e.m_fScaleY = t.m_fScaleY;
    e.m_fScaleZ = t.m_fScaleZ;
    // Clearing the auto-started bit lets the next update start the element again if the template
    // asks for it. The disabled and restart bits are not touched.
    e.m_ulFlags &= ~(PAR_C_ulElementActive | PAR_C_ulElementAutoStart | PAR_C_ulElementLocal |
                     PAR_C_ulElementAutoStarted);
    e.m_ulFlags |= t.m_ulFlags & PAR_C_ulElementAutoStart;
    e.m_ulStartMask = t.m_ulStartMask;
    e.m_ulStopMask = t.m_ulStopMask;
    // Each event can start and stop the element once more from here on.
    e.m_ulStartedMask = e.m_ulStoppedMask = 0;
    // Taken after the matrix was restored, because the position depends on its translation.
    // Trackers and trails are reset to this point, so they do not begin with a stretch from where
    // they last were.
    const MTH_st_Vector3 stPos = PAR_fn_stEffectElementPosition(&e);
    switch (e.m_ulKind) {
    case PAR_C_ulElementEmitter:
        if (auto* pInstance = static_cast<PAR_st_EmitterInstance*>(e.m_p_Object)) {
            pInstance->m_uwFlags &= u16(~PAR_C_uwResetDone);
            PAR_fn_vResetEmitterInstance(pInstance);
            // The emitter instance keeps its own placement pointer and full-matrix flag, and both
            // are brought in line with the element's after the reset.
            pInstance->m_pstAttach = e.m_pst_Placement;
            if (e.m_ulFlags & PAR_C_ulElementFullMatrix)
                pInstance->m_uwFlags |= PAR_C_uwFullMatrix;
            else
                pInstance->m_uwFlags &= u16(~PAR_C_uwFullMatrix);
        }
        break;
    case PAR_C_ulElementTracker:
        if (e.m_p_Object)
            PAR_fn_vResetTracker(static_cast<PAR_st_Tracker*>(e.m_p_Object), &stPos);
        break;
    case PAR_C_ulElementTrail:
        if (e.m_p_Object)
            PAR_fn_vResetTrailAt(static_cast<PAR_st_Trail*>(e.m_p_Object), &stPos);
        break;
    default:
        break;
    }
}

bool PAR_fn_bEffectListBounds(const PAR_st_EffectList* p, GEO_st_Box* pBox)
{
    if (!p || !pBox)
        return false;
    f32 b[6];
    ElementBox(p, b);
    // With nothing that contributes, the list keeps the bounds it stored.
    if (IsEmpty(b))
        std::memcpy(b, p->m_st_Bounds, sizeof b);
    *pBox = {{b[0], b[1], b[2]}, {b[3], b[4], b[5]}};
    // False means neither the elements nor the stored bounds gave a box. pBox has been written
    // even then, with its minimum above its maximum, so callers must look at the result first.
    return !IsEmpty(b);
}

void PAR_fn_vUpdateEffectListBounds(PAR_st_EffectList* p)
{
    if (!p)
        return;
    // More than a bounds update: with a loaded template every element is put back to its template
    // state, which clears its active bit. PAR_fn_vStartEffectList relies on this as its reset and
    // calls it only when nothing is running.
    if (const PAR_st_EffectList* pTemplate = TemplateList(p)) {
        p->m_uwFlags2 = pTemplate->m_uwFlags2;
        for (u32 i = 0; i < p->m_ucCount; ++i)
            PAR_fn_vRefreshEffectElement(p, i);
    }
    f32 b[6];
    ElementBox(p, b);
    for (u32 i = 0; i < p->m_ucCount; ++i) {
        const PAR_st_AttachedEffect& e = p->m_pstEntries[i];
        if (!e.m_p_Object)
            continue;
        // Trackers and trails count by their first tracked point alone, so the stored bounds can
        // be larger than what PAR_fn_bEffectListBounds computes from emitters and lights.
        if (e.m_ulKind == PAR_C_ulElementTracker)
            AddPoint(b, static_cast<const PAR_st_Tracker*>(e.m_p_Object)->m_astP[0]);
        else if (e.m_ulKind == PAR_C_ulElementTrail)
            AddPoint(b, static_cast<const PAR_st_Trail*>(e.m_p_Object)->m_stTracker.m_astP[0]);
    }
    // An empty result keeps the earlier bounds, so a list with nothing to measure does not lose
    // its last box.
    if (!IsEmpty(b))
        std::memcpy(p->m_st_Bounds, b, sizeof b);
    PAR_fn_vSyncEffectListDisplay(p);
}

void PAR_fn_vUpdateEffectList(PAR_st_EffectList* p, f32 fDt)
{
    if (!p || (p->m_ulFlags & PAR_C_ulListSuspended))
        return;
    // The renderer's collection marks the list it queued for drawing.
    const REN_st_DisplaySubRecord& d = BlockOf(p)->m_stDisplay;
    // The list takes over the draw bit from its view and drops its own from the previous update.
    // The bit has the same value in both flag words, so it can be copied by masking.
    p->m_ulFlags = (p->m_ulFlags & ~PAR_C_ulListDraw) | (d.m_ulFlags & PAR_C_ulListDraw);
    const u8 bDraw = (p->m_ulFlags & PAR_C_ulListDraw) ? 1 : 0;
    // Holds for the starts made in the loop below. It is set back to ~0u, the largest u32, at the
    // end, so starts made elsewhere, such as by events, do not run under this list's figure.
    PAR_fn_vSetStartAllowance(PAR_C_ulListStartsPerUpdate);
    for (u32 i = 0; i < p->m_ucCount; ++i) {
        PAR_st_AttachedEffect& e = p->m_pstEntries[i];
        if (e.m_ulFlags & PAR_C_ulElementDisabled)
            continue;
        if ((e.m_ulFlags & PAR_C_ulElementAutoStart) && !(e.m_ulFlags & PAR_C_ulElementAutoStarted)) {
            // Marked before the start and whatever the start returns, so an auto-start is tried
            // once and then not again until a refresh clears the bit.
            e.m_ulFlags |= PAR_C_ulElementAutoStarted;
            PAR_fn_bStartStopElement(1, &e);
        }
        // Set by PAR_fn_vStartEffectList. A suspended list or a disabled element never gets this
        // far, so its request waits until updates reach it again.
        if (e.m_ulFlags & PAR_C_ulElementRestart) {
            PAR_fn_bStartStopElement(1, &e);
            e.m_ulFlags &= ~PAR_C_ulElementRestart;
        }
        // Comes after the starts, so an element started in this update is judged by its new state
        // and can already be placed and advanced below.
        if (PAR_fn_bEffectElementDone(&e))
            continue;
        // Placement comes before the emitter or trail update, so new particles and trail points
        // start from the element's current position and not from the last frame's.
        if (e.m_ulFlags & PAR_C_ulElementActive)
            PAR_fn_vPlaceEffectElement(p, &e);
        if (e.m_ulKind == PAR_C_ulElementEmitter && e.m_p_Object) {
            PAR_fn_lUpdateEmitterInstance(static_cast<PAR_st_EmitterInstance*>(e.m_p_Object), fDt, bDraw);
        } else if (e.m_ulKind == PAR_C_ulElementTrail && e.m_p_Object) {
            auto* t = static_cast<PAR_st_Trail*>(e.m_p_Object);
            // A trail without blocks has nothing to draw or age. Otherwise it emits first and ages
            // after, so a trail that has stopped emitting still ages until it runs out.
            if (t->m_ucBlockCount) {
                if (t->m_ucFlags & PAR_C_ucTrailEmitting)
                    PAR_fn_ulEmitTrail(t, fDt);
                PAR_fn_vAgeTrail(t, fDt);
            }
        }
    }
    PAR_fn_vSetStartAllowance(~0u);
    PAR_fn_vSyncEffectListDisplay(p);
}

void PAR_fn_vStartEffectList(PAR_st_EffectList* p, u8 bStart)
{
    if (!p)
        return;
    if (bStart) {
        // Trackers are left out of the test. One active element that is not done is enough to skip
        // the reset, so a start while the effect runs does not throw away its particles.
        bool bQuiet = true;
        for (u32 i = 0; i < p->m_ucCount && bQuiet; ++i) {
            const PAR_st_AttachedEffect& e = p->m_pstEntries[i];
            if (e.m_ulKind != PAR_C_ulElementTracker && (e.m_ulFlags & PAR_C_ulElementActive) &&
                !PAR_fn_bEffectElementDone(&e))
                bQuiet = false;
        }
        if (bQuiet)
            PAR_fn_vUpdateEffectListBounds(p);
    }
    for (u32 i = 0; i < p->m_ucCount; ++i) {
        // A start is only noted here and carried out by the next update, after the element has
        // passed its disabled test. A stop takes effect at once.
        if (bStart)
            p->m_pstEntries[i].m_ulFlags |= PAR_C_ulElementRestart;
        else
            PAR_fn_bStartStopElement(0, &p->m_pstEntries[i]);
    }
}

s8 PAR_fn_cEffectEvent(PAR_st_EffectList* p, u32 n)
{
    // The range test also keeps the shift below within the 32 bits of the masks.
    if (!p || n >= PAR_C_ulEffectEvents)
        return 0;
    const u32 ulBit = 1u << n;
    s8 c = 0;
    for (u32 i = 0; i < p->m_ucCount; ++i) {
        PAR_st_AttachedEffect& e = p->m_pstEntries[i];
        if (e.m_ulKind != PAR_C_ulElementEmitter)
            continue;
        // Each bit works once per refresh, and a start goes before a stop. With n = 3 the bit is
        // 8: an element with 8 in both masks starts on the first event 3, stops on the second and
        // ignores the third. The bit is recorded whatever the start or stop returns.
        if ((e.m_ulStartMask & ulBit) && !(e.m_ulStartedMask & ulBit)) {
            PAR_fn_bStartStopElement(1, &e);
            e.m_ulStartedMask |= ulBit;
            ++c;
        } else if ((e.m_ulStopMask & ulBit) && !(e.m_ulStoppedMask & ulBit)) {
            PAR_fn_bStartStopElement(0, &e);
            e.m_ulStoppedMask |= ulBit;
            ++c;
        }
    }
    return c;
}

bool PAR_fn_bEffectListIdle(const PAR_st_EffectList* p)
{
    for (u32 i = 0; p && i < p->m_ucCount; ++i) {
        const PAR_st_AttachedEffect& e = p->m_pstEntries[i];
        if (e.m_ulKind == PAR_C_ulElementEmitter && e.m_p_Object) {
            const auto* pInstance = static_cast<const PAR_st_EmitterInstance*>(e.m_p_Object);
            // An emitter counts as busy while particles live or while it still has budget. Lights,
            // trackers and elements without an object do not hold the list back, and a null or
            // empty list is idle.
            if (pInstance->m_uwLiveCount || pInstance->m_uwBudget)
                return false;
        } else if (e.m_ulKind == PAR_C_ulElementTrail && e.m_p_Object &&
                   !PAR_fn_bTrailFinished(static_cast<const PAR_st_Trail*>(e.m_p_Object))) {
            return false;
        }
    }
    return true;
}

bool PAR_fn_bEffectListAllFlagged(const PAR_st_EffectList* p)
{
    for (u32 i = 0; p && i < p->m_ucCount; ++i) {
        const PAR_st_AttachedEffect& e = p->m_pstEntries[i];
        // Looks only at the active bit, not at whether the element is done. A null list, an empty
        // one or one of trackers alone gives true.
        if (e.m_ulKind != PAR_C_ulElementTracker && !(e.m_ulFlags & PAR_C_ulElementActive))
            return false;
    }
    return true;
}

void PAR_fn_vRestoreEffectListBuffers(PAR_st_EffectList* p)
{
    for (u32 i = 0; p && i < p->m_ucCount; ++i) {
        PAR_st_AttachedEffect& e = p->m_pstEntries[i];
        if (e.m_ulKind == PAR_C_ulElementEmitter && e.m_p_Object) {
            auto* pInstance = static_cast<PAR_st_EmitterInstance*>(e.m_p_Object);
            // Only missing buffers are allocated, so the call can be repeated. An emitter whose
            // allocation fails keeps a null buffer, and PAR_fn_vDescribeEffectElement reports it
            // as not present.
            if (!pInstance->m_pParticles)
                PAR_fn_bAllocEmitterParticles(pInstance);
        }
    }
}

void PAR_fn_vReleaseEffectListBuffers(PAR_st_EffectList* p)
{
    for (u32 i = 0; p && i < p->m_ucCount; ++i) {
        PAR_st_AttachedEffect& e = p->m_pstEntries[i];
        if (e.m_ulKind != PAR_C_ulElementEmitter || !e.m_p_Object)
            continue;
        auto* pInstance = static_cast<PAR_st_EmitterInstance*>(e.m_p_Object);
        ENG_fn_vAlignedFree16(pInstance->m_pParticles);
        // Pointer, size and live count are cleared together, so nothing walks particles that are
        // gone and PAR_fn_vRestoreEffectListBuffers sees that the buffer is missing. m_uwBudget is
        // left alone, so PAR_fn_bEffectListIdle can still answer false afterwards.
        pInstance->m_pParticles = nullptr;
        pInstance->m_ulBufferBytes = 0;
        pInstance->m_uwLiveCount = 0;
        pInstance->m_uwFlags &= u16(~PAR_C_uwEmitting);
    }
}

void PAR_fn_vReleaseParticleVertexData(PAR_st_EffectList* p)
{
    PAR_fn_vReleaseEffectListBuffers(p);
}

// ---- the renderer's view

REN_st_DisplaySubRecord* PAR_fn_pstListDisplay(const PAR_st_EffectList* p)
{
    return p ? &BlockOf(p)->m_stDisplay : nullptr;
}

REN_st_DisplaySubRecord* PAR_fn_pstGetDisplaySubRecord(const GAO_st_GameObject* pObject)
{
    // Null for an object without the effect-list flag, without an extended block or without a
    // list.
    if (!pObject || !(pObject->m_ulIdentityFlags & GAO_C_ulEffectList) || !pObject->m_pstExtended)
        return nullptr;
    return PAR_fn_pstListDisplay(pObject->m_pstExtended->m_pstEffectList);
}

void PAR_fn_vDescribeEffectElement(const REN_st_EffectElement* pstElement, REN_st_ElementInfo* pstInfo)
{
    *pstInfo = {};
    // The record was cleared just above, so an element without an object is reported as not
    // present and its other fields are zero.
    if (!pstElement || !pstElement->m_pObject)
        return;
    if (pstElement->m_ulKind == REN_C_ulEffectKindSystem) {
        const auto* e = static_cast<const PAR_st_EmitterInstance*>(pstElement->m_pObject);
        const PAR_st_EmitterDesc* d = e->m_pst_Desc;
        // An emitter with live particles but a released buffer is not drawn, and neither is one
        // without a description.
        pstInfo->m_bPresent = d && e->m_uwLiveCount > 0 && e->m_pParticles;
        pstInfo->m_stPosition = {e->m_stMatrix.m[3][0], e->m_stMatrix.m[3][1], e->m_stMatrix.m[3][2]};
        if (d && e->m_ucKind == PAR_e_KindMeshes) {
            pstInfo->m_ucDrawingKind = 2;
            const auto* g = static_cast<const GDRV_st_Geometry*>(d->m_pst_Resource);
            // Only the first geometry record and its first material decide whether the meshes
            // count as blended. Each pointer on the way may be null, which leaves the two flags
            // false.
            const GDRV_st_GeometryElement* r = g && g->m_ucRecordCount ? &g->m_astElements[0] : nullptr;
            pstInfo->m_bMeshRecord = r && r->m_pstMesh;
            pstInfo->m_bMeshBlended = r && r->m_ucMaterialCount && r->m_ppstMaterials && r->m_ppstMaterials[0] &&
                                      (r->m_ppstMaterials[0]->m_ucFlags & MAT_C_ucBlended);
        } else {
            pstInfo->m_ucDrawingKind = 1;
        }
    } else if (pstElement->m_ulKind == REN_C_ulEffectKindTrail) {
        const auto* t = static_cast<const PAR_st_Trail*>(pstElement->m_pObject);
        pstInfo->m_bPresent = t->m_ucBlockCount > 0;
        // Just the finished bit is passed on; the renderer does not see the trail's other flags.
        pstInfo->m_ucTrailFlags = t->m_ucFlags & PAR_C_ucTrailFinished;
        pstInfo->m_bTrailBlended = t->m_pst_Material && (t->m_pst_Material->m_ucFlags & MAT_C_ucBlended);
        pstInfo->m_stPosition = t->m_stTracker.m_astP[0];
    }
}

void PAR_fn_vSetEmitterDrawTransform(const REN_st_EffectListEntry* pstEntry)
{
    if (!pstEntry || !pstEntry->m_pSubRecord || !pstEntry->m_pstElement)
        return;
    const auto* pDisplay = static_cast<const REN_st_DisplaySubRecord*>(pstEntry->m_pSubRecord);
    // The index in the renderer's array is also the index in the element array. The entry must
    // therefore point into this display's own array, or the subtraction has no meaning.
    const ptrdiff_t i = pstEntry->m_pstElement - pDisplay->m_pstElements;
    const auto* pBlock = reinterpret_cast<const ListBlock*>(reinterpret_cast<const u8*>(pDisplay) -
                                                            offsetof(ListBlock, m_stDisplay));
    const PAR_st_EffectList* p = &pBlock->m_stList;
    if (i < 0 || i >= p->m_ucCount)
        return;
    const PAR_st_AttachedEffect& e = p->m_pstEntries[i];
    // Returns before any constants are written, so the ones set earlier stay in force for such an
    // element.
    if (e.m_ulFlags & PAR_C_ulElementLocal)
        return;
    const auto* pInstance = static_cast<const PAR_st_EmitterInstance*>(e.m_p_Object);
    MTH_st_Matrix m;
    MTH_fn_vSetIdentity(&m);
    // Particles not in the object's space are in world space already: the
    // identity. The others follow the object's matrix or its position.
    const bool bOwnSpace = pInstance && pInstance->m_pst_Desc &&
                           (pInstance->m_pst_Desc->m_ulFlagsA & PAR_C_ulEmitterOwnSpace) && e.m_pst_Placement;
    // The placement pointer is read as a matrix or as three floats by this flag alone, which
    // SetPlacement keeps in step with the pointer.
    if (bOwnSpace && (e.m_ulFlags & PAR_C_ulElementFullMatrix)) {
        m = *static_cast<const MTH_st_Matrix*>(e.m_pst_Placement);
    } else if (bOwnSpace) {
        const auto* pf = static_cast<const f32*>(e.m_pst_Placement);
        m.m[3][0] = pf[0];
        m.m[3][1] = pf[1];
        m.m[3][2] = pf[2];
    }
    // The particle shaders take the three columns of the row-vector matrix.
    f32 aafRows[3][4];
    // Transposes while dropping the fourth column, so the translation ends up last in each row.
    // For a position of (5, 6, 7) the rows are 1 0 0 5, 0 1 0 6 and 0 0 1 7.
    for (u32 c = 0; c < 3; ++c)
        for (u32 r = 0; r < 4; ++r)
            aafRows[c][r] = m.m[r][c];
    if (GDRV_g_poDriver && GDRV_g_poDriver->m_pDevice)
        GDRV_fn_vSetVertexShaderConstants(0, &aafRows[0][0], 3);
}
