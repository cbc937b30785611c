#pragma once
// Controllers that turn bones about one axis. The spine turn spreads a turn
// toward a heading over a chain of bones (pelvis, chest and head, say) about
// the model's up axis (Z), smoothing each joint's angle with a spring and
// limiting the angles softly. The twist share gives a bone a reference
// bone's orientation twisted about one axis by a share of the twist a target
// bone has (a twist bone between upper arm and hand).
#include "engine/animation/skl_controllers.h"
#include "engine/foundation/mth_types.h"
#include "trov/core/trov_types.h"

// A damped spring toward a target angle, stepped by the frame time.
struct SKL_st_AngleSpring {
    f32 m_fStiffness;
    f32 m_fDamping;
    f32 m_fValue;
    f32 m_fVelocity;
};

// One step of time h (0.00001 when h is not positive) toward g; stiffness
// and damping below 0 count as 0 and are bounded by what the step can carry.
void SKL_fn_vStepSpring(SKL_st_AngleSpring* pstSpring, f32 fTarget, f32 fH);
// a up to the knee b, then approaching the ceiling m without reaching it.
f32 SKL_fn_fSoftLimit(f32 fA, f32 fKnee, f32 fCeiling);

class SKL_cl_SpineTurnController : public SKL_cl_JointController {
public:
    enum { C_ulTopSpring, C_ulMidSpring, C_ulEndSpring, C_ulLimitSpring, C_ulSprings };

    SKL_cl_SpineTurnController();
    void vApply(SKL_st_PoseCache* pstCache) override;
    void vMarkBones(SKL_st_PoseCache* pstCache) override;
    // The weight only enables it; the springs carry the transitions. Keeps
    // the frame time for the springs of this pass.
    void vUpdateWeight(f32 fDt) override;
    u32 ulListBones(u8* pucBones, u32 ulRoom) const override;

    // The chain: the end bone below the middle one, the middle below the top.
    void vSetBones(u8 ucTop, u8 ucMid, u8 ucEnd);
    // A direction in the owner's model space.
    void vSetHeading(const MTH_st_Vector3* pstHeading);
    void vSetShares(f32 fTop, f32 fMid, f32 fEndGain);
    // Stiffness k of the four springs; each damping becomes sqrt(k) x 1.6.
    void vSetStiffness(const f32* pfStiffness);
    void vSetTopLimit(f32 fLimit) { m_fTopLimit = fLimit; }

    u8 m_ucTopBone = 255;
    u8 m_ucMidBone = 255;
    u8 m_ucEndBone = 255;
    MTH_st_Vector3 m_stHeading{};
    u32 m_ulHeadingInModel = 0;  // 0: a world direction
    f32 m_fTopShare = 0.35f;
    f32 m_fMidShare = 0.35f;
    f32 m_fEndGain = 1.0f;
    f32 m_fTopLimit = 0.7853982f;
    SKL_st_AngleSpring m_astSpring[C_ulSprings];
    f32 m_fFrameTime = 0.0f;  // of the pass, from the weight step
};

class SKL_cl_TwistShareController : public SKL_cl_JointController {
public:
    void vApply(SKL_st_PoseCache* pstCache) override;
    void vMarkBones(SKL_st_PoseCache* pstCache) override;
    u32 ulListBones(u8* pucBones, u32 ulRoom) const override;

    void vSetBones(u8 ucBone, u8 ucReference, u8 ucTarget);
    // Axis 0-2 (3 and above twist nothing) and the share of the twist not
    // taken (1: none).
    void vSetTwist(u32 ulAxis, f32 fKeep);

    u8 m_ucBone = 255;
    u8 m_ucReferenceBone = 255;
    u8 m_ucTargetBone = 255;
    u8 m_ucAxis = 0;
    f32 m_fKeep = 1.0f;
};
