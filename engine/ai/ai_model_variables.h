#pragma once
// What the saves read of an AI block and its script models: the script
// instances of a block (its model slots: model and memory), each model's
// variable descriptors (the object-memory descriptor as the instance list,
// the static descriptor as the shared list, each field's stored flag word
// as its flags), its shared values and its model number (its place in the
// model table).
#include "trov/core/trov_types.h"

struct AI_st_ObjectAI;
struct AI_st_Model;

// A model's variable descriptor.
struct AI_st_VariableInfo {
    u32 m_ulId;
    u32 m_ulSize;
    u32 m_ulOffset;   // in the instance data, or in the model's shared data
    u16 m_uwFlags;    // 0x1000 saved, 0x80 holds references
};

u32 AI_fn_ulGetInstanceCount(const AI_st_ObjectAI* pAI);
AI_st_Model* AI_fn_pstGetInstanceModel(const AI_st_ObjectAI* pAI, u32 ulInstance);
u8* AI_fn_pGetInstanceData(const AI_st_ObjectAI* pAI, u32 ulInstance);
// Descriptors of the instance list, or of the shared list with bShared.
u32 AI_fn_ulGetModelVariableCount(const AI_st_Model* pModel, bool bShared);
bool AI_fn_bGetModelVariable(const AI_st_Model* pModel, bool bShared, u32 ulIndex, AI_st_VariableInfo* pInfo);
// Address of a shared value: in the parent's static data while the offset
// lies below the parent's size, else in the model's own; null beyond it.
u8* AI_fn_pGetModelSharedValue(AI_st_Model* pModel, u32 ulOffset);
u16 AI_fn_uwGetModelNumber(const AI_st_Model* pModel);
