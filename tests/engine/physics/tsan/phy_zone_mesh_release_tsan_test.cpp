// A loaded zone-set object's mesh freed on the AI thread (a script clears the
// object's zone-set flag) while a step runs and frame threads cast rays: the
// release ends the step, runs the queued releases and frees the mesh without
// a query reading the scene at the same time.
#include "tests/engine/physics/phy_component_fixture.h"
#include "tests/engine/physics/zone_mesh_fixture.h"

#include "engine/physics/phy_frame_work.h"
#include "engine/physics/phy_instances.h"
#include "engine/physics/phy_queries.h"
#include "engine/physics/phy_sync.h"
#include "engine/world/gao_identity.h"
#include "engine/world/gao_object.h"
#include "engine/world/wor_module_calls.h"

#include <atomic>
#include <thread>

namespace {

class ZoneMeshReleaseTsan : public PhysicsComponentTest {};

TEST_F(ZoneMeshReleaseTsan, AMeshFreedOnTheAIThreadWhileRaysRun)
{
    NxSetCallRecording(false);
    WOR_st_World* w = WorldWith({});
    std::atomic<bool> bStop{false};
    std::atomic<int> lRays{0};
    std::vector<std::thread> workers;
    for (u32 ulSlot = 1; ulSlot <= 3; ++ulSlot)
        workers.emplace_back([&, ulSlot] {
            ENG_fn_vSetThreadSlot(ulSlot);
            // Down through the quad the objects stand on.
            const MTH_st_Vector3 a{1, 1, 10}, b{1, 1, -10};
            while (!bStop.load()) {
                PHY_fn_lRaycast(&a, &b, nullptr, 0xFFFFFFFF, 0xFFFFFFFF, nullptr, 0);
                ++lRays;
            }
            ENG_fn_vReleaseThreadSlot(ulSlot);
        });

    int lLeft = 0;
    for (u32 ulFrame = 0; ulFrame < 40; ++ulFrame) {
        // Made and released where the engine makes and releases physics:
        // with every query held off, as the fetch step does.
        PHY_fn_vEnterAllQueryLocks();
        GAO_st_GameObject* o = Object();
        GAO_fn_lChangeIdentityFlags(o, o->m_ulIdentityFlags | GAO_C_ulZoneSet | GAO_C_ulBounds | GAO_C_ulDynamics);
        o->m_ucModeFlags |= GAO_C_ucModeZoneSet;
        if (!o->m_pstZoneSet)
            o->m_pstZoneSet = GAO_fn_pstNewZoneSetBlock();
        o->m_pstZoneSet->m_pstMeshList = kova_test::OneQuadList();
        PHY_st_Component* c = WOR_g_stPhysicsCalls.m_pfnNewZoneDynamics(o);
        GAO_fn_vSetDynamics(c, o);
        PHY_fn_vInstantiateConfiguration(c->m_pstDescription, &c->m_stInstances, 0, o);
        PHY_fn_vLeaveAllQueryLocks();

        PHY_fn_vStepUpdate();
        PHY_fn_vStepSimulate(0.02f);
        PHY_fn_vRunOneFrame(0.02f);
        std::thread ai([&] { GAO_fn_lChangeIdentityFlags(o, o->m_ulIdentityFlags & ~GAO_C_ulZoneSet); });
        ai.join();
        lLeft += o->m_pstZoneSet != nullptr && o->m_pstZoneSet->m_pstMeshList != nullptr;
        PHY_fn_vFetchAfterAI(w, 0.02f);
        PHY_fn_vEnterAllQueryLocks();
        GAO_fn_lRelease(o, 0);
        PHY_fn_vLeaveAllQueryLocks();
    }
    bStop = true;
    for (std::thread& t : workers)
        t.join();
    EXPECT_EQ(lLeft, 0);
    EXPECT_GT(lRays.load(), 0);
}

}  // namespace
