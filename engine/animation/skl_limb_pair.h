#pragma once
// Controllers that own two limbs (legs or arms) and move a body bone (the
// pelvis) so that both can reach their targets:
// - the limb pair keeps each limb's end, while AI code has it follow, on the
//   world matrix it had when following began (a planted foot or hand),
//   raises or lowers the body by height offsets, and when a target is out of
//   reach moves the body toward it, letting that correction fade out;
// - the balance pair keeps both feet where the pose puts them while it
//   springs the pelvis toward a balance point over them, with the same
//   correction;
// - the pelvis pair applies the actor's body targets: it turns and moves the
//   pelvis toward the balance centre, lowers it so that both feet reach, and
//   solves each leg toward its foot and contact-bone targets, pivoting the
//   foot about its contact point when the hip cannot reach it.
// The two limbs are made with the pair, stepped by its weight step and
// destroyed with it; their own targets and weights are set through it.
#include "engine/animation/skl_controllers.h"
#include "engine/animation/skl_limb.h"
#include "engine/foundation/mth_types.h"
#include "trov/core/trov_types.h"

class SKL_cl_LimbPairBase : public SKL_cl_JointController {
public:
    SKL_cl_LimbPairBase();
    // Steps both limbs, then the pair; enabled while weight or target is
    // non-zero.
    void vUpdateWeight(f32 fDt) override;
    void vSetTargetWeight(f32 fTarget, f32 fTime) override;
    void vMarkBones(SKL_st_PoseCache* pstCache) override;
    u32 ulListBones(u8* pucBones, u32 ulRoom) const override;

    // Limb 0 (A) or 1 (B): its three bones; the limb no longer blends its
    // target with its end bone.
    void vSetLimbBones(u32 ulLimb, u8 ucUpper, u8 ucMiddle, u8 ucEnd);
    SKL_cl_LimbController* pLimb(u32 ulLimb) { return ulLimb ? &m_stLimbB : &m_stLimbA; }
    // The limb and balance pairs: the time over which a new body correction
    // fades out; restarts the current one at full. The pelvis pair has none.
    void vSetCorrectionFade(f32 fTime);

    SKL_cl_LimbController m_stLimbA;
    SKL_cl_LimbController m_stLimbB;
    u8 m_ucBodyBone = 255;
    u8 m_aucExtraBone[2] = {255, 255};  // the pelvis and balance pairs' foot or toe bones

protected:
    // The second weight channel of the limb and balance pairs: the fade of
    // the body correction.
    struct Correction {
        MTH_st_Vector3 m_stBody = {0, 0, 0};
        f32 m_fTime = 0.0f, m_fTarget = 0.0f, m_fValue = 0.0f;
        f32 m_fFade = 0.0f;
    };
    // Brings the body bone and both limbs' bones up to date; false when one
    // is missing from the cache.
    bool bBonesReady(SKL_st_PoseCache* pstCache);
    // Moves the body bone and the six limb bones by d in model space.
    void vMoveBody(SKL_st_PoseCache* pstCache, const MTH_st_Vector3& d);
    // The reach of both limbs toward their targets, the out-of-reach body
    // correction with its fade, then the solves (B first). False when a
    // solve failed.
    bool bReachAndSolve(SKL_st_PoseCache* pstCache, MTH_st_Matrix* pastTarget, Correction* pstCorrection);

    bool m_bHasCorrection = false;  // the pair steps a correction channel
    Correction* m_pstCorrection = nullptr;
};

class SKL_cl_LimbPairController : public SKL_cl_LimbPairBase {
public:
    enum : u8 {
        C_ucFollowA = 0x01,
        C_ucFollowedA = 0x02,
        C_ucFollowB = 0x04,
        C_ucFollowedB = 0x08,
        C_ucResetCorrection = 0x10,
    };

    SKL_cl_LimbPairController();
    void vApply(SKL_st_PoseCache* pstCache) override;
    void vSetBodyBone(u8 ucBone) { m_ucBodyBone = ucBone; }
    // Which limbs follow their targets, and the height offsets of both.
    void vSetFollow(bool bFollowA, bool bFollowB, f32 fHeightA, f32 fHeightB);
    // The time over which a limb that stops following fades out.
    void vSetFadeOutTime(f32 fTime) { m_fFadeOutTime = fTime; }
    u8 m_ucPairBits = C_ucResetCorrection;
    f32 m_fHeightA = 0.0f, m_fHeightB = 0.0f;
    f32 m_fFadeOutTime = 0.0f;
    f32 m_fObjectHeight = 0.0f;
    Correction m_stCorrection;
};

class SKL_cl_BalanceLimbPairController : public SKL_cl_LimbPairBase {
public:
    enum : u8 { C_ucResetCorrection = 0x01, C_ucOverFeet = 0x02 };

    SKL_cl_BalanceLimbPairController();
    void vApply(SKL_st_PoseCache* pstCache) override;
    // The body bone, the direction gains, the rest distance and whether the
    // balance is measured in the body bone's frame (over the feet).
    void vSet(u8 ucBodyBone, const MTH_st_Vector3* pstDirection, f32 fRestDistance, bool bOverFeet);
    // Limb 0 or 1 with its extra bone, whose model matrix is its target; the
    // limb gets axis mode 3 and end bits 0.
    void vSetExtraLimb(u32 ulLimb, u8 ucExtra, u8 ucUpper, u8 ucMiddle, u8 ucEnd);
    void vSetBalanceGain(f32 fGain) { m_fBalanceGain = fGain; }

    u8 m_ucBalanceBits = C_ucResetCorrection | C_ucOverFeet;
    f32 m_fBalanceGain = 1.0f;
    f32 m_fRestDistance = 0.1f;
    MTH_st_Vector3 m_stBalanceDirection = {0, 0, 1};
    Correction m_stCorrection;
};

class SKL_cl_PelvisLimbPairController : public SKL_cl_LimbPairBase {
public:
    void vApply(SKL_st_PoseCache* pstCache) override;
    // Body bone, then per limb its upper, middle and end bone and its extra
    // (contact) bone.
    void vSetBones(u8 ucBody, u8 ucUpperA, u8 ucMiddleA, u8 ucEndA, u8 ucExtraA, u8 ucUpperB, u8 ucMiddleB, u8 ucEndB,
                   u8 ucExtraB);
    void vSetExtraLimb(u32 ulLimb, u8 ucExtra, u8 ucUpper, u8 ucMiddle, u8 ucEnd);
};

// The hip height at which a leg of the given reach still touches the goal:
// the hip's own height when the goal is within reach, else the goal's
// height plus what the reach leaves over the horizontal distance.
f32 SKL_fn_fReachHeight(const MTH_st_Vector3* pstHip, const MTH_st_Vector3* pstGoal, f32 fReach);
