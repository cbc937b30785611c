#pragma once
// Sorts of fixed-size records by a 32-bit key, ascending unsigned. The engine's
// callers do nothing for 0 or 1 records, use the small sort up to 59 records
// and the radix sort above.
#include "trov/core/trov_types.h"

// The key of one record.
using ENG_tdpfn_ulSortKey = u32 (*)(const void* pRecord);

// Least-significant-digit radix sort: stable (equal keys keep their input
// order). The scratch block lies on the stack up to 4096 bytes.
void ENG_fn_vRadixSort(void* pData, u32 ulElementSize, u32 ulCount, ENG_tdpfn_ulSortKey pfnKey);
// The same for keys below 0x100 (one pass) and below 0x10000 (two passes);
// higher key bits are ignored.
void ENG_fn_vRadixSort8(void* pData, u32 ulElementSize, u32 ulCount, ENG_tdpfn_ulSortKey pfnKey);
void ENG_fn_vRadixSort16(void* pData, u32 ulElementSize, u32 ulCount, ENG_tdpfn_ulSortKey pfnKey);

// Exchange sort for small counts; equal keys keep no particular order.
void ENG_fn_vSortByKeySmall(void* pData, u32 ulElementSize, u32 ulCount, ENG_tdpfn_ulSortKey pfnKey);
