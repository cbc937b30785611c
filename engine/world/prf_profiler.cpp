#include "engine/world/prf_profiler.h"

#include <chrono>
#include <cstring>

namespace {

u64 SteadyCounter()
{
    return static_cast<u64>(std::chrono::steady_clock::now().time_since_epoch().count());
}

PRF_tdpfnCounter s_pfnCounter = SteadyCounter;

// Backward search: the most recently created record of (name, depth).
PRF_st_Scope* FindScope(PRF_st_Profiler* pProfiler, const char* szName, u32 ulDepth)
{
    for (u32 i = pProfiler->m_ulCount; i-- > 0;) {
        PRF_st_Scope& stScope = pProfiler->m_astScopes[i];
        if (stScope.m_szName == szName && stScope.m_ulDepth == ulDepth)
            return &stScope;
    }
    return nullptr;
}

// Finds or creates the record and takes its start counter; with every
// record in use a new scope is simply not timed.
void StartScope(PRF_st_Profiler* pProfiler, const char* szName, u32 ulDepth)
{
    PRF_st_Scope* pScope = FindScope(pProfiler, szName, ulDepth);
    if (!pScope) {
        if (pProfiler->m_ulCount >= PRF_C_ulMaxScopes)
            return;
        pScope = &pProfiler->m_astScopes[pProfiler->m_ulCount++];
        pScope->m_szName = szName;
        pScope->m_ulDepth = ulDepth;
        pScope->m_ullTicks = 0;
    }
    pScope->m_ullStart = s_pfnCounter();
}

void StopScope(PRF_st_Profiler* pProfiler, const char* szName, u32 ulDepth)
{
    if (PRF_st_Scope* pScope = FindScope(pProfiler, szName, ulDepth))
        pScope->m_ullTicks += s_pfnCounter() - pScope->m_ullStart;
}

} // namespace

void PRF_fn_vSetCounter(PRF_tdpfnCounter pfnCounter)
{
    s_pfnCounter = pfnCounter ? pfnCounter : SteadyCounter;
}

void PRF_fn_vClearScopes(PRF_st_Profiler* pProfiler)
{
    if (pProfiler)
        std::memset(pProfiler, 0, sizeof(*pProfiler));
}

void PRF_fn_vBeginScope(PRF_st_Profiler* pProfiler, const char* szName)
{
    if (!pProfiler)
        return;
    // The depth rises even when the record could not be made, so that the
    // matching end lands at the same level as its begin.
    const u32 ulDepth = pProfiler->m_ulDepth++;
    StartScope(pProfiler, szName, ulDepth);
}

void PRF_fn_vEndScope(PRF_st_Profiler* pProfiler, const char* szName)
{
    if (!pProfiler || pProfiler->m_ulDepth == 0)
        return;
    StopScope(pProfiler, szName, --pProfiler->m_ulDepth);
}

void PRF_fn_vBeginSubScope(PRF_st_Profiler* pProfiler, const char* szName)
{
    if (pProfiler)
        StartScope(pProfiler, szName, pProfiler->m_ulDepth);
}

void PRF_fn_vEndSubScope(PRF_st_Profiler* pProfiler, const char* szName)
{
    if (pProfiler)
        StopScope(pProfiler, szName, pProfiler->m_ulDepth);
}

const PRF_st_Scope* PRF_fn_pFindScope(const PRF_st_Profiler* pProfiler, const char* szName, u32 ulDepth)
{
    return pProfiler ? FindScope(const_cast<PRF_st_Profiler*>(pProfiler), szName, ulDepth) : nullptr;
}
