#pragma once
// Leg placement turns a walking animation into foot-planting targets. From
// the vectors the animation's vector tracks deliver each frame (the actor's
// channel vectors), a gait phase AI code advances, and ground points and
// normals AI code gives per leg, it decides for each of two legs whether the
// foot is planted or swinging, keeps planted feet in place, tilts feet to the
// ground and places the pelvis over the feet. It changes no bone: it writes
// the actor's six body targets, which the pelvis-and-legs controller applies
// later in the same pass.
#include "engine/animation/skl_controllers.h"
#include "engine/foundation/mth_types.h"
#include "trov/core/trov_types.h"

struct SKL_st_LegState {
    u8 m_ucContactBone;  // the toe, whose orientation goes to body target 3 or 5
    u8 m_ucFootBone;     // whose orientation goes to body target 2 or 4
    MTH_st_Vector3 m_stPlant;
    MTH_st_Vector3 m_stPreviousPlant;  // before the last lift
    MTH_st_Vector3 m_stStride;         // ground point + track foot point + swing end
    MTH_st_Vector3 m_stGround;
    MTH_st_Quaternion m_stPlantOrientation;  // kept while planted
    MTH_st_Quaternion m_stGroundTilt;        // up to the ground normal, at most 45 degrees
    f32 m_fPlanted;      // 1 while planted, else the swing fraction
    f32 m_fLifted;
    f32 m_fPlantWeight;  // eased out near the lift
    f32 m_afReach[3];    // reach ratios, each within [0, 1]
    MTH_st_Vector3 m_stReachPoint;
    MTH_st_Vector3 m_stFootTarget;
    MTH_st_Quaternion m_stContactOrientation;
    MTH_st_Quaternion m_stFootOrientation;
    f32 m_fFootWeight;
    f32 m_fOrientationWeight;
};

class SKL_cl_LegPlacementController : public SKL_cl_JointController {
public:
    SKL_cl_LegPlacementController();
    void vApply(SKL_st_PoseCache* pstCache) override;
    // Marks nothing: it reads the pose through the palette where no other
    // controller of the set asked for a bone.
    void vMarkBones(SKL_st_PoseCache*) override {}
    // Enabled while the weight is above 0.
    void vUpdateWeight(f32 fDt) override;
    u32 ulListBones(u8* pucBones, u32 ulRoom) const override;

    // The pelvis, then per leg its contact (toe) and foot bone.
    void vSetBones(u8 ucPelvis, u8 ucContact0, u8 ucFoot0, u8 ucContact1, u8 ucFoot1);
    void vSetPhase(f32 fPhase) { m_fPhase = fPhase; }
    // A leg's ground normal (its tilt limited to 45 degrees) and point.
    void vSetGround(u32 ulLeg, const MTH_st_Vector3* pstNormal, const MTH_st_Vector3* pstPoint);
    void vGetGround(u32 ulLeg, MTH_st_Vector3* pstPoint) const;
    // A leg's plant point, its plant orientation back to the identity.
    void vSetPlant(u32 ulLeg, const MTH_st_Vector3* pstPoint);
    // The object moved by the translation (in its model frame before the
    // move) and turned by the angle about the up axis: the stored plants move
    // the other way, so planted feet stay where they are in the world.
    void vMovePlants(const MTH_st_Vector3* pstTranslation, f32 fTurn);

    u8 m_ucPelvisBone = 255;
    f32 m_fPhase = -1.0f;
    f32 m_fPreviousPhase = -1.0f;
    SKL_st_LegState m_astLeg[2];
};

// The gait: with n the phase's whole part, phases 0 and 2 both legs support,
// 1 the second, 3 the first; 4 and 6 none, 5 the second, 7 the first.
bool SKL_fn_bLegSupports(f32 fPhase, u32 ulLeg);
// Whether moving from phase b to c passed t, cyclic over four phases.
bool SKL_fn_bPhaseCrossed(f32 fT, f32 fB, f32 fC);
// The same rotation with its angle limited to 45 degrees either way.
void SKL_fn_vLimitQuaternionAngle(const MTH_st_Quaternion* pstQ, MTH_st_Quaternion* pstOut);
// How far the placed side's turn t goes past 0.7 of the animation's turn a,
// within [0, 1]; 1 when the animation does not turn.
f32 SKL_fn_fLegTurnRamp(f32 fA, f32 fT);
// Mean-value weights of point p (x and y) in the quad of four corners,
// summing to 1.
void SKL_fn_vQuadWeights(const MTH_st_Vector3* pstCorners, const MTH_st_Vector3* pstP, f32* pfWeights);
