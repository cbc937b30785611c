#pragma once
// The AI core's deletion notice, as the world's tests need it: the world's
// activity sweep tells the AI core that a held deletion was seen through
// WOR_st_AICalls::m_pfnNoticeDeletion, an entry the AI core fills from above.
// The stand-in raises a flag, as the core's notice does, so those tests need
// not link the AI core; every other entry keeps its "no module" answer (an
// object without AI has priority 0 either way).
#include "engine/world/wor_module_calls.h"
#include "trov/core/trov_types.h"

namespace kova_test {

inline u8 g_ucDeletionNoticeStandIn = 0;

inline void NoticeDeletionStandIn()
{
    g_ucDeletionNoticeStandIn = 1;
}

// The world's AI calls with only the deletion notice filled.
inline WOR_st_AICalls AICallsWithDeletionNoticeStandIn()
{
    WOR_st_AICalls stCalls{};
    stCalls.m_pfnNoticeDeletion = &NoticeDeletionStandIn;
    return stCalls;
}

}  // namespace kova_test
