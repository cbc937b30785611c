// Arbitrary bytes as the sound archive "sound.big": mounting it on the bank
// archive, then finding and reading every file by its key ("<id=N>"), some
// names through their normalised key, the empty name through the name table,
// and the existence test of a composed path. Every path must end in data or
// a clean refusal, never outside a buffer, and never hang.
#include <cstdint>
#include <cstdio>

#include "engine/sound/snd_archive.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_engine_hooks.h"
#include "fuzz/fuzz_drive.h"
#include "fuzz/fuzz_sound_outcome.h"

namespace {

void ReadAll(SND_cl_SoundArchive* pArchive, const char* szName)
{
    Trov::File* pFile = pArchive->OpenFile(szName);
    if (!pFile)
        return;
    static char s_acBuffer[4096];
    u32 ulRead = 0;
    while (Trov::FileSystem::Read(pFile, sizeof s_acBuffer, s_acBuffer, &ulRead) && ulRead)
        ;
    pArchive->CloseFile(pFile);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FuzzDrive* const s_pDrive = [] {
        Init();
        return new FuzzDrive("snd_archive_fuzz");
    }();
    FuzzSoundListen();
    if (size > (1u << 20))
        return 0;
    if (!KovaTools::WriteFileBytes(s_pDrive->dir + "/C/sound.big", KovaTools::Bytes(data, data + size)))
        return 0;

    SND_cl_SoundArchive* pArchive = SND_fn_pGetBankDevice();
    const bool bMounted = pArchive->Mount("C:\\sound.big");
    FuzzSoundOutcome("archive", bMounted);
    if (bMounted) {
        // The archive mounts its files on this device only.
        auto* pDevice = static_cast<SND_cl_KeyedBigFileDevice*>(pArchive->GetMountedDevice());
        const u32 ulCount = pDevice->GetFileCount() < 64 ? pDevice->GetFileCount() : 64;
        for (u32 i = 0; i < ulCount; ++i) {
            char szName[32];
            std::snprintf(szName, sizeof szName, "<id=0x%x>", pDevice->GetKey(i));
            ReadAll(pArchive, szName);
        }
        for (const char* szName : {"music\\a.bin", "A/B.DAT", "", "<id=", "<id=12345678901234567890>x"})
            ReadAll(pArchive, szName);
        pArchive->HasFile("sndbf:music\\a.bin");
        pArchive->HasFile("sndbf:music\\a.bin");
    }
    pArchive->Unmount();
    return 0;
}
