// Object-query functions called as AI code calls them: queries by model
// and identity mask walked with their cursors, copies that outlive the
// frame, and the bounds of the pool and of the slots.
#include "engine/ai/ai_object_lists.h"
#include "engine/ai/ai_resources.h"
#include "engine/ai/ai_script_data.h"
#include "engine/ai/ai_script_names.h"
#include "engine/ai/functions/ai_maths_functions.h"
#include "engine/ai/functions/ai_object_query_functions.h"
#include "engine/ai/functions/ai_sequence_functions.h"
#include "engine/ai/functions/ai_xml_functions.h"
#include "engine/foundation/eng_array.h"
#include "engine/foundation/eng_curve.h"
#include "engine/foundation/eng_xml_resource.h"
#include "engine/world/seq_manager.h"
#include "engine/world/seq_types.h"
#include "tests/engine/ai/functions/ai_loaded_objects.h"
#include "tests/engine/foundation/xml_binary_writer.h"
#include "trov/core/trov_memory.h"
#include "engine/physics/nav_graph.h"
#include "engine/world/col_disc.h"
#include "engine/world/gao_identity.h"
#include "engine/world/wor_containers.h"
#include "tests/common/error_log.h"
#include "tests/engine/ai/functions/ai_run_call_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>

namespace kova_test {
namespace {

using W = EngineCall;

class ObjectQueryFunctions : public RunCallTest {
protected:
    void SetUp() override
    {
        RunCallTest::SetUp();
        AI_fn_vResetObjectLists();
        m_pWorld = new WOR_st_World();
        WOR_fn_vInitSlotTable(&m_pWorld->mo_ActiveGameObjectTable, 2.0f);
        WOR_fn_vInitSlotTable(&m_pWorld->mo_NeverActiveGameObjectTable, 2.0f);
        WOR_fn_vInitSlotTable(&m_pWorld->mao_InactiveGameObjectTable, 2.0f);
        WOR_g_CurrentWorld = m_pWorld;
        m_pBase = Model({Recording({})});
        m_pDerived = Model({Recording({})});
        m_pDerived->m_pstParent = m_pBase;
        m_pOther = Model({Recording({})});
    }
    void TearDown() override
    {
        AI_fn_vResetObjectLists();
        m_pDerived->m_pstParent = nullptr;
        WOR_fn_vFreeSlotTable(&m_pWorld->mo_ActiveGameObjectTable);
        WOR_fn_vFreeSlotTable(&m_pWorld->mo_NeverActiveGameObjectTable);
        WOR_fn_vFreeSlotTable(&m_pWorld->mao_InactiveGameObjectTable);
        RunCallTest::TearDown();
    }
    GAO_st_GameObject* Add(AI_st_Model* m, u32 ulExtraFlags = 0, WOR_st_SlotTable* table = nullptr)
    {
        GAO_st_GameObject* o = Object(m);
        o->m_ulIdentityFlags |= ulExtraFlags;
        WOR_fn_vObjectSlotAdd(table ? table : &m_pWorld->mo_ActiveGameObjectTable, o, o->m_ulIdentityFlags, 0);
        return o;
    }
    s32 Query(const AI_st_Model* m, u32 mask = 0) { return Call()(2200, AI_C_ucKindWord, {W::Cell(m), mask}).Int(); }
    // The objects met walking the slot from its start.
    std::vector<GAO_st_GameObject*> Walk(s32 slot)
    {
        std::vector<GAO_st_GameObject*> v;
        Call()(2203, AI_C_ucKindWord, {W::Int(slot)});
        while (!Call()(2205, AI_C_ucKindBool, {W::Int(slot)}).Bool() && v.size() < 2000) {
            v.push_back(Trov::CellToPointer<GAO_st_GameObject>(Call()(2202, AI_C_ucKindWord, {W::Int(slot)}).Word()));
            Call()(2204, AI_C_ucKindWord, {W::Int(slot)});
        }
        return v;
    }

    AI_st_Model* m_pBase = nullptr;
    AI_st_Model* m_pDerived = nullptr;
    AI_st_Model* m_pOther = nullptr;
};

TEST_F(ObjectQueryFunctions, TwoQueriesOfAFrameWalkTheirOwnObjects)
{
    GAO_st_GameObject* a = Add(m_pDerived);
    GAO_st_GameObject* x = Add(m_pOther);
    GAO_st_GameObject* b = Add(m_pBase, 0, &m_pWorld->mao_InactiveGameObjectTable);
    GAO_st_GameObject* y = Add(m_pOther, 0, &m_pWorld->mo_NeverActiveGameObjectTable);
    const s32 first = Query(m_pBase);
    const s32 second = Query(m_pOther);
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    EXPECT_NE(first, second);
    EXPECT_EQ(Walk(first), (std::vector<GAO_st_GameObject*>{a, b})) << "the derived model runs the base";
    EXPECT_EQ(Walk(second), (std::vector<GAO_st_GameObject*>{x, y}));
    EXPECT_EQ(Walk(Query(m_pDerived)), (std::vector<GAO_st_GameObject*>{a}));
    EXPECT_EQ(Call()(2202, AI_C_ucKindWord, {W::Int(first)}).Word(), 0u) << "past the end";
}

TEST_F(ObjectQueryFunctions, AMaskCollectsOnlyObjectsWithItsBits)
{
    GAO_st_GameObject* plain = Add(m_pBase);
    GAO_st_GameObject* dynamic = Add(m_pBase, GAO_C_ulDynamics);
    EXPECT_EQ(Walk(Query(m_pBase, 0)), (std::vector<GAO_st_GameObject*>{plain, dynamic}));
    EXPECT_EQ(Walk(Query(m_pBase, GAO_C_ulDynamics)), (std::vector<GAO_st_GameObject*>{dynamic}));
}

TEST_F(ObjectQueryFunctions, ACopyKeepsItsObjectsIntoTheNextFrame)
{
    GAO_st_GameObject* a = Add(m_pBase);
    GAO_st_GameObject* b = Add(m_pBase);
    Add(m_pOther);
    const s32 plain = Query(m_pBase);
    const s32 copy = Call()(2206, AI_C_ucKindWord, {W::Int(plain)}).Int();
    ASSERT_GE(copy, 0);
    EXPECT_NE(copy, plain);

    AI_fn_vResetFrameObjectLists();  // the next AI frame
    Query(m_pOther);                 // refills the pool from its start
    EXPECT_EQ(Walk(copy), (std::vector<GAO_st_GameObject*>{a, b}));
    Call()(2201, AI_C_ucKindWord, {W::Int(copy)});
    EXPECT_TRUE(Call()(2205, AI_C_ucKindBool, {W::Int(copy)}).Bool()) << "released";
    EXPECT_TRUE(Call()(2205, AI_C_ucKindBool, {W::Int(500)}).Bool()) << "a slot out of range";
    EXPECT_EQ(Call()(2204, AI_C_ucKindWord, {W::Int(-3)}).Word(), 0u);
}

TEST_F(ObjectQueryFunctions, AQueryStopsAtThePoolAndSlotsRunOut)
{
    for (int i = 0; i < 1200; ++i)
        Add(m_pBase);
    const s32 big = Query(m_pBase);
    ASSERT_GE(big, 0);
    EXPECT_EQ(AI_fn_ulGetObjectListCount(big), AI_C_ulListPoolSize);
    EXPECT_EQ(Walk(big).size(), 1000u);

    for (u32 i = 1; i < AI_C_ulObjectLists; ++i)
        ASSERT_GE(Query(m_pOther), 0) << i;
    EXPECT_EQ(Query(m_pOther), -1) << "the 101st query";
    EXPECT_EQ(Call()(2206, AI_C_ucKindWord, {W::Int(big)}).Int(), -1) << "no slot for a copy";
    Call()(2201, AI_C_ucKindWord, {W::Int(big)});
    EXPECT_EQ(Query(m_pOther), big) << "a released slot is taken again";
}

// A query walks the whole world for the objects that run its model: a loop
// of queries made and released pays each walk from its run's budget, so over
// a world of 100,000 objects none of which runs the model it ends with the
// budget's line after a bounded count of objects walked, where its own nodes
// alone would let it finish its 3,000 turns. Once the frame's pool of listed
// objects is full a query walks nothing, since nothing more can join it: with
// the pool filled by the first query, the loop finishes. (The walk reads only
// the slots: one object stands in many.)
TEST_F(ObjectQueryFunctions, ALoopOfQueriesOverAWorldOfManyObjectsEndsWithTheBudget)
{
    constexpr u32 kObjects = 100000;
    constexpr s32 kTurns = 3000;
    const u64 ulMostTurns = u64(AI_C_ulNodeBudget) * AI_C_ulWorkNodeItems / kObjects;
    ASSERT_LT(ulMostTurns, u64(kTurns) / 2);
    struct Case {
        const char* name;
        u32 listed;  // objects of the queried model after the others
        bool budget;
    };
    const Case cases[] = {
        {"no object runs the model", 0, true},
        {"the first query fills the pool", AI_C_ulListPoolSize, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AI_fn_vResetObjectLists();
        WOR_fn_vFreeSlotTable(&m_pWorld->mo_ActiveGameObjectTable);
        WOR_fn_vInitSlotTable(&m_pWorld->mo_ActiveGameObjectTable, 2.0f);
        GAO_st_GameObject* other = Object(m_pOther);
        for (u32 i = 0; i < kObjects; ++i)
            WOR_fn_vObjectSlotAdd(&m_pWorld->mo_ActiveGameObjectTable, other, other->m_ulIdentityFlags, 0);
        GAO_st_GameObject* listed = Object(m_pBase);
        for (u32 i = 0; i < c.listed; ++i)
            WOR_fn_vObjectSlotAdd(&m_pWorld->mo_ActiveGameObjectTable, listed, listed->m_ulIdentityFlags, 0);
        NodeWriter body;
        body.Call(2201, 1, AI_C_ucKindWord, false)
            .Call(2200, 2, AI_C_ucKindWord)
            .Int(s32(Trov::PointerToCell(m_pBase)))
            .Int(0);
        GAO_st_GameObject* o = Object(Model({Loop(body, kTurns)}));
        SeenCalls().clear();
        ErrorLog log;
        Run(o);
        const size_t turns = SeenCalls().size();
        if (c.budget) {
            EXPECT_LE(turns, ulMostTurns) << "walked past what the budget pays";
            EXPECT_GE(turns, ulMostTurns * 9 / 10) << "the budget, not something else, ends it";
            EXPECT_EQ(log.Count("a run past its budget of nodes"), 1u);
        } else {
            EXPECT_EQ(turns, size_t(kTurns));
            EXPECT_EQ(log.Count("a run past its budget of nodes"), 0u);
        }
    }
}

// A query that walks every AI object or every navigation shape of the world
// pays the walk from its run's budget: a loop of queries over a world of
// 100,000 of them ends with the budget's line after a bounded count of turns,
// and over a world of ten the same loop finishes its turns. (One object
// without a mask block, or one shape with no graph, no parts and no flags,
// stands in every slot: nothing is found, only walked.)
class WorldWalks : public RunCallTest {};

TEST_F(WorldWalks, ALoopOfQueriesOverAWorldOfManyObjectsOrShapesEndsWithTheBudget)
{
    constexpr s32 kTurns = 3000;
    const AI_st_ArrayHandle h = AI_fn_hCreateArray(4, 4, AI_C_ucObjectArrayKind, nullptr, 0);
    // The vector local at 0 (the centre or point), the counter at 16.
    auto point = [](NodeWriter& w) -> NodeWriter& { return w.Node(0, 18, 9 | (9 << 8)).Local(9, 0); };
    struct Query {
        const char* name;
        bool shapes;  // walks the shapes, else the AI objects
        std::function<void(NodeWriter&)> call;
    };
    const Query queries[] = {
        {"AI objects within a radius", false,
         [&](NodeWriter& w) { point(w.Call(349, 4, AI_C_ucKindWord, false)).Int(0).Int(s32(h)).Int(0); }},
        {"the nearest part of any shape", true,
         [&](NodeWriter& w) { point(w.Call(801, 2, AI_C_ucKindWord, false).Int(0)); }},
        {"the nearest path shape", true,
         [&](NodeWriter& w) { point(w.Call(814, 2, AI_C_ucKindWord, false)).Int(0x7F000000); }},
        {"shapes by type", true,
         [&](NodeWriter& w) { w.Call(2410, 6, AI_C_ucKindWord, false).Int(0).Int(0).Int(0).Int(0).Int(0).Int(0); }},
        {"a point in any searched shape", true,
         [&](NodeWriter& w) { point(w.Call(2762, 2, AI_C_ucKindWord, false)).Int(1); }},
    };
    NAV_st_NavShape shape{};
    for (const Query& q : queries) {
        for (const u32 items : {100000u, 10u}) {
            SCOPED_TRACE(std::string(q.name) + ", " + std::to_string(items));
            NodeWriter body;
            q.call(body);
            GAO_st_GameObject* o = Object(Model({Loop(body, kTurns, 16, 20)}));
            ASSERT_EQ(o->m_ulIdentityFlags & GAO_C_ulMaskBlock, 0u);
            std::vector<NAV_st_NavShape*> shapes(q.shapes ? items : 0, &shape);
            WOR_st_World* w = World(std::vector<GAO_st_GameObject*>(q.shapes ? 1 : items, o));
            w->m_stNavShapeTable.m_pSlots = shapes.data();
            w->m_stNavShapeTable.m_ulCount = u32(shapes.size());
            SeenCalls().clear();
            // The last row's line, forgotten: a like line of this row is said.
            AI_fn_vReportRepeatedErrors();
            ErrorLog log;
            Run(o);
            const size_t turns = SeenCalls().size();
            if (items == 100000u) {
                const u64 ullMostTurns = u64(AI_C_ulNodeBudget) * AI_C_ulWorkNodeItems / items;
                ASSERT_LT(ullMostTurns, u64(kTurns) / 2);
                EXPECT_LE(turns, ullMostTurns) << "walked past what the budget pays";
                EXPECT_EQ(log.Count("a run past its budget of nodes"), 1u);
            } else {
                EXPECT_EQ(turns, size_t(kTurns));
                EXPECT_EQ(log.Count("a run past its budget of nodes"), 0u);
            }
            World({});
        }
    }
}

// One shape, one object or one list can hold as many items as a world holds
// shapes: a call that walks the vertices of one shape's outline, the parts of
// one shape, the shapes before the one a cell names, an object's children,
// the live discs a disc's contacts are looked for among, a timeline's keys,
// a document's nodes, the documents loaded, a document's text, an animated
// value's pairs or keys or a curve's points pays them from its run's budget. A loop of such
// calls over one of 100,000 items (or as many as the thing can hold) ends
// with the budget's line after a bounded count of turns; over one of ten it
// finishes. (The point, at the origin, lies far from every outline and
// inside its heights, so every edge is looked at; one child or one stand-in
// shape, key or document fills every slot.)
TEST_F(WorldWalks, ALoopOfCallsOverOneLargeShapeObjectOrListEndsWithTheBudget)
{
    constexpr s32 kTurns = 10000;
    constexpr u32 kLarge = 100000;
    // An outline holds no more vertices; the parts a search for an object's
    // part walks are no more.
    constexpr u32 kMostItems = 0xFFFF;
    // An element holds no more children.
    constexpr u32 kMostChildren = 0x7FFF;
    // What a row made beyond the shapes, undone after its run.
    std::vector<std::function<void()>> undo;
    // A timeline of n keys, none of which is listed or holds an object,
    // listed by the sequence manager as the loader lists what it reads.
    auto timeline = [&](u32 n) {
        EXPECT_NE(SEQ_fn_pstCreateSequenceManager(), nullptr);
        auto* t = ENG_fn_pNewZeroed16<SEQ_st_Timeline>();
        EXPECT_TRUE(ENG_fn_bArrayResize(&t->m_stKeys, sizeof(SEQ_st_KeyEntry), n));
        std::memset(t->m_stKeys.m_pData, 0, sizeof(SEQ_st_KeyEntry) * n);
        t->m_stKeys.m_ulCount = n;
        SEQ_fn_vListTimeline(t);
        undo.push_back([t] {
            SEQ_fn_vUnlistTimeline(t);
            ENG_fn_vArrayFree(&t->m_stKeys);
            ENG_fn_vAlignedFree16(t);
            SEQ_fn_vDeleteSequenceManager();
        });
        return t;
    };
    // A document built from its binary entry, released after the run.
    auto document = [&](const KovaTools::Bytes& bytes) {
        ENG_st_XmlDocument* d = ENG_fn_pstBuildXmlDocument(bytes.data(), u32(bytes.size()));
        EXPECT_NE(d, nullptr);
        d->m_uwRefCount = 1;
        undo.push_back([d] { ENG_fn_lReleaseXmlResource(d); });
        return d;
    };
    // The number of the root R of a document whose children are `first`, then n - 1 more
    // of `rest` (an element's name, or a text "x" for an empty name).
    auto root = [&](u32 n, const char* first, const char* rest) {
        KovaTools::ByteWriter b = XmlHeader(1);
        XmlElement(b, "R", s16(n));
        XmlElement(b, first, 0);
        for (u32 i = 1; i < n; ++i)
            *rest ? XmlElement(b, rest, 0) : XmlText(b, "x");
        return AI_fn_ulXmlChildElement(document(b.Take()), nullptr);
    };
    // A loaded animated value (the loader's entry 0) of the kind and record.
    auto loaded = [&](MTH_e_AnimKind kind, void* record) {
        auto* l = new LoadedObjects;
        l->Start({AI_C_uwTypeSharedAnimValue});
        auto* v = ENG_fn_pNewZeroed16<MTH_st_SharedAnimValue>();
        v->m_uwRefCount = 1;
        v->m_stValue.m_ucKind = kind;
        v->m_stValue.m_ucOwnsData = 1;
        v->m_stValue.m_pData = record;
        LoadedObjects::Record(0, v);
        undo.push_back([l, v] {
            MTH_fn_lReleaseAnimValue(v);
            l->Stop();
            delete l;
        });
        return v;
    };
    // A curve of n points made outside a run: the origin, then every other
    // point at the object the cell names (none: the origin again).
    auto curve = [&](u32 n, u32 ulOther = 0) {
        auto* pCells = static_cast<u32*>(AI_fn_pvNewScriptData(4 * n));
        for (u32 i = 0; i < n; ++i)
            pCells[i] = i % 2 ? ulOther : 0;
        const u16 uwSlot = AI_fn_lMathCreateCurve(u16(n), pCells, 0, true);
        EXPECT_NE(uwSlot, AI_C_uwNoCurve);
        undo.push_back([pCells] {
            AI_fn_vReleaseAllCurves();
            AI_fn_vFreeScriptData(pCells);
        });
        return uwSlot;
    };
    auto point = [](NodeWriter& w) -> NodeWriter& { return w.Node(0, 18, 9 | (9 << 8)).Local(9, 0); };
    // A shape of kind 1 owning a graph whose outline has `vertices` points, on
    // rings of at most 50,000, and whose parts are `parts` empty slots.
    std::vector<NAV_st_NavShape*> made;
    std::vector<NAV_st_NavGraph*> graphs;
    auto shape = [&](u32 vertices, u32 parts) {
        auto* g = static_cast<NAV_st_NavGraph*>(ENG_fn_pAlignedAlloc16(sizeof(NAV_st_NavGraph)));
        std::memset(static_cast<void*>(g), 0, sizeof *g);
        NAV_fn_pstInitNavGraph(g);
        graphs.push_back(g);
        auto* s = static_cast<NAV_st_NavShape*>(ENG_fn_pAlignedAlloc16(sizeof(NAV_st_NavShape)));
        new (s) NAV_st_NavShape{};
        s->m_uwFlags = NAV_C_uwShapeOwnGraph;
        s->m_uwKind = 1;
        s->m_pGraph = g;
        made.push_back(s);
        EXPECT_NE(ENG_fn_pArrayPush(&g->m_stShapes, sizeof s, &s), nullptr);
        for (u32 done = 0; done < vertices;) {
            const u32 n = std::min(vertices - done, 50000u);
            std::vector<MTH_st_Vector3> ring(n);
            for (u32 i = 0; i < n; ++i) {
                const f32 a = 6.2831853f * f32(i) / f32(n);
                ring[i] = MTH_st_Vector3{1000.0f + f32(done) + 10.0f * std::cos(a), 10.0f * std::sin(a), 0.0f};
            }
            EXPECT_TRUE(NAV_fn_bAppendRing(&g->m_stOwnOutline, ring.data(), n));
            done += n;
        }
        g->m_stOwnOutline.m_fMinHeight = -1.0f;
        g->m_stOwnOutline.m_fMaxHeight = 1.0f;
        EXPECT_TRUE(ENG_fn_bArrayResize(&s->m_stSubShapes, sizeof(void*), std::max(parts, 1u)));
        std::memset(s->m_stSubShapes.m_pData, 0, sizeof(void*) * std::max(parts, 1u));
        s->m_stSubShapes.m_ulCount = parts;
        return s;
    };
    // Written into the code as the engine writes a record's references:
    // given to the script.
    auto cell = [](const void* p) {
        AI_fn_vGivenToScripts(p);
        return s32(Trov::PointerToCell(p));
    };
    GAO_st_PositionPlacement placement{};
    GAO_st_Group group{};
    GAO_st_GameObject* child = nullptr;
    GAO_st_PositionPlacement far{{10.0f, 0.0f, 0.0f}, {}};
    struct Row {
        const char* name;
        // Makes the world's shapes (the table), or the object's or the
        // pool's items, of the size; answers the loop's call.
        std::function<void(NodeWriter&, u32, std::vector<NAV_st_NavShape*>&)> make;
        u32 large = kLarge;  // the items of the large world
        u32 children = 0;    // of the loop's object, as many as the items
    };
    const Row rows[] = {
        {"the nearest shape to a point, one shape of many vertices",
         [&](NodeWriter& w, u32 n, auto& table) {
             table = {shape(n, 0)};
             point(w.Call(2757, 2, AI_C_ucKindWord, false)).Int(1);
         },
         kMostItems},
        {"a point in any shape, one shape of many vertices",
         [&](NodeWriter& w, u32 n, auto& table) {
             table = {shape(n, 0)};
             point(w.Call(2762, 2, AI_C_ucKindWord, false)).Int(1);
         },
         kMostItems},
        {"the shape at a point, one shape of many vertices",
         [&](NodeWriter& w, u32 n, auto& table) {
             table = {shape(n, 0)};
             point(w.Call(2442, 3, AI_C_ucKindWord, false)).Int(1).Int(1);
         },
         kMostItems},
        {"the distance to a shape of many vertices",
         [&](NodeWriter& w, u32 n, auto& table) {
             table = {shape(n, 0)};
             point(w.Call(2449, 3, AI_C_ucKindWord, false).Int(cell(table[0]))).Int(0);
         },
         kMostItems},
        {"a route's length to a vertex of a shape of many vertices",
         [&](NodeWriter& w, u32 n, auto& table) {
             table = {shape(n, 0)};
             point(w.Call(2418, 5, AI_C_ucKindWord, false).Int(cell(table[0])))
                 .Int(cell(table[0]))
                 .Int(0)
                 .Int(0);
         },
         kMostItems},
        {"the nearest part of a shape of many parts",
         [&](NodeWriter& w, u32 n, auto& table) {
             table = {shape(3, n)};
             point(w.Call(801, 2, AI_C_ucKindWord, false).Int(cell(table[0])));
         }},
        {"the part after an object's, a shape of many parts none of which is the object's",
         [&](NodeWriter& w, u32 n, auto& table) {
             table = {shape(3, n)};
             w.Call(802, 2, AI_C_ucKindWord, false).Int(cell(table[0])).Int(cell(child));
         },
         kMostItems},
        {"a shape named after many others",
         [&](NodeWriter& w, u32 n, auto& table) {
             NAV_st_NavShape* other = shape(3, 0);
             table.assign(n - 1, other);
             table.push_back(shape(3, 0));
             w.Call(806, 2, AI_C_ucKindWord, false).Int(cell(table.back())).Int(1);
         }},
        {"an object of many children placed",
         [&](NodeWriter& w, u32 n, auto&) {
             EXPECT_TRUE(ENG_fn_bArrayResize(&group.m_stChildren, sizeof child, n));
             for (u32 i = 0; i < n; ++i)
                 ENG_fn_pArrayData<GAO_st_GameObject*>(&group.m_stChildren)[i] = child;
             group.m_stChildren.m_ulCount = n;
             point(w.Call(259, 1, AI_C_ucKindWord, false));
         },
         kLarge,
         1},
        {"a disc's contacts among many live discs",
         [&](NodeWriter& w, u32 n, auto&) {
             COL_fn_vInitDiscRecords();
             const s32 h = Call()(1030, AI_C_ucKindWord, {}).Int();
             Call()(1042, AI_C_ucKindWord, {u32(h), 1, 0});
             COL_fn_vRenumberDiscs();
             // The count stands for the discs scripts made: the walk reads
             // only the pairs' records, none of which holds a contact.
             COL_fn_pstGetDiscPool()->m_ulLive = n;
             w.Call(1044, 1, AI_C_ucKindWord, false).Int(h);
         }},
        {"the keys of a timeline of many keys listed",
         [&](NodeWriter& w, u32 n, auto&) {
             const AI_st_ArrayHandle h = AI_fn_hCreateArray(sizeof(AI_st_SequenceKeyRecord), 0, AI_C_ucArrayRecordsA, nullptr, 0);
             undo.push_back([h] { AI_fn_lDestroyArray(h); });
             w.Call(2096, 2, AI_C_ucKindWord, false).Int(cell(timeline(n))).Int(s32(h));
         }},
        {"a key looked for in a timeline of many keys none of which holds it",
         [&](NodeWriter& w, u32 n, auto&) {
             w.Call(2100, 3, AI_C_ucKindWord, false).Int(cell(timeline(n))).Int(1).Int(0);
         }},
        {"the element after one followed by many texts",
         [&](NodeWriter& w, u32 n, auto&) {
             w.Call(3110, 1, AI_C_ucKindWord, false).Int(AI_fn_ulXmlChildElement(Trov::CellToPointer(root(n, "A", "")), nullptr));
         },
         kMostChildren},
        {"a child element of a name none of many children has",
         [&](NodeWriter& w, u32 n, auto&) {
             w.Call(3111, 2, AI_C_ucKindWord, false).Int(root(n, "A", "A")).Int(cell(Call().Literal("B")));
         },
         kMostChildren},
        {"the element after a document listed after many others",
         [&](NodeWriter& w, u32 n, auto&) {
             KovaTools::ByteWriter b = XmlHeader(1);
             XmlElement(b, "R", 0);
             const KovaTools::Bytes bytes = b.Take();
             ENG_st_XmlDocument* other = document(bytes);
             for (u32 i = 2; i < n; ++i)
                 ENG_fn_vRegisterXmlDocument(other);
             undo.push_back([other, n] {
                 for (u32 i = 2; i < n; ++i)
                     ENG_fn_vUnregisterXmlDocument(other);
             });
             w.Call(3110, 1, AI_C_ucKindWord, false).Int(cell(document(bytes)));
         }},
        {"the number of an element's text of many characters",
         [&](NodeWriter& w, u32 n, auto&) {
             KovaTools::ByteWriter b = XmlHeader(1);
             XmlElement(b, "N", 1);
             XmlText(b, std::string(n, '0'));
             w.Call(3116, 2, AI_C_ucKindWord, false).Int(AI_fn_ulXmlChildElement(document(b.Take()), nullptr)).Int(5);
         }},
        {"the wide text of an element's text of many characters",
         [&](NodeWriter& w, u32 n, auto&) {
             KovaTools::ByteWriter b = XmlHeader(1);
             XmlElement(b, "N", 1);
             XmlText(b, std::string(n, 'x'));
             w.Call(3115, 2, AI_C_ucKindWord, false).Int(AI_fn_ulXmlChildElement(document(b.Take()), nullptr)).Int(0);
         }},
        {"an animated value of many pairs read after its last",
         [&](NodeWriter& w, u32 n, auto&) {
             auto* t = ENG_fn_pNewZeroed16<MTH_st_KeyTrack>();
             EXPECT_TRUE(ENG_fn_bArrayResize(&t->m_stPairs, sizeof(MTH_st_KeyPair), n));
             for (u32 i = 0; i < n; ++i)
                 ENG_fn_pArrayData<MTH_st_KeyPair>(&t->m_stPairs)[i] = {f32(i), 1.0f};
             t->m_stPairs.m_ulCount = n;
             w.Call(232, 2, AI_C_ucKindWord, false).Int(cell(loaded(MTH_e_AnimKeyTrack, t))).Real(1e9f);
         }},
        {"the time of a value on a spline of many keys",
         [&](NodeWriter& w, u32 n, auto&) {
             auto* s = ENG_fn_pNewZeroed16<MTH_st_Spline>();
             EXPECT_TRUE(ENG_fn_bArrayResize(&s->m_stKeys, sizeof(MTH_st_SplineKey), n));
             for (u32 i = 0; i < n; ++i)
                 ENG_fn_pArrayData<MTH_st_SplineKey>(&s->m_stKeys)[i] = {f32(i), f32(i), 1.0f, 1.0f, 1.0f};
             s->m_stKeys.m_ulCount = n;
             s->m_fMinTime = s->m_fMinValue = -1e30f;
             s->m_fMaxTime = s->m_fMaxValue = 1e30f;
             s->m_lSearchCache = -1;
             // The value's time lies near the start: each call walks from
             // there to the range's end and back.
             w.Call(234, 4, AI_C_ucKindWord, false)
                 .Int(cell(loaded(MTH_e_AnimSpline, s)))
                 .Real(1.5f)
                 .Real(0.0f)
                 .Real(f32(n - 2));
         }},
        {"a curve of many points made and let go",
         [&](NodeWriter& w, u32 n, auto&) {
             void* pMany = AI_fn_pvNewScriptData(4 * n);
             std::memset(pMany, 0, 4 * n);
             undo.push_back([pMany] {
                 AI_fn_vReleaseAllCurves();
                 AI_fn_vFreeScriptData(pMany);
             });
             w.Call(229, 1, AI_C_ucKindWord, false)
                 .Call(225, 4, AI_C_ucKindWord, true)
                 .Int(s32(n))
                 .Int(cell(pMany))
                 .Int(0)
                 .Int(1);
         },
         kMostItems},
        {"the share of a curve's length before its last point, a curve of many points",
         [&](NodeWriter& w, u32 n, auto&) {
             GAO_st_GameObject* o = Object(Model({Recording({})}));
             o->m_ulIdentityFlags |= GAO_C_ulPlacement;
             o->m_pPlacement = &far;
             undo.push_back([o] {
                 o->m_pPlacement = nullptr;
                 o->m_ulIdentityFlags &= ~u32(GAO_C_ulPlacement);
             });
             w.Call(227, 2, AI_C_ucKindWord, false).Int(curve(n, cell(o))).Int(s32(n) - 2);
         },
         kMostItems},
        {"a curve of many points moved",
         [&](NodeWriter& w, u32 n, auto&) {
             point(w.Call(226, 2, AI_C_ucKindWord, false).Int(curve(n)));
         },
         kMostItems},
    };
    child = Object(Model({Recording({})}));
    GAO_st_PositionPlacement childPlacement{};
    child->m_ulIdentityFlags |= GAO_C_ulPlacement;
    child->m_pPlacement = &childPlacement;
    for (const Row& r : rows) {
        for (const u32 items : {r.large, 10u}) {
            SCOPED_TRACE(std::string(r.name) + ", " + std::to_string(items));
            NodeWriter body;
            std::vector<NAV_st_NavShape*> table;
            r.make(body, items, table);
            GAO_st_GameObject* runner = Object(Model({Loop(body, kTurns, 16, 20)}));
            if (r.children) {
                runner->m_ulIdentityFlags |= GAO_C_ulPlacement | GAO_C_ulGroup;
                runner->m_pPlacement = &placement;
                runner->m_pstExtended->m_pstGroup = &group;
            }
            WOR_st_World* w = World(std::vector<GAO_st_GameObject*>(1, runner));
            w->m_stNavShapeTable.m_pSlots = table.data();
            w->m_stNavShapeTable.m_ulCount = u32(table.size());
            SeenCalls().clear();
            AI_fn_vReportRepeatedErrors();
            ErrorLog log;
            Run(runner);
            const size_t turns = SeenCalls().size();
            if (items == r.large) {
                const u64 ullMostTurns = u64(AI_C_ulNodeBudget) * AI_C_ulWorkNodeItems / items;
                ASSERT_LT(ullMostTurns, u64(kTurns) / 2);
                EXPECT_LE(turns, ullMostTurns) << "walked past what the budget pays";
                EXPECT_EQ(log.Count("a run past its budget of nodes"), 1u);
            } else {
                EXPECT_EQ(turns, size_t(kTurns));
                EXPECT_EQ(log.Count("a run past its budget of nodes"), 0u);
            }
            World({});
            for (auto it = undo.rbegin(); it != undo.rend(); ++it)
                (*it)();
            undo.clear();
            if (r.children) {
                runner->m_pstExtended->m_pstGroup = nullptr;
                runner->m_pPlacement = nullptr;
                runner->m_ulIdentityFlags &= ~u32(GAO_C_ulPlacement | GAO_C_ulGroup);
                ENG_fn_vArrayFree(&group.m_stChildren);
            }
            if (COL_fn_pstGetDiscPool()) {
                COL_fn_pstGetDiscPool()->m_ulLive = 1;
                COL_fn_vCloseDiscRecords();
            }
            for (NAV_st_NavShape* s : made) {
                ENG_fn_vArrayFree(&s->m_stSubShapes);
                ENG_fn_vAlignedFree16(s);
            }
            for (NAV_st_NavGraph* g : graphs) {
                NAV_fn_vFreeNavGraph(g);
                ENG_fn_vAlignedFree16(g);
            }
            made.clear();
            graphs.clear();
        }
    }
    child->m_pPlacement = nullptr;
    child->m_ulIdentityFlags &= ~u32(GAO_C_ulPlacement);
}

}  // namespace
}  // namespace kova_test
