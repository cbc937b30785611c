#pragma once
// Controllers that turn a single bone in model space: aim (one axis at
// another bone of the skeleton), look-at (toward a point, an object or a
// bone of another object, blended between two targets and clamped in the
// parent's frame) and orientation copy (another bone's model orientation,
// blended by the weight). All three set model rotations only (0x28), so the
// bone stays on its parent and its children follow it at write-back.
//
// The align, cone-clamp and matrix-blend operations are shared with the
// limb classes.
#include "engine/animation/skl_controllers.h"
#include "engine/foundation/mth_types.h"
#include "trov/core/trov_types.h"

struct GAO_st_GameObject;

// Turns the axis row a onto direction d by the shortest arc, carrying rows b
// and c with it, and leaves the three rows orthonormal. Each argument points
// at three floats (a matrix row). False, changing nothing, when a, b or c is
// shorter than 0.0001 or d has no direction.
bool SKL_fn_bAlignAxis(f32* pfA, const MTH_st_Vector3* pstD, f32* pfB, f32* pfC);

// Keeps the direction v, expressed in the rows of M, within a cosine range
// in one plane of M: plane 0 measures from X in the X-Y plane, 1 from Y in
// Y-Z, 2 from Z in X-Z. Outside the range the measured component takes the
// violated limit, the other one keeps its side, and the pair keeps its
// length. Answers whether v was changed; any other plane answers false.
bool SKL_fn_bClampCone(u32 ulPlane, const MTH_st_Matrix* pstFrame, MTH_st_Vector3* pstV, f32 fMinCos, f32 fMaxCos);

// Blend of two affine matrices at t (0 gives A, 1 gives B): translation
// linear, rotation along the shortest arc, row scales linear.
void SKL_fn_vBlendMatrices(const MTH_st_Matrix* pstA, const MTH_st_Matrix* pstB, f32 fT, MTH_st_Matrix* pstOut);

// A bone's world matrix from the palette the object draws with (its bind
// matrix, the palette entry, the placement); false when the object has no
// such bone.
bool SKL_fn_bBoneWorldMatrix(GAO_st_GameObject* pstObject, u8 ucBone, MTH_st_Matrix* pstOut);

class SKL_cl_AimController : public SKL_cl_JointController {
public:
    enum : u8 { C_ucAwayFromTarget = 0x04 };

    void vApply(SKL_st_PoseCache* pstCache) override;
    void vMarkBones(SKL_st_PoseCache* pstCache) override;
    u32 ulListBones(u8* pucBones, u32 ulRoom) const override;
    // The axis code's low 3 bits: axis 0-2 (3 aims nothing), bit 2 away.
    void vSet(u8 ucBone, u8 ucTargetBone, u32 ulAxisCode);

    u8 m_ucAxisBits = 0;
    u8 m_ucBone = 255;
    u8 m_ucTargetBone = 255;
};

class SKL_cl_LookAtController : public SKL_cl_JointController {
public:
    enum : u8 {
        C_ucTarget0IsOwner = 0x10,
        C_ucTarget1IsOwner = 0x20,
        C_ucClamp1Acted = 0x40,
        C_ucClamp2Acted = 0x80,
    };
    static constexpr u8 C_ucNoClampPlane = 3;

    ~SKL_cl_LookAtController() override;
    void vApply(SKL_st_PoseCache* pstCache) override;
    void vMarkBones(SKL_st_PoseCache* pstCache) override;
    void vUpdateWeight(f32 fDt) override;
    u32 ulListBones(u8* pucBones, u32 ulRoom) const override;

    // The turned bone, the looking axis and a second axis that must differ
    // from it (codes 0-2; anything else looks nowhere).
    void vSetBoneAndAxes(u8 ucBone, u32 ulLookAxis, u32 ulSecondAxis);
    // A point, or with an object still set (no detach) its offset in the
    // object's space. Detaching lets go of the object.
    void vSetTargetPoint(u32 ulTarget, const MTH_st_Vector3* pstPoint, bool bDetach);
    // Null suspends the controller until an object is set again. The owner
    // itself is not held (it would hold itself alive).
    void vSetTargetObject(u32 ulTarget, GAO_st_GameObject* pstObject, u8 ucBone, bool bIsOwner);
    // Share of target 0, reached over the time (0: at once).
    void vSetMix(f32 fTarget, f32 fTime);
    // Clamp 0 or 1: plane 0-2 (3 none) and its cosine limits.
    void vSetClamp(u32 ulClamp, u32 ulPlane, f32 fMinCos, f32 fMaxCos);
    bool bClampActed(u32 ulClamp) const;

    u8 m_ucLookBits = 0x81;
    u8 m_ucClampPlanes = 0x0F;
    f32 m_fClamp1Min = -1.0f, m_fClamp1Max = 1.0f;
    f32 m_fClamp2Min = -1.0f, m_fClamp2Max = 1.0f;
    u8 m_ucBone = 255;
    MTH_st_Vector3 m_astTargetPoint[2] = {};
    GAO_st_GameObject* m_apTargetObject[2] = {};
    u8 m_aucTargetBone[2] = {255, 255};
    f32 m_fMixTime = 0.0f;
    f32 m_fMixTarget = 1.0f;
    f32 m_fMix = 1.0f;

private:
    void vDropTarget(u32 ulTarget);
    // The target's point in the owner's model space.
    MTH_st_Vector3 stTargetInModel(const SKL_st_PoseCache* pstCache, u32 ulTarget) const;
};

class SKL_cl_OrientationCopyController : public SKL_cl_JointController {
public:
    void vApply(SKL_st_PoseCache* pstCache) override;
    void vMarkBones(SKL_st_PoseCache* pstCache) override;
    u32 ulListBones(u8* pucBones, u32 ulRoom) const override;
    void vSet(u8 ucBone, u8 ucSourceBone);

    u8 m_ucBone = 255;
    u8 m_ucSourceBone = 255;
};
