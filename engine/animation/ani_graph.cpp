#include "engine/animation/ani_graph.h"

#include "engine/animation/ani_actor.h"
#include "engine/animation/ani_module.h"
#include "engine/world/gao_object.h"
#include "trov/core/trov_memory.h"

#include <cstring>

// ---------------------------------------------------------------- evaluation records

void ANI_fn_vFreeWorkRecord(ANI_st_EvalContext* pstContext)
{
    if (!pstContext)
        return;
    for (void*& p : pstContext->m_apBuffers) {
        ENG_fn_vAlignedFree16(p);
        p = nullptr;
    }
}

// ---------------------------------------------------------------- actor

bool ANI_fn_bIsActorVisible(const GAO_st_GameObject* pstObject)
{
    return (pstObject->m_ucActivityFlags & GAO_C_ucVisible) != 0;
}

// A graph's variables are the parameters scripts add to a binding at run time, each applied as it is set: a loaded binding holds none to reset.
void ANI_fn_vResetGraphVariables(void*, u32) {}
