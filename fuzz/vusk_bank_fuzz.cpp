// Arbitrary bytes as a sound bank file ("Fuzz.SB0") read by the bank loader
// through scripted stream hooks that answer in pieces, one step at a time;
// a bank that loads is taken apart again by the unloader. Every path must end
// in a loaded bank or a clean failure that frees what the load made, never
// outside a buffer, and never hang.
#include <cstdint>
#include <cstdio>

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_bank_files.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_events.h"
#include "fuzz/vusk_fuzz_start.h"
#include "tests/ExternLibs/Vusk/support/snd_bank_streams.h"
#include "fuzz/fuzz_sound_outcome.h"

namespace {

struct Machines {
    SND_st_BankLoader* m_pLoader;
    SND_st_BankUnloader* m_pUnloader;
};

Machines Start()
{
    VUSK_fn_vStartFuzzedEngine();
    return {SND_fn_pCreateBankLoader(), SND_fn_pCreateBankUnloader()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const Machines s_stMachines = Start();
    FuzzSoundListen();
    if (size > 0x100000 || !s_stMachines.m_pLoader || !s_stMachines.m_pUnloader)
        return 0;
    snd_fake::BankStreams streams;
    streams.m_Files["Fuzz.SB0"] = std::vector<u8>(data, data + size);
    // Pieces of a size the input decides, so that reads come in parts.
    streams.m_ulMaxPiece = 4096 + static_cast<u32>(size % 32768);
    SND_st_Bank stBank = {};
    std::snprintf(stBank.m_szName, sizeof stBank.m_szName, "Fuzz");
    stBank.m_ulKeepCopy = size & 1;
    SND_fn_vStartBankLoad(s_stMachines.m_pLoader, &stBank);
    s32 lStatus;
    while ((lStatus = SND_fn_lGetBankLoaderStatus(s_stMachines.m_pLoader)) == 1)
        SND_fn_vBankLoaderStep(s_stMachines.m_pLoader);
    if (lStatus == 3)
        stBank.m_ulLoaded = 1;
    FuzzSoundOutcome("bank", lStatus == 3);
    // The unloader also frees the events a failed load keeps.
    SND_fn_vStartBankUnload(s_stMachines.m_pUnloader, &stBank);
    while (SND_fn_lGetBankUnloaderStatus(s_stMachines.m_pUnloader) == 1)
        SND_fn_vBankUnloaderStep(s_stMachines.m_pUnloader);
    return 0;
}
