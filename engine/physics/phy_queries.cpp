/*
 * Casts rays into the world's runtime scene and keeps the results by thread slot, where a lock, a
 * hit collector, an overlap collector and a last hit stand side by side. A cast takes its slot's
 * lock, then reads the scene pointer, checks its arguments and calls the runtime. The all-hits
 * cast is called back for its hits, turns them into 68-byte records, filters them and sorts the
 * slot's list by distance. Results outlive the lock and stay until a later cast overwrites them or
 * the collectors are cleared. The locks must exist before the first cast, which is refused without
 * them.
 */
#include "engine/physics/phy_queries.h"

#include "engine/foundation/eng_processor.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/physics/phy_actors.h"
#include "engine/physics/phy_convert.h"
#include "engine/physics/phy_world.h"
#include "engine/world/gao_identity.h"
#include "engine/world/col_module.h"
#include "engine/world/col_zone.h"
#include "engine/world/col_zone_record.h"
#include "engine/world/gao_object.h"
#include "engine/world/wor_activation.h"
#include "trov/core/trov_cell.h"
#include "trov/core/trov_float_cast.h"
#include "trov/core/trov_memory.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <mutex>

namespace {

// One lock record per thread slot: the main thread and the frame workers
// take slots 0 to 7, other engine threads the shared slots above them.
struct LockRecord {
    // Recursive, so a thread that already holds its slot, or a writer that holds them all, can
    // start a query without blocking on itself.
    std::recursive_mutex m_oLock;
};
// Null before creation, after deletion and when the allocation failed; SlotLock then holds nothing
// and the casts report no hit.
LockRecord* s_pstLocks = nullptr;  // ENG_C_ulThreadSlots records

PHY_st_HitCollector s_astHits[ENG_C_ulThreadSlots];
PHY_st_OverlapCollector s_astOverlaps[ENG_C_ulThreadSlots];
// Filled by PHY_fn_pRaycastClosest when it finds a shape with a record; a miss leaves the earlier
// hit in place.
NxRaycastHit s_astLastHit[ENG_C_ulThreadSlots];

constexpr f32 kMinLength = 0.0001f;
constexpr f32 kFarAway = 1e20f;

// The calling thread's slot and its lock held for the scope; not held (and
// the query refused) for a thread without a slot.
class SlotLock {
public:
    SlotLock()
    {
        const s32 l = ENG_fn_lGetThreadSlot();
        // A refused thread leaves m_lSlot at -1, which the destructor and bHeld test, so a lock
        // that was not taken is not given back.
        if (l < 0 || static_cast<u32>(l) >= ENG_C_ulThreadSlots || !s_pstLocks)
            return;
        m_lSlot = l;
        s_pstLocks[l].m_oLock.lock();
    }
    ~SlotLock()
    {
        if (m_lSlot >= 0)
            s_pstLocks[m_lSlot].m_oLock.unlock();
    }
    // A copy would unlock the same mutex a second time at the end of its scope.
    SlotLock(const SlotLock&) = delete;
    SlotLock& operator=(const SlotLock&) = delete;
    bool bHeld() const { return m_lSlot >= 0; }
    s32 lSlot() const { return m_lSlot; }

private:
    s32 m_lSlot = -1;
};

NxScene* Scene()
{
    PHY_st_World* w = PHY_fn_pstGetWorld();
    return w ? w->m_pScene : nullptr;
}


// Writes the lowest byte first whatever the machine's own order, and needs no alignment:
// 0x11223344 is stored as 44 33 22 11.
void Put32(u8* p, u32 v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<u8>(v >> (8 * i));
}
// The top byte is widened to u32 before its shift, as a byte of 0x80 or more would otherwise be
// shifted into the sign bit of an int.
u32 Get32(const u8* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<u32>(p[3]) << 24); }
void PutF(u8* p, f32 f) { Put32(p, std::bit_cast<u32>(f)); }
// The eight codes fill bytes 52 to 67, two bytes apiece: code 3 lies at 58 and 59. A null source
// writes 0xFFFF to all eight, the mark of a hit without codes.
void PutCodes(u8* p, const u16* puw)
{
    for (int k = 0; k < 8; ++k) {
        const u16 uw = puw ? puw[k] : 0xFFFF;
        p[52 + 2 * k] = static_cast<u8>(uw);
        p[53 + 2 * k] = static_cast<u8>(uw >> 8);
    }
}

// Mesh n of the object's stored zone set; null when there is none.
const COL_st_CollisionMesh* ZoneSetMesh(const GAO_st_GameObject* o, u32 n)
{
    return GAO_fn_pstGetZoneSetMesh(o, n);
}

// Null sends a hit without a face index to the terrain test in PHY_fn_pHitFromRaycast, so both the
// identity flag and the extended record are checked before the list is read.
const COL_st_ZoneList* ZoneList(const GAO_st_GameObject* o)
{
    if (!(o->m_ulIdentityFlags & GAO_C_ulZoneList) || !o->m_pstExtended)
        return nullptr;
    return o->m_pstExtended->m_pstZoneList;
}

// An object is the terrain when the record it points to has bit 0x80 of its
// first word set.
bool IsTerrain(const GAO_st_GameObject* o) { return o->m_pstVisual && (o->m_pstVisual->m_ulFlags & GAO_C_ulVisualFlag80); }

bool Leaving(const GAO_st_GameObject* o) { return o && (o->m_ucActivityFlags & PHY_C_ucObjectLeaving); }

// Makes room for one more record by doubling: 8, 16, 32 and so on. When the allocator fails, the
// list keeps its old block and capacity, and the caller drops the hit.
bool GrowHits(PHY_st_HitList& l)
{
    if (l.m_ulCount < l.m_ulCapacity)
        return true;
    const u32 ulCap = l.m_ulCapacity ? l.m_ulCapacity * 2 : 8;
    void* p = Trov::GetDefaultAllocator()->ReallocAligned(l.m_pData, ulCap * PHY_C_ulRayHitSize, 16);
    if (!p)
        return false;
    l.m_pData = static_cast<PHY_st_RayHit*>(p);
    l.m_ulCapacity = ulCap;
    return true;
}

class AllHitsReport : public NxUserRaycastReport {
public:
    explicit AllHitsReport(PHY_st_HitCollector& c) : m_c(c) {}
    // Called by the runtime for the shapes along the ray, in no useful order. Returning true asks
    // it to go on, so a rejected hit skips only itself and does not end the cast.
    bool onHit(const NxRaycastHit& h) override
    {
        PHY_st_RayHit stHit;
        PHY_st_ShapeRecord* r = PHY_fn_pHitFromRaycast(&h, &stHit);
        if (!r || !(stHit.m_aucBytes[49] & PHY_C_ucHitValid))
            return true;
        // The list names game objects, so one entry hides all the shapes of that object.
        for (u32 i = 0; i < m_c.m_ucIgnoreCount && m_c.m_ppIgnore; ++i)
            if (m_c.m_ppIgnore[i] == r->m_pstOwner)
                return true;
        // Mask B is matched with the shape's word 0 and mask A with word 1; one common bit in
        // either pair is enough.
        if (!((r->m_aulMask[0] & m_c.m_ulMaskB) || (r->m_aulMask[1] & m_c.m_ulMaskA)))
            return true;
        if (!GrowHits(m_c.m_stList))
            return true;
        m_c.m_stList.m_pData[m_c.m_stList.m_ulCount++] = stHit;
        ++m_c.m_ulHitCount;
        return true;
    }

private:
    PHY_st_HitCollector& m_c;
};

// Length and direction of a query: the direction is normalised unless it is
// too short to be.
NxVec3 Direction(const MTH_st_Vector3* p, f32* pfLength)
{
    // The length is the reach of the cast, so it is taken before normalising: (0, 0, -5) gives
    // direction (0, 0, -1) and a reach of 5.
    NxVec3 d = PHY_fn_stToRuntime(*p);
    *pfLength = d.magnitude();
    if (*pfLength >= kMinLength)
        d = d * (1.0f / *pfLength);
    return d;
}

// Start-to-end rejections shared by the segment queries.
bool Segment(const MTH_st_Vector3* a, const MTH_st_Vector3* b, NxVec3* pDir, f32* pfLength)
{
    const NxVec3 d = PHY_fn_stToRuntime(*b) - PHY_fn_stToRuntime(*a);
    // Written as a negated "less than" so that a NaN coordinate, which fails every comparison, is
    // rejected along with the huge ones.
    if (!(std::fabs(d.x) < kFarAway && std::fabs(d.y) < kFarAway && std::fabs(d.z) < kFarAway))
        return false;
    *pfLength = d.magnitude();
    if (*pfLength < kMinLength)
        return false;
    *pDir = d * (1.0f / *pfLength);
    return true;
}

}  // namespace

// ---------------------------------------------------------------- locks
void PHY_fn_vCreateQueryLocks()
{
    if (s_pstLocks)
        return;
    // The block is raw memory, so the mutexes are constructed in place below and destroyed by hand
    // in PHY_fn_vDeleteQueryLocks. The pointer is set before they are constructed: no other thread
    // may query until this returns.
    void* p = ENG_fn_pAlignedAlloc16(sizeof(LockRecord) * ENG_C_ulThreadSlots);
    if (!p)
        return;
    s_pstLocks = static_cast<LockRecord*>(p);
    for (u32 i = 0; i < ENG_C_ulThreadSlots; ++i)
        new (&s_pstLocks[i]) LockRecord();
}

void PHY_fn_vDeleteQueryLocks()
{
    if (!s_pstLocks)
        return;
    for (u32 i = 0; i < ENG_C_ulThreadSlots; ++i)
        s_pstLocks[i].~LockRecord();
    ENG_fn_vAlignedFree16(s_pstLocks);
    s_pstLocks = nullptr;
    // Forgets the last hits too; the loop below then frees the buffers, which clearing alone
    // keeps.
    PHY_fn_vClearCollectors();
    for (u32 i = 0; i < ENG_C_ulThreadSlots; ++i) {
        Trov::Free(s_astHits[i].m_stList.m_pData);
        // Back to a null pointer and capacity 0, so a later growth starts afresh and a second
        // deletion has nothing to free twice.
        s_astHits[i] = PHY_st_HitCollector{};
        Trov::Free(s_astOverlaps[i].m_pucEntries);
        s_astOverlaps[i] = PHY_st_OverlapCollector{};
    }
}

// The fixed order keeps two writers from each holding a lock the other waits for. While the locks
// are held, casts on other threads wait in SlotLock.
void PHY_fn_vEnterAllQueryLocks()
{
    if (s_pstLocks)
        for (u32 i = 0; i < ENG_C_ulThreadSlots; ++i)
            s_pstLocks[i].m_oLock.lock();
}

// Must run on the thread that entered, once for every entry, because the recursive locks count
// their holds.
void PHY_fn_vLeaveAllQueryLocks()
{
    if (s_pstLocks)
        for (u32 i = 0; i < ENG_C_ulThreadSlots; ++i)
            s_pstLocks[i].m_oLock.unlock();
}

// ---------------------------------------------------------------- collectors
PHY_st_HitCollector* PHY_fn_pstGetHitCollector()
{
    const s32 l = ENG_fn_lGetThreadSlot();
    return l >= 0 && static_cast<u32>(l) < ENG_C_ulThreadSlots ? &s_astHits[l] : nullptr;
}

PHY_st_OverlapCollector* PHY_fn_pstGetOverlapCollector()
{
    const s32 l = ENG_fn_lGetThreadSlot();
    return l >= 0 && static_cast<u32>(l) < ENG_C_ulThreadSlots ? &s_astOverlaps[l] : nullptr;
}

const NxRaycastHit* PHY_fn_pstGetLastHit()
{
    const s32 l = ENG_fn_lGetThreadSlot();
    return l >= 0 && static_cast<u32>(l) < ENG_C_ulThreadSlots ? &s_astLastHit[l] : nullptr;
}

void PHY_fn_vClearCollectors()
{
    // Only the counts are reset; buffers and capacities stay for the next query.
    for (u32 i = 0; i < ENG_C_ulThreadSlots; ++i) {
        s_astHits[i].m_stList.m_ulCount = 0;
        s_astHits[i].m_ulHitCount = 0;
        s_astOverlaps[i].m_ulCount = 0;
        // The last hit names a shape of the world that goes.
        s_astLastHit[i] = NxRaycastHit{};
    }
}

void PHY_fn_vCollectOverlaps(u32 ulCount, NxShape* const* ppShapes)
{
    // Works on the calling thread's collector without taking a lock itself. Entries are appended,
    // so several batches add up until the count is reset.
    PHY_st_OverlapCollector* c = PHY_fn_pstGetOverlapCollector();
    if (!c || !ppShapes)
        return;
    for (u32 i = 0; i < ulCount; ++i) {
        auto* r = ppShapes[i] ? static_cast<PHY_st_ShapeRecord*>(ppShapes[i]->userData) : nullptr;
        GAO_st_GameObject* o = r ? r->m_pstOwner : nullptr;
        if (!o || Leaving(o))
            continue;
        const u32 ulCell = Trov::PointerToCell(o);
        bool bListed = false;
        // Duplicates are found by object, not by shape: when two shapes of one object overlap,
        // only the first is listed, unless m_ucKeepDuplicates is set.
        for (u32 k = 0; !c->m_ucKeepDuplicates && k < c->m_ulCount && !bListed; ++k)
            bListed = Get32(c->m_pucEntries + k * PHY_C_ulOverlapEntrySize) == ulCell;
        if (bListed)
            continue;
        if (c->m_ulCount == c->m_ulCapacity) {
            const u32 ulCap = c->m_ulCapacity ? c->m_ulCapacity * 2 : 16;
            void* p = Trov::GetDefaultAllocator()->ReallocAligned(c->m_pucEntries, ulCap * PHY_C_ulOverlapEntrySize, 16);
            // Entries gathered so far stay valid; the rest of the batch is dropped.
            if (!p)
                return;
            c->m_pucEntries = static_cast<u8*>(p);
            c->m_ulCapacity = ulCap;
        }
        u8* e = c->m_pucEntries + c->m_ulCount * PHY_C_ulOverlapEntrySize;
        Put32(e, ulCell);
        // Index 255 marks a shape that does not come from a zone list. Byte 4 then holds the zone
        // set index and byte 6 is 0; otherwise they hold the zone list index and 1.
        const bool bZoneSet = r->m_ucZoneListIndex == 255;
        e[4] = bZoneSet ? r->m_ucZoneSetIndex : r->m_ucZoneListIndex;
        e[5] = r->m_ucShapeIndex;
        e[6] = bZoneSet ? 0 : 1;
        e[7] = 0;
        ++c->m_ulCount;
    }
}

// ---------------------------------------------------------------- hit records
PHY_st_ShapeRecord* PHY_fn_pHitFromRaycast(const NxRaycastHit* h, PHY_st_RayHit* pOut)
{
    // The output is zeroed first, so a refused hit reads as flags 0. Point, normal, object,
    // distance and blank codes are common to all hits; the branches below then add codes from a
    // mesh triangle, the terrain or a zone.
    u8* b = pOut->m_aucBytes;
    std::memset(b, 0, PHY_C_ulRayHitSize);
    auto* r = h->shape ? static_cast<PHY_st_ShapeRecord*>(h->shape->userData) : nullptr;
    if (!r)
        return nullptr;
    GAO_st_GameObject* o = r->m_pstOwner;
    if (Leaving(o))
        return nullptr;
    PutF(b + 0, h->worldImpact.x);
    PutF(b + 4, h->worldImpact.y);
    PutF(b + 8, h->worldImpact.z);
    PutF(b + 12, h->worldNormal.x);
    PutF(b + 16, h->worldNormal.y);
    PutF(b + 20, h->worldNormal.z);
    Put32(b + 24, Trov::PointerToCell(o));
    PutF(b + 36, h->distance);
    PutCodes(b, nullptr);
    b[49] = PHY_C_ucHitValid;
    bool bFinish = false;
    // A face index means a triangle mesh was hit, so the codes come from the triangle of that
    // number in the object's zone set mesh.
    if (h->flags & NX_RAYCAST_FACE_INDEX) {
        Put32(b + 28, h->faceID);
        Put32(b + 32, h->internalFaceID);
        PutF(b + 40, h->u);
        PutF(b + 44, h->v);
        b[48] = r->m_ucZoneSetIndex;
        const COL_st_CollisionMesh* m = o ? ZoneSetMesh(o, r->m_ucZoneSetIndex) : nullptr;
        if (m && h->faceID < m->m_uwTriangleCount)
            PutCodes(b, PHY_fn_puwMeshCodeEntry(m, h->faceID));
        bFinish = true;
    } else if (o && !ZoneList(o)) {
        // This branch leaves bFinish false, so zone and shape index stay 0 and the normal flag is
        // not set, though the normal itself is stored.
        if (IsTerrain(o)) {
            b[49] |= PHY_C_ucHitTerrain;
            if (const ENV_st_Terrain* t = PHY_fn_pstGetCurrentTerrain(); t && t->m_fCellSize > 0) {
                // The cell under the impact, clamped to the terrain's grid.
                const f32 fLast = static_cast<f32>(t->m_ulCells);
                // With a cell size of 2, an impact at x = 7 gives 3.5; an impact outside the grid
                // is brought back to its edge.
                const f32 fx = Trov::ClampFloat(h->worldImpact.x / t->m_fCellSize, 0.0f, fLast, 0.0f);
                const f32 fy = Trov::ClampFloat(h->worldImpact.y / t->m_fCellSize, 0.0f, fLast, 0.0f);
                const u8 ucLayer =
                    PHY_fn_ucTerrainLayerByte(t, Trov::FloatToInt<u32>(fx), Trov::FloatToInt<u32>(fy));
                if (const u16* c = PHY_fn_puwTerrainCodes(t, ucLayer))
                    PutCodes(b, c);
            }
        }
    } else if (o) {
        // Primitive shapes of a zone list carry their codes in the zone itself. The index is
        // checked against the list before use; on failure the codes stay 0xFFFF.
        b[49] = PHY_C_ucHitValid | PHY_C_ucHitZoneList;
        b[48] = r->m_ucZoneListIndex;
        const COL_st_ZoneList* l = ZoneList(o);
        if (l && r->m_ucZoneListIndex < l->m_uwZoneCount && l->m_ppZones && l->m_ppZones[r->m_ucZoneListIndex])
            PutCodes(b, static_cast<const COL_st_Zone*>(l->m_ppZones[r->m_ucZoneListIndex])->m_stTail.m_auwCodes);
        bFinish = true;
    }
    if (bFinish) {
        if (h->flags & NX_RAYCAST_NORMAL)
            b[49] |= PHY_C_ucHitNormal;
        b[50] = r->m_ucShapeIndex;
    }
    return r;
}

MTH_st_Vector3 PHY_fn_stHitPoint(const PHY_st_RayHit* p)
{
    return {std::bit_cast<f32>(Get32(p->m_aucBytes)), std::bit_cast<f32>(Get32(p->m_aucBytes + 4)),
            std::bit_cast<f32>(Get32(p->m_aucBytes + 8))};
}
MTH_st_Vector3 PHY_fn_stHitNormal(const PHY_st_RayHit* p)
{
    return {std::bit_cast<f32>(Get32(p->m_aucBytes + 12)), std::bit_cast<f32>(Get32(p->m_aucBytes + 16)),
            std::bit_cast<f32>(Get32(p->m_aucBytes + 20))};
}
f32 PHY_fn_fHitDistance(const PHY_st_RayHit* p) { return std::bit_cast<f32>(Get32(p->m_aucBytes + 36)); }
u32 PHY_fn_ulHitObject(const PHY_st_RayHit* p) { return Get32(p->m_aucBytes + 24); }
u32 PHY_fn_ulHitFace(const PHY_st_RayHit* p) { return Get32(p->m_aucBytes + 28); }
u8 PHY_fn_ucHitZone(const PHY_st_RayHit* p) { return p->m_aucBytes[48]; }
u8 PHY_fn_ucHitFlags(const PHY_st_RayHit* p) { return p->m_aucBytes[49]; }
u8 PHY_fn_ucHitShape(const PHY_st_RayHit* p) { return p->m_aucBytes[50]; }
u16 PHY_fn_uwHitCode(const PHY_st_RayHit* p, u32 k)
{
    // k must be 0 to 7: column 7 ends at byte 67, the last of the record.
    return static_cast<u16>(p->m_aucBytes[52 + 2 * k] | (p->m_aucBytes[53 + 2 * k] << 8));
}

// ---------------------------------------------------------------- queries
bool PHY_fn_bSegmentAccepted(const MTH_st_Vector3* pStart, const MTH_st_Vector3* pEnd)
{
    NxVec3 d;
    f32 fLength;
    return pStart && pEnd && Segment(pStart, pEnd, &d, &fLength);
}

bool PHY_fn_bRaycastAny(const MTH_st_Vector3* pDir, const MTH_st_Vector3* pOrigin, u32 ulMask)
{
    SlotLock oLock;
    NxScene* s = Scene();
    if (!oLock.bHeld() || !s || !pDir || !pOrigin)
        return false;
    f32 fLength;
    const NxVec3 d = Direction(pDir, &fLength);
    NxGroupsMask g;
    g.bits2 = ulMask;
    return s->raycastAnyShape(NxRay(PHY_fn_stToRuntime(*pOrigin), d), NX_ALL_SHAPES, 0xFFFFFFFF, fLength, &g);
}

s32 PHY_fn_lRaycast(const MTH_st_Vector3* pStart, const MTH_st_Vector3* pEnd, WOR_st_World*, u32 ulMaskA,
                    u32 ulMaskB, GAO_st_GameObject* const* ppIgnore, u8 ucIgnoreCount)
{
    // The lock is taken before the scene is read, so a writer holding all the locks cannot replace
    // the scene in between.
    SlotLock oLock;
    NxScene* s = Scene();
    if (!oLock.bHeld() || !s || !pStart || !pEnd)
        return 0;
    PHY_st_HitCollector& c = s_astHits[oLock.lSlot()];
    c.m_ulMaskA = ulMaskA;
    c.m_ulMaskB = ulMaskB;
    c.m_ppIgnore = ppIgnore;
    c.m_ucIgnoreCount = ucIgnoreCount;
    c.m_ulHitCount = 0;
    // Emptied before the segment test, so a segment that is too short or too long leaves no hits
    // of an earlier cast behind.
    c.m_stList.m_ulCount = 0;
    NxVec3 d;
    f32 fLength;
    if (!Segment(pStart, pEnd, &d, &fLength))
        return 0;
    NxGroupsMask g;
    // The same pairing as in the report's own test: B goes to the third mask word and A to the
    // fourth.
    g.bits2 = ulMaskB;
    g.bits3 = ulMaskA;
    AllHitsReport oReport(c);
    s->raycastAllShapes(NxRay(PHY_fn_stToRuntime(*pStart), d), oReport, NX_ALL_SHAPES, 0xFFFFFFFF, fLength, 127, &g);
    // The runtime reports hits unordered. The stable sort keeps hits at equal distance in the
    // order they were reported.
    std::stable_sort(c.m_stList.m_pData, c.m_stList.m_pData + c.m_stList.m_ulCount,
                     [](const PHY_st_RayHit& a, const PHY_st_RayHit& b) {
                         return PHY_fn_fHitDistance(&a) < PHY_fn_fHitDistance(&b);
                     });
    return static_cast<s32>(c.m_ulHitCount);
}

PHY_st_ShapeRecord* PHY_fn_pRaycastClosest(const MTH_st_Vector3* pDir, const MTH_st_Vector3* pOrigin, WOR_st_World*,
                                           MTH_st_Vector3* pPoint)
{
    // Zeroed before the first return, so a refused or missed cast gives the origin and not a stale
    // point.
    if (pPoint)
        *pPoint = MTH_st_Vector3{0, 0, 0};
    SlotLock oLock;
    NxScene* s = Scene();
    if (!oLock.bHeld() || !s || !pDir || !pOrigin)
        return nullptr;
    f32 fLength;
    const NxVec3 d = Direction(pDir, &fLength);
    NxGroupsMask g;
    g.bits2 = 1;
    NxRaycastHit h;
    NxShape* pShape = s->raycastClosestShape(NxRay(PHY_fn_stToRuntime(*pOrigin), d), NX_ALL_SHAPES, h, 0xFFFFFFFF, fLength, 127, &g);
    auto* r = pShape ? static_cast<PHY_st_ShapeRecord*>(pShape->userData) : nullptr;
    if (!r)
        return nullptr;
    if (pPoint)
        *pPoint = MTH_st_Vector3{h.worldImpact.x, h.worldImpact.y, h.worldImpact.z};
    s_astLastHit[oLock.lSlot()] = h;
    return r;
}

bool PHY_fn_bRaycastClosestSegment(const MTH_st_Vector3* pStart, const MTH_st_Vector3* pEnd, MTH_st_Vector3* pPoint,
                                   MTH_st_Vector3* pNormal)
{
    SlotLock oLock;
    NxScene* s = Scene();
    if (!oLock.bHeld() || !s || !pStart || !pEnd)
        return false;
    NxVec3 d;
    f32 fLength;
    if (!Segment(pStart, pEnd, &d, &fLength))
        return false;
    NxGroupsMask g;
    g.bits2 = 1;
    NxRaycastHit h;
    NxShape* pShape = s->raycastClosestShape(NxRay(PHY_fn_stToRuntime(*pStart), d), NX_ALL_SHAPES, h, 0xFFFFFFFF, fLength, 71, &g);
    // On failure the point and normal are left as the caller had them. A hit is not kept as the
    // thread's last hit, unlike in PHY_fn_pRaycastClosest.
    if (!pShape || !pShape->userData)
        return false;
    if (pPoint)
        *pPoint = MTH_st_Vector3{h.worldImpact.x, h.worldImpact.y, h.worldImpact.z};
    if (pNormal)
        *pNormal = MTH_st_Vector3{h.worldNormal.x, h.worldNormal.y, h.worldNormal.z};
    return true;
}
