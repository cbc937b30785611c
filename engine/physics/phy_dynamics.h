#pragma once
// The dynamics block of a game object (identity 0x80) as the game-object code
// meets it. The physics subsystem makes, attaches and owns these blocks.
//
// Not built yet: no dynamics block is ever made, so there is nothing to
// free, clone, release or re-place.
#include "engine/foundation/mth_types.h"
#include "trov/core/trov_types.h"

// Kinds of the first byte.
constexpr u8 PHY_C_ucFullComponent = 0;
constexpr u8 PHY_C_ucLightBlock = 1;

struct GAO_st_GameObject;

// A growable list: {data, capacity, count}.
struct PHY_st_GrowList {
    void* m_pData;
    u32 m_ulCapacity;
    u32 m_ulCount;
};

// The contact lists of a component: mode 2 and 3 keep list A (contact
// records of 156 bytes), modes 1 and 2 keep list B.
struct PHY_st_ContactLists {
    u8 m_ucMode;
    u8 m_ucSpare;
    s16 m_wLastMaterialKey;  // -1 none
    PHY_st_GrowList* m_pstListA;
    PHY_st_GrowList* m_pstListB;
};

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

struct PHY_st_Component {
    u8 m_ucKind;
    u8 m_aucPad[3];
    u32 m_ulSecondWord;  // light block: its value (0.0)
    u32 m_ulFlags;  // bit 0: re-place the body
    // Full component (kind 0).
    PHY_st_ContactLists m_stContacts;
    PHY_st_GrowList* m_pstTriggers;  // emptied at every fetch step
    u8 m_ucInstanceFlags;            // bit 2: mass follows the shapes
};

// The motion block of a game object (identity 0x200000): the game-object
// code allocates it with the values below, the physics code uses and resets
// it (its first byte, its two state bytes and its first word).
struct PHY_st_MotionBlock {
    u8 m_ucByte0;
    u8 m_ucState0;
    u8 m_ucState1;
    u8 m_ucByte3;
    float m_afWave[4];  // 0.809017, 0.309017, -0.309017, -0.809017
    u16 m_auwValues[5];
    u16 m_uwPad;
    MTH_st_Vector3 m_stScale;  // (1, 1, 1)
    MTH_st_Vector3 m_stAxis;   // (0, 0, 1)
    MTH_st_Vector3 m_astVectors[3];
    MTH_st_Vector3 m_astMore[6];
    u32 m_aulWords[3];
    u8 m_aucRest[40];
    // Touch record: m_ucByte0 says touching, this names what is touched.
    GAO_st_GameObject* m_pstTouched;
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
