/*
 * Answers the save code's questions about worlds, game objects, script models, keys and the
 * persistent store by passing each one to the engine function that holds the answer. A single
 * object without data implements the SAV_cl_WorldAccess interface, and SAV_fn_poEngineWorldAccess
 * hands it out, so callers work through the interface alone. Two methods do more than forward:
 * bGetVariable turns one variable record into another, and pGetLoadedObject checks that a key
 * manager exists before it looks a key up.
 */
#include "engine/ai/sav_world_access.h"

#include "engine/ai/ai_model_variables.h"
#include "engine/ai/ai_persistent.h"
#include "engine/ai/ai_script_names.h"
#include "engine/foundation/big_key_manager.h"
#include "engine/foundation/sav_world_state.h"
#include "engine/world/gao_saved_state.h"
#include "engine/world/wor_frame_work.h"
#include "engine/world/wor_saved_state.h"
#include "engine/world/wor_world.h"

namespace {

// The engine's own access: each question goes to the module that owns the
// answer.
class EngineWorldAccess final : public SAV_cl_WorldAccess {
public:
    u32 ulGetObjectCount(WOR_st_World* pWorld) override { return WOR_fn_ulGetAllObjectCount(pWorld); }
    GAO_st_GameObject* pGetObject(WOR_st_World* pWorld, u32 ulIndex) override
    {
        return WOR_fn_pstGetAllObject(pWorld, ulIndex);
    }
    u32 ulGetWorldKey(WOR_st_World* pWorld) override { return WOR_fn_ulGetWorldKey(pWorld); }
    u32 ulGetSaveKey(WOR_st_World* pWorld) override { return WOR_fn_ulGetSaveKey(pWorld); }
    WOR_st_World* pGetCurrentWorld() override { return WOR_fn_pstGetCurrentWorld(); }

    u32 ulGetIdentityFlags(GAO_st_GameObject* pObject) override { return GAO_fn_ulGetIdentityFlags(pObject); }
    u16 uwGetStateFlags(GAO_st_GameObject* pObject) override { return GAO_fn_uwGetStateFlags(pObject); }
    AI_st_ObjectAI* pGetObjectAI(GAO_st_GameObject* pObject) override { return GAO_fn_pstGetObjectAI(pObject); }

    u32 ulGetInstanceCount(AI_st_ObjectAI* pAI) override { return AI_fn_ulGetInstanceCount(pAI); }
    AI_st_Model* pGetInstanceModel(AI_st_ObjectAI* pAI, u32 ulInstance) override
    {
        return AI_fn_pstGetInstanceModel(pAI, ulInstance);
    }
    u8* pGetInstanceData(AI_st_ObjectAI* pAI, u32 ulInstance) override
    {
        return AI_fn_pGetInstanceData(pAI, ulInstance);
    }
    u32 ulGetVariableCount(AI_st_Model* pModel, bool bShared) override
    {
        return AI_fn_ulGetModelVariableCount(pModel, bShared);
    }
    bool bGetVariable(AI_st_Model* pModel, bool bShared, u32 ulIndex, SAV_st_Variable* pVariable) override
    {
        // The model's record is read into a local first. The braces below then fill
        // SAV_st_Variable by position, so its fields must keep the order id, size, offset, flags.
        AI_st_VariableInfo stInfo;
        // On false *pVariable is left as it was, so the caller must test the result before reading
        // it.
        if (!AI_fn_bGetModelVariable(pModel, bShared, ulIndex, &stInfo))
            return false;
        *pVariable = {stInfo.m_ulId, stInfo.m_ulSize, stInfo.m_ulOffset, stInfo.m_uwFlags};
        return true;
    }
    u8* pGetSharedValue(AI_st_Model* pModel, u32 ulOffset) override
    {
        return AI_fn_pGetModelSharedValue(pModel, ulOffset);
    }
    u16 uwGetModelNumber(AI_st_Model* pModel) override { return AI_fn_uwGetModelNumber(pModel); }

    u32 ulGetKeyOfObject(const void* pObject) override { return BIG_fn_lGetKeyOfObject(pObject); }
    void* pGetLoadedObject(u32 ulKey) override
    {
        // Looked up in one step: a pack linked in between moves entries.
        const BIG_cl_KeyManager* po = BIG_fn_poGetKeyManager();
        // The lookup also reports the object's type; the interface has no place for it, so it is
        // dropped here.
        LOA_TypeId uwType = 0;
        return po ? po->pGetObjectAndTypeOfKey(ulKey, &uwType) : nullptr;
    }
    GAO_st_GameObject* pGetLoadedGameObject(u32 ulKey) override { return GAO_fn_pstGetLoadedGameObject(ulKey); }
    void vGivenToScripts(const void* pObject) override { AI_fn_vGivenToScripts(pObject); }

    AI_st_PersistentStore* pGetPersistentStore() override { return AI_fn_pstGetPersistentStore(); }
};

}  // namespace

SAV_cl_WorldAccess* SAV_fn_poEngineWorldAccess()
{
    // Built on the first call and kept until the program ends; the caller must not delete it.
    static EngineWorldAccess s_oAccess;
    return &s_oAccess;
}
