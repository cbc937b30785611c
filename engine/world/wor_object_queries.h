#pragma once
// Scripts' queries of the active objects of the current world by flags,
// sphere and AI model: the ten per-frame category slices are walked in
// order, each object is tested against a filter record, and the matches are
// appended once each to an AI array.
//
// The world sits below the AI core: the AI array and the AI block's models
// are reached through WOR_st_QueryCalls, which the AI core fills. A
// service left null is absent: nothing is appended, and a model test fails.
#include "trov/core/trov_types.h"

struct GAO_st_GameObject;
struct AI_st_Array;
struct AI_st_ObjectAI;
struct AI_st_Model;

// The filter record handed over by the AI engine function. Each mask has a
// value that means "no test" (noted beside it).
struct WOR_st_ObjectFilter {
    f32 m_fX, m_fY, m_fZ;
    f32 m_fRadius;              // negative: no distance test
    u32 m_ulIdentityAny;        // 0xFFFFFFFF
    u32 m_ulIdentityNone;       // 0
    u8 m_ucFlagsAny;            // 0xFF (flag byte 0)
    u8 m_ucFlagsNone;           // 0
    u16 m_uwStateAny;           // 0xFFFF
    u16 m_uwStateNone;          // 0
    u16 m_uwCollision0Any;      // 0xFFFF
    u16 m_uwCollision0None;     // 0
    u16 m_uwCollision1First;    // 0xFFFF; a no-bit test like the next
    u16 m_uwCollision1None;     // 0
};

// The model query's record: a mode, then the filter.
struct WOR_st_ModelFilter {
    u32 m_ulMode;  // 0: the model among the AI block's tracks; else among its own models
    WOR_st_ObjectFilter m_stFilter;
};

inline constexpr s32 WOR_C_lFindUnpaid = -2;

struct WOR_st_QueryCalls {
    // Index of the object in the array at or after lStart + 1, -1 when absent,
    // WOR_C_lFindUnpaid when the script's run cannot pay the look-up: the
    // query then stops and appends nothing more.
    s32 (*m_pfnArrayFindFrom)(AI_st_Array* pArray, s32 lStart, GAO_st_GameObject* pObject);
    // Appends the object to the array.
    void (*m_pfnArrayAppend)(AI_st_Array* pArray, GAO_st_GameObject* pObject);
    // Slot of the AI block whose model is the model or derives from it, 0xFF
    // when none is.
    u8 (*m_pfnFindTrackOfModel)(const AI_st_ObjectAI* pAI, const AI_st_Model* pModel);
    // Slot of the AI block whose model is exactly the model, 0xFF when none is.
    u8 (*m_pfnFindModel)(const AI_st_ObjectAI* pAI, const AI_st_Model* pModel);
};
// Copies the table (null: every service absent).
void WOR_fn_vSetQueryCalls(const WOR_st_QueryCalls* pCalls);
// The table as it stands.
const WOR_st_QueryCalls& WOR_fn_stQueryCalls();

// Appends every matching active object of the current world once. A null
// model means no model test.
void WOR_fn_vQueryObjectsToArray(AI_st_Array* pArray, const WOR_st_ObjectFilter* pFilter, const AI_st_Model* pModel);
void WOR_fn_vQueryObjectsByModel(const AI_st_Model* pModel, AI_st_Array* pArray, const WOR_st_ModelFilter* pFilter);

// The flag test (every mask, in the record's order) and the sphere test.
bool WOR_fn_bFilterObject(const GAO_st_GameObject* pObject, const WOR_st_ObjectFilter* pFilter);
bool WOR_fn_bFilterObjectInSphere(const GAO_st_GameObject* pObject, const WOR_st_ObjectFilter* pFilter);
bool WOR_fn_bFilterModelObject(const GAO_st_GameObject* pObject, const WOR_st_ModelFilter* pFilter);
bool WOR_fn_bFilterModelObjectInSphere(const GAO_st_GameObject* pObject, const WOR_st_ModelFilter* pFilter);
