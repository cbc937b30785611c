// A bone-dynamics step of a 32-bone chain (root driven, 31 bones simulated
// with gravity, damping and rest lengths, colliding with a sphere and a
// capsule of the object) against the same chain stepped by a plain
// position-Verlet loop with the rest lengths and no volumes.
#include "engine/animation/ani_bone_dynamics.h"
#include "engine/animation/ani_pose.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/world/col_zone.h"
#include "engine/world/col_zone_record.h"
#include "engine/world/gao_object.h"

#include "side_by_side.h"

#include <benchmark/benchmark.h>

#include <bit>
#include <cmath>
#include <vector>

namespace {

// Times one simulation step of an engine bone chain beside a hand-written Verlet chain of the same
// length and spacing. Chain builds the skeleton, constraint records, collision zones and object in
// its constructor, then creates the engine's dynamics state from that object; its Step hands them
// all over in a fresh frame record. Plain keeps two position arrays and needs nothing from the
// engine. Both carry their motion from one step to the next, so each call continues where the last
// one stopped.
constexpr u32 kBones = 32;
constexpr f32 kStep = 1.0f / 30.0f;
constexpr f32 kSpacing = 0.1f;

// Holds pointers into its own members and vectors, so it must stay where it was built: a copy
// would still point at the source and free the same state again. The vectors must not be resized
// after construction.
struct Chain {
    std::vector<GDRV_st_Bone> bones = std::vector<GDRV_st_Bone>(kBones);
    std::vector<GDRV_st_ConstraintRecord> recs = std::vector<GDRV_st_ConstraintRecord>(kBones);
    GDRV_st_SkeletonConstraints desc = {};
    GDRV_st_Skeleton skeleton = {};
    std::vector<ANI_st_BoneSlot> slots = std::vector<ANI_st_BoneSlot>(ANI_C_ulPoseBones);
    GAO_st_MatrixPlacement placement = {};
    GAO_st_GameObject object = {};
    GAO_st_ExtendedBlock extended = {};
    COL_st_Zone zones[2] = {};
    void* zonePointers[2] = {&zones[0], &zones[1]};
    COL_st_ZoneList list = {};
    ANI_st_BoneDynamics* state = nullptr;

    Chain()
    {
        for (u32 i = 0; i < kBones; ++i) {
            GDRV_st_Bone& b = bones[i];
            // 255 stands for no parent. Indices are stored in a u8, so kBones has to stay below
            // that value.
            b.m_ucParent = i ? u8(i - 1) : 255;
            b.m_ucFlags = GDRV_C_ucBoneConstrained | (i + 1 == kBones ? GDRV_C_ucBoneLeaf : 0);
            b.m_stTranslation = {i ? kSpacing : 0.0f, 0, 0};
            b.m_stRotation = {0, 0, 0, 1};
            MTH_fn_vSetIdentity(&b.m_stModel);
            // Rotations are identity, so the model position is the sum of the local offsets: bone
            // 31 sits at x = 3.1.
            b.m_stModel.m[3][0] = f32(i) * kSpacing;
            GDRV_st_ConstraintRecord& r = recs[i];
            r.m_ucBone = u8(i);
            r.m_ucRelated = i ? u8(i - 1) : 255;
            r.m_ucFlags = ANI_C_ucKeepLength;
            r.m_aulWords[0] = 0x3;
            r.m_aulWords[1] = std::bit_cast<u32>(1.0f);
            r.m_aulWords[3] = std::bit_cast<u32>(0.05f);
            r.m_fValue = 1.0f;
            r.m_fAngle = 3.14159265f;
            // Cosine of the angle above, cos(pi) = -1; change the two together.
            r.m_fCosine = -1.0f;
            r.m_fInverse = 1.0f;
            r.m_fLength = i ? kSpacing : 0.0f;
            r.m_stRotation = {0, 0, 0, 1};
        }
        desc.m_ucCount = kBones;
        desc.m_ucPrimary = 1;
        desc.m_ucFlagUnion = ANI_C_ucKeepLength;
        desc.m_ulWordUnion = 0x3;
        desc.m_astRecords = recs.data();
        skeleton.m_ucBoneCount = kBones;
        skeleton.m_astBones = bones.data();
        skeleton.m_pstConstraints = &desc;
        for (ANI_st_BoneSlot& s : slots)
            MTH_fn_vSetIdentity(&s.m_stModel);
        MTH_fn_vSetIdentity(&placement.m_stMatrix);
        object.m_ulIdentityFlags = GAO_C_ulPlacement | GAO_C_ulMatrix | GAO_C_ulExtended | GAO_C_ulZoneList;
        object.m_pPlacement = &placement;
        object.m_pstExtended = &extended;
        extended.m_pstZoneList = &list;
        list.m_uwZoneCount = 2;
        list.m_ppZones = zonePointers;
        // A sphere and a capsule under the chain, in the way of its swing.
        COL_fn_vResetZone(&zones[0]);
        zones[0].m_ucShapeType = COL_C_ucZoneSphere;
        // Centre, then radius. The chain starts along X at z = 0 and is 3.1 long, so it starts
        // clear of the sphere's top at z = -0.7 and meets it only by swinging down.
        const f32 sphere[4] = {1.6f, 0, -1.2f, 0.5f};
        for (u32 i = 0; i < 4; ++i)
            zones[0].m_stShape.m_af[i] = sphere[i];
        COL_fn_vResetZone(&zones[1]);
        zones[1].m_ucShapeType = COL_C_ucZoneCapsule;
        const f32 capsule[7] = {0.4f, -1, -2.0f, 0.4f, 1, -2.0f, 0.3f};
        for (u32 i = 0; i < 7; ++i)
            zones[1].m_stShape.m_af[i] = capsule[i];
        // Comes last, once the object's flags, placement and zone list are filled in. The result
        // can be null, which the benchmark checks before stepping.
        state = ANI_fn_pstNewBoneDynamics(&object);
    }
    ~Chain() { ANI_fn_vFreeBoneDynamics(state); }

    void Step()
    {
        ANI_st_DynamicsFrame f = {};
        f.m_afParams[0] = 1.0f;  // gravity
        f.m_afParams[2] = 1.0f;  // damping
        f.m_pstPoseSlots = slots.data();
        f.m_fDt = kStep;
        f.m_pstObject = &object;
        f.m_pstSkeleton = &skeleton;
        f.m_pstBones = bones.data();
        ANI_fn_vRunBoneDynamics(&f, state);
    }
};

// The chain written the obvious way: Verlet under gravity, then each
// particle put back at its rest length from its parent.
struct Plain {
    std::vector<f32> cur, prev;

    Plain() : cur(3 * kBones), prev(3 * kBones)
    {
        for (u32 i = 0; i < kBones; ++i) {
            // Equal current and previous positions mean the chain starts at rest.
            cur[3 * i] = prev[3 * i] = f32(i) * kSpacing;
            cur[3 * i + 1] = prev[3 * i + 1] = cur[3 * i + 2] = prev[3 * i + 2] = 0;
        }
    }
    void Step()
    {
        const f32 g = -9.81f * kStep * kStep;
        // Particle 0 is never moved, so it anchors the chain.
        for (u32 p = 1; p < kBones; ++p) {
            for (u32 i = 0; i < 3; ++i) {
                const f32 next = 2 * cur[3 * p + i] - prev[3 * p + i] + (i == 2 ? g : 0.0f);
                // Saved before the length correction below, so that correction counts as velocity
                // in the next step.
                prev[3 * p + i] = cur[3 * p + i];
                cur[3 * p + i] = next;
            }
            const f32* a = &cur[3 * (p - 1)];
            f32* b = &cur[3 * p];
            const f32 d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
            // The parent was already corrected in this pass, so one sweep from root to tip
            // restores every link. In the first step particle 1 falls to (0.1, 0, -0.0109), len is
            // about 0.1006, and scaling brings it to about (0.0994, 0, -0.0108).
            const f32 len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            // Avoids dividing by a length near zero; such a particle stays where it is for this
            // step.
            if (len > 1e-4f)
                for (u32 i = 0; i < 3; ++i)
                    b[i] = a[i] + d[i] * (kSpacing / len);
        }
    }
};

void BM_BoneDynamicsSideBySide(benchmark::State& state)
{
    Chain chain;
    Plain plain;
    if (!chain.state) {
        state.SkipWithError("no state");
        return;
    }
    kova_bench::RunSideBySide(
        state,
        [&chain] {
            chain.Step();
            benchmark::DoNotOptimize(chain.state->m_pstPositions);
        },
        [&plain] {
            plain.Step();
            benchmark::DoNotOptimize(plain.cur.data());
        },
        kStep);
}
// A fixed count keeps the stretch of motion measured independent of the machine's speed.
BENCHMARK(BM_BoneDynamicsSideBySide)->Iterations(3000);

}  // namespace
