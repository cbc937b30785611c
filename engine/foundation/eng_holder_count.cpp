#include "engine/foundation/eng_holder_count.h"

#include "trov/core/trov_log.h"

bool ENG_fn_bTakeHolder(u16* puwCount, ENG_st_HolderKind* pstKind)
{
    if (!puwCount)
        return false;
    if (*puwCount == 0xFFFF) {
        if (pstKind && !pstKind->m_bSaid.exchange(true))
            Trov::LogF(Trov::LogWarning, "%s %p has 65535 holders; a further holder does without it\n",
                       pstKind->m_szWhat, static_cast<void*>(puwCount));
        return false;
    }
    ++*puwCount;
    return true;
}
