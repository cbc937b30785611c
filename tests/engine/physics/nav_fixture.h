#pragma once
// Navigation fixtures: shapes whose corners are sub-shapes, each owning a
// graph whose outline is one ring of the corners and whose single region is
// the same polygon with an edge link per corner; link shapes whose ends are
// objects standing on graphs; navigation blocks. Everything lives in the
// engine's memory below 4 GB (cells) and is freed with the fixture.
#include "engine/physics/nav_block.h"
#include "engine/physics/phy_connect.h"
#include "engine/physics/nav_graph.h"
#include "engine/physics/nav_path_queue.h"
#include "engine/physics/nav_search.h"
#include "engine/physics/nav_shape.h"
#include "engine/world/col_module.h"
#include "engine/world/col_zone.h"
#include "engine/world/col_zone_record.h"
#include "engine/world/gao_identity.h"
#include "engine/world/gao_object.h"
#include "trov/core/trov_cell.h"
#include "trov/core/trov_memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

using V3 = MTH_st_Vector3;

class NavTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        PHY_fn_vConnect();  // the world's free reaches the path queue and the graphs through it
        NAV_fn_vCreatePathQueue();
        NAV_fn_vResetPathQueue();
        NAV_fn_pstGetPathQueue()->m_ucAIPassDone = 0;
        static constexpr NAV_st_ShapeFinder kFinder{&AtPoint, &NearestEdge};
        s_pTest = this;
        NAV_fn_vSetShapeFinder(&kFinder);
        NAV_fn_vSetSearchClock(&Clock);
        s_dSeconds = 0.0;
        s_lExceedAfter = -1;
    }

    void TearDown() override
    {
        for (NAV_st_NavBlock* b : m_Blocks) {
            NAV_fn_vUnregisterNavBlock(nullptr, b);
            NAV_fn_vDetachNavObject(nullptr, b, 0);
        }
        for (NAV_st_NavGraph* g : m_Graphs)
            NAV_fn_vFreeNavGraph(g);
        for (NAV_st_SubShape* s : m_Subs)
            for (ENG_st_Array& a : s->m_astLinks)
                ENG_fn_vArrayFree(&a);
        for (NAV_st_NavShape* s : m_Shapes) {
            // Graph changes give shapes working polygons of their own.
            NAV_fn_vSetWorkingPolygons(s, &s->m_stLoadedPolygons);
            NAV_fn_vClearShapePolygonSet(&s->m_stLoadedPolygons);
            ENG_fn_vArrayFree(&s->m_stLoadedPolygons);
            ENG_fn_vArrayFree(&s->m_stSubShapes);
            ENG_fn_vArrayFree(&s->m_stReferences);
        }
        for (void* p : m_Low)
            ENG_fn_vAlignedFree16(p);
        NAV_fn_vSetShapeFinder(nullptr);
        NAV_fn_vSetSearchClock(nullptr);
        NAV_fn_vResetPathQueue();
        s_pTest = nullptr;
    }

    template <class T>
    T* Low()
    {
        void* p = ENG_fn_pAlignedAlloc16(sizeof(T));
        std::memset(p, 0, sizeof(T));
        m_Low.push_back(p);
        return static_cast<T*>(p);
    }

    GAO_st_GameObject* Object(V3 pos)
    {
        auto* o = Low<GAO_st_GameObject>();
        auto* place = Low<GAO_st_PositionPlacement>();
        place->m_stPosition = pos;
        o->m_pPlacement = place;
        o->m_ulIdentityFlags = GAO_C_ulPlacement | GAO_C_ulExtended;
        o->m_pstExtended = Low<GAO_st_ExtendedBlock>();
        return o;
    }

    NAV_st_NavBlock* Block(GAO_st_GameObject* o = nullptr, bool bRegister = true)
    {
        auto* b = Low<NAV_st_NavBlock>();
        NAV_fn_vInitNavBlock(b);
        if (o) {
            o->m_ulIdentityFlags |= GAO_C_ulNavigation | GAO_C_ulExtended;
            o->m_pstExtended->m_pstNavBlock = b;
        }
        if (bRegister)
            NAV_fn_vRegisterNavBlock(b);
        m_Blocks.push_back(b);
        return b;
    }

    NAV_st_SubShape* Sub(V3 pos, GAO_st_GameObject* target = nullptr)
    {
        auto* s = Low<NAV_st_SubShape>();
        s->m_stPosition = pos;
        s->m_pstTarget = target;
        s->m_uwCornerId = NAV_C_uwNone;
        m_Subs.push_back(s);
        return s;
    }

    NAV_st_NavShape* BareShape(u16 uwFlags)
    {
        auto* s = Low<NAV_st_NavShape>();
        s->m_uwRefCount = 1;
        s->m_uwFlags = static_cast<u16>(uwFlags | 0x280);
        s->m_ulMask = s->m_ulLoadedMask = 0xFFFFFF;
        s->m_uwKind = 1;
        s->m_fClearance = 1.0f;
        s->m_pstWorkingPolygons = &s->m_stLoadedPolygons;
        m_Shapes.push_back(s);
        return s;
    }

    // A shape owning a graph: the corners (counter-clockwise) are its
    // sub-shapes, the outline's ring and the one region; each corner's entry
    // point of side 0 lies 0.05 inside along the bisector.
    NAV_st_NavShape* AreaShape(std::initializer_list<V3> corners, f32 lo = -0.5f, f32 hi = 2.0f)
    {
        NAV_st_NavShape* s = BareShape(NAV_C_uwShapeOwnGraph);
        auto* g = NAV_fn_pstInitNavGraph(Low<NAV_st_NavGraph>());
        m_Graphs.push_back(g);
        s->m_pGraph = g;
        std::vector<V3> v(corners);
        ENG_fn_bArrayPushPointer(&g->m_stShapes, s);
        EXPECT_TRUE(NAV_fn_bAppendRing(&g->m_stOwnOutline, v.data(), static_cast<u32>(v.size())));
        g->m_stOwnOutline.m_fMinHeight = lo;
        g->m_stOwnOutline.m_fMaxHeight = hi;
        NAV_fn_vResizeRegions(&g->m_stOwnRegions, 1);
        auto* region = ENG_fn_pArrayData<NAV_st_NavPolygon>(&g->m_stOwnRegions);
        EXPECT_TRUE(NAV_fn_bAppendRing(region, v.data(), static_cast<u32>(v.size())));
        const size_t n = v.size();
        for (size_t i = 0; i < n; ++i) {
            NAV_st_SubShape* sub = Sub(v[i]);
            const V3& p = v[(i + n - 1) % n];
            const V3& q = v[(i + 1) % n];
            V3 u{p.x - v[i].x, p.y - v[i].y, 0}, w{q.x - v[i].x, q.y - v[i].y, 0}, un, wn;
            NAV_fn_vNormalizeXY(&u, &un);
            NAV_fn_vNormalizeXY(&w, &wn);
            V3 b{un.x + wn.x, un.y + wn.y, 0}, bn;
            NAV_fn_vNormalizeXY(&b, &bn);
            sub->m_astEntry[0] = V3{v[i].x + 0.05f * bn.x, v[i].y + 0.05f * bn.y, v[i].z};
            ENG_fn_bArrayPushPointer(&s->m_stSubShapes, sub);
            const NAV_st_EdgeLink link{sub, 0};
            ENG_fn_pArrayPush(&region->m_stEdgeLinks, sizeof(link), &link);
        }
        m_AreaShapes.push_back(s);
        return s;
    }

    // Zone 0 of the object's stored zone set: a collision mesh whose points
    // span the box lo to hi (without points when bPoints is false).
    void GiveBoxZone(GAO_st_GameObject* o, V3 lo, V3 hi, bool bPoints = true)
    {
        auto* pMesh = Low<COL_st_CollisionMesh>();
        COL_fn_vResetCollisionMesh(pMesh);
        if (bPoints) {
            auto* pPoints = static_cast<MTH_st_Vector3*>(ENG_fn_pAlignedAlloc16(2 * sizeof(MTH_st_Vector3)));
            m_Low.push_back(pPoints);
            pPoints[0] = {lo.x, lo.y, lo.z};
            pPoints[1] = {hi.x, hi.y, hi.z};
            pMesh->m_pstPoints = pPoints;
            pMesh->m_uwPointCount = 2;
        }
        auto* ppItems = static_cast<COL_st_CollisionMesh**>(ENG_fn_pAlignedAlloc16(sizeof(COL_st_CollisionMesh*)));
        m_Low.push_back(ppItems);
        ppItems[0] = pMesh;
        auto* pList = Low<COL_st_CollisionMeshList>();
        pList->m_uwCount = 1;
        pList->m_ppItems = ppItems;
        auto* blk = Low<GAO_st_ZoneSetBlock>();
        blk->m_pstMeshList = pList;
        o->m_pstZoneSet = blk;
        o->m_ulIdentityFlags |= GAO_C_ulZoneSet;
    }

    static NAV_st_NavGraph* G(NAV_st_NavShape* s) { return NAV_fn_pGetShapeGraph(s); }

    static NAV_st_SubShape* SubOf(NAV_st_NavShape* s, u32 i)
    {
        return ENG_fn_pArrayData<NAV_st_SubShape*>(&s->m_stSubShapes)[i];
    }

    static void MakeCornersPassable(NAV_st_NavShape* s)
    {
        for (u32 i = 0; i < s->m_stSubShapes.m_ulCount; ++i)
            SubOf(s, i)->m_uwState = NAV_C_uwCornerPassable;
    }

    // A one-way link from a's corner i (side 0) to b's corner j (side 0).
    void LinkCorners(NAV_st_NavShape* a, u32 i, NAV_st_NavShape* b, u32 j)
    {
        NAV_st_SubShapeLink k{};
        k.m_pstOtherShape = b;
        k.m_ulRegionIndex = j;
        k.m_ucOtherSide = 0;
        k.m_stPoint = SubOf(b, j)->m_astEntry[0];
        k.m_ucAlive = 1;
        ENG_fn_pArrayPush(&SubOf(a, i)->m_astLinks[0], sizeof(k), &k);
    }

    // A graph link of a towards b over the given link indices.
    NAV_st_GraphLink* AddGraphLink(NAV_st_NavShape* a, u16 ownFirst, u16 ownLast, NAV_st_NavShape* b, u16 otherFirst,
                                   u16 otherLast)
    {
        NAV_st_GraphLink l{};
        l.m_uwOwnFirst = ownFirst;
        l.m_uwOwnLast = ownLast;
        l.m_uwOtherFirst = otherFirst;
        l.m_uwOtherLast = otherLast;
        l.m_pstOtherShape = b;
        l.m_pstOwner = G(a);
        l.m_uwFlags = 1;
        return static_cast<NAV_st_GraphLink*>(ENG_fn_pArrayPush(&G(a)->m_stGraphLinks, sizeof(l), &l));
    }

    // A link shape between two end objects (and any middle ones): each end
    // object stands on the given shape (null: on none) and lists the link.
    NAV_st_NavShape* LinkShape(std::initializer_list<GAO_st_GameObject*> ends)
    {
        NAV_st_NavShape* s = BareShape(NAV_C_uwShapeLink);
        for (GAO_st_GameObject* o : ends) {
            ENG_fn_bArrayPushPointer(&s->m_stSubShapes, Sub(*GAO_fn_pstGetPosition(o), o));
            o->m_ucKind = GAO_C_ucKindNavShapeOwner;
            o->m_pstExtended->m_pstOwnNavShape = s;
        }
        return s;
    }

    // An object standing on a shape: listed on its graph, with a block whose
    // current shape it is.
    GAO_st_GameObject* StandingObject(V3 pos, NAV_st_NavShape* on)
    {
        GAO_st_GameObject* o = Object(pos);
        NAV_st_NavBlock* b = Block(o, false);
        b->m_pstCurrentShape = on;
        if (on)
            ENG_fn_bArrayPushPointer(&G(on)->m_stObjects, o);
        return o;
    }

    static NAV_st_NavShape* AtPoint(const V3* p, u16 mask)
    {
        for (NAV_st_NavShape* s : s_pTest->m_AreaShapes)
            if ((s->m_uwKind & mask) && NAV_fn_bPointInArea(G(s), p))
                return s;
        return nullptr;
    }
    static NAV_st_NavShape* NearestEdge(V3*, u16, f32) { return nullptr; }
    static f64 Clock()
    {
        // Past the limit from the given call on, when asked.
        if (s_lExceedAfter >= 0 && s_lCalls++ >= s_lExceedAfter)
            return 1.0;
        return s_dSeconds;
    }

    static inline NavTest* s_pTest = nullptr;
    static inline f64 s_dSeconds = 0.0;
    static inline s64 s_lExceedAfter = -1;
    static inline s64 s_lCalls = 0;

    std::vector<void*> m_Low;
    std::vector<NAV_st_NavBlock*> m_Blocks;
    std::vector<NAV_st_NavGraph*> m_Graphs;
    std::vector<NAV_st_SubShape*> m_Subs;
    std::vector<NAV_st_NavShape*> m_Shapes;
    std::vector<NAV_st_NavShape*> m_AreaShapes;
};
