// The four dynamics steps under ThreadSanitizer: 200 frames, frame threads
// casting rays the whole time and an AI thread queuing commands between the
// start of each step and its fetch. The run is clean, and every command lands
// in the order it was queued.
#include "tests/engine/physics/phy_component_fixture.h"

#include "engine/physics/phy_component_ops.h"
#include "engine/physics/phy_frame_work.h"
#include "engine/physics/phy_queries.h"
#include "engine/physics/phy_sync.h"
#include "engine/world/gao_object.h"

#include <atomic>
#include <thread>

namespace {

class FrameTsan : public PhysicsComponentTest {};

TEST_F(FrameTsan, TwoHundredFramesWithRaysAndAICommandsInBetween)
{
    NxSetCallRecording(false);
    // A falling body that the rays along z meet now and then, and one the AI
    // thread keeps giving masses and velocities.
    GAO_st_GameObject* o = Object(0, 0, 20);
    o->m_ucActivityFlags |= GAO_C_ucActive;
    PHY_st_Description* d = Description({{1, 0, 0}});
    d->m_pstConfigurations[0].m_pstBodies[0].m_ucFlags = 0x12;
    PHY_st_Component* p = Attach(o, d);
    WOR_st_World* w = WorldWith({o});

    std::atomic<bool> bStop{false};
    std::atomic<int> lRays{0};
    std::vector<std::thread> workers;
    for (u32 ulSlot = 1; ulSlot <= 3; ++ulSlot)
        workers.emplace_back([&, ulSlot] {
            ENG_fn_vSetThreadSlot(ulSlot);
            const MTH_st_Vector3 a{0, 0, -50}, b{0, 0, 50};
            while (!bStop.load()) {
                PHY_fn_lRaycast(&a, &b, nullptr, 0xFFFFFFFF, 0xFFFFFFFF, nullptr, 0);
                ++lRays;
            }
            ENG_fn_vReleaseThreadSlot(ulSlot);
        });

    int lOutOfOrder = 0;
    for (u32 ulFrame = 0; ulFrame < 200; ++ulFrame) {
        PHY_fn_vStepUpdate();
        PHY_fn_vStepSimulate(0.02f);
        PHY_fn_vRunOneFrame(0.02f);
        // The AI pass on its own thread: eight masses in rising order.
        std::thread ai([&] {
            for (u32 i = 1; i <= 8; ++i)
                PHY_fn_vSetBodyMass(p, static_cast<f32>(ulFrame * 10 + i), 0);
        });
        ai.join();
        std::vector<QueuedCommand> c = StoredWithId(26);
        for (size_t i = 1; i < c.size(); ++i)
            lOutOfOrder += c[i].F(1) <= c[i - 1].F(1);
        PHY_fn_vFetchAfterAI(w, 0.02f);
        // The last one queued is the one that holds.
        PHY_st_BodyRecord* b = p->m_stInstances.m_ppBodies ? p->m_stInstances.m_ppBodies[0] : nullptr;
        if (ulFrame > 0 && b && b->m_pActor)
            lOutOfOrder += b->m_pActor->getMass() != static_cast<f32>(ulFrame * 10 + 8);
    }
    bStop = true;
    for (std::thread& t : workers)
        t.join();
    EXPECT_EQ(lOutOfOrder, 0);
    EXPECT_GT(lRays.load(), 0);
    EXPECT_EQ(Queue()->m_ucDeferred, 0);
}

}  // namespace
