/*
 * Moves character controllers through the physics scene and places their owner objects
 * accordingly. Each controller has a record in a table of the world, changed at once, and a
 * runtime controller under the same index, whose creation, placement and resizing are queued as
 * commands. PHY_fn_vMoveControllers notes the starting feet and moves; PHY_fn_vUpdateControllers
 * must follow, since it measures velocity from those feet and then places the owner. Hits reported
 * on the way push bodies and store the ground normal that the next move uses for slopes. The
 * overlap and sweep tests only read this state.
 */
#include "engine/physics/phy_controllers.h"

#include "engine/foundation/eng_clock.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/physics/phy_command_queue.h"
#include "engine/world/gao_identity.h"
#include "engine/world/gao_object.h"
#include "engine/world/gao_store.h"
#include "engine/world/wor_module_records.h"
#include "trov/core/trov_memory.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace {

PHY_cl_ControllerHitReport s_oHitReport;

// Height of the feet below which PHY_fn_vMoveControllers switches a controller off.
constexpr f32 kFallLimit = -1000.0f;

// Commands carry plain 32-bit words, so a float travels as its bit pattern and is not converted:
// 1.0f becomes 0x3F800000.
u32 F(f32 f) { return std::bit_cast<u32>(f); }

PHY_st_Controller* Record(u32 ulIndex)
{
    PHY_st_World* w = PHY_fn_pstGetWorld();
    // The index is checked against the records handed out so far, not the table's capacity. A
    // record without an owner still passes, so callers that need the owner test it themselves.
    if (!w || !w->m_pstControllers || ulIndex >= w->m_ulControllerCount)
        return nullptr;
    return &w->m_pstControllers[ulIndex];
}

u32 Mode(const PHY_st_Controller* c) { return (c->m_ulFlags >> PHY_C_ulCtrlModeShift) & 7; }

bool Finite(const MTH_st_Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

PHY_st_Component* ComponentOf(GAO_st_GameObject* o)
{
    // The dynamics pointer can also lead to a block of another kind, which lacks the instances
    // used here, so anything but a full component counts as none.
    if (!o || !(o->m_ulIdentityFlags & GAO_C_ulDynamics) || !o->m_pstDynamics)
        return nullptr;
    return o->m_pstDynamics->m_ucKind == PHY_C_ucFullComponent ? o->m_pstDynamics : nullptr;
}

// The record whose runtime controller this is; null when none.
PHY_st_Controller* RecordOf(const NxController* pController)
{
    // The test of pController matters: a record whose runtime controller does not exist yet looks
    // up as null, and a null argument would match it.
    PHY_st_World* w = PHY_fn_pstGetWorld();
    for (u32 i = 0; w && pController && i < w->m_ulControllerCount; ++i)
        if (PHY_fn_pGetNxController(w->m_pstControllers[i].m_ulControllerIndex) == pController)
            return &w->m_pstControllers[i];
    return nullptr;
}

void PlaceOwner(GAO_st_GameObject* o, const MTH_st_Vector3& p)
{
    // The flag change comes first because it can alter the placement that the lines below write
    // to. If there is still no placement afterwards, the position is dropped.
    if (!(o->m_ulIdentityFlags & GAO_C_ulPlacement))
        GAO_fn_lChangeIdentityFlags(o, o->m_ulIdentityFlags | GAO_C_ulPlacement);
    if (!o->m_pPlacement)
        return;
    // The matrix flag tells which structure the placement pointer leads to. With a matrix only the
    // translation row is written, so the owner's rotation stays.
    if (o->m_ulIdentityFlags & GAO_C_ulMatrix) {
        MTH_st_Matrix& m = static_cast<GAO_st_MatrixPlacement*>(o->m_pPlacement)->m_stMatrix;
        m.m[3][0] = p.x;
        m.m[3][1] = p.y;
        m.m[3][2] = p.z;
    } else {
        static_cast<GAO_st_PositionPlacement*>(o->m_pPlacement)->m_stPosition = p;
    }
}

MTH_st_Vector3 OwnerPosition(const GAO_st_GameObject* o)
{
    // An owner without a placement counts as standing at the origin.
    if (!o->m_pPlacement || !(o->m_ulIdentityFlags & GAO_C_ulPlacement))
        return {0, 0, 0};
    if (o->m_ulIdentityFlags & GAO_C_ulMatrix) {
        const MTH_st_Matrix& m = static_cast<const GAO_st_MatrixPlacement*>(o->m_pPlacement)->m_stMatrix;
        return {m.m[3][0], m.m[3][1], m.m[3][2]};
    }
    return static_cast<const GAO_st_PositionPlacement*>(o->m_pPlacement)->m_stPosition;
}

// Counts the shapes an overlap meets and notes whether one of them is the
// controller's own.
class OverlapCount : public NxUserEntityReport<NxShape*> {
public:
    explicit OverlapCount(const NxShape* pOwn) : m_pOwn(pOwn) {}
    bool onEvent(NxU32 n, NxShape** pp) override
    {
        // The runtime may deliver its shapes in several batches, so the count and the own-shape
        // mark both accumulate over calls.
        for (NxU32 i = 0; i < n; ++i)
            m_bOwn |= pp[i] == m_pOwn;
        m_ulCount += n;
        // True asks the runtime to go on reporting.
        return true;
    }
    const NxShape* m_pOwn;
    u32 m_ulCount = 0;
    bool m_bOwn = false;
};

NxCapsule TestCapsule(const MTH_st_Vector3& p, f32 fRadius, f32 fHalfHeight, f32 fStepOffset)
{
    // p is the capsule's centre. The lower end is raised by the step offset so that what the
    // controller could step onto does not count, and the radius shrinks by 0.01 so that mere
    // touching does not either. With the centre at z 1, radius 0.5, half height 0.5 and step
    // offset 0.3, the segment runs from 0.8 to 1.5 and the lowest point is at 0.31 instead of 0.
    NxCapsule c;
    c.p0 = NxVec3(p.x, p.y, p.z - fHalfHeight + fStepOffset);
    c.p1 = NxVec3(p.x, p.y, p.z + fHalfHeight);
    c.radius = fRadius - 0.01f;
    return c;
}

}  // namespace

void PHY_fn_vControllerGroupWords(u32 w[4])
{
    // Splits two 64-bit masks into words, high word first: w[0] and w[1] hold the lowest bit of
    // the group field, w[2] and w[3] the whole field. With S 30 and W 5 the field is 31, so w[1]
    // is 1 << 30, w[3] is 0xC0000000 and the three bits that spill over make w[2] 7. W must stay
    // below 32 for the shift to be defined.
    const u32 S = PHY_fn_ucGroupFieldStart();
    const u32 W = PHY_fn_ucGroupFieldWidth();
    const u32 ulField = (1u << W) - 1;
    if (S < 32) {
        w[0] = 0;
        w[1] = 1u << S;
        // S of 0 is a case of its own because shifting a 32-bit word by 32 is undefined.
        w[2] = S == 0 ? 0 : ulField >> (32 - S);
        w[3] = ulField << S;
    } else {
        w[0] = 1u << (S - 32);
        w[1] = 0;
        w[2] = ulField << (S - 32);
        w[3] = 0;
    }
}

PHY_st_Controller* PHY_fn_pCreateController(const MTH_st_Vector3* pFeet, const MTH_st_Vector3* pDims,
                                            GAO_st_GameObject* pOwner, f32 fStepOffset, f32 fSlopeLimit)
{
    PHY_st_World* w = PHY_fn_pstGetWorld();
    if (!w || !pFeet || !pDims || !pOwner)
        return nullptr;
    // The table is made by the first creation. When the allocation fails the pointer stays null,
    // so a later creation tries again.
    if (!w->m_pstControllers) {
        w->m_ucControllerFlag = 1;
        if (!PHY_fn_ppControllerTable(true))
            return nullptr;
        const u32 ulBytes = sizeof(PHY_st_Controller) * PHY_C_ulControllerSlots;
        w->m_pstControllers = static_cast<PHY_st_Controller*>(ENG_fn_pAlignedAlloc16(ulBytes));
        if (!w->m_pstControllers)
            return nullptr;
        // The zeroes matter beyond the owner test: the flags set below keep the upper bits they
        // find in the record.
        std::memset(w->m_pstControllers, 0, ulBytes);
        w->m_ulControllerCount = 0;
    }
    u32 i = 0;
    // The first record without an owner is reused, else one is appended. With owners in 0 and 2 of
    // three records, the new controller gets index 1 and the count stays 3.
    while (i < w->m_ulControllerCount && w->m_pstControllers[i].m_pstOwner)
        ++i;
    // Every record in use: the creation is refused, nothing is queued.
    if (i >= PHY_C_ulControllerSlots)
        return nullptr;
    if (i == w->m_ulControllerCount)
        ++w->m_ulControllerCount;
    PHY_st_Controller* c = &w->m_pstControllers[i];
    c->m_pstOwner = pOwner;
    c->m_fRadius = pDims->x / 2;
    c->m_fSecondExtent = pDims->y / 2;
    // The half height covers only the segment between the two cap centres, so z must not be less
    // than x. Dimensions of x 1 and z 2 give radius 0.5 and half height 0.5, together half the
    // full height.
    c->m_fHalfHeight = (pDims->z - pDims->x) / 2;
    c->m_stGroundNormal = {0, 0, 1};
    c->m_ucKind = 2;
    c->m_fGravityScale = 1.0f;
    // The two masks together cover the low nine bits, so these start the same in a fresh and in a
    // reused record; higher bits keep their former state.
    c->m_ulFlags = (c->m_ulFlags & ~0x171u) | 0x8E;
    c->m_fVerticalSpeed = 0;
    c->m_ulControllerIndex = i;
    c->m_stMotion = c->m_stSpin = c->m_stVelocity = c->m_stOffset = {0, 0, 0};
    // Filled in before the runtime controller exists, so PHY_fn_bSweepControllers can already meet
    // the new controller at its feet.
    c->m_stStartFeet = c->m_stMovedFeet = *pFeet;
    NxVec3 g(0, 0, 0);
    if (w->m_pScene)
        w->m_pScene->getGravity(g);
    c->m_stGravity = {g.x, g.y, g.z};
    c->m_fPushStrength = 10.0f;
    c->m_fStepOffset = fStepOffset;
    c->m_ulAttachMode = c->m_ulPendingAttachMode = 0;
    PHY_fn_vControllerGroupWords(c->m_aulGroupWords);
    if (PHY_st_Component* p = ComponentOf(pOwner))
        p->m_stInstances.m_pstController = c;
    // The runtime wants the centre, hence half the full height on top of the feet: feet at z 0 and
    // a height of 2 give 1. Until the command has run, looking up the runtime controller can give
    // null.
    const u32 aulArgs[10] = {i,
                             F(pFeet->x),
                             F(pFeet->y),
                             F(pFeet->z + pDims->z / 2),
                             F(c->m_fRadius),
                             F(c->m_fSecondExtent),
                             F(c->m_fHalfHeight),
                             F(fStepOffset),
                             F(fSlopeLimit),
                             2};
    PHY_fn_lAddCommand(PHY_fn_pstGetCommandQueue(), 0, aulArgs, sizeof aulArgs);
    return c;
}

s32 PHY_fn_lSetControllerPosition(const MTH_st_Vector3* pFeet, u32 ulIndex)
{
    PHY_st_Controller* c = Record(ulIndex);
    if (!c || !pFeet)
        return 0;
    // Leaving the in-air state makes the next move restart the vertical speed instead of carrying
    // on with that of an earlier fall.
    c->m_ulFlags &= ~PHY_C_ulCtrlInAir;
    const u32 aulArgs[4] = {ulIndex, F(pFeet->x), F(pFeet->y), F(pFeet->z + c->m_fHalfHeight + c->m_fRadius)};
    return PHY_fn_lAddCommand(PHY_fn_pstGetCommandQueue(), 2, aulArgs, sizeof aulArgs);
}

s32 PHY_fn_lResizeController(const MTH_st_Vector3* pDims, u32 ulIndex)
{
    PHY_st_Controller* c = Record(ulIndex);
    if (!c || !pDims)
        return 0;
    f32 fOffset = 0;
    // Kind 2 has round caps, so its radius is taken off the half height. The offset must be worked
    // out before the record is overwritten: going from radius 0.5 and half height 0.5 to
    // dimensions x 1, z 3 gives 1.5 - 1.0, and the centre rises by 0.5.
    if (c->m_ucKind == 2) {
        const f32 fRadius = pDims->x / 2, fHalf = (pDims->z - pDims->x) / 2;
        // Keeps the feet where they are.
        fOffset = (fHalf + fRadius) - (c->m_fHalfHeight + c->m_fRadius);
        c->m_fRadius = fRadius;
        c->m_fSecondExtent = pDims->y / 2;
        c->m_fHalfHeight = fHalf;
    } else {
        // Other kinds store half of z unreduced, and their offset stays 0.
        c->m_fRadius = pDims->x / 2;
        c->m_fSecondExtent = pDims->y / 2;
        c->m_fHalfHeight = pDims->z / 2;
    }
    const u32 aulArgs[8] = {ulIndex, c->m_ucKind, F(c->m_fRadius), F(c->m_fSecondExtent), F(c->m_fHalfHeight), 0, 0,
                            F(fOffset)};
    return PHY_fn_lAddCommand(PHY_fn_pstGetCommandQueue(), 3, aulArgs, sizeof aulArgs);
}

s32 PHY_fn_lGetControllerFootPosition(u32 ulIndex, PHY_st_World*, MTH_st_Vector3* pOut)
{
    // The result is cleared before any test, so the caller gets a zero vector when the record or
    // the runtime controller is missing. Only a missing record shows in the return value, as -2;
    // otherwise that is the kind less 2, so 0 for kind 2.
    PHY_st_Controller* c = Record(ulIndex);
    NxController* pc = c ? PHY_fn_pGetNxController(c->m_ulControllerIndex) : nullptr;
    *pOut = {0, 0, 0};
    if (!c)
        return -2;
    if (pc) {
        const NxExtendedVec3& p = pc->getPosition();
        *pOut = {static_cast<f32>(p.x), static_cast<f32>(p.y), static_cast<f32>(p.z)};
        if (c->m_ucKind == 2)
            pOut->z -= c->m_fRadius + c->m_fHalfHeight;
    }
    return static_cast<s32>(c->m_ucKind) - 2;
}

bool PHY_fn_bControllerOverlapTest(u32 ulIndex)
{
    PHY_st_World* w = PHY_fn_pstGetWorld();
    PHY_st_Controller* c = Record(ulIndex);
    if (!w || !w->m_pScene || !c || !c->m_pstOwner)
        return false;
    MTH_st_Vector3 p;
    PHY_fn_lGetControllerFootPosition(ulIndex, w, &p);
    // Back from the feet to the centre, which TestCapsule expects.
    p.z += c->m_fRadius + c->m_fHalfHeight;
    const NxU32 n = w->m_pScene->overlapCapsuleShapes(TestCapsule(p, c->m_fRadius, c->m_fHalfHeight, c->m_fStepOffset),
                                                      NX_ALL_SHAPES, 0, nullptr, nullptr, c->m_ulActiveGroups,
                                                      nullptr, true);
    const u8 ucOwn = PHY_fn_ucGroupFromMask(c->m_aulGroupWords[2], c->m_aulGroupWords[3]);
    // The controller's own capsule lies in the tested space. When its group is among the active
    // ones it is counted too, and only a second shape means an overlap. The comparison with 32
    // keeps the shift defined.
    const bool bSelf = ucOwn < 32 && (c->m_ulActiveGroups & (1u << ucOwn));
    return bSelf ? n > 1 : n > 0;
}

bool PHY_fn_lControllerOverlapTest(u32 ulIndex, const MTH_st_Vector3* pPosition, const MTH_st_Vector3* pDims,
                                   const u64* pCollides, const u64* pIs)
{
    PHY_st_World* w = PHY_fn_pstGetWorld();
    PHY_st_Controller* c = Record(ulIndex);
    NxController* pc = c ? PHY_fn_pGetNxController(c->m_ulControllerIndex) : nullptr;
    if (!w || !w->m_pScene || !c || !c->m_pstOwner || c->m_ucKind != 2 || !pc)
        return false;
    MTH_st_Vector3 p;
    // A given position is taken as the capsule's centre, not its feet; only the controller's own
    // position needs raising.
    if (pPosition) {
        p = *pPosition;
    } else {
        PHY_fn_lGetControllerFootPosition(ulIndex, w, &p);
        p.z += c->m_fRadius + c->m_fHalfHeight;
    }
    f32 fRadius = c->m_fRadius, fHalf = c->m_fHalfHeight;
    if (pDims) {
        fRadius = pDims->x / 2;
        fHalf = (pDims->z - pDims->x) / 2;
    }
    const u32* g = c->m_aulGroupWords;
    NxGroupsMask m;
    // Each 64-bit mask goes in low word first, whereas the record keeps its words high first, so
    // the defaults are read in reverse order.
    m.bits0 = pIs ? static_cast<u32>(*pIs) : g[3];
    m.bits1 = pIs ? static_cast<u32>(*pIs >> 32) : g[2];
    m.bits2 = pCollides ? static_cast<u32>(*pCollides) : g[1];
    m.bits3 = pCollides ? static_cast<u32>(*pCollides >> 32) : g[0];
    NxActor* a = pc->getActor();
    const NxShape* pOwn = a && a->getNbShapes() ? a->getShapes()[0] : nullptr;
    OverlapCount oCount(pOwn);
    // All shape groups are admitted here, leaving the selection to the mask.
    w->m_pScene->overlapCapsuleShapes(TestCapsule(p, fRadius, fHalf, c->m_fStepOffset), NX_ALL_SHAPES, 0, nullptr,
                                      &oCount, 0xFFFFFFFF, &m, true);
    const u8 ucOwn = PHY_fn_ucGroupFromMask(g[2], g[3]);
    const bool bSelf = ucOwn < 32 && (c->m_ulActiveGroups & (1u << ucOwn));
    // The own shape is discounted only if the query really met it and its group is active;
    // otherwise a single shape is enough.
    return bSelf && oCount.m_bOwn ? oCount.m_ulCount > 1 : oCount.m_ulCount > 0;
}

bool PHY_fn_bSweepControllers(const MTH_st_Vector3* pStart, const MTH_st_Vector3* pEnd, MTH_st_Vector3* pOut,
                              GAO_st_GameObject* const* ppIgnore, u32 ulCount)
{
    PHY_st_World* w = PHY_fn_pstGetWorld();
    *pOut = *pEnd;
    if (!w || !w->m_pstControllers)
        return false;
    const NxVec3 a(pStart->x, pStart->y, pStart->z), b(pEnd->x, pEnd->y, pEnd->z);
    const NxVec3 d = b - a;
    const f32 fLen2 = d.dot(d);
    // Starts above the squared length of the segment, so a hit at its very end still counts
    // despite rounding.
    f32 fBest = fLen2 + 5.0f;
    bool bHit = false;
    for (u32 i = 0; i < w->m_ulControllerCount; ++i) {
        const PHY_st_Controller& c = w->m_pstControllers[i];
        if (!c.m_pstOwner)
            continue;
        bool bIgnored = false;
        for (u32 k = 0; k < ulCount && ppIgnore && !bIgnored; ++k)
            bIgnored = ppIgnore[k] == c.m_pstOwner;
        if (bIgnored)
            continue;
        // Each controller is treated as a sphere that encloses its whole capsule, placed by the
        // feet noted at its last move or creation. Hits beside a slim capsule are therefore
        // possible.
        const f32 R = c.m_fRadius + c.m_fHalfHeight;
        const NxVec3 centre(c.m_stStartFeet.x, c.m_stStartFeet.y, c.m_stStartFeet.z + R);
        // The first point of the segment inside the sphere.
        const NxVec3 m = a - centre;
        // Half-coefficient form of the quadratic for the distance to the centre being R. From x 0
        // to 10 with a sphere of radius 1 at x 5, fB is -50, fC 24 and the discriminant 100, so t
        // is (50 - 10) / 100 = 0.4 and the hit lies at x 4.
        const f32 fB = m.dot(d), fC = m.dot(m) - R * R;
        // A segment of no length would divide by zero below; it hits only when its point is inside
        // the sphere.
        if (fLen2 <= 0) {
            if (fC <= 0 && 0 < fBest) {
                fBest = 0;
                *pOut = *pStart;
                bHit = true;
            }
            continue;
        }
        const f32 fDisc = fB * fB - fLen2 * fC;
        if (fDisc < 0)
            continue;
        f32 t = (-fB - std::sqrt(fDisc)) / fLen2;
        // A negative root means the sphere was entered before the start: starting inside counts as
        // a hit at 0, while a sphere behind the start gets -1 and is rejected.
        if (t < 0)
            t = fC <= 0 ? 0 : -1;
        if (t < 0 || t > 1)
            continue;
        const NxVec3 q = a + d * t;
        const f32 fDist2 = (q - a).dot(q - a);
        if (fDist2 < fBest) {
            fBest = fDist2;
            *pOut = {q.x, q.y, q.z};
            bHit = true;
        }
    }
    return bHit;
}

void PHY_fn_vMoveControllers(f32 fDt)
{
    PHY_st_World* w = PHY_fn_pstGetWorld();
    if (!w || !w->m_pstControllers)
        return;
    for (u32 i = 0; i < w->m_ulControllerCount; ++i) {
        PHY_st_Controller* c = &w->m_pstControllers[i];
        if (!(c->m_ulFlags & PHY_C_ulCtrlActive) || !c->m_pstOwner || !(c->m_ulFlags & PHY_C_ulCtrlEnabled) ||
            !(c->m_pstOwner->m_ucActivityFlags & GAO_C_ucActive))
            continue;
        // Must be taken before the move, as the velocity is later measured from here.
        PHY_fn_lGetControllerFootPosition(i, w, &c->m_stStartFeet);
        if (c->m_stStartFeet.z < kFallLimit) {
            c->m_ulFlags &= ~PHY_C_ulCtrlEnabled;
            continue;
        }
        MTH_st_Vector3 d = c->m_stMotion;
        f32 a = 1.0f;
        // The mode says what the motion vector is: a speed scaled by the step or by the world's
        // frame time, a displacement used as it stands, or a target. The factor applies to x and y
        // only; height goes through the vertical speed.
        switch (Mode(c)) {
        case 0: a = fDt; break;
        case 1: a = w->m_fFrameTime; break;
        case 2:
        case 3: break;
        case 4:
        case 5:
            // The motion vector is a target point.
            d = {d.x - c->m_stStartFeet.x, d.y - c->m_stStartFeet.y, d.z - c->m_stStartFeet.z};
            break;
        default: d = {0, 0, 0}; break;  // no producer asks for modes 6 and 7
        }
        if (!Finite(d))
            d = {0, 0, 0};
        // In the air gravity adds up from step to step. On the ground the speed is set anew to one
        // step's worth, which keeps pressing the controller down so that the contact below is
        // found again.
        const bool bInAir = c->m_ulFlags & PHY_C_ulCtrlInAir;
        if (bInAir)
            c->m_fVerticalSpeed += c->m_stGravity.z * fDt;
        else
            c->m_fVerticalSpeed = c->m_fGravityScale * c->m_stGravity.z * fDt;
        // An upward motion starts a jump only from the ground, with d.z taken as a speed. A d.z of
        // 5 and a step of 0.02 rise by 0.1; under gravity of -10 the next step's speed is 4.8.
        if (d.z > 1e-6f && !bInAir) {
            c->m_ulFlags |= PHY_C_ulCtrlInAir;
            c->m_fVerticalSpeed = d.z;
        }
        NxController* pc = PHY_fn_pGetNxController(c->m_ulControllerIndex);
        if (!pc)
            continue;
        const MTH_st_Vector3& n = c->m_stGroundNormal;
        // Positive when the motion runs against the horizontal part of the normal, that is uphill.
        // With normal (-0.707, 0, 0.707) and a move of 0.1 along x it is 0.05, added to the step
        // offset. The offset is set on each move, so an earlier slope's addition does not linger.
        const f32 h = -(n.x * d.x * a + n.y * d.y * a) * n.z;
        pc->setStepOffset(h > 0 ? c->m_fStepOffset + h : c->m_fStepOffset);
        // Runtime controllers cache nearby geometry and must be told of new static actors. The
        // flag is cleared after the loop, so it reaches each controller moved in this pass.
        if (w->m_ucStaticActorsCreated)
            pc->reportSceneChanged();
        NxU32 ulFlags = 0;
        pc->move(NxVec3(d.x * a, d.y * a, c->m_fVerticalSpeed * fDt), c->m_ulActiveGroups, 0.00001f, ulFlags, 1.0f);
        if (ulFlags & NXCC_COLLISION_DOWN) {
            c->m_ulFlags &= ~PHY_C_ulCtrlInAir;
        } else {
            // Without ground the normal points straight up again, which makes the slope addition
            // of the next move zero.
            c->m_ulFlags |= PHY_C_ulCtrlInAir;
            c->m_stGroundNormal = {0, 0, 1};
        }
        c->m_ulCollisionFlags = ulFlags;
    }
    w->m_ucStaticActorsCreated = 0;
}

void PHY_fn_vUpdateControllers(f32 fDt)
{
    PHY_st_World* w = PHY_fn_pstGetWorld();
    if (!w || !w->m_pstControllers)
        return;
    if (ControllerManager* m = PHY_fn_pGetControllerManager())
        m->updateControllers();
    for (u32 i = 0; i < w->m_ulControllerCount; ++i) {
        PHY_st_Controller* c = &w->m_pstControllers[i];
        if (!c->m_pstOwner || !(c->m_ulFlags & PHY_C_ulCtrlEnabled))
            continue;
        MTH_st_Vector3 p;
        if (c->m_ulFlags & PHY_C_ulCtrlPositionSet) {
            // A placed controller has not moved: no velocity is measured.
            c->m_ulFlags &= ~PHY_C_ulCtrlPositionSet;
            p = c->m_stStartFeet;
            c->m_stVelocity = {0, 0, 0};
        } else {
            PHY_fn_lGetControllerFootPosition(i, w, &c->m_stMovedFeet);
            p = c->m_stMovedFeet;
            // With a step of zero the last velocity stays, and nothing is divided by zero.
            if (fDt > 0)
                c->m_stVelocity = {(p.x - c->m_stStartFeet.x) / fDt, (p.y - c->m_stStartFeet.y) / fDt,
                                   (p.z - c->m_stStartFeet.z) / fDt};
        }
        const u32 ulMode = c->m_ulAttachMode & 7;
        // Mode 3 takes the attach point relative to the owner's present position, mode 5 as a
        // world position. The offset is what separates the feet from it, so the owner lands on the
        // point itself: feet at x 2 and a target of 5 give 3. Other modes keep the offset they
        // find.
        if (ulMode == 3 || ulMode == 5) {
            MTH_st_Vector3 t = c->m_stAttach;
            if (ulMode == 3) {
                const MTH_st_Vector3 o = OwnerPosition(c->m_pstOwner);
                t = {o.x + t.x, o.y + t.y, o.z + t.z};
            }
            c->m_stOffset = {t.x - p.x, t.y - p.y, t.z - p.z};
        }
        // A pending request becomes current only now, so it acts in the next update, and clearing
        // it limits it to that one unless it is renewed.
        c->m_ulAttachMode = c->m_ulPendingAttachMode & 7;
        c->m_stAttach = c->m_stPendingAttach;
        c->m_ulPendingAttachMode = 0;
        PlaceOwner(c->m_pstOwner, {p.x + c->m_stOffset.x, p.y + c->m_stOffset.y, p.z + c->m_stOffset.z});
        GAO_st_GameObject* o = c->m_pstOwner;
        // Spin needs a matrix to turn; an owner with a bare position is only moved.
        if ((o->m_ulIdentityFlags & GAO_C_ulMatrix) && o->m_pPlacement) {
            MTH_st_Matrix* m = &static_cast<GAO_st_MatrixPlacement*>(o->m_pPlacement)->m_stMatrix;
            if (c->m_stSpin.x != 0)
                MTH_fn_vPostRotateX(m, c->m_stSpin.x * fDt);
            if (c->m_stSpin.y != 0)
                MTH_fn_vPostRotateY(m, c->m_stSpin.y * fDt);
            if (c->m_stSpin.z != 0)
                MTH_fn_vPostRotateZ(m, c->m_stSpin.z * fDt);
        }
    }
}

// ---------------------------------------------------------------- hits
NxUserControllerHitReport* PHY_fn_pControllerHitReport() { return &s_oHitReport; }

NxControllerAction PHY_cl_ControllerHitReport::onShapeHit(const NxControllerShapeHit& h)
{
    PHY_fn_vOnShapeHit(h);
    // The push is applied by PHY_fn_vOnShapeHit, so the runtime is told not to add its own.
    return NX_ACTION_NONE;
}

void PHY_fn_vOnShapeHit(const NxControllerShapeHit& h)
{
    // A shape without a record, or whose owner has no full component, ends the handling here: it
    // is not pushed and leaves the ground normal alone.
    auto* r = h.shape ? static_cast<PHY_st_ShapeRecord*>(h.shape->userData) : nullptr;
    PHY_st_Component* p = r ? ComponentOf(r->m_pstOwner) : nullptr;
    if (!p)
        return;
    PHY_st_Controller* c = RecordOf(h.controller);
    NxActor& a = h.shape->getActor();
    if ((p->m_stInstances.m_ucInstanceFlags & 1) && a.isDynamic() && !a.readBodyFlag(NX_BF_KINEMATIC)) {
        auto* b = static_cast<PHY_st_BodyRecord*>(a.userData);
        // Kept as frame + 1, so that a body never pushed matches no frame.
        const u32 ulFrame = static_cast<u32>(ENG_fn_pdGetClock()->m_ullFrameCounter) + 1;
        // The weaker of the controller's strength and the body's limit wins: 10 against a limit of
        // 4 pushes with 4.
        f32 fStrength = std::min(c ? c->m_fPushStrength : 10.0f, b ? b->m_fPushLimit : 100000.0f);
        // One push per body per frame, however many substeps meet it.
        if (b && b->m_ulPushFrame == ulFrame)
            fStrength = 0;
        if (b)
            b->m_ulPushFrame = ulFrame;
        a.wakeUp(0.4f);
        a.addForce(h.dir * fStrength, NX_IMPULSE, true);
    }
    // Only a hit from straight downward motion tells of the ground. The threshold of 0.86 admits
    // surfaces tilted up to about 30 degrees, so steeper ones never become the ground normal.
    if (h.dir.x == 0 && h.dir.y == 0 && h.dir.z < 0 && h.worldNormal.z > 0.86f) {
        PHY_st_World* w = PHY_fn_pstGetWorld();
        for (u32 i = 0; w && w->m_pstControllers && i < w->m_ulControllerCount; ++i)
            if (PHY_fn_pGetNxController(w->m_pstControllers[i].m_ulControllerIndex) == h.controller)
                w->m_pstControllers[i].m_stGroundNormal = {h.worldNormal.x, h.worldNormal.y, h.worldNormal.z};
    }
}
