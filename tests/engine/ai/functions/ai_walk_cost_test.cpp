// A loop of calls over one large loaded thing (names of a thousand
// characters and more, curves of thousands of points) pays each walk from its
// run's budget: it ends with the budget's line after no more turns than the
// budget pays, and a loop of fewer turns than that finishes them all.
#include "engine/ai/ai_resources.h"
#include "engine/ai/ai_script_data.h"
#include "engine/ai/ai_script_names.h"
#include "engine/ai/functions/ai_xml_functions.h"
#include "engine/foundation/eng_array.h"
#include "engine/foundation/eng_curve.h"
#include "engine/foundation/eng_xml_resource.h"
#include "tests/common/error_log.h"
#include "tests/engine/ai/functions/ai_loaded_objects.h"
#include "tests/engine/ai/functions/ai_run_call_fixture.h"
#include "tests/engine/foundation/xml_binary_writer.h"
#include "trov/core/trov_memory.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

namespace kova_test {
namespace {

class WalkCost : public RunCallTest {};

TEST_F(WalkCost, ALoopOfCallsOverOneLargeThingEndsWithTheBudget)
{
    // Written into the code as the engine writes a record's references:
    // given to the script.
    auto cell = [](const void* p) {
        AI_fn_vGivenToScripts(p);
        return s32(Trov::PointerToCell(p));
    };
    std::vector<std::function<void()>> undo;
    auto document = [&](const KovaTools::Bytes& bytes) {
        ENG_st_XmlDocument* d = ENG_fn_pstBuildXmlDocument(bytes.data(), u32(bytes.size()));
        EXPECT_NE(d, nullptr);
        d->m_uwRefCount = 1;
        undo.push_back([d] { ENG_fn_lReleaseXmlResource(d); });
        return d;
    };
    auto text = [&](const std::string& s) {
        void* p = AI_fn_pvNewScriptData(u32(s.size() + 1));
        std::memcpy(p, s.c_str(), s.size() + 1);
        undo.push_back([p] { AI_fn_vFreeScriptData(p); });
        return cell(p);
    };
    // A loaded animated value (the loader's entry 0) holding a curve of n
    // points whose x swings from 0 to 1e7 and back.
    auto curve = [&](u32 n) {
        auto* l = new LoadedObjects;
        l->Start({AI_C_uwTypeSharedAnimValue});
        auto* c = ENG_fn_pNewZeroed16<MTH_st_Curve>();
        c->m_ucOwnsPoints = 1;
        EXPECT_TRUE(ENG_fn_bArrayResize(&c->m_stPoints, sizeof(MTH_st_Vector3), n));
        for (u32 i = 0; i < n; ++i)
            ENG_fn_pArrayData<MTH_st_Vector3>(&c->m_stPoints)[i] = {i % 2 ? 1e7f : 0.0f, 1.0f, 0.0f};
        c->m_stPoints.m_ulCount = n;
        auto* v = ENG_fn_pNewZeroed16<MTH_st_SharedAnimValue>();
        v->m_uwRefCount = 1;
        v->m_stValue.m_ucKind = MTH_e_AnimCurve;
        v->m_stValue.m_ucOwnsData = 1;
        v->m_stValue.m_pData = c;
        LoadedObjects::Record(0, v);
        undo.push_back([l, v] {
            MTH_fn_lReleaseAnimValue(v);
            l->Stop();
            delete l;
        });
        return cell(v);
    };
    // A name of a thousand characters; names like it differ at their end.
    const std::string kLong(1000, 'a');
    struct Row {
        const char* name;
        s32 turns;
        // Items the budget counts for one call over the large thing; 0 when
        // the small one's loop tells.
        u64 items;
        // The budget ends the loop over the large thing before its turns.
        bool budget;
        // The loop's body over the large thing, or over a small one of the
        // same shape whose loop the budget ends (no call over the large one
        // is paid less, so its turns bound the large one's).
        std::function<void(NodeWriter&, bool)> make;
    };
    const Row rows[] = {
        {"a child of a long name none of a thousand children of like long names has", 200, 0, true,
         [&](NodeWriter& w, bool large) {
             KovaTools::ByteWriter b = XmlHeader(1);
             XmlElement(b, "R", 1000);
             for (u32 i = 0; i < 1000; ++i)
                 XmlElement(b, large ? kLong + "x" : "x", 0);
             const u32 r = AI_fn_ulXmlChildElement(document(b.Take()), nullptr);
             w.Call(3111, 2, AI_C_ucKindWord, false).Int(r).Int(text(kLong + "y"));
         }},
        {"an attribute of a long name none of 255 attributes of like long names has", 200, 0, true,
         [&](NodeWriter& w, bool large) {
             const std::string kName(20000, 'a');
             std::vector<std::pair<std::string, std::string>> attributes;
             for (u32 i = 0; i < 255; ++i)
                 attributes.push_back({(large ? kName + "x" : "x") + std::to_string(i), ""});
             KovaTools::ByteWriter b = XmlHeader(1);
             XmlElement(b, "R", 0, attributes);
             const u32 r = AI_fn_ulXmlChildElement(document(b.Take()), nullptr);
             w.Call(3125, 3, AI_C_ucKindWord, false).Int(r).Int(text(kName + "y")).Int(0);
         }},
        {"an animated curve of 200,000 points read at a time none of them reaches", 1, 199999ull * 4097, false,
         [&](NodeWriter& w, bool large) {
             w.Call(232, 2, AI_C_ucKindWord, false)
                 .Int(curve(large ? 200000 : 2))
                 .Real(std::numeric_limits<f32>::quiet_NaN());
         }},
        // Every segment's hull covers the time: the walk outgrows the budget
        // within one call.
        {"an animated curve of 200,000 points read at a time between them", 1, 199999ull * 4097, true,
         [&](NodeWriter& w, bool) { w.Call(232, 2, AI_C_ucKindWord, false).Int(curve(200000)).Real(3333333.3f); }},
        {"an animated curve of 4,000 points read at a time between them", 4, 3999ull * 4097, false,
         [&](NodeWriter& w, bool) { w.Call(232, 2, AI_C_ucKindWord, false).Int(curve(4000)).Real(3333333.3f); }},
    };
    // The turns a loop of the body makes before the budget ends it.
    auto paidTurns = [&](const Row& r, s32 turns) {
        NodeWriter body;
        r.make(body, false);
        GAO_st_GameObject* runner = Object(Model({Loop(body, turns, 16, 20)}));
        World(std::vector<GAO_st_GameObject*>(1, runner));
        SeenCalls().clear();
        AI_fn_vReportRepeatedErrors();
        ErrorLog log;
        Run(runner);
        const size_t n = SeenCalls().size();
        World({});
        for (auto it = undo.rbegin(); it != undo.rend(); ++it)
            (*it)();
        undo.clear();
        return n;
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const u64 ullMostTurns = std::max<u64>(
            r.items ? u64(AI_C_ulNodeBudget) * AI_C_ulWorkNodeItems / r.items : paidTurns(r, 10000000), 1);
        NodeWriter body;
        r.make(body, true);
        GAO_st_GameObject* runner = Object(Model({Loop(body, r.turns, 16, 20)}));
        World(std::vector<GAO_st_GameObject*>(1, runner));
        SeenCalls().clear();
        AI_fn_vReportRepeatedErrors();
        ErrorLog log;
        Run(runner);
        const u64 ullTurns = SeenCalls().size();
        if (r.budget) {
            EXPECT_LE(ullTurns, ullMostTurns) << "walked past what the budget pays";
            EXPECT_EQ(log.Count("a run past its budget of nodes"), 1u);
        } else {
            EXPECT_EQ(ullTurns, u64(r.turns));
            EXPECT_EQ(log.Count("a run past its budget of nodes"), 0u);
        }
        World({});
        for (auto it = undo.rbegin(); it != undo.rend(); ++it)
            (*it)();
        undo.clear();
    }
}

}  // namespace
}  // namespace kova_test
