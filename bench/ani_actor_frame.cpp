// One animation frame of 336 actors, each with a 64-bone skeleton and two
// animations blended through the request graph: the four animation tasks as
// the frame graph runs them, the two mains on two threads at once, against
// the same two slices run one after the other on one thread. "speedup" is
// the one-thread time over the two-thread time, "us_per_actor" the
// two-thread frame time per actor, "mains_vs_one" the two mains' own busy
// time together over the one-thread time.
#include <barrier>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/side_by_side.h"
#include "engine/animation/ani_actor.h"
#include "engine/animation/ani_animation.h"
#include "engine/animation/ani_module.h"
#include "engine/animation/ani_requests.h"
#include "engine/animation/ani_sets.h"
#include "engine/animation/ani_tasks.h"
#include "engine/exe/eng_module_calls.h"
#include "engine/foundation/eng_processor.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/gdrv_geometry.h"
#include "engine/graphicdxkit/gdrv_skeleton.h"
#include "engine/graphicdxkit/ren_renderer_state.h"
#include "engine/world/gao_identity.h"
#include "engine/world/gao_store.h"
#include "engine/world/wor_categories.h"
#include "engine/world/wor_module_records.h"
#include "engine/world/wor_viewport.h"
#include "engine/world/wor_world.h"
#include "tools/lib/animation_writer.h"

#include <bit>
#include <cstring>

namespace {

constexpr u32 kActors = 336;
// Also stored in the byte m_ucTrackCount, so it cannot go above 255.
constexpr u32 kBones = 64;
// At 30 frames per second, 31 samples enclose 30 steps, one second of motion.
constexpr u16 kFrames = 31;
constexpr f32 kDt = 1.0f / 30;

// A quaternion (x, y, z, w) for a turn by a radians about an axis of any length but zero, since s
// divides by the length. Axis (0, 0, 2) with a half turn gives l = 2, s = 0.5 and so (0, 0, 1, 0).
KovaTools::Quat Turn(f32 x, f32 y, f32 z, f32 a)
{
    const f32 l = std::sqrt(x * x + y * y + z * z), s = std::sin(a / 2) / l;
    return {x * s, y * s, z * s, std::cos(a / 2)};
}

// An animation in memory as the loader lays it out: one bone track per bone
// (its id the bone's key) with a rotation sampled every frame.
struct Animation {
    std::vector<std::vector<u8>> blocks;
    ANI_st_Animation* animation = nullptr;

    // Rounds up to the next multiple of 16, which can skip up to 15 bytes; callers therefore
    // allocate 16 more than they need. An address ending in 0x08 moves to the next one ending in
    // 0x10.
    static u8* Aligned(std::vector<u8>& v)
    {
        return reinterpret_cast<u8*>((reinterpret_cast<uintptr_t>(v.data()) + 15) & ~uintptr_t(15));
    }
    explicit Animation(f32 phase)
    {
        // One header plus a curve and a track per bone makes 129 blocks. The reference to curve is
        // still used after the next emplace_back, so the list must not reallocate in between.
        blocks.reserve(1 + 2 * kBones);  // the records point into the blocks
        auto& header = blocks.emplace_back(sizeof(ANI_st_Animation) + kBones * sizeof(ANI_st_Track*) + 16);
        animation = reinterpret_cast<ANI_st_Animation*>(Aligned(header));
        std::memset(animation, 0, sizeof *animation);
        // The memory belongs to blocks, so the engine must not free it; a count starting at 1000
        // leaves ample room above zero for releases.
        animation->m_uwRefCount = 1000;
        animation->m_uwFrameCount = kFrames;
        animation->m_ucTrackCount = kBones;
        animation->m_fFrameRate = 30.0f;
        for (u32 b = 0; b < kBones; ++b) {
            std::vector<KovaTools::Quat> samples;
            // Axis and angle vary by bone: with phase 0.7, bone 7 at frame 10 turns 0.7 + 0.5 +
            // 0.07 = 1.27 radians about (1, 2, 2).
            for (u32 f = 0; f < kFrames; ++f)
                samples.push_back(Turn(1, f32(b % 5), f32(b % 3) + 1, phase + 0.05f * f32(f) + 0.01f * f32(b)));
            const KovaTools::Bytes data = KovaTools::PackedFrames(samples);
            auto& curve = blocks.emplace_back(4 + data.size());
            // A curve is two 16-bit fields and then the packed samples. The length leaves out
            // these 4 bytes and must fit in 16 bits.
            const u16 format = 10, length = u16(data.size());
            std::memcpy(curve.data(), &format, 2);
            std::memcpy(curve.data() + 2, &length, 2);
            std::memcpy(curve.data() + 4, data.data(), data.size());
            // The vector zeroes its bytes, so track and channel fields not set below are 0.
            auto& block = blocks.emplace_back(ANI_C_ulTrackHeaderSize + sizeof(ANI_st_Channel) + 16);
            auto* track = reinterpret_cast<ANI_st_Track*>(Aligned(block));
            // Ids run from 1 to 64 and equal the m_ulKey the Scene gives the same bone.
            track->m_ulId = b + 1;
            track->m_ucKind = 2;
            track->m_ucChannelCount = 1;
            ANI_st_Channel* c = ANI_fn_pstTrackChannels(track);
            c->m_ulCode = 0x16;
            c->m_ucTarget = 255;
            c->m_pstCurve = reinterpret_cast<ANI_st_Curve*>(curve.data());
            ANI_fn_ppstAnimationTracks(animation)[b] = track;
        }
    }
};

struct Scene {
    // Members are destroyed after the destructor's body, so these shared records outlive the store
    // whose objects point at them.
    Animation walk{0.0f}, wave{0.7f};
    std::vector<u8> itemBlocks[2];
    ANI_st_AnimSet* items[2] = {};
    std::vector<u8> listBlock;
    ANI_st_AnimList* list = nullptr;
    GDRV_st_Skeleton* skeleton = nullptr;
    std::vector<GDRV_st_Bone> bones = std::vector<GDRV_st_Bone>(kBones);
    GDRV_st_SharedBoneTable boneTable = {};
    GDRV_st_Geometry geometry = {};
    std::unique_ptr<WOR_st_World> world = std::make_unique<WOR_st_World>();
    REN_st_Camera camera = {};
    REN_st_Viewport viewport = {};
    std::vector<void*> slots;
    std::vector<GAO_st_GameObject*> objects;

    Scene()
    {
        ENG_fn_vConnectModules();
        ENG_fn_vSetReportedProcessorCount(4);
        ENG_fn_vInitProcessorCount();
        GAO_fn_vInitStore();
        ANI_fn_vInitModule();
        ANI_st_Animation* animations[2] = {walk.animation, wave.animation};
        for (u32 i = 0; i < 2; ++i) {
            itemBlocks[i].resize(sizeof(ANI_st_AnimSet) + sizeof(ANI_st_AnimSetEntry) + 16);
            auto* p = reinterpret_cast<ANI_st_AnimSet*>(Animation::Aligned(itemBlocks[i]));
            *p = {};
            p->m_uwRefCount = 1000;
            p->m_uwTotalFrames = kFrames;
            p->m_ucEntryCount = 1;
            p->m_ucSetByte = u8(i);  // each loops on itself
            ANI_fn_pstSetEntries(p)[0] = {1, 30, 255, 0, animations[i]};
            items[i] = p;
        }
        listBlock.resize(sizeof(ANI_st_AnimList) + 2 * sizeof(ANI_st_AnimSet*) + 16);
        list = reinterpret_cast<ANI_st_AnimList*>(Animation::Aligned(listBlock));
        *list = {};
        list->m_uwRefCount = 1000;
        list->m_ucItemCount = 2;
        ANI_fn_ppstListItems(list)[0] = items[0];
        ANI_fn_ppstListItems(list)[1] = items[1];

        for (u32 i = 0; i < kBones; ++i) {
            GDRV_st_Bone& b = bones[i];
            b.m_ulKey = i + 1;
            // A binary tree in which a parent comes before its children: bones 5 and 6 both hang
            // from 2, and bone 63 reaches the root through 31, 15, 7, 3 and 1.
            b.m_ucParent = i == 0 ? 255 : u8((i - 1) / 2);
            b.m_fScale = 1.0f;
            b.m_stTranslation = {0.1f * f32(i % 3), 0.2f, 0.05f * f32(i % 5)};
            b.m_stRotation = {0, 0, 0, 1};
            MTH_fn_vSetIdentity(&b.m_stModel);
            MTH_fn_vSetIdentity(&b.m_stSecond);
            boneTable.m_aulValues[i] = std::bit_cast<u32>(0.5f);
        }
        skeleton = GDRV_fn_pstAllocSkeleton(kBones, 0, 0);
        skeleton->m_uwRefCount = 1000;
        std::memcpy(skeleton->m_astBones, bones.data(), kBones * sizeof(GDRV_st_Bone));
        geometry.m_uwRefCount = 1000;
        geometry.m_pstSkeleton = skeleton;
        geometry.m_pstBoneTable = &boneTable;

        // The last row is the position, so the camera stands at y = -5 with unrotated axes.
        camera.m_stOwnTransform = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, -5, 0, 1}}};
        camera.m_fFieldOfView = 2.0f;
        viewport.m_uwFlags = REN_C_ulViewportInUse;
        viewport.m_pstCamera = &camera;
        WOR_g_CurrentWorld = world.get();
        WOR_fn_ucAddViewport(world.get(), &viewport);

        for (u32 i = 0; i < kActors; ++i) {
            GAO_st_GameObject* o = GAO_fn_pstNewGameObject();
            // Has to come before m_pstVisual and m_pstActor are used below, as these flags give
            // the object those parts.
            GAO_fn_lChangeIdentityFlags(o, GAO_C_ulActor | GAO_C_ulPlacement | GAO_C_ulVisual);
            o->m_ucActivityFlags |= GAO_C_ucActive;
            o->m_uwStateFlags |= GAO_C_uwState0001;
            o->m_pstVisual->m_pGeometry = &geometry;
            ++geometry.m_uwRefCount;
            ANI_st_Actor* a = o->m_pstActor;
            a->m_pAnimList = list;
            ++list->m_uwRefCount;
            // The request goes to the selected actor, so selecting comes first and clearing last.
            // The final argument cycles through 0 to 0.9 by index; actor 13 gets 0.3.
            ANI_fn_vSelectActor(a);
            ANI_fn_vRequestPlayBlend2(ANI_fn_pstGetRequestContext(), 0, 1, 0.5f, f32(i % 10) / 10);
            ANI_fn_vClearRequestActor();
            objects.push_back(o);
        }
        slots.assign(objects.begin(), objects.end());
        WOR_st_ObjectArray& c = world->m_stCategoryArray;
        c.m_ppObjects = slots.data();
        // The category array borrows the storage of slots, which must not be resized while the
        // world uses it. The Anim category covers it whole, from offset 0.
        c.m_ulCapacity = kActors;
        c.m_aulOffsets[GAO_C_eCategoryAnim] = 0;
        c.m_aulCounts[GAO_C_eCategoryAnim] = kActors;
    }
    ~Scene()
    {
        GAO_fn_vFreeStore();
        ANI_fn_vCloseModule();
        // The world itself is freed after this body, so the global is cleared first and does not
        // dangle.
        WOR_g_CurrentWorld = nullptr;
        ENG_fn_vArrayFree(&world->m_stViewports);
        ENG_fn_vArrayFree(&world->m_stFreeViewports);
        ENG_fn_vFreeThreadTable();
        GAO_fn_vFreeExtendedPool();
    }
};

// Two threads that run main1 and main2 of each frame at the same time.
struct Workers {
    // Three parties: the two workers and the thread that calls Frame. A frame passes the barrier
    // twice, once to start and once when both mains are done.
    std::barrier<> sync{3};
    bool stop = false;
    std::thread threads[2];
    double busy[2] = {};  // seconds each thread spent in its main; read between frames
    Workers()
    {
        for (u32 w = 0; w < 2; ++w)
            threads[w] = std::thread([this, w] {
                for (;;) {
                    sync.arrive_and_wait();
                    // Tested right after the start, so a stopping thread skips the second arrival;
                    // that is why the destructor arrives only once before joining. The barrier
                    // also orders the write of stop before this read.
                    if (stop)
                        return;
                    const auto t0 = std::chrono::steady_clock::now();
                    ANI_fn_vTaskMain(w, kDt);
                    // Measured between the two waits, so time spent at the barrier is left out.
                    // Each thread writes its own entry.
                    busy[w] += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
                    sync.arrive_and_wait();
                }
            });
    }
    void Frame()
    {
        sync.arrive_and_wait();
        sync.arrive_and_wait();
    }
    ~Workers()
    {
        stop = true;
        sync.arrive_and_wait();
        for (auto& t : threads)
            t.join();
    }
};

void BM_AnimationFrame336Actors(benchmark::State& state)
{
    // Declared before the workers, so the threads are joined before the scene they work on is torn
    // down.
    Scene scene;
    Workers workers;
    double two = 0, one = 0;
    u64 frames = 0;
    kova_bench::Alternating turns;
    for (auto _ : state) {
        turns.Run(
            [&] {
                // Begin and end run on this thread in both variants, so the variants differ only
                // in how the two mains are run.
                ANI_fn_vTaskBegin(scene.world.get(), kDt);
                workers.Frame();
                ANI_fn_vTaskEnd();
            },
            [&] {
                ANI_fn_vTaskBegin(scene.world.get(), kDt);
                ANI_fn_vTaskMain(0, kDt);
                ANI_fn_vTaskMain(1, kDt);
                ANI_fn_vTaskEnd();
            },
            two, one);
        ++frames;
    }
    state.counters["speedup"] = two > 0 ? one / two : 0;
    // Seconds to microseconds per actor: 0.336 s over 100 frames is 336,000 / 33,600 = 10.
    state.counters["us_per_actor"] = frames ? two * 1e6 / (double(frames) * kActors) : 0;
    state.counters["us_per_actor_one_worker"] = frames ? one * 1e6 / (double(frames) * kActors) : 0;
    // The two mains' own time over the one-thread time: above 1 when the
    // work itself slows down side by side, not only the waiting.
    state.counters["mains_vs_one"] = one > 0 ? (workers.busy[0] + workers.busy[1]) / one : 0;
}

}  // namespace

// Wall time is needed because this thread's CPU time would miss the work done in the two workers.
BENCHMARK(BM_AnimationFrame336Actors)->Unit(benchmark::kMillisecond)->UseRealTime();
