#pragma once
// The program's table of interned strings: each text is stored once, keyed by
// the core library's string hash, and never removed. Safe on any thread.
#include "trov/core/trov_types.h"

// Texts are stored one after the other in chunks of this many bytes.
constexpr u32 ENG_C_ulInternChunkBytes = 1023;

// Stores the text's key in *pulKey. True when the text was already interned;
// false when it was copied in now (or, failing memory, could not be).
bool ENG_fn_bInternString(const char* szText, u32* pulKey);
// The interned text of a key; null when none.
const char* ENG_fn_szFindInternedString(u32 ulKey);
// Engine start-up: forgets every key. Texts handed out stay valid.
void ENG_fn_vResetInternedStrings();
