#include "engine/ai/functions/ai_view_functions.h"

#include "engine/foundation/big_key_manager.h"
#include "engine/graphicdxkit/ren_renderer_state.h"
#include "engine/graphicdxkit/render/pfx_passes.h"
#include "engine/graphicdxkit/render/ren_view_settings.h"
#include "engine/world/wor_viewport.h"
#include "engine/world/wor_world.h"
#include "trov/core/trov_log.h"

namespace {

REN_st_ViewBlender* ActiveBlender()
{
    const REN_st_Viewport* pViewport = WOR_fn_pFirstActiveViewport(WOR_g_CurrentWorld);
    return pViewport ? pViewport->m_pstBlender : nullptr;
}

}  // namespace

s32 AI_fn_lViewRegisterSettings(REN_st_ViewSettings* pstSettings)
{
    REN_st_ViewBlender* pstBlender = ActiveBlender();
    const s32 lKey = pstBlender ? REN_fn_lAddViewSettingsCopy(pstSettings, pstBlender) : -1;
    Trov::LogF(Trov::LogInfo, "kova: view settings 0x%08X on the active viewport: override %d\n",
               pstSettings ? BIG_fn_lGetKeyOfObject(pstSettings) : 0u, lKey);
    return lKey;
}

void AI_fn_vViewActivateSettings(s32 lKey, f32 fTime)
{
    REN_st_ViewBlender* pstBlender = ActiveBlender();
    const REN_st_ViewSettingsEntry* pstEntry =
        pstBlender ? REN_fn_pstFindViewSettingEntry(pstBlender, static_cast<u32>(lKey), 0) : nullptr;
    if (!pstEntry)
        return;
    REN_st_ViewSettings* pstSource = pstEntry->m_pstSource;
    const REN_st_ViewSettings* pstWorking = pstEntry->m_pstCopy;
    REN_fn_pAddViewSettingsOverride(pstBlender, pstSource, static_cast<u32>(lKey), 0);
    REN_fn_vApplyViewSettingsMasked(pstBlender, pstWorking, fTime);
}

void AI_fn_vViewStartColourFade(s32 lColour, u8 bOpaque, f32 fTime1, f32 fTime2)
{
    PFX_fn_vStartColourFade(static_cast<u32>(lColour), bOpaque ? 1 : 0, fTime1, fTime2);
}

void AI_fn_vViewShortenColourFade(f32 fTime1, f32 fTime2)
{
    PFX_fn_vShortenColourFade(fTime1, fTime2);
}
