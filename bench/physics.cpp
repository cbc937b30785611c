// The rigid-body layer against Bullet driven directly, and the physics
// command queue's replay against the same runtime calls made directly. Each
// benchmark runs both sides in one loop and reports their ratio.
#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include "bench/side_by_side.h"
#include "engine/physics/phy_command_queue.h"
#include "engine/physics/phy_world.h"
#include "platform/physx/physx.h"
#include "trov/core/trov_cell.h"

namespace {

constexpr int kBoxes = 1000;
constexpr int kSteps = 60;
constexpr float kStep = 1.0f / 60.0f;

NxVec3 BoxPosition(int i) { return {static_cast<float>(i % 10) * 1.2f, static_cast<float>(i / 10 % 10) * 1.2f, 1.0f + static_cast<float>(i / 100) * 1.2f}; }

// Bullet set up as the layer sets it up for the same scene, so that both
// sides simulate the same motion and meet the same contacts: the layer's
// solver iterations, sleep thresholds and time, damping of a body desc's
// defaults, and friction that multiplies to the default material's 0.5.
struct Direct {
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
    btBoxShape box{btVector3(0.5f, 0.5f, 0.5f)};
    btBoxShape ground{btVector3(50, 50, 0.5f)};
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    Direct()
    {
        world.setGravity(btVector3(0, 0, -9.81f));
        world.getSolverInfo().m_numIterations = 8;
        gDeactivationTime = 0.4f;
        const btScalar friction = std::sqrt(0.5f);
        btRigidBody::btRigidBodyConstructionInfo gi(0, nullptr, &ground);
        gi.m_friction = friction;
        bodies.push_back(std::make_unique<btRigidBody>(gi));
        bodies.back()->setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(5, 5, -0.5f)));
        world.addRigidBody(bodies.back().get());
        btVector3 inertia;
        box.calculateLocalInertia(1.0f, inertia);
        for (int i = 0; i < kBoxes; ++i) {
            btRigidBody::btRigidBodyConstructionInfo bi(1.0f, nullptr, &box, inertia);
            bi.m_friction = friction;
            bi.m_angularDamping = 0.05f;
            bi.m_linearSleepingThreshold = 0.15f;
            bi.m_angularSleepingThreshold = 0.14f;
            bodies.push_back(std::make_unique<btRigidBody>(bi));
            NxVec3 p = BoxPosition(i);
            bodies.back()->setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(p.x, p.y, p.z)));
            world.addRigidBody(bodies.back().get());
        }
    }
    ~Direct()
    {
        for (auto& b : bodies)
            world.removeRigidBody(b.get());
    }
    void Step() { world.stepSimulation(kStep, 0); }
    float Height(int i) const { return bodies[static_cast<size_t>(i) + 1]->getWorldTransform().getOrigin().z(); }
    bool Asleep(int i) const { return bodies[static_cast<size_t>(i) + 1]->getActivationState() == ISLAND_SLEEPING; }
};

struct Layer {
    NxPhysicsSDK* sdk = nullptr;
    NxScene* scene = nullptr;
    std::vector<NxActor*> boxes;
    Layer()
    {
        sdk = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION);
        NxSceneDesc d;
        d.gravity = NxVec3(0, 0, -9.81f);
        scene = sdk->createScene(d);
        scene->setTiming(kStep, 1, NX_TIMESTEP_VARIABLE);
        NxBoxShapeDesc g;
        g.dimensions = NxVec3(50, 50, 0.5f);
        NxActorDesc ga;
        ga.pushShape(&g);
        ga.globalPose.t = NxVec3(5, 5, -0.5f);
        scene->createActor(ga);
        NxBoxShapeDesc b;
        b.dimensions = NxVec3(0.5f, 0.5f, 0.5f);
        NxBodyDesc body;
        NxActorDesc a;
        a.pushShape(&b);
        a.body = &body;
        a.density = 1.0f;
        for (int i = 0; i < kBoxes; ++i) {
            a.globalPose.t = BoxPosition(i);
            boxes.push_back(scene->createActor(a));
        }
    }
    ~Layer() { sdk->release(); }
    void Step()
    {
        scene->simulate(kStep);
        scene->flushStream();
        scene->fetchResults(NX_RIGID_BODY_FINISHED, true);
    }
    float Height(int i) const { return boxes[static_cast<size_t>(i)]->getGlobalPosition().z; }
    bool Asleep(int i) const { return boxes[static_cast<size_t>(i)]->isSleeping(); }
};

// Where the two simulations ended: the boxes asleep and the boxes' mean
// height on each side. A stack amplifies rounding, so single boxes part by
// centimetres; sides whose counts or means part did not do the same work.
void CountOutcome(benchmark::State& state, const Layer& layer, const Direct& direct)
{
    int layerAsleep = 0, bulletAsleep = 0;
    double layerHeight = 0, bulletHeight = 0;
    for (int i = 0; i < kBoxes; ++i) {
        layerAsleep += layer.Asleep(i);
        bulletAsleep += direct.Asleep(i);
        layerHeight += layer.Height(i);
        bulletHeight += direct.Height(i);
    }
    state.counters["layer_asleep"] = layerAsleep;
    state.counters["bullet_asleep"] = bulletAsleep;
    state.counters["layer_mean_height_m"] = layerHeight / kBoxes;
    state.counters["bullet_mean_height_m"] = bulletHeight / kBoxes;
}

// One second of 1,000 boxes falling in ten layers onto the ground and onto
// each other, a step of each side per iteration, the sides taking turns at
// going first.
void BM_Step1000Boxes(benchmark::State& state)
{
    Layer layer;
    Direct direct;
    kova_bench::Alternating turns;
    double layerSeconds = 0, directSeconds = 0;
    for (auto _ : state)
        turns.Run([&] { layer.Step(); }, [&] { direct.Step(); }, layerSeconds, directSeconds);
    const double steps = static_cast<double>(state.iterations());
    state.counters["layer_ms"] = layerSeconds * 1e3 / steps;
    state.counters["bullet_ms"] = directSeconds * 1e3 / steps;
    state.counters["ratio"] = directSeconds > 0 ? layerSeconds / directSeconds : 0;
    CountOutcome(state, layer, direct);
}
BENCHMARK(BM_Step1000Boxes)->Unit(benchmark::kMillisecond)->Iterations(kSteps);

// Each side alone, for counting what one side costs (perf stat, callgrind)
// without the other in the same process.
template <class Side>
void BM_Step1000BoxesAlone(benchmark::State& state)
{
    Side side;
    for (auto _ : state)
        side.Step();
}
BENCHMARK_TEMPLATE(BM_Step1000BoxesAlone, Layer)->Unit(benchmark::kMillisecond)->Iterations(kSteps);
BENCHMARK_TEMPLATE(BM_Step1000BoxesAlone, Direct)->Unit(benchmark::kMillisecond)->Iterations(kSteps);

void BM_Replay100000Commands(benchmark::State& state)
{
    if (!ENG_fn_vInitPhysicsModule()) {
        state.SkipWithError("no physics module");
        return;
    }
    NxScene* scene = PHY_fn_pstGetWorld()->m_pScene;
    std::vector<NxActor*> actors;
    NxBoxShapeDesc b;
    b.dimensions = NxVec3(0.5f, 0.5f, 0.5f);
    NxBodyDesc body;
    NxActorDesc a;
    a.pushShape(&b);
    a.body = &body;
    a.density = 1.0f;
    for (int i = 0; i < 100; ++i) {
        a.globalPose.t = BoxPosition(i);
        actors.push_back(scene->createActor(a));
    }
    PHY_st_CommandQueue* q = PHY_fn_pstGetCommandQueue();
    constexpr int kCommands = 100000;
    auto f = [](float x) { return std::bit_cast<u32>(x); };
    kova_bench::Alternating turns;
    double replaySeconds = 0, directSeconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        q->m_ucDeferred = 1;
        for (int i = 0; i < kCommands; ++i) {
            const u32 cell = Trov::PointerToCell(actors[static_cast<size_t>(i) % actors.size()]);
            const float v = static_cast<float>(i % 7) * 0.1f;
            switch (i % 5) {
            case 0: { u32 w[] = {cell, f(v)}; PHY_fn_lAddCommand(q, 37, w, sizeof w); break; }
            case 1: { u32 w[] = {cell, f(v)}; PHY_fn_lAddCommand(q, 38, w, sizeof w); break; }
            case 2: { u32 w[] = {cell, f(v), f(0), f(v)}; PHY_fn_lAddCommand(q, 50, w, sizeof w); break; }
            case 3: { u32 w[] = {cell, f(0), f(v), f(0)}; PHY_fn_lAddCommand(q, 51, w, sizeof w); break; }
            default: { u32 w[] = {cell, f(v + 1)}; PHY_fn_lAddCommand(q, 23, w, sizeof w); break; }
            }
        }
        q->m_ucDeferred = 0;
        state.ResumeTiming();
        auto direct = [&] {
            for (int i = 0; i < kCommands; ++i) {
                NxActor* actor = actors[static_cast<size_t>(i) % actors.size()];
                const float v = static_cast<float>(i % 7) * 0.1f;
                switch (i % 5) {
                case 0: actor->setLinearDamping(v); break;
                case 1: actor->setAngularDamping(v); break;
                case 2: actor->setLinearVelocity(NxVec3(v, 0, v)); break;
                case 3: actor->setAngularVelocity(NxVec3(0, v, 0)); break;
                default: actor->setMaxAngularVelocity(v + 1); break;
                }
            }
        };
        turns.Run([] { PHY_fn_vReplayCommands(); }, direct, replaySeconds, directSeconds);
    }
    state.counters["replay_ms"] = replaySeconds * 1e3 / static_cast<double>(state.iterations());
    state.counters["direct_ms"] = directSeconds * 1e3 / static_cast<double>(state.iterations());
    state.counters["ratio"] = directSeconds > 0 ? replaySeconds / directSeconds : 0;
    PHY_fn_vCloseModule();
    PHY_fn_vReleaseModuleRecords();
}
BENCHMARK(BM_Replay100000Commands)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
