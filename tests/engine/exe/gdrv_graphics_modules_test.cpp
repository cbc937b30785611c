// The graphics module's life cycle: loader registration, device start-up,
// managers, world reset and the shut-down in reverse order.
#include "engine/foundation/loa_loader.h"
#include "engine/graphicdxkit/gdrv_buffer.h"
#include "engine/exe/gdrv_graphics_modules.h"
#include "engine/graphicdxkit/gdrv_device.h"
#include "engine/graphicdxkit/gdrv_present.h"
#include "engine/graphicdxkit/guinterface/gui_menus.h"
#include "engine/graphicdxkit/render/ren_state.h"
#include "engine/foundation/eng_paths.h"
#include "engine/graphicdxkit/shaders/shc_cache_internal.h"
#include "engine/graphicdxkit/shaders/shc_shaders.h"
#include "tests/engine/graphicdxkit/gdrv_fixture.h"
#include "tools/lib/shader_cache_writer.h"
#include "trov/filesystem/trov_disk_device.h"
#include "trov/filesystem/trov_filesystem.h"

#include <cstdio>

#include <string>
#include <vector>

namespace {

// Global because the step hook is a plain function pointer without context. RecordStep appends to
// it and Steps empties it.
std::vector<std::string> s_oSteps;

void RecordStep(const char* szStep)
{
    s_oSteps.emplace_back(szStep);
}

class GDRV_Module : public GDRV_Test {
protected:
    // The hook goes in after the base fixture is ready and the list is cleared, so a test sees
    // only the steps its own calls cause.
    void SetUp() override
    {
        GDRV_Test::SetUp();
        s_oSteps.clear();
        GDRV_fn_vSetStepHook(&RecordStep);
    }
    // The hook is removed first so that this closing is not recorded. The device is closed for
    // each test, also where it never started or the test has closed it already, so closing must
    // accept being called with nothing open.
    void TearDown() override
    {
        GDRV_fn_vSetStepHook(nullptr);
        GDRV_fn_vCloseGraphicsDevice();
        GDRV_Test::TearDown();
    }
    // The steps taken since the last call.
    std::vector<std::string> Steps()
    {
        // Swapping hands over the steps and leaves the global list empty. Tests also call Steps()
        // and drop the result, to forget the steps of their preparation.
        std::vector<std::string> o;
        o.swap(s_oSteps);
        return o;
    }
};

using StepList = std::vector<std::string>;

TEST_F(GDRV_Module, LoadersAreRegisteredInTheirOrder)
{
    ASSERT_NE(LOA_fn_pCreateLoader(), nullptr);
    GDRV_fn_vInitGraphicsLoaders();
    // The effects module registers its generators, effect lists, terrain
    // sectors, dust-effect lists and volumes and super-texture grids
    // together; the menu layer's three types come last, as its start-up
    // registers them.
    const std::vector<LOA_TypeId> auwExpected = {20705, 21267, 19813, 7668,  6612,  23299, 13364, 19716,
                                                 4724,  19672, 8429,  22756, 22937, 20659, 3746,  1233,
                                                 13928, 21094, 16880, 3718,  13549, 13538, 13524};
    std::vector<LOA_TypeId> auwListed;
    // The loader lists its types in the order of their registration, so this comparison fixes the
    // order and the number of types, not only their presence.
    for (u32 i = 0; i < LOA_fn_ulGetTypeCount(); ++i)
        auwListed.push_back(LOA_fn_uwGetTypeAt(i));
    EXPECT_EQ(auwListed, auwExpected);
    for (LOA_TypeId uw : auwExpected)
        EXPECT_TRUE(LOA_fn_bHasLoadCallback(uw)) << uw;
    // Registering the loaders also starts the menus. No device is opened in this test, so the
    // device's shut-down, which normally closes them, can't be relied on here.
    GUI_fn_vCloseMenus();
    LOA_fn_vDestroyLoader();
    // The two direct closing calls above add no entry. Steps are noted where the module makes its
    // own calls, not inside the functions called.
    EXPECT_EQ(Steps(), (StepList{"LOA_fn_lRegisterType", "GUI_fn_vInitMenus", "REN_fn_pstGetEffectPool",
                                 "GDRV_fn_pstCreateScatterTable", "SHC_fn_pstPreloadCacheSet"}));
}

TEST_F(GDRV_Module, DeviceStartUpMakesTheDeviceObjectsInOrder)
{
    ASSERT_TRUE(GDRV_fn_bInitGraphicsDevice(true, Window(), 640, 480));
    EXPECT_EQ(Steps(), (StepList{"GDRV_fn_bCreateDriver", "PFX_fn_vCreatePostProcess", "REN_fn_pstCreateRendererState",
                                 "GDRV_fn_pstCreateRenderTargetPool", "SHC_fn_pstCreateCache",
                                 "SHC_fn_vCreateStandardShaders", "SHC_fn_vCompileSimpleShaders",
                                 "GUI_fn_vCreateVertexBuffers", "GDRV_cl_Driver::hCreateVertexBuffer",
                                 "REN_fn_vCreateDynamicRings", "PAR_fn_pstCreateShaderTable",
                                 "PAR_fn_vCreateTrailBuffers", "GDRV_cl_Driver::vAddDeviceListener"}));
    // The shared geometry buffers: managed, write-only, of their sizes.
    const UINT aulSizes[4] = {40960, 40960, 122880, 122880};
    // GetDesc reports what Direct3D was asked for, so size, pool and usage are checked on the
    // buffer itself and not on the module's record of it.
    for (u32 i = 0; i < 4; ++i) {
        const GDRV_st_Buffer* pst = GDRV_g_stSharedGeometry.m_apstBuffers[i];
        ASSERT_NE(pst, nullptr);
        EXPECT_EQ(pst->m_uwRefCount, 1u);
        EXPECT_EQ(pst->m_ucFlags, GDRV_C_ucBufferShared);
        D3DVERTEXBUFFER_DESC st;
        static_cast<IDirect3DVertexBuffer9*>(pst->m_pBuffer)->GetDesc(&st);
        EXPECT_EQ(st.Size, aulSizes[i]);
        // Buffers in the managed pool survive a device reset, so they need not be refilled after a
        // lost device. The recovery test further down counts on this.
        EXPECT_EQ(st.Pool, D3DPOOL_MANAGED);
        EXPECT_EQ(st.Usage, static_cast<DWORD>(D3DUSAGE_WRITEONLY));
    }
    // The render-target pool, the renderer state, menus, dynamic rings and
    // trail buffers listen to the device.
    EXPECT_EQ(Driver()->m_stListeners.m_ulCount, 5u);
    EXPECT_EQ(GDRV_fn_poGetDriver(), Driver());
    EXPECT_TRUE(GDRV_fn_bIsHdrOn(Driver()));
    EXPECT_EQ(GDRV_fn_hTestCooperativeLevel(Driver()), D3D_OK);
}

TEST_F(GDRV_Module, SoftwareVertexProcessingGivesTheSharedBuffersItsUsage)
{
    // Must be set before the device starts, since the processing mode is chosen then. Without
    // vertex shaders in hardware the device processes vertices in software, and Direct3D 9 wants
    // the matching usage flag on the buffers.
    D3D9_fn_rstGetMachine().m_stCaps.VertexShaderVersion = 0;
    ASSERT_TRUE(GDRV_fn_bInitGraphicsDevice(true, Window(), 640, 480));
    D3DVERTEXBUFFER_DESC st;
    static_cast<IDirect3DVertexBuffer9*>(GDRV_g_stSharedGeometry.m_apstBuffers[0]->m_pBuffer)->GetDesc(&st);
    EXPECT_EQ(st.Usage, static_cast<DWORD>(D3DUSAGE_WRITEONLY | D3DUSAGE_SOFTWAREPROCESSING));
}

TEST_F(GDRV_Module, FailedDeviceStartsNothingElse)
{
    D3D9_fn_rstGetMachine().m_hCreateDeviceResult = D3DERR_NOTAVAILABLE;
    EXPECT_FALSE(GDRV_fn_bInitGraphicsDevice(false, Window(), 800, 600));
    // The attempt to create the driver is noted even though it fails. Nothing may follow it,
    // because the later steps all need a device.
    EXPECT_EQ(Steps(), StepList{"GDRV_fn_bCreateDriver"});
    EXPECT_EQ(GDRV_fn_poGetDriver(), nullptr);
    EXPECT_EQ(GDRV_g_stSharedGeometry.m_apstBuffers[0], nullptr);
    // There is no driver now, and both queries must take null: HDR counts as off and the device as
    // lost, so a caller can ask without testing the pointer first.
    EXPECT_FALSE(GDRV_fn_bIsHdrOn(GDRV_fn_poGetDriver()));
    EXPECT_EQ(GDRV_fn_hTestCooperativeLevel(nullptr), D3DERR_DEVICELOST);
    EXPECT_EQ(D3D9_fn_ulLiveObjects(), 0u);
}

TEST_F(GDRV_Module, ShutDownRunsInReverseAndLeavesNothing)
{
    ASSERT_TRUE(GDRV_fn_bInitGraphicsDevice(true, Window(), 640, 480));
    GDRV_fn_vInitGraphicsManagers(0);
    // Drops the start-up steps, so the lists below hold only what the two closing calls do.
    Steps();
    GDRV_fn_vCloseGraphics();
    // Not a strict mirror of the start: PAR_fn_vLoadDefaultMaterials is the last manager step, and
    // its unloading comes last here too.
    EXPECT_EQ(Steps(), (StepList{"VID_fn_vDestroyVideoManager", "GUI_fn_lCloseAllMenus", "ENV_fn_vFreeDecalManager",
                                 "GDRV_fn_vFreeToolLibrary", "ENV_fn_vReleaseVegetationLayers",
                                 "ENV_fn_vFreeTerrainSectorList", "REN_fn_vReleaseDefaultMaterials",
                                 "GDRV_fn_vReleaseRenderTargets", "TEX_fn_vReleaseDefaultTexture",
                                 "MAT_fn_vReleaseDefaultMaterial", "TEX_fn_vFreeTextureIdTable",
                                 "GDRV_fn_vFreeTextContext", "PAR_fn_vUnloadDefaultMaterials"}));
    GDRV_fn_vCloseGraphicsDevice();
    // TEX_fn_vReleaseDefaultTexture is a step of both lists, so it must accept a texture that is
    // already gone. The driver is destroyed only after the objects made with it, and the shader
    // cache is closed after the driver.
    EXPECT_EQ(Steps(), (StepList{"GDRV_cl_Driver::vRemoveDeviceListener", "GDRV_fn_vReleaseBuffer",
                                 "PAR_fn_vReleaseTrailBuffers", "GDRV_fn_vFreeScatterTable",
                                 "PFX_fn_vReleasePostProcess", "REN_fn_vReleaseFadeObjects", "GUI_fn_vCloseMenus",
                                 "TEX_fn_vReleaseDefaultTexture",
                                 "SHC_fn_vReleaseStandardShaders", "REN_fn_vCloseRendererState",
                                 "GDRV_fn_vReleaseRenderTargetPool", "SHC_fn_vReleaseSimpleShaders",
                                 "GDRV_fn_vDestroyDriver", "SHC_fn_vCloseCache"}));
    EXPECT_EQ(GDRV_fn_poGetDriver(), nullptr);
    EXPECT_EQ(GDRV_g_stSharedGeometry.m_apstBuffers[3], nullptr);
    EXPECT_EQ(D3D9_fn_ulLiveObjects(), 0u);
}

TEST_F(GDRV_Module, ManagersAndWorldResetTakeTheirSteps)
{
    ASSERT_TRUE(GDRV_fn_bInitGraphicsDevice(true, Window(), 640, 480));
    Steps();
    GDRV_fn_vInitGraphicsManagers(1);
    // The order counts here as well as the set: a step moved within the start-up fails the test
    // even if the same managers get made.
    EXPECT_EQ(Steps(), (StepList{"GDRV_fn_pstCreateTextContext", "REN_fn_vCreateDefaultMaterials",
                                 "ENV_st_VegetationLayers", "GDRV_fn_vLoadToolLibrary",
                                 "TEX_fn_pstCreateTextureIdTable", "TEX_fn_vCreateDefaultTexture",
                                 "MAT_fn_vCreateDefaultMaterial", "ENV_fn_pstCreateDecalManager",
                                 "VID_fn_pstCreateVideoManager", "PAR_fn_vLoadDefaultMaterials"}));
    // A world reset purges and empties but creates and destroys no manager, so they stay usable
    // for the next world.
    GDRV_fn_vResetGraphicsForWorld();
    EXPECT_EQ(Steps(), (StepList{"GDRV_fn_vPurgeWorldTargets", "REN_fn_vResetRenderer", "REN_fn_vResetEffectPool",
                                 "VID_fn_vFlushVideoManager", "ENV_fn_vRemoveAllDecalRows",
                                 "REN_fn_vClearWorldCounters"}));
    // TearDown closes only the device, so a test that started the managers has to close them
    // itself, and before the device goes.
    GDRV_fn_vCloseGraphics();
}

TEST_F(GDRV_Module, UnbindingLeavesNoStreamIndicesOrTexture)
{
    ASSERT_TRUE(GDRV_fn_bInitGraphicsDevice(true, Window(), 640, 480));
    IDirect3DDevice9* pDevice = Device();
    IDirect3DVertexBuffer9* pBuffer = static_cast<IDirect3DVertexBuffer9*>(GDRV_g_stSharedGeometry.m_apstBuffers[0]->m_pBuffer);
    IDirect3DTexture9* pTexture = nullptr;
    ASSERT_EQ(pDevice->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &pTexture, nullptr), D3D_OK);
    // Stream 5 and texture stage 7 are used rather than 0, so clearing only the first slot would
    // not pass.
    pDevice->SetStreamSource(5, pBuffer, 0, 20);
    pDevice->SetTexture(7, pTexture);
    // A world's environment left in the renderer's state goes with the world.
    REN_st_RendererState* pState = REN_fn_pstGetRendererState();
    ASSERT_NE(pState, nullptr);
    ENV_st_Environment* pDefault = pState->m_pstEnvironment;
    // Zeroed, aligned storage in place of a real environment, so a read through the pointer would
    // meet zeros. The test itself only cares whether the pointer is put back to the default one.
    alignas(16) static u8 s_aucWorldEnvironment[4096];
    pState->m_pstEnvironment = reinterpret_cast<ENV_st_Environment*>(s_aucWorldEnvironment);
    GDRV_fn_vUnbindAll();
    EXPECT_EQ(pState->m_pstEnvironment, pDefault);
    // The rasters display reads the view the renderer drew last.
    EXPECT_EQ(GDRV_fn_stPresentCalls().m_pfnGetViewMatrix(), &pState->m_mView);
    // GetStreamSource and GetTexture add a reference to whatever they return. Null is expected
    // from both, so there is nothing to release afterwards.
    IDirect3DVertexBuffer9* pBound = nullptr;
    UINT ulOffset, ulStride;
    pDevice->GetStreamSource(5, &pBound, &ulOffset, &ulStride);
    EXPECT_EQ(pBound, nullptr);
    IDirect3DBaseTexture9* pBoundTexture = nullptr;
    pDevice->GetTexture(7, &pBoundTexture);
    EXPECT_EQ(pBoundTexture, nullptr);
    // Gives back the reference CreateTexture handed to the test. The device must have dropped its
    // own in the unbinding for the texture to be freed here.
    pTexture->Release();
}

TEST_F(GDRV_Module, RecoveryThroughTheModuleResetsTheLostDevice)
{
    ASSERT_TRUE(GDRV_fn_bInitGraphicsDevice(true, Window(), 640, 480));
    // Recovery must accept a null driver and do nothing that disturbs the running device.
    GDRV_fn_vRecoverDevice(nullptr);
    // The four shared buffers, the occlusion test cube, the declarations, and
    // the simple and fallback shaders.
    const u32 ulManaged = D3D9_fn_ulCountResources(Device(), D3DPOOL_MANAGED);
    EXPECT_GT(ulManaged, 6u);
    D3D9_fn_vLoseDevice(Device());
    EXPECT_EQ(GDRV_fn_hTestCooperativeLevel(Driver()), D3DERR_DEVICELOST);
    // A lost device can't be reset at once: it first has to report D3DERR_DEVICENOTRESET. Recovery
    // is therefore called only after the device is back, and the status goes from lost to not
    // reset to OK.
    D3D9_fn_vRegainDevice(Device());
    EXPECT_EQ(GDRV_fn_hTestCooperativeLevel(Driver()), D3DERR_DEVICENOTRESET);
    GDRV_fn_vRecoverDevice(Driver());
    EXPECT_EQ(GDRV_fn_hTestCooperativeLevel(Driver()), D3D_OK);
    // The managed shared buffers, the occlusion test cube, the vertex
    // declarations the renderer state made and the shaders live through the
    // reset.
    u32 ulDeclarations = 0;
    // Slots of the declaration table may be null, so the count adds 1 only for a slot that is
    // filled.
    for (u32 i = 0; i < Driver()->m_uwDeclarationCount; ++i)
        ulDeclarations += Driver()->m_ppDeclarations[i] != nullptr;
    EXPECT_GT(ulDeclarations, 0u);
    EXPECT_EQ(D3D9_fn_ulCountResources(Device(), D3DPOOL_MANAGED), ulManaged);
}

}  // namespace

// The shipped shader-cache set is the one of the shadow blur quality: each
// set's list file in the data folder names a key of its own.
TEST_F(GDRV_Module, TheShippedShaderSetFollowsTheShadowBlurQuality)
{
    char szFolder[ENG_C_ulMaxPath];
    ENG_fn_vGetDataFolder(szFolder);
    // The file system is mounted before the disk device is made on it, and both are taken down in
    // the opposite order at the end.
    ASSERT_TRUE(Trov::MountFileSystem());
    std::string oPrefixes = szFolder;
    // Together with the null that c_str supplies, the text now ends in two nulls, the way a list
    // of strings is closed.
    oPrefixes.push_back('\0');
    auto* pDisk = new Trov::DiskDevice(oPrefixes.c_str(), nullptr);
    const char* const aszSuffixes[] = {"_MIN", "_LOW", "_MED", "_HI"};
    // Each set's list file gets a single key whose first number is i + 1, so looking for the four
    // keys later tells which file was loaded.
    for (u32 i = 0; i < 4; ++i)
        ASSERT_TRUE(KovaTools::WriteFileBytes(std::string(szFolder) + KovaTools::ShaderListName(aszSuffixes[i]),
                                              KovaTools::ShaderListFile({KovaTools::MakeShaderKey(i + 1, 6, 1)})));
    // Pairs of option value and expected set, the set being an index into aszSuffixes. Values 0 to
    // 3 pick their own set, while 7 and -1, out of range, both fall back to set 1, "_LOW".
    const s32 alQualities[][2] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {7, 1}, {-1, 1}};
    for (const auto& q : alQualities) {
        SCOPED_TRACE(q[0]);
        // Set before the loaders start, because the shader set is already picked in
        // SHC_fn_pstPreloadCacheSet, which is one of their steps. A later change would not affect
        // this round.
        ENG_al_OptionValues[20] = q[0];
        ASSERT_NE(LOA_fn_pCreateLoader(), nullptr);
        GDRV_fn_vInitGraphicsLoaders();
        ASSERT_TRUE(GDRV_fn_bInitGraphicsDevice(true, Window(), 640, 480));
        SHC_cl_ShaderCache* poCache = SHC_fn_poGetCache();
        ASSERT_NE(poCache, nullptr);
        for (u32 i = 0; i < 4; ++i) {
            // Rebuilds the key that was written to file i, from the same three values: i + 1, 6
            // and 1. The rest stays zero from the initialiser.
            SHC_st_CacheKey stKey = {};
            stKey.m_aulWords[0] = i + 1;
            SHC_fn_vSetKeyByte(&stKey, SHC_C_ulKeyByteCategory, 6);
            SHC_fn_vSetKeyByte(&stKey, SHC_C_ulKeyByteKind, 1);
            // Just one of the four keys may be found. For the pair {2, 2} that is i = 2, and for
            // {7, 1} it is i = 1.
            EXPECT_EQ(SHC_fn_pstFindSlot(&stKey, poCache) != nullptr, static_cast<s32>(i) == q[1]) << i;
        }
        // Each round starts the loader and device anew, so the cache of one quality can't answer
        // for the next. The menus need no call of their own here, as closing the device closes
        // them.
        GDRV_fn_vCloseGraphicsDevice();
        LOA_fn_vDestroyLoader();
    }
    // The list files were written to the real data folder and would be picked up by whatever
    // starts the shader cache next.
    for (const char* szSuffix : aszSuffixes)
        std::remove((std::string(szFolder) + KovaTools::ShaderListName(szSuffix)).c_str());
    delete pDisk;
    Trov::UnmountFileSystem();
}
