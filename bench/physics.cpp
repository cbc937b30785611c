// The rigid-body layer against Bullet driven directly, and the physics
// command queue's replay against the same runtime calls made directly. Each
// benchmark runs both sides in one loop and reports their ratio.
#include <chrono>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include "engine/physics/phy_command_queue.h"
#include "engine/physics/phy_world.h"
#include "platform/physx/physx.h"
#include "trov/core/trov_cell.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBoxes = 1000;
constexpr float kStep = 1.0f / 60.0f;

NxVec3 BoxPosition(int i) { return {static_cast<float>(i % 10) * 1.2f, static_cast<float>(i / 10 % 10) * 1.2f, 1.0f + static_cast<float>(i / 100) * 1.2f}; }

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
        btRigidBody::btRigidBodyConstructionInfo gi(0, nullptr, &ground);
        bodies.push_back(std::make_unique<btRigidBody>(gi));
        bodies.back()->setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(5, 5, -0.5f)));
        world.addRigidBody(bodies.back().get());
        btVector3 inertia;
        box.calculateLocalInertia(1.0f, inertia);
        for (int i = 0; i < kBoxes; ++i) {
            btRigidBody::btRigidBodyConstructionInfo bi(1.0f, nullptr, &box, inertia);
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
};

struct Layer {
    NxPhysicsSDK* sdk = nullptr;
    NxScene* scene = nullptr;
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
            scene->createActor(a);
        }
    }
    ~Layer() { sdk->release(); }
};

void BM_Step1000Boxes(benchmark::State& state)
{
    Layer layer;
    Direct direct;
    double layerNs = 0, directNs = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        layer.scene->simulate(kStep);
        layer.scene->flushStream();
        layer.scene->fetchResults(NX_RIGID_BODY_FINISHED, true);
        auto t1 = Clock::now();
        direct.world.stepSimulation(kStep, 0);
        auto t2 = Clock::now();
        layerNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
        directNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
    }
    state.counters["layer_ms"] = layerNs / 1e6 / static_cast<double>(state.iterations());
    state.counters["bullet_ms"] = directNs / 1e6 / static_cast<double>(state.iterations());
    state.counters["ratio"] = directNs > 0 ? layerNs / directNs : 0;
}
BENCHMARK(BM_Step1000Boxes)->Unit(benchmark::kMillisecond)->Iterations(60);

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
    double replayNs = 0, directNs = 0;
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
        auto t0 = Clock::now();
        PHY_fn_vReplayCommands();
        auto t1 = Clock::now();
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
        auto t2 = Clock::now();
        replayNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
        directNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
    }
    state.counters["replay_ms"] = replayNs / 1e6 / static_cast<double>(state.iterations());
    state.counters["direct_ms"] = directNs / 1e6 / static_cast<double>(state.iterations());
    state.counters["ratio"] = directNs > 0 ? replayNs / directNs : 0;
    PHY_fn_vCloseModule();
    PHY_fn_vReleaseModuleRecords();
}
BENCHMARK(BM_Replay100000Commands)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
