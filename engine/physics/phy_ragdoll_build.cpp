// Ragdoll construction: binding a ragdoll to the object's own bodies, the
// bone frames, and the actors and joints that take the object over.
//
// Building creates runtime objects, so it calls the runtime directly (with
// the settings made on a new object right after creating it); it runs only
// inside the Dynamics steps, when no simulation step is running.
#include "engine/physics/phy_ragdoll.h"

#include "engine/foundation/mth_matrix.h"
#include "engine/foundation/mth_vector.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/gdrv_geometry.h"
#include "engine/graphicdxkit/gdrv_skeleton.h"
#include "engine/physics/phy_actors.h"
#include "engine/physics/phy_convert.h"
#include "engine/physics/phy_description.h"
#include "engine/physics/phy_instances.h"
#include "engine/world/col_zone_record.h"
#include "engine/world/col_zone_shapes.h"
#include "engine/world/gao_object.h"
#include "engine/world/gao_store.h"
#include "platform/physx/physx.h"

#include <algorithm>
#include <iterator>
#include <cmath>

namespace {

// Answers null as soon as the object, its visual or its geometry is missing, so a caller needs to
// test only the result.
const GDRV_st_Skeleton* SkeletonOf(const GAO_st_GameObject* o)
{
    const GAO_st_Visual* v = o ? o->m_pstVisual : nullptr;
    return v && v->m_pGeometry ? v->m_pGeometry->m_pstSkeleton : nullptr;
}

// The visual's current palette: its first holder's, else its second's.
const GAO_st_MatrixPalette* PaletteOf(const GAO_st_GameObject* o)
{
    const GAO_st_Visual* v = o ? o->m_pstVisual : nullptr;
    if (!v)
        return nullptr;
    return v->m_pstExternalPalette ? v->m_pstExternalPalette : v->m_pstPalette;
}

MTH_st_Matrix Identity()
{
    MTH_st_Matrix m;
    MTH_fn_vSetIdentity(&m);
    return m;
}

MTH_st_Matrix Transposed(const MTH_st_Matrix& s)
{
    MTH_st_Matrix t;
    MTH_fn_vTransposeMatrix(&s, &t);
    return t;
}

MTH_st_Vector3 Row(const MTH_st_Matrix& m, int r) { return {m.m[r][0], m.m[r][1], m.m[r][2]}; }

// Index of a bone id among the ragdoll's bones; -1 when absent.
s32 BoneIndex(const PHY_st_Ragdoll* r, u8 ucId)
{
    // The byte count is bounded by the array size as well, so the scan stays inside the 16 ids.
    // The first match wins; the bone list holds each id once.
    for (u32 i = 0; i < r->m_ucBoneCount && i < PHY_C_ulRagdollBones; ++i)
        if (r->m_aucBoneIds[i] == ucId)
            return static_cast<s32>(i);
    return -1;
}

// The first shape of the component's current bodies made from a zone with
// this id, and its body.
PHY_st_ShapeRecord* FindBoneShape(const PHY_st_Component* p, const GAO_st_GameObject* o, u8 ucId,
                                  PHY_st_BodyRecord** ppBody, const COL_st_Zone** ppZone)
{
    const PHY_st_Instances& s = p->m_stInstances;
    const PHY_st_Configuration* c = PHY_fn_pstCurrentConfiguration(p->m_pstDescription, &s);
    // Without a current configuration or a body table the loop does not run and the search ends in
    // null. Bodies that have no actor are passed over.
    for (u32 k = 0; c && s.m_ppBodies && k < c->m_ucBodyCount; ++k) {
        PHY_st_BodyRecord* b = s.m_ppBodies[k];
        NxActor* a = b ? b->m_pActor : nullptr;
        if (!a)
            continue;
        NxShape* const* apShapes = a->getShapes();
        for (NxU32 n = 0; n < a->getNbShapes(); ++n) {
            auto* r = apShapes[n] ? static_cast<PHY_st_ShapeRecord*>(apShapes[n]->userData) : nullptr;
            // The way from a runtime shape back to its zone goes through the shape record in
            // userData and its zone list index. Shapes without a record cannot match.
            const COL_st_Zone* z = r ? PHY_fn_pstZoneListZone(o, r->m_ucZoneListIndex) : nullptr;
            // The two out parameters are written only on a match, so they keep the caller's values
            // when null is answered.
            if (z && COL_fn_ucZoneId(z) == ucId) {
                *ppBody = b;
                *ppZone = z;
                return r;
            }
        }
    }
    return nullptr;
}

}  // namespace

// The bone arrays are filled as the search goes on, but the bone count is stored only once every
// bone has passed. After a false answer the entries may be partly new while the count is still the
// old one. A group with no bones binds successfully with a count of 0, provided the object has a
// physics component.
bool PHY_fn_bBindRagdoll(PHY_st_Ragdoll* r, GAO_st_GameObject* o)
{
    if (!r)
        return false;
    u8 aucIds[PHY_C_ulRagdollBones];
    bool bTooMany = false;
    const u32 n = PHY_fn_ulRagdollBoneList(r->m_ucGroup, aucIds, &bTooMany);
    // The bone arrays hold 16: a group naming more makes no ragdoll.
    if (bTooMany)
        return false;
    PHY_st_Component* p = PHY_fn_pstRagdollComponent(o);
    if (!p)
        return false;
    for (u32 i = 0; i < n; ++i) {
        PHY_st_BodyRecord* b = nullptr;
        const COL_st_Zone* z = nullptr;
        PHY_st_ShapeRecord* s = FindBoneShape(p, o, aucIds[i], &b, &z);
        if (!s)
            return false;
        r->m_apstBodies[i] = b;
        r->m_apstShapes[i] = s;
        r->m_apstZones[i] = const_cast<COL_st_Zone*>(z);
        r->m_aucBoneIds[i] = aucIds[i];
        // The actor build copies spheres and capsules only: a bone of any
        // other shape would get an actor made from nothing.
        if (!s->m_pShape || (!s->m_pShape->isSphere() && !s->m_pShape->isCapsule()))
            return false;
    }
    // This has to come before the anchor lookup below, because BoneIndex scans only as many ids as
    // this count allows.
    r->m_ucBoneCount = static_cast<u8>(n);
    PHY_st_World* w = PHY_fn_pstGetWorld();
    // When the object also has a character controller, the controller's actor overlaps the
    // object's own bodies, so each such pair is excluded from collision. Every m_apstBodies entry
    // below n was filled by the loop above and needs no null test here.
    if (const PHY_st_Controller* c = p->m_stInstances.m_pstController; c && w && w->m_pScene) {
        NxController* pController = PHY_fn_pGetNxController(c->m_ulControllerIndex);
        NxActor* pControllerActor = pController ? pController->getActor() : nullptr;
        for (u32 i = 0; pControllerActor && i < n; ++i)
            if (NxActor* a = r->m_apstBodies[i]->m_pActor)
                w->m_pScene->setActorPairFlags(*pControllerActor, *a, NX_IGNORE_PAIR);
    }
    if (r->m_ucAnchorRequest != PHY_C_ucNoBone) {
        // Bone ids are zone ids, so the requested zone id is looked up among them: with ids 4, 7,
        // 9 a request for 7 makes bone index 1 the anchor. An id that is not among the bones
        // leaves the anchor as it was, and the request is used up either way.
        const s32 lAnchor = BoneIndex(r, r->m_ucAnchorRequest);
        if (lAnchor >= 0)
            r->m_ucAnchorBone = static_cast<u8>(lAnchor);
        r->m_ucAnchorRequest = PHY_C_ucNoBone;
    }
    return true;
}

void PHY_fn_vGetRagdollBoneMatrices(MTH_st_Matrix* pOut, const GAO_st_GameObject* o, const PHY_st_Ragdoll* r,
                                    u32 ulLimit)
{
    if (!pOut || !o || !r)
        return;
    MTH_st_Matrix stWorld;
    GAO_fn_vGetWorldMatrix(&stWorld, const_cast<GAO_st_GameObject*>(o));
    const GDRV_st_Skeleton* pSkeleton = SkeletonOf(o);
    const GAO_st_MatrixPalette* pPalette = PaletteOf(o);
    // pOut needs room for only this many matrices: with 12 bones and a limit of 1, one matrix is
    // written.
    const u32 n = std::min<u32>({r->m_ucBoneCount, ulLimit, PHY_C_ulRagdollBones});
    for (u32 i = 0; i < n; ++i) {
        const COL_st_Zone* z = r->m_apstZones[i];
        // Three numberings meet here: i is the ragdoll's bone index, the zone id names the bone in
        // the group, and k is the skeleton bone the zone hangs on. Only k may index the skeleton
        // and the palette.
        const u8 k = z ? COL_fn_ucZoneBone(z) : PHY_C_ucNoBone;
        // Both start as identity, so a bone without skeleton or palette data ends up on the
        // object's own world frame.
        MTH_st_Matrix stBind = Identity(), stPose = Identity();
        if (pSkeleton && k < pSkeleton->m_ucBoneCount && pSkeleton->m_astBones)
            stBind = pSkeleton->m_astBones[k].m_stModel;
        if (pPalette && pPalette->m_pstBoneMatrices && k < pPalette->m_ucBoneCount) {
            // The palette holds its matrices transposed. Turning them back puts the translation in
            // row 3, where the finite test below and the multiplications expect it.
            stPose = Transposed(pPalette->m_pstBoneMatrices[k]);
            // A broken pose would throw the actor anywhere: the bone keeps its
            // bind frame instead.
            if (!std::isfinite(stPose.m[3][0]) || !std::isfinite(stPose.m[3][1]) || !std::isfinite(stPose.m[3][2]))
                stPose = Identity();
        }
        MTH_st_Matrix stModel, &m = pOut[i];
        // Vectors are rows, so the leftmost matrix applies first: the bind frame, then the
        // animated pose, then the object's place in the world.
        MTH_fn_vMul4x4(&stBind, &stPose, &stModel);
        MTH_fn_vMul4x4(&stModel, &stWorld, &m);
        // Scale from the object or the pose must not reach the axes, since these rows become the
        // rotation of an actor's pose. The last column is then set to that of a plain rigid frame.
        MTH_fn_vNormalizeRows(&m);
        m.m[0][3] = m.m[1][3] = m.m[2][3] = 0.0f;
        m.m[3][3] = 1.0f;
    }
}

void PHY_fn_vBoneToBodyFrame(const MTH_st_Matrix* pBone, MTH_st_Matrix* pOut, const COL_st_Zone* z)
{
    if (!pBone || !pOut)
        return;
    // Working from a copy allows pOut to be the same matrix as pBone.
    const MTH_st_Matrix m = *pBone;
    MTH_st_Vector3 c{0.0f, 0.0f, 0.0f}, d;
    if (z)
        COL_fn_vGetZoneCentre(z, &c);
    // Only the rotation is applied to the centre here; the bone's origin is added separately
    // below.
    MTH_fn_vTransformVector(&m, &c, &d);
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k)
            pOut->m[r][k] = m.m[r][k];
    pOut->m[3][0] = m.m[3][0] + d.x;
    pOut->m[3][1] = m.m[3][1] + d.y;
    pOut->m[3][2] = m.m[3][2] + d.z;
    // The runtime's capsules lie along their local y axis, so row 1 must carry the zone's axis,
    // the bone's first row with its sign turned. Identity rows (1,0,0) and (0,1,0) become (0,1,0)
    // and (-1,0,0). The minus sign keeps the frame right-handed, and row 2 and the origin stay as
    // they are.
    if (z && z->m_ucShapeType == COL_C_ucZoneCapsule)
        for (int k = 0; k < 3; ++k) {
            pOut->m[0][k] = m.m[1][k];
            pOut->m[1][k] = -m.m[0][k];
        }
}

void PHY_fn_vCreateRagdollActors(PHY_st_Ragdoll* r, GAO_st_GameObject* o)
{
    PHY_st_World* w = PHY_fn_pstGetWorld();
    if (!r || !w || !w->m_pScene)
        return;
    MTH_st_Matrix astBones[PHY_C_ulRagdollBones];
    // The matrices depend on the zones and the bone count set by the binding, so a ragdoll must be
    // bound before its actors are built.
    PHY_fn_vGetRagdollBoneMatrices(astBones, o, r, PHY_C_ulRagdollBones);
    const u8 ucGroup = PHY_fn_ucGroupFromMask(0, 0x21);
    const u32 n = std::min<u32>(r->m_ucBoneCount, PHY_C_ulRagdollBones);
    for (u32 i = 0; i < n; ++i) {
        const PHY_st_ShapeRecord* pBound = r->m_apstShapes[i];
        NxShape* pShape = pBound ? pBound->m_pShape : nullptr;
        if (!pShape)
            continue;
        NxSphereShapeDesc stSphere;
        NxCapsuleShapeDesc stCapsule;
        NxShapeDesc* pDesc = nullptr;
        if (NxSphereShape* s = pShape->isSphere()) {
            s->saveToDesc(stSphere);
            pDesc = &stSphere;
        } else if (NxCapsuleShape* c = pShape->isCapsule()) {
            c->saveToDesc(stCapsule);
            pDesc = &stCapsule;
        } else {
            continue;  // binding lets no such bone through
        }
        pDesc->shapeFlags &= ~static_cast<NxU32>(NX_SF_VISUALIZATION);
        // The actor itself is placed on the body frame, which already includes the zone's centre
        // and the capsule turn. Keeping the copied shape's old local pose would apply that offset
        // a second time.
        pDesc->localPose = NxMat34();
        MTH_st_Matrix stFrame;
        PHY_fn_vBoneToBodyFrame(&astBones[i], &stFrame, r->m_apstZones[i]);
        NxBodyDesc stBody;
        NxActorDesc stActor;
        // The body description makes the actor dynamic. With density 1 its first mass comes from
        // the volume of the shape, and this is the mass that stays when the zone has none of its
        // own.
        stActor.density = 1.0f;
        stActor.pushShape(pDesc);
        stActor.body = &stBody;
        stActor.globalPose = PHY_fn_stToRuntime(stFrame);
        NxActor* a = w->m_pScene->createActor(stActor);
        w->m_ucActorsChanged = 1;
        r->m_apActors[i] = a;
        if (!a)
            continue;
        if (r->m_ucFlags & PHY_C_ucRagdollGravity)
            a->clearBodyFlag(NX_BF_DISABLE_GRAVITY);
        else
            a->raiseBodyFlag(NX_BF_DISABLE_GRAVITY);
        a->clearBodyFlag(NX_BF_FROZEN_ROT_X);
        a->clearBodyFlag(NX_BF_FROZEN_ROT_Y);
        a->wakeUp(0.4f);
        // A zone that was never given a mass keeps the mass of its shape.
        const f32 fMass = PHY_fn_fZoneMass(r->m_apstZones[i]);
        // The runtime takes either a density or a total mass; density 0 selects the total, and the
        // inertia is worked out again to suit it.
        if (fMass > 0.0f)
            a->updateMassFromShapes(0.0f, fMass);
        NxShape* pFirst = a->getNbShapes() ? a->getShapes()[0] : nullptr;
        if (pFirst) {
            NxGroupsMask g;
            g.bits0 = 0x21;
            g.bits1 = 0;
            g.bits2 = 0x22;
            g.bits3 = 0;
            pFirst->setGroupsMask(g);
            pFirst->setGroup(ucGroup);
        }
        MTH_st_Vector3 v{0.0f, 0.0f, 0.0f};
        // The actor starts with the bone's motion since the last body drive, scaled by the
        // inheritance factor. A move of 0.1 in a frame of 0.05 s with factor 0.5 gives f = 10 and
        // a speed of 1 per second. A frame time of zero gives no velocity rather than a division
        // by zero.
        if (r->m_fFrameTime > 0.0f) {
            const f32 f = r->m_fInheritance / r->m_fFrameTime;
            v = {(stFrame.m[3][0] - r->m_astPrevious[i].x) * f, (stFrame.m[3][1] - r->m_astPrevious[i].y) * f,
                 (stFrame.m[3][2] - r->m_astPrevious[i].z) * f};
        }
        a->setLinearVelocity(PHY_fn_stToRuntime(v));
        if (PHY_st_BodyRecord* b = PHY_fn_pTakeBodyRecord(a))
            b->m_pstOwner = o;
        if (pFirst)
            if (PHY_st_ShapeRecord* s = PHY_fn_pTakeShapeRecord(o, pFirst))
                s->m_ucZoneListIndex = pBound->m_ucZoneListIndex;
    }
    if (PHY_st_Component* p = PHY_fn_pstRagdollComponent(o)) {
        // This must wait until every actor has been made, since each one is copied from a shape
        // that is released here.
        PHY_fn_lReleaseInstances(&p->m_stInstances, p->m_pstDescription, false);
        p->m_ucFlags = static_cast<u8>(p->m_ucFlags & ~PHY_C_ucInstantiate);
    }
    // These records belonged to the instances just released, so the pointers are dropped. The
    // zones are kept: the bone matrices and the joint build still need them.
    std::fill(std::begin(r->m_apstBodies), std::end(r->m_apstBodies), nullptr);
    std::fill(std::begin(r->m_apstShapes), std::end(r->m_apstShapes), nullptr);
}

// Runs after the actors are built, because each joint description takes its two actors from
// m_apActors and its local frames from their poses.
void PHY_fn_vCreateRagdollJoints(GAO_st_GameObject* o, PHY_st_Ragdoll* r)
{
    PHY_st_World* w = PHY_fn_pstGetWorld();
    const PHY_st_PhysGroup* g = r ? PHY_fn_pstPhysGroup(r->m_ucGroup) : nullptr;
    if (!g || !w || !w->m_pScene)
        return;
    MTH_st_Matrix astBones[PHY_C_ulRagdollBones];
    PHY_fn_vGetRagdollBoneMatrices(astBones, o, r, PHY_C_ulRagdollBones);
    NxUtilLib* pUtil = NxGetUtilLib();
    const u32 n = std::min<u32>(g->m_ucJointCount, PHY_C_ulGroupJoints);
    for (u32 j = 0; j < n; ++j) {
        r->m_afRestAngles[j] = 0.0f;
        const PHY_st_PhysGroupJoint& e = g->m_astJoints[j];
        if (!(g->m_uwJointMask & (1u << j))) {
            r->m_apJoints[j] = nullptr;
            continue;
        }
        const s32 a = BoneIndex(r, e.m_ucBoneA), b = BoneIndex(r, e.m_ucBoneB);
        if (a < 0 || b < 0)
            continue;
        if (e.m_ucType != PHY_C_ucJointRevolute && e.m_ucType != PHY_C_ucJointSpherical) {
            r->m_apJoints[j] = nullptr;
            continue;
        }
        MTH_st_Matrix stA, stB;
        PHY_fn_vBoneToBodyFrame(&astBones[a], &stA, r->m_apstZones[a]);
        // The joint turns about bone B's own origin, not about the centre of its zone, which is
        // where B's actor has its origin.
        const NxVec3 stAnchor(astBones[b].m[3][0], astBones[b].m[3][1], astBones[b].m[3][2]);
        MTH_st_Vector3 stAxis;
        // The record gives the axis in bone A's body frame, including the quarter turn of a
        // capsule, and it is turned into world space here.
        MTH_fn_vTransformVector(&stA, &e.m_stAxis, &stAxis);
        NxJoint* pJoint = nullptr;
        if (e.m_ucType == PHY_C_ucJointRevolute) {
            NxRevoluteJointDesc d;
            d.actor[0] = r->m_apActors[a];
            d.actor[1] = r->m_apActors[b];
            // The helper converts the world anchor into each actor's local space, so both actors
            // must be in the description first. The same holds for the axis.
            pUtil->NxJointDesc_SetGlobalAnchor(d, stAnchor);
            pUtil->NxJointDesc_SetGlobalAxis(d, PHY_fn_stToRuntime(stAxis));
            PHY_fn_vBoneToBodyFrame(&astBones[b], &stB, r->m_apstZones[b]);
            const MTH_st_Vector3 stRowA = Row(stA, 0), stRowB = Row(stB, 0);
            // The angle from A's first row to B's first row about the joint axis, measured in the
            // pose at the moment of building.
            const f32 fRest = MTH_fn_fSignedAngle(&stAxis, &stRowA, &stRowB);
            r->m_afRestAngles[j] = fRest;
            // The runtime counts a revolute angle from the pose in which the joint is made, while
            // the record's limits count from the bones' rows. Subtracting the rest angle converts
            // them: limits -0.5 and 1.0 with a rest angle of 0.25 become -0.75 and 0.75.
            d.limit.low = {e.m_fA - fRest, 0.0f, 0.5f};
            d.limit.high = {e.m_fB - fRest, 0.0f, 0.5f};
            d.flags = NX_RJF_LIMIT_ENABLED;
            pJoint = w->m_pScene->createJoint(d);
        } else {
            NxSphericalJointDesc d;
            d.actor[0] = r->m_apActors[a];
            d.actor[1] = r->m_apActors[b];
            pUtil->NxJointDesc_SetGlobalAnchor(d, stAnchor);
            pUtil->NxJointDesc_SetGlobalAxis(d, PHY_fn_stToRuntime(stAxis));
            const NxVec3 nrm = d.localNormal[0], x = d.localAxis[0], s = PHY_fn_stToRuntime(e.m_stSwingAxis);
            // The swing axis is wanted in the joint's own frame, so it is split into its parts
            // along the normal, the cross product and the joint axis. A swing axis equal to the
            // joint axis gives (0, 0, 1). The local vectors read here are filled in by the axis
            // helper just above.
            d.swingAxis = NxVec3(s.dot(nrm), s.dot(nrm.cross(x)), s.dot(x));
            d.swingLimit = {e.m_fB, 0.0f, 0.5f};
            d.twistLimit.low = {-e.m_fC, 0.0f, 0.0f};
            // The twist range is symmetric: a value of 0.3 allows -0.3 to 0.3.
            d.twistLimit.high = {e.m_fC, 0.0f, 0.5f};
            d.flags = NX_SJF_TWIST_LIMIT_ENABLED | NX_SJF_SWING_LIMIT_ENABLED;
            // Springs are optional: a strength of zero or less leaves the flag unset and the joint
            // swings freely within its limits. The twist spring below follows the same rule.
            if (e.m_fA > 0.0f) {
                d.swingSpring = NxSpringDesc(e.m_fA, 1.0f, 0.0f);
                d.flags |= NX_SJF_SWING_SPRING_ENABLED;
            }
            if (e.m_fD > 0.0f) {
                d.twistSpring = NxSpringDesc(e.m_fD, 1.0f);
                d.flags |= NX_SJF_TWIST_SPRING_ENABLED;
            }
            // When the solver lets the two anchor points drift further apart than 0.15, projection
            // pulls the bodies back together.
            d.projectionDistance = 0.15f;
            d.projectionMode = NX_JPM_POINT_MINDIST;
            pJoint = w->m_pScene->createJoint(d);
        }
        r->m_apJoints[j] = pJoint;
    }
}
