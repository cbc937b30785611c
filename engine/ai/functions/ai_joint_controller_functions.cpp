/*
 * Turns AI calls into work on the joint controllers of the object being animated. The slot set has
 * to be made first, because creators and setters look it up anew on each call through the current
 * object. A creator makes a controller from its numeric class id, fills it in and hands it to the
 * set, which owns it from then on. A setter fetches the slot's controller, checks its class with a
 * dynamic cast and passes the arguments on. Weight and suspension go to the set without a class
 * check, and the limit angles are written straight into the skeleton, which needs no set.
 */
#include "engine/ai/functions/ai_joint_controller_functions.h"

#include "engine/ai/functions/ai_animation_functions.h"
#include "engine/animation/skl_attachment.h"
#include "engine/animation/skl_controllers.h"
#include "engine/animation/skl_legs.h"
#include "engine/animation/skl_limb.h"
#include "engine/animation/skl_limb_pair.h"
#include "engine/animation/skl_pointing.h"
#include "engine/animation/skl_spine.h"
#include "engine/animation/skl_upper_body.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/gdrv_geometry.h"
#include "engine/graphicdxkit/gdrv_skeleton.h"
#include "engine/world/gao_object.h"
#include "engine/world/gao_store.h"

#include <bit>

namespace {

// Nine keys make up one pelvis pair; the array parameter and the local bone buffer both take their
// size from this.
constexpr u32 kDualLimbKeys = 9;
// Bounds both the angle index and the table number, since each is checked against seven before the
// skeleton is looked at.
constexpr u32 kLimitAngles = 7;
constexpr u32 kLimitTables = 2;  // of the seven the index may name, the skeleton keeps two
constexpr f32 kPi = 3.1415927f;

// Looked up on each call and not kept, because the current object changes between calls. Both an
// object and an actor are needed; without either the answer is null and the callers stop there.
SKL_st_ControllerSet* CurrentSet()
{
    const GAO_st_GameObject* o = AI_fn_pstAnimCurrentObject();
    return o && AI_fn_pstAnimCurrentActor() ? SKL_fn_pstGetControllerSet(o) : nullptr;
}

// Finds the bone in the current object's skeleton. An index is cut to its low 8 bits, so 0x105
// means bone 5, while a key is passed whole because its upper bits count.
u8 Bone(u32 ulBone, bool bIndices)
{
    return SKL_fn_ucControllerBone(AI_fn_pstAnimCurrentObject(), bIndices ? ulBone & 0xFFu : ulBone, bIndices);
}

// The class's new controller, configured, then installed in the slot; the
// set refuses (and destroys it) for a slot past its count or a bone its
// owner's skeleton lacks.
template <class T, class F>
void Create(u16 uwId, u32 ulSlot, F configure)
{
    // Set and class are both looked up before anything is made, so a call that can't succeed
    // allocates nothing.
    SKL_st_ControllerSet* s = CurrentSet();
    const SKL_st_ControllerClass* c = SKL_fn_pstFindControllerClass(uwId);
    if (!s || !c)
        return;
    SKL_cl_JointController* p = c->m_pfnCreate();
    if (!p)
        return;
    // Configuring comes before installing, because the set judges the controller by the bones it
    // already carries. The callback runs inside this call, so the creators' lambdas may capture
    // their arguments by reference.
    if (T* t = dynamic_cast<T*>(p))
        configure(*t);
    // After this call the pointer belongs to the set, which may have destroyed it, so it must not
    // be used again here. The slot is its low 8 bits: 0x102 names slot 2.
    SKL_fn_bInstallController(s, ulSlot & 0xFFu, p);
}

// The controller of the class in the slot; null when the slot is past the
// count, empty or holds another class.
template <class T>
T* Get(u32 ulSlot)
{
    // A null from the set passes through the dynamic cast as null, so callers need one test for an
    // empty slot, a wrong class or no set at all.
    SKL_st_ControllerSet* s = CurrentSet();
    return s ? dynamic_cast<T*>(SKL_fn_pGetController(s, ulSlot & 0xFFu)) : nullptr;
}

}  // namespace

// ---------------------------------------------------------------- the set

void* AI_fn_pJointCreateModifierList(u32 ulCount)
{
    GAO_st_GameObject* o = AI_fn_pstAnimCurrentObject();
    if (!o || !AI_fn_pstAnimCurrentActor())
        return nullptr;
    // The count is cut to 8 bits, so 260 asks for 4 slots and 256 for none.
    SKL_st_ControllerSet* s = SKL_fn_pstCreateControllerSet(o, u8(ulCount));
    return s ? static_cast<void*>(s->m_ppControllers) : nullptr;
}

void AI_fn_vJointSetDrivingObject(GAO_st_GameObject* pstObject)
{
    if (SKL_st_ControllerSet* s = CurrentSet())
        SKL_fn_vSetParentObject(s, pstObject);
}

// Writes one limit angle into the skeleton that the object's geometry points to, not into a
// controller. Whatever else uses that same skeleton sees the new angle too.
bool AI_fn_bJointSetLimitAngle(u32 ulIndex, u32 ulTable, f32 fAngle)
{
    const GAO_st_GameObject* o = AI_fn_pstAnimCurrentObject();
    // The range test is written as a negated "inside", so a NaN angle fails it as well. The object
    // is checked for null, then for being valid, before its flags and visual are read.
    if (ulIndex >= kLimitAngles || ulTable >= kLimitAngles || !(fAngle >= 0.0f && fAngle <= kPi) || !o ||
        !GAO_fn_bIsValidObject(o) || !(o->m_ulIdentityFlags & GAO_C_ulVisual) || !o->m_pstVisual ||
        !o->m_pstVisual->m_pGeometry)
        return false;
    GDRV_st_Skeleton* k = o->m_pstVisual->m_pGeometry->m_pstSkeleton;
    // A skeleton without the table keeps no angle for it.
    if (!k || ulTable >= kLimitTables || ulTable >= k->m_ucRecord7Count || !k->m_paulRecords7)
        return false;
    // The table holds 32-bit words, so the float's bits are stored unchanged: 1.0 goes in as
    // 0x3F800000, not as the integer 1.
    k->m_paulRecords7[ulTable][ulIndex] = std::bit_cast<u32>(fAngle);
    return true;
}

// ---------------------------------------------------------------- creators

void AI_fn_vJointCreateLimbSolver(u32 ulSlot, u32 ulBone1, u32 ulBone2, u32 ulBone3, bool bIndices)
{
    // The id picks the class that the set's factory makes, and the template type must be that same
    // class, or the cast in Create fails and the bones are never set.
    Create<SKL_cl_LimbController>(2471, ulSlot, [&](SKL_cl_LimbController& c) {
        c.vSetBones(Bone(ulBone1, bIndices), Bone(ulBone2, bIndices), Bone(ulBone3, bIndices));
    });
}

void AI_fn_vJointCreateDualLimb(u32 ulSlot, u32 ulBone, bool bIndices)
{
    Create<SKL_cl_LimbPairController>(2472, ulSlot,
                                      [&](SKL_cl_LimbPairController& c) { c.vSetBodyBone(Bone(ulBone, bIndices)); });
}

void AI_fn_vJointCreateBoneAttach(u32 ulSlot, u32 ulBone, GAO_st_GameObject* pstTarget, bool bIndices)
{
    // Create calls the lambda only when there is a current object, so a null target never compares
    // equal to it and isn't taken for the object itself.
    GAO_st_GameObject* o = AI_fn_pstAnimCurrentObject();
    Create<SKL_cl_BoneAttachController>(2482, ulSlot, [&](SKL_cl_BoneAttachController& c) {
        c.vSetOwnerBone(Bone(ulBone, bIndices));
        c.vSetAttached(pstTarget, pstTarget == o);
    });
}

void AI_fn_vJointCreateLookAt(u32 ulSlot, u32 ulBone, u32 ulModeA, u32 ulModeB, bool bIndices)
{
    // The two axis modes keep their low two bits, giving 0 to 3; a 5 acts as 1.
    Create<SKL_cl_LookAtController>(2483, ulSlot, [&](SKL_cl_LookAtController& c) {
        c.vSetBoneAndAxes(Bone(ulBone, bIndices), ulModeA & 3u, ulModeB & 3u);
    });
}

void AI_fn_vJointCreateThreeBone(u32 ulSlot, u32 ulBone1, u32 ulBone2, u32 ulBone3)
{
    // These cells skip the bone lookup and are simply cut to 8 bits, so a bone key must not be
    // passed here.
    Create<SKL_cl_SpineTurnController>(2504, ulSlot, [&](SKL_cl_SpineTurnController& c) {
        c.vSetBones(u8(ulBone1), u8(ulBone2), u8(ulBone3));
    });
}

void AI_fn_vJointCreateTripleBoneWeight(u32 ulSlot, u32 ulBone1, u32 ulBone3, u32 ulBone2, bool bIndices)
{
    // The arguments arrive as bones 1, 3, 2 but are handed on as 1, 2, 3; keep the swap when
    // changing either side.
    Create<SKL_cl_TwistShareController>(2491, ulSlot, [&](SKL_cl_TwistShareController& c) {
        c.vSetBones(Bone(ulBone1, bIndices), Bone(ulBone2, bIndices), Bone(ulBone3, bIndices));
        c.m_fKeep = 1.0f;
    });
}

// The keys are measured whole at the call door by their array type.
void AI_fn_vJointCreateBodySolver(u32 ulSlot, const u32 (*pulKeys)[SKL_C_ulBodyBoneKeys])
{
    // The cells are always keys here, so the solver is told not to read them as indices, and it
    // looks them up on the current object. A null array is handed on as null.
    Create<SKL_cl_BodySolverController>(3180, ulSlot, [&](SKL_cl_BodySolverController& c) {
        c.bSetBones(AI_fn_pstAnimCurrentObject(), pulKeys ? *pulKeys : nullptr, false);
    });
}

void AI_fn_vJointCreateOrientationCopy(u32 ulSlot, u32 ulSource, u32 ulDestination, bool bIndices)
{
    // The call names the source first, the controller takes the destination first.
    Create<SKL_cl_OrientationCopyController>(2496, ulSlot, [&](SKL_cl_OrientationCopyController& c) {
        c.vSet(Bone(ulDestination, bIndices), Bone(ulSource, bIndices));
    });
}

void AI_fn_vJointCreateAim(u32 ulSlot, u32 ulBoneA, u32 ulBoneB, u32 ulMode, bool bIndices)
{
    // The mode keeps its low three bits, 0 to 7, so 9 acts as 1.
    Create<SKL_cl_AimController>(2497, ulSlot, [&](SKL_cl_AimController& c) {
        c.vSet(Bone(ulBoneA, bIndices), Bone(ulBoneB, bIndices), ulMode & 7u);
    });
}

void AI_fn_vJointCreateSecondaryMotion(u32 ulSlot, u32 ulBone, f32 fA, f32 fB, f32 fC, bool bIndices)
{
    Create<SKL_cl_SecondaryMotionController>(2462, ulSlot, [&](SKL_cl_SecondaryMotionController& c) {
        c.vSet(Bone(ulBone, bIndices), fA, fB, fC);
    });
}

void AI_fn_vJointCreateDualLimbB(u32 ulSlot, u32 ulBone, const MTH_st_Vector3* pstVector, f32 fParameter, bool bOption,
                                 bool bIndices)
{
    Create<SKL_cl_BalanceLimbPairController>(2463, ulSlot, [&](SKL_cl_BalanceLimbPairController& c) {
        // Without a vector the controller's own balance direction is passed back to it, which
        // leaves the default in force. It is copied to a local first, so the pointer handed over
        // never aims at the field inside the controller.
        const MTH_st_Vector3 d = pstVector ? *pstVector : c.m_stBalanceDirection;
        c.vSet(Bone(ulBone, bIndices), &d, fParameter, bOption);
    });
}

void AI_fn_vJointCreateLegPlacement(u32 ulSlot, u32 ulKey1, u32 ulKey2, u32 ulKey3, u32 ulKey4, u32 ulKey5)
{
    // The five cells are always keys; there is no index form of this call.
    Create<SKL_cl_LegPlacementController>(3172, ulSlot, [&](SKL_cl_LegPlacementController& c) {
        c.vSetBones(Bone(ulKey1, false), Bone(ulKey2, false), Bone(ulKey3, false), Bone(ulKey4, false),
                    Bone(ulKey5, false));
    });
}

void AI_fn_vJointCreateCentroid(u32 ulSlot)
{
    // Nothing to configure: the controller goes into its slot as its class made it.
    Create<SKL_cl_CentreOfMassController>(2465, ulSlot, [](SKL_cl_CentreOfMassController&) {});
}

// The nine keys are measured whole at the call door by their array type.
void AI_fn_vJointCreateDualLimbC(u32 ulSlot, const u32 (*pulKeys)[kDualLimbKeys])
{
    Create<SKL_cl_PelvisLimbPairController>(2466, ulSlot, [&](SKL_cl_PelvisLimbPairController& c) {
        u8 b[kDualLimbKeys];
        // A null array gives nine times 255, the value for an absent bone, so the buffer is always
        // filled before it is read.
        for (u32 i = 0; i < kDualLimbKeys; ++i)
            b[i] = pulKeys ? Bone((*pulKeys)[i], false) : 255;
        c.vSetBones(b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8]);
    });
}

void AI_fn_vJointCreatePoseSwap(u32 ulSlot)
{
    Create<SKL_cl_PoseSwapController>(3177, ulSlot, [](SKL_cl_PoseSwapController&) {});
}

// ---------------------------------------------------------------- parameters

void AI_fn_vJointSetWeight(u32 ulSlot, f32 fWeight, f32 fTime)
{
    // Goes through the set and not through Get, so it works on a slot of any class.
    if (SKL_st_ControllerSet* s = CurrentSet())
        SKL_fn_vSetControllerWeight(s, ulSlot & 0xFFu, fWeight, fTime);
}

void AI_fn_vJointSetSuspended(u32 ulSlot, bool bSuspended)
{
    if (SKL_st_ControllerSet* s = CurrentSet())
        SKL_fn_vSuspendController(s, ulSlot & 0xFFu, bSuspended);
}

void AI_fn_vJointSetLimbTargetMatrix(u32 ulSlot, const MTH_st_Matrix* pstTarget)
{
    if (auto* c = Get<SKL_cl_LimbController>(ulSlot))
        c->vSetTargetMatrix(pstTarget);
}

void AI_fn_vJointSetLimbTargetObject(u32 ulSlot, GAO_st_GameObject* pstObject, u32 ulBone, bool bIndices)
{
    // The cast comes first, so the bone lookup on the target is skipped when the slot holds no
    // limb controller.
    auto* c = Get<SKL_cl_LimbController>(ulSlot);
    if (!c)
        return;
    // The bone belongs to the target object, so it is looked up in that object's skeleton; Bone()
    // would search the current object's. With a null target the bone is 255.
    const u8 b = pstObject ? SKL_fn_ucControllerBone(pstObject, bIndices ? ulBone & 0xFFu : ulBone, bIndices) : 255;
    c->vSetTargetObject(pstObject, b, pstObject == AI_fn_pstAnimCurrentObject());
}

s32 AI_fn_vJointSetDualLimbBonesA(u32 ulSlot, u32 ulBone1, u32 ulBone2, u32 ulBone3, bool bIndices)
{
    // Asks for the base class, so a pair controller of any class derived from it is accepted. Limb
    // 0 is set here and limb 1 by the B form; both answer 0 whether or not anything was set.
    if (auto* c = Get<SKL_cl_LimbPairBase>(ulSlot))
        c->vSetLimbBones(0, Bone(ulBone1, bIndices), Bone(ulBone2, bIndices), Bone(ulBone3, bIndices));
    return 0;
}

s32 AI_fn_vJointSetDualLimbBonesB(u32 ulSlot, u32 ulBone1, u32 ulBone2, u32 ulBone3, bool bIndices)
{
    if (auto* c = Get<SKL_cl_LimbPairBase>(ulSlot))
        c->vSetLimbBones(1, Bone(ulBone1, bIndices), Bone(ulBone2, bIndices), Bone(ulBone3, bIndices));
    return 0;
}

s32 AI_fn_vJointSetAttachBone(u32 ulSlot, u32 ulBone, bool bIndices)
{
    if (auto* c = Get<SKL_cl_BoneAttachController>(ulSlot))
        c->vSetOwnerBone(Bone(ulBone, bIndices));
    return 0;
}

s32 AI_fn_vJointSetAttachTargetBone(u32 ulSlot, u32 ulBone, bool bIndices)
{
    auto* c = Get<SKL_cl_BoneAttachController>(ulSlot);
    if (!c)
        return 0;
    // An index is stored directly and a key is left to the controller to look up. The bone byte is
    // written before the flag because the flag follows from it: 255 switches the use of an
    // attached bone off, another value switches it on. An index of 0x1FF is cut to 255 and so
    // switches it off.
    if (bIndices) {
        c->m_ucAttachedBone = u8(ulBone);
        c->m_ucAttachBits = c->m_ucAttachedBone == 255 ? u8(c->m_ucAttachBits & ~SKL_cl_BoneAttachController::C_ucUseAttachedBone)
                                                       : u8(c->m_ucAttachBits | SKL_cl_BoneAttachController::C_ucUseAttachedBone);
    } else {
        c->vSetAttachedBone(ulBone);
    }
    return 0;
}

void AI_fn_vJointClearAttachTargetBone(u32 ulSlot)
{
    if (auto* c = Get<SKL_cl_BoneAttachController>(ulSlot))
        c->vClearAttachedBone();
}

void AI_fn_vJointSetAttachTarget(u32 ulSlot, GAO_st_GameObject* pstObject)
{
    // The last argument marks the object attaching to itself, which must not be held as a
    // reference to another object would be.
    if (auto* c = Get<SKL_cl_BoneAttachController>(ulSlot))
        c->vSetAttached(pstObject, pstObject && pstObject == AI_fn_pstAnimCurrentObject());
}

void AI_fn_vJointSetAttachOption(u32 ulSlot, bool bOn)
{
    if (auto* c = Get<SKL_cl_BoneAttachController>(ulSlot)) {
        // Only this bit changes; the others in the byte, such as the attached-bone flag, are kept.
        // The casts bring the int result of the bit operators back to 8 bits.
        constexpr u8 kOption = SKL_cl_BoneAttachController::C_ucPositionOnly;
        c->m_ucAttachBits = u8(bOn ? (c->m_ucAttachBits | kOption) : (c->m_ucAttachBits & ~kOption));
    }
}

void AI_fn_vJointSetAttachOffset(u32 ulSlot, const MTH_st_Matrix* pstOffset)
{
    if (auto* c = Get<SKL_cl_BoneAttachController>(ulSlot))
        c->vSetOffset(pstOffset);
}

void AI_fn_vJointClearAttachOffset(u32 ulSlot)
{
    if (auto* c = Get<SKL_cl_BoneAttachController>(ulSlot))
        c->vClearOffset();
}

void AI_fn_vJointSetLookAtTarget(u32 ulSlot, u32 ulTarget, GAO_st_GameObject* pstObject)
{
    // The bone is given as 255, so a target set this way names an object but no bone on it.
    if (auto* c = Get<SKL_cl_LookAtController>(ulSlot))
        c->vSetTargetObject(ulTarget, pstObject, 255, pstObject && pstObject == AI_fn_pstAnimCurrentObject());
}

void AI_fn_vJointSetLookAtPoint(u32 ulSlot, const MTH_st_Vector3* pstPoint, u32 ulTarget, bool bReplace)
{
    if (auto* c = Get<SKL_cl_LookAtController>(ulSlot))
        c->vSetTargetPoint(ulTarget, pstPoint, bReplace);
}

void AI_fn_vJointSetLookAtBlend(u32 ulSlot, f32 fValue, f32 fTime)
{
    if (auto* c = Get<SKL_cl_LookAtController>(ulSlot))
        c->vSetMix(fValue, fTime);
}

bool AI_fn_bJointLookAtReachedA(u32 ulSlot)
{
    // False can mean that the clamp did not act or that the slot holds no look-at controller; the
    // caller can't tell the two apart.
    const auto* c = Get<SKL_cl_LookAtController>(ulSlot);
    return c && c->bClampActed(0);
}

bool AI_fn_bJointLookAtReachedB(u32 ulSlot)
{
    const auto* c = Get<SKL_cl_LookAtController>(ulSlot);
    return c && c->bClampActed(1);
}

void AI_fn_vJointSetLimbOptions(u32 ulSlot, bool bOptionA, u32 ulMode, u32 ulOptionB)
{
    // The controller takes option B before the mode, the reverse of the call. Option B keeps two
    // bits and the mode four, so a mode of 0x1F acts as 15.
    if (auto* c = Get<SKL_cl_LimbController>(ulSlot))
        c->vSetSolveMode(bOptionA, ulOptionB & 3u, ulMode & 0xFu);
}

void AI_fn_vJointSetDualLimbParams(u32 ulSlot, bool bOptionA, bool bOptionB, f32 fA, f32 fB)
{
    if (auto* c = Get<SKL_cl_LimbPairController>(ulSlot))
        c->vSetFollow(bOptionA, bOptionB, fA, fB);
}

namespace {

// The extra limb of a balance or pelvis pair: bone 1 its extra bone, bones
// 4, 3 and 2 the limb's upper, middle and end bones.
void SetLimbChain(u32 ulSlot, u32 ulLimb, u32 ulBone1, u32 ulBone2, u32 ulBone3, u32 ulBone4, bool bIndices)
{
    // The bones are looked up before the class is known, and reordered: cells 1, 4, 3, 2 become
    // extra, upper, middle and end bone.
    const u8 e = Bone(ulBone1, bIndices), u = Bone(ulBone4, bIndices), m = Bone(ulBone3, bIndices),
             t = Bone(ulBone2, bIndices);
    // The two classes are tried in turn, since both take an extra limb; a slot with neither is
    // left alone.
    if (auto* b = Get<SKL_cl_BalanceLimbPairController>(ulSlot))
        b->vSetExtraLimb(ulLimb, e, u, m, t);
    else if (auto* p = Get<SKL_cl_PelvisLimbPairController>(ulSlot))
        p->vSetExtraLimb(ulLimb, e, u, m, t);
}

}  // namespace

void AI_fn_vJointSetLimbChainA(u32 ulSlot, u32 ulBone1, u32 ulBone2, u32 ulBone3, u32 ulBone4, bool bIndices)
{
    SetLimbChain(ulSlot, 0, ulBone1, ulBone2, ulBone3, ulBone4, bIndices);
}

void AI_fn_vJointSetLimbChainB(u32 ulSlot, u32 ulBone1, u32 ulBone2, u32 ulBone3, u32 ulBone4, bool bIndices)
{
    SetLimbChain(ulSlot, 1, ulBone1, ulBone2, ulBone3, ulBone4, bIndices);
}

void AI_fn_vJointSetLookAtRangeA(u32 ulSlot, u32 ulMode, f32 fMinimum, f32 fMaximum)
{
    if (auto* c = Get<SKL_cl_LookAtController>(ulSlot))
        c->vSetClamp(0, ulMode & 3u, fMinimum, fMaximum);
}

void AI_fn_vJointSetLookAtRangeB(u32 ulSlot, u32 ulMode, f32 fMinimum, f32 fMaximum)
{
    if (auto* c = Get<SKL_cl_LookAtController>(ulSlot))
        c->vSetClamp(1, ulMode & 3u, fMinimum, fMaximum);
}

void AI_fn_vJointSetThreeBonePoint(u32 ulSlot, const MTH_st_Vector3* pstPoint)
{
    if (auto* c = Get<SKL_cl_SpineTurnController>(ulSlot))
        c->vSetHeading(pstPoint);
}

void AI_fn_vJointSetThreeBoneParams(u32 ulSlot, f32 fA, f32 fB, f32 fC)
{
    if (auto* c = Get<SKL_cl_SpineTurnController>(ulSlot))
        c->vSetShares(fA, fB, fC);
}

void AI_fn_vJointSetThreeBoneStiffness(u32 ulSlot, f32 fS1, f32 fS2, f32 fS3, f32 fS4)
{
    // Gathered in argument order, because the controller takes the four values as one array.
    const f32 af[] = {fS1, fS2, fS3, fS4};
    if (auto* c = Get<SKL_cl_SpineTurnController>(ulSlot))
        c->vSetStiffness(af);
}

void AI_fn_vJointSetThreeBoneParamD(u32 ulSlot, f32 fValue)
{
    if (auto* c = Get<SKL_cl_SpineTurnController>(ulSlot))
        c->vSetTopLimit(fValue);
}

void AI_fn_vJointSetTripleWeight(u32 ulSlot, u32 ulBoneFlag, f32 fWeight)
{
    if (auto* c = Get<SKL_cl_TwistShareController>(ulSlot))
        c->vSetTwist(ulBoneFlag & 0xFFu, fWeight);
}

void AI_fn_vJointSetBodyEnd(u32 ulSlot, bool bSet, const MTH_st_Vector3* pstPoint, u32 ulEnd, u32 ulValue)
{
    auto* c = Get<SKL_cl_BodySolverController>(ulSlot);
    if (!c)
        return;
    // The point is used only when setting and the value only when releasing. The value is cut to 8
    // bits, so 300 becomes 44.
    if (bSet)
        c->vSetLookTarget(ulEnd, pstPoint);
    else
        c->vReleaseLookTarget(ulEnd, u8(ulValue));
}

void AI_fn_vJointSetSecondaryVectors(u32 ulSlot, const MTH_st_Vector3* pstRest, const MTH_st_Vector3* pstLimit)
{
    // Both vectors are needed; if one is null the box stays as it was.
    if (auto* c = Get<SKL_cl_SecondaryMotionController>(ulSlot); c && pstRest && pstLimit)
        c->vSetBox(pstRest, pstLimit);
}

void AI_fn_vJointMoveLegPoints(u32 ulSlot, const MTH_st_Vector3* pstA, const MTH_st_Vector3* pstB,
                               const MTH_st_Vector3* pstPointA, const MTH_st_Vector3* pstPointB)
{
    if (auto* c = Get<SKL_cl_LegPlacementController>(ulSlot)) {
        // The argument pairs cross over: the later vector of each leg goes in first and the
        // earlier one last. Swapping them would compile without complaint, as both have the same
        // type.
        c->vSetGround(0, pstPointA, pstA);
        c->vSetGround(1, pstPointB, pstB);
    }
}

void AI_fn_vJointSetLegParam(u32 ulSlot, f32 fValue)
{
    if (auto* c = Get<SKL_cl_LegPlacementController>(ulSlot))
        c->vSetPhase(fValue);
}

void AI_fn_vJointTurnLegPoints(u32 ulSlot, const MTH_st_Vector3* pstPoint, f32 fAngle)
{
    if (auto* c = Get<SKL_cl_LegPlacementController>(ulSlot))
        c->vMovePlants(pstPoint, fAngle);
}

void AI_fn_vJointGetLegReferences(u32 ulSlot, MTH_st_Vector3* pstOutA, MTH_st_Vector3* pstOutB)
{
    // The output vectors are written only when the slot holds a leg controller, so the caller
    // should give them values beforehand.
    if (const auto* c = Get<SKL_cl_LegPlacementController>(ulSlot)) {
        c->vGetGround(0, pstOutA);
        c->vGetGround(1, pstOutB);
    }
}
