#include "engine/foundation/eng_holder_count.h"

#include "trov/core/trov_log.h"

bool ENG_fn_bTakeHolder(u16* puwCount, ENG_st_HolderKind* pstKind)
{
    return ENG_fn_bTakeHolders(puwCount, 1, pstKind);
}

bool ENG_fn_bTakeHolders(u16* puwCount, u16 uwHolders, ENG_st_HolderKind* pstKind)
{
    if (!puwCount)
        return false;
    if (0xFFFFu - *puwCount < uwHolders) {
        if (pstKind && !pstKind->m_bSaid.exchange(true))
            Trov::LogF(Trov::LogWarning, "%s %p has %u holders; %u more would pass 65535, so they do without it\n",
                       pstKind->m_szWhat, static_cast<void*>(puwCount), u32(*puwCount), u32(uwHolders));
        return false;
    }
    *puwCount = u16(*puwCount + uwHolders);
    return true;
}
