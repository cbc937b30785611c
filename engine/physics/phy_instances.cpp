/*
 * Turns one configuration of a physics description into the live bodies, shapes and joints of a
 * game object, swaps them for those of another configuration and releases them. Bodies are made
 * first, because shapes attach to them and joints tie them together; release runs the other way
 * round. Many actor settings go as numbered commands through the command queue, whose deferred
 * byte is forced on for the last ones when the queue asks for it. The instance arrays carry no
 * counts, so the description and the configuration index they were made from must stay at hand
 * until the release.
 */
#include "engine/physics/phy_instances.h"

#include "engine/foundation/mth_matrix.h"
#include "engine/physics/phy_actors.h"
#include "engine/physics/phy_command_queue.h"
#include "engine/physics/phy_component_ops.h"
#include "engine/physics/phy_game_material.h"
#include "engine/physics/phy_joints.h"
#include "engine/physics/phy_ragdoll.h"
#include "engine/physics/phy_zone_shapes.h"
#include "engine/world/gao_identity.h"
#include "engine/world/col_body_poses.h"
#include "engine/world/col_module.h"
#include "engine/world/col_zone.h"
#include "engine/world/col_zone_record.h"
#include "engine/world/gao_object.h"
#include "trov/core/trov_cell.h"
#include "trov/core/trov_memory.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace {

// Body counts are bytes: a level of a switch has at most 255 bodies.
constexpr u32 kLevelSlots = 256;

// Command arguments are 32-bit words, so a float travels as its bit pattern: 1.0 goes as
// 0x3F800000.
u32 W(f32 f) { return std::bit_cast<u32>(f); }
u32 Cell(const void* p) { return Trov::PointerToCell(p); }

void Queue(u32 ulId, const u32* pulArgs, u32 ulWords)
{
    // The queue takes the size in bytes: the four words of a vector command make 16.
    PHY_fn_lAddCommand(PHY_fn_pstGetCommandQueue(), ulId, pulArgs, ulWords * 4);
}

void QueueActorWord(const PHY_st_BodyRecord* b, u32 ulId, u32 ulWord)
{
    if (!b || !b->m_pActor)
        return;
    const u32 a[2] = {Cell(b->m_pActor), ulWord};
    Queue(ulId, a, 2);
}

void QueueVector(const PHY_st_BodyRecord* b, u32 ulId, const NxVec3& v)
{
    if (!b || !b->m_pActor)
        return;
    const u32 a[4] = {Cell(b->m_pActor), W(v.x), W(v.y), W(v.z)};
    Queue(ulId, a, 4);
}

void QueueMass(const PHY_st_BodyRecord* b, f32 m)
{
    if (!b || !b->m_pActor)
        return;
    const u32 a[5] = {Cell(b->m_pActor), W(m), W(m), W(m), W(m)};
    Queue(26, a, 5);
}

// Pointer arrays: at least one slot, so a configuration without entries
// still counts as instantiated.
template <class T>
T** NewSlots(u32 ulCount)
{
    const u32 ulBytes = static_cast<u32>(sizeof(T*)) * (ulCount ? ulCount : 1);
    auto** pp = static_cast<T**>(ENG_fn_pAlignedAlloc16(ulBytes));
    // Null slots let a partly filled array be walked and released, since the release passes over
    // them. When the allocation fails the result is null, which the fill loops test for.
    if (pp)
        std::memset(pp, 0, ulBytes);
    return pp;
}

// The object's placement as an orthonormal matrix (identity without one).
MTH_st_Matrix Placement(const GAO_st_GameObject* o)
{
    MTH_st_Matrix m;
    PHY_st_BodyEntry stEntry{};
    COL_fn_vGetZoneAttachMatrix(&m, &stEntry, o);
    return m;
}

NxVec3 LinearVelocity(const PHY_st_BodyRecord* b)
{
    NxActor* a = b ? b->m_pActor : nullptr;
    return a && a->isDynamic() ? a->getLinearVelocity() : NxVec3();
}

NxVec3 AngularVelocity(const PHY_st_BodyRecord* b)
{
    NxActor* a = b ? b->m_pActor : nullptr;
    return a ? a->getAngularVelocity() : NxVec3();
}

f32 Mass(const PHY_st_BodyRecord* b) { return b && b->m_pActor ? b->m_pActor->getMass() : 0.0f; }

bool AnyInstances(const PHY_st_Instances* s) { return s->m_ppBodies || s->m_ppShapes || s->m_ppJoints; }

MTH_st_Vector3 Halves3(const u16* p)
{
    return {PHY_fn_fHalfToFloat(p[0]), PHY_fn_fHalfToFloat(p[1]), PHY_fn_fHalfToFloat(p[2])};
}

NxVec3 Nx(const f32* p) { return {p[0], p[1], p[2]}; }

}  // namespace

const PHY_st_Configuration* PHY_fn_pstCurrentConfiguration(const PHY_st_Description* d, const PHY_st_Instances* s)
{
    // Null means that no entry counts are known, also when the stored index lies past the
    // description's count. Callers must test for it before they walk the instance arrays.
    if (!d || !s || !d->m_pstConfigurations || s->m_ucConfiguration >= d->m_ucConfigurationCount)
        return nullptr;
    return &d->m_pstConfigurations[s->m_ucConfiguration];
}

// ---------------------------------------------------------------- masses
const void* PHY_fn_pFindShapeZone(const GAO_st_GameObject* o, const PHY_st_ShapeEntry* e)
{
    if (!e)
        return nullptr;
    // The type behind the returned pointer depends on the entry: a terrain patch for body 253, a
    // COL_st_CollisionMesh with flag bit 0 set, a COL_st_Zone otherwise. Callers must check the
    // same fields before they cast. The terrain case comes first because it needs no object.
    if (e->m_ucBody == PHY_C_ucTerrainBody)
        return PHY_fn_pFindCurrentTerrainPatch(e->m_ucZone);
    if (!o)
        return nullptr;
    if (e->m_ucFlags & 1)
        return GAO_fn_pstGetZoneSetMesh(o, e->m_ucZone);
    return PHY_fn_pstZoneListZone(o, e->m_ucZone);
}

namespace {

// A zone-set mesh's box: of its points while it keeps them, else of its
// cooked vertices; false without any or for bounds that are not finite.
bool MeshBox(const COL_st_CollisionMesh* m, f32 afMin[3], f32 afMax[3])
{
    if (!m)
        return false;
    const auto* pHolder = static_cast<const PHY_st_MeshHolder*>(m->m_pLinked);
    // Pointer and count must come from the same source, so both lines make the same choice.
    const f32* pf = m->m_pstPoints ? &m->m_pstPoints[0].x : PHY_fn_pMeshVertices(pHolder);
    const u32 ulCount = m->m_pstPoints ? m->m_uwPointCount : PHY_fn_ulMeshVertexCount(pHolder);
    if (!pf || !ulCount)
        return false;
    // The first point seeds both corners, so no artificial start value can end up in the box.
    for (u32 a = 0; a < 3; ++a)
        afMin[a] = afMax[a] = pf[a];
    // One point that is not finite leaves no bounds to trust (a comparison
    // would pass it over).
    for (u32 k = 0; k < ulCount; ++k)
        for (u32 a = 0; a < 3; ++a) {
            const f32 f = pf[k * 3 + a];
            if (!std::isfinite(f))
                return false;
            afMin[a] = f < afMin[a] ? f : afMin[a];
            afMax[a] = f > afMax[a] ? f : afMax[a];
        }
    // Finite corners can still give a width or a centre past the float's
    // range: such a box would stand for all of space.
    for (u32 a = 0; a < 3; ++a)
        if (!std::isfinite(afMax[a] - afMin[a]) || !std::isfinite(afMax[a] + afMin[a]))
            return false;
    return true;
}

f32 MeshBoxVolume(const COL_st_CollisionMesh* m)
{
    f32 afMin[3], afMax[3];
    if (!MeshBox(m, afMin, afMax))
        return 0.0f;
    // Finite widths can still multiply past the float range: three widths of 1e13 give 1e39, which
    // then counts as no volume. A flat mesh gives 0 as well.
    const f32 fVolume = (afMax[0] - afMin[0]) * (afMax[1] - afMin[1]) * (afMax[2] - afMin[2]);
    return std::isfinite(fVolume) ? fVolume : 0.0f;
}

}  // namespace

bool PHY_fn_bZoneSetMeshBox(const GAO_st_GameObject* o, u32 n, COL_st_Zone* pOut)
{
    f32 afMin[3], afMax[3];
    // On failure the caller's zone is left as it was.
    if (!pOut || !MeshBox(GAO_fn_pstGetZoneSetMesh(o, n), afMin, afMax))
        return false;
    // The reset comes first, because the lines after it set only the shape type and the box; other
    // fields keep what the reset gives them.
    COL_fn_vResetZone(pOut);
    pOut->m_ucShapeType = COL_C_ucZoneBoxMinMax;
    for (u32 a = 0; a < 3; ++a) {
        pOut->m_stShape.m_af[a] = afMin[a];
        pOut->m_stShape.m_af[3 + a] = afMax[a];
    }
    // The rest shape gets the same box, so the two shapes of the zone agree.
    pOut->m_stRestShape = pOut->m_stShape;
    return true;
}

f32 PHY_fn_fZoneShapeVolume(const GAO_st_GameObject* o, const PHY_st_ShapeEntry* e)
{
    // The terrain view the physics reads keeps no patch's lowest and highest
    // samples: a terrain patch weighs nothing here.
    if (!e || e->m_ucBody == PHY_C_ucTerrainBody)
        return 0.0f;
    // A mesh weighs as its bounding box, not as its true volume: a ball of radius 1 counts as 8
    // instead of about 4.19.
    if (e->m_ucFlags & 1)
        return MeshBoxVolume(static_cast<const COL_st_CollisionMesh*>(PHY_fn_pFindShapeZone(o, e)));
    return COL_fn_fZoneVolume(PHY_fn_pstZoneListZone(o, e->m_ucZone));
}

// Sums volume * density * 1000 over the shapes that name this body. Two shapes of volume 1 with
// densities 0.5 and 0.02 give 500 + 20 = 520. A body without a weighing shape gets 10.
f32 PHY_fn_fBodyMass(const PHY_st_Configuration* c, const GAO_st_GameObject* o, u8 ucBody)
{
    // A shape whose sizes or density give no weight a float holds (or none
    // at all) weighs nothing, as a mesh without a measurable box does; and a
    // body whose weights sum past every float weighs as one without any: the
    // simulation turns an infinite or undefined mass into a place that is
    // not a number.
    f32 fSum = 0.0f;
    for (u32 i = 0; c && c->m_pstShapes && i < c->m_ucShapeCount; ++i) {
        const PHY_st_ShapeEntry& e = c->m_pstShapes[i];
        // Written as a negated comparison so that a density that is not a number is skipped too.
        if (e.m_ucBody != ucBody || !(e.m_fDensity > 0.0f))
            continue;
        const f32 fWeight = PHY_fn_fZoneShapeVolume(o, &e) * e.m_fDensity * 1000.0f;
        if (std::isfinite(fWeight) && fWeight > 0.0f)
            fSum += fWeight;
    }
    return std::isfinite(fSum) && fSum > 1e-6f ? fSum : 10.0f;
}

// ---------------------------------------------------------------- bodies, shapes, joints
PHY_st_BodyRecord* PHY_fn_pCreateBody(const PHY_st_BodyEntry* e, GAO_st_GameObject* o)
{
    if (!e)
        return nullptr;
    // The body starts at the object's placement; its own attach pose follows at the end, when the
    // settings have been queued.
    const MTH_st_Matrix stPlacement = Placement(o);
    PHY_st_BodyRecord* b = PHY_fn_pCreateEmptyBody(&stPlacement);
    if (!b)
        return nullptr;
    b->m_pstOwner = o;
    // 41 raises a body flag and 42 clears it, as with the kinematic flag at the end of
    // instantiation. A set bit 1 therefore leaves gravity on.
    QueueActorWord(b, (e->m_ucFlags & 0x02) ? 42 : 41, NX_BF_DISABLE_GRAVITY);
    if (b->m_pActor) {
        // The damping bytes map 0 to 255 onto 0 to 1: 51 gives 0.2.
        QueueActorWord(b, 37, W(e->m_ucLinearDamping / 255.0f));
        QueueActorWord(b, 38, W(e->m_ucAngularDamping / 255.0f));
        // This mass is provisional: PHY_fn_vInstantiateConfiguration queues the one computed from
        // the shapes right after the body is made.
        QueueMass(b, 100.0f);
        QueueActorWord(b, 23, W(PHY_fn_fUFloat16ToFloat(e->m_auwCodes[1])));
        QueueActorWord(b, 48, W(PHY_fn_fUFloat16ToFloat(e->m_auwCodes[2])));
        QueueActorWord(b, 49, W(PHY_fn_fUFloat16ToFloat(e->m_auwCodes[3])));
    }
    // The entry's bits move to other places in the record: bit 7 becomes bit 1 and bit 4 becomes
    // bit 0, so 0x90 gives 0x03.
    u8 ucFlags = 0;
    if (e->m_ucFlags & 0x80)
        ucFlags |= 0x02;
    if (e->m_ucFlags & 0x10)
        ucFlags |= 0x01;
    b->m_ucFlags = ucFlags;
    QueueActorWord(b, (e->m_ucFlags & 0x40) ? 43 : 44, NX_AF_DISABLE_RESPONSE);
    MTH_st_Matrix stAttach;
    COL_fn_vGetZoneAttachMatrix(&stAttach, e, o);
    PHY_fn_lSetActorPose(b, &stAttach);
    return b;
}

// Chooses the body, turns away zones without filter words, then has the shape made by the maker
// for its kind. Null is an ordinary result, and the caller stores it in the slot. The bodies must
// exist already, since the choice reads s->m_ppBodies.
PHY_st_ShapeRecord* PHY_fn_pCreateShape(u8 ucBodyCount, PHY_st_Instances* s, PHY_st_ShapeEntry* e,
                                        GAO_st_GameObject* o)
{
    if (!s || !e)
        return nullptr;
    PHY_st_BodyRecord* b = nullptr;
    if (e->m_ucBody < ucBodyCount) {
        b = s->m_ppBodies ? s->m_ppBodies[e->m_ucBody] : nullptr;
    } else {
        // An index past the body count stays bodiless only while the configuration has no live
        // body. Otherwise the shape goes to body 0, and the entry is rewritten in the shared
        // description, so later instances read 0 as well.
        bool bAny = false;
        for (u32 k = 0; s->m_ppBodies && k < ucBodyCount; ++k)
            bAny |= s->m_ppBodies[k] != nullptr;
        if (bAny) {
            b = s->m_ppBodies[0];
            e->m_ucBody = 0;
        }
    }
    // Tested after the rewrite, so an entry counts as a terrain patch only if it still names body
    // 253.
    const bool bPatch = e->m_ucBody == PHY_C_ucTerrainBody;
    if (const void* pZone = PHY_fn_pFindShapeZone(o, e); pZone && !bPatch) {
        // A zone, or a zone-set mesh, that is in no collision group and
        // meets none makes no shape. A patch's heightfield always takes the
        // terrain's groups, so a patch found always makes its shape.
        const u32* w = nullptr;
        // A mesh keeps its words in two pairs and a zone in one row of four; copying them into one
        // row lets the same test serve both.
        u32 aulMesh[4];
        if (e->m_ucFlags & 1) {
            const auto* m = static_cast<const COL_st_CollisionMesh*>(pZone);
            aulMesh[0] = m->m_aulWords[0];
            aulMesh[1] = m->m_aulWords[1];
            aulMesh[2] = m->m_aulOtherWords[0];
            aulMesh[3] = m->m_aulOtherWords[1];
            w = aulMesh;
        } else {
            w = static_cast<const COL_st_Zone*>(pZone)->m_aulFilterWords;
        }
        if (!w[0] && !w[1] && !w[2] && !w[3])
            return nullptr;
    }
    PHY_st_ShapeRecord* r = bPatch              ? COL_fn_pCreatePatchShape(o)
                            : (e->m_ucFlags & 1) ? COL_fn_pCreateZoneSetShape(b, o, e->m_ucZone)
                                                 : COL_fn_pCreateZoneShape(b, o, e->m_ucZone);
    // Bit 1 of the entry becomes bit 0 of the record (0x02 gives 1); the record's other bits stay
    // as the maker set them.
    if (r)
        r->m_ucFlags = static_cast<u8>((r->m_ucFlags & ~1u) | ((e->m_ucFlags >> 1) & 1u));
    return r;
}

// Takes a record from the world's pool, fills it for the two bodies, then sets anchor, axis,
// limits, break values and springs. Needs the bodies in place, and may write default axes into the
// entry.
PHY_st_JointRecord* PHY_fn_pCreateJoint(PHY_st_Instances* s, u8 ucBodyCount, PHY_st_JointEntry* e,
                                        GAO_st_GameObject* o)
{
    PHY_st_World* w = PHY_fn_pstGetWorld();
    if (!s || !e || !w)
        return nullptr;
    // The type is settled before a record is taken, so an unknown type leaves nothing to give back
    // to the pool. The top bit is no part of the type.
    const u8 ucType = PHY_fn_ucJointTypeOfEntry(e->m_ucType & 0x7F);
    if (ucType == PHY_C_ucNoJointType)
        return nullptr;
    // An index at or past the body count leaves that side of the joint null.
    const PHY_st_BodyRecord* pFirst = e->m_ucBodyA < ucBodyCount && s->m_ppBodies ? s->m_ppBodies[e->m_ucBodyA] : nullptr;
    const PHY_st_BodyRecord* pSecond =
        e->m_ucBodyB < ucBodyCount && s->m_ppBodies ? s->m_ppBodies[e->m_ucBodyB] : nullptr;
    PHY_st_JointRecord* r = PHY_fn_pTakeJointRecord(w->m_pstJointPool);
    if (!r)
        return nullptr;
    PHY_fn_vFillJointDesc(r, ucType, w, pFirst, pSecond);

    // The joint frame: the bone's rest matrix placed by the object.
    MTH_st_Matrix stFrame;
    COL_fn_lGetBoneMatrix(o, &stFrame, e->m_ucBone, false);
    if (const MTH_st_Matrix* pPlacement = o ? GAO_fn_pstGetMatrix(o) : nullptr) {
        MTH_st_Matrix stWorld;
        // The product needs a matrix of its own, because stFrame is still being read.
        MTH_fn_vMulAffine(&stFrame, pPlacement, &stWorld);
        stFrame = stWorld;
    } else {
        // Without an object matrix only the position is shifted, which is enough: the code that
        // follows reads just the frame's position.
        const MTH_st_Matrix stPlacement = Placement(o);
        for (int i = 0; i < 3; ++i)
            stFrame.m[3][i] += stPlacement.m[3][i];
    }
    const NxVec3 o3(stFrame.m[3][0], stFrame.m[3][1], stFrame.m[3][2]);

    // One axis shorter than 0.5 is taken as unset and replaces all three, because a mix of stored
    // and default axes need not be perpendicular. In the defaults the third axis is the cross
    // product of the first two. They are written back into the shared entry.
    if (Nx(e->m_afAxis1).magnitude() < 0.5f || Nx(e->m_afAxis2).magnitude() < 0.5f ||
        Nx(e->m_afAxis3).magnitude() < 0.5f) {
        const f32 a1[3] = {0, 0, 1}, a2[3] = {0, 1, 0}, a3[3] = {-1, 0, 0};
        std::memcpy(e->m_afAxis1, a1, sizeof a1);
        std::memcpy(e->m_afAxis2, a2, sizeof a2);
        std::memcpy(e->m_afAxis3, a3, sizeof a3);
    }
    MTH_st_Matrix stAxes;
    // The axes fill just the 3 x 3 part; the identity supplies the rest of the matrix.
    MTH_fn_vSetIdentity(&stAxes);
    const f32* apf[3] = {e->m_afAxis1, e->m_afAxis2, e->m_afAxis3};
    for (int i = 0; i < 3; ++i)
        for (int c = 0; c < 3; ++c)
            stAxes.m[i][c] = apf[i][c];
    // Unit, perpendicular axes keep the anchor offsets at their stored lengths.
    MTH_fn_vOrthonormalize(&stAxes);
    const NxVec3 ax[3] = {{stAxes.m[0][0], stAxes.m[0][1], stAxes.m[0][2]},
                          {stAxes.m[1][0], stAxes.m[1][1], stAxes.m[1][2]},
                          {stAxes.m[2][0], stAxes.m[2][1], stAxes.m[2][2]}};
    if (PHY_fn_bJointIsLive(r)) {
        // The anchor is stored along the three axes: with the default axes, (1, 2, 3) lands at o3
        // + (-3, 2, 1).
        const NxVec3 anchor = o3 + ax[0] * e->m_afAnchor[0] + ax[1] * e->m_afAnchor[1] + ax[2] * e->m_afAnchor[2];
        r->m_pJoint->setGlobalAnchor(anchor);
        r->m_pJoint->setGlobalAxis(ax[0]);
    }

    // A fixed joint has no freedom to limit, so its stored limits are ignored and zeros are
    // passed.
    MTH_st_Vector3 l{0, 0, 0}, u{0, 0, 0};
    if (ucType != NX_JOINT_FIXED) {
        l = Halves3(e->m_auwLower);
        u = Halves3(e->m_auwUpper);
    }
    PHY_fn_vSetJointLimits(r, &l, &u);
    PHY_fn_vSetJointBreakForce(r, PHY_fn_fHalfToFloat(e->m_uwBreakForce));
    PHY_fn_vSetJointBreakTorque(r, PHY_fn_fHalfToFloat(e->m_uwBreakTorque));

    const f32 fSpringA = PHY_fn_fHalfToFloat(e->m_uwSpringA), fSpringB = PHY_fn_fHalfToFloat(e->m_uwSpringB);
    const f32 fDamperA = PHY_fn_fHalfToFloat(e->m_uwDamperA), fDamperB = PHY_fn_fHalfToFloat(e->m_uwDamperB);
    // One positive value is enough to turn the spring on. Values that are not numbers fail each
    // comparison and count as absent.
    if (!(fSpringA > 0 || fSpringB > 0 || fDamperA > 0 || fDamperB > 0)) {
        PHY_fn_vEnableJointSpring(r, false);
        return r;
    }
    PHY_fn_vEnableJointSpring(r, true);
    PHY_fn_vSetJointSpringA(r, fSpringA);
    PHY_fn_vSetJointSpringB(r, fSpringB);
    PHY_fn_vSetJointDamperA(r, fDamperA);
    PHY_fn_vSetJointDamperB(r, fDamperB);
    const MTH_st_Vector3 stTarget{e->m_afSpringTarget[0], e->m_afSpringTarget[1], e->m_afSpringTarget[2]};
    const MTH_st_Vector3 stSaturation{e->m_afDamperSaturation[0], e->m_afDamperSaturation[1],
                                      e->m_afDamperSaturation[2]};
    PHY_fn_vSetJointSpringTarget(r, &stTarget);
    PHY_fn_vSetJointDamperSaturation(r, &stSaturation);
    return r;
}

// Replaces one joint in place. The caller must keep ucJoint within the joint array, as the index
// is not checked here.
void PHY_fn_vRebuildJoint(PHY_st_Instances* s, u8 ucJoint, PHY_st_JointEntry* e, GAO_st_GameObject* o,
                          u8 ucBodyCount)
{
    if (!s || !s->m_ppJoints)
        return;
    if (PHY_st_JointRecord* r = s->m_ppJoints[ucJoint]) {
        // The slot is emptied before the release, so it does not point to a record that is going
        // away.
        s->m_ppJoints[ucJoint] = nullptr;
        PHY_fn_vReleaseJoint(r);
    }
    PHY_st_JointRecord* r = PHY_fn_pCreateJoint(s, ucBodyCount, e, o);
    if (r)
        r->m_ucIndex = ucJoint;
    // A failed creation stores null, which the release passes over.
    s->m_ppJoints[ucJoint] = r;
}

// ---------------------------------------------------------------- instantiation
void PHY_fn_vInstantiateConfiguration(PHY_st_Description* d, PHY_st_Instances* s, u8 ucConfiguration,
                                      GAO_st_GameObject* o)
{
    if (!d || !s || !d->m_pstConfigurations || ucConfiguration >= d->m_ucConfigurationCount)
        return;
    // Not const: making shapes and joints can write corrected values back into the entries.
    PHY_st_Configuration* c = &d->m_pstConfigurations[ucConfiguration];
    // The array pointers are overwritten without being freed, so s must hold no instances on
    // entry.
    s->m_ppBodies = NewSlots<PHY_st_BodyRecord>(c->m_ucBodyCount);
    s->m_ppShapes = NewSlots<PHY_st_ShapeRecord>(c->m_ucShapeCount);
    for (u32 k = 0; s->m_ppBodies && k < c->m_ucBodyCount; ++k) {
        PHY_st_BodyRecord* b = PHY_fn_pCreateBody(&c->m_pstBodies[k], o);
        if (b) {
            b->m_ucBodyIndex = static_cast<u8>(k);
            // Queued after the provisional mass of PHY_fn_pCreateBody, so this one is applied
            // last.
            QueueMass(b, PHY_fn_fBodyMass(c, o, static_cast<u8>(k)));
        }
        s->m_ppBodies[k] = b;
    }

    s->m_ucInstanceFlags &= static_cast<u8>(~PHY_C_ucMassFromShapes);
    for (u32 j = 0; s->m_ppShapes && j < c->m_ucShapeCount; ++j) {
        PHY_st_ShapeEntry* e = &c->m_pstShapes[j];
        PHY_st_ShapeRecord* r = PHY_fn_pCreateShape(c->m_ucBodyCount, s, e, o);
        if (r)
            r->m_ucShapeIndex = static_cast<u8>(j);
        s->m_ppShapes[j] = r;
        // One shape is enough to raise the flag, so later shapes skip the test.
        if (!r || (s->m_ucInstanceFlags & PHY_C_ucMassFromShapes))
            continue;
        // Primitive trigger zones keep the mass the entries gave.
        const COL_st_Zone* z = (e->m_ucFlags & 1) ? nullptr : PHY_fn_pstZoneListZone(o, e->m_ucZone);
        // A record without a runtime shape is treated as a plane, which is not among the
        // primitives, and therefore raises the flag.
        const NxShapeType t = r->m_pShape ? r->m_pShape->getType() : NX_SHAPE_PLANE;
        const bool bPrimitive = t == NX_SHAPE_SPHERE || t == NX_SHAPE_BOX || t == NX_SHAPE_CAPSULE;
        if (!(bPrimitive && z && (z->m_uwFlags & 0x20)))
            s->m_ucInstanceFlags |= PHY_C_ucMassFromShapes;
    }

    // Joints come after the bodies because PHY_fn_pCreateJoint looks up both ends in
    // s->m_ppBodies.
    s->m_ppJoints = NewSlots<PHY_st_JointRecord>(c->m_ucJointCount);
    for (u32 i = 0; s->m_ppJoints && i < c->m_ucJointCount; ++i) {
        PHY_st_JointRecord* r = PHY_fn_pCreateJoint(s, c->m_ucBodyCount, &c->m_pstJoints[i], o);
        if (r)
            r->m_ucIndex = static_cast<u8>(i);
        s->m_ppJoints[i] = r;
    }
    // The release reads this index to find how many slots each array has.
    s->m_ucConfiguration = ucConfiguration;

    // The last settings always wait for the next replay.
    PHY_st_CommandQueue* q = PHY_fn_pstGetCommandQueue();
    // The mode is kept here and put back after the loop, so forcing it touches only the commands
    // in between.
    const u8 ucDeferred = q ? q->m_ucDeferred : 0;
    if (q && q->m_ucInstDeferred)
        q->m_ucDeferred = 1;
    for (u32 k = 0; s->m_ppBodies && k < c->m_ucBodyCount; ++k) {
        PHY_st_BodyRecord* b = s->m_ppBodies[k];
        if (!b)
            continue;
        const bool bKinematic = c->m_pstBodies[k].m_ucFlags & 1;
        QueueActorWord(b, bKinematic ? 41 : 42, NX_BF_KINEMATIC);
        const u32 a[2] = {Cell(b), 1};
        Queue(45, a, 2);
        // Bodies flagged kinematic do not get this command; for the others it follows the one that
        // clears the kinematic flag.
        if (!bKinematic && b->m_pActor) {
            const u32 ulActor = Cell(b->m_pActor);
            Queue(24, &ulActor, 1);
        }
    }
    if (q)
        q->m_ucDeferred = ucDeferred;
}

// ---------------------------------------------------------------- switch
void PHY_fn_vSwitchConfiguration(PHY_st_Instances* s, PHY_st_Description* d, u8 b, GAO_st_GameObject* o)
{
    if (!s || !d || !d->m_pstConfigurations || b >= d->m_ucConfigurationCount)
        return;
    // Nothing is live yet, so there are no velocities to carry over and the target is built
    // directly.
    if (!AnyInstances(s)) {
        PHY_fn_vInstantiateConfiguration(d, s, b, o);
        return;
    }
    const u8 c = s->m_ucConfiguration;
    if (b == c || c >= d->m_ucConfigurationCount)
        return;

    // The new set is built beside the old one, because the old bodies must still be there when
    // their velocities are read.
    PHY_st_Instances stNew;
    std::memset(&stNew, 0, sizeof stNew);
    // The same start values that a release leaves behind.
    stNew.m_ucPoseDirty = 1;
    stNew.m_stContacts.m_wLastMaterialKey = -1;
    PHY_fn_vInstantiateConfiguration(d, &stNew, b, o);
    const PHY_st_Configuration* pTarget = &d->m_pstConfigurations[b];

    if (b > c) {
        // Each finer body takes the velocities of its ancestor in c.
        for (u32 j = 0; stNew.m_ppBodies && j < pTarget->m_ucBodyCount; ++j) {
            // Walks up one level at a time. From level 2 to level 0, body 5 whose m_ucPrevious is
            // 2 moves to body 2 of level 1; if that one's is 0, body 5 takes the velocities of
            // body 0.
            u32 idx = j;
            bool bFound = true;
            for (u32 level = b; level > c; --level) {
                const PHY_st_Configuration& L = d->m_pstConfigurations[level];
                idx = L.m_pstBodies[idx].m_ucPrevious & 0x7F;
                // The index is checked before the next round uses it. A body whose chain breaks
                // gets no velocity command.
                if (idx >= d->m_pstConfigurations[level - 1].m_ucBodyCount) {
                    bFound = false;
                    break;
                }
            }
            PHY_st_BodyRecord* pNew = stNew.m_ppBodies[j];
            if (!bFound || !pNew || !pNew->m_pActor || !s->m_ppBodies)
                continue;
            const PHY_st_BodyRecord* pAncestor = s->m_ppBodies[idx];
            QueueVector(pNew, 50, LinearVelocity(pAncestor));
            QueueVector(pNew, 51, AngularVelocity(pAncestor));
        }
    } else {
        // Mass-weighted means, level by level from c down to b.
        struct Slot {
            NxVec3 lin, ang;
            f32 fMass;
            u32 ulCount;
        };
        static_assert(kLevelSlots > 255);
        Slot astAbove[kLevelSlots];
        Slot astHere[kLevelSlots];
        const PHY_st_Configuration& C = d->m_pstConfigurations[c];
        // The masses and velocities of the starting level are measured on the live actors; the
        // coarser levels in between are only computed.
        for (u32 i = 0; i < C.m_ucBodyCount; ++i) {
            const PHY_st_BodyRecord* pb = s->m_ppBodies ? s->m_ppBodies[i] : nullptr;
            astAbove[i] = {LinearVelocity(pb), AngularVelocity(pb), Mass(pb), 1};
        }
        for (s32 level = static_cast<s32>(c) - 1; level >= static_cast<s32>(b); --level) {
            const PHY_st_Configuration& L = d->m_pstConfigurations[level];
            const PHY_st_Configuration& U = d->m_pstConfigurations[level + 1];
            for (u32 i = 0; i < L.m_ucBodyCount; ++i)
                astHere[i] = {NxVec3(), NxVec3(), 0.0f, 0};
            for (u32 i = 0; i < U.m_ucBodyCount; ++i) {
                const u32 p = U.m_pstBodies[i].m_ucPrevious & 0x7F;
                // A body without a parent in the next level drops out of the means.
                if (p >= L.m_ucBodyCount)
                    continue;
                const Slot& a = astAbove[i];
                // Sums momentum first and divides by the mass later: masses 3 and 1 at speeds 2
                // and 6 give 12 / 4 = 3.
                astHere[p].lin += a.lin * a.fMass;
                astHere[p].ang += a.ang * a.fMass;
                astHere[p].fMass += a.fMass;
                ++astHere[p].ulCount;
            }
            // A body that received no mass comes to rest.
            for (u32 i = 0; i < L.m_ucBodyCount; ++i) {
                Slot& h = astHere[i];
                if (h.fMass != 0.0f) {
                    h.lin = h.lin * (1.0f / h.fMass);
                    h.ang = h.ang * (1.0f / h.fMass);
                    // The mass handed on is the mean of the parts, not their sum: 3 and 1 give 2.
                    // In the next level a body thus does not weigh more for having had more parts.
                    h.fMass /= static_cast<f32>(h.ulCount);
                }
                // This level's result is the input of the next, so after the last round astAbove
                // holds the bodies of b.
                astAbove[i] = h;
            }
        }
        for (u32 i = 0; stNew.m_ppBodies && i < pTarget->m_ucBodyCount; ++i) {
            PHY_st_BodyRecord* pNew = stNew.m_ppBodies[i];
            if (!pNew || !pNew->m_pActor)
                continue;
            QueueVector(pNew, 50, astAbove[i].lin);
            QueueVector(pNew, 51, astAbove[i].ang);
        }
    }

    // Only now may the old set go, as its velocities have been read. Its ragdoll, extra body and
    // controller go with it and are not carried into the new set.
    PHY_fn_lReleaseInstances(s, d, true);
    // The extra list is the component's own and outlives its instances.
    PHY_st_GrowList* pTriggers = s->m_pstTriggers;
    *s = stNew;
    // stNew was zeroed, so without this the copy would lose the only pointer to the list kept
    // here.
    s->m_pstTriggers = pTriggers;
}

// ---------------------------------------------------------------- release
s32 PHY_fn_lReleaseInstances(PHY_st_Instances* s, const PHY_st_Description* d, bool bReleaseRagdoll)
{
    // Can be called again on an emptied set: each pointer is cleared once its object is released
    // or freed.
    if (!s)
        return 0;
    // The entries refer to shapes that are about to go, so the list is emptied, but its memory is
    // kept for reuse.
    if (s->m_pstTriggers)
        s->m_pstTriggers->m_ulCount = 0;
    // Must be read before m_ucConfiguration is reset further on. d has to be the description the
    // instances were made from, since the slot counts come from it.
    const PHY_st_Configuration* c = PHY_fn_pstCurrentConfiguration(d, s);
    if (s->m_ppJoints) {
        // Joints go before the bodies they connect.
        for (u32 i = 0; c && i < c->m_ucJointCount; ++i)
            if (PHY_st_JointRecord* r = s->m_ppJoints[i]) {
                s->m_ppJoints[i] = nullptr;
                PHY_fn_vReleaseJoint(r);
            }
        ENG_fn_vAlignedFree16(s->m_ppJoints);
        s->m_ppJoints = nullptr;
    }
    if (s->m_ppShapes) {
        for (u32 i = 0; c && i < c->m_ucShapeCount; ++i)
            if (PHY_st_ShapeRecord* r = s->m_ppShapes[i]) {
                s->m_ppShapes[i] = nullptr;
                PHY_fn_vReleaseShapeRecord(r);
            }
        ENG_fn_vAlignedFree16(s->m_ppShapes);
        s->m_ppShapes = nullptr;
    }
    if (s->m_ppBodies) {
        for (u32 i = 0; c && i < c->m_ucBodyCount; ++i)
            if (PHY_st_BodyRecord* b = s->m_ppBodies[i]) {
                s->m_ppBodies[i] = nullptr;
                PHY_fn_vReleaseBody(b);
            }
        ENG_fn_vAlignedFree16(s->m_ppBodies);
        s->m_ppBodies = nullptr;
    }
    if (s->m_pstExtraBody) {
        PHY_fn_vReleaseBody(s->m_pstExtraBody);
        s->m_pstExtraBody = nullptr;
    }
    PHY_fn_vClearContactLists(s, d, &s->m_stContacts);
    s->m_stContacts.m_wLastMaterialKey = -1;
    s->m_ucConfiguration = 0;
    s->m_ucPoseDirty = 1;
    // The caller can keep the ragdoll by passing false. Its joints go before its actors, and the
    // record that leads to both goes last.
    if (bReleaseRagdoll && s->m_pRagdoll) {
        auto* r = static_cast<PHY_st_Ragdoll*>(s->m_pRagdoll);
        PHY_fn_vReleaseRagdollJoints(r);
        PHY_fn_vReleaseRagdollActors(r);
        PHY_fn_vFreeRagdoll(r);
        s->m_pRagdoll = nullptr;
    }
    s32 lResult = 0;
    // The controller is not released directly: a command carries its index, and the pointer is
    // dropped at once. The function returns that command's result, or 0 when there was no
    // controller.
    if (PHY_st_Controller* pController = s->m_pstController) {
        const u32 ulIndex = pController->m_ulControllerIndex;
        lResult = PHY_fn_lAddCommand(PHY_fn_pstGetCommandQueue(), 1, &ulIndex, 4);
        s->m_pstController = nullptr;
    }
    return lResult;
}

// Unlike PHY_fn_lReleaseInstances, this also gives up the trigger list, for a component that will
// not need it again.
void PHY_fn_vReleaseComponentInstances(const PHY_st_Description* d, PHY_st_Instances* s)
{
    if (!s)
        return;
    PHY_fn_lReleaseInstances(s, d, true);
    if (PHY_st_GrowList* t = s->m_pstTriggers) {
        // The data goes first, because its pointer is stored in the list itself.
        ENG_fn_vAlignedFree16(t->m_pData);
        ENG_fn_vAlignedFree16(t);
        s->m_pstTriggers = nullptr;
    }
}

bool PHY_fn_bIsPreparedTemplate(u16, u16)
{
    return false;
}
