/*
 * Answers questions about game objects by reading fields straight off the record; a null object
 * reads as flags 0 and as no AI block.
 */
#include "engine/world/gao_saved_state.h"

#include "engine/foundation/big_key_manager.h"
#include "engine/world/gao_object.h"
#include "engine/world/wor_world.h"

u32 GAO_fn_ulGetIdentityFlags(const GAO_st_GameObject* pObject)
{
    return pObject ? pObject->m_ulIdentityFlags : 0;
}

u16 GAO_fn_uwGetStateFlags(const GAO_st_GameObject* pObject)
{
    return pObject ? pObject->m_uwStateFlags : 0;
}

AI_st_ObjectAI* GAO_fn_pstGetObjectAI(const GAO_st_GameObject* pObject)
{
    // The AI pointer lies in the extended block, so both identity bits must be set before that
    // block is followed.
    if (!pObject || (pObject->m_ulIdentityFlags & (GAO_C_ulAI | GAO_C_ulExtended)) != (GAO_C_ulAI | GAO_C_ulExtended) ||
        !pObject->m_pstExtended)
        return nullptr;
    return pObject->m_pstExtended->m_pstAI;
}

GAO_st_GameObject* GAO_fn_pstGetLoadedGameObject(u32 ulKey)
{
    return static_cast<GAO_st_GameObject*>(BIG_fn_pGetObjectOfKey(ulKey, GAO_C_uwTypeGameObject));
}
