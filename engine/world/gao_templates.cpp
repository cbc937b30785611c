/*
 * Answers two read-only questions, one from the engine state's match fields, one from an object's
 * kind byte.
 */
#include "engine/world/gao_templates.h"

#include "engine/world/eng_state.h"

bool GAO_fn_bTemplateSharingOn()
{
    const ENG_st_EngineState* pState = ENG_fn_pstGetEngineState();
    return pState && pState->m_ucMatchMade && pState->m_ucMatchEnabled && pState->m_pMatchInstances;
}

bool GAO_fn_bIsSpecialKind(const GAO_st_GameObject* pObject)
{
    // pObject must not be null.
    const u8 k = pObject->m_ucKind;
    return k >= 224 && k <= 232 && k != 227 && k != 231;
}
