#pragma once
// The engine's settings and save blobs in the registry.
//
// Settings are REG_DWORD values under "Software\Morvane\Varn Pelmora\1.0\Engine\",
// each read once with a default, a range and a mode. Save blobs are REG_BINARY
// values under "...\Game\", named by slot number, each {0, CRC-32, data}.
#include "trov/core/trov_types.h"

// Reads an engine setting. The default when the name is null or empty, when
// lMaximum < lMinimum (the registry is then not opened), when the key or the
// value is missing, or the value is not a REG_DWORD. Otherwise the stored
// value: with bReject, a value outside [minimum, maximum] gives the default;
// without, it is clamped into the range.
s32 SAV_fn_lGetEngineSetting(const char* szName, s32 lDefault, s32 lMinimum, s32 lMaximum, bool bReject);

// Writes ulSize bytes as the blob of a slot: 1 done, 8 out of memory, 25 the
// key cannot be made or the value not written.
s32 SAV_fn_lWriteRegistryBlob(u32 ulSlot, const void* pData, u32 ulSize);

// Reads the blob of a slot into pBuffer (ulCapacity bytes, zeroed first).
// 1 with the data length in *pulLength; 25 when the key or value is missing,
// not REG_BINARY, longer than capacity + 5 or unreadable; 26 when the blob is
// damaged (4 bytes or less, format byte not 0, or a CRC-32 mismatch).
s32 SAV_fn_lReadRegistryBlob(u32 ulCapacity, u32 ulSlot, void* pBuffer, u32* pulLength);
