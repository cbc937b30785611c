#include "engine/world/wor_world_life.h"

#include "engine/world/gao_group_update.h"
#include "engine/world/gao_instance_update.h"
#include "engine/world/wor_quad_tree.h"
#include "engine/world/wor_visibility.h"

void WOR_fn_vInitVisibility(WOR_st_World* pWorld)
{
    GAO_fn_vRebuildVisibilityLists(pWorld);
}

void WOR_fn_vResizeQuadTreeLinks(WOR_st_World* pWorld)
{
    WOR_fn_vSetQuadTreeExtent(pWorld);
}

void WOR_fn_vUpdateModel(GAO_st_GameObject* pObject, WOR_st_World*)
{
    GAO_fn_lUpdateInstanceRecursive(pObject);
}

void WOR_fn_vUpdateGameGroup(GAO_st_GameObject* pObject, WOR_st_World* pWorld)
{
    GAO_fn_lUpdateGroupsRecursive(pObject, pWorld);
}

void WOR_fn_vCopyInstanceUpdate(GAO_st_GameObject* pInstance, WOR_st_MatchInstance* pRecord, WOR_st_MatchShare* pShare)
{
    GAO_fn_vUpdateInstanceFromTemplate(pInstance, pRecord, pShare);
}

void WOR_fn_vCopyGameGroupUpdate(WOR_st_World* pWorld, WOR_st_MatchInstance* pRecord, GAO_st_GameObject* pInstance)
{
    GAO_fn_vUpdateGroupInstance(pWorld, pRecord, pInstance);
}

void WOR_fn_vReleaseViewRenderTarget(void*) {}

void WOR_fn_vViewTargetDeviceRelease(void*) {}

void WOR_fn_vViewTargetDeviceRestore(void*) {}
