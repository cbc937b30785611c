#include "engine/ai/functions/ai_texture_stream_functions.h"

#include "engine/effects/env_environment.h"
#include "engine/graphicdxkit/tex_texture_manager.h"

namespace {

// Which of the manager's two script values each setting is.
constexpr u32 kValueC = 0;
constexpr u32 kValueB = 1;

}  // namespace

void AI_fn_vTexStreamSetDistanceUpdate(s32 lValue)
{
    // The super-texture manager's update mode is the distance-update flag:
    // the frame task gives the world's record its full update while it is 1,
    // and a world's load request sets it to 1 again.
    ENV_fn_vSetSuperTextureUpdateMode(ENV_fn_pstGetSuperTextureManager(), static_cast<u32>(lValue));
}

void AI_fn_vTexStreamSetAgeLimit(u32 ulFrames)
{
    if (TEX_st_TextureManager* p = TEX_fn_pstGetTextureManager())
        p->m_ulAgeLimit = ulFrames;
}

u32 AI_fn_ulTexStreamGetAgeLimit()
{
    const TEX_st_TextureManager* p = TEX_fn_pstGetTextureManager();
    return p ? p->m_ulAgeLimit : 0;
}

void AI_fn_vTexStreamSetStampOnBind(u32 ulOn)
{
    if (TEX_st_TextureManager* p = TEX_fn_pstGetTextureManager())
        p->m_bUseIds = static_cast<u8>(ulOn);
}

u8 AI_fn_ucTexStreamGetStampOnBind()
{
    const TEX_st_TextureManager* p = TEX_fn_pstGetTextureManager();
    return p ? p->m_bUseIds : 0;
}

void AI_fn_vTexStreamSetValueB(s32 lValue)
{
    if (TEX_st_TextureManager* p = TEX_fn_pstGetTextureManager())
        p->m_aulScriptValues[kValueB] = static_cast<u32>(lValue);
}

s32 AI_fn_lTexStreamGetValueB()
{
    const TEX_st_TextureManager* p = TEX_fn_pstGetTextureManager();
    return p ? static_cast<s32>(p->m_aulScriptValues[kValueB]) : 0;
}

void AI_fn_vTexStreamSetValueC(s32 lValue)
{
    if (TEX_st_TextureManager* p = TEX_fn_pstGetTextureManager())
        p->m_aulScriptValues[kValueC] = static_cast<u32>(lValue);
}

s32 AI_fn_lTexStreamGetValueC()
{
    const TEX_st_TextureManager* p = TEX_fn_pstGetTextureManager();
    return p ? static_cast<s32>(p->m_aulScriptValues[kValueC]) : 0;
}

void AI_fn_vTexStreamSetAIWord(s32 lValue)
{
    if (TEX_st_TextureManager* p = TEX_fn_pstGetTextureManager())
        p->m_ulScriptWord = static_cast<u32>(lValue);
}

s32 AI_fn_lTexStreamGetAIWord()
{
    const TEX_st_TextureManager* p = TEX_fn_pstGetTextureManager();
    return p ? static_cast<s32>(p->m_ulScriptWord) : 0;
}

void AI_fn_vTexStreamPurge() { TEX_fn_vAgeTextureIds(); }
