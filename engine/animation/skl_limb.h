#pragma once
// The two-bone limb: upper, middle and end bone (thigh, shin, foot or upper
// arm, forearm, hand) bent so that the end bone reaches a target matrix. The
// middle joint is placed by the law of cosines in a bend plane, the two
// segment bones are re-aimed along the new segments, and the end bone takes
// as much of the target's orientation as its end bits ask.
//
// The target is a matrix given by AI code or the world matrix of a bone (or
// the placement) of another object. The limb-pair classes embed two limbs
// and drive them through the reach clamp and the solve below with targets of
// their own.
#include "engine/animation/skl_controllers.h"
#include "engine/foundation/mth_types.h"
#include "trov/core/trov_types.h"

struct GAO_st_GameObject;

class SKL_cl_LimbController : public SKL_cl_JointController {
public:
    enum : u8 {
        C_ucBlendTarget = 0x01,    // the target is blended with the end bone by the weight
        C_ucTargetIsOwner = 0x02,  // the target object is the owner (no reference held)
        C_ucAxisModeMask = 0x0C,   // bits 2-3: which rows are aimed along the segments
        C_ucBendInPose = 0x10,     // bend in the plane of the current pose
    };
    static constexpr u32 C_ulAxisModeShift = 2;

    SKL_cl_LimbController();
    ~SKL_cl_LimbController() override;
    void vApply(SKL_st_PoseCache* pstCache) override;
    void vMarkBones(SKL_st_PoseCache* pstCache) override;
    // Enabled while the weight or its target is non-zero.
    void vUpdateWeight(f32 fDt) override;
    // Also enables the controller.
    void vSetTargetWeight(f32 fTarget, f32 fTime) override;
    u32 ulListBones(u8* pucBones, u32 ulRoom) const override;

    void vSetBones(u8 ucUpper, u8 ucMiddle, u8 ucEnd);
    // A world matrix; lets go of any target object.
    void vSetTargetMatrix(const MTH_st_Matrix* pstTarget);
    // The object's bone (255: its placement) becomes the target. The owner
    // itself is not held (it would hold itself alive). Null drops the object
    // and keeps the last target matrix.
    void vSetTargetObject(GAO_st_GameObject* pstObject, u8 ucBone, bool bIsOwner);
    // Bend in the pose's plane or from a pole, the axis mode (0-3) and the low
    // four end bits.
    void vSetSolveMode(bool bBendInPose, u32 ulAxisMode, u32 ulEndBits);
    // All three bones lie in the cache.
    bool bBonesInCache(const SKL_st_PoseCache* pstCache) const;
    u32 ulAxisMode() const { return (m_ucLimbBits & C_ucAxisModeMask) >> C_ulAxisModeShift; }

    // The target in the owner's model space: refreshed from the target object
    // when one is set, then blended from the end bone by the weight when the
    // blend bit asks.
    void vTargetInModel(SKL_st_PoseCache* pstCache, MTH_st_Matrix* pstT);

    MTH_st_Matrix m_stTarget;              // world; identity at creation
    MTH_st_Vector3 m_stBendDirection{};    // last usable bend direction
    GAO_st_GameObject* m_pTargetObject = nullptr;
    u8 m_ucTargetObjectBone = 255;
    MTH_st_Matrix m_stEndWorld;            // the end bone in the world after the last solve
    u8 m_ucUpperBone = 255;
    u8 m_ucMiddleBone = 255;
    u8 m_ucEndBone = 255;
    u8 m_ucLimbBits = C_ucBlendTarget | C_ucBendInPose;
    // Bit 0: the end bone's row lengths come from the target (else its own);
    // bits 1-3: it takes row 0, 1, 2 from the target (else keeps its own).
    u8 m_ucEndBits = 0x0F;

private:
    void vDropTargetObject();
};

// A world matrix in the owner's model space: the owner's position taken off
// and its turn undone.
void SKL_fn_vWorldToModel(const SKL_st_PoseCache* pstCache, const MTH_st_Matrix* pstWorld, MTH_st_Matrix* pstModel);

// Brings T's position within reach of the limb's upper bone: beyond a + b it
// is pulled onto a + b, closer than |a - b| pushed out to |a - b|, both along
// the line from the upper bone. Answers whether it was beyond reach, with the
// pull (new position - old) in pstPull; zero otherwise.
bool SKL_fn_bClampLimbReach(SKL_st_PoseCache* pstCache, const SKL_cl_LimbController* pLimb, MTH_st_Matrix* pstT,
                            MTH_st_Vector3* pstPull);

// Solves the limb toward T (model space, within reach). On success the three
// bones take their new model matrices, flagged 0x38, and the limb records its
// end bone's world matrix. False, changing nothing, for a segment of 0.001 or
// less, a target on the upper bone or no usable bend plane.
bool SKL_fn_bSolveLimb(SKL_st_PoseCache* pstCache, SKL_cl_LimbController* pLimb, const MTH_st_Matrix* pstT);

// Keeps row k (normalised) of the three rows and rebuilds the other two from
// it by cross products, the better-conditioned pair first. False, changing
// nothing, when row k is null or parallel to both others.
bool SKL_fn_bOrthogonalizeAround(MTH_st_Vector3* pstRows, u32 ulKept);
