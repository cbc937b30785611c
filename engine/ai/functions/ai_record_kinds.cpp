#include "engine/ai/functions/ai_record_kinds.h"

#include "engine/ai/ai_model.h"
#include "engine/ai/ai_resources.h"
#include "engine/ai/ai_tracks.h"
#include "engine/ai/functions/ai_engine_handles.h"
#include "engine/graphicdxkit/shaders/mat_material.h"
#include "engine/sound/snd_bank_groups.h"
#include "engine/world/seq_manager.h"
#include "engine/world/wor_world.h"

bool AI_RecordKind<AI_st_Model>::IsLive(const void* pRecord)
{
    return AI_fn_bScriptNamesLive(pRecord, [](const void* p, u32) { return AI_fn_bIsModel(p); });
}

namespace {

bool IsResourceOfType(const void* pRecord, u32 ulType)
{
    return AI_fn_uwGetResourceType(pRecord) == ulType;
}

}  // namespace

// Each kind whose things are freed and made again at the same addresses is
// asked through the scripts' notes: a record freed since a script named it
// is no record, whatever was made there later.
bool AI_RecordKind<MAT_st_Material>::IsLive(const void* pRecord)
{
    return AI_fn_bScriptNamesLive(pRecord, [](const void* p, u32) { return MAT_fn_bIsLiveMaterial(p); });
}

bool AI_RecordKind<MTH_st_SharedAnimValue>::IsLive(const void* pRecord)
{
    return AI_fn_bScriptNamesLive(pRecord, &IsResourceOfType, AI_C_uwTypeSharedAnimValue);
}

// The world's shape table is as long as the world was loaded with: the slots
// walked to find the shape (all of them for a cell naming none) are the
// run's work, and a shape the run cannot pay the walk for is not taken.
// Shapes leave the world and are freed while it runs (and all of them with
// it), and the next shape may be made where one stood.
bool AI_RecordKind<NAV_st_NavShape>::IsLive(const void* pRecord)
{
    return AI_fn_bScriptNamesLive(pRecord, [](const void* p, u32) {
        const WOR_st_World* w = WOR_g_CurrentWorld;
        auto** ppSlots = w ? WOR_fn_pSlots<NAV_st_NavShape*>(&w->m_stNavShapeTable) : nullptr;
        const u32 n = ppSlots ? w->m_stNavShapeTable.m_ulCount : 0;
        u32 i = 0;
        while (i < n && (WOR_fn_bIsSlotFree(&ppSlots[i]) || ppSlots[i] != p))
            ++i;
        return AI_fn_bChargeItems(i < n ? i + 1 : n) && i < n;
    });
}

bool AI_RecordKind<REN_st_ViewSettings>::IsLive(const void* pRecord)
{
    return AI_fn_bScriptNamesLive(pRecord, &IsResourceOfType, AI_C_uwTypeViewSettings);
}

bool AI_RecordKind<SEQ_st_Timeline>::IsLive(const void* pRecord)
{
    return AI_fn_bScriptNamesLive(pRecord, [](const void* p, u32) {
        return AI_fn_uwGetResourceType(p) == AI_C_uwTypeTimeline || SEQ_fn_bIsListedTimeline(p);
    });
}

bool AI_RecordKind<SKL_st_ConstraintCallback>::IsLive(const void*)
{
    return false;
}

bool AI_RecordKind<SND_st_BankGroup>::IsLive(const void* pRecord)
{
    return AI_fn_bScriptNamesLive(pRecord, [](const void* p, u32) { return SND_fn_bIsLiveBankGroup(p); });
}
