/*
 * Builds a constant table that ties numeric ids to engine functions and gives callers a pointer to
 * it with its length. The functions have unlike parameters and results, so each is wrapped by an
 * adapter template that takes its address as a template argument, which lets plain function
 * pointers of one type fill the table. Nothing is registered or called here: the accessor only
 * exposes the rows, and whoever receives them does the storing. The table is fixed at build time,
 * so the accessor can be called at any moment and any number of times with the same answer.
 */
#include "engine/ai/functions/ai_function_list.h"

#include "engine/ai/functions/ai_function_adapter.h"
#include "engine/ai/functions/ai_agent_functions.h"
#include "engine/ai/functions/ai_app_functions.h"
#include "engine/ai/functions/ai_array_functions.h"
#include "engine/ai/functions/ai_cloth_functions.h"
#include "engine/ai/functions/ai_disc_functions.h"
#include "engine/ai/functions/ai_maths_functions.h"
#include "engine/ai/functions/ai_movie_functions.h"
#include "engine/ai/functions/ai_ragdoll_functions.h"
#include "engine/ai/functions/ai_view_functions.h"
#include "engine/ai/functions/ai_world_functions.h"

namespace {

// A row's position says nothing about its id: 184 sits at index 0, 258 at index 1, and the
// numbering has gaps, such as 1046 to 1050 and 1504 to 1506. A lookup must therefore compare ids
// and never index by them. The choice of adapter belongs to the row as well: AI_fn_ulAdaptOut
// wraps the functions under 184, 258, 1035 and 2231, and AI_fn_ulAdapt wraps the rest. A new row
// needs the adapter that suits its function, an unused id, and its place in ascending order. Ids
// 2232 and 2233 share one function, so a function does not identify an id.
const AI_st_EngineFunctionPair g_astList[] = {
    {184, &AI_fn_ulAdaptOut<&AI_fn_vMathSetLength>},
    {258, &AI_fn_ulAdaptOut<&AI_fn_vObjGetPosition>},
    {686, &AI_fn_ulAdapt<&AI_fn_vSetTimeScale>},
    {1030, &AI_fn_ulAdapt<&AI_fn_lListCreateVolume>},
    {1031, &AI_fn_ulAdapt<&AI_fn_vListDestroyVolume>},
    {1032, &AI_fn_ulAdapt<&AI_fn_vListSetPosition>},
    {1033, &AI_fn_ulAdapt<&AI_fn_vListSetDisplacement>},
    {1034, &AI_fn_ulAdapt<&AI_fn_vListAddDisplacement>},
    {1035, &AI_fn_ulAdaptOut<&AI_fn_vListGetPosition>},
    {1036, &AI_fn_ulAdapt<&AI_fn_vListSetEntryValues>},
    {1037, &AI_fn_ulAdapt<&AI_fn_vListSetWeight>},
    {1038, &AI_fn_ulAdapt<&AI_fn_vListSetLayer>},
    {1039, &AI_fn_ulAdapt<&AI_fn_vListSetFactorA>},
    {1040, &AI_fn_ulAdapt<&AI_fn_vListSetFactorB>},
    {1041, &AI_fn_ulAdapt<&AI_fn_vListSetGroup>},
    {1042, &AI_fn_ulAdapt<&AI_fn_ucListSetContactFlags>},
    {1043, &AI_fn_ulAdapt<&AI_fn_lListGetVolumeState>},
    {1044, &AI_fn_ulAdapt<&AI_fn_hListGetVolumeContacts>},
    {1045, &AI_fn_ulAdapt<&AI_fn_lListCreateGroup>},
    {1046, &AI_fn_ulAdapt<&AI_fn_vListDestroyGroup>},
    {1050, &AI_fn_ulAdapt<&AI_fn_lListSetPairResponse>},
    {1051, &AI_fn_ulAdapt<&AI_fn_vListSelectResponse>},
    {1052, &AI_fn_ulAdapt<&AI_fn_vListRunCollisions>},
    {1053, &AI_fn_ulAdapt<&AI_fn_vListRunGroupCollisions>},
    {1056, &AI_fn_ulAdapt<&AI_fn_vListSetGroupActive>},
    {1057, &AI_fn_ulAdapt<&AI_fn_vListSetUserValue>},
    {1058, &AI_fn_ulAdapt<&AI_fn_lListGetUserValue>},
    {1059, &AI_fn_ulAdapt<&AI_fn_vListSetDetectionFlags>},
    {1060, &AI_fn_ulAdapt<&AI_fn_hListGetAllContacts>},
    {1061, &AI_fn_ulAdapt<&AI_fn_vListSetFixed>},
    {1062, &AI_fn_ulAdapt<&AI_fn_lListGetLayer>},
    {1063, &AI_fn_ulAdapt<&AI_fn_vListSetMask>},
    {1064, &AI_fn_ulAdapt<&AI_fn_lListGetMask>},
    {1102, &AI_fn_ulAdapt<&AI_fn_lWorldRequestLoad>},
    {1103, &AI_fn_ulAdapt<&AI_fn_lWorldRequestLoadState>},
    {1104, &AI_fn_ulAdapt<&AI_fn_lWorldRequestSwitch>},
    {1105, &AI_fn_ulAdapt<&AI_fn_lWorldRequestFree>},
    {1106, &AI_fn_ulAdapt<&AI_fn_lWorldRequestInclude>},
    {1107, &AI_fn_ulAdapt<&AI_fn_lWorldRequestIncludeState>},
    {1108, &AI_fn_ulAdapt<&AI_fn_lWorldRequestRemove>},
    {1500, &AI_fn_ulAdapt<&AI_fn_vVidStop>},
    {1501, &AI_fn_ulAdapt<&AI_fn_vVidSetVolume>},
    {1502, &AI_fn_ulAdapt<&AI_fn_fVidGetProgress>},
    {1503, &AI_fn_ulAdapt<&AI_fn_vVidSetTrim>},
    {1504, &AI_fn_ulAdapt<&AI_fn_bVidHasPlayer>},
    {1506, &AI_fn_ulAdapt<&AI_fn_lVidGetState>},
    {1510, &AI_fn_ulAdapt<&AI_fn_lVidOpen>},
    {1511, &AI_fn_ulAdapt<&AI_fn_vVidGetInfo>},
    {1512, &AI_fn_ulAdapt<&AI_fn_vVidAttach>},
    {1513, &AI_fn_ulAdapt<&AI_fn_vVidControl>},
    {1514, &AI_fn_ulAdapt<&AI_fn_vVidPause>},
    {1515, &AI_fn_ulAdapt<&AI_fn_vVidResume>},
    {1516, &AI_fn_ulAdapt<&AI_fn_vVidStopWith>},
    {1517, &AI_fn_ulAdapt<&AI_fn_bVidIsActive>},
    {1518, &AI_fn_ulAdapt<&AI_fn_vVidSeek>},
    {1519, &AI_fn_ulAdapt<&AI_fn_lVidGetFrame>},
    {1602, &AI_fn_ulAdapt<&AI_fn_fVecDistanceXY>},
    {1760, &AI_fn_ulAdapt<&AI_fn_lAiArrayCount>},
    {1762, &AI_fn_ulAdapt<&AI_fn_lAiArrayGet>},
    {2056, &AI_fn_ulAdapt<&AI_fn_vViewStartColourFade>},
    {2057, &AI_fn_ulAdapt<&AI_fn_vViewShortenColourFade>},
    {2066, &AI_fn_ulAdapt<&AI_fn_lViewRegisterSettings>},
    {2067, &AI_fn_ulAdapt<&AI_fn_vViewActivateSettings>},
    {2220, &AI_fn_ulAdapt<&AI_fn_ucPhysGroupCreate>},
    {2221, &AI_fn_ulAdapt<&AI_fn_vRagdollSetAnchor>},
    {2222, &AI_fn_ulAdapt<&AI_fn_vRagdollCreate>},
    {2223, &AI_fn_ulAdapt<&AI_fn_vPhysGroupSelect>},
    {2224, &AI_fn_ulAdapt<&AI_fn_vPhysGroupDeselect>},
    {2226, &AI_fn_ulAdapt<&AI_fn_vRagdollRequestState>},
    {2227, &AI_fn_ulAdapt<&AI_fn_vPhysGroupDefineJoint>},
    {2228, &AI_fn_ulAdapt<&AI_fn_vPhysGroupSetValues>},
    {2229, &AI_fn_ulAdapt<&AI_fn_vPhysGroupSetSwing>},
    {2230, &AI_fn_ulAdapt<&AI_fn_vRagdollImpulse>},
    {2231, &AI_fn_ulAdaptOut<&AI_fn_vRagdollBoneBodyMatrix>},
    {2232, &AI_fn_ulAdapt<&AI_fn_vRagdollNothing>},
    {2233, &AI_fn_ulAdapt<&AI_fn_vRagdollNothing>},
    {2234, &AI_fn_ulAdapt<&AI_fn_vRagdollSetRestThreshold>},
    {2235, &AI_fn_ulAdapt<&AI_fn_vRagdollSetBoneMass>},
    {2236, &AI_fn_ulAdapt<&AI_fn_vRagdollSetContactTest>},
    {2237, &AI_fn_ulAdapt<&AI_fn_bRagdollContact>},
    {2238, &AI_fn_ulAdapt<&AI_fn_vRagdollSetActorGroup>},
    {2239, &AI_fn_ulAdapt<&AI_fn_bRagdollStarted>},
    {2240, &AI_fn_ulAdapt<&AI_fn_vRagdollSetInheritance>},
    {2377, &AI_fn_ulAdapt<&AI_fn_pPhysCreateController>},
    {2399, &AI_fn_ulAdapt<&AI_fn_vPhysMoveMode1>},
    {2437, &AI_fn_ulAdapt<&AI_fn_vNavQueueMove>},
    {2438, &AI_fn_ulAdapt<&AI_fn_hNavTakePath>},
    {2439, &AI_fn_ulAdapt<&AI_fn_lNavGetPathState>},
    {2450, &AI_fn_ulAdapt<&AI_fn_ucClothCreateRope>},
    {2451, &AI_fn_ulAdapt<&AI_fn_ucClothCreateGrid>},
    {2452, &AI_fn_ulAdapt<&AI_fn_vClothSetCollider>},
    {2453, &AI_fn_ulAdapt<&AI_fn_vClothSetColliderPointA>},
    {2454, &AI_fn_ulAdapt<&AI_fn_vClothSetColliderPoints>},
    {2455, &AI_fn_ulAdapt<&AI_fn_vClothSetColliderValues>},
    {2456, &AI_fn_ulAdapt<&AI_fn_vClothSetPointPosition>},
    {2457, &AI_fn_ulAdapt<&AI_fn_vClothSetNibble>},
    {2458, &AI_fn_ulAdapt<&AI_fn_vClothSetFactor>},
    {2459, &AI_fn_ulAdapt<&AI_fn_ucClothCreateBoneChain>},
    {3146, &AI_fn_ulAdapt<&AI_fn_vAppRequestQuit>},
};

}  // namespace

// The pointer and the count belong together, because the table has no end marker: a reader that
// walks past the count leaves the array. The result is never null, and the rows are read-only, so
// a caller that wants to alter them has to copy them first.
const AI_st_EngineFunctionPair* AI_fn_pstGetEngineFunctionList(u32* pulCount)
{
    // A null pulCount is allowed and just skips the count. The number comes from the array's own
    // size, so adding or removing a row needs no other edit; 48 bytes of 16-byte pairs would give
    // 3.
    if (pulCount)
        *pulCount = u32(sizeof g_astList / sizeof g_astList[0]);
    // The array has static storage, so the pointer stays valid for the whole run and the caller
    // must not free it.
    return g_astList;
}
