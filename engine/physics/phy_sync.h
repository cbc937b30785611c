#pragma once
// Game objects and their physics components kept in step around the
// simulation step: before it, the objects' poses go to the bodies that follow
// them; after it, the step's results are fetched, the deferred commands
// replayed, the controllers updated, the free bodies' poses written back to
// their objects and missing instances made. Both passes hold every query lock
// for their whole length, so no scene query runs meanwhile.
#include "trov/core/trov_types.h"

struct GAO_st_GameObject;
struct PHY_st_Component;
struct PHY_st_Description;
struct PHY_st_Instances;
struct PHY_st_BodyEntry;
struct PHY_st_BodyRecord;
struct PHY_st_Configuration;
struct WOR_st_World;

// Before the step, for every physics object of the world.
void PHY_fn_vUpdateObjects(WOR_st_World* pWorld);
// After the AI pass: ends the step's window (see the frame steps).
void PHY_fn_vFetchAfterAI(WOR_st_World* pWorld, f32 fDt);

void PHY_fn_vPushObjectState(PHY_st_Component* pstComponent, GAO_st_GameObject* pObject);
// Sleep bits and awake bit of every body, the pose pushed to the bodies that
// follow the object while the pose is dirty. Returns the instances.
PHY_st_Instances* PHY_fn_pPrepareBodies(const PHY_st_Description* pstDescription, PHY_st_Instances* pstInstances,
                                        GAO_st_GameObject* pObject);
// The world's per-object after-load step: the body flags of the object's
// physics component refreshed and, while its pose is dirty, its pose pushed
// to the bodies that follow it.
void PHY_fn_vPrepareDynamics(GAO_st_GameObject* pObject);
// The sleep and awake bits alone.
void PHY_fn_vRefreshBodyFlags(const PHY_st_Description* pstDescription, PHY_st_Instances* pstInstances);
void PHY_fn_vPushBodyPose(const PHY_st_BodyEntry* pstEntry, const GAO_st_GameObject* pObject,
                          const PHY_st_BodyRecord* pstBody);
void PHY_fn_vPushShapePoses(const PHY_st_Instances* pstInstances, const GAO_st_GameObject* pObject,
                            const PHY_st_Configuration* pstConfiguration);
void PHY_fn_vWriteBackPoses(const PHY_st_Description* pstDescription, PHY_st_Instances* pstInstances,
                            GAO_st_GameObject* pObject);
PHY_st_Instances* PHY_fn_pEnsureInstances(PHY_st_Component* pstComponent, GAO_st_GameObject* pObject);
// Whether the object takes part in the world's physics this frame.
bool PHY_fn_bInActiveLayers(const WOR_st_World* pWorld, const GAO_st_GameObject* pObject);
