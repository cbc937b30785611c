// Arbitrary bytes as a sound package file: the stream archive holds them as
// "pack.pk" and again as "extra.pk" (so that a package naming an extra file
// reads it, and one naming itself is refused), and the package reader reads
// "pack.pk" through the asynchronous stream hooks. What it loaded is
// withdrawn again. Every path must end in a package or a clean refusal,
// never outside a buffer, and never hang.
#include <cstdint>

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_engine_hooks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_manager.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_packages.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_directories.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_project_settings.h"
#include "engine/sound/snd_archive.h"
#include "fuzz/fuzz_drive.h"
#include "tools/lib/trov_big_writer.h"
#include "fuzz/fuzz_sound_outcome.h"

namespace {

// The engine's archives in the sound engine's table.
void InstallCalls()
{
    SND_fn_vConnectArchives();
}

FuzzDrive* Start()
{
    Init();
    SND_fn_bInitStreamAsyncSnd(0, 1.0f);
    InstallCalls();
    SND_fn_bInitProjectSettings();
    SND_fn_bInitSndToc();
    return new FuzzDrive("vusk_package_fuzz");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FuzzDrive* const s_pDrive = Start();
    FuzzSoundListen();
    if (size > 0x100000)
        return 0;
    KovaTools::TrovBigWriter writer(KovaTools::SoundArchiveOptions());
    const KovaTools::Bytes bytes(data, data + size);
    writer.AddStored("pack.pk", bytes);
    writer.AddStored("extra.pk", bytes);
    if (!KovaTools::WriteFileBytes(s_pDrive->dir + "/C/stream.big", writer.Build()))
        return 0;

    SND_cl_SoundArchive* pStream = SND_fn_pGetStreamDevice();
    const bool bMounted = pStream->Mount("C:\\stream.big");
    FuzzSoundOutcome("archive", bMounted);
    if (!bMounted)
        return 0;
    SND_st_PackageManager* pManager = SND_fn_pGetPackageManager();
    SND_st_PackageLists lists;
    FuzzSoundOutcome("package", SND_fn_lLoadPackage(pManager, "pack.pk", &lists) == 1);
    SND_fn_vUnloadPackageLists(pManager, &lists);
    pStream->Unmount();
    return 0;
}
