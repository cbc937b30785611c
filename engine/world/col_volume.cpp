// Collision volume pools, outlines, 2-D shape tests and set queries.
#include "engine/world/col_volume.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "engine/foundation/geo_overlap.h"
#include "engine/foundation/mth_scalar.h"
#include "trov/core/trov_error.h"
#include "trov/core/trov_log.h"
#include "trov/core/trov_memory.h"

namespace {

using V = MTH_st_Vector3;

constexpr float kFltMax = 3.4028235e38f;
// Marks the end of a free list and a failed TakeSlot. It lies above any real slot count, so the
// end is found by comparing with the count, not by equality.
constexpr u32 kEnd = 0xFFFFFFFF;

// ---------------------------------------------------------------------------
// Handle pools. A slot in use holds its record's address; a free slot holds
// the index of the next free slot, tagged in bit 0 (records are 16-byte
// aligned, so an address never has it), which lets a handle be checked before
// its slot is trusted. The free list stays in ascending index order.

struct HandlePool {
    ENG_st_Array m_stSlots;  // uintptr_t
    // Lowest free handle, kEnd when no slot is free.
    u32 m_ulFreeHead = kEnd;
    // Live records; the slot array's own count also includes the free slots.
    u32 m_ulUsed = 0;
    // Starts at 1 because an empty pool has nothing to number.
    u32 m_ulNumbered = 1;  // volume pool: dense indices are current
};

HandlePool g_stVolumes;
HandlePool g_stSets;

inline uintptr_t* Slots(HandlePool& pool) { return ENG_fn_pArrayData<uintptr_t>(&pool.m_stSlots); }
inline bool IsFree(uintptr_t slot) { return (slot & 1u) != 0; }
inline u32 NextFree(uintptr_t slot) { return static_cast<u32>(slot >> 1); }
// The inverse of NextFree: next index 5 is stored as 11, and 11 >> 1 gives 5 back.
inline uintptr_t FreeSlot(u32 next) { return (static_cast<uintptr_t>(next) << 1) | 1u; }

// Takes the lowest free slot, or appends one; the handle or kEnd.
u32 TakeSlot(HandlePool& pool, void* pRecord)
{
    // The free list is ascending, so its head is the lowest free slot and taking it keeps the
    // order. Handles are plain slot indices and are used again after a release.
    u32 h;
    if (pool.m_ulFreeHead < pool.m_stSlots.m_ulCount) {
        h = pool.m_ulFreeHead;
        // The link must be read before the next line overwrites the slot with the record's
        // address.
        pool.m_ulFreeHead = NextFree(Slots(pool)[h]);
        Slots(pool)[h] = reinterpret_cast<uintptr_t>(pRecord);
    } else {
        const uintptr_t v = reinterpret_cast<uintptr_t>(pRecord);
        // On failure the pool is unchanged and the record still belongs to the caller, who must
        // free it.
        if (!ENG_fn_pArrayPush(&pool.m_stSlots, sizeof(uintptr_t), &v)) return kEnd;
        h = pool.m_stSlots.m_ulCount - 1;
    }
    ++pool.m_ulUsed;
    return h;
}

// Puts the slot back into the free list at its ordered place.
void ReleaseSlot(HandlePool& pool, u32 h)
{
    // h must be a slot in use. With 2 and 7 free, releasing 5 walks to 2, links 5 to 7 and 2 to 5,
    // giving 2, 5, 7; releasing 1 instead makes it the new head, linked to 2. The array does not
    // shrink, so other handles keep their meaning.
    uintptr_t* s = Slots(pool);
    if (pool.m_ulFreeHead > h) {
        s[h] = FreeSlot(pool.m_ulFreeHead);
        pool.m_ulFreeHead = h;
    } else {
        u32 prev = pool.m_ulFreeHead;
        while (NextFree(s[prev]) < h) prev = NextFree(s[prev]);
        s[h] = FreeSlot(NextFree(s[prev]));
        s[prev] = FreeSlot(h);
    }
    --pool.m_ulUsed;
}

// The record of a live handle, or null with an error: handles come from AI
// code and may be stale or made up.
void* Lookup(HandlePool& pool, u32 h, const char* what)
{
    // The range is tested before the slot is read, and the tag before its value is used as an
    // address.
    if (h < pool.m_stSlots.m_ulCount) {
        const uintptr_t slot = Slots(pool)[h];
        if (!IsFree(slot) && slot != 0) return reinterpret_cast<void*>(slot);
    }
    Trov::ReportError(Trov::BadParameter);
    Trov::LogF(Trov::LogWarning, "collision: %s handle %u names nothing\n", what, h);
    return nullptr;
}

// Walks the slots in use by following the free list, as f(handle, record).
template <class F>
void ForEachInUse(HandlePool& pool, F&& f)
{
    // One comparison per slot is enough because the free list ascends: with 1 and 3 free out of
    // five slots, f gets 0, 2 and 4. If the order were broken, a tagged index would reach f as a
    // record address.
    u32 nextFree = pool.m_ulFreeHead;
    for (u32 h = 0; h < pool.m_stSlots.m_ulCount; ++h) {
        if (h == nextFree) {
            nextFree = NextFree(Slots(pool)[h]);
            continue;
        }
        f(h, reinterpret_cast<void*>(Slots(pool)[h]));
    }
}

void EmptyPool(HandlePool& pool)
{
    // Gives back the slots, not the records. They must be freed first, since their addresses are
    // lost here.
    ENG_fn_vArrayFree(&pool.m_stSlots);
    pool.m_ulFreeHead = kEnd;
    pool.m_ulUsed = 0;
}

// ---------------------------------------------------------------------------
// Records.

template <class T>
T* NewRecord()
{
    // The 16-byte alignment keeps bit 0 of the address clear for the free-slot tag. Records are
    // later given back with ENG_fn_vAlignedFree16 and no destructor call, so T must not rely on
    // one.
    void* p = ENG_fn_pAlignedAlloc16(sizeof(T));
    return p ? new (p) T{} : nullptr;
}

inline COL_st_Outline* Outlines(const COL_st_VolumeSet* s, u32 a) { return ENG_fn_pArrayData<COL_st_Outline>(&s->m_astOutlines[a]); }
inline COL_st_OutlineVertex* Vertices(const COL_st_Outline* o) { return ENG_fn_pArrayData<COL_st_OutlineVertex>(&o->m_stVertices); }
inline COL_st_Volume** Members(const COL_st_VolumeSet* s) { return ENG_fn_pArrayData<COL_st_Volume*>(&s->m_stMembers); }
inline COL_st_Link** Links(const COL_st_VolumeSet* s) { return ENG_fn_pArrayData<COL_st_Link*>(&s->m_stLinks); }

void RemovePointer(ENG_st_Array* pArray, const void* p)
{
    // Removes the first match and closes the gap, so the remaining pointers keep their order. A
    // pointer that is not in the array changes nothing.
    void** data = ENG_fn_pArrayData<void*>(pArray);
    for (u32 i = 0; i < pArray->m_ulCount; ++i) {
        if (data[i] != p) continue;
        // With five entries and a match at index 1, three pointers move down; a match in the last
        // place moves none.
        std::memmove(&data[i], &data[i + 1], (pArray->m_ulCount - i - 1) * sizeof(void*));
        --pArray->m_ulCount;
        return;
    }
}

inline void Shift(V* v, const V& d, float sign)
{
    // A sign of 1 with a set's origin turns a relative position into an absolute one; -1 turns it
    // back.
    v->x += d.x * sign;
    v->y += d.y * sign;
    v->z += d.z * sign;
}

void ShiftOutline(COL_st_Outline* o, const V& d, float sign)
{
    // Vertices and box move together, so the box stays valid without being computed again.
    COL_st_OutlineVertex* v = Vertices(o);
    for (u32 i = 0; i < o->m_stVertices.m_ulCount; ++i) {
        v[i].x += d.x * sign;
        v[i].y += d.y * sign;
        v[i].z += d.z * sign;
    }
    // An empty box stays empty.
    if (o->m_stBox.m_stMin.x <= o->m_stBox.m_stMax.x) {
        Shift(&o->m_stBox.m_stMin, d, sign);
        Shift(&o->m_stBox.m_stMax, d, sign);
    }
}

void GrowBox(GEO_st_Box* b, const GEO_st_Box& by)
{
    // fmin and fmax return the other operand when one is NaN, so a NaN coordinate does not spread
    // into the box.
    b->m_stMin = V{std::fmin(b->m_stMin.x, by.m_stMin.x), std::fmin(b->m_stMin.y, by.m_stMin.y), std::fmin(b->m_stMin.z, by.m_stMin.z)};
    b->m_stMax = V{std::fmax(b->m_stMax.x, by.m_stMax.x), std::fmax(b->m_stMax.y, by.m_stMax.y), std::fmax(b->m_stMax.z, by.m_stMax.z)};
}

void OutlineBox(COL_st_Outline* o)
{
    // Each vertex is added as a box of no size. An outline without vertices keeps the empty box,
    // which ShiftOutline and COL_fn_vRefreshSet recognise by a minimum x above its maximum.
    o->m_stBox = GEO_fn_stEmptyBox();
    const COL_st_OutlineVertex* v = Vertices(o);
    for (u32 i = 0; i < o->m_stVertices.m_ulCount; ++i) {
        const GEO_st_Box p{{v[i].x, v[i].y, v[i].z}, {v[i].x, v[i].y, v[i].z}};
        GrowBox(&o->m_stBox, p);
    }
}

// Frees the vertices alone: the outline itself is an element of its set's array.
void FreeOutline(COL_st_Outline* o) { ENG_fn_vArrayFree(&o->m_stVertices); }

// Frees the memory alone; the pool slot and the parent's member list are DestroyVolume's work.
void FreeVolume(COL_st_Volume* v) { ENG_fn_vAlignedFree16(v); }

void UnlinkAll(COL_st_VolumeSet* s)
{
    // A link is one record listed by both of its sets, so the partner's entry must go before the
    // record is freed. A set linked to itself lists the link once, and skipping the removal there
    // leaves the array being walked intact.
    COL_st_Link** links = Links(s);
    for (u32 i = 0; i < s->m_stLinks.m_ulCount; ++i) {
        COL_st_Link* l = links[i];
        COL_st_VolumeSet* other = l->m_pstFirst == s ? l->m_pstSecond : l->m_pstFirst;
        if (other != s) RemovePointer(&other->m_stLinks, l);
        ENG_fn_vAlignedFree16(l);
    }
    ENG_fn_vArrayFree(&s->m_stLinks);
}

void FreeSetStorage(COL_st_VolumeSet* s)
{
    // Leaves the pool slot and the member volumes alone. The caller must have detached the
    // members, or be about to free them, because their parent pointers would otherwise name freed
    // memory.
    for (u32 a = 0; a < COL_C_ulOutlineArrays; ++a) {
        COL_st_Outline* o = Outlines(s, a);
        for (u32 i = 0; i < s->m_astOutlines[a].m_ulCount; ++i) FreeOutline(&o[i]);
        ENG_fn_vArrayFree(&s->m_astOutlines[a]);
    }
    ENG_fn_vArrayFree(&s->m_stMembers);
    UnlinkAll(s);
    ENG_fn_vAlignedFree16(s);
}

// Removes the volume from its pool and its set; frees it.
void DestroyVolume(u32 h, COL_st_Volume* v)
{
    // The parent's list is corrected while the volume still exists. Its slot goes back to the pool
    // and the dense indices become stale, as the volumes after it would move down by one.
    if (v->m_pstParent) RemovePointer(&v->m_pstParent->m_stMembers, v);
    ReleaseSlot(g_stVolumes, h);
    g_stVolumes.m_ulNumbered = 0;
    FreeVolume(v);
}

// The z part of the cross product, positive when b points to the left of a: (1, 0) with (0, 1)
// gives 1.
inline float Cross2(float ax, float ay, float bx, float by) { return ax * by - ay * bx; }

}  // namespace

// ---------------------------------------------------------------------------
// Pools.

u32 COL_fn_hNewVolume()
{
    COL_st_Volume* v = NewRecord<COL_st_Volume>();
    if (!v) return COL_C_hInvalid;
    v->m_stScale = V{1.0f, 1.0f, 1.0f};
    // The largest finite float, so a new volume's limit starts as high as it can be.
    v->m_fLimit = kFltMax;
    v->m_afWeights[0] = v->m_afWeights[1] = 1.0f;
    // No dense index yet; COL_fn_vNumberVolumes assigns one.
    v->m_lDenseIndex = -1;
    v->m_uwIndex = 0xFFFF;
    v->m_ucFlags &= 0xF0;
    // The slot is taken once the record is filled, so a failure has just the record to undo.
    const u32 h = TakeSlot(g_stVolumes, v);
    if (h == kEnd) {
        FreeVolume(v);
        return COL_C_hInvalid;
    }
    // The record knows its own handle, which lets set deletion and contact filling get from a
    // pointer back to the handle.
    v->m_ulHandle = h;
    g_stVolumes.m_ulNumbered = 0;
    return h;
}

COL_st_Volume* COL_fn_pstGetVolume(u32 hVolume)
{
    return static_cast<COL_st_Volume*>(Lookup(g_stVolumes, hVolume, "volume"));
}

void COL_fn_vDeleteVolume(u32 hVolume)
{
    // A bad handle is reported by Lookup, and nothing is deleted.
    COL_st_Volume* v = COL_fn_pstGetVolume(hVolume);
    if (v) DestroyVolume(hVolume, v);
}

void COL_fn_vNumberVolumes()
{
    // Gives the live volumes 0, 1, 2 and so on in handle order: handles 0, 2 and 5 become 0, 1 and
    // 2. Creating or destroying a volume clears the flag, so repeated calls in between cost
    // nothing. Call this before reading m_lDenseIndex.
    if (g_stVolumes.m_ulNumbered) return;
    s32 n = 0;
    ForEachInUse(g_stVolumes, [&](u32, void* p) { static_cast<COL_st_Volume*>(p)->m_lDenseIndex = n++; });
    g_stVolumes.m_ulNumbered = 1;
}

void COL_fn_vSetVolumeParent(COL_st_Volume* pstVolume, COL_st_VolumeSet* pstSet)
{
    // A volume's position is relative to its parent's origin, or absolute without a parent.
    // Changing parent keeps the place in the world: 2 under an origin of 10 becomes 12, then 7
    // under an origin of 5. A null set detaches.
    COL_st_VolumeSet* old = pstVolume->m_pstParent;
    if (old == pstSet) return;
    if (old) {
        Shift(&pstVolume->m_stPosition, old->m_stOrigin, 1.0f);  // absolute = relative + origin
        RemovePointer(&old->m_stMembers, pstVolume);
    }
    // Cleared before the push, so that a failed push leaves a consistent volume: no parent and an
    // absolute position.
    pstVolume->m_pstParent = nullptr;
    if (pstSet && ENG_fn_bArrayPushPointer(&pstSet->m_stMembers, pstVolume)) {
        pstVolume->m_pstParent = pstSet;
        Shift(&pstVolume->m_stPosition, pstSet->m_stOrigin, -1.0f);
    }
}

u32 COL_fn_hNewVolumeSet()
{
    COL_st_VolumeSet* s = NewRecord<COL_st_VolumeSet>();
    if (!s) return COL_C_hInvalid;
    // Sets room aside for ten outlines and fifty members. The results are not needed, since later
    // pushes report their own failure.
    ENG_fn_bArrayResize(&s->m_astOutlines[0], sizeof(COL_st_Outline), 10);
    ENG_fn_bArrayResize(&s->m_stMembers, sizeof(COL_st_Volume*), 50);
    s->m_stBox = GEO_fn_stEmptyBox();
    s->m_stFullBox = GEO_fn_stEmptyBox();
    s->m_ulWord1 = 1;
    const u32 h = TakeSlot(g_stSets, s);
    // Without a slot no handle can name the set, so the reserved arrays go together with the
    // record.
    if (h == kEnd) FreeSetStorage(s);
    return h == kEnd ? COL_C_hInvalid : h;
}

COL_st_VolumeSet* COL_fn_pstGetVolumeSet(u32 hSet)
{
    return static_cast<COL_st_VolumeSet*>(Lookup(g_stSets, hSet, "volume set"));
}

void COL_fn_vDeleteVolumeSet(u32 hSet, bool bDeleteMembers)
{
    COL_st_VolumeSet* s = COL_fn_pstGetVolumeSet(hSet);
    if (!s) return;
    // Detach every member first (the member list shrinks as they leave).
    while (s->m_stMembers.m_ulCount > 0) {
        // Detaching makes the position absolute again, so members that are not deleted live on as
        // volumes without a parent.
        COL_st_Volume* v = Members(s)[s->m_stMembers.m_ulCount - 1];
        COL_fn_vSetVolumeParent(v, nullptr);
        // The volume has already left the set here, so DestroyVolume finds no parent to correct.
        if (bDeleteMembers) DestroyVolume(v->m_ulHandle, v);
    }
    // FreeSetStorage also takes the set's links out of its partners' lists.
    ReleaseSlot(g_stSets, hSet);
    FreeSetStorage(s);
}

bool COL_fn_bLinkVolumeSets(COL_st_VolumeSet* pstFirst, COL_st_VolumeSet* pstSecond)
{
    // Stores the second origin minus the first, so origins (10, 0) and (25, 5) give (15, 5). Both
    // sets list the same record, or neither does on failure. Linking the same pair twice makes two
    // links.
    auto* l = NewRecord<COL_st_Link>();
    if (!l) return false;
    *l = COL_st_Link{{pstSecond->m_stOrigin.x - pstFirst->m_stOrigin.x, pstSecond->m_stOrigin.y - pstFirst->m_stOrigin.y},
                     pstFirst, pstSecond};
    if (!ENG_fn_bArrayPushPointer(&pstFirst->m_stLinks, l)) {
        ENG_fn_vAlignedFree16(l);
        return false;
    }
    // A set linked to itself gets one entry, so UnlinkAll frees the record once. If the second
    // push fails, the first is undone before the record is freed.
    if (pstSecond != pstFirst && !ENG_fn_bArrayPushPointer(&pstSecond->m_stLinks, l)) {
        RemovePointer(&pstFirst->m_stLinks, l);
        ENG_fn_vAlignedFree16(l);
        return false;
    }
    return true;
}

void COL_fn_vResetPools()
{
    // Every link joins two sets that are all going: gather each once (from
    // its first set) before any is freed, then free them and the sets.
    std::vector<COL_st_Link*> links;
    // Freeing a link during this walk would leave its second set pointing at freed memory when its
    // turn comes.
    ForEachInUse(g_stSets, [&](u32, void* p) {
        auto* s = static_cast<COL_st_VolumeSet*>(p);
        for (u32 i = 0; i < s->m_stLinks.m_ulCount; ++i)
            if (Links(s)[i]->m_pstFirst == s) links.push_back(Links(s)[i]);
    });
    for (COL_st_Link* l : links) ENG_fn_vAlignedFree16(l);
    ForEachInUse(g_stSets, [](u32, void* p) {
        auto* s = static_cast<COL_st_VolumeSet*>(p);
        // The links are gone already and their partner sets may be too; with a count of zero
        // UnlinkAll touches neither.
        s->m_stLinks.m_ulCount = 0;
        s->m_stMembers.m_ulCount = 0;  // the volumes are freed just below
        FreeSetStorage(s);
    });
    // DestroyVolume must not be used here: it would write to parent sets that are already freed
    // and change the free list under the walk.
    ForEachInUse(g_stVolumes, [](u32, void* p) { FreeVolume(static_cast<COL_st_Volume*>(p)); });
    // The slots go last, since the walks above find the records through them.
    EmptyPool(g_stSets);
    EmptyPool(g_stVolumes);
    g_stVolumes.m_ulNumbered = 1;
}

void COL_fn_vFreePools() { COL_fn_vResetPools(); }

void COL_fn_vForEachVolume(void (*pfn)(u32, COL_st_Volume*, void*), void* pContext)
{
    // Calls come in ascending handle order. The callback must not create or delete volumes,
    // because the walk holds the next free index from before the call.
    ForEachInUse(g_stVolumes, [&](u32 h, void* p) { pfn(h, static_cast<COL_st_Volume*>(p), pContext); });
}

void COL_fn_vForEachVolumeSet(void (*pfn)(u32, COL_st_VolumeSet*, void*), void* pContext)
{
    ForEachInUse(g_stSets, [&](u32 h, void* p) { pfn(h, static_cast<COL_st_VolumeSet*>(p), pContext); });
}

u32 COL_fn_ulVolumesInUse() { return g_stVolumes.m_ulUsed; }
u32 COL_fn_ulVolumeSetsInUse() { return g_stSets.m_ulUsed; }

// ---------------------------------------------------------------------------
// Outlines.

COL_st_Outline* COL_fn_pstAddOutlinePoints(COL_st_VolumeSet* pstSet, u32 ulArray, const MTH_st_Vector3* pPoints,
                                           const u16* pFlags, u32 ulCount, const COL_st_ObjectList* pstSource, u32 ulMask)
{
    // The points are absolute. The result is null for a bad array index or when memory runs out,
    // and the set is then unchanged. The pointer leads into the set's array, so keep it no longer
    // than until that array next changes.
    if (ulArray >= COL_C_ulOutlineArrays) return nullptr;
    COL_st_Outline fresh{};
    fresh.m_pstSource = pstSource;
    fresh.m_ulMask = ulMask;
    // All the room is obtained here, so the pushes in the loop need no check of their own.
    if (ulCount && !ENG_fn_bArrayResize(&fresh.m_stVertices, sizeof(COL_st_OutlineVertex), ulCount)) return nullptr;
    for (u32 i = 0; i < ulCount; ++i) {
        // A vertex's flags belong to the edge that starts at it. Without pFlags they are 0, which
        // makes each edge one-sided in the queries.
        const COL_st_OutlineVertex v{pPoints[i].x, pPoints[i].y, pPoints[i].z, pFlags ? pFlags[i] : u16(0), 0};
        ENG_fn_pArrayPush(&fresh.m_stVertices, sizeof v, &v);
    }
    // The box is computed from the absolute points, then shifted along with them.
    OutlineBox(&fresh);
    // Stored relative to the current origin, like the others; the refresh
    // then moves every outline to the new origin.
    ShiftOutline(&fresh, pstSet->m_stOrigin, -1.0f);
    // The outline is copied into the array, and that copy now owns the vertices. The local one
    // frees them only if the push fails.
    auto* o = static_cast<COL_st_Outline*>(ENG_fn_pArrayPush(&pstSet->m_astOutlines[ulArray], sizeof fresh, &fresh));
    if (!o) {
        FreeOutline(&fresh);
        return nullptr;
    }
    // The refresh shifts outlines in place, so the pointer still holds afterwards.
    COL_fn_vRefreshSet(pstSet);
    return o;
}

void COL_fn_vAddSegmentOutline(COL_st_VolumeSet* pstSet, const GEO_st_Segment* pstSegment)
{
    // Array 1 holds open outlines, so two points give one edge; a closed array would add a second
    // edge running back. With flags of 0 the edge stops only what is on its left side.
    const MTH_st_Vector3 pts[2] = {pstSegment->m_stP0, pstSegment->m_stP1};
    COL_fn_pstAddOutlinePoints(pstSet, 1, pts, nullptr, 2, nullptr, 0);
}

bool COL_fn_bHasVolumeKey(const COL_st_VolumeSet* pstSet, const COL_st_ObjectList* pstList)
{
    // Compares the address of the source list, not its contents, over all the outline arrays.
    for (u32 a = 0; a < COL_C_ulOutlineArrays; ++a) {
        const COL_st_Outline* o = Outlines(pstSet, a);
        for (u32 i = 0; i < pstSet->m_astOutlines[a].m_ulCount; ++i)
            if (o[i].m_pstSource == pstList) return true;
    }
    return false;
}

void COL_fn_vTranslateOutline(const MTH_st_Vector3* pVector, COL_st_Outline* pstOutline)
{
    // The set's own boxes and origin do not follow until the next COL_fn_vRefreshSet.
    ShiftOutline(pstOutline, *pVector, 1.0f);
}

void COL_fn_vRefreshSet(COL_st_VolumeSet* pstSet)
{
    // Recomputes boxes and origin in absolute coordinates, then stores outlines and members
    // relative to the new origin. Outlines spanning x from 10 to 30 give an origin of 20, and a
    // vertex at 10 is stored as -10. World positions stay the same apart from float rounding.
    COL_st_VolumeSet& s = *pstSet;
    const V oldOrigin = s.m_stOrigin;
    // Everything absolute.
    for (u32 a = 0; a < COL_C_ulOutlineArrays; ++a)
        for (u32 i = 0; i < s.m_astOutlines[a].m_ulCount; ++i) ShiftOutline(&Outlines(&s, a)[i], oldOrigin, 1.0f);
    for (u32 i = 0; i < s.m_stMembers.m_ulCount; ++i) Shift(&Members(&s)[i]->m_stPosition, oldOrigin, 1.0f);

    // Only arrays 0 and 1 decide the origin; the later arrays widen just the full box. Both set
    // boxes stay absolute, unlike the boxes of the outlines.
    s.m_stBox = GEO_fn_stEmptyBox();
    for (u32 a = 0; a < 2; ++a)
        for (u32 i = 0; i < s.m_astOutlines[a].m_ulCount; ++i) GrowBox(&s.m_stBox, Outlines(&s, a)[i].m_stBox);
    s.m_stFullBox = s.m_stBox;
    for (u32 a = 2; a < COL_C_ulOutlineArrays; ++a)
        for (u32 i = 0; i < s.m_astOutlines[a].m_ulCount; ++i) GrowBox(&s.m_stFullBox, Outlines(&s, a)[i].m_stBox);
    // The centre of the first box; an empty box (no outline in arrays 0 and 1)
    // has its centre at the origin.
    s.m_stOrigin = s.m_stBox.m_stMin.x <= s.m_stBox.m_stMax.x
                       ? V{(s.m_stBox.m_stMin.x + s.m_stBox.m_stMax.x) * 0.5f, (s.m_stBox.m_stMin.y + s.m_stBox.m_stMax.y) * 0.5f,
                           (s.m_stBox.m_stMin.z + s.m_stBox.m_stMax.z) * 0.5f}
                       : V{0.0f, 0.0f, 0.0f};

    // The new origin must be in place first. As the record is shared, the partner set sees the new
    // offset too.
    COL_st_Link** links = Links(&s);
    for (u32 i = 0; i < s.m_stLinks.m_ulCount; ++i) {
        COL_st_Link* l = links[i];
        l->m_afOffset[0] = l->m_pstSecond->m_stOrigin.x - l->m_pstFirst->m_stOrigin.x;
        l->m_afOffset[1] = l->m_pstSecond->m_stOrigin.y - l->m_pstFirst->m_stOrigin.y;
    }
    // Everything relative to the new origin again.
    for (u32 a = 0; a < COL_C_ulOutlineArrays; ++a)
        for (u32 i = 0; i < s.m_astOutlines[a].m_ulCount; ++i) ShiftOutline(&Outlines(&s, a)[i], s.m_stOrigin, -1.0f);
    for (u32 i = 0; i < s.m_stMembers.m_ulCount; ++i) Shift(&Members(&s)[i]->m_stPosition, s.m_stOrigin, -1.0f);
}

bool COL_fn_bRemoveOutlinesOf(COL_st_VolumeSet* pstSet, const COL_st_ObjectList* pstList, u32 ulArray)
{
    // ulArray is not checked here and must be below COL_C_ulOutlineArrays.
    ENG_st_Array& arr = pstSet->m_astOutlines[ulArray];
    COL_st_Outline* o = Outlines(pstSet, ulArray);
    // Closes the gaps in one pass, in order: removing A from A, B, A, C leaves B, C and a count of
    // 2.
    u32 kept = 0;
    for (u32 i = 0; i < arr.m_ulCount; ++i) {
        if (o[i].m_pstSource == pstList) {
            FreeOutline(&o[i]);
        } else {
            // The copy takes over the vertex array. The old element is later overwritten or falls
            // beyond the new count, and must not be freed.
            o[kept++] = o[i];
        }
    }
    const bool removed = kept != arr.m_ulCount;
    // The count must shrink before the refresh, which would otherwise shift freed vertices, or
    // shared ones twice.
    arr.m_ulCount = kept;
    if (removed) COL_fn_vRefreshSet(pstSet);
    return removed;
}

// ---------------------------------------------------------------------------
// Contacts.

void COL_fn_vFillContact(COL_st_Contact* pContact, const MTH_st_Vector3* pPosition, const float* pNormal2D, u32 hVolume,
                         u16 uwValue, bool bFirst, bool bSecond)
{
    *pContact = COL_st_Contact{};
    pContact->m_stPosition = *pPosition;
    pContact->m_afOther[0] = pNormal2D[0];
    pContact->m_afOther[1] = pNormal2D[1];
    // Handles are stored signed, so -1 in the other handle can stand for no second volume.
    pContact->m_lHandle = static_cast<s32>(hVolume);
    pContact->m_lOtherHandle = -1;
    pContact->m_uwValue = uwValue;
    // Bit 0 is set in every case; bFirst adds bit 2 and bSecond adds bit 1. Both true give 7, both
    // false give 1.
    pContact->m_ucFlags = static_cast<u8>((bFirst ? 0x4 : 0) | (bSecond ? 0x3 : 0x1));
}

void COL_fn_vFillVolumeContact(COL_st_Contact* pContact, const COL_st_Volume* pstA, const COL_st_Volume* pstB)
{
    *pContact = COL_st_Contact{};
    pContact->m_stPosition = pstA->m_stPosition;
    // Here m_afOther takes the other volume's x and y, where COL_fn_vFillContact puts a normal.
    // Both positions are copied as stored, so each is relative to its own volume's parent set, if
    // it has one.
    pContact->m_afOther[0] = pstB->m_stPosition.x;
    pContact->m_afOther[1] = pstB->m_stPosition.y;
    pContact->m_lHandle = static_cast<s32>(pstA->m_ulHandle);
    pContact->m_lOtherHandle = static_cast<s32>(pstB->m_ulHandle);
}

// ---------------------------------------------------------------------------
// Shape tests.

bool COL_fn_bPointSegment(const MTH_st_Vector3* a, const MTH_st_Vector3* b, const MTH_st_Vector3* p, float r,
                          bool bOneSided, float* pDistSq, MTH_st_Vector3* pClosest, bool* pFront)
{
    // Works in x and y; z is only interpolated for the closest point. With a at (0, 0), b at (10,
    // 0) and p at (12, 1), t is 1.2 and clamps to 1, so the squared distance is 5: a hit for
    // radius 2.3 (5.29) but not for 2 (4).
    const float ex = b->x - a->x, ey = b->y - a->y;
    const float nx = -ey, ny = ex;  // left normal, not normalised
    const float px = p->x - a->x, py = p->y - a->y;
    // A point exactly on the line counts as in front, and so does any point when a and b coincide.
    const bool front = nx * px + ny * py >= 0.0f;
    if (pFront) *pFront = front;
    // Leaves pDistSq and pClosest unwritten, whereas a miss by distance below still fills them.
    if (bOneSided && !front) return false;
    const float len = nx * nx + ny * ny;
    float t = len > 0.0f ? (px * ex + py * ey) / len : 0.0f;  // a point segment is its end
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    const V c{a->x + t * ex, a->y + t * ey, a->z + t * (b->z - a->z)};
    const float dx = c.x - p->x, dy = c.y - p->y;
    const float d2 = dx * dx + dy * dy;
    if (pDistSq) *pDistSq = d2;
    if (pClosest) *pClosest = c;
    // Strict, so a circle that just touches the segment is not a hit.
    return r * r > d2;
}

bool COL_fn_bCircleCircle(const MTH_st_Vector3* p, const MTH_st_Vector3* q, float ra, float rb, MTH_st_Vector3* pNormal,
                          MTH_st_Vector3* pContact, float* pDistSq)
{
    const float dx = q->x - p->x, dy = q->y - p->y;
    const float d2 = dx * dx + dy * dy;
    // Slightly less than the sum of the radii, so circles that merely touch do not count as
    // overlapping.
    const float reach = ra + rb - 0.0001f;
    if (d2 >= reach * reach) return false;
    // Coinciding centres give no direction, so the x axis serves as the normal.
    if (std::fabs(dx) < 1e-9f && std::fabs(dy) < 1e-9f) {
        if (pNormal) *pNormal = V{1.0f, 0.0f, 0.0f};
        if (pContact) *pContact = *q;
        if (pDistSq) *pDistSq = 0.0f;
        return true;
    }
    // Points from P to Q with the length of the centre distance; a caller needing a unit vector
    // must normalise it.
    if (pNormal) *pNormal = V{dx, dy, 0.0f};
    // On the line of centres, ra / (ra + rb) of the way from P to Q: the point
    // where the two discs meet.
    const float k = ra / (ra + rb);
    if (pContact) *pContact = V{p->x + dx * k, p->y + dy * k, p->z + (q->z - p->z) * k};
    if (pDistSq) *pDistSq = d2;
    return true;
}

s32 COL_fn_lSolveLinearOrQuadratic(float a, float b, float c, float* pRoots)
{
    // pRoots needs room for two. A tiny a is treated as zero, so 0, 2, -1 yields the single root
    // 0.5. With a and b both near zero there is no root, even if c is zero. Callers scan the roots
    // and rely on no order.
    if (std::fabs(a) >= 1e-6f) return MTH_fn_lSolveQuadratic(&pRoots[0], &pRoots[1], a, b, c);
    if (std::fabs(b) >= 1e-6f) {
        pRoots[0] = -c / b;
        return 1;
    }
    return 0;
}

float COL_fn_fSweepCircleCircle(const MTH_st_Vector3* pa, const MTH_st_Vector3* va, const MTH_st_Vector3* pb,
                                const MTH_st_Vector3* vb, float ra, float rb)
{
    // Treats A as still and lets B move by the difference of the motions. Returns the fraction of
    // the step at first contact, 1 when there is none.
    const float cx = pb->x - pa->x, cy = pb->y - pa->y;
    const float mx = vb->x - va->x, my = vb->y - va->y;
    // Tested before the overlap, so circles that already overlap may still separate. The negated
    // comparison also sends NaN to 1.
    if (!(mx * cx + my * cy < 0.0f)) return 1.0f;  // moving apart (or not at all)
    const float reach = ra + rb;
    const float c = cx * cx + cy * cy - reach * reach;
    if (c <= 0.0f) return 0.0f;  // touching already
    float roots[2];
    // Solves for the centre distance equal to reach. From (10, 0) moving (-16, 0) with a reach of
    // 2 the roots are 0.5 and 0.75, and the smaller is the first contact.
    const s32 n = COL_fn_lSolveLinearOrQuadratic(mx * mx + my * my, 2.0f * (mx * cx + my * cy), c, roots);
    float best = 1.0f;
    for (s32 i = 0; i < n; ++i)
        if (roots[i] > 0.0f && roots[i] < best) best = roots[i];
    return best;
}

float COL_fn_fSweepCircleSegment(const MTH_st_Vector3* p0, const MTH_st_Vector3* p1, float r, const MTH_st_Vector3* a,
                                 const MTH_st_Vector3* b, bool bOneSided, bool* pFront)
{
    // Finds when the circle reaches the edge's infinite line, then checks that the contact falls
    // within the edge. Returns a fraction of the way from p0 to p1, 1 for no hit.
    const float ex = b->x - a->x, ey = b->y - a->y;
    const float len = std::sqrt(ex * ex + ey * ey);
    // Signed distances of the start and the end from the edge's line,
    // positive on its front (left), as in the point test.
    const float inv = len > 0.0f ? 1.0f / len : 0.0f;
    const float s0 = Cross2(ex, ey, p0->x - a->x, p0->y - a->y) * inv;
    const float s1 = Cross2(ex, ey, p1->x - a->x, p1->y - a->y) * inv;
    const bool front = s0 >= 0.0f;
    if (pFront) *pFront = front;
    // An edge without length stops nothing; pFront has been written by now.
    if (len <= 0.0f) return 1.0f;
    // A one-sided edge stops only what comes from its front. A motion that
    // crosses the line is stopped where it first comes within r (a crossing
    // that counted as no hit would let fast circles pass through walls).
    if (bOneSided && !front) return 1.0f;
    // Mirrors the distances of a start behind the line, so both sides share the tests below.
    const float side = front ? 1.0f : -1.0f;
    const float approach = side * (s1 - s0);
    if (!(approach < 0.0f)) return 1.0f;  // moving away from the line or along it
    float t;
    if (side * s0 <= r) {
        t = 0.0f;  // within reach of the line already
    } else {
        // (s0 + t·(s1 - s0))² = r²: the smallest root not below -0.0001.
        float roots[2];
        // From a distance of 5 to -5 with r = 1 the roots are 0.4 and 0.6: the circle touches on
        // the near side at 0.4.
        const float ds = s1 - s0;
        const s32 n = COL_fn_lSolveLinearOrQuadratic(ds * ds, 2.0f * s0 * ds, s0 * s0 - r * r, roots);
        // Starts beyond the step, so t stays above 1 when no root fits.
        t = 2.0f;
        for (s32 i = 0; i < n; ++i)
            if (roots[i] >= -0.0001f && roots[i] < t) t = roots[i];
        if (t > 1.0f) return 1.0f;
        // Roots just below zero come from rounding and count as the start.
        if (t < 0.0f) t = 0.0f;
    }
    // Where the circle meets the line, it must meet the segment; otherwise the
    // nearer end point decides.
    const float hx = p0->x + (p1->x - p0->x) * t - a->x, hy = p0->y + (p1->y - p0->y) * t - a->y;
    // The position of the contact along the edge: 0 at a, 1 at b.
    const float u = (hx * ex + hy * ey) / (len * len);
    if (u >= 0.0f && u <= 1.0f) return t;
    const MTH_st_Vector3* end = u < 0.0f ? a : b;
    // The end point acts as a still circle of radius 0, swept against over the whole motion.
    const V still{0.0f, 0.0f, 0.0f}, motion{p1->x - p0->x, p1->y - p0->y, 0.0f};
    return COL_fn_fSweepCircleCircle(p0, &motion, end, &still, r, 0.0f);
}

// ---------------------------------------------------------------------------
// Set queries.

s32 COL_fn_lCircleHitsOutline(const COL_st_Outline* pstOutline, bool bClosed, const MTH_st_Vector3* pPoint, float radius,
                              u32 ulMask, ENG_st_Array* pHits, COL_st_NearestContact* pNearest)
{
    // Point and outline must share one frame. Returns 1 only if pNearest was improved; entries
    // added to pHits do not affect the result.
    const u32 n = pstOutline->m_stVertices.m_ulCount;
    const COL_st_OutlineVertex* v = Vertices(pstOutline);
    s32 found = 0;
    // Closed: the first edge runs from the last vertex to the first. Open:
    // edges from vertex i - 1 to vertex i.
    for (u32 i = bClosed ? 0 : 1; i < n; ++i) {
        const u32 s = i == 0 ? n - 1 : i - 1;
        if (s == i) continue;  // a one-vertex outline has no edge
        const V a{v[s].x, v[s].y, v[s].z}, b{v[i].x, v[i].y, v[i].z};
        const u16 flags = v[s].m_uwFlags;
        // An edge sharing no bit with the mask is one-sided, so a mask of 0 makes them all
        // one-sided.
        const bool oneSided = (flags & ulMask) == 0;
        float d2;
        V closest;
        bool front;
        if (!COL_fn_bPointSegment(&a, &b, pPoint, radius, oneSided, &d2, &closest, &front)) continue;
        const float ex = b.x - a.x, ey = b.y - a.y;
        const float len = std::sqrt(ex * ex + ey * ey);
        // Scales to unit length and turns the normal towards the side the point is on.
        const float k = (len > 0.0f ? 1.0f / len : 0.0f) * (front ? 1.0f : -1.0f);
        const V normal{-ey * k, ex * k, 0.0f};
        if (pHits) {
            const COL_st_OutlineHit hit{normal, d2, static_cast<s32>(s), pstOutline, flags, static_cast<u8>(front ? 1 : 0)};
            ENG_fn_pArrayPush(pHits, sizeof hit, &hit);
        }
        // Two-sided edges are reported through pHits alone. The caller must set m_fDistanceSq to
        // its search limit beforehand, as only smaller values replace it.
        if (oneSided && pNearest && d2 < pNearest->m_fDistanceSq) {
            pNearest->m_fDistanceSq = d2;
            pNearest->m_stPoint = closest;
            pNearest->m_stNormal = normal;
            found = 1;
        }
    }
    return found;
}

namespace {

s32 CircleHitsOneSet(const COL_st_VolumeSet* s, const V& p, float radius, const GEO_st_Box& box, u32 mask, ENG_st_Array* pHits,
                     COL_st_NearestContact* pNearest)
{
    s32 found = 0;
    for (u32 a = 0; a < COL_C_ulOutlineArrays; ++a) {
        // Arrays 0 and 2 hold closed outlines, the others open ones.
        const bool closed = a == 0 || a == 2;
        const COL_st_Outline* o = Outlines(s, a);
        for (u32 i = 0; i < s->m_astOutlines[a].m_ulCount; ++i) {
            // The query box must already allow for the radius, or edges within reach would be
            // skipped.
            if (!GEO_fn_bBoxesOverlapXY(&o[i].m_stBox, &box)) continue;
            found |= COL_fn_lCircleHitsOutline(&o[i], closed, &p, radius, mask, pHits, pNearest);
        }
    }
    return found;
}

}  // namespace

s32 COL_fn_lCircleHitsSet(const COL_st_VolumeSet* pstSet, const MTH_st_Vector3* pPoint, float radius,
                          const GEO_st_Box* pQueryBox, u32 ulMask, ENG_st_Array* pHits, COL_st_NearestContact* pNearest,
                          bool bFollowLinks)
{
    // Point and box are relative to this set's origin.
    s32 found = CircleHitsOneSet(pstSet, *pPoint, radius, *pQueryBox, ulMask, pHits, pNearest);
    if (!bFollowLinks) return found;
    COL_st_Link** links = Links(pstSet);
    // Goes one link deep: the links of a neighbouring set are not followed.
    for (u32 i = 0; i < pstSet->m_stLinks.m_ulCount; ++i) {
        const COL_st_Link* l = links[i];
        const bool first = l->m_pstFirst == pstSet;
        const COL_st_VolumeSet* other = first ? l->m_pstSecond : l->m_pstFirst;
        // A set linked to itself has been searched above.
        if (other == pstSet) continue;
        // Into the other set's frame: its origin lies `offset` further on.
        const float sign = first ? -1.0f : 1.0f;
        // With a stored offset of 15, x = 20 in the first set becomes 5 in the second; going from
        // second to first adds 15 instead.
        const V shift{l->m_afOffset[0] * sign, l->m_afOffset[1] * sign, 0.0f};
        V p = *pPoint;
        Shift(&p, shift, 1.0f);
        GEO_st_Box box = *pQueryBox;
        Shift(&box.m_stMin, shift, 1.0f);
        Shift(&box.m_stMax, shift, 1.0f);
        // A nonzero result means pNearest was given and its point was just written in the other
        // set's frame. Normals and distances are the same in both frames, so the point alone is
        // moved back.
        if (CircleHitsOneSet(other, p, radius, box, ulMask, pHits, pNearest)) {
            Shift(&pNearest->m_stPoint, shift, -1.0f);  // back into this set's frame
            found = 1;
        }
    }
    return found;
}

float COL_fn_fSweepCircleThroughSet(const COL_st_VolumeSet* pstSet, const MTH_st_Vector3* pStart, const MTH_st_Vector3* pEnd,
                                    float radius, const GEO_st_Box* pSweptBox, u32 ulMask, MTH_st_Vector3* pNormal)
{
    // Start, end and box are relative to the set's origin, and the box must cover the whole swept
    // circle. Links are not followed. A return of 1 means no hit, with pNormal left as it was.
    float best = 1.0f;
    for (u32 a = 0; a < COL_C_ulOutlineArrays; ++a) {
        const bool closed = a == 0 || a == 2;
        const COL_st_Outline* o = Outlines(pstSet, a);
        for (u32 k = 0; k < pstSet->m_astOutlines[a].m_ulCount; ++k) {
            if (!GEO_fn_bBoxesOverlapXY(&o[k].m_stBox, pSweptBox)) continue;
            const u32 n = o[k].m_stVertices.m_ulCount;
            const COL_st_OutlineVertex* v = Vertices(&o[k]);
            for (u32 i = closed ? 0 : 1; i < n; ++i) {
                const u32 s = i == 0 ? n - 1 : i - 1;
                if (s == i) continue;
                const V ea{v[s].x, v[s].y, v[s].z}, eb{v[i].x, v[i].y, v[i].z};
                bool front;
                const float t = COL_fn_fSweepCircleSegment(pStart, pEnd, radius, &ea, &eb, (v[s].m_uwFlags & ulMask) == 0, &front);
                // On equal times the edge found first keeps its normal.
                if (!(t < best)) continue;
                best = t;
                if (pNormal) {
                    const float ex = eb.x - ea.x, ey = eb.y - ea.y;
                    const float len = std::sqrt(ex * ex + ey * ey);
                    // Unit normal of the edge, turned towards the side the motion started on, also
                    // when the circle met an end point.
                    const float kk = (len > 0.0f ? 1.0f / len : 0.0f) * (front ? 1.0f : -1.0f);
                    *pNormal = V{-ey * kk, ex * kk, 0.0f};
                }
            }
        }
    }
    return best;
}
