#pragma once
// Hierarchical step timer of the long world sequences (switch, free, the
// after-load initialisation, the request service). A profiler lives on the
// stack of the sequence that runs it and is handed down to its
// sub-sequences; every sequence also accepts a null profiler and then opens
// no scope. Scopes are identified by the address of their name text and the
// depth they were opened at, not by the characters of the name.
#include "trov/core/trov_types.h"

constexpr u32 PRF_C_ulMaxScopes = 1024;

struct PRF_st_Scope {
    u64 m_ullStart;       // counter value at the last begin
    u64 m_ullTicks;       // accumulated ticks
    const char* m_szName; // identity of the scope (its address)
    u32 m_ulDepth;        // depth at which it was opened
};

struct PRF_st_Profiler {
    u32 m_ulCount;        // scopes in use
    u32 m_ulDepth;        // current depth
    PRF_st_Scope m_astScopes[PRF_C_ulMaxScopes];
};

// The high-resolution counter the scopes read; replaceable so that callers
// can drive it themselves (null restores the steady clock).
using PRF_tdpfnCounter = u64 (*)();
void PRF_fn_vSetCounter(PRF_tdpfnCounter pfnCounter);

void PRF_fn_vClearScopes(PRF_st_Profiler* pProfiler);
// Opens a scope one level deeper.
void PRF_fn_vBeginScope(PRF_st_Profiler* pProfiler, const char* szName);
// Closes the scope opened by the matching begin and adds its elapsed ticks.
void PRF_fn_vEndScope(PRF_st_Profiler* pProfiler, const char* szName);
// Times a step inside the current scope without changing the depth.
void PRF_fn_vBeginSubScope(PRF_st_Profiler* pProfiler, const char* szName);
void PRF_fn_vEndSubScope(PRF_st_Profiler* pProfiler, const char* szName);
// The record of (name, depth), null when none; the most recent wins.
const PRF_st_Scope* PRF_fn_pFindScope(const PRF_st_Profiler* pProfiler, const char* szName, u32 ulDepth);
