#pragma once
// Taking one more holder on a counted thing. Counts are 16 bits: a full one
// refuses the holder, which then does without the thing, instead of wrapping
// to 0 so that the next release frees it under the others. Each kind of
// counted thing says its first refusal of the run, naming itself.
#include <atomic>

#include "trov/core/trov_types.h"

struct ENG_st_HolderKind {
    explicit constexpr ENG_st_HolderKind(const char* szWhat) : m_szWhat(szWhat) {}
    const char* m_szWhat;  // the module's prefix and the thing, as the line names it
    std::atomic<bool> m_bSaid{false};
};

// True with the count one higher; false, the count unchanged, when it is full
// (and for no count at all). The caller holds whatever lock guards the count.
bool ENG_fn_bTakeHolder(u16* puwCount, ENG_st_HolderKind* pstKind);
// The same for a byte count, full at 255.
bool ENG_fn_bTakeHolder(u8* pucCount, ENG_st_HolderKind* pstKind);
// The same for a signed count, full at 32,767.
bool ENG_fn_bTakeHolder(s16* pwCount, ENG_st_HolderKind* pstKind);
// The same for a count that tasks on other threads take and let go of with
// no lock: each change is one compare-exchange, so two holders arriving
// together are both counted and a full count still refuses.
bool ENG_fn_bTakeSharedHolder(u16* puwCount, ENG_st_HolderKind* pstKind);
// One holder fewer, a count of 0 taken as 1; answers the count left.
u16 ENG_fn_uwDropSharedHolder(u16* puwCount);
// Several holders at once, for things whose holders come together: every one
// of them, or none when the count has no room for all.
bool ENG_fn_bTakeHolders(u16* puwCount, u16 uwHolders, ENG_st_HolderKind* pstKind);
