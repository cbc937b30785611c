/*
 * Raises and lowers holder counts of several widths without letting them wrap. The take functions
 * compare the count with its maximum before writing and report the first refusal through the
 * kind's m_bSaid flag. The plain ones read and write in separate steps and rely on the caller's
 * lock; the shared pair retries a compare-exchange instead.
 */
#include "engine/foundation/eng_holder_count.h"

#include "trov/core/trov_log.h"

namespace {

void SayFull(const void* pCount, u32 ulFull, ENG_st_HolderKind* pstKind)
{
    // The exchange lets one caller print even when two are refused together. A null kind is
    // refused silently.
    if (pstKind && !pstKind->m_bSaid.exchange(true))
        Trov::LogF(Trov::LogWarning, "%s %p has %u holders; a further holder does without it\n", pstKind->m_szWhat,
                   pCount, ulFull);
}

}  // namespace

bool ENG_fn_bTakeHolder(u16* puwCount, ENG_st_HolderKind* pstKind)
{
    return ENG_fn_bTakeHolders(puwCount, 1, pstKind);
}

bool ENG_fn_bTakeHolders(u16* puwCount, u16 uwHolders, ENG_st_HolderKind* pstKind)
{
    if (!puwCount)
        return false;
    // Subtracting from the maximum cannot overflow: at 65530 there is room for 5, so 5 holders
    // pass and 6 are refused as a whole.
    if (0xFFFFu - *puwCount < uwHolders) {
        if (pstKind && !pstKind->m_bSaid.exchange(true))
            Trov::LogF(Trov::LogWarning, "%s %p has %u holders; %u more would pass 65535, so they do without it\n",
                       pstKind->m_szWhat, static_cast<void*>(puwCount), u32(*puwCount), u32(uwHolders));
        return false;
    }
    *puwCount = u16(*puwCount + uwHolders);
    return true;
}

bool ENG_fn_bTakeHolder(u8* pucCount, ENG_st_HolderKind* pstKind)
{
    if (!pucCount)
        return false;
    if (*pucCount == 0xFF) {
        SayFull(pucCount, 0xFF, pstKind);
        return false;
    }
    ++*pucCount;
    return true;
}

bool ENG_fn_bTakeHolder(s16* pwCount, ENG_st_HolderKind* pstKind)
{
    if (!pwCount)
        return false;
    if (*pwCount >= 0x7FFF) {
        SayFull(pwCount, 0x7FFF, pstKind);
        return false;
    }
    ++*pwCount;
    return true;
}

bool ENG_fn_bTakeSharedHolder(u16* puwCount, ENG_st_HolderKind* pstKind)
{
    if (!puwCount)
        return false;
    std::atomic_ref<u16> aCount(*puwCount);
    u16 uwSeen = aCount.load(std::memory_order_relaxed);
    do {
        // A failed exchange reloads uwSeen, so the limit is checked again on the fresh value.
        if (uwSeen == 0xFFFF) {
            SayFull(puwCount, 0xFFFF, pstKind);
            return false;
        }
    } while (!aCount.compare_exchange_weak(uwSeen, u16(uwSeen + 1), std::memory_order_acq_rel,
                                           std::memory_order_relaxed));
    return true;
}

u16 ENG_fn_uwDropSharedHolder(u16* puwCount)
{
    std::atomic_ref<u16> aCount(*puwCount);
    u16 uwSeen = aCount.load(std::memory_order_relaxed);
    u16 uwLeft;
    do
        uwLeft = uwSeen == 0 ? 0 : u16(uwSeen - 1);
    while (!aCount.compare_exchange_weak(uwSeen, uwLeft, std::memory_order_acq_rel, std::memory_order_relaxed));
    // The value this call itself stored, not a later read: two threads dropping from 2 get 1 and
    // 0.
    return uwLeft;
}
