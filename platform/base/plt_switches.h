#pragma once
// The program's KOVA_* switches, read from the environment. A value is taken
// whole and within its range, or not at all: "12x", "-1" or twenty digits are
// no count. A value that is not taken is said once (per switch and value),
// with what is used instead; an unset or empty switch is simply not given.
#include "platform/base/plt_types.h"

// A whole decimal number (digits only, no sign, no blanks) in [ullMin,
// ullMax]; false when it is none, leaving *pullValue as it was.
bool PLT_fn_bParseSwitchNumber(const char* szText, u64 ullMin, u64 ullMax, u64* pullValue);

// The number a switch holds, or ulDefault when it is unset, empty or bad
// (said then, with szInstead naming what the default means).
u32 PLT_fn_ulSwitchNumber(const char* szName, u32 ulMin, u32 ulMax, u32 ulDefault, const char* szInstead);

// The index of the switch's value among the words (a null-ended list), -1
// when it is unset or empty, -2 when it is none of them (said, with
// szInstead).
s32 PLT_fn_lSwitchWord(const char* szName, const char* const* apszWords, const char* szInstead);

// Says "<name>=<value> is <why>: <instead>" unless it was said for this
// switch and value before.
void PLT_fn_vSayBadSwitch(const char* szName, const char* szValue, const char* szWhy, const char* szInstead);
// True the first time a key is given (said bad values use name=value):
// for readers of lists, which say each bad entry in their own words. At most
// PLT_C_ulSayingsKept keys are remembered; past them every key answers false
// and that the rest go unsaid is said once.
constexpr u32 PLT_C_ulSayingsKept = 1024;
bool PLT_fn_bFirstSaying(const char* szKey);
// How many keys are remembered now.
u32 PLT_fn_ulSayingsKeptForTest();
// Forgets what was said (for tests that say the same value again).
void PLT_fn_vForgetSaidSwitchesForTest();
