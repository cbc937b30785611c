// An object's effect list as the renderer and the animation meet it, on the
// headless device: its sub-record sorted into the element lists, its trail
// drawn as strips through the trail ring, and the animation's pose placing
// and stopping its elements through the effect calls.
#include "engine/animation/ani_finalise.h"
#include "engine/animation/ani_graph.h"
#include "engine/animation/ani_pose.h"
#include "engine/effects/par_effect_list.h"
#include "engine/effects/par_emitter_instance.h"
#include "engine/effects/par_particles.h"
#include "engine/effects/par_trail.h"
#include "engine/foundation/eng_array.h"
#include "engine/graphicdxkit/gdrv_buffer.h"
#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/ren_renderer_state.h"
#include "engine/graphicdxkit/render/ren_effect_passes.h"
#include "engine/graphicdxkit/render/ren_render.h"
#include "engine/graphicdxkit/render/ren_state.h"
#include "engine/world/gao_object.h"
#include "platform/d3d9/d3d9_machine.h"
#include "trov/core/trov_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

class EffectListPasses : public ::testing::Test {
protected:
    void SetUp() override
    {
        D3D9_fn_vResetMachine();
        ASSERT_TRUE(GDRV_fn_bCreateDriver(reinterpret_cast<HWND>(std::uintptr_t(0x2000)), 64, 64, true));
        // An emitter (tag 1) and a trail (tag 2) of one link to its own anchor.
        m_pList = PAR_fn_pstCreateEffectList(2);
        ASSERT_NE(m_pList, nullptr);
        auto* d = ENG_fn_pNewZeroed16<PAR_st_EmitterDesc>();
        PAR_fn_vInitEmitterDesc(d);
        d->m_uwRefCount = 1;
        PAR_st_EmitterInstance* e = PAR_fn_pstCreateEmitterInstance();
        e->m_pst_Desc = d;
        PAR_fn_vResetEmitterInstance(e);
        m_pList->m_pstEntries[0].m_ulKind = PAR_C_ulElementEmitter;
        m_pList->m_pstEntries[0].m_ulTag = 1;
        m_pList->m_pstEntries[0].m_p_Object = e;
        PAR_st_Trail* t = PAR_fn_pstCreateTrail();
        t->m_ucLinkCount = 1;
        m_pList->m_pstEntries[1].m_ulKind = PAR_C_ulElementTrail;
        m_pList->m_pstEntries[1].m_ulTag = 2;
        m_pList->m_pstEntries[1].m_p_Object = t;
        PAR_fn_vSyncEffectListDisplay(m_pList);
        m_stExtended.m_pstEffectList = m_pList;
        m_stObject.m_ulIdentityFlags = GAO_C_ulExtended | GAO_C_ulEffectList;
        m_stObject.m_pstExtended = &m_stExtended;
    }
    void TearDown() override
    {
        PAR_fn_vFreeEffectList(m_pList);
        GDRV_fn_vDestroyDriver();
        EXPECT_EQ(D3D9_fn_ulLiveObjects(), 0u);
        D3D9_fn_vResetMachine();
    }
    PAR_st_EmitterInstance* Emitter() { return static_cast<PAR_st_EmitterInstance*>(m_pList->m_pstEntries[0].m_p_Object); }
    PAR_st_Trail* Trail() { return static_cast<PAR_st_Trail*>(m_pList->m_pstEntries[1].m_p_Object); }

    PAR_st_EffectList* m_pList = nullptr;
    GAO_st_ExtendedBlock m_stExtended{};
    GAO_st_GameObject m_stObject{};
};

TEST_F(EffectListPasses, TheSubRecordIsSortedAndTheTrailDrawsItsStrips)
{
    REN_st_RendererState* pstState = REN_fn_pstCreateRendererState();
    ASSERT_NE(pstState, nullptr);
    REN_fn_vCreateDefaultMaterials();
    PAR_fn_vCreateTrailBuffers(nullptr);
    REN_st_ScenePassCalls stScene = REN_g_stScenePassCalls;
    stScene.m_pfnDescribeElement = &PAR_fn_vDescribeEffectElement;
    REN_fn_vSetScenePassCalls(&stScene);
    static constexpr REN_st_EffectPassCalls kCalls{
        .m_pfnDescribeSystem = &PAR_fn_vDescribeEmitterSystem,
        .m_pfnDescribeTrail = &PAR_fn_vDescribeTrail,
        .m_pfnSetEffectRows = &PAR_fn_vSetEmitterDrawTransform,
        .m_pfnFillTrailSegments = &PAR_fn_lFillTrailSegments,
    };
    REN_fn_vSetEffectPassCalls(&kCalls);

    // Both run: the emitter makes particles, the trail two samples a frame.
    Emitter()->m_pst_Desc->m_fBurstPeriod = Emitter()->m_pst_Desc->m_fBurstDuration = 0.0f;
    Emitter()->m_pst_Desc->m_fEmissionRate = 100.0f;
    for (u32 i = 0; i < 3; ++i) {
        const MTH_st_Vector3 p = {f32(i), 0, 0};
        PAR_fn_vPlaceElementAt(m_pList, 1, &p);
        PAR_fn_vUpdateEffectList(m_pList, 0.1f);
    }
    ASSERT_GT(Emitter()->m_uwLiveCount, 0);
    ASSERT_EQ(Trail()->m_ucBlockCount, 1);
    const u32 ulEntries = Trail()->m_apst_Blocks[0]->m_uwLiveCount;
    ASSERT_EQ(ulEntries, 6u);

    // The collection queues the object's sub-record; the sort puts the
    // emitter (blend mode 0) into list 2 and the unblended trail into list 0.
    REN_st_DisplaySubRecord* pstRecord = PAR_fn_pstGetDisplaySubRecord(&m_stObject);
    ASSERT_NE(pstRecord, nullptr);
    ASSERT_NE(ENG_fn_pArrayPush(&pstState->m_DeferredSubRecords, sizeof pstRecord, &pstRecord), nullptr);
    REN_fn_vSortDeferredElements(pstState);
    ASSERT_EQ(pstState->m_aElementLists[0].m_ulCount, 1u);
    ASSERT_EQ(pstState->m_aElementLists[2].m_ulCount, 1u);
    const auto* pstTrailEntry = ENG_fn_pArrayData<REN_st_EffectListEntry>(&pstState->m_aElementLists[0]);
    EXPECT_EQ(pstTrailEntry->m_pstElement->m_pObject, Trail());
    EXPECT_EQ(pstTrailEntry->m_pSubRecord, pstRecord);
    EXPECT_EQ(ENG_fn_pArrayData<REN_st_EffectListEntry>(&pstState->m_aElementLists[2])->m_pstElement->m_pObject,
              Emitter());

    // The ring's first buffer is nearly full: the fill moves on to the
    // second, and the strip is drawn from that one.
    PAR_g_stTrailRing.m_ulCount = 60;
    GDRV_g_poDriver->vBeginScene();
    D3D9_fn_vLogDraws(GDRV_g_poDriver->m_pDevice, true);
    const REN_st_EffectVertexCounts stBefore = REN_fn_stGetEffectVertexCounts();
    REN_fn_vDrawTrail(pstState, pstTrailEntry);
    std::vector<D3D9_st_LoggedCall> vStrips;
    for (const D3D9_st_LoggedCall& c : D3D9_fn_astGetDrawLog(GDRV_g_poDriver->m_pDevice))
        if (c.m_eCall == D3D9_eLoggedCall::DrawPrimitive)
            vStrips.push_back(c);
    D3D9_fn_vLogDraws(GDRV_g_poDriver->m_pDevice, false);
    GDRV_g_poDriver->vEndScene();
    // One strip of the block: 2 vertices an entry, 2 fewer triangles.
    ASSERT_EQ(vStrips.size(), 1u);
    EXPECT_EQ(vStrips[0].m_aulArguments[0], DWORD(D3DPT_TRIANGLESTRIP));
    EXPECT_EQ(vStrips[0].m_aulArguments[2], 2 * ulEntries - 2);
    // The run's report counts the strip's vertices for the effect-list pass.
    EXPECT_EQ(REN_fn_stGetEffectVertexCounts().m_ulEffectListPass - stBefore.m_ulEffectListPass, 2 * ulEntries);
    EXPECT_EQ(PAR_g_stTrailRing.m_ulCurrent, 1u);
    EXPECT_EQ(vStrips[0].m_astStreams[0].m_pBuffer, PAR_g_stTrailRing.m_apstBuffers[1]->m_pBuffer);
    EXPECT_EQ(vStrips[0].m_astStreams[0].m_ulOffset, 0u);
    EXPECT_EQ(vStrips[0].m_astStreams[0].m_ulStride, 24u);

    for (ENG_st_Array& a : pstState->m_aElementLists)
        a.m_ulCount = 0;
    pstState->m_DeferredSubRecords.m_ulCount = 0;
    REN_fn_vSetEffectPassCalls(nullptr);
    REN_fn_vSetScenePassCalls(nullptr);
    PAR_fn_vReleaseTrailBuffers(nullptr);
    REN_fn_vReleaseDefaultMaterials();
    REN_fn_vCloseRendererState();
}

TEST_F(EffectListPasses, AnAnimationPosePlacesAndStopsTheListsElements)
{
    static constexpr ANI_st_EffectCalls kCalls{
        .m_pfnSetEffectActive = &PAR_fn_bStartStopElement,
        .m_pfnTrimTrailSegments = &PAR_fn_vTrimTrailSegments,
        .m_pfnPlaceAt = &PAR_fn_vPlaceElementAt,
        .m_pfnPlaceByMatrix = &PAR_fn_vPlaceElementByMatrix,
        .m_pfnTurn = &PAR_fn_vTurnElement,
        .m_pfnScale = &PAR_fn_vScaleElement,
        .m_pfnStopEmitting = &PAR_fn_vStopEmitting,
    };
    ANI_fn_vSetEffectCalls(&kCalls);
    auto pContext = std::make_unique<ANI_st_EvalContext>();
    pContext->m_apPointers[ANI_C_ulContextObject] = &m_stObject;
    ANI_st_Pose& R = pContext->m_stResult;
    R.m_ulFlags = ANI_C_ulPoseAnimationBit;
    R.m_astAttachments[0].m_ulFlags = 1 | 2;
    R.m_astAttachments[0].m_stPosition = {1, 2, 3};
    ANI_fn_vUpdateAttachedEffects(pContext.get());
    const PAR_st_AttachedEffect& e = m_pList->m_pstEntries[0];
    EXPECT_EQ(e.m_st_Matrix.m[3][0], 1.0f);
    EXPECT_EQ(e.m_st_Matrix.m[3][1], 2.0f);
    EXPECT_EQ(e.m_st_Matrix.m[3][2], 3.0f);
    EXPECT_TRUE(e.m_ulFlags & PAR_C_ulElementActive);
    EXPECT_TRUE(Emitter()->m_uwFlags & PAR_C_uwEmitting);
    // A pose that no longer drives it stops it: nothing lives, so it is
    // no longer active.
    R.m_astAttachments[0].m_ulFlags = 0;
    ANI_fn_vUpdateAttachedEffects(pContext.get());
    EXPECT_FALSE(e.m_ulFlags & PAR_C_ulElementActive);
    EXPECT_EQ(Emitter()->m_uwBudget, 0);
    ANI_fn_vSetEffectCalls(nullptr);
}

}  // namespace
