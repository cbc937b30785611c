#include "engine/ai/functions/ai_system_functions.h"

#include <cmath>
#include <cstdio>

#include "engine/ai/ai_context.h"
#include "engine/ai/ai_string_pool.h"
#include "engine/foundation/eng_array.h"
#include "engine/graphicdxkit/eng_options.h"
#include "engine/graphicdxkit/ren_renderer_state.h"
#include "engine/world/wor_world.h"
#include "trov/core/trov_cell.h"
#include "trov/core/trov_float_cast.h"

namespace {

constexpr u32 kNone = 0xFFFF;
s32 s_lStoredValue = kNone;
// The text the default record points at: 16 bytes, empty.
const char s_acEmptyText[16] = {};

template <u32 N>
s32 PushRecord(const u32 (&aulCells)[N])
{
    return AI_g_pstContext && AI_fn_bPushCells(AI_g_pstContext, aulCells, N) ? static_cast<s32>(N * 4) : 0;
}

}  // namespace

// The shared stubs: every id that leads to one has no other behaviour, so
// they do nothing or answer their constant.
void AI_fn_vSysNothing() {}

s32 AI_fn_lSysZero()
{
    return 0;
}

bool AI_fn_bSysFalse()
{
    return false;
}

bool AI_fn_bSysTrue()
{
    return true;
}

void AI_fn_vSysReleaseString(const char* szText)
{
    AI_fn_vFreeTempString(szText);
}

void AI_fn_vSysReleaseSecondString(u32, const char* szText)
{
    AI_fn_vFreeTempString(szText);
}

u32 AI_fn_lSysEcho(u32 ulCell)
{
    return ulCell;
}

s32 AI_fn_lSysMinusOne()
{
    return -1;
}

const char* AI_fn_szSysEmptyString()
{
    return AI_C_szEmptyString;
}

const char* AI_fn_szSysNewEmptyString()
{
    const char* sz = AI_fn_szNewTempString("");
    return sz ? sz : AI_C_szEmptyString;
}

u8 AI_fn_ucSysMaxByte()
{
    return 255;
}

u16 AI_fn_lSysZeroShort()
{
    return 0;
}

s32 AI_fn_lSysTwo()
{
    return 2;
}

f32 AI_fn_fSysZero()
{
    return 0.0f;
}

void AI_fn_vSysPrint(const char* szText)
{
    // The line whole, at once: the log's lines reach the same place.
    std::fprintf(stdout, "%s\n", szText ? szText : "");
    std::fflush(stdout);
    AI_fn_vFreeTempString(szText);
}

u16 AI_fn_lViewGetViewportPixelHeight(u32 ulViewport)
{
    const WOR_st_World* w = WOR_g_CurrentWorld;
    const u32 ulIndex = ulViewport & 0xFFu;
    if (!w || ulIndex >= w->m_stViewports.m_ulCount)
        return 0;
    const REN_st_Viewport* v = ENG_fn_pArrayData<WOR_st_ViewportEntry>(&w->m_stViewports)[ulIndex].m_pstViewport;
    if (!v)
        return 0;
    // The current rounding mode is to nearest, ties to even.
    return Trov::FloatToInt<u16>(std::nearbyint(static_cast<f32>(v->m_uwBaseHeight) * v->m_fRelativeHeight), 0);
}

void AI_fn_vSysSetLowDefTextures(bool bOn)
{
    ENG_al_OptionValues[ENG_eOption_DegradedTextures] = bOn ? 1 : 0;
    TEX_g_bDegradedTextures = bOn ? 1 : 0;
}

s32 AI_fn_lSysPushEmptyPair()
{
    return PushRecord({0u, 0u});
}

s32 AI_fn_lSysPushNoneRecord()
{
    s_lStoredValue = kNone;
    return PushRecord({kNone, kNone, kNone, kNone, kNone});
}

void AI_fn_vSysSetStoredValue(s32 lValue)
{
    s_lStoredValue = lValue;
}

s32 AI_fn_lSysGetStoredValue()
{
    return s_lStoredValue;
}

s32 AI_fn_lSysSix()
{
    return 6;
}

s32 AI_fn_lSysPushDefaultRecord()
{
    return PushRecord({0u, 0u, 1u, 0u, 1u, 0u, Trov::PointerToCell(s_acEmptyText)});
}

s32 AI_fn_lSysPushOneRecord()
{
    // float 0.0 is the zero word; the u16 1 and two zero bytes share a cell.
    return PushRecord({1u, 0u, 1u});
}
