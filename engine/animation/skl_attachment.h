#pragma once
// Controllers that do not aim bones. The bone attachment places another
// object at a bone of its owner (or at the owner's placement), through an
// offset and so that a chosen bone of the other object lands there; it is the
// only class that changes objects instead of the owner's pose, and the only
// one that also runs on a follower actor. The centre of mass stores the
// weighted centre of the bones the actor's channel values name. Secondary
// motion lets one bone lag behind its animated position by how fast the
// object moves. The pose swap hands each pass the pose of the pass before.
#include "engine/animation/skl_controllers.h"
#include "engine/foundation/mth_types.h"
#include "trov/core/trov_types.h"

struct GAO_st_GameObject;
struct PAR_st_AttachedEffect;

class SKL_cl_BoneAttachController : public SKL_cl_JointController {
public:
    enum : u8 {
        C_ucUseOffset = 0x01,
        C_ucUseAttachedBone = 0x02,
        C_ucPositionOnly = 0x04,
        C_ucAttachedIsOwner = 0x08,  // the attached object is the owner: not held
    };

    // Runs without a finalised pose, and is suspended until an object is set.
    SKL_cl_BoneAttachController();
    ~SKL_cl_BoneAttachController() override;
    void vApply(SKL_st_PoseCache* pstCache) override;
    void vMarkBones(SKL_st_PoseCache* pstCache) override;
    bool bRunsOnFollower() const override { return true; }
    u32 ulListBones(u8* pucBones, u32 ulRoom) const override;

    // The object placed (one reference held, none for the owner); null
    // suspends the controller.
    void vSetAttached(GAO_st_GameObject* pstObject, bool bIsOwner = false);
    // The owner's bone; 255 places at the owner's placement.
    void vSetOwnerBone(u8 ucBone) { m_ucBone = ucBone; }
    // The attached object's bone that lands on the owner's bone, by key; for
    // an object with attached effects, the index of its effect entry. A key
    // the object does not have clears it.
    void vSetAttachedBone(u32 ulKey);
    void vClearAttachedBone();
    void vSetPositionOnly() { m_ucAttachBits |= C_ucPositionOnly; }
    void vSetOffset(const MTH_st_Matrix* pstOffset);
    void vClearOffset() { m_ucAttachBits &= u8(~C_ucUseOffset); }

    GAO_st_GameObject* m_pAttached = nullptr;
    MTH_st_Matrix m_stOffset;
    u8 m_ucBone = 255;
    u8 m_ucAttachedBone = 255;
    u8 m_ucAttachBits = 0;

private:
    // The world matrix the attached object (or its bone) goes to; false when
    // the owner's bone is not in the cache.
    bool bAttachMatrix(SKL_st_PoseCache* pstCache, MTH_st_Matrix* pstW);
    void vPlaceEffectObject(const MTH_st_Matrix* pstW);
    void vPlaceObject(MTH_st_Matrix* pstW);
};

class SKL_cl_CentreOfMassController : public SKL_cl_JointController {
public:
    void vApply(SKL_st_PoseCache* pstCache) override;
    // Marks nothing: it reads what the other controllers of the set marked,
    // and the palette for the rest.
    void vMarkBones(SKL_st_PoseCache*) override {}
};

class SKL_cl_SecondaryMotionController : public SKL_cl_JointController {
public:
    enum : u8 { C_ucTakeLastPosition = 0x01, C_ucBoxActive = 0x02 };
    static constexpr u32 C_ulHistory = 5;

    void vApply(SKL_st_PoseCache* pstCache) override;
    void vMarkBones(SKL_st_PoseCache* pstCache) override;
    // Enabled while the weight or its target is non-zero.
    void vUpdateWeight(f32 fDt) override;
    // Also enables the controller.
    void vSetTargetWeight(f32 fTarget, f32 fTime) override;
    u32 ulListBones(u8* pucBones, u32 ulRoom) const override;

    // The bone, its lag at rest and at the full speed (object displacement
    // per pass) and above.
    void vSet(u8 ucBone, f32 fRestLag, f32 fMovingLag, f32 fFullSpeed);
    // A box around the animated position, in the bone's frame.
    void vSetBox(const MTH_st_Vector3* pstMin, const MTH_st_Vector3* pstMax);

    u8 m_ucBone = 255;
    MTH_st_Vector3 m_stLastPosition{};
    MTH_st_Vector3 m_stBoxMax{0, 0, 1};
    MTH_st_Vector3 m_stBoxMin{0, 0, 1};
    u8 m_ucMotionBits = C_ucTakeLastPosition;
    f32 m_fMovingLag = 0.0f;
    f32 m_fRestLag = 0.0f;
    f32 m_fFullSpeed = 0.0f;
    MTH_st_Vector3 m_astHistory[C_ulHistory] = {};  // oldest first
    u8 m_ucHistoryCount = 0;
};

class SKL_cl_PoseSwapController : public SKL_cl_JointController {
public:
    void vApply(SKL_st_PoseCache* pstCache) override;
    void vMarkBones(SKL_st_PoseCache* pstCache) override;

    u8 m_aucFlags[SKL_C_ulCacheBones];
    MTH_st_Matrix m_astModel[SKL_C_ulCacheBones];
    MTH_st_Matrix m_astLocal[SKL_C_ulCacheBones];
    MTH_st_Matrix m_astInverseModel[SKL_C_ulCacheBones];
    u32 m_bStored = 0;
};
