/*
 * Hands the addresses of physics and navigation functions to the modules below, which then call
 * upward through tables of function pointers. Two tables, for collision and for the world, are
 * built whole as constants and installed outright. The other three, for the AI conditions, the
 * object loader and the world's re-initialisation, are fetched, changed in a few entries and set
 * back, so what other code put in the remaining entries survives. Two small adapters turn a loader
 * key into a dynamics block. The navigation shape type is registered by a separate call.
 */
#include "engine/physics/phy_connect.h"

#include "engine/ai/ai_system_conditions.h"
#include "engine/foundation/big_key_manager.h"
#include "engine/foundation/loa_loader.h"
#include "engine/physics/nav_block.h"
#include "engine/physics/nav_graph.h"
#include "engine/physics/nav_object.h"
#include "engine/physics/nav_path_queue.h"
#include "engine/physics/nav_shape.h"
#include "engine/physics/nav_world.h"
#include "engine/physics/phy_actors.h"
#include "engine/physics/phy_ai_conditions.h"
#include "engine/physics/phy_cloth.h"
#include "engine/physics/phy_cloth_work.h"
#include "engine/physics/phy_command_queue.h"
#include "engine/physics/phy_component_ops.h"
#include "engine/physics/phy_description.h"
#include "engine/physics/phy_dynamics.h"
#include "engine/physics/phy_game_material.h"
#include "engine/physics/phy_sync.h"
#include "engine/physics/phy_world.h"
#include "engine/world/col_module.h"
#include "engine/world/gao_loader.h"
#include "engine/world/wor_module_calls.h"
#include "engine/world/wor_world_reinit.h"

namespace {

constexpr LOA_TypeId kTypeNavShape = 23609;

// A dynamics block of the loader: by a link record or a description key.
PHY_st_Component* LoadDynamics(BIG_Key ulKey, void* pData)
{
    // The key's type picks the constructor, and a type that is neither of the two gives null with
    // the data left unread. A link record yields a light block cast to the component type, so
    // whoever receives the pointer must check its kind before using the members of a full
    // component, as ComponentOf does in the controller code.
    switch (BIG_fn_uwGetKeyType(ulKey)) {
    case PHY_C_uwTypeLinkRecord: return reinterpret_cast<PHY_st_Component*>(PHY_fn_pNewLightBlock(ulKey, pData));
    case PHY_C_uwTypeDescription: return PHY_fn_pstNewLoadedRecord(ulKey, pData, true);
    default: return nullptr;
    }
}

// Takes the same path as a description key, but with no key and no data to read.
PHY_st_Component* NewEmptyDynamics()
{
    return PHY_fn_pstNewLoadedRecord(BIG_C_ulNoKey, nullptr, true);
}

}  // namespace

void PHY_fn_vConnect()
{
    // Static storage keeps the table's address valid after this function returns. The designated
    // initialisers must follow the member order of the struct, and an entry left out here gets its
    // default value instead of a function.
    static constexpr COL_st_HigherCalls kCollision{
        .m_pfnLoadCookedMesh = &PHY_fn_pLoadTriList,
        .m_pfnReleaseShape = &PHY_fn_vReleaseShape,
        .m_pfnInitClothWork = &PHY_fn_vInitClothWorkRecord,
    };
    COL_fn_vSetHigherCalls(&kCollision);

    // Replaces the world's physics table as a whole, so a new member of the struct needs its line
    // here too; nothing is merged from a table set before.
    static constexpr WOR_st_PhysicsCalls kPhysics{
        .m_pfnResetAfterWorldChange = &ENG_fn_vResetAfterWorldChange,
        .m_pfnClothWorldReset = &PHY_fn_vClothWorldReset,
        .m_pfnGetShapeCell = &NAV_fn_bGetShapeCell,
        .m_pfnNearestShapeEdge = &NAV_fn_bNearestShapeEdge,
        .m_pfnResolveShapeReferences = &NAV_fn_bResolveShapeReferences,
        .m_pfnShapeContainsPoint = &NAV_fn_bShapeContainsPoint,
        .m_pfnShapeHasCells = &NAV_fn_bShapeHasCells,
        .m_pfnShapePassesPathTest = &NAV_fn_bShapePassesPathTest,
        .m_pfnGetShapeGraph = &NAV_fn_pGetShapeGraph,
        .m_pfnGetShapeObject = &NAV_fn_poGetShapeObject,
        .m_pfnGetShapeMask = &NAV_fn_ulGetShapeMask,
        .m_pfnShapeCellsAtPoint = &NAV_fn_ulShapeCellsAtPoint,
        .m_pfnAssignSubShape = &NAV_fn_vAssignSubShape,
        .m_pfnBuildWorldNavigation = &NAV_fn_vBuildWorldNavigation,
        .m_pfnClearObstacle = &NAV_fn_vClearObstacle,
        .m_pfnCopyNavBlock = &NAV_fn_vCopyNavBlock,
        .m_pfnDetachNavObject = &NAV_fn_vDetachNavObject,
        .m_pfnPrepareNavShapes = &NAV_fn_vPrepareNavShapes,
        .m_pfnFreeShapeCollision = &NAV_fn_vFreeShapeCollision,
        .m_pfnInitNavBlock = &NAV_fn_vInitNavBlock,
        .m_pfnInitShapePaths = &NAV_fn_vInitShapePaths,
        .m_pfnResetGraphVisits = &NAV_fn_vResetGraphVisits,
        .m_pfnCopyGraphVisits = &NAV_fn_vCopyGraphVisits,
        .m_pfnResetPathQueue = &NAV_fn_vResetPathQueue,
        .m_pfnResetShapeGraph = &NAV_fn_vResetShapeGraph,
        .m_pfnRegisterNavBlock = &NAV_fn_vRegisterNavBlock,
        .m_pfnReleaseNavShape = &NAV_fn_vReleaseNavShape,
        .m_pfnCreateNavShape = &NAV_fn_pCreateNavShape,
        .m_pfnCopyNavShape = &NAV_fn_vCopyNavShape,
        .m_pfnRestartNavBlock = &NAV_fn_vRestartNavBlock,
        .m_pfnRestartSubShapes = &NAV_fn_vRestartSubShapes,
        .m_pfnUnregisterNavBlock = &NAV_fn_vUnregisterNavBlock,
        .m_pfnGetMaterialFilterWords = &PHY_fn_bGetMaterialFilterWords,
        .m_pfnAddCommand = &PHY_fn_lAddCommand,
        .m_pfnCloneDynamics = &PHY_fn_pCloneDynamics,
        .m_pfnGetGameMaterial = &PHY_fn_pGetGameMaterial,
        .m_pfnGetCommandQueue = &PHY_fn_pstGetCommandQueue,
        .m_pfnNewZoneDynamics = &PHY_fn_pstNewZoneDynamics,
        .m_pfnCreatePatchShape = &PHY_fn_pCreatePatchShape,
        .m_pfnFreeDynamics = &PHY_fn_vFreeDynamics,
        .m_pfnForgetQueuedPointer = &PHY_fn_vForgetQueuedPointer,
        .m_pfnFreeWorldPhysics = &PHY_fn_vFreeWorldPhysics,
        .m_pfnPrepareDynamics = &PHY_fn_vPrepareDynamics,
        .m_pfnReleaseActors = &PHY_fn_vReleaseActors,
        .m_pfnResetWorld = &PHY_fn_vResetWorld,
        .m_pfnSetBodiesKinematic = &PHY_fn_vSetBodiesKinematic,
        .m_pfnSetDynamicsMatrix = &PHY_fn_vSetDynamicsMatrix,
        .m_pfnSetDynamicsPosition = &PHY_fn_vSetDynamicsPosition,
    };
    WOR_fn_vSetPhysicsCalls(&kPhysics);

    // What the AI conditions read of bodies, contacts, triggers and the
    // navigation graphs.
    AI_st_ConditionCalls stConditions = AI_fn_stConditionCalls();
    // Only these four entries change; the rest go back as they were fetched. Unlike the constant
    // tables above, this one is a local that ends with the function, so its address must not be
    // kept.
    stConditions.m_pfnBodySleepChanged = &PHY_fn_bBodySleepChanged;
    stConditions.m_pfnContactReported = &PHY_fn_bContactReported;
    stConditions.m_pfnVisitTriggers = &PHY_fn_bVisitTriggers;
    stConditions.m_pfnTakeNavEvents = &NAV_fn_bTakeGraphEvents;
    AI_fn_vSetConditionCalls(&stConditions);

    // Fetched first for the same reason: a table started from scratch would wipe the loader
    // entries that are not set below.
    GAO_st_LoadCalls stLoad = GAO_fn_stLoadCalls();
    stLoad.m_pfnLoadDynamics = &LoadDynamics;
    stLoad.m_pfnNewEmptyDynamics = &NewEmptyDynamics;
    stLoad.m_pfnLoadNavBlock = &NAV_fn_pstLoadNavBlock;
    stLoad.m_pfnReadNavBlock = &NAV_fn_vReadNavBlock;
    stLoad.m_pfnSkipNavBlock = &NAV_fn_vSkipNavBlock;
    GAO_fn_vSetLoadCalls(&stLoad);

    WOR_st_ReinitCalls stReinit = WOR_fn_stReinitCalls();
    stReinit.m_pfnResetNavShape = &NAV_fn_vResetShapeForWorld;
    WOR_fn_vSetReinitCalls(&stReinit);
}

void NAV_fn_vRegisterShapeType()
{
    // PHY_fn_vConnect does not make this call, so the start-up has to, before a navigation shape
    // is loaded by its type.
    LOA_fn_lRegisterType(&NAV_fn_pLoadNavShape, kTypeNavShape);
}
