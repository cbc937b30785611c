/*
 * Builds game objects, zones and overlap lists as plain records and links them by pointer, with no
 * scene behind them. A test makes an object with Object, then attaches boxes, lists or zones to
 * it; each such helper that adds a part also sets the identity flag that announces it. The fixture
 * owns everything it hands out: raw blocks and store objects are freed in TearDown, and the
 * remaining records live in members until the fixture is destroyed.
 */
#pragma once
// Fixture of the tests of the collision and object-query functions: the
// engine-function context, the calling thread in slot 0 (the physics
// wrapper's hit and overlap lists), and hand-made objects, bounds, overlap
// lists and zones; the functions read only the records.
#include "engine/ai/ai_module.h"
#include "engine/foundation/eng_processor.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/world/col_zone.h"
#include "engine/world/col_zone_record.h"
#include "engine/world/gao_object.h"
#include "engine/world/wor_world.h"
#include "tests/engine/ai/functions/ai_engine_call.h"
#include "tests/engine/world/gao_test_object.h"

#include <cstring>
#include <deque>
#include <vector>

namespace kova_test {

// Hand-made objects and zones: the functions read only the records.
class CollisionFunctions : public EngineCallTest {
protected:
    void SetUp() override
    {
        EngineCallTest::SetUp();
        ENG_fn_vInitProcessorCount();
        ENG_fn_vSetThreadSlot(0);
    }
    void TearDown() override
    {
        // A test may leave compiled mode on, and the flag is global, so it would change how later
        // tests receive their records.
        AI_g_ucCompiledMode = 0;
        // Clears the pointer when it names the fixture's own world, which is about to be
        // destroyed. A world that a test set itself is left alone.
        if (WOR_g_CurrentWorld == &m_NavWorld)
            WOR_g_CurrentWorld = nullptr;
        EngineCallTest::TearDown();
        for (void* p : m_Blocks)
            ENG_fn_vAlignedFree16(p);
        // These came from NewStoreObject and not from the aligned allocator, so they are tracked
        // apart from m_Blocks and freed by their own function.
        for (GAO_st_GameObject* o : m_StoreObjects)
            FreeStoreObject(o);
    }

    // Zeroed and below 4 GB, as what travels in a cell must be.
    template <typename T>
    T* Block(u32 ulCount = 1)
    {
        // The count is ignored for game objects: one object is returned whatever was asked for.
        if constexpr (std::is_same_v<T, GAO_st_GameObject>) {
            (void)ulCount;
            // Game objects live in the store.
            GAO_st_GameObject* o = NewStoreObject();
            m_StoreObjects.push_back(o);
            return o;
        }
        void* p = ENG_fn_pAlignedAlloc16(u32(sizeof(T) * ulCount));
        // No constructor runs here, so T has to be a plain record for which all zero bytes are a
        // valid empty state.
        std::memset(p, 0, sizeof(T) * ulCount);
        m_Blocks.push_back(p);
        if constexpr (std::is_same_v<T, NAV_st_NavShape>) {
            // Shapes live in a world's table: the current one's, or the
            // fixture's own world when a test sets none.
            m_NavShapes.push_back(static_cast<NAV_st_NavShape*>(p));
            // Adding a shape can move the vector's storage, so the table's pointer and count are
            // both written again after each addition.
            m_NavWorld.m_stNavShapeTable.m_pSlots = m_NavShapes.data();
            m_NavWorld.m_stNavShapeTable.m_ulCount = u32(m_NavShapes.size());
            if (!WOR_g_CurrentWorld)
                WOR_g_CurrentWorld = &m_NavWorld;
        }
        return static_cast<T*>(p);
    }

    // An active object with an identity rotation and p as its translation in row 3. The extended
    // block and bounds made here are what List, ZoneList, WorldBox and Oriented write through, so
    // they need an object made this way.
    GAO_st_GameObject* Object(MTH_st_Vector3 p = {0, 0, 0})
    {
        auto* o = Block<GAO_st_GameObject>();
        auto* m = Block<GAO_st_MatrixPlacement>();
        MTH_fn_vSetIdentity(&m->m_stMatrix);
        MTH_fn_vSetRow(&m->m_stMatrix, 3, &p);
        o->m_pPlacement = m;
        o->m_pstExtended = &m_Extended.emplace_back();
        o->m_pstBounds = &m_Bounds.emplace_back();
        // The flags match the pointers set above. A flag without its pointer would announce a part
        // that is not there.
        o->m_ulIdentityFlags = GAO_C_ulPlacement | GAO_C_ulMatrix | GAO_C_ulExtended | GAO_C_ulBounds;
        o->m_ucActivityFlags = GAO_C_ucActive;
        return o;
    }
    // Stores its own copy of the list, so a temporary may be passed. Calling it again on the same
    // object replaces the list, and the count must fit 16 bits.
    void List(GAO_st_GameObject* o, const std::vector<GAO_st_GameObject*>& listed)
    {
        auto& v = m_Lists.emplace_back(listed);
        o->m_ulIdentityFlags |= GAO_C_ulOverlapList;
        o->m_pstExtended->m_ppOverlap = v.data();
        o->m_pstExtended->m_uwOverlapCount = u16(v.size());
    }
    // The box is taken as given and not derived from the placement: an object at x = 100 can hold
    // a world box from 0 to 1.
    void WorldBox(GAO_st_GameObject* o, MTH_st_Vector3 lo, MTH_st_Vector3 hi) { o->m_pstBounds->m_stWorldBox = {lo, hi}; }
    void Oriented(GAO_st_GameObject* o, MTH_st_Vector3 centre, MTH_st_Vector3 size)
    {
        o->m_ulIdentityFlags |= GAO_C_ulOrientedBounds | GAO_C_ulLocalBounds;
        MTH_fn_vSetIdentity(&o->m_pstBounds->m_stOriented.m_stMatrix);
        MTH_fn_vSetRow(&o->m_pstBounds->m_stOriented.m_stMatrix, 3, &centre);
        o->m_pstBounds->m_stOriented.m_stSize = size;
    }
    // The default flags, 0x20, set bit 5, without which a zone takes no part in zone overlap
    // queries. The shape's numbers are copied without a length check, so they must fit the
    // record's array.
    COL_st_Zone* Zone(u8 ucType, std::vector<f32> shape, u16 uwFlags = 0x20)
    {
        COL_st_Zone* z = &m_Zones.emplace_back();
        // The reset comes first, so that it cannot wipe the type, flags and shape written below.
        COL_fn_vResetZone(z);
        z->m_ucShapeType = ucType;
        z->m_uwFlags = uwFlags;
        for (size_t k = 0; k < shape.size(); ++k)
            z->m_stShape.m_af[k] = shape[k];
        return z;
    }
    // The radius follows the centre, as the fourth number of the shape.
    COL_st_Zone* Sphere(MTH_st_Vector3 c, f32 r, u16 uwFlags = 0x20)
    {
        return Zone(COL_C_ucZoneSphere, {c.x, c.y, c.z, r}, uwFlags);
    }
    void ZoneList(GAO_st_GameObject* o, const std::vector<COL_st_Zone*>& zones)
    {
        auto& v = m_ZoneTables.emplace_back(zones.begin(), zones.end());
        COL_st_ZoneList* l = &m_ZoneLists.emplace_back();
        l->m_uwZoneCount = u16(v.size());
        l->m_ppZones = v.data();
        o->m_ulIdentityFlags |= GAO_C_ulZoneList;
        o->m_pstExtended->m_pstZoneList = l;
    }
    // Unlike the zone list, the set is reached from the object itself through a block of its own.
    // A null entry is kept and counted: {z0, null, z2} gives three slots with slot 1 empty, so z2
    // keeps index 2.
    void ZoneSet(GAO_st_GameObject* o, const std::vector<COL_st_Zone*>& zones)
    {
        auto& v = m_ZoneTables.emplace_back(zones.begin(), zones.end());
        COL_st_ZoneSet* s = &m_ZoneSets.emplace_back();
        s->m_uwZoneCount = u16(v.size());
        s->m_ppZones = v.data();
        GAO_st_ZoneSetBlock* b = &m_ZoneSetBlocks.emplace_back();
        b->m_pstSet = s;
        o->m_ulIdentityFlags |= GAO_C_ulZoneSet;
        o->m_pstZoneSet = b;
    }

    std::vector<void*> m_Blocks;
    std::vector<NAV_st_NavShape*> m_NavShapes;
    WOR_st_World m_NavWorld{};
    std::vector<GAO_st_GameObject*> m_StoreObjects;
    // Deques keep the addresses that objects point to.
    std::deque<GAO_st_ExtendedBlock> m_Extended;
    std::deque<COL_st_ObjectBounds> m_Bounds;
    std::deque<std::vector<GAO_st_GameObject*>> m_Lists;
    std::deque<COL_st_Zone> m_Zones;
    std::deque<std::vector<void*>> m_ZoneTables;
    std::deque<COL_st_ZoneList> m_ZoneLists;
    std::deque<COL_st_ZoneSet> m_ZoneSets;
    std::deque<GAO_st_ZoneSetBlock> m_ZoneSetBlocks;
};

}  // namespace kova_test
