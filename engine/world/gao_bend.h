#pragma once
// Bendable vegetation: plants bend (kind 2) or swing (kind 4) as a bender
// (a character registered by AI code, or the view object) passes through
// them. The world display calls the update once per drawn object; the
// renderer reads the object's entry to deform it, and AI code reads the
// objects that started and stopped moving.
#include "engine/foundation/eng_array.h"
#include "engine/foundation/mth_types.h"
#include "trov/core/trov_types.h"

struct GAO_st_GameObject;
struct GAO_st_Visual;

constexpr u32 GAO_C_ulBendEventSlots = 7;
constexpr s32 GAO_C_lBendKindBend = 2;
constexpr s32 GAO_C_lBendKindSwing = 4;
constexpr u32 GAO_C_ulBendRandomSeed = 62867542;

// A plant's state.
struct GAO_st_BendEntry {
    GAO_st_GameObject* m_pstKey;  // the sort key
    const void* m_pMaterial;      // the material that chose the kind
    GAO_st_GameObject* m_pstObject;
    s32 m_lKind;
    s32 m_lEventState;  // 0 none, 1 started, 2 stopped
    u8 m_ucActive;
    f32 m_fLastTime;
    f32 m_fStrength;   // bend: current strength; swing: unused
    f32 m_fBase;       // bend: strength when the bender came in
    f32 m_fSide;       // bend: side sign; swing: side factor
    MTH_st_Vector3 m_stEntry;  // bend: local bender point when it came in
    MTH_st_Vector3 m_stLocal;  // the local bender point kept
    f32 m_afPhase[3];          // bend: three phase angles; swing: two phases
    f32 m_fAccumulator;        // bend: phase accumulator
    f32 m_afDirection[2];      // swing: direction (ux, uy)
};

struct GAO_st_BendState {
    u8 m_ucEnabled;
    u32 m_ulRandom;
    s32 m_lStartedCount;
    s32 m_lStoppedCount;
    GAO_st_GameObject* m_apstStarted[GAO_C_ulBendEventSlots];
    GAO_st_GameObject* m_apstStopped[GAO_C_ulBendEventSlots];
    ENG_st_Array m_stEntries;  // GAO_st_BendEntry
    u8 m_ucSorted;
};

// Engine init and close: the one record (its enabled byte from the option
// BendableVegetation, the generator at its seed); null outside them.
GAO_st_BendState* GAO_fn_pstInitBendState();
void GAO_fn_vFreeBendState(GAO_st_BendState* pState);
GAO_st_BendState* GAO_fn_pstGetBendState();
// A world change or re-initialisation: both event counts to 0 and the
// entries freed.
void GAO_fn_vResetBendState(GAO_st_BendState* pState);

// The generator: state = state * 3877 + 29573; a half-turn or full-turn
// angle from its low 17 bits.
u32 GAO_fn_ulNextBendRandom(GAO_st_BendState* pState);
f32 GAO_fn_fBendHalfTurn(GAO_st_BendState* pState);
f32 GAO_fn_fBendFullTurn(GAO_st_BendState* pState);

// The entry of an object: binary search while sorted, else a linear one;
// the index is set when found.
bool GAO_fn_bFindBendEntry(const ENG_st_Array* pEntries, u8 ucSorted, const GAO_st_GameObject* pObject,
                           u32* pulIndex);
