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
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_upper_half.h"
#include "fuzz/fuzz_drive.h"
#include "tests/ExternLibs/Vusk/support/snd_archive_device.h"
#include "tools/lib/trov_big_writer.h"

namespace {

SND_cl_ArchiveDevice* g_pStream = nullptr;

// The upper half's own calls, with the stream archive device of this target.
void InstallCalls()
{
    SND_st_UpperHalfCalls calls = SND_fn_stGetUpperHalfOwnCalls();
    calls.m_pfnGetStreamDevice = [] { return g_pStream; };
    calls.m_pfnMakePath = [](SND_cl_ArchiveDevice* pDevice, char* szBuffer, u32 ulSize, const char* szName,
                             u8 ucLocalised) { return pDevice->MakePath(szBuffer, ulSize, szName, ucLocalised); };
    calls.m_pfnExists = [](SND_cl_ArchiveDevice* pDevice, const char* szPath) {
        u32 ulIndex = 0;
        return pDevice->FindEntry(szPath, &ulIndex);
    };
    calls.m_pfnFindEntry = [](SND_cl_ArchiveDevice* pDevice, const char* szPath, u32* pulIndex) {
        return pDevice->FindEntry(szPath, pulIndex);
    };
    calls.m_pfnGetMountedArchive = [](SND_cl_ArchiveDevice* pDevice) -> Trov::BigFileDevice* { return pDevice; };
    calls.m_pfnGetArchiveFileName = [](SND_cl_ArchiveDevice* pDevice) { return pDevice->m_ArchiveFileName.c_str(); };
    SND_fn_vSetUpperHalfCalls(&calls);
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
    if (size > 0x100000)
        return 0;
    KovaTools::TrovBigOptions options;
    options.names = true;
    KovaTools::TrovBigWriter writer(options);
    const KovaTools::Bytes bytes(data, data + size);
    writer.AddStored("pack.pk", bytes);
    writer.AddStored("extra.pk", bytes);
    if (!KovaTools::WriteFileBytes(s_pDrive->dir + "/C/stream.big", writer.Build()))
        return 0;

    SND_cl_ArchiveDevice device("StreamArchive", "strmbf:", "english");
    device.m_ArchiveFileName = "C:\\stream.big";
    Trov::File* pFile = Trov::GetFileSystem()->Open(device.m_ArchiveFileName.c_str(), Trov::BigFileMode);
    if (!pFile || !device.Mount(pFile, true))
        return 0;
    g_pStream = &device;
    SND_st_PackageManager* pManager = SND_fn_pGetPackageManager();
    SND_st_PackageLists lists;
    SND_fn_lLoadPackage(pManager, "pack.pk", &lists);
    SND_fn_vUnloadPackageLists(pManager, &lists);
    g_pStream = nullptr;
    return 0;
}
