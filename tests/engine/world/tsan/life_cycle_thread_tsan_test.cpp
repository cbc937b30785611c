// The after-load initialisation's helper thread under ThreadSanitizer: the
// broad-phase registration and the main thread's dust work share no data
// without an edge between them, whichever of them is slow.
#include "tests/engine/world/life_cycle_probe.h"

namespace kova_test {
namespace {

using life_cycle_probe::LifeCycleTest;

class LifeCycleThreadTsan : public LifeCycleTest {};

TEST_F(LifeCycleThreadTsan, ASlowBroadPhaseRunsAlongsideTheDustWork)
{
    for (int round = 0; round < 20; ++round) {
        for (const char* gate : {"ENV_fn_vUpdateDustEmitters", "WOR_cl_AfterLoadThread::vWaitSignal"}) {
            const SlowBroadPhase result = RunWithSlowBroadPhase(gate, 8);
            ExpectRegisteredAlongside(result, gate, 8);
            WOR_fn_vFreeWorld(result.m_pWorld, nullptr, 0, 0);
        }
    }
}

}  // namespace
}  // namespace kova_test
