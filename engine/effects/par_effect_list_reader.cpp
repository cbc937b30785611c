// Effect-list resources (type 19672): the stream of a list and its element
// records of versions 0 to 7, the counted shell the loader keeps, and the
// reference a game object holds to one.
#include <cmath>

#include "engine/effects/lgt_light.h"
#include "engine/effects/par_effect_list.h"
#include "engine/effects/par_emitter_instance.h"
#include "engine/effects/par_trail.h"
#include "engine/foundation/big_key_manager.h"
#include "engine/foundation/eng_holder_count.h"
#include "engine/foundation/loa_load_buffer.h"
#include "engine/foundation/loa_loader.h"
#include "engine/foundation/loa_types.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/foundation/mth_quaternion.h"
#include "engine/world/gao_object.h"
#include "trov/core/trov_log.h"
#include "trov/core/trov_memory.h"

namespace {

// Version (4 bytes), flags (2) and element count (1): 7 bytes, checked before any of them is read.
constexpr u32 kHeadBytes = 4 + 2 + 1;

// An emitter's capacity within what the list's budget has left, which it
// then takes.
void TakeParticles(PAR_st_EmitterDesc* d, u32 ulElement, u32* pulBudget)
{
    // An emitter past the budget is cut, not refused, and may end with 0. From 65535, one of 40000
    // leaves 25535; a second asking for 30000 is cut to 25535, and any after it get 0.
    if (d->m_uwMaxParticles > *pulBudget) {
        // Logged once: the list is read twice, first asking for nothing.
        if (!PAR_g_bReadWithoutRequests)
            Trov::LogF(Trov::LogWarning,
                       "PAR: effect-list element %u: m_uwMaxParticles %u past the list's particle budget, %u kept\n",
                       ulElement, u32(d->m_uwMaxParticles), *pulBudget);
        d->m_uwMaxParticles = u16(*pulBudget);
    }
    *pulBudget -= d->m_uwMaxParticles;
}

// The object the element's kind owns, read from the stream.
bool ReadObject(PAR_st_AttachedEffect* e, LOA_st_LoadBuffer* b, u32 v, u32 ulElement, u32* pulBudget)
{
    switch (e->m_ulKind) {
    case PAR_C_ulElementEmitter: {
        PAR_st_EmitterInstance* p = PAR_fn_pstCreateEmitterInstance();
        if (!p)
            return false;
        // Each object is stored in its element before its data is read, so that when the read
        // fails the caller's freeing of the list still reaches it.
        e->m_p_Object = p;
        if (!PAR_fn_bReadEmitterDesc(&p->m_pst_Desc, b))
            return false;
        // Cuts the capacity before the reset, so the instance is set up with the figure it will
        // keep.
        TakeParticles(p->m_pst_Desc, ulElement, pulBudget);
        PAR_fn_vResetEmitterInstance(p);
        return true;
    }
    case PAR_C_ulElementLight: {
        LGT_st_Light* p = LGT_fn_pstCreateLight();
        if (!p)
            return false;
        e->m_p_Object = p;
        u32 ulVersion = 0;
        return LGT_fn_bReadLightFrom(b, &ulVersion, p);
    }
    // A tracker has no data of its own in the stream, so the next element follows directly.
    case PAR_C_ulElementTracker:
        e->m_p_Object = ENG_fn_pNewZeroed16<PAR_st_Tracker>();
        return e->m_p_Object != nullptr;
    case PAR_C_ulElementTrail: {
        PAR_st_Trail* p = PAR_fn_pstCreateTrail();
        if (!p)
            return false;
        e->m_p_Object = p;
        return PAR_fn_bReadTrail(p, b, v);
    }
    default:
        return true;  // other kinds own nothing
    }
}

bool ReadElement(PAR_st_AttachedEffect* e, LOA_st_LoadBuffer* b, u32 v, u32 ulElement, u32* pulBudget)
{
    // From version 4 on a full matrix of 16 floats is stored; before that, a position and a
    // direction of 3 floats each.
    const u32 ulPlacement = v >= 4 ? 64 : 24;
    const u32 ulStart = v >= 1 ? 9 : 0;
    // Checks the fixed part at once so that the reads below need no tests of their own: 44 bytes
    // for version 0, 53 for 1 and 2, 57 for 3 and 97 from 4 on. The object's data after it is left
    // to the reader of its kind.
    if (!LOA_fn_bFits(b, 8 + ulPlacement + 12 + ulStart + (v >= 3 ? 4 : 0)))
        return false;
    e->m_ulKind = LOA_fn_ulReadInt(b);
    e->m_ulTag = LOA_fn_ulReadInt(b);
    if (v >= 4) {
        LOA_fn_vReadMatrix(b, &e->m_st_Matrix);
    } else {
        MTH_st_Vector3 stPos, stDir;
        LOA_fn_vReadVector(b, &stPos);
        LOA_fn_vReadVector(b, &stDir);
        PAR_fn_vMatrixFromDirection(&e->m_st_Matrix, &stPos, &stDir);
    }
    e->m_fScaleX = LOA_fn_fReadFloat(b);
    e->m_fScaleY = LOA_fn_fReadFloat(b);
    e->m_fScaleZ = LOA_fn_fReadFloat(b);
    if (v >= 1) {
        // Version 0 has no start data and keeps the defaults the element was created with.
        if (LOA_fn_ucReadByte(b))
            e->m_ulFlags |= PAR_C_ulElementAutoStart;
        else
            e->m_ulFlags &= ~PAR_C_ulElementAutoStart;
        e->m_ulStartMask = LOA_fn_ulReadInt(b);
        e->m_ulStopMask = LOA_fn_ulReadInt(b);
    }
    if (v >= 3)
        e->m_lParam = s32(LOA_fn_ulReadInt(b));
    return ReadObject(e, b, v, ulElement, pulBudget);
}

}  // namespace

void PAR_fn_vMatrixFromDirection(MTH_st_Matrix* pstOut, const MTH_st_Vector3* p, const MTH_st_Vector3* d)
{
    // Built in a local element and copied out last, so pstOut may overlap the position or the
    // direction.
    PAR_st_AttachedEffect stDefault;
    PAR_fn_vInitEffectElement(&stDefault);
    MTH_st_Matrix& m = stDefault.m_st_Matrix;
    const MTH_st_Vector3 r1 = {m.m[1][0], m.m[1][1], m.m[1][2]};
    const f32 fDot = r1.x * d->x + r1.y * d->y + r1.z * d->z;
    // The dot product serves as a cosine, so the direction is expected to have unit length.
    // Rounding can carry it just past 1, where acos would return NaN, hence the clamp.
    const f32 fAngle = std::acos(fDot < -1.0f ? -1.0f : fDot > 1.0f ? 1.0f : fDot);
    if (std::fabs(fAngle) > 0.000001f) {
        MTH_st_Vector3 stAxis = {r1.y * d->z - r1.z * d->y, r1.z * d->x - r1.x * d->z, r1.x * d->y - r1.y * d->x};
        const f32 fLength = std::sqrt(stAxis.x * stAxis.x + stAxis.y * stAxis.y + stAxis.z * stAxis.z);
        // The cross product vanishes when the direction is exactly opposite to the default row,
        // and this keeps the division from running on zero.
        if (fLength > 0.0f) {
            stAxis = {stAxis.x / fLength, stAxis.y / fLength, stAxis.z / fLength};
            MTH_st_Quaternion q;
            MTH_fn_vQuatFromAxisAngle(&q, &stAxis, fAngle);
            // Rows 0 and 2 are turned by the same rotation that takes row 1 to the direction. Row
            // 1 itself is then written from the direction, which avoids the rounding of the turn.
            for (u32 r : {0u, 2u}) {
                MTH_st_Vector3 v = {m.m[r][0], m.m[r][1], m.m[r][2]};
                MTH_fn_vQuatRotateVector(&v, &q);
                m.m[r][0] = v.x;
                m.m[r][1] = v.y;
                m.m[r][2] = v.z;
            }
        }
        m.m[1][0] = d->x;
        m.m[1][1] = d->y;
        m.m[1][2] = d->z;
    }
    m.m[3][0] = p->x;
    m.m[3][1] = p->y;
    m.m[3][2] = p->z;
    *pstOut = m;
}

thread_local bool PAR_g_bReadWithoutRequests = false;

namespace {

// The list's elements read into a new list; null (nothing left) when one
// does not hold.
PAR_st_EffectList* ReadElements(LOA_st_LoadBuffer* b, u32 v, u8 ucCount)
{
    PAR_st_EffectList* p = PAR_fn_pstCreateEffectList(ucCount);
    if (!p)
        return nullptr;
    // Starts afresh on each call, so the trial read and the real one cut the same emitters to the
    // same capacities.
    u32 ulBudget = PAR_C_ulListParticleBudget;
    for (u32 i = 0; i < ucCount; ++i) {
        if (!ReadElement(&p->m_pstEntries[i], b, v, i, &ulBudget)) {
            // Also frees the objects of the elements already read, including the one that has just
            // failed.
            PAR_fn_vFreeEffectList(p);
            return nullptr;
        }
    }
    return p;
}

}  // namespace

PAR_st_EffectList* PAR_fn_pstReadEffectList(LOA_st_LoadBuffer* b)
{
    if (!b || !LOA_fn_bFits(b, kHeadBytes))
        return nullptr;
    const u32 v = LOA_fn_ulReadInt(b);
    if (v > PAR_C_ulLastEffectListVersion)
        return nullptr;
    const u16 uwFlags = LOA_fn_uwReadShort(b);
    const u8 ucCount = LOA_fn_ucReadByte(b);
    // A request queued for an element's resource writes into that element
    // when it completes: a later element refused would free it first. So
    // the list is read once asking for nothing, and only a list that holds
    // whole is read again for real.
    const LOA_st_ReadMark stElements = LOA_fn_stMark(b);
    // True when the flag was clear on entry, so the line after the trial read restores the earlier
    // value. A caller that had set the flag itself keeps it set, and the second read then asks for
    // nothing either.
    const bool bOuter = !PAR_g_bReadWithoutRequests;
    PAR_g_bReadWithoutRequests = true;
    PAR_st_EffectList* pDry = ReadElements(b, v, ucCount);
    PAR_g_bReadWithoutRequests = !bOuter;
    if (!pDry)
        return nullptr;
    PAR_fn_vFreeEffectList(pDry);
    // Goes back to the first element and not to the head; version, flags and count are already in
    // locals.
    LOA_fn_vRewind(b, stElements);
    PAR_st_EffectList* p = ReadElements(b, v, ucCount);
    if (!p)
        return nullptr;
    // Added to the 1 that a new list starts with, so that bit stays set whatever the entry holds:
    // stored flags of 4 give 5.
    p->m_uwFlags2 |= uwFlags;
    // Waits until all elements are read, since a trail may name one that comes later in the list.
    for (u32 i = 0; i < ucCount; ++i) {
        PAR_st_AttachedEffect& e = p->m_pstEntries[i];
        if (e.m_ulKind == PAR_C_ulElementTrail && e.m_p_Object)
            PAR_fn_vLinkTrail(static_cast<PAR_st_Trail*>(e.m_p_Object), p->m_pstEntries, ucCount);
    }
    // The resource's list is placed by nothing: its elements take matrices.
    p->m_ulFlags |= PAR_C_ulListFullMatrix;
    // The sync made at creation ran before the elements had objects, so the view has to be filled
    // again.
    PAR_fn_vSyncEffectListDisplay(p);
    return p;
}

void* PAR_fn_pstLoadEffectList(s32 lIndex, void*, u32, u32)
{
    if (BIG_fn_ulOpenEntry(lIndex) == 0)
        return nullptr;
    PAR_st_EffectList* p = PAR_fn_pstReadEffectList(BIG_fn_pGetLoadBuffer());
    if (!p) {
        LOA_fn_vReportDamagedEntry(lIndex, PAR_C_uwTypeEffectList);
        return nullptr;
    }
    // Zeroed, so the shell starts with a holder count of 0.
    auto* pRef = ENG_fn_pNewZeroed16<PAR_st_EffectListRef>();
    if (!pRef) {
        PAR_fn_vFreeEffectList(p);
        return nullptr;
    }
    pRef->m_pstList = p;
    return pRef;
}

bool PAR_fn_bHoldEffectListRef(PAR_st_EffectListRef* pRef)
{
    // One static record serves every effect list, so it belongs to the kind of resource and not to
    // a single shell.
    static ENG_st_HolderKind s_stKind("PAR: effect list");
    return pRef && ENG_fn_bTakeHolder(&pRef->m_uwRefCount, &s_stKind);
}

void PAR_fn_vReleaseEffectListRef(PAR_st_EffectListRef* pRef)
{
    // A count of 2 drops to 1 and the shell stays; 1 drops to 0 and it goes. A count already at 0
    // is not lowered, which would wrap it, and the shell is freed at once.
    if (!pRef || (pRef->m_uwRefCount > 0 && --pRef->m_uwRefCount != 0))
        return;
    PAR_fn_vFreeEffectList(pRef->m_pstList);
    // Forgotten while the shell's memory is still its own, before the address can be handed out
    // again.
    BIG_fn_bForgetObject(pRef);
    ENG_fn_vAlignedFree16(pRef);
}

bool PAR_fn_bReadEffectListRef(GAO_st_GameObject* pObject)
{
    GAO_st_ExtendedBlock* pExt = pObject ? pObject->m_pstExtended : nullptr;
    PAR_st_EffectList* p = pExt ? pExt->m_pstEffectList : nullptr;
    // Read before the list is tested: the key has to be consumed even for an object without a
    // list, or the next reader would take it for its own.
    const BIG_Key ulKey = LOA_fn_ulReadReference(BIG_fn_pGetLoadBuffer());
    if (!p)
        return false;
    if (ulKey == BIG_C_ulNoKey || ulKey == 0)
        return false;
    // The template slot is released as an effect list: a key naming any
    // other resource is not asked for.
    if (BIG_fn_uwGetKeyType(ulKey) != PAR_C_uwTypeEffectList) {
        Trov::LogF(Trov::LogWarning, "PAR: effect-list reference 0x%08x names a resource of type %u, not an effect list\n",
                   ulKey, u32(BIG_fn_uwGetKeyType(ulKey)));
        return false;
    }
    PAR_fn_vReleaseEffectListRef(p->m_pstTemplate);
    // Cleared before the request because the loader may fill the slot later. Until then null means
    // "not loaded", which TemplateList and PAR_fn_vFreeEffectList both depend on, and the released
    // shell can no longer be reached through it.
    p->m_pstTemplate = nullptr;
    return LOA_fn_bResolveReference(ulKey, reinterpret_cast<void**>(&p->m_pstTemplate), 1);
}
