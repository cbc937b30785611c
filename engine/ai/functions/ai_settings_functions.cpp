/*
 * Answers script reads of the engine's settings by searching the engine state's list afresh on
 * each call, so no setting pointer is kept here. The helpers narrow a key to a table or a value
 * record, or to null, which the readers turn into zero or false. The script cells are separate
 * from the engine state: one zero-initialised array of raw 32-bit words that integer and float
 * accessors share.
 */
#include "engine/ai/functions/ai_settings_functions.h"

#include "engine/world/eng_settings.h"
#include "engine/world/eng_state.h"
#include "engine/world/wor_shader_groups.h"
#include "platform/d3dx9/d3dx9.h"

#include <bit>
#include <cstring>

namespace {

u32 s_aulCells[AI_C_ulSettingCells];

const ENG_st_Setting* Find(s32 lKey)
{
    // The key is cut to 16 bits, so 0x10005 finds the same setting as 5.
    return ENG_fn_pstFindSetting(ENG_fn_pstGetEngineState(), static_cast<u16>(lKey));
}

const ENG_st_SettingTable* Table(s32 lKey)
{
    return ENG_fn_pstSettingTable(Find(lKey));
}

const ENG_st_SettingValue* Value(s32 lKey)
{
    const ENG_st_Setting* p = Find(lKey);
    // The kind is tested before the cast because the fields behind the common header depend on it.
    return p && p->m_ucKind == ENG_C_ucSettingValue ? reinterpret_cast<const ENG_st_SettingValue*>(p) : nullptr;
}

u32 Column(s32 lColumn)
{
    // Only the low byte reaches the clamp: 5 gives 3, -1 becomes 255 and gives 3, but 256 becomes
    // 0 and gives 0.
    const u32 ul = static_cast<u8>(lColumn);
    return ul > 3 ? 3 : ul;
}

void Widen(const u16* puwHalves, f32* pfOut, u32 ulCount)
{
    D3DXFloat16To32Array(pfOut, reinterpret_cast<const D3DXFLOAT16*>(puwHalves), ulCount);
}

u32* Cell(s32 lIndex)
{
    return lIndex >= 0 && static_cast<u32>(lIndex) < AI_C_ulSettingCells ? &s_aulCells[lIndex] : nullptr;
}

}  // namespace

bool AI_fn_bSettingTestBit(s32 lKey, s32 lBit)
{
    return WOR_fn_bTestSettingBit(Find(lKey), static_cast<u32>(lBit));
}

u8 AI_fn_ucSettingGetByte(s32 lKey, s32 lColumn)
{
    const ENG_st_SettingTable* p = Table(lKey);
    return p ? p->m_aucBytes[Column(lColumn)] : 0;
}

u16 AI_fn_uwSettingGetShort(s32 lKey, s32 lColumn)
{
    const ENG_st_SettingTable* p = Table(lKey);
    return p ? p->m_auwShorts[Column(lColumn)] : 0;
}

s32 AI_fn_lSettingGetInt(s32 lKey, s32 lColumn)
{
    const ENG_st_SettingTable* p = Table(lKey);
    return p ? p->m_alInts[Column(lColumn)] : 0;
}

f32 AI_fn_fSettingGetFloat(s32 lKey, s32 lColumn)
{
    const ENG_st_SettingTable* p = Table(lKey);
    return p ? p->m_afFloats[Column(lColumn)] : 0.0f;
}

s32 AI_fn_lSettingGetMask(s32 lKey)
{
    const ENG_st_SettingTable* p = Table(lKey);
    return p ? static_cast<s32>(p->m_ulMask) : 0;
}

f32 AI_fn_fSettingGetHalf(s32 lKey)
{
    const ENG_st_SettingValue* p = Value(lKey);
    f32 f = 0.0f;
    if (p)
        Widen(p->m_auwHalvesA, &f, 1);
    return f;
}

f32 AI_fn_fSettingGetValue(s32 lKey)
{
    const ENG_st_SettingValue* p = Value(lKey);
    return p ? p->m_afFloatsA[0] : 0.0f;
}

void AI_fn_vSettingSetLoadMask(s32 lMask)
{
    // The whole mask is replaced, not merged; without an engine state the value is dropped.
    if (ENG_st_EngineState* p = ENG_fn_pstGetEngineState())
        p->m_ulConfigurationMask = static_cast<u32>(lMask);
}

void AI_fn_vSettingSetCell(s32 lIndex, s32 lValue)
{
    if (u32* p = Cell(lIndex))
        *p = static_cast<u32>(lValue);
}

s32 AI_fn_lSettingSetCellFloat(s32 lIndex, f32 fValue)
{
    // The bit pattern is stored, not a rounded number: 1.0 is kept as 0x3F800000, which the
    // integer getter reads as 1065353216.
    if (u32* p = Cell(lIndex))
        *p = std::bit_cast<u32>(fValue);
    // The index comes back even when it was out of range and nothing was stored.
    return lIndex;
}

s32 AI_fn_lSettingGetCell(s32 lIndex)
{
    const u32* p = Cell(lIndex);
    return p ? static_cast<s32>(*p) : 0;
}

f32 AI_fn_fSettingGetCellFloat(s32 lIndex)
{
    const u32* p = Cell(lIndex);
    return p ? std::bit_cast<f32>(*p) : 0.0f;
}

bool AI_fn_bSettingGetRecord(s32 lKey, u32 (*pulOut)[16])
{
    const ENG_st_SettingValue* p = Value(lKey);
    if (!p || !pulOut)
        return false;
    // Words 0 to 7 are floats, two stored floats then two widened halves, twice over; words 8 to
    // 15 are copied raw. Copying bytes keeps the float bits, where assigning to u32 would convert
    // the values.
    f32 af[16];
    af[0] = p->m_afFloatsA[0];
    af[1] = p->m_afFloatsA[1];
    Widen(p->m_auwHalvesA, af + 2, 2);
    af[4] = p->m_afFloatsB[0];
    af[5] = p->m_afFloatsB[1];
    Widen(p->m_auwHalvesB, af + 6, 2);
    static_assert(sizeof p->m_aulWords == 8 * sizeof(u32));
    std::memcpy(*pulOut, af, 8 * sizeof(f32));
    std::memcpy(*pulOut + 8, p->m_aulWords, sizeof p->m_aulWords);
    return true;
}

bool AI_fn_bSettingGetBytes(s32 lKey, u8 (*pucOut)[5])
{
    const ENG_st_Setting* p = Find(lKey);
    if (!p || p->m_ucKind != ENG_C_ucSettingBytes || !pucOut)
        return false;
    // The parameter points to an array, so its sizeof is the full 5 bytes and not a pointer's
    // size.
    std::memcpy(*pucOut, reinterpret_cast<const ENG_st_SettingBytes*>(p)->m_aucBytes, sizeof *pucOut);
    return true;
}

s32 AI_fn_lSettingGetWorldState(s32 lEntry)
{
    const ENG_st_EngineState* p = ENG_fn_pstGetEngineState();
    return p ? WOR_fn_lGetKeyListEntryState(static_cast<u32>(lEntry), p->m_pstKeyList) : 0;
}
