// Ragdoll pose transfer: bound, the object's own bodies follow the animated
// bones; simulated, the ragdoll's actors write the skeleton's palette and
// carry the object along.
#include "engine/physics/phy_ragdoll.h"

#include "engine/animation/ani_actor.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/gdrv_geometry.h"
#include "engine/graphicdxkit/gdrv_skeleton.h"
#include "engine/physics/phy_actors.h"
#include "engine/physics/phy_command_queue.h"
#include "engine/physics/phy_component_ops.h"
#include "engine/physics/phy_convert.h"
#include "engine/world/col_zone_record.h"
#include "engine/world/col_zone_shapes.h"
#include "engine/world/gao_identity.h"
#include "engine/world/gao_object.h"
#include "engine/world/gao_store.h"
#include "trov/core/trov_cell.h"
#include "platform/physx/physx.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

// Sizes the per-bone scratch arrays and doubles as the "no bone" index: Parent answers it for a
// root, and a ragdoll bone without a zone gets it and fails the k >= n test.
constexpr u32 kMaxSkeletonBones = 256;

// Packs four words, the actor's cell and the raw bits of x, y and z, so the queue carries the
// floats unconverted.
void QueueVector(NxActor* a, u32 ulId, const MTH_st_Vector3& v)
{
    const u32 aul[4] = {Trov::PointerToCell(a), std::bit_cast<u32>(v.x), std::bit_cast<u32>(v.y),
                        std::bit_cast<u32>(v.z)};
    PHY_fn_lAddCommand(PHY_fn_pstGetCommandQueue(), ulId, aul, sizeof aul);
}

// The palette holds its matrices transposed against the row layout used here, where row 3 is the
// translation, so they are turned once on reading and once on writing.
MTH_st_Matrix Transposed(const MTH_st_Matrix& s)
{
    MTH_st_Matrix t;
    MTH_fn_vTransposeMatrix(&s, &t);
    return t;
}

// Puts back the 0, 0, 0, 1 column that the affine products and the inverse take for granted.
void AffineColumn(MTH_st_Matrix* m)
{
    m->m[0][3] = m->m[1][3] = m->m[2][3] = 0.0f;
    m->m[3][3] = 1.0f;
}

}  // namespace

// A missing actor gives the identity, so a caller with an output matrix gets a usable pose either
// way.
void PHY_fn_vGetActorPoseMatrix(MTH_st_Matrix* pOut, const NxActor* a)
{
    if (!pOut)
        return;
    if (a)
        PHY_fn_vToEngine(a->getGlobalPose(), pOut);
    else
        MTH_fn_vSetIdentity(pOut);
}

// Fetches the animated bone matrices in one go, turns each into the frame of its zone's body and
// queues the result. Bones without a shape record are passed over and keep their former
// m_astPrevious.
void PHY_fn_vDriveBodiesFromBones(GAO_st_GameObject* o, PHY_st_Ragdoll* r)
{
    if (!o || !r)
        return;
    MTH_st_Matrix astBones[PHY_C_ulRagdollBones];
    PHY_fn_vGetRagdollBoneMatrices(astBones, o, r, PHY_C_ulRagdollBones);
    for (u32 i = 0; i < r->m_ucBoneCount && i < PHY_C_ulRagdollBones; ++i) {
        const PHY_st_ShapeRecord* s = r->m_apstShapes[i];
        if (!s)
            continue;
        MTH_st_Matrix m = astBones[i];
        PHY_fn_vBoneToBodyFrame(&astBones[i], &m, r->m_apstZones[i]);
        const PHY_st_BodyRecord* b = s->m_pstBody;
        NxActor* a = b ? b->m_pActor : nullptr;
        // An actor's pose is taken from a bone when the actor has a single shape. With several
        // shapes, several bones would claim the same actor, so there the shape command below does
        // the work alone.
        if (a && a->getNbShapes() == 1) {
            PHY_fn_lSetActorPose(b, &m);
            // A free dynamic body is also sent two zero vectors, after its pose; static and
            // kinematic ones are not.
            if (a->isDynamic() && !a->readBodyFlag(NX_BF_KINEMATIC)) {
                QueueVector(a, 50, {0.0f, 0.0f, 0.0f});
                QueueVector(a, 51, {0.0f, 0.0f, 0.0f});
            }
        }
        // One word for the shape's cell and sixteen for the matrix: 17 words, 68 bytes. This goes
        // out whether or not the actor's own pose was set above.
        u32 aulArgs[17];
        aulArgs[0] = Trov::PointerToCell(s);
        std::memcpy(aulArgs + 1, &m, 64);
        PHY_fn_lAddCommand(PHY_fn_pstGetCommandQueue(), 17, aulArgs, sizeof aulArgs);
        // Remembers the body-frame position, not the bone's own, since m has been through the
        // zone's frame by now.
        r->m_astPrevious[i] = {m.m[3][0], m.m[3][1], m.m[3][2]};
    }
}

// Works in four steps: read the palette back into model and local matrices, move the object to the
// anchor actor, overwrite the bones that have an actor, then rebuild the others from their parents
// and write the skinning matrices. The locals must be taken before any model matrix is
// overwritten, as they hold the animated pose the undriven bones keep.
void PHY_fn_vRagdollToBones(PHY_st_Ragdoll* r, GAO_st_GameObject* o)
{
    const GAO_st_Visual* v = o ? o->m_pstVisual : nullptr;
    const GDRV_st_Skeleton* pSkeleton = v && v->m_pGeometry ? v->m_pGeometry->m_pstSkeleton : nullptr;
    // An external palette, where there is one, takes precedence over the visual's own, for reading
    // as well as writing.
    GAO_st_MatrixPalette* pPalette = v ? (v->m_pstExternalPalette ? v->m_pstExternalPalette : v->m_pstPalette)
                                       : nullptr;
    if (!r || !pSkeleton || !pSkeleton->m_astBones || !pPalette || !pPalette->m_pstBoneMatrices)
        return;
    const GDRV_st_Bone* pBones = pSkeleton->m_astBones;
    // The smaller count keeps the loops inside both the skeleton's bones and the palette.
    const u32 n = std::min<u32>(pSkeleton->m_ucBoneCount, pPalette->m_ucBoneCount);
    // Model matrices, locals against the parent, and parents' inverses made
    // once; bones come parent first, and a parent index that does not is
    // taken for none.
    static thread_local MTH_st_Matrix s_astModel[kMaxSkeletonBones], s_astLocal[kMaxSkeletonBones],
        s_astInverse[kMaxSkeletonBones];
    // These marks are cleared on every call, while the static matrices still hold the last call's
    // values; an inverse may be used only once its mark is set.
    bool abInverse[kMaxSkeletonBones] = {}, abDriven[kMaxSkeletonBones] = {};
    // Bone 5 with parent 2 gives 2; bone 0 with parent 0, or a parent of 255, gives
    // kMaxSkeletonBones, hence a root.
    auto Parent = [&](u32 k) { return pBones[k].m_ucParent < k ? pBones[k].m_ucParent : kMaxSkeletonBones; };
    for (u32 k = 0; k < n; ++k) {
        // The palette entry is a skinning matrix; m_stModel in front of it leads back to the
        // bone's model matrix. The last loop goes the other way with m_stSecond.
        const MTH_st_Matrix stPose = Transposed(pPalette->m_pstBoneMatrices[k]);
        MTH_st_Matrix& a = s_astModel[k];
        MTH_fn_vMul4x4(&pBones[k].m_stModel, &stPose, &a);
        // Scale has to go before the inverse below, which is made for orthonormal matrices.
        MTH_fn_vOrthonormalize(&a);
        AffineColumn(&a);
        const u32 p = Parent(k);
        if (p == kMaxSkeletonBones) {
            s_astLocal[k] = a;
            continue;
        }
        // The parent's index is below k, so its model matrix is already done; siblings share the
        // one inverse.
        if (!abInverse[p]) {
            MTH_fn_pInvertOrthoMatrix(&s_astModel[p], &s_astInverse[p]);
            abInverse[p] = true;
        }
        MTH_fn_vMulAffine(&a, &s_astInverse[p], &s_astLocal[k]);
        // Bones keep their rest lengths whatever the palette stretched.
        s_astLocal[k].m[3][0] = pBones[k].m_stTranslation.x;
        s_astLocal[k].m[3][1] = pBones[k].m_stTranslation.y;
        s_astLocal[k].m[3][2] = pBones[k].m_stTranslation.z;
    }
    // The object moves before its world matrix is read, so the bones below come out relative to
    // the new place. The anchor index is checked against the bone count and the array size.
    if (r->m_ucAnchorBone < r->m_ucBoneCount && r->m_ucAnchorBone < PHY_C_ulRagdollBones &&
        r->m_apActors[r->m_ucAnchorBone]) {
        const NxVec3 p = r->m_apActors[r->m_ucAnchorBone]->getGlobalPosition();
        // The placement flag is raised first, so that the lookups after it find a placement to
        // write to. A full matrix gets its translation row changed and keeps its rotation;
        // otherwise the bare position is set.
        if (!(o->m_ulIdentityFlags & GAO_C_ulPlacement))
            GAO_fn_lChangeIdentityFlags(o, o->m_ulIdentityFlags | GAO_C_ulPlacement);
        if (MTH_st_Matrix* m = GAO_fn_pstGetMatrix(o)) {
            m->m[3][0] = p.x;
            m->m[3][1] = p.y;
            m->m[3][2] = p.z;
        } else if (MTH_st_Vector3* q = GAO_fn_pstGetPosition(o)) {
            *q = PHY_fn_stToEngine(p);
        }
    }
    MTH_st_Matrix stWorld, stInverse;
    GAO_fn_vGetWorldMatrix(&stWorld, o);
    MTH_fn_vInvert3x3(&stInverse, &stWorld);
    // Unit rows keep a uniform scale of the object out of the axes of the driven bones.
    MTH_fn_vNormalizeRows(&stInverse);
    for (u32 i = 0; i < r->m_ucBoneCount && i < PHY_C_ulRagdollBones; ++i) {
        const COL_st_Zone* z = r->m_apstZones[i];
        const NxActor* pActor = r->m_apActors[i];
        const u32 k = z ? COL_fn_ucZoneBone(z) : kMaxSkeletonBones;
        if (!pActor || k >= n)
            continue;
        abDriven[k] = true;
        MTH_st_Matrix w;
        PHY_fn_vGetActorPoseMatrix(&w, pActor);
        // Turns the axes a quarter about z: the bone's x is the actor's minus y, its y the actor's
        // x. An unrotated actor gives rows (0, -1, 0) and (1, 0, 0). Row 0 is saved first because
        // it is overwritten.
        if (z->m_ucShapeType == COL_C_ucZoneCapsule)
            for (int c = 0; c < 3; ++c) {
                const f32 f0 = w.m[0][c];
                w.m[0][c] = -w.m[1][c];
                w.m[1][c] = f0;
            }
        // The actor sits at the zone's centre, the bone at its own origin, so the centre, turned
        // into world axes, is taken off. With an unrotated actor at (5, 0, 0) and a centre of (1,
        // 0, 0) the bone lands at (4, 0, 0). The capsule turn must come first.
        MTH_st_Vector3 stCentre{0.0f, 0.0f, 0.0f}, d;
        COL_fn_vGetZoneCentre(z, &stCentre);
        MTH_fn_vTransformVector(&w, &stCentre, &d);
        w.m[3][0] -= d.x;
        w.m[3][1] -= d.y;
        w.m[3][2] -= d.z;
        MTH_fn_vMulAffine(&w, &stInverse, &s_astModel[k]);
    }
    for (u32 k = 0; k < n; ++k) {
        // Ascending order means the parent's model matrix is final here, driven or not, so a hand
        // follows a simulated forearm. An undriven root keeps the pose read from the palette.
        if (!abDriven[k]) {
            const u32 p = Parent(k);
            if (p == kMaxSkeletonBones)
                s_astModel[k] = s_astLocal[k];
            else
                MTH_fn_vMulAffine(&s_astLocal[k], &s_astModel[p], &s_astModel[k]);
        }
        MTH_st_Matrix stSkin;
        MTH_fn_vMulAffine(&pBones[k].m_stSecond, &s_astModel[k], &stSkin);
        MTH_fn_vNormalizeRows(&stSkin);
        pPalette->m_pstBoneMatrices[k] = Transposed(stSkin);
    }
    // While the ragdoll poses the object its animation does not: the pose
    // goes on to the followers whole (those drawing their own copy have no
    // other), and a limb let go of stays drawn as nothing in it too.
    ANI_fn_vHandOnGroupPose(o);
    GAO_fn_vHoldShrunkBones(o->m_pstVisual);
}

// With an anchor the object is simply placed at the anchor actor. Without one the object's own
// bodies are steered by velocity towards the first ragdoll bone.
void PHY_fn_vFollowRagdoll(PHY_st_Ragdoll* r, GAO_st_GameObject* o)
{
    if (!r || !o)
        return;
    if (r->m_ucAnchorBone < PHY_C_ulRagdollBones && r->m_ucAnchorBone != PHY_C_ucNoBone) {
        if (const NxActor* a = r->m_apActors[r->m_ucAnchorBone]) {
            const MTH_st_Vector3 p = PHY_fn_stToEngine(a->getGlobalPosition());
            GAO_fn_vSetGlobalPosition(o, &p);
        }
        // Reached for an anchor slot without an actor too: the object then stays where it is and
        // is not steered.
        return;
    }
    PHY_st_Component* pComponent = PHY_fn_pstRagdollComponent(o);
    if (!pComponent || !r->m_ucBoneCount)
        return;
    MTH_st_Matrix b, stWorld;
    PHY_fn_vGetRagdollBoneMatrices(&b, o, r, 1);
    GAO_fn_vGetWorldMatrix(&stWorld, o);
    MTH_st_Vector3 v{0.0f, 0.0f, 0.0f};
    PHY_fn_pstGetVelocity(pComponent, &v, o);
    // A speed of thirty times the gap closes it in a thirtieth of a time unit: 0.1 off in x gives
    // 3.0. The z speed is the bodies' own, so falling goes on undisturbed.
    const MTH_st_Vector3 stLinear{(b.m[3][0] - stWorld.m[3][0]) * 30.0f, (b.m[3][1] - stWorld.m[3][1]) * 30.0f, v.z};
    PHY_fn_vSetBodiesVelocity(pComponent, &stLinear);
    // Row 1 of both matrices serves as the heading, and the turn is about z alone.
    const MTH_st_Vector3 f{stWorld.m[1][0], stWorld.m[1][1], stWorld.m[1][2]};
    const MTH_st_Vector3 g{b.m[1][0], b.m[1][1], b.m[1][2]};
    f32 fRate = 0.0f;
    // A row with no horizontal part has no heading to turn towards.
    if (PHY_fn_bFollowTurnRate(&f, &g, &fRate)) {
        const MTH_st_Vector3 stAngular{0.0f, 0.0f, fRate};
        PHY_fn_vSetBodiesAngularVelocity(pComponent, &stAngular);
    }
}
