/*
 * Passes a quit request from AI code through a borrowed byte pointer, which must stay valid while
 * set.
 */
#include "engine/ai/functions/ai_app_functions.h"

#include "trov/core/trov_log.h"

namespace {

u8* s_pucQuitFlag = nullptr;

}  // namespace

void AI_fn_vSetAppQuitFlag(u8* pucQuitFlag)
{
    s_pucQuitFlag = pucQuitFlag;
}

void AI_fn_vAppRequestQuit()
{
    if (!s_pucQuitFlag)
        return;
    *s_pucQuitFlag = 1;
    Trov::LogF(Trov::LogInfo, "kova: AI code asks the application to quit\n");
}
