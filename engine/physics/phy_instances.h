#pragma once
// The instances of a physics component: one configuration of its description
// made into live bodies (an actor per body entry), shapes and joints for one
// game object; switches between configurations that carry the bodies'
// velocities over; and their release.
//
// Only actor and joint creation call the runtime directly; everything the
// actors are given afterwards (mass, damping, flags, poses) goes through the
// command queue, so instantiation may run while a step is simulating and its
// settings land in the order queued.
#include "engine/physics/phy_description.h"
#include "engine/physics/phy_world.h"
#include "trov/core/trov_types.h"

struct COL_st_Zone;
struct GAO_st_GameObject;

// Instance flag: the actors' mass follows their shapes (command 24).
constexpr u8 PHY_C_ucMassFromShapes = 0x4;

// The current configuration of a component's description; null when none.
const PHY_st_Configuration* PHY_fn_pstCurrentConfiguration(const PHY_st_Description* pstDescription,
                                                            const PHY_st_Instances* pstInstances);

// Creates the instances of one configuration; the instance arrays must be
// empty.
void PHY_fn_vInstantiateConfiguration(PHY_st_Description* pstDescription, PHY_st_Instances* pstInstances,
                                      u8 ucConfiguration, GAO_st_GameObject* pObject);
// Makes the configuration current, carrying the bodies' velocities over.
void PHY_fn_vSwitchConfiguration(PHY_st_Instances* pstInstances, PHY_st_Description* pstDescription,
                                 u8 ucConfiguration, GAO_st_GameObject* pObject);

PHY_st_BodyRecord* PHY_fn_pCreateBody(const PHY_st_BodyEntry* pstEntry, GAO_st_GameObject* pObject);
// The entry's body index is rewritten to 0 when it names no body of the
// configuration and one exists.
PHY_st_ShapeRecord* PHY_fn_pCreateShape(u8 ucBodyCount, PHY_st_Instances* pstInstances, PHY_st_ShapeEntry* pstEntry,
                                        GAO_st_GameObject* pObject);
// Axes shorter than 0.5 are replaced by the defaults in the entry as well.
PHY_st_JointRecord* PHY_fn_pCreateJoint(PHY_st_Instances* pstInstances, u8 ucBodyCount, PHY_st_JointEntry* pstEntry,
                                        GAO_st_GameObject* pObject);
// Releases joint n entirely and makes it again from its entry.
void PHY_fn_vRebuildJoint(PHY_st_Instances* pstInstances, u8 ucJoint, PHY_st_JointEntry* pstEntry,
                          GAO_st_GameObject* pObject, u8 ucBodyCount);

// Mass of body k: volume x density x 1000 over its shape entries; 10 when
// that is 1e-6 or less.
f32 PHY_fn_fBodyMass(const PHY_st_Configuration* pstConfiguration, const GAO_st_GameObject* pObject, u8 ucBody);
// The volume a shape entry weighs: a zone-list zone's by its shape kind, a
// zone-set mesh's the product of its box's three extents, a terrain patch 0.
f32 PHY_fn_fZoneShapeVolume(const GAO_st_GameObject* pObject, const PHY_st_ShapeEntry* pstEntry);
// What a shape entry is made from: a zone-list zone (COL_st_Zone) or a
// zone-set mesh (COL_st_CollisionMesh); null when missing or for a terrain
// patch, whose list physics does not reach.
const void* PHY_fn_pFindShapeZone(const GAO_st_GameObject* pObject, const PHY_st_ShapeEntry* pstEntry);
// Zone n of the object's stored zone set, a collision mesh, as the zone its
// readers of sizes and frames take: the box (by minimum and maximum) of its
// points, or of its cooked vertices once it keeps only those, in the
// object's frame, the other fields as reset. False without the mesh, without
// points or for bounds that are not finite.
bool PHY_fn_bZoneSetMeshBox(const GAO_st_GameObject* pObject, u32 n, COL_st_Zone* pOut);

// Releases the current configuration's instances (and the ragdoll when
// asked); the result of the controller release command, or 0.
s32 PHY_fn_lReleaseInstances(PHY_st_Instances* pstInstances, const PHY_st_Description* pstDescription,
                             bool bReleaseRagdoll);
// Full release, then the extra growable list is freed.
void PHY_fn_vReleaseComponentInstances(const PHY_st_Description* pstDescription, PHY_st_Instances* pstInstances);

// Whether template n of the world's bank with the given id has its physics
// instances made ahead of need. The physics module makes a template's
// instances only when an object needs them, so none is.
bool PHY_fn_bIsPreparedTemplate(u16 uwBank, u16 uwIndex);
