#pragma once
// The engine's CRC-32 (the IEEE 802.3 polynomial, reflected, initial value and
// final XOR all ones: the same value as zlib's crc32), used for save data and
// settings blobs.
#include "trov/core/trov_types.h"

// The tables are made at compile time; this picks the fastest path the
// processor offers. ENG_fn_ulCrc32 is correct before it runs as well.
void ENG_fn_vInitCrc32Table();

// CRC-32 of ulLength bytes; 0 for no bytes, and for a null pointer.
u32 ENG_fn_ulCrc32(const void* pData, u32 ulLength);
