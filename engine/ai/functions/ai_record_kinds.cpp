#include "engine/ai/functions/ai_record_kinds.h"

#include "engine/ai/ai_model.h"
#include "engine/ai/ai_resources.h"
#include "engine/graphicdxkit/shaders/mat_material.h"
#include "engine/sound/snd_bank_groups.h"
#include "engine/world/seq_manager.h"
#include "engine/world/wor_world.h"

bool AI_RecordKind<AI_st_Model>::IsLive(const void* pRecord)
{
    return AI_fn_bIsModel(pRecord);
}

bool AI_RecordKind<MAT_st_Material>::IsLive(const void* pRecord)
{
    return MAT_fn_bIsLiveMaterial(pRecord);
}

bool AI_RecordKind<MTH_st_SharedAnimValue>::IsLive(const void* pRecord)
{
    return AI_fn_uwGetResourceType(pRecord) == AI_C_uwTypeSharedAnimValue;
}

bool AI_RecordKind<NAV_st_NavShape>::IsLive(const void* pRecord)
{
    return WOR_fn_bHoldsNavShape(WOR_g_CurrentWorld, pRecord);
}

bool AI_RecordKind<REN_st_ViewSettings>::IsLive(const void* pRecord)
{
    return AI_fn_uwGetResourceType(pRecord) == AI_C_uwTypeViewSettings;
}

bool AI_RecordKind<SEQ_st_Timeline>::IsLive(const void* pRecord)
{
    return AI_fn_uwGetResourceType(pRecord) == AI_C_uwTypeTimeline || SEQ_fn_bIsListedTimeline(pRecord);
}

bool AI_RecordKind<SKL_st_ConstraintCallback>::IsLive(const void*)
{
    return false;
}

bool AI_RecordKind<SND_st_BankGroup>::IsLive(const void* pRecord)
{
    return SND_fn_bIsLiveBankGroup(pRecord);
}
