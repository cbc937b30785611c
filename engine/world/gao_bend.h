#pragma once
// Bendable vegetation: plants bend (kind 2) or swing (kind 4) as a bender
// (a character registered by AI code, or the view object) passes through
// them. The world display calls the update once per drawn object; the
// renderer reads the object's entry to deform it, and AI code reads the
// objects that started and stopped moving.
#include "engine/foundation/eng_array.h"
#include "engine/foundation/mth_types.h"
#include "trov/core/trov_no_module.h"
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

// An object leaving the store: its entry and its places in the event lists
// go, so that the slot's next occupant starts afresh and AI code is never
// handed a freed object.
void GAO_fn_vForgetBendObject(GAO_st_BendState* pState, const GAO_st_GameObject* pObject);

// The generator: state = state * 3877 + 29573; a half-turn or full-turn
// angle from its low 17 bits.
u32 GAO_fn_ulNextBendRandom(GAO_st_BendState* pState);
f32 GAO_fn_fBendHalfTurn(GAO_st_BendState* pState);
f32 GAO_fn_fBendFullTurn(GAO_st_BendState* pState);

// The entry of an object: binary search while sorted, else a linear one;
// the index (when asked for) is set when found.
bool GAO_fn_bFindBendEntry(const ENG_st_Array* pEntries, u8 ucSorted, const GAO_st_GameObject* pObject,
                           u32* pulIndex);

// ---------------------------------------------------------------------------
// The update of one drawn object.

struct MAT_st_Material;

// A plant material's parameters: the bend radius, its phase-accumulator
// rate, damping and three phase frequencies; the swing's outer and inner
// radii, base rate and rate factor, minimum amplitude and amplitude.
struct GAO_st_BendParameters {
    f32 m_fRadius;
    f32 m_fAccumulatorRate;
    f32 m_fDamping;
    f32 m_afFrequencies[3];
    f32 m_fOuterRadius;
    f32 m_fInnerRadius;
    f32 m_fBaseRate;
    f32 m_fRateFactor;
    f32 m_fMinAmplitude;
    f32 m_fAmplitude;
};

// A plant material's parameters from its float-parameter block (the block
// of a material whose flags ask for a bend or a swing). Bend block: [0] the
// radius, [1] the phase-accumulator rate, [2] the damping, [3] to [5] the
// phase frequencies. Swing block: [0] the outer radius, [1] the inner
// radius, [2] the damping, [4] the minimum amplitude, [5] the amplitude,
// [6] the base rate, [10] the rate factor. False for a material without
// either flag.
bool GAO_fn_bReadBendParameters(const MAT_st_Material* pMaterial, GAO_st_BendParameters* pOut);

// A character registered to bend plants: its position, the second row of
// its matrix and its two registered values.
struct GAO_st_Bender {
    MTH_st_Vector3 m_stPosition;
    MTH_st_Vector3 m_stRow;
    f32 m_afValues[2];
};
constexpr u32 GAO_C_ulMaxBenders = 16;

// What the update needs of the renderer above the world and of the world's
// own material reading, filled as they connect themselves; each starts as the answer of a module that is not there.
struct GAO_st_BendCalls {
    // The material's plant parameters; false when it has none.
    bool (*m_pfnGetParameters)(const MAT_st_Material* pMaterial, GAO_st_BendParameters* pOut) = ENG_C_stNoModule;
    // The registered benders (at most 16); their count.
    u32 (*m_pfnGetBenders)(GAO_st_Bender* pOut) = ENG_C_stNoModule;
    // The world's view object: its position and its second matrix row;
    // false when there is none.
    bool (*m_pfnGetViewObject)(MTH_st_Vector3* pPosition, MTH_st_Vector3* pRow) = ENG_C_stNoModule;
    // The renderer's current time.
    f32 (*m_pfnGetTime)() = ENG_C_stNoModule;
};
void GAO_fn_vSetBendCalls(const GAO_st_BendCalls* pCalls);
// The calls in effect.
const GAO_st_BendCalls& GAO_fn_stBendCalls();

// Visual state byte values (GAO_st_Visual::m_ucBendState).
enum : u8 {
    GAO_C_ucBendNotScanned = 0,
    GAO_C_ucBendNone = 1,
    GAO_C_ucBendBend = 2,
    GAO_C_ucBendExcluded = 3,
    GAO_C_ucBendSwing = 4,
};
// A material's flags choose the kind: MAT_C_ulParamBlockA bends,
// MAT_C_ulParamBlockB swings, MAT_C_ulParamDrawTime keeps the object out.

// Per drawn object: the entry made on first sight (from the geometry's
// materials), then moved by the nearest bender; objects that start or stop
// moving are listed (7 of each at most). Nothing while disabled.
void GAO_fn_vUpdateBendable(GAO_st_BendState* pState, GAO_st_GameObject* pObject, GAO_st_Visual* pVisual);
// The entry of the visual's object for the renderer; null when disabled or
// when it has none.
const GAO_st_BendEntry* GAO_fn_pstGetBendEntry(const GAO_st_Visual* pVisual, const GAO_st_BendState* pState);
// Hands over the started (or stopped) objects and empties both lists; the
// count handed over (0: the list was empty).
u32 GAO_fn_ulTakeBendEvents(GAO_st_BendState* pState, bool bStarted, GAO_st_GameObject** ppOut);
