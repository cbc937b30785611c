#pragma once
// The physics module as the world's life cycle meets it: the reset after a
// main world was freed, the physics world's reset with the command queue and
// the ragdoll bone table around it, and the collision volume a navigation
// shape holds.
//
// Not built yet: there is no physics world, command queue or bone table, and
// navigation shapes hold no collision volume, so there is nothing to reset
// or free.
#include "trov/core/trov_types.h"

struct WOR_st_World;
struct NAV_st_NavShape;

constexpr u32 PHY_C_ulBoneTableSize = 2832;

// The physics command queue: commands are recorded from a cursor and replayed
// after each simulation step; while the deferral byte is set they wait.
struct PHY_st_CommandQueue {
    u32 m_ulCount;
    u8* m_pStart;
    u8* m_pCursor;
    u8 m_ucDeferred;
};

struct PHY_st_BoneTable {
    u8 m_aucBones[PHY_C_ulBoneTableSize];
    u32 m_ulCount;
};

// The physics module's reset after a main world's free.
void ENG_fn_vResetAfterWorldChange(WOR_st_World* pWorld, u32 ulArg);
void PHY_fn_vResetWorld();
// Null while the physics module has not made them.
PHY_st_CommandQueue* PHY_fn_pstGetCommandQueue();
PHY_st_BoneTable* PHY_fn_pstGetBoneTable();
// Frees the collision volume of a navigation shape, when it holds one.
void NAV_fn_vFreeShapeCollision(NAV_st_NavShape* pShape);
