#pragma once
// The AI module as the engine takes it: read whole into memory, checked,
// and mapped from that private copy.
//
// The game maps the copy, never the installed file: a rebuilt module copied
// over the installed one while the game runs (which truncates it and writes
// it anew) would otherwise pull the pages of the running code from under it.
//
// The check is the seal the module's build appends: the last 16 bytes are
// "KOVAAIMS", the CRC-32 of every byte before them and their count, both
// little-endian. A loader walks the module's dynamic, symbol and hash tables
// and calls its boot entry trusting every address in them; one byte changed
// anywhere in those tables (or in the code) can send it anywhere. The seal
// refuses any such change before the loader reads a byte, where checks of
// the tables' bounds would still pass a boot entry moved inside the code.
#include "trov/core/trov_types.h"

#include <memory>

constexpr u32 AI_C_ulModuleSealSize = 16;
inline constexpr char AI_C_szModuleSealMagic[] = "KOVAAIMS";
// Larger files are refused: a module of our models is far smaller.
constexpr u64 AI_C_ullModuleMaxSize = u64(256) << 20;

struct AI_st_ModuleImage {
    std::unique_ptr<u8[]> m_pucBytes;
    u64 m_ullSize = 0;
};

// The whole file at szPath; false with the reason in szReason (ulReasonSize
// bytes) when it cannot be read or is too large.
bool AI_fn_bReadModule(const char* szPath, AI_st_ModuleImage* pImage, char* szReason, u32 ulReasonSize);
// Whether the last 16 bytes seal the bytes before them; the reason otherwise.
bool AI_fn_bModuleSealed(const u8* pucBytes, u64 ullSize, char* szReason, u32 ulReasonSize);
