#pragma once
// The fuzz targets the replay program knows: each target's entry under a name
// of its own (the build compiles every target with its entry renamed), ended
// by an entry with no name.
#include <cstddef>
#include <cstdint>

struct FUZZ_st_ReplayEntry {
    const char* szName;
    int (*pfnTestOneInput)(const uint8_t* data, size_t size);
};

extern const FUZZ_st_ReplayEntry FUZZ_g_aReplayEntries[];
