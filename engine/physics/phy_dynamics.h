#pragma once
// The dynamics block of a game object (identity 0x80) as the game-object code
// meets it. The physics subsystem makes, attaches and owns these blocks
// (phy_description.h).
#include "engine/world/wor_module_records.h"
#include "engine/foundation/mth_types.h"
#include "trov/core/trov_types.h"

struct GAO_st_GameObject;

// One entry of a component's trigger list.
struct PHY_st_TriggerEntry {
    u32 m_ulObject;       // the other shape's game object (a cell)
    u8 m_ucTriggerZone;   // zone-list index of the trigger shape
    u8 m_ucOtherZone;     // zone-list index of the other shape, else its zone-set index
    u8 m_ucOtherShape;    // shape-entry index of the other shape
    u8 m_ucStatus;        // 1 enter, 4 stay (5 with enter), 2 leave
    u8 m_ucFromZoneList;  // 0 when m_ucOtherZone is a zone-set index
    u8 m_aucPad[3];
};

// Frees a block by its kind byte.
void PHY_fn_vFreeDynamics(void* pContext, PHY_st_Component* pDynamics);
// A copy of a block; null when none can be made.
PHY_st_Component* PHY_fn_pCloneDynamics(const PHY_st_Component* pDynamics);
// Releases the physics actors of a full component.
void PHY_fn_vReleaseActors(PHY_st_Component* pDynamics);
// Where the object's placement now lives.
void PHY_fn_vSetDynamicsMatrix(PHY_st_Component* pDynamics, MTH_st_Matrix* pMatrix);
void PHY_fn_vSetDynamicsPosition(MTH_st_Vector3* pPosition, PHY_st_Component* pDynamics);
