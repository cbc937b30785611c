/*
 * Runs one AI frame in fixed order: timers and online core, then a clean stack, module frame and
 * condition waits, then the world pass and message expiry.
 */
#include "engine/ai/ai_frame_work.h"

#include "ExternLibs/OnlineServices/Modules/Core/Src/Generic/os_core.h"
#include "engine/ai/ai_condition_waits.h"
#include "engine/ai/ai_events.h"
#include "engine/ai/ai_messages.h"
#include "engine/ai/ai_module.h"
#include "engine/ai/ai_object_lists.h"
#include "engine/ai/ai_tracks.h"
#include "engine/foundation/eng_clock.h"
#include "engine/world/wor_world.h"

void AI_fn_vFrameAI()
{
    AI_st_Context* c = AI_g_pstContext;
    if (!c)
        return;
    const f32 fFrameTime = ENG_fn_pdGetClock()->m_fGameFrameTime;
    // May be null: the timers then still advance.
    WOR_st_World* w = WOR_g_CurrentWorld;
    // A frozen world (exclusive AI mode, or its mode word 1) stops the timers.
    if (!w || (w->m_ucExclusiveAIMode == 0 && w->m_ulModeWord != 1))
        AI_fn_vAdvanceTimers(fFrameTime);
    if (Os::Core* pCore = Os::Core::getSingleton())
        pCore->update(AI_fn_ulFrameMilliseconds(fFrameTime));
    AI_fn_vEmptyStack(c);
    AI_g_ulSaveDepth = 0;
    AI_fn_vRunModuleFrame();
    AI_fn_vProcessConditionWaits();
    // Puts both depths back to -1, so the world pass has all 16 nesting levels.
    AI_fn_vResetEventNesting();
    AI_fn_vResetFrameObjectLists();
    AI_fn_pstRunWorldAI(w);
    // Expiry sees this frame's number, cut to 16 bits: 65,536 arrives as 0.
    AI_fn_vExpireMessages(w, u16(AI_g_ulFrameCounter));
    if (w)
        ++w->m_ulAIFrameCounter;
    ++AI_g_ulFrameCounter;
}
