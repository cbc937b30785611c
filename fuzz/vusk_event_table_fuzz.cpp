// Arbitrary bytes as the sound engine's event table file (".ET0") read
// through scripted file hooks: the names of a few maps are added, asked for
// and removed again. Every path must end in names or a missing map, never
// outside a buffer.
#include <cstdint>

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_event_names.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_project.h"
#include "fuzz/vusk_fuzz_start.h"
#include "tests/ExternLibs/Vusk/support/snd_map_files.h"
#include "fuzz/fuzz_sound_outcome.h"

namespace {

void Start()
{
    VUSK_fn_vStartFuzzedEngine();
    SND_fn_vSetProjectValue(SND_C_ulProjEventNamesOffset, 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool s_bStarted = (Start(), true);
    FuzzSoundListen();
    (void)s_bStarted;
    if (size > 0x100000)
        return 0;
    snd_fake::MapFiles files;
    files.m_Files[".ET0"] = std::vector<u8>(data, data + size);
    static const char* const s_aszMaps[] = {"Forest", "Common", "Empty"};
    for (const char* szMap : s_aszMaps)
        FuzzSoundOutcome(szMap, SND_fn_bAddMapEventNames(szMap));
    SND_fn_ulFindEventNameInTables("Boom");
    for (const char* szMap : s_aszMaps)
        SND_fn_bRemoveMapEventNames(szMap);
    SND_fn_vDestroyEventNames();
    return 0;
}
