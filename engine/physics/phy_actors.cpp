/*
 * Ties engine objects, collision zones, cooked meshes and terrain to the actors and shapes of the
 * physics runtime. A pooled record stands for each actor or shape made here: the record points at
 * the runtime object, and the object's userData points back at the record. Creation acts on the
 * scene at once, whereas later poses, masses, forces, flags and actor releases go through the
 * command queue as 32-bit words, with pointers turned into cells. Mesh holders own a shape
 * descriptor and its runtime mesh; they are filled by the loaders near the end and read by the
 * shape creators and mesh queries. Shapes given no body of their own gather on one static actor
 * per object when the object has a full component to remember it.
 */
#include "engine/physics/phy_actors.h"

#include "engine/foundation/big_key_manager.h"
#include "engine/foundation/loa_types.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/physics/phy_command_queue.h"
#include "engine/physics/phy_convert.h"
#include "engine/physics/phy_description.h"
#include "engine/physics/phy_game_material.h"
#include "engine/physics/phy_queries.h"
#include "engine/world/col_module.h"
#include "engine/world/col_zone_record.h"
#include "engine/world/eng_state.h"
#include "engine/world/gao_object.h"
#include "engine/world/wor_world.h"
#include "trov/core/trov_cell.h"
#include "trov/core/trov_memory.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <new>

namespace {

// Empty until PHY_fn_vSetEnvironmentCalls fills it; the terrain lookups then answer null instead
// of calling through an unset pointer.
PHY_st_EnvironmentCalls s_stEnvironment{};

// The object's placement as an orthonormal matrix.
MTH_st_Matrix ObjectMatrix(const GAO_st_GameObject* o)
{
    // Starts as identity, so an object without a placement, or a null one, is taken to stand at
    // the origin.
    MTH_st_Matrix m{};
    MTH_fn_vSetIdentity(&m);
    if (o && o->m_pPlacement && (o->m_ulIdentityFlags & GAO_C_ulPlacement)) {
        // The matrix flag tells which of two structures m_pPlacement points to, so it must be
        // tested before the cast.
        if (o->m_ulIdentityFlags & GAO_C_ulMatrix) {
            m = static_cast<const GAO_st_MatrixPlacement*>(o->m_pPlacement)->m_stMatrix;
            // A placement matrix may carry scale, while a runtime pose is rotation and position
            // alone.
            MTH_fn_vOrthonormalize(&m);
        } else {
            const MTH_st_Vector3& p = static_cast<const GAO_st_PositionPlacement*>(o->m_pPlacement)->m_stPosition;
            m.m[3][0] = p.x;
            m.m[3][1] = p.y;
            m.m[3][2] = p.z;
        }
    }
    return m;
}

// Callers go on to read m_stInstances, so a dynamics block of another kind is turned away here
// rather than read with the wrong meaning.
PHY_st_Component* ComponentOf(GAO_st_GameObject* o)
{
    if (!o || !(o->m_ulIdentityFlags & GAO_C_ulDynamics) || !o->m_pstDynamics)
        return nullptr;
    return o->m_pstDynamics->m_ucKind == PHY_C_ucFullComponent ? o->m_pstDynamics : nullptr;
}

// Takes a record from the world's pool and clears what its last user left in it. Gives null when
// there is no world or no record to be had.
PHY_st_ShapeRecord* NewShapeRecord()
{
    PHY_st_World* w = PHY_fn_pstGetWorld();
    auto* r = w ? static_cast<PHY_st_ShapeRecord*>(PHY_fn_pTakeRecord(w->m_pstShapePool)) : nullptr;
    if (!r)
        return nullptr;
    std::memset(r, 0, sizeof *r);
    // 255 means "no index". PHY_fn_vReleaseShapeRecord relies on it to know that the record has no
    // slot in a component's shape table.
    r->m_ucShapeIndex = r->m_ucZoneListIndex = r->m_ucZoneSetIndex = r->m_ucFlags = 255;
    return r;
}

// A shape description that could not be attached leaves its record free again.
PHY_st_ShapeRecord* Attach(NxShapeDesc& d, const MTH_st_Matrix* pPose, PHY_st_BodyRecord* pBody,
                           GAO_st_GameObject* pOwner)
{
    PHY_st_ShapeRecord* r = NewShapeRecord();
    if (!r)
        return nullptr;
    PHY_fn_vAttachShape(&d, pPose, r, pBody, pOwner);
    // PHY_fn_vAttachShape returns nothing, so a null m_pShape is the sign that the runtime made no
    // shape.
    if (!r->m_pShape) {
        PHY_fn_vReturnRecord(PHY_fn_pstGetWorld()->m_pstShapePool, r);
        return nullptr;
    }
    return r;
}

// Runtime material index by material key, for keys 0 to 511. 0xFFFF marks a key that has not been
// resolved yet.
u16 s_auwMaterialCache[512];
bool s_bCacheFilled = false;

}  // namespace

// The table is copied, so the caller's own need not outlive the call. Null puts back the empty
// table.
void PHY_fn_vSetEnvironmentCalls(const PHY_st_EnvironmentCalls* pCalls)
{
    s_stEnvironment = pCalls ? *pCalls : PHY_st_EnvironmentCalls{};
}

const PHY_st_EnvironmentCalls& PHY_fn_stEnvironmentCalls()
{
    return s_stEnvironment;
}

// Needs both the registered call and a current world; with either absent the answer is null, as
// for PHY_fn_pstGetCurrentTerrain.
const void* PHY_fn_pFindCurrentTerrainPatch(u8 ucKey)
{
    return s_stEnvironment.m_pfnFindTerrainPatch && WOR_g_CurrentWorld
               ? s_stEnvironment.m_pfnFindTerrainPatch(WOR_g_CurrentWorld, ucKey)
               : nullptr;
}

const ENV_st_Terrain* PHY_fn_pstGetCurrentTerrain()
{
    return s_stEnvironment.m_pfnGetWorldTerrain && WOR_g_CurrentWorld
               ? s_stEnvironment.m_pfnGetWorldTerrain(WOR_g_CurrentWorld)
               : nullptr;
}

// ---------------------------------------------------------------- bodies
void PHY_fn_vCreateActor(PHY_st_BodyRecord* b, PHY_st_World* w, NxShapeDesc* s, bool bDynamic,
                         const MTH_st_Matrix* pPose)
{
    // The record is put in a known state before the checks below, so a call that gives up early
    // still leaves a body without owner or index.
    b->m_ucBodyIndex = 255;
    b->m_ucFlags = 255;
    b->m_pstOwner = nullptr;
    if (!w || !w->m_pScene || !s)
        return;
    s->shapeFlags &= ~0x100u;
    NxActorDesc a;
    a.density = 1.0f;
    a.pushShape(s);
    if (pPose)
        a.globalPose = PHY_fn_stToRuntime(*pPose);
    // A triangle mesh cannot move: its actor is static whatever was asked.
    const bool bMoving = bDynamic && s->getType() != NX_SHAPE_MESH;
    NxBodyDesc oBody;
    // In the runtime an actor description without a body makes a static actor, so leaving a.body
    // unset is what chooses a static one.
    if (bMoving)
        a.body = &oBody;
    else
        w->m_ucStaticActorsCreated = 1;
    // The descriptors are read during this call, which is why the local oBody and the caller's
    // shape description need not live longer.
    NxActor* pActor = w->m_pScene->createActor(a);
    b->m_pActor = pActor;
    if (!pActor)
        return;
    w->m_ucActorsChanged = 1;
    pActor->setGroup(1);
    // This link leads from a runtime actor back to its record; PHY_fn_pTakeShapeRecord uses it to
    // find the body of an existing shape.
    pActor->userData = b;
    // Until those commands run, a moving actor is held kinematic and without collision, so a step
    // in between neither drops it nor lets it hit anything.
    if (bMoving) {
        // The instantiation queues the commands that give it its real state.
        pActor->raiseBodyFlag(NX_BF_KINEMATIC);
        pActor->raiseActorFlag(NX_AF_DISABLE_COLLISION);
    }
}

// Makes a static body. The record comes back even if the runtime refused the actor, so the caller
// must test m_pActor before using it.
PHY_st_BodyRecord* PHY_fn_pCreateBodyFromShape(PHY_st_World* w, NxShapeDesc* s, const MTH_st_Matrix* pPose)
{
    PHY_st_BodyRecord* b = PHY_fn_pTakeBodyRecord(nullptr);
    if (!b)
        return nullptr;
    PHY_fn_vCreateActor(b, w, s, false, pPose);
    return b;
}

// Makes a movable body with no shape, for shapes that are attached afterwards through their body
// argument.
PHY_st_BodyRecord* PHY_fn_pCreateEmptyBody(const MTH_st_Matrix* pPose)
{
    PHY_st_BodyRecord* b = PHY_fn_pTakeBodyRecord(nullptr);
    if (!b)
        return nullptr;
    NxSphereShapeDesc s;
    s.radius = std::bit_cast<f32>(PHY_C_ulEmptyBodyRadiusBits);
    // A sphere is not a triangle mesh, so asking for a dynamic actor here does give one: kinematic
    // and without collision, as for other moving actors.
    PHY_fn_vCreateActor(b, PHY_fn_pstGetWorld(), &s, true, pPose);
    // The sphere only gave the actor a body: shapes are attached later.
    if (b->m_pActor && b->m_pActor->getNbShapes())
        b->m_pActor->releaseShape(*b->m_pActor->getShapes()[0]);
    return b;
}

// Cuts a body from its owner and its actor. The record forgets the actor at once, but the runtime
// actor stays in the scene until the queue runs command 18.
void PHY_fn_vForgetBodyActor(PHY_st_BodyRecord* b)
{
    GAO_st_GameObject* o = b->m_pstOwner;
    // The owner's motion data is reset while m_pstOwner can still be followed, before the link is
    // cleared below.
    if (o && (o->m_ulIdentityFlags & GAO_C_ulMotion) && o->m_pstExtended && o->m_pstExtended->m_pstMotion) {
        o->m_pstExtended->m_pstMotion->m_ucByte0 = 0;
        o->m_pstExtended->m_pstMotion->m_pstTouched = nullptr;
    }
    if (b->m_pActor) {
        // The command carries the actor itself and not the body record, because the record loses
        // its pointer right after and may be handed out again.
        const u32 ulActor = Trov::PointerToCell(b->m_pActor);
        PHY_fn_lAddCommand(PHY_fn_pstGetCommandQueue(), 18, &ulActor, 4);
    }
    b->m_pActor = nullptr;
    b->m_pstOwner = nullptr;
}

void PHY_fn_vReleaseBody(PHY_st_BodyRecord* b)
{
    PHY_st_World* w = PHY_fn_pstGetWorld();
    if (!b || !w)
        return;
    // Taking away an owned static actor raises the same world flag as making one. It has to be
    // tested before PHY_fn_vForgetBodyActor clears m_pActor.
    if (b->m_pstOwner) {
        if (b->m_pActor && !b->m_pActor->isDynamic())
            w->m_ucStaticActorsCreated = 1;
        PHY_fn_vForgetBodyActor(b);
    } else if (b->m_pActor) {
        // A body nobody owns still has its actor: it goes the same way.
        const u32 ulActor = Trov::PointerToCell(b->m_pActor);
        PHY_fn_lAddCommand(PHY_fn_pstGetCommandQueue(), 18, &ulActor, 4);
        b->m_pActor = nullptr;
    }
    PHY_fn_vReturnRecord(w->m_pstBodyPool, b);
}

// ---------------------------------------------------------------- shapes
PHY_st_ShapeRecord* PHY_fn_pTakeShapeRecord(GAO_st_GameObject* pOwner, NxShape* pShape)
{
    // Wraps a shape that already exists, instead of making one as PHY_fn_vAttachShape does. With a
    // null shape the record holds just its owner.
    PHY_st_ShapeRecord* r = NewShapeRecord();
    if (!r)
        return nullptr;
    r->m_pShape = pShape;
    r->m_pstOwner = pOwner;
    if (pShape) {
        pShape->setFlag(NX_SF_VISUALIZATION, false);
        pShape->userData = r;
        // Works through the userData set by PHY_fn_vCreateActor; an actor whose userData is null
        // gives a null body.
        r->m_pstBody = static_cast<PHY_st_BodyRecord*>(pShape->getActor().userData);
    }
    return r;
}

// Makes the runtime shape by one of three routes: on the body given, on the static actor the
// owner's component remembers, or on a new static actor placed where the owner stands. Failure
// shows as a null r->m_pShape.
void PHY_fn_vAttachShape(NxShapeDesc* d, const MTH_st_Matrix* pPose, PHY_st_ShapeRecord* r, PHY_st_BodyRecord* b,
                         GAO_st_GameObject* pOwner)
{
    PHY_st_World* w = PHY_fn_pstGetWorld();
    if (!w || !r || !d)
        return;
    // The pose is relative to the actor. Without one the descriptor keeps the local pose it came
    // with.
    if (pPose)
        d->localPose = PHY_fn_stToRuntime(*pPose);
    NxShape* pShape = nullptr;
    // A body that was given but has no actor ends with no shape; it does not fall back on the
    // owner's static actor.
    if (b) {
        if (b->m_pActor) {
            pShape = b->m_pActor->createShape(*d);
            w->m_ucActorsChanged = 1;
        }
    } else {
        PHY_st_Component* c = ComponentOf(pOwner);
        if (c && c->m_stInstances.m_pstExtraBody && c->m_stInstances.m_pstExtraBody->m_pActor) {
            b = c->m_stInstances.m_pstExtraBody;
            pShape = b->m_pActor->createShape(*d);
            w->m_ucActorsChanged = 1;
        } else {
            // The object's first static shape makes its static actor; the
            // others join it.
            const MTH_st_Matrix m = ObjectMatrix(pOwner);
            // The actor takes the object's placement and the shape keeps its local pose, so the
            // shape's place in the world combines the two.
            b = PHY_fn_pCreateBodyFromShape(w, d, &m);
            if (b) {
                b->m_pstOwner = pOwner;
                // The actor was made from this one descriptor, so its first shape is the one
                // wanted.
                if (b->m_pActor && b->m_pActor->getNbShapes())
                    pShape = b->m_pActor->getShapes()[0];
                // Remembered so that the owner's next shape takes the branch above. An object
                // without a full component has nowhere to keep it, and each of its shapes then
                // gets a static actor of its own.
                if (c)
                    c->m_stInstances.m_pstExtraBody = b;
            }
        }
    }
    r->m_pShape = pShape;
    r->m_pstBody = b;
    r->m_pstOwner = pOwner;
    r->m_ucShapeIndex = r->m_ucZoneListIndex = r->m_ucZoneSetIndex = 255;
    if (pShape) {
        pShape->setFlag(NX_SF_VISUALIZATION, false);
        // Lets code that meets the runtime shape get back to its record, and from there to the
        // owner.
        pShape->userData = r;
        // The runtime's own mask is copied back so that later partial changes, which start from
        // the record's words, begin with the bits the shape really has.
        const NxGroupsMask g = pShape->getGroupsMask();
        r->m_aulMask[0] = g.bits0;
        r->m_aulMask[1] = g.bits1;
        r->m_aulMask[2] = g.bits2;
        r->m_aulMask[3] = g.bits3;
    }
}

PHY_st_ShapeRecord* PHY_fn_pCreateSphereShape(GAO_st_GameObject* pOwner, f32 fRadius, PHY_st_BodyRecord* b,
                                              const MTH_st_Matrix* pPose)
{
    NxSphereShapeDesc d;
    d.radius = fRadius;
    return Attach(d, pPose, b, pOwner);
}

PHY_st_ShapeRecord* PHY_fn_pCreateBoxShape(GAO_st_GameObject* pOwner, const MTH_st_Vector3* pHalf,
                                           PHY_st_BodyRecord* b, const MTH_st_Matrix* pPose)
{
    NxBoxShapeDesc d;
    // Without half extents the descriptor keeps its default dimensions.
    if (pHalf)
        d.dimensions = NxVec3(pHalf->x, pHalf->y, pHalf->z);
    return Attach(d, pPose, b, pOwner);
}

PHY_st_ShapeRecord* PHY_fn_pCreateCapsuleShape(GAO_st_GameObject* pOwner, f32 fRadius, f32 fHeight,
                                               PHY_st_BodyRecord* b, const MTH_st_Matrix* pPose)
{
    NxCapsuleShapeDesc d;
    d.radius = fRadius;
    // The runtime's height runs between the centres of the two end caps, not from tip to tip:
    // radius 0.5 and height 1 make a capsule 2 long.
    d.height = fHeight;
    return Attach(d, pPose, b, pOwner);
}

PHY_st_ShapeRecord* PHY_fn_pCreateCapsuleShapeZ(GAO_st_GameObject* pOwner, f32 fRadius, f32 fHeight,
                                                PHY_st_BodyRecord* b, const MTH_st_Matrix* pPose)
{
    NxCapsuleShapeDesc d;
    d.radius = fRadius;
    d.height = fHeight;
    // This flag is the one difference from PHY_fn_pCreateCapsuleShape. No turn is added here, so
    // the capsule's axis is still decided by pPose.
    d.flags = 1;
    return Attach(d, pPose, b, pOwner);
}

// Attaches the cooked mesh found through pMesh->m_pLinked. The holder's descriptor is shared by
// the shapes made from that mesh, so it is brought up to date in place before each use.
PHY_st_ShapeRecord* PHY_fn_pCreateMeshShape(GAO_st_GameObject* pOwner, PHY_st_BodyRecord* b,
                                            COL_st_CollisionMesh* pMesh)
{
    if (!pMesh)
        return nullptr;
    auto* pHolder = static_cast<PHY_st_MeshHolder*>(pMesh->m_pLinked);
    // An empty holder keeps no mesh: there is nothing to attach.
    if (!pHolder || !pHolder->m_pstDesc)
        return nullptr;
    NxShapeDesc* d = pHolder->m_pstDesc;
    if (d->getType() == NX_SHAPE_MESH) {
        auto* m = static_cast<NxTriangleMeshShapeDesc*>(d);
        if (m->meshData) {
            m->materialIndex = static_cast<NxMaterialIndex>(PHY_fn_lShapeMaterialOfMesh(pMesh));
            // The bit is set or cleared explicitly because the descriptor is reused: a value left
            // by an earlier call must not survive a change of m_ucFlagB.
            m->meshFlags = pMesh->m_ucFlagB ? (m->meshFlags | 2u) : (m->meshFlags & ~2u);
        }
    } else if (d->getType() == NX_SHAPE_CONVEX) {
        auto* m = static_cast<NxConvexShapeDesc*>(d);
        if (m->meshData) {
            m->materialIndex = static_cast<NxMaterialIndex>(PHY_fn_lShapeMaterialOfMesh(pMesh));
            m->meshFlags = pMesh->m_ucFlagB ? (m->meshFlags | 2u) : (m->meshFlags & ~2u);
        }
    }
    PHY_st_ShapeRecord* r = Attach(*d, nullptr, b, pOwner);
    if (!r)
        return nullptr;
    // The record borrows this holder. PHY_fn_vReleaseShapeRecord leaves mesh and convex holders
    // alone, since the collision mesh still refers to them.
    r->m_pMeshHolder = pHolder;
    // The "other" words come first: they become mask words 0 and 1, the pair from which the
    // collision group is worked out.
    PHY_fn_lSetShapeGroups(r, pMesh->m_aulOtherWords[0], pMesh->m_aulOtherWords[1], pMesh->m_aulWords[0],
                           pMesh->m_aulWords[1]);
    return r;
}

// Builds one terrain sector as a shape on the owner's static actor. Unlike a mesh shape, it gets a
// holder of its own, which belongs to the record once the shape exists.
PHY_st_ShapeRecord* PHY_fn_pCreateHeightfieldShape(GAO_st_GameObject* pOwner, const ENV_st_Terrain* t, u32 ulSx,
                                                   u32 ulSy)
{
    if (!t || !t->m_ulSectors)
        return nullptr;
    auto* pHolder = static_cast<PHY_st_MeshHolder*>(ENG_fn_pAlignedAlloc16(sizeof(PHY_st_MeshHolder)));
    if (!pHolder)
        return nullptr;
    // Must be null before loading: PHY_fn_vLoadHeightfield releases whatever the holder held, and
    // reports failure simply by leaving this pointer null.
    pHolder->m_pstDesc = nullptr;
    PHY_fn_vLoadHeightfield(t, ulSx, ulSy, pHolder);
    if (!pHolder->m_pstDesc) {
        ENG_fn_vAlignedFree16(pHolder);
        return nullptr;
    }
    const u32 n = t->m_ulCells / t->m_ulSectors;
    // The runtime lays a heightfield out with rows along x, height along y and columns along z.
    // This pose turns height to z and columns to falling y, then shifts by one sector length. With
    // 16 cells of size 2, column 0 stands at y = 32 and column 16 at y = 0. The sector indices
    // play no part, so the owner's placement has to put the patch in its place.
    MTH_st_Matrix m{};
    m.m[0][0] = 1;
    m.m[1][2] = 1;
    m.m[2][1] = -1;
    m.m[3][1] = t->m_fCellSize * static_cast<f32>(n);
    m.m[3][3] = 1;
    PHY_st_ShapeRecord* r = Attach(*pHolder->m_pstDesc, &m, nullptr, pOwner);
    if (!r) {
        // No record took the holder, so its descriptor and heightfield are released first and then
        // its memory.
        PHY_fn_vReleaseMeshHolder(pHolder);
        ENG_fn_vAlignedFree16(pHolder);
        return nullptr;
    }
    // From here PHY_fn_vReleaseShapeRecord is what frees the holder.
    r->m_pMeshHolder = pHolder;
    PHY_fn_lSetShapeGroups(r, 7, 0, 0, 0);
    return r;
}

PHY_st_ShapeRecord* PHY_fn_pCreatePatchShape(GAO_st_GameObject* pOwner, u32 ulColumn, u32 ulRow)
{
    return PHY_fn_pCreateHeightfieldShape(pOwner, PHY_fn_pstGetCurrentTerrain(), ulColumn, ulRow);
}

// Gives a shape record back to its pool, after removing the references that lead to it. The
// runtime shape is not released singly.
void PHY_fn_vReleaseShapeRecord(PHY_st_ShapeRecord* r)
{
    PHY_st_World* w = PHY_fn_pstGetWorld();
    if (!r || !w)
        return;
    // The slot is cleared if it still holds this very record; a slot already given to another
    // shape is left as it is.
    if (PHY_st_Component* c = ComponentOf(r->m_pstOwner); c && c->m_stInstances.m_ppShapes &&
                                                          r->m_ucShapeIndex != 255 &&
                                                          c->m_stInstances.m_ppShapes[r->m_ucShapeIndex] == r)
        c->m_stInstances.m_ppShapes[r->m_ucShapeIndex] = nullptr;
    // The shape goes with its actor.
    r->m_pShape = nullptr;
    if (r->m_pMeshHolder) {
        auto* h = static_cast<PHY_st_MeshHolder*>(r->m_pMeshHolder);
        // A heightfield's holder was made for this one record, so its body, its runtime data and
        // the holder itself go too. Holders of other types are shared and stay.
        if (h->m_pstDesc && h->m_pstDesc->getType() == NX_SHAPE_HEIGHTFIELD) {
            PHY_fn_vReleaseBody(r->m_pstBody);
            PHY_fn_vReleaseMeshHolder(h);
            ENG_fn_vAlignedFree16(h);
        }
    }
    PHY_fn_vReturnRecord(w->m_pstShapePool, r);
}

// Gives a shape the filter and material of a collision zone. Mask and group are set on the runtime
// shape at once; the command for flag 0x20 and the material go through the queue.
void PHY_fn_vApplyZoneSettings(const COL_st_Zone* z, PHY_st_ShapeRecord* r)
{
    if (!z || !r)
        return;
    if (z->m_uwFlags & 0x20) {
        const u32 ulShape = Trov::PointerToCell(r);
        PHY_fn_lAddCommand(PHY_fn_pstGetCommandQueue(), 10, &ulShape, 4);
    }
    // The first pair says what it collides with, the second what it is.
    const u32* f = z->m_aulFilterWords;
    // The two pairs swap places: zone words {A, B, C, D} become mask words {C, D, A, B}. The same
    // order is used for the record and for the runtime mask, so the two agree.
    r->m_aulMask[0] = f[2];
    r->m_aulMask[1] = f[3];
    r->m_aulMask[2] = f[0];
    r->m_aulMask[3] = f[1];
    if (r->m_pShape) {
        NxGroupsMask g;
        g.bits0 = f[2];
        g.bits1 = f[3];
        g.bits2 = f[0];
        g.bits3 = f[1];
        r->m_pShape->setGroupsMask(g);
        // The collision group always follows the mask: controllers and
        // queries choose what they meet by group, so a zone shape left in
        // group 0 would be passed through by a character walking on it.
        r->m_pShape->setGroup(PHY_fn_ucGroupFromMask(g.bits1, g.bits0));
    }
    const ENG_st_GameMaterial* m = PHY_fn_pGetGameMaterial(z->m_stTail.m_uwMaterialKey);
    // Materials of another kind have no runtime index, so the shape keeps the material it was
    // created with.
    if (m && m->m_ucKind == 0) {
        const u32 aulArgs[2] = {Trov::PointerToCell(r), PHY_fn_ulGameMaterialIndex(z->m_stTail.m_uwMaterialKey)};
        PHY_fn_lAddCommand(PHY_fn_pstGetCommandQueue(), 6, aulArgs, 8);
    }
}

// ---------------------------------------------------------------- groups
s32 PHY_fn_lSetShapeGroups(PHY_st_ShapeRecord* r, u32 ulW0, u32 ulW1, u32 ulW2, u32 ulW3)
{
    if (!r)
        return 0;
    // The record is updated even when there is no runtime shape; the result 0 then says that
    // nothing reached the runtime.
    r->m_aulMask[0] = ulW0;
    r->m_aulMask[1] = ulW1;
    r->m_aulMask[2] = ulW2;
    r->m_aulMask[3] = ulW3;
    if (!r->m_pShape)
        return 0;
    NxGroupsMask g;
    g.bits0 = ulW0;
    g.bits1 = ulW1;
    g.bits2 = ulW2;
    g.bits3 = ulW3;
    r->m_pShape->setGroupsMask(g);
    // Word 1 is passed before word 0. PHY_fn_vApplyZoneSettings keeps the same argument order, and
    // both must stay alike for groups to match.
    r->m_pShape->setGroup(PHY_fn_ucGroupFromMask(ulW1, ulW0));
    return 1;
}

namespace {
// Sends the whole mask and not just the bits that changed, so of several queued changes to one
// shape the last carries the result of them all.
s32 QueueGroups(PHY_st_ShapeRecord* r)
{
    const u32 aulArgs[5] = {Trov::PointerToCell(r), r->m_aulMask[0], r->m_aulMask[1], r->m_aulMask[2],
                            r->m_aulMask[3]};
    return PHY_fn_lAddCommand(PHY_fn_pstGetCommandQueue(), 12, aulArgs, sizeof aulArgs);
}
}  // namespace

s32 PHY_fn_lChangeGroupsMaskLow(PHY_st_ShapeRecord* r, u32 ulSet0, u32 ulClear0, u32 ulSet1, u32 ulClear1)
{
    if (!r)
        return 0;
    // Bits are cleared before they are set, so a bit named in both ends up set: 0110 with clear
    // 0010 and set 0011 gives 0111. The record changes now, the runtime shape when the queue runs.
    r->m_aulMask[0] = (r->m_aulMask[0] & ~ulClear0) | ulSet0;
    r->m_aulMask[1] = (r->m_aulMask[1] & ~ulClear1) | ulSet1;
    return QueueGroups(r);
}

s32 PHY_fn_lChangeGroupsMaskHigh(PHY_st_ShapeRecord* r, u32 ulSet2, u32 ulClear2, u32 ulSet3, u32 ulClear3)
{
    if (!r)
        return 0;
    // Same rule as for the low words, applied to words 2 and 3.
    r->m_aulMask[2] = (r->m_aulMask[2] & ~ulClear2) | ulSet2;
    r->m_aulMask[3] = (r->m_aulMask[3] & ~ulClear3) | ulSet3;
    return QueueGroups(r);
}

// ---------------------------------------------------------------- queued changes
namespace {

constexpr u32 kImpulse = 1;  // force mode of every queued force and torque

NxActor* ActorOf(const PHY_st_BodyRecord* b) { return b ? b->m_pActor : nullptr; }

// Floats travel through the queue as their bit pattern, so they arrive exactly as they were.
u32 FloatWord(f32 f) { return std::bit_cast<u32>(f); }

// The engine matrix's upper 3x3 transposed into the runtime's row order.
void OrientationWords(const MTH_st_Matrix& e, u32* pulOut)
{
    // Engine rows are axes, runtime columns are. Element m[0][1] therefore lands in word 3, the
    // start of the second runtime row.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            pulOut[r * 3 + c] = FloatWord(e.m[c][r]);
}

void VectorWords(const MTH_st_Vector3& v, u32* pulOut)
{
    pulOut[0] = FloatWord(v.x);
    pulOut[1] = FloatWord(v.y);
    pulOut[2] = FloatWord(v.z);
}

// Counts in words while the queue counts in bytes: 10 words are sent as 40 bytes.
s32 Queue(u32 ulId, const u32* pulArgs, u32 ulWords)
{
    return PHY_fn_lAddCommand(PHY_fn_pstGetCommandQueue(), ulId, pulArgs, ulWords * 4);
}

// A body without an actor queues nothing, and the flag setters that use this give their caller no
// sign of it.
void QueueFlag(const PHY_st_BodyRecord* b, u32 ulId, u32 ulFlags)
{
    if (NxActor* a = ActorOf(b)) {
        const u32 aulArgs[2] = {Trov::PointerToCell(a), ulFlags};
        Queue(ulId, aulArgs, 2);
    }
}

}  // namespace

s32 PHY_fn_lSetActorOrientation(const PHY_st_BodyRecord* b, const MTH_st_Matrix* pMatrix)
{
    NxActor* a = ActorOf(b);
    if (!a || !pMatrix)
        return 0;
    // One word for the actor and nine for the rotation.
    u32 aulArgs[10];
    aulArgs[0] = Trov::PointerToCell(a);
    OrientationWords(*pMatrix, aulArgs + 1);
    return Queue(20, aulArgs, 10);
}

s32 PHY_fn_lSetActorPose(const PHY_st_BodyRecord* b, const MTH_st_Matrix* pMatrix)
{
    NxActor* a = ActorOf(b);
    if (!a || !pMatrix)
        return 0;
    // One word for the actor, nine for the rotation in words 1 to 9, and three for the position
    // from word 10.
    u32 aulArgs[13];
    aulArgs[0] = Trov::PointerToCell(a);
    OrientationWords(*pMatrix, aulArgs + 1);
    VectorWords({pMatrix->m[3][0], pMatrix->m[3][1], pMatrix->m[3][2]}, aulArgs + 10);
    return Queue(22, aulArgs, 13);
}

s32 PHY_fn_lSetBodyMassInertia(const PHY_st_BodyRecord* b, f32 fMass, f32 fIx, f32 fIy, f32 fIz)
{
    NxActor* a = ActorOf(b);
    if (!a)
        return 0;
    const u32 aulArgs[5] = {Trov::PointerToCell(a), FloatWord(fMass), FloatWord(fMass * fIx), FloatWord(fMass * fIy),
                            FloatWord(fMass * fIz)};
    return Queue(26, aulArgs, 5);
}

// Queues a push through the centre of mass, or a torque, with the vector in world or local axes.
void PHY_fn_vAddForceFromPoint(const PHY_st_BodyRecord* b, const MTH_st_Vector3* pVector, bool bLocal, bool bTorque)
{
    NxActor* a = ActorOf(b);
    if (!a || !pVector)
        return;
    u32 aulArgs[8] = {Trov::PointerToCell(a)};
    VectorWords(*pVector, aulArgs + 1);
    if (bTorque) {
        // A torque has no position, so its force mode sits in word 4 and the command is five words
        // long instead of eight.
        aulArgs[4] = kImpulse;
        Queue(bLocal ? 36 : 35, aulArgs, 5);
        return;
    }
    // At local position (0, 0, 0): the executor adds the centre of mass.
    aulArgs[4] = aulArgs[5] = aulArgs[6] = 0;
    aulArgs[7] = kImpulse;
    // Commands 32 and 34 both take a local position, as in PHY_fn_vAddForceAtPoint, which is what
    // makes the zero position mean the body itself and not the world's origin.
    Queue(bLocal ? 34 : 32, aulArgs, 8);
}

void PHY_fn_vAddForceAtPoint(const PHY_st_BodyRecord* b, const MTH_st_Vector3* pPosition,
                             const MTH_st_Vector3* pForce, bool bForceLocal, bool bPositionLocal)
{
    NxActor* a = ActorOf(b);
    if (!a || !pPosition || !pForce)
        return;
    u32 aulArgs[8] = {Trov::PointerToCell(a)};
    VectorWords(*pForce, aulArgs + 1);
    VectorWords(*pPosition, aulArgs + 4);
    aulArgs[7] = kImpulse;
    // The command number encodes both spaces: 31 is world force at world position, 32 world at
    // local, 33 local at world, 34 local at local.
    const u32 ulId = bForceLocal ? (bPositionLocal ? 34 : 33) : (bPositionLocal ? 32 : 31);
    Queue(ulId, aulArgs, 8);
}

// Body flag 1 turns gravity off: "on" clears it.
void PHY_fn_vSetGravityFlag(const PHY_st_BodyRecord* b, bool bOn) { QueueFlag(b, bOn ? 42 : 41, 1); }

// Here "on" raises the flags: command 41 raises a body flag and 42 clears it, so the order is the
// reverse of the gravity setter's. Both flags always change together.
void PHY_fn_vSetFrozenFlags(const PHY_st_BodyRecord* b, bool bOn)
{
    QueueFlag(b, bOn ? 41 : 42, 16);
    QueueFlag(b, bOn ? 41 : 42, 32);
}

// Turning this off is what hands a body back to forces and gravity, since PHY_fn_vCreateActor
// makes moving actors kinematic.
void PHY_fn_vSetKinematicFlag(const PHY_st_BodyRecord* b, bool bOn) { QueueFlag(b, bOn ? 41 : 42, 128); }

void PHY_fn_vSetContactGroupFlag(const PHY_st_BodyRecord* b, bool bOn) { QueueFlag(b, bOn ? 43 : 44, 2); }

void PHY_fn_vSetActorPairCollision(const PHY_st_BodyRecord* pA, const PHY_st_BodyRecord* pB, u8 ucEnable)
{
    PHY_st_World* w = PHY_fn_pstGetWorld();
    if (!w || !ActorOf(pA) || !ActorOf(pB))
        return;
    // This command carries the body records and not the actors as the ones above do. Both bodies
    // must already have an actor when it is queued.
    const u32 aulArgs[4] = {Trov::PointerToCell(w), Trov::PointerToCell(pA), Trov::PointerToCell(pB), ucEnable};
    Queue(53, aulArgs, 4);
}

// The mass is stored as a half float. A missing zone answers -1, the same value as a zone without
// a mass, so callers need one test for both.
f32 PHY_fn_fZoneMass(const COL_st_Zone* z) { return z ? PHY_fn_fHalfToFloat(z->m_auwHalves[0]) : -1.0f; }

void PHY_fn_vMassFromZone(const PHY_st_BodyRecord* b, const GAO_st_GameObject* o, u8 ucZone)
{
    const COL_st_Zone* z = PHY_fn_pstZoneListZone(o, ucZone);
    if (!b || !z)
        return;
    // A zone without a mass of its own keeps -1 (and a damaged one may hold
    // anything): only a real mass is added, never one that lowers or spoils
    // the body's.
    const f32 fZone = PHY_fn_fZoneMass(z);
    if (!std::isfinite(fZone) || fZone <= 0.0f)
        return;
    // With inertia factors of 1 each axis gets the mass itself: an actor of mass 5 and a zone of 2
    // queue mass 7 and inertia 7, 7, 7. A body without an actor queues nothing.
    const f32 fMass = (b->m_pActor ? b->m_pActor->getMass() : 0.0f) + fZone;
    PHY_fn_lSetBodyMassInertia(b, fMass, 1.0f, 1.0f, 1.0f);
}

// ---------------------------------------------------------------- reads
namespace {

NxShape* ShapeOf(const PHY_st_ShapeRecord* r) { return r ? r->m_pShape : nullptr; }

}  // namespace

void PHY_fn_vGetActorMatrix(const PHY_st_BodyRecord* b, MTH_st_Matrix* pOut)
{
    if (!pOut)
        return;
    if (NxActor* a = ActorOf(b))
        // Static actors are placed too (an object's static actor stands where
        // the object does): their position is given like a moving one's.
        PHY_fn_vToEngine(a->getGlobalPose(), pOut);
    else
        MTH_fn_vSetIdentity(pOut);
}

void PHY_fn_vGetShapeMatrix(const PHY_st_ShapeRecord* r, MTH_st_Matrix* pOut)
{
    if (!pOut)
        return;
    if (NxShape* s = ShapeOf(r))
        PHY_fn_vToEngine(s->getGlobalPose(), pOut);
    else
        MTH_fn_vSetIdentity(pOut);
}

void PHY_fn_vGetShapeOrientation(const PHY_st_ShapeRecord* r, MTH_st_Matrix* pOut)
{
    if (!pOut)
        return;
    NxShape* s = ShapeOf(r);
    NxMat33 m;
    // Without a shape the answer is the identity rotation.
    m.id();
    if (s)
        m = s->getGlobalOrientation();
    // Rows and columns are exchanged on the way, the reverse of OrientationWords. Just the 3x3
    // part is written; the caller's position row and fourth column stay as they were.
    for (int i = 0; i < 3; ++i)
        for (int c = 0; c < 3; ++c)
            pOut->m[c][i] = m(i, c);
}

void PHY_fn_vGetBoxDimensions(const PHY_st_ShapeRecord* r, MTH_st_Vector3* pOut)
{
    if (!pOut)
        return;
    *pOut = {0, 0, 0};
    if (NxShape* s = ShapeOf(r))
        if (NxBoxShape* b = s->isBox()) {
            // These are half extents, as PHY_fn_pCreateBoxShape takes them. A record with no
            // shape, or one of another type, leaves the zeros written above.
            const NxVec3 d = b->getDimensions();
            *pOut = {d.x, d.y, d.z};
        }
}

bool PHY_fn_bGetCapsuleRadiusHeight(const PHY_st_ShapeRecord* r, f32* pfRadius, f32* pfHeight)
{
    NxShape* s = ShapeOf(r);
    NxCapsuleShape* c = s ? s->isCapsule() : nullptr;
    // On false neither output has been written, so the caller must not read them.
    if (!c || !pfRadius || !pfHeight)
        return false;
    *pfRadius = c->getRadius();
    *pfHeight = c->getHeight();
    return true;
}

namespace {
// Gives the runtime mesh when the holder has a triangle mesh descriptor. The type test must come
// before the cast, as one holder type serves meshes, convexes and heightfields.
const NxTriangleMesh* TriangleMeshOf(const PHY_st_MeshHolder* h)
{
    const NxShapeDesc* d = h ? h->m_pstDesc : nullptr;
    return d && d->getType() == NX_SHAPE_MESH ? static_cast<const NxTriangleMeshShapeDesc*>(d)->meshData : nullptr;
}
const NxConvexMesh* ConvexMeshOf(const PHY_st_MeshHolder* h)
{
    const NxShapeDesc* d = h ? h->m_pstDesc : nullptr;
    return d && d->getType() == NX_SHAPE_CONVEX ? static_cast<const NxConvexShapeDesc*>(d)->meshData : nullptr;
}
}  // namespace

// Answers for triangle meshes and for convex meshes, whereas the vertex and count functions below
// know triangle meshes alone. A count of zero gives null instead of an array that cannot be read.
const u32* PHY_fn_pMeshTriangles(const PHY_st_MeshHolder* h)
{
    if (const NxTriangleMesh* m = TriangleMeshOf(h))
        return m->getCount(0, NX_ARRAY_TRIANGLES) ? static_cast<const u32*>(m->getBase(0, NX_ARRAY_TRIANGLES))
                                                  : nullptr;
    if (const NxConvexMesh* m = ConvexMeshOf(h))
        return m->getCount(0, NX_ARRAY_TRIANGLES) ? static_cast<const u32*>(m->getBase(0, NX_ARRAY_TRIANGLES))
                                                  : nullptr;
    return nullptr;
}

const f32* PHY_fn_pMeshVertices(const PHY_st_MeshHolder* h)
{
    const NxTriangleMesh* m = TriangleMeshOf(h);
    return m && m->getCount(0, NX_ARRAY_VERTICES) ? static_cast<const f32*>(m->getBase(0, NX_ARRAY_VERTICES))
                                                  : nullptr;
}

// A convex holder counts 0 here even when PHY_fn_pMeshTriangles has an array for it.
u32 PHY_fn_ulMeshTriangleCount(const PHY_st_MeshHolder* h)
{
    const NxTriangleMesh* m = TriangleMeshOf(h);
    return m ? m->getCount(0, NX_ARRAY_TRIANGLES) : 0;
}

u32 PHY_fn_ulMeshVertexCount(const PHY_st_MeshHolder* h)
{
    const NxTriangleMesh* m = TriangleMeshOf(h);
    // Zero when there is no vertex array, so a count above zero means there is something to read.
    return m && m->getBase(0, NX_ARRAY_VERTICES) ? m->getCount(0, NX_ARRAY_VERTICES) : 0;
}

// Goes through the triangles one by one and compares bounds with the box. The vertices are used
// untransformed, so the box must be given in the mesh's own space. The result may include a
// triangle whose bounds meet the box although its surface does not.
s32 PHY_fn_lQueryMeshTrianglesInBox(const MTH_st_Vector3* pMin, const MTH_st_Vector3* pMax,
                                    const PHY_st_MeshHolder* h, s32* plOut, u32 ulMax)
{
    const f32* v = PHY_fn_pMeshVertices(h);
    const u32* t = PHY_fn_pMeshTriangles(h);
    const u32 ulTriangles = PHY_fn_ulMeshTriangleCount(h);
    // A convex holder stops here, since it gives no vertices.
    if (!v || !t || !pMin || !pMax || !plOut)
        return 0;
    u32 n = 0;
    // Stops as soon as ulMax indices are written, so a result equal to ulMax may mean that there
    // were more.
    for (u32 i = 0; i < ulTriangles && n < ulMax; ++i) {
        bool bMeets = true;
        for (u32 a = 0; a < 3 && bMeets; ++a) {
            f32 lo = v[3 * t[3 * i] + a], hi = lo;
            for (u32 k = 1; k < 3; ++k) {
                // Corner k of triangle i is index t[3i + k], and its coordinates start at three
                // times that index. For triangle 2, corner 1, t[7] is read; if it holds 5, its y
                // is v[16].
                const f32 c = v[3 * t[3 * i + k] + a];
                lo = c < lo ? c : lo;
                hi = c > hi ? c : hi;
            }
            const f32 bmin = a == 0 ? pMin->x : a == 1 ? pMin->y : pMin->z;
            const f32 bmax = a == 0 ? pMax->x : a == 1 ? pMax->y : pMax->z;
            // Touching counts as meeting. One axis without overlap is enough to rule the triangle
            // out, and the loop ends there.
            bMeets = lo <= bmax && hi >= bmin;
        }
        if (bMeets)
            plOut[n++] = s32(i);
    }
    return s32(n);
}

bool PHY_fn_bIsBoxShape(const PHY_st_ShapeRecord* r)
{
    const NxShape* s = r ? r->m_pShape : nullptr;
    return s && s->getType() == NX_SHAPE_BOX;
}

s32 PHY_fn_lSweepMeshShape(const PHY_st_ShapeRecord* r, const MTH_st_Vector3* pMin, const MTH_st_Vector3* pMax,
                           const u32** ppIndexes)
{
    // Cleared first, so a result of 0 comes with a null list whenever the caller passed a place
    // for one.
    if (ppIndexes)
        *ppIndexes = nullptr;
    NxShape* s = ShapeOf(r);
    NxTriangleMeshShape* m = s ? s->isTriangleMesh() : nullptr;
    if (!m || !pMin || !pMax || !ppIndexes)
        return 0;
    NxBounds3 box;
    box.min = NxVec3(pMin->x, pMin->y, pMin->z);
    box.max = NxVec3(pMax->x, pMax->y, pMax->z);
    NxU32 ulCount = 0;
    const NxU32* pIndexes = nullptr;
    // With no query flags the runtime takes the box in the shape's own space. The index list is
    // the runtime's memory: the caller reads it and must not free it.
    if (!m->overlapAABBTriangles(box, 0, ulCount, pIndexes) || !ulCount)
        return 0;
    *ppIndexes = pIndexes;
    return static_cast<s32>(ulCount);
}

// Starts from inverted bounds, so with no mesh or no points the minimum stays above the maximum,
// which callers can test for.
void PHY_fn_vMeshBounds(const COL_st_CollisionMesh* pMesh, MTH_st_Vector3* pMin, MTH_st_Vector3* pMax)
{
    if (!pMin || !pMax)
        return;
    *pMin = {FLT_MAX, FLT_MAX, FLT_MAX};
    *pMax = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    if (!pMesh)
        return;
    auto Take = [&](f32 x, f32 y, f32 z) {
        pMin->x = std::min(pMin->x, x), pMin->y = std::min(pMin->y, y), pMin->z = std::min(pMin->z, z);
        pMax->x = std::max(pMax->x, x), pMax->y = std::max(pMax->y, y), pMax->z = std::max(pMax->z, z);
    };
    // The cooked mesh is asked first because PHY_fn_vCompactCollisionMesh frees the collision
    // mesh's own points once one is loaded.
    if (const NxTriangleMesh* m = TriangleMeshOf(static_cast<const PHY_st_MeshHolder*>(pMesh->m_pLinked))) {
        const u32 n = m->getCount(0, NX_ARRAY_VERTICES);
        const auto* v = static_cast<const f32*>(m->getBase(0, NX_ARRAY_VERTICES));
        for (u32 i = 0; v && i < n; ++i)
            Take(v[i * 3], v[i * 3 + 1], v[i * 3 + 2]);
        return;
    }
    for (u32 i = 0; pMesh->m_pstPoints && i < pMesh->m_uwPointCount; ++i)
        Take(pMesh->m_pstPoints[i].x, pMesh->m_pstPoints[i].y, pMesh->m_pstPoints[i].z);
}

// ---------------------------------------------------------------- materials
u32 PHY_fn_ulGameMaterialIndex(u16 uwKey)
{
    // The table is filled on first use and again after PHY_fn_vResetGameMaterialCache, which
    // lowers the flag and leaves the entries to be overwritten here.
    if (!s_bCacheFilled) {
        std::fill(std::begin(s_auwMaterialCache), std::end(s_auwMaterialCache), 0xFFFF);
        s_bCacheFilled = true;
    }
    if (uwKey < 512 && s_auwMaterialCache[uwKey] != 0xFFFF)
        return s_auwMaterialCache[uwKey];
    // The index is the material's rank among those of kind 0, counted from 1; index 0 is left for
    // the runtime's default material. With kinds 0, 1, 0 in the list, the third entry has index 2.
    const ENG_st_GameMaterialList* l = PHY_fn_pstGetMaterialList();
    u32 ulMade = 0;
    u32 ulFound = 0;
    if (l && l->m_ppEntries)
        for (u32 i = 0; i < l->m_uwCount; ++i) {
            const ENG_st_GameMaterial* m = l->m_ppEntries[i];
            if (!m || m->m_ucKind != 0)
                continue;
            ++ulMade;
            // With duplicate keys the first one wins. The loop still runs to the end, because
            // ulMade is needed when nothing is found.
            if (!ulFound && m->m_uwKey == uwKey)
                ulFound = ulMade;
        }
    // An unknown key gets one past the last index. It is not cached, so a material that joins the
    // list later is still found.
    if (!ulFound)
        return ulMade + 1;
    if (uwKey < 512)
        s_auwMaterialCache[uwKey] = static_cast<u16>(ulFound);
    return ulFound;
}

// Ranks shift when the material list changes, so cached indices must be dropped then.
void PHY_fn_vResetGameMaterialCache() { s_bCacheFilled = false; }

// Finds a triangle's entry of eight values in the mesh's index table. Works both before and after
// compaction, as the code is read from the compact array if there is one and from the triangles
// otherwise.
const u16* PHY_fn_puwMeshCodeEntry(const COL_st_CollisionMesh* pMesh, u32 t)
{
    if (!pMesh || t >= pMesh->m_uwTriangleCount || !pMesh->m_stIndexArray.m_ulCount || !pMesh->m_stIndexArray.m_pData)
        return nullptr;
    u32 ulCode;
    if (pMesh->m_puwTriangleCodes)
        ulCode = pMesh->m_puwTriangleCodes[t];
    else if (pMesh->m_pstTriangles)
        ulCode = pMesh->m_pstTriangles[t].m_uwValue;
    else
        return nullptr;
    // A code past the table falls on its last entry: with 10 entries, code 12 reads entry 9.
    ulCode = std::min(ulCode, pMesh->m_stIndexArray.m_ulCount - 1);
    return static_cast<const COL_st_MeshIndexEntry*>(pMesh->m_stIndexArray.m_pData)[ulCode].m_auwValues;
}

u16 PHY_fn_lMeshMaterialCode(const COL_st_CollisionMesh* pMesh, u32 t, u32 ulColumn)
{
    const u16* p = PHY_fn_puwMeshCodeEntry(pMesh, t);
    // The column is held to the eight values of an entry. 0xFFFF stands for no entry.
    return p ? p[std::min<u32>(ulColumn, 7)] : 0xFFFF;
}

// True when the triangles share the same first value; the other seven may differ. puwCode is
// written on true alone.
bool PHY_fn_bMeshSingleMaterial(const COL_st_CollisionMesh* pMesh, u16* puwCode)
{
    if (!pMesh || !pMesh->m_stIndexArray.m_ulCount)
        return false;
    // A mesh with no triangle of its own is judged by the table's first entry.
    if (pMesh->m_uwTriangleCount == 0) {
        *puwCode = static_cast<const COL_st_MeshIndexEntry*>(pMesh->m_stIndexArray.m_pData)[0].m_auwValues[0];
        return true;
    }
    const u16* p0 = PHY_fn_puwMeshCodeEntry(pMesh, 0);
    if (!p0)
        return false;
    for (u32 t = 1; t < pMesh->m_uwTriangleCount; ++t) {
        const u16* p = PHY_fn_puwMeshCodeEntry(pMesh, t);
        if (!p || p[0] != p0[0])
            return false;
    }
    *puwCode = p0[0];
    return true;
}

s32 PHY_fn_lShapeMaterialOfMesh(const COL_st_CollisionMesh* pMesh)
{
    u16 uwKey = 0;
    // A mesh of mixed materials gets index 0, the runtime's default, because a shape descriptor
    // holds a single index.
    if (!PHY_fn_bMeshSingleMaterial(pMesh, &uwKey))
        return 0;
    const ENG_st_GameMaterial* m = PHY_fn_pGetGameMaterial(uwKey);
    if (!m || m->m_ucKind != 0)
        return 0;
    const u32 ulIndex = PHY_fn_ulGameMaterialIndex(uwKey);
    PHY_st_World* w = PHY_fn_pstGetWorld();
    // The index counts the engine's list, which may be ahead of the scene. One the scene does not
    // have yet, or the one-past-the-end answer for an unknown key, falls back to 0.
    if (!w || !w->m_pScene || ulIndex >= w->m_pScene->getNbMaterials())
        return 0;
    return static_cast<s32>(ulIndex);
}

// ---------------------------------------------------------------- cooked meshes
NxU8 PHY_cl_LoaderStream::readByte() const { return LOA_fn_ucReadByte(m_pBuffer); }
// These reads move through the shared load buffer and report no error themselves;
// PHY_fn_pLoadTriList checks for an overrun once the runtime has finished reading.
NxU16 PHY_cl_LoaderStream::readWord() const { return LOA_fn_uwReadShort(m_pBuffer); }
NxU32 PHY_cl_LoaderStream::readDword() const { return LOA_fn_ulReadInt(m_pBuffer); }
NxF32 PHY_cl_LoaderStream::readFloat() const { return LOA_fn_fReadFloat(m_pBuffer); }
NxF64 PHY_cl_LoaderStream::readDouble() const
{
    // The eight bytes are taken as they lie in the buffer and reinterpreted, with no conversion.
    u64 ull = 0;
    LOA_fn_vReadBytes(m_pBuffer, &ull, 8);
    return std::bit_cast<NxF64>(ull);
}
void PHY_cl_LoaderStream::readBuffer(void* p, NxU32 ulSize) const { LOA_fn_vReadBytes(m_pBuffer, p, ulSize); }

// Drops the geometry that the cooked mesh now holds and keeps a 16-bit code per triangle. Meant
// for a mesh that still has its triangles, since the codes are taken from there.
void PHY_fn_vCompactCollisionMesh(COL_st_CollisionMesh* pMesh)
{
    if (!pMesh)
        return;
    u16* puwCodes = nullptr;
    if (pMesh->m_uwTriangleCount && pMesh->m_pstTriangles) {
        puwCodes = static_cast<u16*>(ENG_fn_pAlignedAlloc16(pMesh->m_uwTriangleCount * 2u));
        // Nothing has been freed yet, so when memory runs out the mesh simply stays as it was.
        if (!puwCodes)
            return;
        for (u32 t = 0; t < pMesh->m_uwTriangleCount; ++t)
            puwCodes[t] = pMesh->m_pstTriangles[t].m_uwValue;
    }
    ENG_fn_vAlignedFree16(pMesh->m_pstTriangles);
    ENG_fn_vAlignedFree16(pMesh->m_pstPoints);
    ENG_fn_vAlignedFree16(pMesh->m_pstTriangleVectors);
    ENG_fn_vAlignedFree16(pMesh->m_puwTriangleCodes);
    pMesh->m_pstTriangles = nullptr;
    pMesh->m_pstPoints = nullptr;
    pMesh->m_pstTriangleVectors = nullptr;
    // The point count goes to zero with the points, but the triangle count stays:
    // PHY_fn_puwMeshCodeEntry checks against it when it reads the kept codes.
    pMesh->m_uwPointCount = 0;
    pMesh->m_puwTriangleCodes = puwCodes;
}

// Reads a cooked mesh from the entry lIndex into a new holder for the collision mesh pData. Null
// means that no mesh was made, and then pData is unchanged.
void* PHY_fn_pLoadTriList(s32 lIndex, void* pData, u32, u32)
{
    auto* pHolder = static_cast<PHY_st_MeshHolder*>(ENG_fn_pAlignedAlloc16(sizeof(PHY_st_MeshHolder)));
    if (!pHolder)
        return nullptr;
    pHolder->m_pstDesc = nullptr;
    // No cooked stream is empty: an empty entry is a cooker that never ran,
    // and its mesh would collide with nothing without a word.
    if (!BIG_fn_ulOpenEntry(lIndex)) {
        ENG_fn_vAlignedFree16(pHolder);
        LOA_fn_vReportRefusedEntry(lIndex, PHY_C_uwTypeCookedMesh, "it is empty, so its mesh has no triangles");
        return nullptr;
    }
    auto* pMesh = static_cast<COL_st_CollisionMesh*>(pData);
    NxPhysicsSDK* sdk = PHY_fn_pGetSDK();
    if (!sdk || !pMesh) {
        ENG_fn_vAlignedFree16(pHolder);
        return nullptr;
    }
    PHY_cl_LoaderStream oStream(BIG_fn_pGetLoadBuffer());
    NxShapeDesc* pDesc = nullptr;
    // The same kind of entry holds either form; this flag of the collision mesh says which reader
    // the runtime must use.
    if (pMesh->m_ucFlagA) {
        NxConvexMesh* m = sdk->createConvexMesh(oStream);
        if (m) {
            // Built in aligned memory with placement new because PHY_fn_vReleaseMeshHolder
            // destroys and frees the descriptor in two steps. If that memory cannot be had, the
            // runtime mesh is released at once, as nothing else would refer to it.
            void* p = ENG_fn_pAlignedAlloc16(sizeof(NxConvexShapeDesc));
            auto* d = p ? new (p) NxConvexShapeDesc() : nullptr;
            if (d)
                d->meshData = m;
            else
                sdk->releaseConvexMesh(*m);
            pDesc = d;
        }
    } else {
        NxTriangleMesh* m = sdk->createTriangleMesh(oStream);
        if (m) {
            void* p = ENG_fn_pAlignedAlloc16(sizeof(NxTriangleMeshShapeDesc));
            auto* d = p ? new (p) NxTriangleMeshShapeDesc() : nullptr;
            if (d)
                d->meshData = m;
            else
                sdk->releaseTriangleMesh(*m);
            pDesc = d;
        }
    }
    // A stream the runtime refused (damaged or cut short) gives nothing, and
    // the collision mesh keeps its own geometry.
    if (!pDesc || LOA_fn_bIsOverrun(BIG_fn_pGetLoadBuffer())) {
        // The holder takes the descriptor even when it is to be thrown away, so that one call
        // releases both the descriptor and a mesh made from a stream that ran short.
        pHolder->m_pstDesc = pDesc;
        PHY_fn_vReleaseMeshHolder(pHolder);
        ENG_fn_vAlignedFree16(pHolder);
        LOA_fn_vReportDamagedEntry(lIndex, PHY_C_uwTypeCookedMesh);
        return nullptr;
    }
    pHolder->m_pstDesc = pDesc;
    // Done last, when the cooked mesh is certain to exist, because the source geometry cannot be
    // got back afterwards.
    PHY_fn_vCompactCollisionMesh(pMesh);
    return pHolder;
}

// Releases what the holder refers to but not the holder's own memory, which each caller frees
// afterwards. PHY_fn_vLoadHeightfield uses this to empty a holder it then fills again.
void PHY_fn_vReleaseMeshHolder(PHY_st_MeshHolder* h)
{
    if (!h)
        return;
    NxPhysicsSDK* sdk = PHY_fn_pGetSDK();
    // The runtime mesh goes first, while the descriptor that points to it can still be read.
    // Without an SDK just the descriptor is freed.
    if (NxShapeDesc* d = h->m_pstDesc) {
        switch (d->getType()) {
        case NX_SHAPE_CONVEX:
            if (auto* c = static_cast<NxConvexShapeDesc*>(d); c->meshData && sdk)
                sdk->releaseConvexMesh(*c->meshData);
            break;
        case NX_SHAPE_MESH:
            if (auto* m = static_cast<NxTriangleMeshShapeDesc*>(d); m->meshData && sdk)
                sdk->releaseTriangleMesh(*m->meshData);
            break;
        case NX_SHAPE_HEIGHTFIELD:
            if (auto* f = static_cast<NxHeightFieldShapeDesc*>(d); f->heightField && sdk)
                sdk->releaseHeightField(*f->heightField);
            break;
        default: break;
        }
        d->~NxShapeDesc();
        ENG_fn_vAlignedFree16(d);
    }
    // A second call then finds no descriptor to release.
    h->m_pstDesc = nullptr;
    BIG_fn_bForgetObject(h);
}

void PHY_fn_vReleaseShape(void* p)
{
    auto* h = static_cast<PHY_st_MeshHolder*>(p);
    if (!h)
        return;
    // Shapes made from the mesh may still stand in a running step or wait in
    // the queue for their actor's release: the step ends and the queue runs
    // before the mesh goes. The freeing thread may be the AI task while
    // frame threads cast rays: no query runs while the scene changes.
    PHY_fn_vEnterAllQueryLocks();
    // The wait comes before the replay because the queued commands change the scene, which must
    // not happen during a running step. Clearing the flag records that the results have been
    // fetched.
    if (PHY_st_World* w = PHY_fn_pstGetWorld(); w && w->m_ucSimulating && w->m_pScene) {
        w->m_pScene->fetchResults(NX_RIGID_BODY_FINISHED, true);
        w->m_ucSimulating = 0;
    }
    PHY_fn_vReplayCommands();
    PHY_fn_vReleaseMeshHolder(h);
    PHY_fn_vLeaveAllQueryLocks();
    // The memory is freed after the locks are left, since by then no scene object refers to the
    // mesh.
    ENG_fn_vAlignedFree16(h);
}

// ---------------------------------------------------------------- heightfields
namespace {
u8 LayerByte(const ENV_st_Terrain* t, u32 x, u32 y)
{
    // Every layer read stays inside the grid: the far edges repeat the last
    // row and column.
    const u32 ulLast = t->m_ulSamples ? t->m_ulSamples - 1 : 0;
    x = std::min(x, ulLast);
    y = std::min(y, ulLast);
    // A row is a power of two long: with a shift of 8, sample (3, 2) is number 515. The sum is
    // made in 64 bits so that it cannot wrap before the bound is tested.
    const u64 i = u64(x) + (u64(y) << t->m_ulShift);
    return t->m_pucLayers && i < t->m_ulGridSamples ? t->m_pucLayers[i] : 0;
}

// Unlike LayerByte this does not pull coordinates back into the row, so the caller limits them
// first. An index past the grid gives height 0.
u16 Height(const ENV_st_Terrain* t, u32 x, u32 y)
{
    const u64 i = u64(x) + (u64(y) << t->m_ulShift);
    return t->m_puwHeights && i < t->m_ulGridSamples ? t->m_puwHeights[i] : 0;
}
}  // namespace

const u16* PHY_fn_puwTerrainCodes(const ENV_st_Terrain* t, u8 ucLayerByte)
{
    // Bit 0 of the byte marks a hole and the next four bits name the layer: 0x0A is layer 5
    // without a hole, 0x0B the same layer with one.
    const u32 ulLayer = (ucLayerByte >> 1) & 0xF;
    if (!t || ulLayer >= t->m_ulLayerCount || !t->m_ppstLayers || !t->m_ppstLayers[ulLayer])
        return nullptr;
    const u32 ulCode = t->m_ppstLayers[ulLayer]->m_uwCodeIndex;
    if (ulCode >= t->m_ulCodeCount || !t->m_puwCodes)
        return nullptr;
    // Codes come in rows of eight, so code index 3 starts at value 24.
    return t->m_puwCodes + ulCode * 8;
}

u8 PHY_fn_ucTerrainLayerByte(const ENV_st_Terrain* t, u32 x, u32 y) { return LayerByte(t, x, y); }

// Turns one sector of the terrain into a runtime heightfield and puts its descriptor in h. On
// failure h is left as it was, which is how the caller finds out.
void PHY_fn_vLoadHeightfield(const ENV_st_Terrain* t, u32 ulSx, u32 ulSy, PHY_st_MeshHolder* h)
{
    NxPhysicsSDK* sdk = PHY_fn_pGetSDK();
    if (!t || !h || !sdk || !t->m_ulSectors || t->m_ulCells == 0)
        return;
    const u32 W = t->m_ulCells;
    const u32 n = W / t->m_ulSectors;
    if (n == 0 || ulSx >= t->m_ulSectors || ulSy >= t->m_ulSectors)
        return;
    // n cells need n + 1 samples a side, so neighbouring sectors repeat their common edge. 64
    // cells in 4 sectors give 16 cells and 17 samples a side, 289 in all.
    const u32 ulSide = n + 1;
    auto* pSamples = static_cast<NxHeightFieldSample*>(ENG_fn_pAlignedAlloc16(ulSide * ulSide * 4));
    if (!pSamples)
        return;
    u32 k = 0;
    for (u32 i = ulSx * n; i <= ulSx * n + n; ++i)
        for (u32 jj = 0; jj <= n; ++jj) {
            // The y samples are written from the far edge back to the near one. This goes with the
            // pose in PHY_fn_pCreateHeightfieldShape, whose columns run towards falling y;
            // changing one without the other would mirror the ground.
            const u32 j = ulSy * n + n - jj;
            NxHeightFieldSample& s = pSamples[k++];
            s = NxHeightFieldSample();
            // Heights are unsigned 16-bit and the runtime's are signed, so one bit is given up:
            // 65535 becomes 32767. In the last sector the far edge lies outside the cells and
            // repeats the last sample: with W = 64, i = 64 reads 63.
            s.height = static_cast<NxI16>(Height(t, std::min(i, W - 1), std::min(j, W - 1)) >> 1);
            const u8 ucLayer = LayerByte(t, i, j);
            u32 ulMaterial = PHY_C_ucHoleMaterial;
            if (!(ucLayer & 1)) {
                const u16* c = PHY_fn_puwTerrainCodes(t, ucLayer);
                const u32 ulIndex = PHY_fn_ulGameMaterialIndex(c ? c[0] : 0xFFFF);
                // The runtime's sample has seven bits for a material, so an index of 127 or more
                // takes the default, 0. A layer without codes looks up key 0xFFFF.
                ulMaterial = ulIndex >= 127 ? 0 : ulIndex;
            }
            s.materialIndex0 = static_cast<NxU8>(ulMaterial);
            s.materialIndex1 = static_cast<NxU8>(ulMaterial);
            s.tessFlag = 0;
        }
    NxHeightFieldDesc d;
    d.nbRows = ulSide;
    d.nbColumns = ulSide;
    d.format = NX_HF_S16_TM;
    d.sampleStride = 4;
    d.samples = pSamples;
    d.thickness = -100.0f;
    d.convexEdgeThreshold = 0;
    d.flags = 0;
    // The runtime copies the samples while it creates the heightfield, so they can be freed
    // straight after, whether or not it succeeded.
    NxHeightField* f = d.isValid() ? sdk->createHeightField(d) : nullptr;
    ENG_fn_vAlignedFree16(pSamples);
    if (!f)
        return;
    void* p = ENG_fn_pAlignedAlloc16(sizeof(NxHeightFieldShapeDesc));
    if (!p) {
        sdk->releaseHeightField(*f);
        return;
    }
    auto* s = new (p) NxHeightFieldShapeDesc();
    s->heightField = f;
    s->heightScale = t->m_fHeightUnit * std::bit_cast<f32>(PHY_C_ulHeightScaleBits);
    s->rowScale = t->m_fCellSize;
    s->columnScale = t->m_fCellSize;
    s->materialIndexHighBits = 0;
    s->holeMaterial = PHY_C_ucHoleMaterial;
    s->meshFlags = 1;
    // Neither object is in the holder yet, so both are released by hand: the heightfield, then its
    // descriptor.
    if (!s->isValid()) {
        sdk->releaseHeightField(*f);
        s->~NxHeightFieldShapeDesc();
        ENG_fn_vAlignedFree16(s);
        return;
    }
    // The old content goes just now, when the new descriptor is ready, so a failed load does not
    // cost the holder what it had.
    PHY_fn_vReleaseMeshHolder(h);
    h->m_pstDesc = s;
}
