#pragma once
// Identity flags and component blocks of game objects: the identity-flag
// change (the only place that allocates, re-forms or frees the blocks), the
// state-flag setter, the pooled extended block, the overlap list and the
// attach operations of single components.
//
// No lock: the frame graph orders the writers, and display code on the
// workers reads the safe-data snapshot instead of the live record.
#include "engine/world/gao_object.h"

struct COL_st_CollisionMesh;

// Sets the identity word to the normalised request, allocating, re-forming
// and freeing blocks in the fixed order; nothing when the word is unchanged.
// Answers 0.
s32 GAO_fn_lChangeIdentityFlags(GAO_st_GameObject* pObject, u32 ulFlags);
// Sets the state word with its normalisation and side effects.
void GAO_fn_vSetStateFlags(GAO_st_GameObject* pObject, u16 uwFlags);
// new = (old AND NOT mask) OR bits, through the setter.
void GAO_fn_vChangeStateFlags(GAO_st_GameObject* pObject, u16 uwMask, u16 uwBits);

// Placeholder corner of the next bounds record made without a box; it grows
// by 0.5 after each use so that placeholder boxes never coincide. Tests
// rewind it.
f32 GAO_fn_fGetNextPlaceholderCorner();
void GAO_fn_vSetNextPlaceholderCorner(f32 fCorner);

// ---------------------------------------------------------------------------
// Extended-block pool: 4,096 entries, the lowest free entry reused first.

// Empties the pool and gives it ulCapacity entries (0 frees it).
void GAO_fn_vInitExtendedPool(u32 ulCapacity);
void GAO_fn_vFreeExtendedPool();
// A zeroed entry, or null when every entry is in use.
GAO_st_ExtendedBlock* GAO_fn_pstAllocExtendedBlock();
// Frees the light's object-list array and returns the entry; false for a
// block that is not a used entry of the pool.
bool GAO_fn_bFreeExtendedBlock(GAO_st_ExtendedBlock* pBlock);
u32 GAO_fn_ulExtendedBlocksInUse();
// Index of an entry in the pool (for tests and diagnostics), -1 when none.
s32 GAO_fn_lExtendedBlockIndex(const GAO_st_ExtendedBlock* pBlock);

// ---------------------------------------------------------------------------
// Overlap list (identity 0x80000): lights that reach a lit visual, or the
// navigation-shape owners near a navigating object. At most 255 entries
// growing 8 at a time, or 511 growing 32 at a time with mode bit 2.

s32 GAO_fn_lAddToOverlapList(GAO_st_GameObject* pObject, GAO_st_GameObject* pOther);
void GAO_fn_vRemoveFromOverlapList(GAO_st_GameObject* pOther, GAO_st_GameObject* pObject);
void GAO_fn_vClearOverlapList(GAO_st_GameObject* pObject);
void GAO_fn_vRebuildOverlapList(GAO_st_GameObject* pObject);
void GAO_fn_vFreeOverlapList(GAO_st_GameObject* pObject);

// ---------------------------------------------------------------------------
// Attach operations.

// Attaches a dynamics block (the previous one, if different, is freed by
// physics); identity 0x80 follows whether the block is null.
void GAO_fn_vSetDynamics(PHY_st_Component* pDynamics, GAO_st_GameObject* pObject);
// The dynamics block when it is a full physics component (kind 0), else null.
PHY_st_Component* GAO_fn_pstGetDynamicsBlock(const GAO_st_GameObject* pObject);
void GAO_fn_vReleaseDynamicsActors(GAO_st_GameObject* pObject);
// With a module: sets identity 0x2000 and stores it; with null: clears the
// bit, which releases the old module.
s32 GAO_fn_lSetSequenceModule(GAO_st_GameObject* pObject, SEQ_st_Module* pModule);
void GAO_fn_vSetNavBlock(GAO_st_GameObject* pObject, bool bCreate);
s32 GAO_fn_lSetEffectList(GAO_st_GameObject* pObject, PAR_st_EffectList* pList);
void GAO_fn_vRefreshEffectList(GAO_st_GameObject* pObject);
// Counted reference to a zone list (identity 0x800 and an extended block).
void GAO_fn_vSetZoneList(COL_st_ZoneList* pList, GAO_st_GameObject* pObject);

// Zone-set blocks.
GAO_st_ZoneSetBlock* GAO_fn_pstNewZoneSetBlock();
void GAO_fn_vFreeZoneSetBlock(GAO_st_ZoneSetBlock* pBlock);
void GAO_fn_vSetZoneSet(COL_st_ZoneSet* pSet, GAO_st_ZoneSetBlock* pBlock);
// Gives a block the zone set and the stored meshes of another (one more
// holder of each); an empty source empties it.
void GAO_fn_vShareZoneSet(const GAO_st_ZoneSetBlock* pFrom, GAO_st_ZoneSetBlock* pTo);
// Before the object's stored meshes go or change: the physics shapes made from
// them go (they hold no count on the meshes), and the object's physics is made
// again from what it holds at the next fetch step.
void GAO_fn_vReleaseZoneSetShapes(GAO_st_GameObject* pObject);
// The stored zone set's meshes (its collision mesh list): their count and
// mesh n, null past the count, for a failed item or without identity 0x20.
u32 GAO_fn_ulZoneSetMeshCount(const GAO_st_GameObject* pObject);
COL_st_CollisionMesh* GAO_fn_pstGetZoneSetMesh(const GAO_st_GameObject* pObject, u32 n);

// Components of the world's second half that the flag change makes and
// frees: environment holders, deflectors and groups.
GAO_st_EnvironmentHolder* GAO_fn_pstNewEnvironmentHolder();
void GAO_fn_vReleaseEnvironmentHolder(GAO_st_EnvironmentHolder* pHolder);
void GAO_fn_vCopyEnvironmentHolder(GAO_st_EnvironmentHolder* pDest, const GAO_st_EnvironmentHolder* pSource);
void GAO_fn_vInitDeflector(GAO_st_Deflector* pDeflector);
// The free first drops the deflector from the effects' deflector table.
void GAO_fn_vFreeDeflector(GAO_st_Deflector* pDeflector);
// Copies the fields and values; the destination keeps its placement.
void GAO_fn_vCopyDeflector(const GAO_st_Deflector* pSource, GAO_st_Deflector* pDest);
// Releases the group's references and frees its arrays and the record.
void GAO_fn_vReleaseGroup(GAO_st_Group* pGroup);
// A new group with the source's tag. Sharing (ulShare not 0): the same key,
// object, children and shapes, one reference added to each. Copying: each
// child a new object copied from it (flag byte bits 0 and 1 clear; a child
// that cannot be copied is left out), each navigation shape a new one aimed
// at the new children; the key is the given object's loader key.
GAO_st_Group* GAO_fn_pstCloneGroup(const GAO_st_Group* pSource, GAO_st_GameObject* pObject, u32 ulShare);
// A live object of the store whose visual (if any) lacks flag 0x80 and that
// is of no special kind; one that can join the group is also not in it yet
// and has state flag 0x4 clear.
bool GAO_fn_bIsGroupableObject(const GAO_st_GameObject* pObject);
bool GAO_fn_bCanJoinGroup(const GAO_st_GameObject* pObject, const GAO_st_Group* pGroup);

// The object's position: the matrix's translation row or the first position;
// null without a placement.
MTH_st_Vector3* GAO_fn_pstGetPosition(GAO_st_GameObject* pObject);
