// The elements of an effect list: what each kind owns and how it is made,
// copied and freed; the element's world position and what its emitter,
// tracker or trail receives of it; start and stop; and the placements the
// object's animation makes.
#include <cmath>
#include <cstring>

#include "engine/effects/lgt_light.h"
#include "engine/effects/par_effect_list.h"
#include "engine/effects/par_emitter_instance.h"
#include "engine/effects/par_trail.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/foundation/mth_quaternion.h"
#include "trov/core/trov_memory.h"

namespace {

// Matrices here keep their axes in rows 0 to 2 and the translation in row 3; the fourth column is
// dropped.
MTH_st_Vector3 Row(const MTH_st_Matrix& m, u32 r)
{
    return {m.m[r][0], m.m[r][1], m.m[r][2]};
}

// The object's placement as a matrix: its own (flag 0x1) or a translation.
MTH_st_Matrix ObjectMatrix(const PAR_st_AttachedEffect* e)
{
    // Without the full-matrix flag the placement is read as three floats, so (5, 0, 2) becomes an
    // identity matrix whose row 3 starts with 5, 0, 2. Without a placement the result is the
    // identity.
    MTH_st_Matrix m;
    MTH_fn_vSetIdentity(&m);
    if (!e->m_pst_Placement)
        return m;
    if (e->m_ulFlags & PAR_C_ulElementFullMatrix)
        return *static_cast<const MTH_st_Matrix*>(e->m_pst_Placement);
    const auto* p = static_cast<const f32*>(e->m_pst_Placement);
    m.m[3][0] = p[0];
    m.m[3][1] = p[1];
    m.m[3][2] = p[2];
    return m;
}

// The object's position inside its placement (a matrix's translation row).
const void* ObjectPosition(const PAR_st_AttachedEffect* e)
{
    // In both layouts the result points at three floats inside the placement, not at a copy, so
    // whoever keeps it follows the object as it moves and must not outlive the placement.
    if (!e->m_pst_Placement || !(e->m_ulFlags & PAR_C_ulElementFullMatrix))
        return e->m_pst_Placement;
    return &static_cast<const MTH_st_Matrix*>(e->m_pst_Placement)->m[3][0];
}

// The bounds are six floats, the minimum x, y, z and then the maximum. They only widen here: an x
// range of 0 to 4 given x = 6 becomes 0 to 6.
void GrowBounds(PAR_st_EffectList* pList, const MTH_st_Vector3& p)
{
    f32* b = pList->m_st_Bounds;
    const f32 af[3] = {p.x, p.y, p.z};
    for (u32 i = 0; i < 3; ++i) {
        b[i] = std::fmin(b[i], af[i]);
        b[i + 3] = std::fmax(b[i + 3], af[i]);
    }
}

// Gives null for a missing list, missing entries or an index past the count, which makes the
// functions taking an index ignore a bad one.
PAR_st_AttachedEffect* Element(PAR_st_EffectList* pList, u32 i)
{
    return pList && pList->m_pstEntries && i < pList->m_ucCount ? &pList->m_pstEntries[i] : nullptr;
}

// The object is a plain void pointer, so the kind alone picks how it is freed and must always
// match what the element holds. An object under an unknown kind is not freed.
void FreeObject(u32 ulKind, void* p)
{
    if (!p)
        return;
    switch (ulKind) {
    case PAR_C_ulElementEmitter:
        PAR_fn_vFreeEmitterInstance(static_cast<PAR_st_EmitterInstance*>(p));
        break;
    case PAR_C_ulElementLight:
        LGT_fn_vFreeLight(static_cast<LGT_st_Light*>(p));
        break;
    case PAR_C_ulElementTracker:
        ENG_fn_vAlignedFree16(p);
        break;
    case PAR_C_ulElementTrail:
        PAR_fn_vFreeTrail(static_cast<PAR_st_Trail*>(p));
        break;
    default:
        break;
    }
}

}  // namespace

// Overwrites the element without freeing its object, so an element that still owns one must go
// through PAR_fn_vFreeEffectElement first. The starting matrix has (0, 0, 1) in row 1, the row
// PAR_fn_vTurnElement takes as the direction.
void PAR_fn_vInitEffectElement(PAR_st_AttachedEffect* e)
{
    *e = {};
    e->m_ulFlags = PAR_C_ulElementAutoStart;
    e->m_lParam = -1;
    e->m_st_Matrix = {{{1, 0, 0, 0}, {0, 0, 1, 0}, {0, -1, 0, 0}, {0, 0, 0, 1}}};
    e->m_fScaleX = e->m_fScaleY = e->m_fScaleZ = 1.0f;
}

// Frees what the element owns, not the element. Clearing the pointer and kind makes a second call
// harmless; the placement is only pointed to and is left alone.
void PAR_fn_vFreeEffectElement(PAR_st_AttachedEffect* e)
{
    FreeObject(e->m_ulKind, e->m_p_Object);
    e->m_p_Object = nullptr;
    e->m_ulKind = 0;
}

// The destination must be initialised, since its old kind and object are read and freed. The
// placement pointer is shared with the source, while the object is made anew.
void PAR_fn_vCopyEffectElement(PAR_st_AttachedEffect* d, const PAR_st_AttachedEffect* s)
{
    // Copying onto itself would free the object that is about to be copied.
    if (d == s)
        return;
    const u32 ulKind = d->m_ulKind;
    void* pOld = d->m_p_Object;
    *d = *s;
    // The assignment above brought in the source's object pointer. The old kind and object are put
    // back first so that the free below releases the destination's own object and not the
    // source's.
    d->m_ulKind = ulKind;
    d->m_p_Object = pOld;
    // The previous object goes whatever the kinds; the copy gets its own.
    PAR_fn_vFreeEffectElement(d);
    d->m_ulKind = s->m_ulKind;
    switch (s->m_ulKind) {
    case PAR_C_ulElementEmitter:
        if (const auto* pSource = static_cast<const PAR_st_EmitterInstance*>(s->m_p_Object)) {
            PAR_st_EmitterInstance* p = PAR_fn_pstCreateEmitterInstance();
            if (p)
                PAR_fn_vCopyEmitterInstance(p, pSource);
            // If the instance could not be made, the element keeps its kind with a null object,
            // which is why the functions below test the object as well as the kind.
            d->m_p_Object = p;
        }
        break;
    case PAR_C_ulElementLight:
        if (const auto* pSource = static_cast<const LGT_st_Light*>(s->m_p_Object))
            d->m_p_Object = LGT_fn_pstCopyLight(nullptr, LGT_fn_pstCreateLight(), pSource);
        break;
    case PAR_C_ulElementTracker:
        // A tracker's contents are not copied: the copy starts with a zeroed one, even if the
        // source has none.
        d->m_p_Object = ENG_fn_pNewZeroed16<PAR_st_Tracker>();
        break;
    case PAR_C_ulElementTrail:
        if (const auto* pSource = static_cast<const PAR_st_Trail*>(s->m_p_Object)) {
            PAR_st_Trail* p = PAR_fn_pstCreateTrail();
            if (p)
                PAR_fn_vCopyTrail(pSource, p);
            d->m_p_Object = p;
        }
        break;
    default:
        break;
    }
}

// The scale is taken from M, because the rows of the stored copy are normalised and no longer
// carry it. Matrix and scale are both replaced, so nothing of the earlier placement remains.
void PAR_fn_vSetEffectElementMatrix(PAR_st_AttachedEffect* e, const MTH_st_Matrix* M)
{
    MTH_st_Vector3 s;
    MTH_fn_vGetScale(M, &s);
    e->m_st_Matrix = *M;
    MTH_fn_vNormalizeRows(&e->m_st_Matrix);
    e->m_fScaleX = s.x;
    e->m_fScaleY = s.y;
    e->m_fScaleZ = s.z;
}

// A local element ignores its object. Otherwise the offset goes through the object's matrix or is
// added to its position: offset (1, 0, 0) with an object at (5, 2, 0) gives (6, 2, 0).
MTH_st_Vector3 PAR_fn_stEffectElementPosition(const PAR_st_AttachedEffect* e)
{
    const MTH_st_Vector3 t = Row(e->m_st_Matrix, 3);
    if ((e->m_ulFlags & PAR_C_ulElementLocal) || !e->m_pst_Placement)
        return t;
    if (e->m_ulFlags & PAR_C_ulElementFullMatrix) {
        MTH_st_Vector3 r;
        MTH_fn_vTransformPoint(static_cast<const MTH_st_Matrix*>(e->m_pst_Placement), &t, &r);
        return r;
    }
    const auto* p = static_cast<const f32*>(e->m_pst_Placement);
    return {t.x + p[0], t.y + p[1], t.z + p[2]};
}

// Hands the element's present place to its object; the functions that move an element change only
// its fields, and the object learns of it here. Emitters do not widen the list's bounds, trackers
// and trails do.
void PAR_fn_vPlaceEffectElement(PAR_st_EffectList* pList, PAR_st_AttachedEffect* e)
{
    const MTH_st_Vector3 p = PAR_fn_stEffectElementPosition(e);
    switch (e->m_ulKind) {
    case PAR_C_ulElementEmitter: {
        auto* pInstance = static_cast<PAR_st_EmitterInstance*>(e->m_p_Object);
        if (!pInstance || !pInstance->m_pst_Desc)
            break;
        pInstance->m_stElementMatrix = e->m_st_Matrix;
        if (e->m_ulFlags & PAR_C_ulElementLocal) {
            pInstance->m_stMatrix = e->m_st_Matrix;
            // A local emitter follows nothing, so the attachment and its matrix flag are cleared
            // together.
            pInstance->m_pstAttach = nullptr;
            pInstance->m_uwFlags &= u16(~PAR_C_uwFullMatrix);
        } else if (pInstance->m_pst_Desc->m_ulFlagsA & PAR_C_ulEmitterOwnSpace) {
            // The particles live in the object's space: they go with it.
            pInstance->m_stMatrix = e->m_st_Matrix;
            // Here the whole placement is attached, and the instance's flag must say whether the
            // pointer leads to a matrix or to three floats.
            pInstance->m_pstAttach = e->m_pst_Placement;
            if (e->m_ulFlags & PAR_C_ulElementFullMatrix)
                pInstance->m_uwFlags |= PAR_C_uwFullMatrix;
            else
                pInstance->m_uwFlags &= u16(~PAR_C_uwFullMatrix);
        } else {
            // The object's placement goes into the matrix itself, and only its position stays
            // attached. The matrix flag has to be cleared because that pointer leads to three
            // floats.
            const MTH_st_Matrix stObject = ObjectMatrix(e);
            MTH_fn_vMulAffine(&e->m_st_Matrix, &stObject, &pInstance->m_stMatrix);
            pInstance->m_pstAttach = ObjectPosition(e);
            pInstance->m_uwFlags &= u16(~PAR_C_uwFullMatrix);
        }
        break;
    }
    case PAR_C_ulElementTracker:
        if (e->m_p_Object) {
            PAR_fn_vPushTracker(static_cast<PAR_st_Tracker*>(e->m_p_Object), &p);
            GrowBounds(pList, p);
        }
        break;
    case PAR_C_ulElementTrail:
        if (e->m_p_Object) {
            PAR_fn_vPushTracker(&static_cast<PAR_st_Trail*>(e->m_p_Object)->m_stTracker, &p);
            GrowBounds(pList, p);
        }
        break;
    default:
        break;
    }
}

bool PAR_fn_bStartStopElement(u8 bStart, PAR_st_AttachedEffect* e)
{
    // Only a real change goes through: starting an active element or stopping an inactive one
    // returns false and resets nothing.
    if (!e || ((e->m_ulFlags & PAR_C_ulElementActive) != 0) == (bStart != 0))
        return false;
    const MTH_st_Vector3 p = PAR_fn_stEffectElementPosition(e);
    switch (e->m_ulKind) {
    case PAR_C_ulElementEmitter:
        if (auto* pInstance = static_cast<PAR_st_EmitterInstance*>(e->m_p_Object)) {
            if (bStart) {
                pInstance->m_uwFlags &= u16(~PAR_C_uwResetDone);
                PAR_fn_vResetEmitterInstance(pInstance);
                // If the particles cannot be allocated the emitter is not marked as emitting, yet
                // the element still becomes active and the call returns true.
                if (PAR_fn_bAllocEmitterParticles(pInstance))
                    pInstance->m_uwFlags |= PAR_C_uwEmitting;
            } else {
                // Stopping takes away the budget but leaves live particles alone; the emitting
                // flag stays until none is left.
                pInstance->m_uwBudget = 0;
                if (pInstance->m_uwLiveCount == 0)
                    pInstance->m_uwFlags &= u16(~PAR_C_uwEmitting);
            }
        }
        break;
    case PAR_C_ulElementTracker:
        // The tracker is reset to where the element is now, so positions from an earlier run are
        // not carried on.
        if (bStart && e->m_p_Object)
            PAR_fn_vResetTracker(static_cast<PAR_st_Tracker*>(e->m_p_Object), &p);
        break;
    case PAR_C_ulElementTrail:
        if (auto* t = static_cast<PAR_st_Trail*>(e->m_p_Object)) {
            if (bStart) {
                PAR_fn_vResetTracker(&t->m_stTracker, &p);
                PAR_fn_bStartTrail(t);
            } else {
                PAR_fn_vTrimTrailBlocks(t);
            }
        }
        break;
    default:
        break;
    }
    if (bStart)
        e->m_ulFlags |= PAR_C_ulElementActive;
    else
        e->m_ulFlags &= ~PAR_C_ulElementActive;
    return true;
}

// Looks at the object, not at the active flag. An emitter with no live particle but a budget of 5
// is not done. A tracker never is, while a light or an unknown kind counts as done at once.
bool PAR_fn_bEffectElementDone(const PAR_st_AttachedEffect* e)
{
    switch (e->m_ulKind) {
    case PAR_C_ulElementEmitter: {
        const auto* p = static_cast<const PAR_st_EmitterInstance*>(e->m_p_Object);
        return !p || (p->m_uwLiveCount == 0 && p->m_uwBudget == 0);
    }
    case PAR_C_ulElementTracker:
        return false;
    case PAR_C_ulElementTrail: {
        const auto* t = static_cast<const PAR_st_Trail*>(e->m_p_Object);
        return !t || PAR_fn_bTrailFinished(t);
    }
    default:
        return true;
    }
}

// Ends a trail as PAR_fn_bStartStopElement does, but without asking whether the element is active.
void PAR_fn_vTrimTrailSegments(PAR_st_AttachedEffect* e)
{
    if (e && e->m_ulKind == PAR_C_ulElementTrail && e->m_p_Object) {
        PAR_fn_vTrimTrailBlocks(static_cast<PAR_st_Trail*>(e->m_p_Object));
        e->m_ulFlags &= ~PAR_C_ulElementActive;
    }
}

// Only the translation row changes; direction and scale stay.
void PAR_fn_vPlaceElementAt(PAR_st_EffectList* pList, u32 i, const MTH_st_Vector3* p)
{
    if (PAR_st_AttachedEffect* e = Element(pList, i)) {
        e->m_st_Matrix.m[3][0] = p->x;
        e->m_st_Matrix.m[3][1] = p->y;
        e->m_st_Matrix.m[3][2] = p->z;
    }
}

void PAR_fn_vPlaceElementByMatrix(PAR_st_EffectList* pList, u32 i, const MTH_st_Matrix* M)
{
    if (PAR_st_AttachedEffect* e = Element(pList, i))
        PAR_fn_vSetEffectElementMatrix(e, M);
}

void PAR_fn_vTurnElement(PAR_st_EffectList* pList, u32 i, const MTH_st_Quaternion* q)
{
    PAR_st_AttachedEffect* e = Element(pList, i);
    if (!e)
        return;
    // The turn applies to the direction the element has in its template.
    const PAR_st_EffectList* pTemplate = pList->m_pstTemplate ? pList->m_pstTemplate->m_pstList : nullptr;
    // Starting from the template's direction keeps turns from adding up: the same quaternion
    // passed twice gives the same direction. Without a template entry the direction is (0, 0, 1),
    // as in a newly initialised element.
    const PAR_st_AttachedEffect* pRest =
        pTemplate && i < pTemplate->m_ucCount ? &pTemplate->m_pstEntries[i] : nullptr;
    MTH_st_Vector3 d = pRest ? Row(pRest->m_st_Matrix, 1) : MTH_st_Vector3{0.0f, 0.0f, 1.0f};
    MTH_fn_vQuatRotateVector(&d, q);
    // The position is copied out first because the call below rewrites the matrix it comes from.
    const MTH_st_Vector3 t = Row(e->m_st_Matrix, 3);
    PAR_fn_vMatrixFromDirection(&e->m_st_Matrix, &t, &d);
}

// Sets the scale instead of multiplying it: 2 passed twice stays 2.
void PAR_fn_vScaleElement(PAR_st_EffectList* pList, u32 i, const MTH_st_Vector3* s)
{
    if (PAR_st_AttachedEffect* e = Element(pList, i)) {
        e->m_fScaleX = s->x;
        e->m_fScaleY = s->y;
        e->m_fScaleZ = s->z;
    }
}

// Unlike a stop through PAR_fn_bStartStopElement, the element stays active while particles live.
// With 12 alive only the budget goes to 0; with none alive, or no instance, the active flag is
// cleared at once.
void PAR_fn_vStopEmitting(PAR_st_EffectList* pList, u32 i)
{
    PAR_st_AttachedEffect* e = Element(pList, i);
    if (!e || e->m_ulKind != PAR_C_ulElementEmitter)
        return;
    auto* p = static_cast<PAR_st_EmitterInstance*>(e->m_p_Object);
    if (p)
        p->m_uwBudget = 0;
    if (!p || p->m_uwLiveCount == 0) {
        if (p)
            p->m_uwFlags &= u16(~PAR_C_uwEmitting);
        e->m_ulFlags &= ~PAR_C_ulElementActive;
    }
}
