// Engine functions whose walk grows with what the world was loaded with,
// called by the same node programs interpreted and, translated, from the
// two-modes module: the walk is paid from the same budget in both modes.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/ai/ai_frame_work.h"
#include "engine/ai/ai_script_names.h"
#include "engine/ai/ai_script_data.h"
#include "engine/ai/ai_tracks.h"
#include "engine/ai/functions/ai_engine_handles.h"
#include "engine/ai/functions/ai_function_adapter.h"
#include "engine/ai/functions/ai_maths_functions.h"
#include "engine/ai/functions/ai_nav_shape_functions.h"
#include "engine/ai/functions/ai_object_functions.h"
#include "engine/ai/functions/ai_sequence_functions.h"
#include "engine/ai/functions/ai_xml_functions.h"
#include "engine/foundation/eng_array.h"
#include "engine/foundation/eng_xml_resource.h"
#include "engine/world/seq_manager.h"
#include "engine/world/seq_types.h"
#include "engine/physics/nav_graph.h"
#include "engine/world/gao_object.h"
#include "engine/world/wor_world.h"
#include "tests/common/error_log.h"
#include "tests/engine/ai/ai_module_fixture.h"
#include "tests/engine/ai/module/ai_two_modes_programs.h"
#include "tests/engine/foundation/xml_binary_writer.h"
#include "trov/core/trov_memory.h"

namespace kova_test {
namespace {

// The turns the programs record, the frame's first record (-1) left out.
std::vector<u32>& Turns()
{
    static std::vector<u32> s;
    return s;
}

// The cell the thing function answers.
u32& ThingCell()
{
    static u32 s;
    return s;
}

class TwoModesWalks : public AiModuleTest {
protected:
    std::vector<AI_st_EngineFunctionPair> Functions() override
    {
        std::vector<AI_st_EngineFunctionPair> f = AiModuleTest::Functions();
        f.push_back({kTwoModesRecord, [](void*, const u32* c) {
                         if (c[0] != u32(-1))
                             Turns().push_back(c[0]);
                         return 0u;
                     }});
        f.push_back(AI_fn_stRow<&AI_fn_bNavPointInAnyShape>(kTwoModesPointInAnyShape));
        f.push_back(AI_fn_stRow<&AI_fn_vObjSetPosition, AI_C_ucNullCell0>(kTwoModesSetPosition));
        f.push_back(AI_fn_stRow<&AI_fn_lSeqFindKey, AI_C_ucNullCell0>(kTwoModesFindKey));
        f.push_back(AI_fn_stMarkedRow<&AI_fn_ulXmlChildElement, AI_st_BareCells{}.Handle(0), AI_C_ucNullAnyCell>(
            kTwoModesChildElement));
        f.push_back(AI_fn_stRow<&AI_fn_vMathOffsetCurve>(kTwoModesOffsetCurve));
        f.push_back({kTwoModesThing, [](void*, const u32*) { return ThingCell(); }});
        return f;
    }
    void TearDown() override
    {
        ENG_fn_vArrayFree(&m_stGroup.m_stChildren);
        FreeShape();
        AiModuleTest::TearDown();
    }
    // A shape of kind 1 owning a graph whose outline is one ring of the
    // given vertices, far from the origin and around it in height.
    void MakeShape(u32 ulVertices)
    {
        m_pGraph = ENG_fn_pNewZeroed16<NAV_st_NavGraph>();
        NAV_fn_pstInitNavGraph(m_pGraph);
        m_pShape = ENG_fn_pNewZeroed16<NAV_st_NavShape>();
        m_pShape->m_uwFlags = NAV_C_uwShapeOwnGraph;
        m_pShape->m_uwKind = 1;
        m_pShape->m_pGraph = m_pGraph;
        std::vector<MTH_st_Vector3> ring(ulVertices);
        for (u32 i = 0; i < ulVertices; ++i) {
            const f32 a = 6.2831853f * f32(i) / f32(ulVertices);
            ring[i] = MTH_st_Vector3{1000.0f + 10.0f * std::cos(a), 10.0f * std::sin(a), 0.0f};
        }
        ASSERT_TRUE(NAV_fn_bAppendRing(&m_pGraph->m_stOwnOutline, ring.data(), ulVertices));
        m_pGraph->m_stOwnOutline.m_fMinHeight = -1.0f;
        m_pGraph->m_stOwnOutline.m_fMaxHeight = 1.0f;
    }
    void FreeShape()
    {
        if (!m_pGraph)
            return;
        NAV_fn_vFreeNavGraph(m_pGraph);
        ENG_fn_vAlignedFree16(m_pGraph);
        ENG_fn_vAlignedFree16(m_pShape);
        m_pGraph = nullptr;
        m_pShape = nullptr;
    }
    // One AI frame of an object running the model in a world holding the
    // shape, if any; the object has the group's children when it has any.
    std::vector<u32> RunFrame(AI_st_Model* m)
    {
        m_Slots.clear();
        GAO_st_GameObject* o = ObjectInWorld(m);
        o->m_pstExtended->m_pstAI->m_ucPhase = 5;
        if (m_pShape) {
            m_pWorld->m_stNavShapeTable.m_pSlots = &m_pShape;
            m_pWorld->m_stNavShapeTable.m_ulCount = 1;
        }
        if (m_stGroup.m_stChildren.m_ulCount) {
            o->m_ulIdentityFlags |= GAO_C_ulPlacement | GAO_C_ulGroup;
            o->m_pPlacement = &m_stPlacement;
            o->m_pstExtended->m_pstGroup = &m_stGroup;
        }
        Turns().clear();
        AI_g_ulFrameCounter = 0;
        AI_fn_vFrameAI();
        o->m_ulIdentityFlags &= ~u32(GAO_C_ulPlacement | GAO_C_ulGroup);
        o->m_pPlacement = nullptr;
        o->m_pstExtended->m_pstGroup = nullptr;
        m_pWorld->m_stNavShapeTable = {};
        return Turns();
    }

    NAV_st_NavGraph* m_pGraph = nullptr;
    NAV_st_NavShape* m_pShape = nullptr;
    GAO_st_PositionPlacement m_stPlacement{};
    GAO_st_Group m_stGroup{};
};

const TwoModesProgram& Named(const std::vector<TwoModesProgram>& programs, const std::string& name)
{
    for (const TwoModesProgram& p : programs)
        if (p.name == name)
            return p;
    ADD_FAILURE() << name;
    return programs.front();
}

// A loop of 8,000 calls looking for a point in the world's one shape of
// 65,535 vertices (every edge looked at: the point at the origin lies far
// from the outline, inside its heights), placing an object of 100,000
// children, looking for a key in a timeline of 100,000 keys none of which
// holds it, looking for a child of a name none of an element's 32,767
// children has, or moving a curve of 65,535 points, ends its run with the
// budget's line within the turns the budget pays, at the same turn
// interpreted and translated; over ten such items both modes finish every
// turn. (The first child moves; the other slots are empty, passed by the
// walk.)
TEST_F(TwoModesWalks, ALoopOfCallsWalkingOneLargeShapeOrObjectEndsWithTheBudgetInBothModes)
{
    const std::vector<TwoModesProgram> programs = TwoModesWalkPrograms();
    enum Walked { kShape, kChildren, kKeys, kElements, kPoints };
    struct Row {
        const char* name;
        Walked walked;
        u32 large;
    };
    const Row rows[] = {{"a point looked for in the world's shapes in a loop", kShape, 0xFFFF},
                        {"the running object placed in a loop", kChildren, 100000},
                        {"a key looked for in a timeline in a loop", kKeys, 100000},
                        {"a child element looked for by its name in a loop", kElements, 0x7FFF},
                        {"the first curve moved in a loop", kPoints, 0xFFFF}};
    for (const TwoModesProgram& p : programs)
        AddModel(p.key, p.model);
    Open();
    GAO_st_PositionPlacement childPlacement{};
    GAO_st_GameObject* child = NewStoreObject();
    child->m_ulIdentityFlags = GAO_C_ulPlacement;
    child->m_pPlacement = &childPlacement;
    struct Seen {
        std::vector<u32> turns;
        size_t lines;
    };
    auto run = [&](const Row& r, u32 items) {
        // A timeline of keys none of which holds an object, listed as the
        // loader lists what it reads.
        SEQ_st_Timeline* t = nullptr;
        ENG_st_XmlDocument* d = nullptr;
        void* pCells = nullptr;
        switch (r.walked) {
        case kChildren:
            EXPECT_TRUE(ENG_fn_bArrayResize(&m_stGroup.m_stChildren, sizeof child, items));
            std::memset(m_stGroup.m_stChildren.m_pData, 0, sizeof child * items);
            ENG_fn_pArrayData<GAO_st_GameObject*>(&m_stGroup.m_stChildren)[0] = child;
            m_stGroup.m_stChildren.m_ulCount = items;
            break;
        case kShape:
            MakeShape(items);
            break;
        case kKeys:
            EXPECT_NE(SEQ_fn_pstCreateSequenceManager(), nullptr);
            t = ENG_fn_pNewZeroed16<SEQ_st_Timeline>();
            EXPECT_TRUE(ENG_fn_bArrayResize(&t->m_stKeys, sizeof(SEQ_st_KeyEntry), items));
            std::memset(t->m_stKeys.m_pData, 0, sizeof(SEQ_st_KeyEntry) * items);
            t->m_stKeys.m_ulCount = items;
            SEQ_fn_vListTimeline(t);
            // Handed over as the engine hands a timeline, which also holds
            // where a thing freed at this address earlier (in any test of
            // the program) left its note; the note is made here so every
            // run sees the timeline made where one lies.
            AI_fn_vScriptNamedThingFreed(t);
            AI_fn_vGiveToScripts(t, AI_C_ucGivenTimeline);
            ThingCell() = Trov::PointerToCell(t);
            break;
        case kElements: {
            KovaTools::ByteWriter b = XmlHeader(1);
            XmlElement(b, "R", s16(items));
            for (u32 i = 0; i < items; ++i)
                XmlElement(b, "A", 0);
            const KovaTools::Bytes bytes = b.Take();
            d = ENG_fn_pstBuildXmlDocument(bytes.data(), u32(bytes.size()));
            EXPECT_NE(d, nullptr);
            d->m_uwRefCount = 1;
            // The root as a script is answered it.
            ThingCell() = AI_fn_ulXmlChildElement(d, nullptr);
            EXPECT_NE(ThingCell(), 0u);
            break;
        }
        case kPoints:
            // Every point at the origin: the first curve made takes slot 0.
            pCells = AI_fn_pvNewScriptData(4 * items);
            std::memset(pCells, 0, 4 * items);
            EXPECT_EQ(AI_fn_lMathCreateCurve(u16(items), static_cast<const u32*>(pCells), 0, true), 0u);
            break;
        }
        AI_fn_vReportRepeatedErrors();
        ErrorLog log;
        std::vector<u32> turns = RunFrame(Loaded(Named(programs, r.name).key));
        ENG_fn_vArrayFree(&m_stGroup.m_stChildren);
        FreeShape();
        if (t) {
            SEQ_fn_vUnlistTimeline(t);
            ENG_fn_vArrayFree(&t->m_stKeys);
            ENG_fn_vAlignedFree16(t);
            SEQ_fn_vDeleteSequenceManager();
        }
        if (d)
            ENG_fn_lReleaseXmlResource(d);
        if (pCells) {
            AI_fn_vReleaseAllCurves();
            AI_fn_vFreeScriptData(pCells);
        }
        ThingCell() = 0;
        return Seen{std::move(turns), log.Count("a run past its budget of nodes")};
    };
    std::vector<Seen> interpreted, compiled;
    for (const Row& r : rows)
        for (const u32 items : {r.large, 10u})
            interpreted.push_back(run(r, items));
    Put("AI_PC_F.DLL", KOVA_AI_TWO_MODES_MODULE);
    ASSERT_EQ(SearchAndBoot(), 0);
    ASSERT_EQ(AI_g_ucCompiledMode, 1);
    for (const Row& r : rows)
        for (const u32 items : {r.large, 10u})
            compiled.push_back(run(r, items));
    size_t i = 0;
    for (const Row& r : rows)
        for (const u32 items : {r.large, 10u}) {
            SCOPED_TRACE(std::string(r.name) + ", " + std::to_string(items));
            const u64 ullMostTurns = u64(AI_C_ulNodeBudget) * AI_C_ulWorkNodeItems / items;
            for (const Seen* s : {&interpreted[i], &compiled[i]}) {
                SCOPED_TRACE(s == &compiled[i] ? "translated" : "interpreted");
                ASSERT_FALSE(s->turns.empty());
                const u32 last = s->turns.back();
                if (items == r.large) {
                    EXPECT_NE(last, 8000u) << "the loop ran to its end";
                    EXPECT_LE(last + 1, ullMostTurns) << "walked past what the budget pays";
                    EXPECT_GE(last + 1, ullMostTurns * 9 / 10) << "the budget, not something else, ends it";
                    EXPECT_EQ(s->lines, 1u);
                } else {
                    EXPECT_EQ(last, 8000u) << "the loop did not run to its end";
                    EXPECT_EQ(s->lines, 0u);
                }
            }
            EXPECT_EQ(compiled[i].turns, interpreted[i].turns);
            ++i;
        }
    child->m_pPlacement = nullptr;
    child->m_ulIdentityFlags = 0;
    FreeStoreObject(child);
}

}  // namespace
}  // namespace kova_test
