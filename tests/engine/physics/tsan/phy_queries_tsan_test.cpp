// Scene queries under ThreadSanitizer: six frame threads cast rays, each
// under the lock of its own slot, while a writer takes every lock in turn and
// moves bodies of the scene; every ray sees a whole scene.
#include "tests/engine/physics/phy_fixture.h"

#include "engine/physics/phy_actors.h"
#include "engine/physics/phy_queries.h"

#include <atomic>
#include <thread>
#include <vector>

namespace {

class QueryTsan : public PhysicsObjectsTest {};

TEST_F(QueryTsan, SixFrameThreadsCastRaysWhileAWriterHoldsEveryLockInTurn)
{
    Start();
    // The runtime's call log is a test aid for one thread; the game runs
    // without it.
    NxSetCallRecording(false);
    // Three spheres on the x axis that every ray meets, and one box the writer
    // keeps moving beside them.
    GAO_st_GameObject* o = Object();
    for (f32 x : {4.0f, 8.0f, 12.0f}) {
        MTH_st_Matrix m{};
        m.m[0][0] = m.m[1][1] = m.m[2][2] = m.m[3][3] = 1;
        m.m[3][0] = x;
        PHY_st_ShapeRecord* r = PHY_fn_pCreateSphereShape(o, 0.5f, nullptr, &m);
        ASSERT_NE(r, nullptr);
        PHY_fn_lSetShapeGroups(r, 1, 0, 0, 0);
    }
    NxActor* moving = Dynamic(NxVec3(0, 10, 0));

    std::atomic<bool> bStop{false};
    std::atomic<int> lWrong{0};
    std::atomic<int> lRays{0};
    std::vector<std::thread> threads;
    for (u32 ulSlot = 1; ulSlot <= 6; ++ulSlot)
        threads.emplace_back([&, ulSlot] {
            ENG_fn_vSetThreadSlot(ulSlot);
            const MTH_st_Vector3 a{0, 0, 0}, b{20, 0, 0};
            while (!bStop.load()) {
                if (PHY_fn_lRaycast(&a, &b, nullptr, 0, 1, nullptr, 0) != 3)
                    ++lWrong;
                PHY_st_HitCollector* c = PHY_fn_pstGetHitCollector();
                if (!c || c->m_stList.m_ulCount != 3 || PHY_fn_fHitDistance(&c->m_stList.m_pData[0]) > 3.6f)
                    ++lWrong;
                ++lRays;
            }
            ENG_fn_vReleaseThreadSlot(ulSlot);
        });
    for (int i = 0; i < 200 || lRays.load() < 60; ++i) {
        PHY_fn_vEnterAllQueryLocks();
        moving->setGlobalPosition(NxVec3(static_cast<f32>(i % 20), 10, 0));
        PHY_fn_vLeaveAllQueryLocks();
        std::this_thread::yield();
    }
    bStop = true;
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(lWrong.load(), 0);
    EXPECT_GE(lRays.load(), 60);
}

}  // namespace
