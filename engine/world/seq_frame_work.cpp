#include "engine/world/seq_frame_work.h"

#include <mutex>

#include "engine/foundation/eng_clock.h"
#include "engine/foundation/eng_globals.h"
#include "engine/world/gao_identity.h"
#include "engine/world/gao_object.h"
#include "engine/world/seq_manager.h"
#include "engine/world/seq_module.h"
#include "engine/world/seq_named_objects.h"
#include "engine/world/wor_categories.h"
#include "engine/world/wor_frame_work.h"
#include "engine/world/wor_queries.h"

namespace {

// The module's queued key events were there for this frame's readers; once
// they are gone an idle module lets the object drop it.
void vWorkOffModule(GAO_st_GameObject* pObject, void*)
{
    if (!(pObject->m_ulIdentityFlags & GAO_C_ulSequence) || !pObject->m_pstExtended)
        return;
    SEQ_st_Module* pModule = pObject->m_pstExtended->m_pstSequence;
    if (!pModule)
        return;
    {
        std::lock_guard<std::mutex> oLock(ENG_g_oObjectModuleLock);
        pModule->m_stEvents.m_ulCount = 0;
    }
    if (SEQ_fn_bIsModuleIdle(pModule))
        GAO_fn_lChangeIdentityFlags(pObject, pObject->m_ulIdentityFlags & ~u32(GAO_C_ulSequence));
}

}  // namespace

void SEQ_fn_vUpdateSequences()
{
    // The exclusive AI mode freezes the world, sequences included.
    if (WOR_fn_bIsExclusiveAIMode(WOR_fn_pstGetCurrentWorld()))
        return;
    WOR_fn_vForEachInCategory(GAO_C_eCategorySeqObj, &vWorkOffModule, nullptr);
    SEQ_fn_vPruneNamedObjects();
    SEQ_fn_vAdvanceSequences(ENG_fn_pdGetClock()->m_fGameFrameTime);
}
