/*
 * Simulates cloth grids and ropes as points moved by Verlet integration and pulled towards rest
 * lengths by links, held in a fixed pool of slots. Creating one takes a slot, allocates its
 * arrays, lays out points and links, and binds them to sphere actors or to skeleton bones.
 * PHY_fn_vTaskVerlet then steps the used cloths, reading the attachments before a step and writing
 * the points back to them each frame. The functions share s_pstPool, so PHY_fn_vInitClothPool has
 * to run before a cloth can be made. Actor positions, velocities and forces are changed through
 * the command queue.
 */
#include "engine/physics/phy_cloth.h"

#include "engine/foundation/mth_matrix.h"
#include "engine/foundation/mth_scalar.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/gdrv_geometry.h"
#include "engine/graphicdxkit/gdrv_skeleton.h"
#include "engine/physics/phy_actors.h"
#include "engine/physics/phy_command_queue.h"
#include "engine/world/gao_object.h"
#include "engine/world/gao_store.h"
#include "trov/core/trov_cell.h"
#include "trov/core/trov_memory.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace {

// Null until PHY_fn_vInitClothPool succeeds; later resets reuse the same block.
PHY_st_ClothPool* s_pstPool = nullptr;

// The mass (and inertia on each axis) of a sphere of radius 0.1, density 10.
constexpr f32 kPointMass = 0.0418879f;
// Tied to kPointMass: 4/3 x pi x 0.1^3 x 10 = 0.0418879, so a change of radius calls for a new
// mass.
constexpr f32 kPointRadius = 0.1f;
// A wind force below this on every axis is no force.
constexpr f32 kForceEpsilon = 1e-9f;
// A fraction of the link's present length, not a distance; ApplyLink compares it with (length -
// rest) / length.
constexpr f32 kDeadBand = 0.05f;
// The rebuild's wind-source count and the free points' flag bits.
constexpr u8 kRebuildWinds = 2;
constexpr u8 kGridFreeFlags = 0x0B;  // wind sources 0 and 1, bit 3
constexpr u8 kRopeFreeFlags = 0x09;  // wind source 0, bit 3

MTH_st_Vector3 Add(MTH_st_Vector3 a, MTH_st_Vector3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
MTH_st_Vector3 Sub(MTH_st_Vector3 a, MTH_st_Vector3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
MTH_st_Vector3 Scale(MTH_st_Vector3 a, f32 s) { return {a.x * s, a.y * s, a.z * s}; }
f32 Dot(MTH_st_Vector3 a, MTH_st_Vector3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Command arguments are u32 words, so a float travels as its bits and is not converted.
u32 Word(f32 f) { return std::bit_cast<u32>(f); }

void QueueActorVector(u32 ulId, NxActor* pActor, const MTH_st_Vector3& v)
{
    const u32 aulArgs[4] = {Trov::PointerToCell(pActor), Word(v.x), Word(v.y), Word(v.z)};
    PHY_fn_lAddCommand(PHY_fn_pstGetCommandQueue(), ulId, aulArgs, sizeof aulArgs);
}

void QueueActorForce(NxActor* pActor, const MTH_st_Vector3& v)
{
    const u32 aulArgs[5] = {Trov::PointerToCell(pActor), Word(v.x), Word(v.y), Word(v.z), 0};
    PHY_fn_lAddCommand(PHY_fn_pstGetCommandQueue(), 29, aulArgs, sizeof aulArgs);
}

// The actor put on its point at rest: position, no velocity, no force.
void PlaceActor(NxActor* pActor, const MTH_st_Vector3& stPosition)
{
    QueueActorVector(19, pActor, stPosition);
    QueueActorVector(50, pActor, {0, 0, 0});
    QueueActorForce(pActor, {0, 0, 0});
}

void* AllocZero(u32 ulSize)
{
    // A zero size gives null without being a failure. PHY_fn_pInitCloth depends on this for cloths
    // without winds or attachments and checks those counts next to the pointers.
    if (ulSize == 0)
        return nullptr;
    void* p = ENG_fn_pAlignedAlloc16(ulSize);
    if (p)
        std::memset(p, 0, ulSize);
    return p;
}

// Takes the pointer by reference and nulls it, so releasing the same field twice does nothing the
// second time.
void Free(void*& p)
{
    if (p)
        ENG_fn_vAlignedFree16(p);
    p = nullptr;
}
template <class T>
void FreeArray(T*& p)
{
    // A T*& cannot bind to void*&, hence the copy; the caller's own pointer then has to be cleared
    // separately.
    void* v = p;
    Free(v);
    p = nullptr;
}

// Slots 0 to 127 in order on the free list; the slots' contents stay.
void LinkSlots(PHY_st_ClothPool* p)
{
    for (u32 i = 0; i < PHY_C_ulClothSlots; ++i) {
        // List walks stop at the first index not below PHY_C_ulClothSlots, so the last slot's next
        // must lie outside the pool.
        p->m_astSlots[i].m_ucNext = static_cast<u8>(i + 1 < PHY_C_ulClothSlots ? i + 1 : PHY_C_ucClothNone);
        p->m_astSlots[i].m_ucPrevious = static_cast<u8>(i == 0 ? 255 : i - 1);
    }
}

PHY_st_ClothAttachment* Entry(PHY_st_ClothPool* p, u16 uwIndex)
{
    // Null for a missing pool or an index past the table. Callers pass PHY_C_uwNoAttachment
    // through here and count on it being out of range.
    return p && uwIndex < PHY_C_ulClothAttachments ? &p->m_astAttachments[uwIndex] : nullptr;
}

template <class F>
void ForEachUsed(PHY_st_ClothPool* p, F&& f)
{
    // The next index is read after f returns, so f must not move the slot to another list.
    for (u8 uc = p->m_ucUsedHead; uc < PHY_C_ulClothSlots; uc = p->m_astSlots[uc].m_ucNext)
        f(&p->m_astSlots[uc]);
}

// Each point has two position buffers. Parity selects the current one; the other receives the new
// position and, until it is overwritten, still holds the one before the current.
MTH_st_Vector3& Newest(PHY_st_Cloth* c, u32 n) { return c->m_pstPoints[n].m_astPosition[PHY_fn_ucClothParity(c) ^ 1]; }
MTH_st_Vector3& Current(PHY_st_Cloth* c, u32 n) { return c->m_pstPoints[n].m_astPosition[PHY_fn_ucClothParity(c)]; }

// Moves the two ends of a link along their line towards the rest length, working on the newest
// positions. The kind selects when it acts: push when too short, pull when too long, rigid on both
// sides, dead band beyond a tolerance.
void ApplyLink(PHY_st_Cloth* c, u32 n, const PHY_st_ClothLink& k)
{
    if (k.m_ucKind == PHY_C_ucLinkNone)
        return;
    // Undoes whatever integration or earlier links in this pass did to the point.
    if (k.m_ucKind == PHY_C_ucLinkHold) {
        Newest(c, n) = Current(c, n);
        return;
    }
    // A kind numbered above PHY_C_ucLinkDeadBand is ignored, so a new correcting kind has to be
    // placed below it or this test extended. The second half keeps the other index inside the
    // points.
    if (k.m_ucKind > PHY_C_ucLinkDeadBand || k.m_ucOther >= c->m_ucPointCount)
        return;
    MTH_st_Vector3& a = Newest(c, n);
    MTH_st_Vector3& b = Newest(c, k.m_ucOther);
    const MTH_st_Vector3 d = Sub(b, a);
    const f32 l = std::sqrt(Dot(d, d));
    // Coinciding points give no direction to correct along.
    if (l <= 0.0f)
        return;
    // The negated comparisons also leave when the length is NaN.
    if (k.m_ucKind == PHY_C_ucLinkPush && !(l < k.m_fRest))
        return;
    if (k.m_ucKind == PHY_C_ucLinkPull && !(l > k.m_fRest))
        return;
    // The error as a fraction of the present length, ready to scale d. Length 2 with rest 1 gives
    // 0.5; at weight 0.5 each end moves 0.25 x 2 = 0.5, and the distance becomes 1.
    f32 f = (l - k.m_fRest) / l;
    // Subtracting the band, rather than just testing it, makes the correction start from zero at
    // its edge. With rest 1, length 1.25 gives 0.2 and is corrected by 0.15, while length 1.04
    // gives about 0.038 and is left alone.
    if (k.m_ucKind == PHY_C_ucLinkDeadBand) {
        if (f > kDeadBand)
            f -= kDeadBand;
        else if (f < -kDeadBand)
            f += kDeadBand;
        else
            return;
    }
    // The weight is this point's share and the other point takes the rest. At weight 0 this point
    // stays put and the other one takes the whole correction, which is how pinned points and
    // chains are linked.
    a = Add(a, Scale(d, k.m_fWeight * f));
    b = Sub(b, Scale(d, (1.0f - k.m_fWeight) * f));
}

// What a bone link reads of its object: the skeleton, the current palette
// (stored transposed) and the world matrix.
struct BoneView {
    const GDRV_st_Skeleton* m_pstSkeleton;
    GAO_st_MatrixPalette* m_pstPalette;
    MTH_st_Matrix m_stWorld;
    u32 m_ulSkeletonBones;
    u32 m_ulPaletteBones;  // bones both the skeleton and the palette hold
};

// Fails without a visual or a skeleton, but not without a palette: then m_ulPaletteBones is 0 and
// BonePose falls back to the bind matrices. The world matrix is a copy taken now, so a view should
// be made anew for each use.
bool ViewBones(GAO_st_GameObject* o, BoneView* v)
{
    if (!o || !(o->m_ulIdentityFlags & GAO_C_ulVisual) || !o->m_pstVisual)
        return false;
    const GAO_st_Visual* vis = o->m_pstVisual;
    const GDRV_st_Skeleton* sk = vis->m_pGeometry ? vis->m_pGeometry->m_pstSkeleton : nullptr;
    if (!sk || !sk->m_astBones)
        return false;
    v->m_pstSkeleton = sk;
    v->m_ulSkeletonBones = sk->m_ucBoneCount;
    // An external palette takes precedence over the visual's own one, for reading here and for the
    // entries BoneLinkPostFrame writes.
    v->m_pstPalette = vis->m_pstExternalPalette ? vis->m_pstExternalPalette : vis->m_pstPalette;
    v->m_ulPaletteBones = v->m_pstPalette && v->m_pstPalette->m_pstBoneMatrices
                              ? std::min<u32>(sk->m_ucBoneCount, v->m_pstPalette->m_ucBoneCount)
                              : 0;
    GAO_fn_vGetWorldMatrix(&v->m_stWorld, o);
    return true;
}

MTH_st_Matrix Transposed(const MTH_st_Matrix& m)
{
    MTH_st_Matrix r;
    for (u32 i = 0; i < 4; ++i)
        for (u32 j = 0; j < 4; ++j)
            r.m[i][j] = m.m[j][i];
    return r;
}

// The bone's model frame now: its bind matrix through its palette entry; the
// bind matrix alone when the palette does not hold the bone.
MTH_st_Matrix BonePose(const BoneView& v, u32 b)
{
    const MTH_st_Matrix& bind = v.m_pstSkeleton->m_astBones[b].m_stModel;
    if (b >= v.m_ulPaletteBones)
        return bind;
    // Palette entries are stored transposed, while the matrices here keep their translation in the
    // fourth row, so the entry is turned back before the product.
    const MTH_st_Matrix t = Transposed(v.m_pstPalette->m_pstBoneMatrices[b]);
    MTH_st_Matrix r;
    MTH_fn_vMul4x4(&bind, &t, &r);
    return r;
}

MTH_st_Vector3 BoneWorldPosition(const BoneView& v, u32 b)
{
    const MTH_st_Matrix pose = BonePose(v, b);
    const MTH_st_Vector3 t = {pose.m[3][0], pose.m[3][1], pose.m[3][2]};
    MTH_st_Vector3 r;
    MTH_fn_vTransformPoint(&v.m_stWorld, &t, &r);
    return r;
}

MTH_st_Vector3 Cross(MTH_st_Vector3 a, MTH_st_Vector3 b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// False for a zero or NaN length, with the vector untouched; BoneLinkPostFrame uses that to choose
// its fallbacks.
bool Normalise(MTH_st_Vector3* v)
{
    const f32 l = std::sqrt(Dot(*v, *v));
    if (!(l > 0.0f))
        return false;
    *v = Scale(*v, 1.0f / l);
    return true;
}

// For a bone link m_ucActorCount holds the length of the bone map, not a number of actors.
// Clamping it to the point count keeps both the map and the point array in range.
u32 MappedPoints(const PHY_st_Cloth* c, const PHY_st_ClothAttachment* e)
{
    return e->m_pucBoneMap ? std::min<u32>(e->m_ucActorCount, c->m_ucPointCount) : 0;
}

// The pinned points sit on their bones, with no velocity.
void BoneLinkPreStep(PHY_st_Cloth* c, PHY_st_ClothAttachment* e)
{
    BoneView v;
    if (!e->m_pucPinned || !ViewBones(e->m_pstObject, &v))
        return;
    const u32 ulMapped = MappedPoints(c, e);
    for (u32 i = 0; i < e->m_ucPinnedCount; ++i) {
        const u32 n = e->m_pucPinned[i];
        if (n >= ulMapped || e->m_pucBoneMap[n] >= v.m_ulSkeletonBones)
            continue;
        // The integrator skips points flagged as pinned, so their positions have to be written
        // here. Velocity is the difference between the two buffers, so equal buffers mean none.
        c->m_pstPoints[n].m_astPosition[0] = c->m_pstPoints[n].m_astPosition[1] =
            BoneWorldPosition(v, e->m_pucBoneMap[n]);
    }
}

// The driven bones follow the chain: each bone's x axis points from its point
// to the next one, and its palette entry is rewritten from that frame.
void BoneLinkPostFrame(PHY_st_Cloth* c, PHY_st_ClothAttachment* e)
{
    BoneView v;
    if (!ViewBones(e->m_pstObject, &v) || !v.m_ulPaletteBones)
        return;
    // Brings the world frames built below back into the object's model frame.
    MTH_st_Matrix I;
    MTH_fn_vInvert3x3(&I, &v.m_stWorld);
    const u32 ulMapped = MappedPoints(c, e);
    for (u32 k = e->m_ucFirstDriven; k < ulMapped; ++k) {
        const u32 b = e->m_pucBoneMap[k];
        if (b >= v.m_ulPaletteBones)
            continue;
        // Read before the entry is overwritten below: the bone's present orientation supplies the
        // roll around x that the chain's direction leaves open.
        const MTH_st_Matrix pose = BonePose(v, b);
        MTH_st_Matrix W, R;
        MTH_fn_vMul4x4(&pose, &v.m_stWorld, &W);
        MTH_fn_vGetRotationPart(&W, &R);
        const MTH_st_Vector3 pos = Newest(c, k);
        // The last point has no successor, so its axis runs from its newest to its current
        // position.
        const MTH_st_Vector3 target = k + 1 < c->m_ucPointCount ? Newest(c, k + 1) : Current(c, k);
        MTH_st_Vector3 x = Sub(target, pos);
        // Starting from the present frame means that a direction of zero length, such as a last
        // point at rest, keeps the bone's rotation and just takes the new position.
        MTH_st_Matrix F = W;
        if (Normalise(&x)) {
            const MTH_st_Vector3 r1 = {R.m[1][0], R.m[1][1], R.m[1][2]};
            const MTH_st_Vector3 r2 = {R.m[2][0], R.m[2][1], R.m[2][2]};
            // z is perpendicular to x and the old second row, and y = z x x completes the frame
            // close to the old one. With x = (1,0,0) and r1 = (0,1,0), z is (0,0,1) and y is
            // (0,1,0).
            MTH_st_Vector3 y, z = Cross(x, r1);
            if (Normalise(&z)) {
                y = Cross(z, x);
            } else {
                // Reached when x is parallel to the old second row and their cross product
                // vanishes; the old third row then supplies the second direction.
                y = Cross(r2, x);
                Normalise(&y);
                z = Cross(x, y);
                Normalise(&z);
            }
            MTH_fn_vSetRow(&F, 0, &x);
            MTH_fn_vSetRow(&F, 1, &y);
            MTH_fn_vSetRow(&F, 2, &z);
        }
        MTH_fn_vSetRow(&F, 3, &pos);
        // Forces the fourth column to 0, 0, 0, 1 so the products below stay plain rotation and
        // translation.
        F.m[0][3] = F.m[1][3] = F.m[2][3] = 0.0f;
        F.m[3][3] = 1.0f;
        MTH_st_Matrix M, S;
        MTH_fn_vMul4x4(&F, &I, &M);
        // The entry is m_stSecond times the new model frame, transposed again on storing because
        // that is the layout BonePose reads.
        MTH_fn_vMul4x4(&v.m_pstSkeleton->m_astBones[b].m_stSecond, &M, &S);
        v.m_pstPalette->m_pstBoneMatrices[b] = Transposed(S);
    }
}

// Feeds a cloth from the outside world before a step: bone links place their pinned points, point
// actors hand over their positions. Attachments of another kind hold nothing to read.
void AttachmentPreStep(PHY_st_Cloth* c, PHY_st_ClothAttachment* e)
{
    if (e->m_ucKind == PHY_C_ucAttachBoneLink) {
        BoneLinkPreStep(c, e);
        return;
    }
    if (e->m_ucKind != PHY_C_ucAttachPointActors || !e->m_pstActors)
        return;
    const u32 ulCount = e->m_ucActorCount < c->m_ucPointCount ? e->m_ucActorCount : c->m_ucPointCount;
    for (u32 n = 0; n < ulCount; ++n) {
        // Pinned points ignore their actor: they take neither its position nor a random force.
        if (c->m_pucFlags[n] & PHY_C_ucPointPinned)
            continue;
        NxActor* a = e->m_pstActors[n].m_pstBody ? e->m_pstActors[n].m_pstBody->m_pActor : nullptr;
        // A point whose actor is gone or not dynamic keeps where it is.
        if (a && a->isDynamic()) {
            const NxVec3 v = a->getGlobalPosition();
            // Written to the current buffer, not the newest, so a displacement the actor met in
            // the simulation enters the next Verlet difference as velocity.
            Current(c, n) = {v.x, v.y, v.z};
        }
        const MTH_st_Vector3 f = {MTH_fn_fRandomRange(c->m_stRandomMin.x, c->m_stRandomMax.x),
                                  MTH_fn_fRandomRange(c->m_stRandomMin.y, c->m_stRandomMax.y),
                                  MTH_fn_fRandomRange(c->m_stRandomMin.z, c->m_stRandomMax.z)};
        if (a)
            QueueActorForce(a, f);
    }
}

void AttachmentPostFrame(PHY_st_Cloth* c, PHY_st_ClothAttachment* e)
{
    if (e->m_ucKind == PHY_C_ucAttachBoneLink) {
        BoneLinkPostFrame(c, e);
        return;
    }
    if (e->m_ucKind != PHY_C_ucAttachPointActors || !e->m_pstActors)
        return;
    const u32 ulCount = e->m_ucActorCount < c->m_ucPointCount ? e->m_ucActorCount : c->m_ucPointCount;
    // Pinned points are included here, unlike in the pre-step, so their actors are also kept on
    // the lattice.
    for (u32 n = 0; n < ulCount; ++n)
        if (NxActor* a = e->m_pstActors[n].m_pstBody ? e->m_pstActors[n].m_pstBody->m_pActor : nullptr)
            PlaceActor(a, Newest(c, n));
}

template <class F>
void ForEachAttachment(PHY_st_Cloth* c, F&& f)
{
    // Also what lets PHY_fn_lCreateCloth drop the index array first and so release a cloth without
    // touching its attachments. Entries holding no attachment are skipped by Entry.
    if (!c->m_puwAttachments)
        return;
    for (u32 i = 0; i < c->m_ucAttachmentCount; ++i)
        if (PHY_st_ClothAttachment* e = Entry(s_pstPool, c->m_puwAttachments[i]))
            f(e);
}

// Null for a handle that names no used cloth or a source past the cloth's count, which turns the
// wind setters into no-ops.
PHY_st_ClothWind* Wind(u8 ucHandle, u32 ulSource)
{
    PHY_st_Cloth* c = PHY_fn_pstGetCloth(ucHandle);
    return c && c->m_pstWinds && ulSource < PHY_fn_ucClothWindCount(c) ? &c->m_pstWinds[ulSource] : nullptr;
}

// Puts the point actors of a rebuilt cloth on their points at rest.
void PlaceAllActors(PHY_st_Cloth* c, u16 uwIndex)
{
    PHY_st_ClothAttachment* e = Entry(s_pstPool, uwIndex);
    if (!e || e->m_ucKind != PHY_C_ucAttachPointActors || !e->m_pstActors)
        return;
    for (u32 n = 0; n < e->m_ucActorCount && n < c->m_ucPointCount; ++n)
        if (NxActor* a = e->m_pstActors[n].m_pstBody ? e->m_pstActors[n].m_pstBody->m_pActor : nullptr)
            PlaceActor(a, Newest(c, n));
}

void SetLink(PHY_st_ClothLink& k, f32 fRest, u32 ulOther, u8 ucKind, f32 fWeight)
{
    // The index is cut to a byte. For free points in the last row or column it may name no real
    // neighbour, but their link kind there is none and ApplyLink returns before reading it.
    k = {fRest, static_cast<u8>(ulOther), ucKind, fWeight};
}

// The first rule of the grid table that a point matches; false for a free point.
bool PinnedGridPoint(u32 i, u32 j, u32 R, u32 C, u8 F, u8* pucCol, u8* pucRow)
{
    struct Rule {
        bool m_bMatch;
        u8 m_ucCol;
        u8 m_ucRow;
    };
    // Order matters, since the first match wins: whole edges come before single corners. With F =
    // 0x41 point (0, 0) matches the first rule, so its column link is a dead band and its row link
    // a hold, not the reverse as the 0x40 rule would give.
    const Rule astRules[] = {
        {j == 0 && (F & 0x01), PHY_C_ucLinkDeadBand, PHY_C_ucLinkHold},
        {j == C - 1 && (F & 0x08), PHY_C_ucLinkNone, PHY_C_ucLinkHold},
        {i == 0 && (F & 0x40), PHY_C_ucLinkHold, PHY_C_ucLinkDeadBand},
        {i == R - 1 && (F & 0x80), PHY_C_ucLinkHold, PHY_C_ucLinkNone},
        {i == 0 && j == 0 && (F & 0x02), PHY_C_ucLinkDeadBand, PHY_C_ucLinkDeadBand},
        {i == R - 1 && j == 0 && (F & 0x04), PHY_C_ucLinkDeadBand, PHY_C_ucLinkHold},
        {i == R - 1 && j == C - 1 && (F & 0x20), PHY_C_ucLinkHold, PHY_C_ucLinkHold},
        {i == 0 && j == C - 1 && (F & 0x10), PHY_C_ucLinkHold, PHY_C_ucLinkDeadBand},
    };
    for (const Rule& r : astRules)
        if (r.m_bMatch) {
            *pucCol = r.m_ucCol;
            *pucRow = r.m_ucRow;
            return true;
        }
    return false;
}

// Grid positions, flags and links in the frame: X its row 0, Z its row 2, T
// its translation; the pin flags and spacings are the cloth's.
void LayGrid(PHY_st_Cloth* c, const MTH_st_Matrix& m)
{
    const MTH_st_Vector3 X = {m.m[0][0], m.m[0][1], m.m[0][2]};
    const MTH_st_Vector3 Z = {m.m[2][0], m.m[2][1], m.m[2][2]};
    const MTH_st_Vector3 T = {m.m[3][0], m.m[3][1], m.m[3][2]};
    const u32 R = c->m_ucRows, C = c->m_ucColumns;
    for (u32 i = 0; i < R; ++i)
        for (u32 j = 0; j < C; ++j) {
            const u32 n = i * C + j;
            // Rows run along +X and columns along -Z. In an identity frame with row spacing 1 and
            // column spacing 0.5, point (2, 3) lies at (2, 0, -1.5).
            const MTH_st_Vector3 pos =
                Sub(Add(T, Scale(X, c->m_fRowSpacing * static_cast<f32>(i))), Scale(Z, c->m_fColumnSpacing * static_cast<f32>(j)));
            // Equal buffers start the point at rest.
            c->m_pstPoints[n].m_astPosition[0] = c->m_pstPoints[n].m_astPosition[1] = pos;
            // Each point owns two links, both forward: 2n to the next column and 2n + 1 to the
            // next row, so a pair of neighbours is not linked twice. With 4 columns, point 6 links
            // to 7 and 10.
            PHY_st_ClothLink& col = c->m_pstLinks[2 * n];
            PHY_st_ClothLink& row = c->m_pstLinks[2 * n + 1];
            u8 ucCol = 0, ucRow = 0;
            if (PinnedGridPoint(i, j, R, C, c->m_ucPinFlags, &ucCol, &ucRow)) {
                c->m_pucFlags[n] = PHY_C_ucPointPinnedFlags;
                // Weight 0 puts the whole correction on the neighbour, so a pinned point is not
                // moved by its own links.
                SetLink(col, c->m_fColumnSpacing, n + 1, ucCol, 0.0f);
                SetLink(row, c->m_fRowSpacing, n + C, ucRow, 0.0f);
                continue;
            }
            c->m_pucFlags[n] = kGridFreeFlags;
            // A weight of 0.5 shares the correction evenly. The last column gets no column link
            // because n + 1 would be the first point of the next row.
            SetLink(col, c->m_fColumnSpacing, n + 1, j + 1 < C ? PHY_C_ucLinkDeadBand : PHY_C_ucLinkNone, 0.5f);
            SetLink(row, c->m_fRowSpacing, n + C, i + 1 < R ? PHY_C_ucLinkDeadBand : PHY_C_ucLinkNone, 0.5f);
        }
}

// A chain hanging from point 0: each point's link 0 a rigid link of the
// given rest length to the next point (none on the last), weight 0.
void LayChain(PHY_st_Cloth* c, const f32* pfRest)
{
    const u32 C = c->m_ucColumns;
    for (u32 j = 0; j < C; ++j) {
        c->m_pucFlags[j] = j == 0 ? PHY_C_ucPointPinnedFlags : kRopeFreeFlags;
        // Weight 0 moves just the next point. As points are relaxed in index order, one pass
        // carries the correction from the fixed head down to the tail, each link starting from an
        // end that has already settled.
        SetLink(c->m_pstLinks[2 * j], pfRest[j], j + 1,
                j + 1 < C ? PHY_C_ucLinkRigid : PHY_C_ucLinkNone, 0.0f);
        // The second link is unused in a chain but still set, because PHY_fn_cRelaxCloth applies
        // two links per point.
        SetLink(c->m_pstLinks[2 * j + 1], 0.0f, 0, PHY_C_ucLinkNone, 0.0f);
    }
}

// Rope points straight down the world's Z axis from the frame's translation,
// one column spacing apart.
void LayRope(PHY_st_Cloth* c, const MTH_st_Matrix& m)
{
    const MTH_st_Vector3 T = {m.m[3][0], m.m[3][1], m.m[3][2]};
    const u32 C = c->m_ucColumns;
    // Large enough for any column count, which is a byte.
    f32 afRest[256];
    for (u32 j = 0; j < C; ++j) {
        // Just the frame's translation is used; its rotation does not tilt the rope.
        const MTH_st_Vector3 pos = {T.x, T.y, T.z - c->m_fColumnSpacing * static_cast<f32>(j)};
        c->m_pstPoints[j].m_astPosition[0] = c->m_pstPoints[j].m_astPosition[1] = pos;
        afRest[j] = c->m_fColumnSpacing;
    }
    LayChain(c, afRest);
}

}  // namespace

PHY_st_ClothPool* PHY_fn_pstGetClothPool() { return s_pstPool; }

// Forgets rather than releases: the attachment entries are zeroed together with their pointers,
// and the slots go back on the free list with their contents. PHY_fn_lCreateCloth deals with a
// slot that still holds arrays.
void PHY_fn_vResetClothPool(PHY_st_ClothPool* p)
{
    if (!p)
        return;
    std::memset(static_cast<void*>(p->m_astAttachments), 0, sizeof p->m_astAttachments);
    LinkSlots(p);
    p->m_ucFreeHead = 0;
    p->m_ucUsedHead = PHY_C_ucClothNone;
    p->m_uwAttachmentCounter = 0;
    p->m_ucStarted = 0;
}

void PHY_fn_vInitClothPool()
{
    if (!s_pstPool) {
        s_pstPool = static_cast<PHY_st_ClothPool*>(AllocZero(sizeof(PHY_st_ClothPool)));
        if (!s_pstPool)
            return;
    }
    PHY_fn_vResetClothPool(s_pstPool);
    // Clearing the slots also wipes the links the reset has just made, so they are linked a second
    // time.
    std::memset(static_cast<void*>(s_pstPool->m_astSlots), 0, sizeof s_pstPool->m_astSlots);
    LinkSlots(s_pstPool);
    // Zero is a valid attachment index, so "none" has to be written explicitly after the clear.
    for (PHY_st_Cloth& c : s_pstPool->m_astSlots)
        c.m_uwPointActors = PHY_C_uwNoAttachment;
}

void PHY_fn_vReleaseAllCloth()
{
    if (!s_pstPool)
        return;
    // The cloths stay on the used list with a point count of 0, which the task skips; unlinking
    // them here would break the walk.
    ForEachUsed(s_pstPool, [](PHY_st_Cloth* c) {
        PHY_fn_pReleaseCloth(c);
        c->m_ucReleased = 1;
    });
}

void PHY_fn_vClothWorldReset()
{
    if (!s_pstPool)
        return;
    // m_ucStarted is set by the first task run. The release has to come before the reset, which
    // clears the used list and the attachment table it works through.
    if (s_pstPool->m_ucStarted)
        PHY_fn_vReleaseAllCloth();
    PHY_fn_vResetClothPool(s_pstPool);
}

// Moves the head of the free list to the head of the used list and returns that slot. With rows 0
// the cloth gets no arrays and waits for PHY_fn_vSetClothLayout and the first task run. The slot
// is returned even when PHY_fn_pInitCloth refuses, so a caller that needs points must check the
// count.
u8 PHY_fn_lCreateCloth(u8 ucRows, GAO_st_Visual* pstVisual, u8 ucColumns, u8 ucWinds, u8 ucAttachments)
{
    PHY_st_ClothPool* p = s_pstPool;
    if (!p || p->m_ucFreeHead >= PHY_C_ulClothSlots)
        return PHY_C_ucClothNone;
    const u8 ucSlot = p->m_ucFreeHead;
    PHY_st_Cloth* c = &p->m_astSlots[ucSlot];
    p->m_ucFreeHead = c->m_ucNext;
    if (p->m_ucFreeHead < PHY_C_ulClothSlots)
        p->m_astSlots[p->m_ucFreeHead].m_ucPrevious = 255;
    c->m_ucNext = p->m_ucUsedHead;
    c->m_ucPrevious = 255;
    if (p->m_ucUsedHead < PHY_C_ulClothSlots)
        p->m_astSlots[p->m_ucUsedHead].m_ucPrevious = ucSlot;
    p->m_ucUsedHead = ucSlot;
    c->m_ucSlot = ucSlot;
    // A world change before the task ran leaves the slot's last cloth in
    // place. Its attachment indexes, owner and point actors belonged to that
    // world: only its own arrays and mesh are given back.
    if (c->m_ucPointCount != 0) {
        // Dropping the index array first keeps PHY_fn_pReleaseCloth away from the attachment
        // table, whose entries may by now belong to other cloths.
        FreeArray(c->m_puwAttachments);
        c->m_ucAttachmentCount = 0;
        PHY_fn_pReleaseCloth(c);
    }
    c->m_pstOwner = nullptr;
    c->m_uwPointActors = PHY_C_uwNoAttachment;
    if (ucRows != 0)
        PHY_fn_pInitCloth(ucRows, ucColumns, ucSlot, pstVisual, ucWinds, ucAttachments);
    else
        c->m_pstVisual = pstVisual;
    return ucSlot;
}

PHY_st_Cloth* PHY_fn_pstGetCloth(u8 ucHandle)
{
    if (!s_pstPool || ucHandle >= PHY_C_ulClothSlots)
        return nullptr;
    // A slot still on the free list names no cloth.
    for (u8 uc = s_pstPool->m_ucUsedHead; uc < PHY_C_ulClothSlots; uc = s_pstPool->m_astSlots[uc].m_ucNext)
        if (uc == ucHandle)
            return &s_pstPool->m_astSlots[uc];
    return nullptr;
}

void PHY_fn_vSetClothLayout(u8 ucHandle, const PHY_st_ClothLayout* l)
{
    PHY_st_Cloth* c = PHY_fn_pstGetCloth(ucHandle);
    // Refused once the cloth has points, because its arrays were sized for the old rows and
    // columns.
    if (!c || !l || c->m_ucPointCount != 0)
        return;
    c->m_pstOwner = l->m_pstOwner;
    c->m_ucRows = l->m_ucRows;
    c->m_ucColumns = l->m_ucColumns;
    c->m_ucPinFlags = l->m_ucPinFlags;
    c->m_fRowSpacing = l->m_fRowSpacing;
    c->m_fColumnSpacing = l->m_fColumnSpacing;
    c->m_afTextureScale[0] = l->m_afTextureScale[0];
    c->m_afTextureScale[1] = l->m_afTextureScale[1];
}

void PHY_fn_vTaskVerlet(f32 fDt)
{
    PHY_st_ClothPool* p = s_pstPool;
    if (!p)
        return;
    if (!p->m_ucStarted) {
        // Waiting cloths are built in the first run after a pool reset; the flag also tells
        // PHY_fn_vClothWorldReset that there is something to release.
        p->m_ucStarted = 1;
        // Only cloths still waiting for their layout are built: one made and
        // laid out in this frame keeps its points, links and attachments.
        for (u8 uc = p->m_ucUsedHead; uc < PHY_C_ulClothSlots; uc = p->m_astSlots[uc].m_ucNext)
            if (p->m_astSlots[uc].m_ucPointCount == 0)
                PHY_fn_bBuildCloth(p, uc);
    }
    ForEachUsed(p, [fDt](PHY_st_Cloth* c) {
        if (c->m_ucPointCount == 0)
            return;
        // At most one step runs per call and the remainder carries over. With a step of 0.02 and
        // frames of 0.015, the first call makes no step, and the second reaches 0.03, steps once
        // and keeps 0.01.
        c->m_fAccumulated += fDt;
        if (c->m_fAccumulated >= c->m_fStep) {
            c->m_fAccumulated -= c->m_fStep;
            // Swaps the roles of the two buffers: the last newest positions become current, and
            // the oldest will be overwritten. It has to precede the pre-step, which writes into
            // the current buffer.
            c->m_ucState ^= 0x10;
            // Integration needs the actors' positions as current, relaxation corrects what
            // integration produced, and the mesh is refilled from the result.
            PHY_fn_lClothPreStep(c);
            PHY_fn_vIntegrateCloth(c);
            PHY_fn_cRelaxCloth(c);
            PHY_fn_lRefillClothMesh(c);
        }
        // Runs in frames without a step too, so actors and bones are put back on the cloth each
        // frame.
        PHY_fn_vClothPostFrame(c);
    });
}

u16 PHY_fn_usNewAttachment(PHY_st_ClothPool* p, u8 ucKind)
{
    // The counter goes back to 0 with a pool reset alone. A released entry is not handed out again
    // before that, so a cloth that is rebuilt should reuse its index.
    if (!p || p->m_uwAttachmentCounter >= PHY_C_ulClothAttachments)
        return PHY_C_uwNoAttachment;
    const u16 uw = p->m_uwAttachmentCounter++;
    PHY_st_ClothAttachment* e = &p->m_astAttachments[uw];
    *e = {};
    // 0x80 is 128, one past the last slot: no owner until the creator writes the cloth's slot.
    e->m_ucOwner = 0x80;
    e->m_ucKind = ucKind;
    return uw;
}

u16 PHY_fn_usNewBoneLinkAttachment(GAO_st_GameObject* pstObject, u8 ucPointCount)
{
    const u16 uw = PHY_fn_usNewAttachment(s_pstPool, PHY_C_ucAttachBoneLink);
    PHY_st_ClothAttachment* e = Entry(s_pstPool, uw);
    if (!e)
        return PHY_C_uwNoAttachment;
    e->m_pstObject = pstObject;
    // One pinned point; the zeroed allocation already names point 0.
    e->m_ucPinnedCount = 1;
    e->m_pucPinned = static_cast<u8*>(AllocZero(1));
    e->m_pucBoneMap = static_cast<u8*>(AllocZero(ucPointCount));
    // Holds the map's length, and 0 when the map could not be allocated, so MappedPoints yields no
    // points.
    e->m_ucActorCount = e->m_pucBoneMap ? ucPointCount : 0;
    return uw;
}

u16 PHY_fn_usAttachClothBodies(PHY_st_ClothPool* p, u16 uwIndex, GAO_st_GameObject* pstObject, u8 ucCount)
{
    // Without an index a new entry is taken. An index that is given must name an entry already
    // released, since PHY_fn_vCreateClothBodies overwrites its actor array.
    if (uwIndex == PHY_C_uwNoAttachment)
        uwIndex = PHY_fn_usNewAttachment(p, PHY_C_ucAttachEmpty);
    PHY_st_ClothAttachment* e = Entry(p, uwIndex);
    if (!e)
        return PHY_C_uwNoAttachment;
    PHY_fn_vCreateClothBodies(e, pstObject, ucCount);
    return uwIndex;
}

void PHY_fn_vCreateClothBodies(PHY_st_ClothAttachment* e, GAO_st_GameObject* pstObject, u8 ucCount)
{
    if (!e)
        return;
    e->m_pstActors = static_cast<PHY_st_ClothActor*>(AllocZero(ucCount * sizeof(PHY_st_ClothActor)));
    e->m_ucActorCount = e->m_pstActors ? ucCount : 0;
    e->m_pstObject = pstObject;
    for (u32 n = 0; n < e->m_ucActorCount; ++n) {
        // No pose is given here; PlaceAllActors moves the bodies onto their points afterwards. A
        // body that could not be made leaves a null record, which the loops over the actors test
        // for.
        PHY_st_BodyRecord* b = PHY_fn_pCreateEmptyBody(nullptr);
        e->m_pstActors[n].m_pstBody = b;
        if (!b)
            continue;
        if (b->m_pActor) {
            // Mass first, then the inertia of the three axes, all the same value.
            const u32 aulArgs[5] = {Trov::PointerToCell(b->m_pActor), Word(kPointMass), Word(kPointMass),
                                    Word(kPointMass), Word(kPointMass)};
            PHY_fn_lAddCommand(PHY_fn_pstGetCommandQueue(), 26, aulArgs, sizeof aulArgs);
        }
        b->m_pstOwner = pstObject;
        PHY_st_ShapeRecord* s = PHY_fn_pCreateSphereShape(pstObject, kPointRadius, b, nullptr);
        e->m_pstActors[n].m_pstShape = s;
        if (s)
            PHY_fn_lSetShapeGroups(s, 0, 1, 0, 4);
    }
    // Set even when the array could not be allocated, so users of this kind also test m_pstActors.
    e->m_ucKind = PHY_C_ucAttachPointActors;
}

// The kind tells which arrays the entry owns, so it must match how the entry was filled.
void PHY_fn_vReleaseClothAttachment(PHY_st_ClothAttachment* e)
{
    if (!e)
        return;
    if (e->m_ucKind == PHY_C_ucAttachBoneLink) {
        FreeArray(e->m_pucBoneMap);
        FreeArray(e->m_pucPinned);
        e->m_ucPinnedCount = 0;
    } else if (e->m_ucKind == PHY_C_ucAttachPointActors) {
        for (u32 n = 0; e->m_pstActors && n < e->m_ucActorCount; ++n) {
            // The shape goes before the body it was created on.
            if (e->m_pstActors[n].m_pstShape)
                PHY_fn_vReleaseShapeRecord(e->m_pstActors[n].m_pstShape);
            if (e->m_pstActors[n].m_pstBody)
                PHY_fn_vReleaseBody(e->m_pstActors[n].m_pstBody);
        }
        FreeArray(e->m_pstActors);
        e->m_ucActorCount = 0;
    }
    // An empty kind makes a second release do nothing.
    e->m_ucKind = PHY_C_ucAttachEmpty;
}

// Sizes and allocates a slot's arrays, leaving positions, flags and links zeroed for a later
// layout. Null means a refused size or a failed allocation; on a refused size the slot is left as
// it was. The slot must not own arrays already, as the pointers are overwritten.
PHY_st_Cloth* PHY_fn_pInitCloth(u8 ucRows, u8 ucColumns, u8 ucSlot, GAO_st_Visual* pstVisual, u8 ucWinds,
                                u8 ucAttachments)
{
    if (!s_pstPool || ucSlot >= PHY_C_ulClothSlots)
        return nullptr;
    PHY_st_Cloth* c = &s_pstPool->m_astSlots[ucSlot];
    const u32 ulPoints = static_cast<u32>(ucRows) * ucColumns;
    // Point indexes are bytes; a lattice past 255 points cannot be linked.
    if (ulPoints == 0 || ulPoints > 255 || ucWinds > 15)
        return nullptr;
    c->m_ucRows = ucRows;
    c->m_ucColumns = ucColumns;
    c->m_ucPointCount = static_cast<u8>(ulPoints);
    // Winds sit in the high four bits and iterations in the low four, hence the limit of 15: two
    // winds and one iteration give 0x21.
    c->m_ucWindIterations = static_cast<u8>((ucWinds << 4) | 1);
    c->m_ucState = 2;
    c->m_ucAttachmentCount = ucAttachments;
    // Full inertia: the whole of the last displacement is carried into the next step.
    c->m_fInertia = 1.0f;
    c->m_pstPoints = static_cast<PHY_st_ClothPoint*>(AllocZero(ulPoints * sizeof(PHY_st_ClothPoint)));
    c->m_pstWinds = static_cast<PHY_st_ClothWind*>(AllocZero(ucWinds * sizeof(PHY_st_ClothWind)));
    c->m_pucFlags = static_cast<u8*>(AllocZero(ulPoints));
    c->m_pstLinks = static_cast<PHY_st_ClothLink*>(AllocZero(2 * ulPoints * sizeof(PHY_st_ClothLink)));
    c->m_puwAttachments = static_cast<u16*>(AllocZero(ucAttachments * sizeof(u16)));
    // The zeroed array would name attachment 0 in each place, so it is filled with "none".
    for (u32 i = 0; c->m_puwAttachments && i < ucAttachments; ++i)
        c->m_puwAttachments[i] = PHY_C_uwNoAttachment;
    if (!c->m_pstPoints || !c->m_pucFlags || !c->m_pstLinks || (ucWinds && !c->m_pstWinds) ||
        (ucAttachments && !c->m_puwAttachments)) {
        // Frees whatever was allocated. This works because the point count is already set:
        // PHY_fn_pReleaseCloth does nothing for a count of 0.
        PHY_fn_pReleaseCloth(c);
        return nullptr;
    }
    c->m_fAccumulated = 0.0f;
    c->m_fStep = PHY_C_fClothStep;
    c->m_pstVisual = pstVisual;
    PHY_fn_pCreateClothMesh(c, pstVisual);
    return c;
}

// Remakes the slot's arrays from its stored rows and columns, keeping the visual. Inertia,
// iterations and winds return to their initial values, so tuning has to be applied again
// afterwards. Nothing is returned; callers look at the point count to learn whether it worked.
void PHY_fn_vInitClothGrid(u8 ucSlot, u8 ucAttachments)
{
    if (!s_pstPool || ucSlot >= PHY_C_ulClothSlots)
        return;
    PHY_st_Cloth* c = &s_pstPool->m_astSlots[ucSlot];
    GAO_st_Visual* v = PHY_fn_pReleaseCloth(c);
    if (!v)
        v = c->m_pstVisual;
    c->m_ucReleased = 0;
    PHY_fn_pInitCloth(c->m_ucRows, c->m_ucColumns, ucSlot, v, kRebuildWinds, ucAttachments);
}

GAO_st_Visual* PHY_fn_pReleaseCloth(PHY_st_Cloth* c)
{
    // A count of 0 means the slot owns no arrays, so a repeated release just returns the visual.
    if (!c || c->m_ucPointCount == 0)
        return c ? c->m_pstVisual : nullptr;
    FreeArray(c->m_pstPoints);
    FreeArray(c->m_pucFlags);
    FreeArray(c->m_pstWinds);
    FreeArray(c->m_pstLinks);
    // Needs the index array, so it comes before that array is freed.
    ForEachAttachment(c, [](PHY_st_ClothAttachment* e) { PHY_fn_vReleaseClothAttachment(e); });
    FreeArray(c->m_puwAttachments);
    PHY_fn_vReleaseClothMesh(c);
    // Marks the cloth as released; the slot itself stays on whichever list it is on.
    c->m_ucPointCount = 0;
    return c->m_pstVisual;
}

s32 PHY_fn_lClothPreStep(PHY_st_Cloth* c)
{
    if (!c || c->m_ucPointCount == 0)
        return 0;
    ForEachAttachment(c, [c](PHY_st_ClothAttachment* e) { AttachmentPreStep(c, e); });
    return 1;
}

void PHY_fn_vClothPostFrame(PHY_st_Cloth* c)
{
    if (!c || c->m_ucPointCount == 0)
        return;
    ForEachAttachment(c, [c](PHY_st_ClothAttachment* e) { AttachmentPostFrame(c, e); });
}

// Advances the wind fades by one step, then moves each free point by Verlet integration. Velocity
// is not stored: it is the difference between the point's two buffers, scaled by the inertia
// factor.
void PHY_fn_vIntegrateCloth(PHY_st_Cloth* c)
{
    if (!c || c->m_ucPointCount == 0)
        return;
    const f32 h = c->m_fStep;
    const u32 ulWinds = PHY_fn_ucClothWindCount(c);
    for (u32 k = 0; k < ulWinds; ++k) {
        PHY_st_ClothWind& w = c->m_pstWinds[k];
        // The time has three ranges: below 0 the wind blows steadily at full force, above 0 it is
        // fading and scaled by m_fCurrent, and at 0 it exerts none.
        if (!(w.m_fTime > 0.0f))
            continue;
        w.m_fTime -= h;
        // A fade that lands exactly on 0 ends like one that passes it.
        if (w.m_fTime <= 0.0f) {
            w.m_fCurrent = w.m_fTarget;
            w.m_fTime = 0.0f;
        } else {
            // The time has already been reduced, so the change stays linear. From 1 to 0 over 0.4
            // with steps of 0.1, the strength goes to 0.667, 0.333 and 0.
            w.m_fCurrent -= (w.m_fCurrent - w.m_fTarget) / w.m_fTime * h;
        }
    }
    const u8 p = PHY_fn_ucClothParity(c);
    for (u32 n = 0; n < c->m_ucPointCount; ++n) {
        const u8 ucFlags = c->m_pucFlags[n];
        if (ucFlags & PHY_C_ucPointPinned)
            continue;
        // Still holds the position before the current one; it is read as prev below before being
        // overwritten.
        MTH_st_Vector3& stNew = c->m_pstPoints[n].m_astPosition[p ^ 1];
        const MTH_st_Vector3 cur = c->m_pstPoints[n].m_astPosition[p];
        MTH_st_Vector3 a = {0, 0, 0};
        // Bits 0 to 2 of a point's flags select the sources that reach it, so a source numbered 3
        // or above moves no point here.
        for (u32 k = 0; k < ulWinds && k < 3; ++k) {
            const PHY_st_ClothWind& w = c->m_pstWinds[k];
            if (!(ucFlags & (1u << k)) || w.m_fTime == 0.0f)
                continue;
            // Also keeps the division by fLen2 below from being by 0: the square of 1e-9 is 1e-18,
            // which an f32 still holds.
            if (!(std::fabs(w.m_stForce.x) >= kForceEpsilon || std::fabs(w.m_stForce.y) >= kForceEpsilon ||
                  std::fabs(w.m_stForce.z) >= kForceEpsilon))
                continue;
            const MTH_st_Vector3 f = w.m_fTime > 0.0f ? Scale(w.m_stForce, w.m_fCurrent) : w.m_stForce;
            if (w.m_ucKind == 0) {
                a = Add(a, f);
            } else if (w.m_ucKind == 1) {
                // Distance to the line through the position along the force.
                const MTH_st_Vector3 d = Sub(cur, w.m_stPosition);
                const f32 fLen2 = Dot(w.m_stForce, w.m_stForce);
                // The part of d along the force is removed, leaving the distance from the axis.
                // For force (2,0,0) and d = (3,4,0), along is (3,0,0) and r is 4; with inner 2 and
                // outer 6 the factor is (6 - 4) / (6 - 2) = 0.5. The falloff is reached just when
                // inner < r < outer, so its divisor is positive.
                const MTH_st_Vector3 along = Scale(w.m_stForce, Dot(d, w.m_stForce) / fLen2);
                const MTH_st_Vector3 perp = Sub(d, along);
                const f32 r = std::sqrt(Dot(perp, perp));
                if (r <= w.m_fInner)
                    a = Add(a, f);
                else if (r < w.m_fOuter)
                    a = Add(a, Scale(f, (w.m_fOuter - r) / (w.m_fOuter - w.m_fInner)));
            }
        }
        const MTH_st_Vector3 prev = stNew;
        // With inertia 1 and no wind, a point that went from 0.9 to 1.0 goes on to 1.1. The wind
        // force acts as an acceleration: no mass enters.
        stNew = Add(Add(cur, Scale(Sub(cur, prev), c->m_fInertia)), Scale(a, h * h));
    }
}

void PHY_fn_cRelaxCloth(PHY_st_Cloth* c)
{
    if (!c || c->m_ucPointCount == 0)
        return;
    // Corrections are made in place, so later links see the earlier ones and the order of points
    // matters. More iterations bring the links closer to their rest lengths; 0 leaves the
    // integrated positions as they are.
    for (u32 it = 0; it < PHY_fn_ucClothIterations(c); ++it)
        for (u32 n = 0; n < c->m_ucPointCount; ++n) {
            ApplyLink(c, n, c->m_pstLinks[2 * n]);
            ApplyLink(c, n, c->m_pstLinks[2 * n + 1]);
        }
}

bool PHY_fn_bBuildCloth(PHY_st_ClothPool* p, u8 ucSlot)
{
    if (!p || ucSlot >= PHY_C_ulClothSlots)
        return false;
    PHY_st_Cloth* c = &p->m_astSlots[ucSlot];
    if (c->m_ucRows == 1)
        return PHY_fn_bBuildRope(ucSlot);
    // Without an owner there is no frame to lay the cloth out in.
    if (!c->m_pstOwner || !GAO_fn_pstGetMatrix(c->m_pstOwner) || c->m_ucRows < 2 || c->m_ucColumns == 0)
        return false;
    // Handing the old index on lets the rebuilt grid reuse its attachment entry instead of taking
    // another from the table.
    const u16 uwOld = c->m_uwPointActors;
    PHY_fn_vInitClothGrid(ucSlot, 2);
    // PHY_fn_vInitClothGrid reports a failure just through the count; the writes to
    // m_puwAttachments below need its arrays.
    if (c->m_ucPointCount == 0)
        return false;
    const u16 uw = PHY_fn_usAttachClothBodies(p, uwOld, c->m_pstOwner, c->m_ucPointCount);
    c->m_uwPointActors = uw;
    c->m_puwAttachments[0] = uw;
    // The second attachment is declared but holds nothing.
    c->m_puwAttachments[1] = PHY_C_uwNoAttachment;
    if (PHY_st_ClothAttachment* e = Entry(p, uw))
        e->m_ucOwner = ucSlot;

    // The layout comes before the mesh refill and the placing of the actors, as both work from the
    // points.
    LayGrid(c, *GAO_fn_pstGetMatrix(c->m_pstOwner));
    PHY_fn_lRefillClothMesh(c);
    PlaceAllActors(c, uw);
    return true;
}

bool PHY_fn_bBuildRope(u8 ucSlot)
{
    PHY_st_ClothPool* p = s_pstPool;
    if (!p || ucSlot >= PHY_C_ulClothSlots)
        return false;
    PHY_st_Cloth* c = &p->m_astSlots[ucSlot];
    if (!c->m_pstOwner || !GAO_fn_pstGetMatrix(c->m_pstOwner) || c->m_ucRows != 1 || c->m_ucColumns == 0)
        return false;
    // Room for one attachment, so only index 0 may be written below.
    PHY_fn_vInitClothGrid(ucSlot, 1);
    if (c->m_ucPointCount == 0)
        return false;
    const u16 uw = PHY_fn_usAttachClothBodies(p, PHY_C_uwNoAttachment, c->m_pstOwner, c->m_ucPointCount);
    c->m_uwPointActors = uw;
    c->m_puwAttachments[0] = uw;
    if (PHY_st_ClothAttachment* e = Entry(p, uw))
        e->m_ucOwner = ucSlot;
    LayRope(c, *GAO_fn_pstGetMatrix(c->m_pstOwner));
    PHY_fn_lRefillClothMesh(c);
    PlaceAllActors(c, uw);
    return true;
}

// ---- tuning

void PHY_fn_vSetClothWindKind(u8 ucHandle, u32 ulSource, u8 ucKind, f32 fInner, f32 fOuter)
{
    if (PHY_st_ClothWind* w = Wind(ucHandle, ulSource)) {
        w->m_ucKind = ucKind;
        w->m_fInner = fInner;
        w->m_fOuter = fOuter;
        // A negative time means steady wind at full force, so setting the kind also cancels a
        // running fade.
        w->m_fTime = -1.0f;
        w->m_fTarget = 1.0f;
        w->m_fCurrent = 1.0f;
    }
}

void PHY_fn_vSetClothWindForce(u8 ucHandle, u32 ulSource, const MTH_st_Vector3* pstForce,
                               const MTH_st_Vector3* pstPosition)
{
    PHY_st_ClothWind* w = Wind(ucHandle, ulSource);
    if (!w)
        return;
    // A null force or position keeps the stored one, so either can be changed alone.
    if (pstForce)
        w->m_stForce = *pstForce;
    if (pstPosition)
        w->m_stPosition = *pstPosition;
}

void PHY_fn_vStartClothWindFade(u8 ucHandle, u32 ulSource, f32 fTime, f32 fTarget)
{
    if (PHY_st_ClothWind* w = Wind(ucHandle, ulSource)) {
        // m_fCurrent is left alone, so the fade starts from the present strength. A time of 0
        // switches the source off at once, because integration skips it.
        w->m_fTime = fTime;
        w->m_fTarget = fTarget;
    }
}

void PHY_fn_vSetClothPoint(u8 ucHandle, u32 ulPoint, const MTH_st_Vector3* pstPosition)
{
    PHY_st_Cloth* c = PHY_fn_pstGetCloth(ucHandle);
    if (!c || !pstPosition || ulPoint >= c->m_ucPointCount)
        return;
    // For a free point the jump becomes velocity: at the next step this position is the current
    // one and the old current is the previous.
    Newest(c, ulPoint) = *pstPosition;
    // Integration does not carry a pinned point from one buffer to the other, so both must agree
    // or it would jump between them as the parity changes.
    if (c->m_pucFlags[ulPoint] & PHY_C_ucPointPinned)
        Current(c, ulPoint) = *pstPosition;
}

void PHY_fn_vSetClothIterations(u8 ucHandle, u32 ulIterations)
{
    PHY_st_Cloth* c = PHY_fn_pstGetCloth(ucHandle);
    // Replaces the low four bits and keeps the wind count: 0x21 with 4 iterations becomes 0x24.
    // Values above 15 would spill into that count and are refused.
    if (c && ulIterations <= 15)
        c->m_ucWindIterations = static_cast<u8>((c->m_ucWindIterations & 0xF0) | ulIterations);
}

void PHY_fn_vSetClothInertia(u8 ucHandle, f32 fFactor)
{
    // 1 keeps the whole displacement of the last step; 0 removes it, so a point moves by wind and
    // links alone.
    if (PHY_st_Cloth* c = PHY_fn_pstGetCloth(ucHandle))
        c->m_fInertia = fFactor;
}
// ---- creation with an explicit layout

namespace {

// The cloth's attachments: the given one first, a reserved entry second;
// both record the cloth's slot.
void AttachCreated(PHY_st_Cloth* c, u16 uwFirst)
{
    // Writes two indexes, so the cloth must have been made with two attachments, as
    // NewLaidOutCloth does. If the table is full the index says "none" and no owner is recorded.
    PHY_st_ClothPool* p = s_pstPool;
    const u16 uwSecond = PHY_fn_usNewAttachment(p, PHY_C_ucAttachReserved);
    c->m_puwAttachments[0] = uwFirst;
    c->m_puwAttachments[1] = uwSecond;
    for (u16 uw : {uwFirst, uwSecond})
        if (PHY_st_ClothAttachment* e = Entry(p, uw))
            e->m_ucOwner = c->m_ucSlot;
}

// A slot whose cloth could not be made goes back to the head of the free list.
void GiveBackSlot(u8 ucSlot)
{
    PHY_st_ClothPool* p = s_pstPool;
    PHY_st_Cloth* c = &p->m_astSlots[ucSlot];
    // Unlinks the slot wherever it stands in the used list: without a valid previous slot it is
    // the head, and the head moves on.
    if (c->m_ucPrevious < PHY_C_ulClothSlots)
        p->m_astSlots[c->m_ucPrevious].m_ucNext = c->m_ucNext;
    else
        p->m_ucUsedHead = c->m_ucNext;
    if (c->m_ucNext < PHY_C_ulClothSlots)
        p->m_astSlots[c->m_ucNext].m_ucPrevious = c->m_ucPrevious;
    c->m_ucNext = p->m_ucFreeHead;
    c->m_ucPrevious = 255;
    if (p->m_ucFreeHead < PHY_C_ulClothSlots)
        p->m_astSlots[p->m_ucFreeHead].m_ucPrevious = ucSlot;
    p->m_ucFreeHead = ucSlot;
}

// A new cloth of R x C points with two attachments, or null (and no slot
// taken) when the pool is full or the lattice cannot be made.
PHY_st_Cloth* NewLaidOutCloth(u32 R, u32 C, GAO_st_Visual* pstVisual, u32 ulWinds, GAO_st_GameObject* pstOwner)
{
    // Tested before the casts to u8 below, which would turn 257 rows into 1.
    if (R == 0 || C == 0 || R * C > 255 || ulWinds > 15)
        return nullptr;
    const u8 ucSlot = PHY_fn_lCreateCloth(u8(R), pstVisual, u8(C), u8(ulWinds), 2);
    if (ucSlot >= PHY_C_ulClothSlots)
        return nullptr;
    PHY_st_Cloth* c = &s_pstPool->m_astSlots[ucSlot];
    // PHY_fn_lCreateCloth returns its slot even when the arrays could not be made; a count of 0
    // reveals that, and the slot is given back.
    if (c->m_ucPointCount == 0) {
        c->m_pstVisual = nullptr;
        GiveBackSlot(ucSlot);
        return nullptr;
    }
    c->m_pstOwner = pstOwner;
    return c;
}

}  // namespace

u8 PHY_fn_ucCreateRope(GAO_st_GameObject* pstOwner, u32 ulSegments, f32 fSpacing, u32 ulWinds,
                       const MTH_st_Matrix* pstStart)
{
    // A rope of n segments has n + 1 points, so 254 segments reach the limit of 255 points.
    if (!pstOwner || !pstStart || ulSegments >= 255)
        return PHY_C_ucClothNone;
    PHY_st_Cloth* c = NewLaidOutCloth(1, ulSegments + 1, nullptr, ulWinds, pstOwner);
    if (!c)
        return PHY_C_ucClothNone;
    // LayRope takes both the positions and the rest lengths from this spacing, so it is set first.
    c->m_fColumnSpacing = fSpacing;
    LayRope(c, *pstStart);
    const u16 uw = PHY_fn_usAttachClothBodies(s_pstPool, PHY_C_uwNoAttachment, pstOwner, c->m_ucPointCount);
    c->m_uwPointActors = uw;
    AttachCreated(c, uw);
    PlaceAllActors(c, uw);
    return c->m_ucSlot;
}

u8 PHY_fn_ucCreateGrid(GAO_st_GameObject* pstOwner, u32 ulRows, u32 ulColumns, f32 fWidth, f32 fHeight, u32 ulWinds,
                       const MTH_st_Matrix* pstFrame)
{
    if (!pstOwner || !pstFrame)
        return PHY_C_ucClothNone;
    GAO_st_Visual* v = (pstOwner->m_ulIdentityFlags & GAO_C_ulVisual) ? pstOwner->m_pstVisual : nullptr;
    PHY_st_Cloth* c = NewLaidOutCloth(ulRows, ulColumns, v, ulWinds, pstOwner);
    if (!c)
        return PHY_C_ucClothNone;
    // NewLaidOutCloth has refused zero rows and columns, so neither division is by 0.
    c->m_fRowSpacing = fWidth / static_cast<f32>(ulRows);
    c->m_fColumnSpacing = fHeight / static_cast<f32>(ulColumns);
    c->m_ucPinFlags = 0x01;  // column 0 pinned
    LayGrid(c, *pstFrame);
    const u16 uw = PHY_fn_usAttachClothBodies(s_pstPool, PHY_C_uwNoAttachment, pstOwner, c->m_ucPointCount);
    c->m_uwPointActors = uw;
    AttachCreated(c, uw);
    PHY_fn_lRefillClothMesh(c);
    PlaceAllActors(c, uw);
    return c->m_ucSlot;
}

// Makes a rope whose points start on a chain of bones, with rest lengths measured from the pose at
// this moment. It has no sphere actors: its attachment pins point 0 to the first bone and lets the
// points drive the mapped bones.
u8 PHY_fn_ucCreateBoneChain(GAO_st_GameObject* pstObject, u32 ulSegments, u32 ulStartBone)
{
    BoneView v;
    if (!ViewBones(pstObject, &v) || ulSegments >= 255 || ulStartBone >= v.m_ulSkeletonBones)
        return PHY_C_ucClothNone;
    // Each point's bone is the first later bone whose parent is the previous
    // point's: a skeleton without so long a chain makes no cloth.
    u8 aucBones[256];
    aucBones[0] = static_cast<u8>(ulStartBone);
    for (u32 i = 1; i <= ulSegments; ++i) {
        aucBones[i] = GDRV_fn_ucFindNextChildBone(aucBones[i - 1], v.m_pstSkeleton, aucBones[i - 1]);
        // The chain is found before a slot is taken, so a skeleton that is too short leaves the
        // pool unchanged.
        if (aucBones[i] >= v.m_ulSkeletonBones)
            return PHY_C_ucClothNone;
    }
    PHY_st_Cloth* c = NewLaidOutCloth(1, ulSegments + 1, nullptr, 2, pstObject);
    if (!c)
        return PHY_C_ucClothNone;
    const u32 C = c->m_ucPointCount;
    f32 afRest[256];
    for (u32 j = 0; j < C; ++j) {
        const MTH_st_Vector3 pos = BoneWorldPosition(v, aucBones[j]);
        c->m_pstPoints[j].m_astPosition[0] = c->m_pstPoints[j].m_astPosition[1] = pos;
    }
    // A second pass, because each length needs the position of the next point. The last point has
    // none and gets length 0.
    for (u32 j = 0; j < C; ++j) {
        const MTH_st_Vector3 d = j + 1 < C ? Sub(c->m_pstPoints[j + 1].m_astPosition[0], c->m_pstPoints[j].m_astPosition[0])
                                           : MTH_st_Vector3{0, 0, 0};
        afRest[j] = std::sqrt(Dot(d, d));
    }
    LayChain(c, afRest);
    const u16 uw = PHY_fn_usNewBoneLinkAttachment(pstObject, static_cast<u8>(C));
    if (PHY_st_ClothAttachment* e = Entry(s_pstPool, uw)) {
        if (e->m_pucBoneMap)
            std::memcpy(e->m_pucBoneMap, aucBones, C);
        // Must name the point LayChain flags as pinned, since integration leaves that one for the
        // bone to place.
        if (e->m_pucPinned)
            e->m_pucPinned[0] = 0;
    }
    AttachCreated(c, uw);
    return c->m_ucSlot;
}
