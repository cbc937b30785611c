/*
 * Builds a test fixture that runs the scene pass against a table of recording callbacks instead of
 * the real later passes. A test adds visuals to the state's visible list, runs the pass, then
 * reads back the recorded calls, the render lists or the device's draw log. The records and the
 * hooks a test can set are namespace-wide variables shared by the tests of a program, so SetUp
 * resets them before each test. SetUp also installs the recorder table, and TearDown removes it
 * before the renderer state is closed.
 */
#pragma once
// A renderer state on the headless device with one 640 x 480 viewport
// applied, and the later passes pointed at recorders: each records which
// list or visual it was handed, so a test sees where the scene pass sent
// its visuals without the object draw paths.
#include "engine/foundation/eng_array.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/gdrv_fixture.h"
#include "engine/graphicdxkit/render/ren_render.h"
#include "engine/world/gao_object.h"

#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace ren_scene_test {

struct Recorded {
    std::string sWhat;  // the pass
    // Numbered from 1, as List() takes it; -1 marks calls that were given no list, or an array
    // that isn't one of the state's own.
    s32 lList;          // the render list handed (1-7), or -1
    GAO_st_Visual* pVisual;
    u32 ulValue;  // mode or layer
};

inline std::vector<Recorded> g_astRecorded;
// Called by the visual draws (rigid, skinned, depth) when set.
inline std::function<void(const char*, GAO_st_Visual*)> g_fnOnVisualDraw;
// The layers reported for whichever visual is asked about; the visual itself is ignored.
inline std::vector<REN_st_VisualLayer> g_astLayers;
// Its result is returned as the outcome of material setup. Unlike the other hooks it is called
// without a check for being set, so it must always hold a callable.
inline std::function<bool()> g_fnSetup = [] { return true; };
inline std::function<void(REN_st_RendererState*)> g_fnOnShadows;
inline std::function<void(REN_st_RendererState*)> g_fnOnOutline;
inline std::function<void(const REN_st_EffectElement*, REN_st_ElementInfo*)> g_fnDescribe;

// Matches by address, not by contents: a pointer to m_aRenderLists[2] gives 3, and a copy of that
// list gives -1.
inline s32 ListIndex(REN_st_RendererState* p, const ENG_st_Array* pList)
{
    for (u32 i = 0; i < REN_C_ulRenderLists; ++i)
        if (pList == &p->m_aRenderLists[i])
            return static_cast<s32>(i + 1);
    return -1;
}

// Adds one record per visual in list order, so a pass handed an empty list leaves no trace in
// g_astRecorded.
inline void RecordList(const char* sz, REN_st_RendererState* p, ENG_st_Array* pList)
{
    for (u32 i = 0; i < pList->m_ulCount; ++i)
        g_astRecorded.push_back({sz, ListIndex(p, pList), ENG_fn_pArrayData<GAO_st_Visual*>(pList)[i], 0});
}

inline void RecordVisual(const char* sz, GAO_st_Visual* pVisual, u32 ulValue)
{
    g_astRecorded.push_back({sz, -1, pVisual, ulValue});
    // The record is pushed first, so a hook that inspects g_astRecorded finds the current draw at
    // the back.
    if (g_fnOnVisualDraw)
        g_fnOnVisualDraw(sz, pVisual);
}

// The entries are matched to the members of REN_st_ScenePassCalls by position, so their order must
// follow that struct's.
inline const REN_st_ScenePassCalls kRecorders = {
    [](REN_st_RendererState* p, ENG_st_Array* a) { RecordList("rigid", p, a); },
    [](REN_st_RendererState* p, ENG_st_Array* a) { RecordList("skinned", p, a); },
    [](REN_st_RendererState* p, ENG_st_Array* a) { RecordList("blended", p, a); },
    [](REN_st_RendererState*, GAO_st_Visual* v) { RecordVisual("rigid visual", v, 0); },
    [](REN_st_RendererState*, GAO_st_Visual* v) { RecordVisual("skinned visual", v, 0); },
    [](REN_st_RendererState*) { g_astRecorded.push_back({"buckets", -1, nullptr, 0}); },
    [](REN_st_RendererState*) { g_astRecorded.push_back({"context", -1, nullptr, 0}); },
    [](REN_st_RendererState* p) {
        g_astRecorded.push_back({"outline", -1, nullptr, 0});
        if (g_fnOnOutline)
            g_fnOnOutline(p);
    },
    [](REN_st_RendererState* p) {
        g_astRecorded.push_back({"shadows", -1, nullptr, 0});
        if (g_fnOnShadows)
            g_fnOnShadows(p);
    },
    [](REN_st_RendererState*) { g_astRecorded.push_back({"light passes", -1, nullptr, 0}); },
    [](REN_st_RendererState*, u32 m) { g_astRecorded.push_back({"mesh particles", -1, nullptr, m}); },
    [](REN_st_RendererState*, GAO_st_Visual* v, u32 m) { RecordVisual("visual depth", v, m); },
    [](REN_st_RendererState*, GAO_st_Visual* v, u32 l, u32) { RecordVisual("layer depth", v, l); },
    [](REN_st_RendererState*, GAO_st_Visual* v, u32 l) { RecordVisual("scene depth", v, l); },
    [](const GAO_st_Visual*, REN_st_VisualLayer* pst, u32 ulMax) {
        // Copies no more than the caller's array holds: with five layers set and ulMax 3, three
        // are written and 3 is returned.
        u32 n = 0;
        for (; n < g_astLayers.size() && n < ulMax; ++n)
            pst[n] = g_astLayers[n];
        return n;
    },
    [](const REN_st_EffectElement* e, REN_st_ElementInfo* i) {
        if (g_fnDescribe)
            g_fnDescribe(e, i);
    },
    [](u32, MAT_st_Material*, GAO_st_Visual*, const MTH_st_Matrix*, f32, SHD_st_GraphMaterial*) { return g_fnSetup(); },
};

class SceneTest : public GDRV_Test {
protected:
    void SetUp() override
    {
        GDRV_Test::SetUp();
        ASSERT_TRUE(Create());
        m_p = REN_fn_pstCreateRendererState();
        ASSERT_NE(m_p, nullptr);
        m_pViewport = REN_fn_pstCreateSizedViewport(640, 480, 0, 0);
        ASSERT_NE(m_pViewport, nullptr);
        m_pViewport->m_uwLayerMask = 1;
        REN_fn_vApplyViewport(m_pViewport, m_pViewport->m_pstCamera);
        REN_fn_vSetViewTransforms(nullptr, m_p);
        Driver()->vBeginScene();
        g_astRecorded.clear();
        g_astLayers.clear();
        g_fnOnVisualDraw = nullptr;
        g_fnOnShadows = nullptr;
        g_fnOnOutline = nullptr;
        g_fnDescribe = nullptr;
        g_fnSetup = [] { return true; };
        REN_fn_vSetScenePassCalls(&kRecorders);
        // Tests may change these two globals, so TearDown puts the saved values back.
        m_bAltTarget = REN_g_bUseAltTarget;
        m_lPixelLevel = GDRV_g_lPixelShaderLevel;
    }
    void TearDown() override
    {
        // Closes the scene that SetUp opened with vBeginScene.
        Driver()->vEndScene();
        REN_fn_vSetScenePassCalls(nullptr);
        REN_fn_vSetHigherCalls(nullptr);
        REN_g_bUseAltTarget = m_bAltTarget;
        GDRV_g_lPixelShaderLevel = m_lPixelLevel;
        REN_g_abOcclusionQueriesOff[0] = REN_g_abOcclusionQueriesOff[1] = 0;
        // The list holds raw pointers into m_astVisuals; zeroing the count drops them without
        // touching the visuals.
        m_p->m_VisibleVisuals.m_ulCount = 0;
        REN_fn_vFlushAllViewSlots(m_p);
        REN_fn_vFreeViewport(m_pViewport);
        REN_fn_vCloseRendererState();
        GDRV_Test::TearDown();
    }
    // A visual in its own object, with an optional box around the origin.
    GAO_st_Visual* AddVisual(u32 ulFlags, u16 uwOpacity = 65025)
    {
        // Growing a deque at its end leaves existing elements in place, so pointers returned by
        // earlier calls stay valid.
        m_aoObjects.emplace_back();
        m_astVisuals.emplace_back();
        GAO_st_Visual* v = &m_astVisuals.back();
        GAO_fn_vInitVisual(v);
        v->m_ulFlags = ulFlags;
        // The default, 65025, is 255 * 255.
        v->m_uwFadedAlpha = uwOpacity;
        GAO_st_GameObject* o = &m_aoObjects.back();
        // Fields not assigned below are therefore zero.
        std::memset(static_cast<void*>(o), 0, sizeof *o);
        o->m_pstVisual = v;
        v->m_pOcclusionObject = o;
        ENG_fn_bArrayPushPointer(&m_p->m_VisibleVisuals, v);
        return v;
    }
    // Returns a copy, which later changes to the render list don't affect. ulList must be from 1
    // to REN_C_ulRenderLists; 0 would wrap to a huge index.
    std::vector<GAO_st_Visual*> List(u32 ulList) const
    {
        const ENG_st_Array& a = m_p->m_aRenderLists[ulList - 1];
        auto** pp = ENG_fn_pArrayData<GAO_st_Visual*>(&a);
        return {pp, pp + a.m_ulCount};
    }
    // The whole name must match, so "rigid" does not pick up "rigid visual". Records keep the
    // order in which they were made.
    std::vector<ren_scene_test::Recorded> Calls(const std::string& sWhat) const
    {
        std::vector<ren_scene_test::Recorded> a;
        for (const auto& st : g_astRecorded)
            if (st.sWhat == sWhat)
                a.push_back(st);
        return a;
    }
    std::vector<D3D9_st_LoggedCall> Log() { return D3D9_fn_astGetDrawLog(Device()); }
    std::vector<D3D9_st_LoggedCall> Logged(D3D9_eLoggedCall e)
    {
        std::vector<D3D9_st_LoggedCall> a;
        for (const D3D9_st_LoggedCall& st : Log())
            if (st.m_eCall == e)
                a.push_back(st);
        return a;
    }

    REN_st_RendererState* m_p = nullptr;
    REN_st_Viewport* m_pViewport = nullptr;
    std::deque<GAO_st_GameObject> m_aoObjects;
    std::deque<GAO_st_Visual> m_astVisuals;
    u8 m_bAltTarget = 0;
    s32 m_lPixelLevel = 0;
};

}  // namespace ren_scene_test
