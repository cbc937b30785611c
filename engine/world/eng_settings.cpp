/*
 * Finds settings by scanning the state's list in order, and reads mask bits only through the
 * kind-checked table view.
 */
#include "engine/world/eng_settings.h"

#include "engine/world/eng_state.h"

const ENG_st_Setting* ENG_fn_pstFindSetting(const ENG_st_EngineState* pState, u16 uwKey)
{
    if (!pState || !pState->m_ppstSettings)
        return nullptr;
    for (u32 i = 0; i < pState->m_uwSettingCount; ++i) {
        const ENG_st_Setting* p = pState->m_ppstSettings[i];
        if (p && p->m_uwKey == uwKey)
            return p;
    }
    return nullptr;
}

const ENG_st_SettingTable* ENG_fn_pstSettingTable(const ENG_st_Setting* pSetting)
{
    if (!pSetting || pSetting->m_ucKind < ENG_C_ucSettingTableFirst || pSetting->m_ucKind > ENG_C_ucSettingTableLast)
        return nullptr;
    // The kind check must come first: a kind 2 record ends long before m_ulMask at byte 48.
    return reinterpret_cast<const ENG_st_SettingTable*>(pSetting);
}

bool WOR_fn_bTestSettingBit(const ENG_st_Setting* pSetting, u32 ulBit)
{
    const ENG_st_SettingTable* p = ENG_fn_pstSettingTable(pSetting);
    // Shifting a u32 by 32 or more is undefined, hence the clamp: 40 tests bit 31.
    return p && ((p->m_ulMask >> (ulBit > 31 ? 31 : ulBit)) & 1u) != 0;
}
