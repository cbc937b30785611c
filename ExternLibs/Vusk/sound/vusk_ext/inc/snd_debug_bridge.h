#pragma once
// The entry points of the optional sound debug library "SNDdbgV.DLL": 139
// functions looked up under their standard-call names ("name@bytes"), each
// with a default that returns at once (three answer 0; seven give back the
// sound handle they receive). Bound once per start of the sound engine, with
// the library when the options load it, else with the defaults, and unbound
// when it frees the library at its close; nothing in the engine calls through
// them.
#include "platform/win32/win32_types.h"
#include "trov/core/trov_types.h"

// Callers cast an entry to the type its name announces.
using SND_tdfnDebugEntry = void (*)();

constexpr u32 SND_C_ulDebugEntryCount = 139;

struct SND_st_DebugEntryPoint {
    SND_tdfnDebugEntry m_pfnEntry;
    const char* m_szName;  // undecorated
};

class SND_cl_DebugEntryPoints {
public:
    // Every entry its default, not bound.
    SND_cl_DebugEntryPoints();
    // Once: each entry from the module (null: none), its default where the
    // module lacks it. Later calls change nothing.
    void Bind(HMODULE hModule);
    bool IsBound() const { return m_bBound; }
    const SND_st_DebugEntryPoint& Get(u32 ulIndex) const { return m_astEntries[ulIndex]; }
    // The entry of an undecorated name; null for a name not in the table.
    SND_tdfnDebugEntry Find(const char* szName) const;
    static SND_tdfnDebugEntry Default(const char* szName);

private:
    SND_st_DebugEntryPoint m_astEntries[SND_C_ulDebugEntryCount];
    u8 m_bBound = 0;
};

// The sound engine's table.
SND_cl_DebugEntryPoints& SND_fn_rGetDebugEntryPoints();
void SND_fn_vBindDebugEntryPoints(HMODULE hModule);
// Every entry its default and not bound, as before the first bind.
void SND_fn_vUnbindDebugEntryPoints();
// The module's function of that exported name; null, with error 8 naming the
// function and the module's file, when the module lacks it.
SND_tdfnDebugEntry SND_fn_pGetDebugProcAddress(HMODULE hModule, const char* szName);
