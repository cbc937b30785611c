#pragma once
// The upper-body controller: a procedural layer over a character's spine,
// neck, head, eyes, eyelids, two face bones and arms (27 named bones). Each
// pass it bends the chain from a tilt root to the eyes by an amount AI code
// sets, turns eyes, head and chest toward up to three look targets (or
// idly ahead), blinks and glances at random intervals, lets the lids follow
// the gaze, keeps every joint of the chain within swing and twist limits
// from the visual's geometry, smooths it all with springs, lets the arms
// follow the chest, and publishes four leg bones as the actor's body
// targets when it moved the root or the spine, so that the pelvis-and-legs
// controller keeps the feet planted.
//
// The solved pose has 25 entries: 0 the body root and 1 the tilt root (no
// bones), 2 spine base, 3 and 4 spine, 5 chest, 6 and 7 neck, 8 head, 9 and
// 10 the eyes, 11 to 14 eyelids, 15 and 16 face bones, 17 to 20 and 21 to
// 24 the arms (shoulder, upper arm, forearm, hand). Entries 0 to 10 form
// the head chain; its bend chain has seven joints on entries 1, 2, 4, 5, 6,
// 8 and 9.
#include "engine/animation/skl_controllers.h"
#include "engine/animation/skl_spine.h"
#include "engine/animation/skl_springs.h"
#include "engine/foundation/mth_types.h"
#include "trov/core/trov_types.h"

struct GAO_st_GameObject;

constexpr u32 SKL_C_ulBodyParams = 60;
constexpr u32 SKL_C_ulBodyBoneKeys = 27;
constexpr u32 SKL_C_ulBodyEntries = 25;
constexpr u32 SKL_C_ulBodyBones = 29;        // entries 0-24, then four leg bones
constexpr u32 SKL_C_ulHeadChain = 11;
constexpr u32 SKL_C_ulBendJoints = 7;
constexpr u32 SKL_C_ulFaceData = 21;
constexpr u32 SKL_C_ulLookTargets = 3;

// The 60 tuning floats, by index: 0 bend amount, 1 and 2 tilt-root shares,
// 3 root height share, 4 side reference, 5 bend heading, 6-8 look gains, 9
// spine-base share of the chest target, 10-13 eyelid and face gains, 14 and
// 15 mean blink and glance intervals, 16 and 17 glance ranges, 18 and 19
// blink closing and opening times, 20-26 stiffness of bend joints 0-6, 30
// and 32 turn-limit gains of chest and head, 34-40 twist and 41-47 swing
// limit gains, 48-51 the turn, 52-55 the side bend and 56-59 the forward
// bend (share, position, second position, second share).
struct SKL_st_BodyParams {
    f32 m_af[SKL_C_ulBodyParams];
};
extern const SKL_st_BodyParams SKL_g_stDefaultBodyParams;

// The visual geometry's face data, by index: 0 and 1 closed angles of the
// lid pairs, 2-5 lid follow factors, 6 face-bone follow factor, 7-13 twist
// and 14-20 swing limits of bend joints 0-6 (20 also bounds the lids' gaze
// angle). Radians. The geometry keeps them as its angle table.
struct SKL_st_FaceData {
    f32 m_af[SKL_C_ulFaceData];
};

struct SKL_st_BodyPoseEntry {
    MTH_st_Quaternion m_stRotation;
    MTH_st_Vector3 m_stPosition;
};

// How a bend is spread over the bend chain: forward and side bends over
// joints 0 to 6 (the side bend never on joint 6, the eyes); a turn below
// position 5 over joints 1, 3 and 5, from 5 on over joints 5 and 6.
enum SKL_te_BendSpread : u8 { SKL_C_ucSpreadForward, SKL_C_ucSpreadSide, SKL_C_ucSpreadTurn };
// Puts the rotation at a fractional position of the chain: a whole position
// gives one joint all of it, a fraction splits it between the two joints
// around it. Each share is applied before the joint's rotation.
void SKL_fn_vSpreadBend(MTH_st_Quaternion* pastChain, SKL_te_BendSpread eSpread, const MTH_st_Quaternion* pstQ,
                        f32 fPosition);

// ---- quaternion operations (x, y, z, w; in a ⊗ b, b applies first)
MTH_st_Quaternion SKL_fn_stQuatMul(const MTH_st_Quaternion& a, const MTH_st_Quaternion& b);
// a + (b - a) t over the short way, normalised.
void SKL_fn_vQuatBlend(const MTH_st_Quaternion* pstA, const MTH_st_Quaternion* pstB, f32 fT, MTH_st_Quaternion* pstOut);
// Every component within 0.0001.
bool SKL_fn_bQuatNear(const MTH_st_Quaternion* pstA, const MTH_st_Quaternion* pstB);
// The shortest-arc rotation taking u's direction onto v's; the identity
// when either is null or they are opposite.
void SKL_fn_vHalfwayQuat(const MTH_st_Vector3* pstU, const MTH_st_Vector3* pstV, MTH_st_Quaternion* pstOut);
// Splits q into a swing of the unit axis and a twist about it and limits
// each to its angle (radians).
void SKL_fn_vSwingTwistLimit(const MTH_st_Vector3* pstAxis, const MTH_st_Quaternion* pstQ, f32 fSwing, f32 fTwist,
                             MTH_st_Quaternion* pstOut);
// Limits the joint rotation G relative to its parent P and rest R.
void SKL_fn_vLimitJoint(const MTH_st_Quaternion* pstParent, MTH_st_Quaternion* pstJoint, const MTH_st_Quaternion* pstRest,
                        const MTH_st_Vector3* pstAxis, f32 fSwing, f32 fTwist);

// The controllers' own random numbers in [0, 1]: a linear congruential
// generator seeded once from the monotonic clock at its first use.
f32 SKL_fn_fRandom();
// Seeds it (tests).
void SKL_fn_vSeedRandom(u32 ulSeed);
// A blink or glance interval around a mean: mean (0.6 + 0.8 r), within
// [0.1, 5.0] seconds.
f32 SKL_fn_fBodyInterval(f32 fMean);

class SKL_cl_BodySolverController : public SKL_cl_JointController {
public:
    enum : u8 { C_ucBlinking, C_ucIdleLook, C_ucLidsFollow, C_ucFaceExtras };
    enum : u32 { C_ulBlinkWaiting, C_ulBlinkClosing, C_ulBlinkOpening };

    SKL_cl_BodySolverController();
    void vApply(SKL_st_PoseCache* pstCache) override;
    void vMarkBones(SKL_st_PoseCache* pstCache) override;
    // Enabled while the weight is above 0, a look target is active or a
    // hold is set.
    void vUpdateWeight(f32 fDt) override;
    u32 ulListBones(u8* pucBones, u32 ulRoom) const override;

    // The 27 bone keys (or indices when raw): keys 0-14 the spine-to-face
    // bones, 15-18 the leg bones, 19-26 the arms. A key the object's
    // skeleton lacks makes the controller invalid for good. Answers validity.
    bool bSetBones(const GAO_st_GameObject* pstObject, const u32* pulKeys, bool bRaw);
    // Target 0 (eyes), 1 (head), 2 (chest) or 3 (all three) at a world
    // point; a release of a set target leaves its hold flag as given, so
    // that the turn eases back before the controller drops out. Both do
    // nothing on an invalid controller; a release of an unset target does
    // nothing.
    void vSetLookTarget(u32 ulTarget, const MTH_st_Vector3* pstPoint);
    void vReleaseLookTarget(u32 ulTarget, u8 ucHold);
    // Some target active (set, with gain x weight above 0) or some hold set.
    bool bLookActive() const;

    MTH_st_Vector3 m_astLookPoint[SKL_C_ulLookTargets] = {};
    f32 m_fStiffnessScale = 1.0f;
    SKL_st_BodyParams m_stParams;
    const SKL_st_FaceData* m_pFaceData = nullptr;  // the current geometry's, fetched each pass
    u8 m_aucSwitch[4] = {1, 1, 1, 1};
    u32 m_aulLookState[SKL_C_ulLookTargets] = {};
    u8 m_aucLookHold[SKL_C_ulLookTargets] = {};
    u8 m_aucBone[SKL_C_ulBodyBones];
    u8 m_ucValid = 0;
    u8 m_ucStarted = 0;
    SKL_st_AngleSpring m_astLimitSpring[2 * SKL_C_ulBendJoints];  // twists 0-6, swings 7-13
    u8 m_ucBendActive = 0;
    u32 m_ulSide = 0;
    SKL_st_QuatSpring m_astEntrySpring[SKL_C_ulHeadChain];
    SKL_st_AngleSpring m_astLookSpring[4];  // spine-base angle, chest angle, head turn, head pitch
    SKL_st_AngleSpring m_stRootSpring;
    SKL_st_BodyPoseEntry m_astSolvedPose[SKL_C_ulBodyEntries];
    MTH_st_Vector3 m_stHeadForward = {0, 1, 0};
    f32 m_fBlinkCountdown = 0.0f;
    u32 m_ulBlinkState = C_ulBlinkWaiting;
    f32 m_fBlinkClosed = 0.0f;
    f32 m_fGlanceCountdown = 0.0f;
    MTH_st_Vector3 m_stGlanceOffset = {0, 0, 0};
    SKL_st_AngleSpring m_stLidSpring;
    f32 m_afFaceValue[6] = {};  // angles of entries 12, 11, 14, 13, 15, 16

    // A look level whose point gives no direction keeps what it had: the
    // eyes their turns, the head its turn and pitch targets, the chest its
    // spine-base and chest targets.
    MTH_st_Quaternion m_astEyeTurn[2] = {{0, 0, 0, 1}, {0, 0, 0, 1}};
    f32 m_afLevelTarget[4] = {};  // head turn, head pitch, spine base, chest
    f32 m_fFrameTime = 0.0f;      // the pass's frame time, from the weight step

private:
    struct Pass;
    bool bBend(Pass& p);
    bool bLook(Pass& p);
    bool bRootSpring(Pass& p);
    void vChooseSide(const Pass& p);
    void vLimitSprings(const Pass& p);
    void vBlink(f32 h);
    void vGlance(f32 h);
    void vLidFollow(const Pass& p);
    bool bTargetActive(u32 i) const;
};
