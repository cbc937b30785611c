#pragma once
// Joint controllers correct an object's pose after the animation has been
// finalised. Each equipped object owns one controller set: numbered slots
// holding at most one controller each. Every set of the game is listed in
// one table, and once a frame the Joint control pass updates every set,
// parents first: weights are stepped, up to 32 controllers are chosen, they
// mark the bones they need, those bones are sampled into a pose cache on the
// stack, the controllers run in slot order and the changed bones go back to
// the palette.
//
// Sets and controllers are made and configured only by AI code, which never
// runs during a pass.
#include "engine/animation/skl_pose_cache.h"
#include "trov/core/trov_types.h"

struct GAO_st_GameObject;

class SKL_cl_JointController {
public:
    enum : u8 {
        C_ucEnabled = 0x01,
        C_ucUnfinalised = 0x02,  // runs also on frames whose pose was not finalised
        C_ucSuspended = 0x04,
    };

    virtual ~SKL_cl_JointController() = default;
    virtual void vReserved() {}
    virtual void vApply(SKL_st_PoseCache* pstCache) = 0;
    virtual void vMarkBones(SKL_st_PoseCache* pstCache) = 0;
    // The base step moves the weight to the target over the remaining blend
    // time; a step at least as long as that time lands on the target.
    virtual void vUpdateWeight(f32 fDt);
    // Time 0 sets the weight at once.
    virtual void vSetTargetWeight(f32 fTarget, f32 fTime);
    virtual bool bRunsOnFollower() const { return false; }
    // The bone indices the controller names (255 for none), so that an
    // install can check them against the owner's skeleton. Answers how many
    // it wrote, at most ulRoom.
    virtual u32 ulListBones(u8* pucBones, u32 ulRoom) const;

    u8 m_ucFlags = C_ucEnabled;
    f32 m_fBlendTime = 0.0f;
    f32 m_fTargetWeight = 0.0f;
    f32 m_fWeight = 0.0f;

protected:
    // The variants the classes build their steps and setters from.
    void vEnableFromWeight();        // enabled while the weight is above 0
    void vEnableWhileActive();       // enabled while weight or target is non-zero
    void vSetTargetWeightEnabling(f32 fTarget, f32 fTime);
};

// One weight channel {remaining time, target, value} stepped by dt; the base
// step and the second channels of some classes.
void SKL_fn_vStepWeight(f32* pfRemaining, f32 fTarget, f32* pfValue, f32 fDt);

struct SKL_st_ControllerSet {
    SKL_cl_JointController** m_ppControllers;  // m_ucSlotCount slots, null = empty
    u8 m_ucSlotCount;
    u16 m_uwFrameStamp;
    GAO_st_GameObject* m_pOwner;
    GAO_st_GameObject* m_pParentObject;  // updated first; one reference held
};

// The table of every set. Entries freed by destroyed sets are taken again by
// new ones, and the table is emptied when joint control closes.
struct SKL_st_ControllerSetTable {
    uintptr_t* m_pulEntries;  // a set's address; bit 0 marks a free entry
    u32 m_ulCapacity;
    u32 m_ulFreeCount;
    u32 m_ulCount;
    f32 m_fGrowth;
    u16 m_uwFrameCounter;
};
constexpr u32 SKL_C_ulSetTableCapacity = 256;
constexpr u32 SKL_C_ulMaxSelected = 32;

extern SKL_st_ControllerSetTable* SKL_g_pstControllerSets;

// ---- the table and the pass
void SKL_fn_vUpdateControllerSetTree(SKL_st_ControllerSetTable* pstTable, SKL_st_ControllerSet* pstSet, f32 fDt);
void SKL_fn_vUpdateControllerSet(SKL_st_ControllerSet* pstSet, SKL_st_ControllerSetTable* pstTable, f32 fDt);

// ---- what AI code does to sets
// A set with n empty slots for the object's actor; the actor's earlier set
// is destroyed first. Null without an actor or memory (the actor then has
// no set).
SKL_st_ControllerSet* SKL_fn_pstCreateControllerSet(GAO_st_GameObject* pstObject, u8 ucSlots);
// The object's set, null when none.
SKL_st_ControllerSet* SKL_fn_pstGetControllerSet(const GAO_st_GameObject* pstObject);
// Puts the controller in the slot, destroying the previous occupant. A slot
// at or past the count, or a bone the owner's skeleton does not have,
// refuses it: the controller is destroyed and false answered.
bool SKL_fn_bInstallController(SKL_st_ControllerSet* pstSet, u32 ulSlot, SKL_cl_JointController* pController);
// The controller in a slot; null for an empty slot or one past the count.
SKL_cl_JointController* SKL_fn_pGetController(const SKL_st_ControllerSet* pstSet, u32 ulSlot);
void SKL_fn_vSetControllerWeight(SKL_st_ControllerSet* pstSet, u32 ulSlot, f32 fTarget, f32 fTime);
void SKL_fn_vSuspendController(SKL_st_ControllerSet* pstSet, u32 ulSlot, bool bSuspend);
// The object whose set is updated before this one (null: none); the set
// holds a reference on it.
void SKL_fn_vSetParentObject(SKL_st_ControllerSet* pstSet, GAO_st_GameObject* pstParent);
// A bone of the object's skeleton by key, or taken as an index when raw;
// 255 when there is none.
u8 SKL_fn_ucControllerBone(const GAO_st_GameObject* pstObject, u32 ulKeyOrIndex, bool bRaw);

// ---- the classes: each makes a record with its bones unset (255); the
// classes' own setters configure it.
struct SKL_st_ControllerClass {
    const char* m_szName;
    u16 m_uwCreatingId;  // the AI function that makes it
    SKL_cl_JointController* (*m_pfnCreate)();
};
constexpr u32 SKL_C_ulControllerClasses = 15;
extern const SKL_st_ControllerClass SKL_g_astControllerClasses[SKL_C_ulControllerClasses];
// The class made by an AI id; null when none.
const SKL_st_ControllerClass* SKL_fn_pstFindControllerClass(u16 uwCreatingId);
