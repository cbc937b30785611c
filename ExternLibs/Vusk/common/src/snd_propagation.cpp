// The propagation manager: its zone map, the listener and object checks, the
// inaudibility distance of zone objects and the openings they are heard
// through.
#include "snd_spatial_memory.h"
#include "snd_zones_internal.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_engine_hooks.h"

#include "trov/core/trov_format.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// Keeps a single propagation manager and works out which openings of an object's zone reach that
// object in a straight line over the ground plane. Creation copies the game's walls and openings
// into memory the manager owns and sorts the walls into slabs along x, so a line test looks at
// nearby walls. Listener and object checks ask the game for a position and zone and note whether
// the place moved. A move, a zone change or a larger inaudibility distance makes the next query
// rebuild the object's opening list; otherwise the stored list is returned. Queries hold the
// manager's own lock, while creation and destruction run under the sound lock.
SND_st_PropagationManager* g_pManager = nullptr;

// A move counts when it is strictly larger than the limit on one axis: a step of exactly 0.5 in x
// is still the same place.
constexpr f32 C_fMoveXY = 0.5f;
constexpr f32 C_fMoveZ = 0.2f;
constexpr u32 C_ulOpeningGrowth = 32;
// This is a fraction of the wall's length, not a distance: on a wall 10 units long it leaves out
// 0.0001 units at each end.
constexpr f32 C_fWallEndTolerance = 1e-5f;

// The slab bounds are the sorted distinct x of the wall ends; each slab lists
// the walls whose x range covers it.
bool BuildSlabs(SND_st_PropagationManager* pManager)
{
    SND_st_ZoneSlabs& slabs = pManager->m_stSlabs;
    const u32 ulWalls = pManager->m_ulWallCount;
    // Without walls the slab arrays are not allocated, which is why CrossesAnyWall must test the
    // wall count before it reads them.
    if (ulWalls == 0)
        return true;
    slabs.m_afBounds = static_cast<f32*>(SND_fn_pAlloc(2 * ulWalls * sizeof(f32)));
    if (!slabs.m_afBounds)
        return false;
    for (u32 i = 0; i < ulWalls; ++i) {
        slabs.m_afBounds[2 * i] = pManager->m_astWalls[i].x1;
        slabs.m_afBounds[2 * i + 1] = pManager->m_astWalls[i].x2;
    }
    std::sort(slabs.m_afBounds, slabs.m_afBounds + 2 * ulWalls);
    slabs.m_ulBoundCount = static_cast<u32>(std::unique(slabs.m_afBounds, slabs.m_afBounds + 2 * ulWalls) -
                                            slabs.m_afBounds);
    // A single bound means that all walls lie on one x. One slab of zero width then holds them,
    // and CrossesAnyWall repeats this rule, so both must change together.
    const u32 ulSlabs = slabs.m_ulBoundCount > 1 ? slabs.m_ulBoundCount - 1 : 1;
    // The extra entry closes the last slab, so the walls of slab s run from m_aulFirst[s] up to
    // m_aulFirst[s + 1]. Walls over x 0..4 and 6..10 give the bounds 0, 4, 6, 10, the starts 0, 1,
    // 3, 4 and the wall list 0, 0, 1, 1.
    slabs.m_aulFirst = static_cast<u32*>(SND_fn_pAlloc((ulSlabs + 1) * sizeof(u32)));
    // Sized for the worst case, in which every wall is listed in every slab.
    slabs.m_aulWalls = static_cast<u32*>(SND_fn_pAlloc(ulSlabs * ulWalls * sizeof(u32)));
    if (!slabs.m_aulFirst || !slabs.m_aulWalls)
        return false;
    u32 ulUsed = 0;
    for (u32 s = 0; s < ulSlabs; ++s) {
        slabs.m_aulFirst[s] = ulUsed;
        const f32 fLow = slabs.m_afBounds[s];
        const f32 fHigh = slabs.m_ulBoundCount > 1 ? slabs.m_afBounds[s + 1] : fLow;
        for (u32 i = 0; i < ulWalls; ++i) {
            const SND_st_ZoneWall& w = pManager->m_astWalls[i];
            // Both comparisons include equality, so a wall that just touches a bound is listed on
            // both sides of it. A wall standing upright on a bound is found from either slab.
            if (std::min(w.x1, w.x2) <= fHigh && std::max(w.x1, w.x2) >= fLow)
                slabs.m_aulWalls[ulUsed++] = i;
        }
    }
    slabs.m_aulFirst[ulSlabs] = ulUsed;
    return true;
}

// Fills the manager from the game's map. No map at all is valid and gives a manager without walls
// or openings. On failure the parts already allocated stay in the manager, and the caller must
// release them with FreeManager.
bool CopyMap(SND_st_PropagationManager* pManager, const SND_st_ZoneMap* pMap)
{
    if (!pMap)
        return true;
    if (pMap->ulWallCount) {
        if (!pMap->pWalls)
            return false;
        pManager->m_astWalls = static_cast<SND_st_ZoneWall*>(SND_fn_pAlloc(pMap->ulWallCount * sizeof(SND_st_ZoneWall)));
        if (!pManager->m_astWalls)
            return false;
        std::memcpy(pManager->m_astWalls, pMap->pWalls, pMap->ulWallCount * sizeof(SND_st_ZoneWall));
        pManager->m_ulWallCount = pMap->ulWallCount;
    }
    if (pMap->ulGroupCount) {
        if (!pMap->pGroups)
            return false;
        // A first pass checks the groups and totals their openings, so that everything fits in one
        // allocation.
        u32 ulOpenings = 0;
        for (u32 g = 0; g < pMap->ulGroupCount; ++g) {
            if (pMap->pGroups[g].ulCount && !pMap->pGroups[g].pOpenings)
                return false;
            ulOpenings += pMap->pGroups[g].ulCount;
        }
        const u32 ulBytes =
            pMap->ulGroupCount * sizeof(SND_st_ZoneOpeningGroup) + ulOpenings * sizeof(SND_st_ZoneOpening);
        auto* pBlock = static_cast<SND_st_ZoneOpeningGroup*>(SND_fn_pAlloc(ulBytes));
        if (!pBlock)
            return false;
        // The openings follow the group array in the same block. With groups of 3 and 1 openings,
        // the first group points at opening 0 and the second at opening 3, and one free releases
        // all of it.
        auto* pOpenings = reinterpret_cast<SND_st_ZoneOpening*>(pBlock + pMap->ulGroupCount);
        for (u32 g = 0; g < pMap->ulGroupCount; ++g) {
            pBlock[g] = pMap->pGroups[g];
            if (pMap->pGroups[g].ulCount)
                std::memcpy(pOpenings, pMap->pGroups[g].pOpenings, pMap->pGroups[g].ulCount * sizeof(SND_st_ZoneOpening));
            // The copied group still holds the caller's pointer, so it is turned to the manager's
            // own copy. Without this the groups would depend on the caller's map staying alive.
            pBlock[g].pOpenings = pOpenings;
            pOpenings += pMap->pGroups[g].ulCount;
        }
        pManager->m_astGroups = pBlock;
        pManager->m_ulGroupCount = pMap->ulGroupCount;
    }
    // Must come last, as the slabs are built from the copied walls and their count.
    return BuildSlabs(pManager);
}

// Also clears up a manager whose map copy failed half way. It does not touch the object and type
// lists, so those must be emptied beforehand. The openings go with m_astGroups, whose block they
// share.
void FreeManager(SND_st_PropagationManager* pManager)
{
    SND_fn_vFree(pManager->m_astWalls);
    SND_fn_vFree(pManager->m_astGroups);
    SND_fn_vFree(pManager->m_stSlabs.m_afBounds);
    SND_fn_vFree(pManager->m_stSlabs.m_aulFirst);
    SND_fn_vFree(pManager->m_stSlabs.m_aulWalls);
    SND_fn_vDeleteRecord(pManager);
}

// The result is zero for parallel vectors, and its sign tells on which side of the first vector
// the second lies.
f32 Cross(f32 ax, f32 ay, f32 bx, f32 by)
{
    return ax * by - ay * bx;
}

// A crossing inside the wall; meeting a wall at one of its ends is none.
bool CrossesWall(const SND_st_ZoneWall& w, f32 ax, f32 ay, f32 bx, f32 by)
{
    const f32 dx = bx - ax, dy = by - ay;
    const f32 ex = w.x2 - w.x1, ey = w.y2 - w.y1;
    // Solves a + t * d = w1 + u * e for both lines at once. A segment from (0,0) to (10,0) and a
    // wall from (5,-5) to (5,5) give the denominator 100, t = 50 / 100 and u = 50 / 100, a
    // crossing in the middle of both.
    const f32 fDenominator = Cross(dx, dy, ex, ey);
    // Parallel lines, including a segment running along the wall, count as no crossing. This also
    // catches a wall or segment of no length and keeps the divisions below from dividing by zero.
    if (std::fabs(fDenominator) < 1e-12f)
        return false;
    const f32 fx = w.x1 - ax, fy = w.y1 - ay;
    const f32 t = Cross(fx, fy, ex, ey) / fDenominator;  // along the segment
    const f32 u = Cross(fx, fy, dx, dy) / fDenominator;  // along the wall
    // The segment's own ends count but the wall's do not. An opening at the end of a wall is
    // therefore not blocked by that wall, while a segment that stops on the inner part of a wall
    // is.
    return t >= 0.0f && t <= 1.0f && u > C_fWallEndTolerance && u < 1.0f - C_fWallEndTolerance;
}

bool CrossesAnyWall(const SND_st_PropagationManager* pManager, f32 ax, f32 ay, f32 bx, f32 by)
{
    const SND_st_ZoneSlabs& slabs = pManager->m_stSlabs;
    if (pManager->m_ulWallCount == 0)
        return false;
    const f32 fLow = std::min(ax, bx), fHigh = std::max(ax, bx);
    const u32 ulSlabs = slabs.m_ulBoundCount > 1 ? slabs.m_ulBoundCount - 1 : 1;
    for (u32 s = 0; s < ulSlabs; ++s) {
        const f32 fSlabLow = slabs.m_afBounds[s];
        const f32 fSlabHigh = slabs.m_ulBoundCount > 1 ? slabs.m_afBounds[s + 1] : fSlabLow;
        // Skips slabs that the segment's x range does not touch. A wall listed in several slabs
        // may be tested more than once, which costs time but does not change the answer.
        if (fSlabHigh < fLow || fSlabLow > fHigh)
            continue;
        for (u32 k = slabs.m_aulFirst[s]; k < slabs.m_aulFirst[s + 1]; ++k)
            if (CrossesWall(pManager->m_astWalls[slabs.m_aulWalls[k]], ax, ay, bx, by))
                return true;
    }
    return false;
}

// Compares with the place of the last move; a move (or the first check)
// stores the new place.
bool UpdatePlace(SND_st_ZonePlace* pPlace, const _SND_tdstVectorFloat& stPosition, s32 lZone)
{
    // Measuring from the stored place rather than the last checked one lets slow drift add up: two
    // steps of 0.3 in x make 0.6 and count as a move at the second check.
    const bool bMoved = !pPlace->m_bChecked || lZone != pPlace->m_lZone ||
                        std::fabs(stPosition.x - pPlace->m_stPosition.x) > C_fMoveXY ||
                        std::fabs(stPosition.y - pPlace->m_stPosition.y) > C_fMoveXY ||
                        std::fabs(stPosition.z - pPlace->m_stPosition.z) > C_fMoveZ;
    // Rewritten at each check, so the flag tells about the latest check and drops again when the
    // next one finds no move.
    pPlace->m_bMoved = bMoved;
    if (bMoved) {
        pPlace->m_stPosition = stPosition;
        pPlace->m_lZone = lZone;
        pPlace->m_bChecked = true;
    }
    return bMoved;
}

// Enlarges both parallel arrays together. The old ones are released after both new ones exist, so
// a failed allocation leaves the object's list as it was.
bool GrowOpenings(SND_st_ZoneObject* pObject)
{
    const u32 ulCapacity = pObject->m_ulOpeningCapacity + C_ulOpeningGrowth;
    auto* apOpenings = static_cast<const SND_st_ZoneOpening**>(SND_fn_pAlloc(ulCapacity * sizeof(void*)));
    auto* afDistances = static_cast<f32*>(SND_fn_pAlloc(ulCapacity * sizeof(f32)));
    if (!apOpenings || !afDistances) {
        // One of the two allocations may have succeeded, so both are handed back.
        SND_fn_vFree(apOpenings);
        SND_fn_vFree(afDistances);
        SND_fn_vDisplayError(0, "Allocation failed.");
        return false;
    }
    if (pObject->m_ulOpeningCount) {
        std::memcpy(apOpenings, pObject->m_apOpenings, pObject->m_ulOpeningCount * sizeof(void*));
        std::memcpy(afDistances, pObject->m_afDistances, pObject->m_ulOpeningCount * sizeof(f32));
    }
    SND_fn_vFree(pObject->m_apOpenings);
    SND_fn_vFree(pObject->m_afDistances);
    pObject->m_apOpenings = apOpenings;
    pObject->m_afDistances = afDistances;
    pObject->m_ulOpeningCapacity = ulCapacity;
    return true;
}

void FindReachableOpenings(const SND_st_PropagationManager* pManager, SND_st_ZoneObject* pObject)
{
    pObject->m_ulOpeningCount = 0;
    // This is the place stored at the last move, which can lag behind the real position by up to
    // the move limits.
    const _SND_tdstVectorFloat& p = pObject->m_stPlace.m_stPosition;
    for (u32 g = 0; g < pManager->m_ulGroupCount; ++g) {
        const SND_st_ZoneOpeningGroup& group = pManager->m_astGroups[g];
        if (group.lZone != pObject->m_stPlace.m_lZone)
            continue;
        for (u32 i = 0; i < group.ulCount; ++i) {
            const SND_st_ZoneOpening& o = group.pOpenings[i];
            const f32 dx = p.x - o.x, dy = p.y - o.y;
            const f32 fSquared = dx * dx + dy * dy;
            // m_fInaudibility holds a squared distance, hence the comparison without a root. The
            // object must also be strictly on the side the normal points to. With an opening at
            // (0,0), normal (1,0) and the object at (3,4), the square is 25 and the dot product 3,
            // so a limit of 36 lets it through with distance 5. The wall search comes last because
            // it costs the most.
            if (fSquared >= pObject->m_fInaudibility || dx * o.fNormalX + dy * o.fNormalY <= 0.0f ||
                CrossesAnyWall(pManager, o.x, o.y, p.x, p.y))
                continue;
            if (pObject->m_ulOpeningCount == pObject->m_ulOpeningCapacity && !GrowOpenings(pObject))
                return;
            // Points into the manager's own block, so the entry lasts no longer than the manager.
            pObject->m_apOpenings[pObject->m_ulOpeningCount] = &o;
            pObject->m_afDistances[pObject->m_ulOpeningCount] = std::sqrt(fSquared);
            ++pObject->m_ulOpeningCount;
        }
    }
    pObject->m_lOpeningsZone = pObject->m_stPlace.m_lZone;
    pObject->m_bPathValid = true;
}

}  // namespace

SND_st_PropagationManager* SND_fn_pGetPropagationManager()
{
    return g_pManager;
}

// Keeps the pointer it locked, so that the destructor unlocks the same manager. With no manager
// nothing is locked, and users must test Manager() before going on.
SND_cl_ZoneLock::SND_cl_ZoneLock() : m_pManager(g_pManager)
{
    if (m_pManager)
        m_pManager->m_oLock.lock();
}

SND_cl_ZoneLock::~SND_cl_ZoneLock()
{
    if (m_pManager)
        m_pManager->m_oLock.unlock();
}

bool SND_fn_bCreatePropagationManager(SND_tdpfnZoneListener pfnListener, f32 fReceptionDistance,
                                      const SND_st_ZoneMap* pMap)
{
    SND_cl_SoundLockGuard oLock;
    // An existing manager is not replaced; it has to be destroyed first. The listener callback is
    // required because the listener check calls it without a test.
    if (g_pManager || !pfnListener)
        return false;
    SND_st_PropagationManager* pManager = SND_fn_pNewRecord<SND_st_PropagationManager>();
    if (!pManager) {
        SND_fn_vDisplayError(0, "Not enough memory");
        return false;
    }
    pManager->m_pfnListener = pfnListener;
    pManager->m_fReceptionDistance = fReceptionDistance;
    if (!CopyMap(pManager, pMap)) {
        SND_fn_vDisplayError(0, "Not enough memory");
        FreeManager(pManager);
        return false;
    }
    // Published after the map is copied and indexed, so a failed creation leaves the pointer null.
    g_pManager = pManager;
    return true;
}

void SND_fn_vDestroyPropagationManager()
{
    SND_cl_SoundLockGuard oLock;
    SND_st_PropagationManager* pManager = g_pManager;
    if (!pManager)
        return;
    {
        // The inner block ends before FreeManager because the lock is a member of the record being
        // deleted and must be released first.
        std::lock_guard<std::recursive_mutex> oManagerLock(pManager->m_oLock);
        // Runs until the list is empty and so relies on SND_fn_vDestroyZoneObject taking the
        // object off it. Objects go before types because each object uses its type through
        // m_pType.
        while (SND_st_ZoneObject* pObject = pManager->m_Objects.GetFirst())
            SND_fn_vDestroyZoneObject(pManager, pObject);
        while (SND_st_ZoneType* pType = pManager->m_Types.GetFirst()) {
            pManager->m_Types.Remove(pType);
            SND_fn_vRemoveSpatialObjectType(pType->m_hObjectType);
            SND_fn_vDeleteRecord(pType);
        }
    }
    g_pManager = nullptr;
    FreeManager(pManager);
}

bool SND_fn_bIsPropagationManagerCreated()
{
    SND_cl_SoundLockGuard oLock;
    return g_pManager != nullptr;
}

void SND_fn_vCheckZoneListener(SND_st_PropagationManager* pManager)
{
    _SND_tdstVectorFloat stPosition = {};
    const s32 lZone = pManager->m_pfnListener(&stPosition);
    // Asked at every update: said once (there is one listener).
    if (lZone < 0) {
        if (SND_fn_bFirstReport(SND_C_ulReportInvalidZone, 0))
            SND_fn_vDisplayError(0, "An invalid zone was given in micro CallBack\n");
        // The last good place is kept, and an unusable zone counts as no move.
        pManager->m_stListener.m_bMoved = false;
        return;
    }
    UpdatePlace(&pManager->m_stListener, stPosition, lZone);
}

void SND_fn_vCheckZoneObject(SND_st_ZoneObject* pObject)
{
    const SND_st_SoundObjectTypeCalls& calls = pObject->m_pType->m_stCalls.m_stObjectCalls;
    _SND_tdstVectorFloat stPosition = {};
    // Without a position callback the object sits at the origin. Without a zone callback the zone
    // is -1, which is handled below like an invalid one.
    if (calls.m_pfnGetPosition)
        calls.m_pfnGetPosition(pObject->m_pGameOwner, &stPosition);
    const s32 lZone = calls.m_pfnGetZone ? calls.m_pfnGetZone(pObject->m_pGameOwner) : -1;
    // Asked at every update and play: said once for the object, named by its
    // handle (the game's owner) as the engine knows it. Its zone record comes
    // and goes with its plays, so the once is kept with the owner while its
    // zone type lasts: the owners go with the type, and one made after at a
    // gone one's address is another object.
    if (lZone < 0) {
        const u64 ullOwner = reinterpret_cast<uintptr_t>(pObject->m_pGameOwner);
        if (SND_fn_bFirstReport(SND_C_ulReportInvalidZone, static_cast<u32>(ullOwner),
                                static_cast<u32>(ullOwner >> 32) | 0x80000000u, pObject->m_pType->m_ulSerial)) {
            char acText[128];
            Trov::FormatArgs(acText, sizeof acText,
                             "An invalid zone was given in Object CallBack for the Sound Object with the handle "
                             "(0x%x)\n",
                             static_cast<u32>(ullOwner));
            SND_fn_vDisplayError(0, acText);
        }
        pObject->m_stPlace.m_bMoved = false;
        return;
    }
    // The path is dropped on a move but not set valid here; that is left to FindReachableOpenings.
    if (UpdatePlace(&pObject->m_stPlace, stPosition, lZone))
        pObject->m_bPathValid = false;
}

bool SND_fn_bHasZoneListenerMoved()
{
    SND_cl_ZoneLock oLock;
    return oLock.Manager() && oLock.Manager()->m_stListener.m_bMoved;
}

// Takes the largest distance at which one of the object's voices can still be heard and stores its
// square, ready for the comparison in FindReachableOpenings. Voices reaching 20 and 35 units store
// 1225.
void SND_fn_vUpdateZoneInaudibilityDistance(void* pOwner, SND_tdhZoneType hType)
{
    SND_cl_ZoneLock oLock;
    SND_st_PropagationManager* pManager = oLock.Manager();
    SND_st_ZoneObject* pObject = pManager ? SND_fn_pFindZoneObject(pManager, pOwner, hType) : nullptr;
    if (!pObject)
        return;
    // Stays negative when there is no voice, which selects SND_C_fNoInaudibility below.
    f32 fLargest = -1.0f;
    for (SND_st_ZoneVoice* pVoice = pObject->m_Voices.GetFirst(); pVoice; pVoice = pVoice->m_pNext)
        fLargest =
            std::max(fLargest, SND_fn_fGetSpatialInaudibleDistance(pOwner, hType->m_hObjectType, pVoice->m_hEvent));
    const f32 fSquared = fLargest >= 0.0f ? fLargest * fLargest : SND_C_fNoInaudibility;
    // An unchanged value ends here, which also keeps the warning below from being repeated at each
    // call.
    if (std::fabs(fSquared - pObject->m_fInaudibility) <= 0.001f)
        return;
    // A larger distance can bring in more openings, so the list must be rebuilt. A smaller one
    // leaves the current list in place until something else makes it invalid.
    if (fSquared > pObject->m_fInaudibility)
        pObject->m_bPathValid = false;
    pObject->m_fInaudibility = fSquared;
    // Without voices nothing is heard: no path to warn about.
    if (fSquared != SND_C_fNoInaudibility && fSquared > pManager->m_fReceptionDistance * pManager->m_fReceptionDistance) {
        char acText[320];
        Trov::FormatArgs(acText, sizeof acText,
                         "The Sound Object with the handle (0x%x) in zone with the zone handle (0x%x) has an "
                         "inaudibility distance more than the listener reception distance.\n The propagation path "
                         "will be incorrect.",
                         static_cast<u32>(reinterpret_cast<uintptr_t>(pOwner)),
                         static_cast<u32>(pObject->m_stPlace.m_lZone));
        SND_fn_vDisplayError(0, acText);
    }
}

// Returns the number of openings found, which can be larger than ulMax: with 40 found and room for
// 16, it fills 16 entries and returns 40. Either output array may be null. The result is 0 when
// there is no manager or no such object.
u32 SND_fn_ulGetReachableOpenings(void* pOwner, SND_tdhZoneType hType, const SND_st_ZoneOpening** apOpenings,
                                  f32* afDistances, u32 ulMax)
{
    SND_cl_ZoneLock oLock;
    SND_st_PropagationManager* pManager = oLock.Manager();
    SND_st_ZoneObject* pObject = pManager ? SND_fn_pFindZoneObject(pManager, pOwner, hType) : nullptr;
    if (!pObject)
        return 0;
    // Must run before the validity test, since a move found here is what drops the old path.
    SND_fn_vCheckZoneObject(pObject);
    if (!pObject->m_bPathValid || pObject->m_lOpeningsZone != pObject->m_stPlace.m_lZone)
        FindReachableOpenings(pManager, pObject);
    for (u32 i = 0; i < pObject->m_ulOpeningCount && i < ulMax; ++i) {
        if (apOpenings)
            apOpenings[i] = pObject->m_apOpenings[i];
        if (afDistances)
            afDistances[i] = pObject->m_afDistances[i];
    }
    return pObject->m_ulOpeningCount;
}
