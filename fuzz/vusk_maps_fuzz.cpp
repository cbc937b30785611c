// Arbitrary bytes as the sound engine's maps file ("MAPS.SM0") read through
// scripted file hooks: every map it names is loaded by name (the map fix
// too), a few submaps are changed to, and everything is unloaded again.
// Every path must end in loaded maps or a clean refusal that frees what it
// made, never outside a buffer.
#include <cstdint>
#include <cstring>

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_maps.h"
#include "fuzz/vusk_fuzz_start.h"
#include "tests/ExternLibs/Vusk/support/snd_map_files.h"
#include "fuzz/fuzz_sound_outcome.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool s_bStarted = (VUSK_fn_vStartFuzzedEngine(), true);
    FuzzSoundListen();
    (void)s_bStarted;
    if (size > 0x100000)
        return 0;
    snd_fake::MapFiles files;
    files.m_Files["MAPS.SM0"] = std::vector<u8>(data, data + size);
    SND_fn_bStartMapMode();
    char acName[SND_C_ulMapNameSize + 1];
    for (u32 i = 0; i < 8; ++i) {
        // A failed load drops the descriptors: they are read again.
        u32 ulCount = 0;
        const u8* pDescriptors = SND_fn_pOpenMapsFile(false, &ulCount);
        if (i == 0)
            FuzzSoundOutcome("maps file", pDescriptors != nullptr);
        if (!pDescriptors || i >= ulCount)
            break;
        std::memcpy(acName, pDescriptors + i * SND_C_ulMapDescriptorSize + SND_C_ulMapNameOffset,
                    SND_C_ulMapNameSize);
        acName[SND_C_ulMapNameSize] = 0;
        const bool bMap = SND_fn_bLoadMapByName(acName);
        FuzzSoundOutcome("map", bMap);
        if (!bMap)
            continue;
        for (s32 lSubMap : {5, 6, 7, 0, SND_C_lNoMap})
            SND_fn_bChangeSubMap(lSubMap);
    }
    SND_fn_bLoadMapByName("Fix");
    SND_fn_bStopMapMode();
    return 0;
}
