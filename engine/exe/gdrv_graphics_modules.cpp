// The graphics module's life cycle: loader registration, device start-up,
// managers, the per-world reset and the shut-down in reverse order, with the
// objects of the modules that live with the device.
#include "engine/exe/gdrv_graphics_modules.h"

#include "engine/graphicdxkit/gdrv_device.h"

#include "engine/effects/env_decal_manager.h"
#include "engine/effects/env_environment.h"
#include "engine/effects/env_terrain_sector.h"
#include "engine/effects/lgt_light.h"
#include "engine/effects/par_generator.h"
#include "engine/effects/par_particles.h"
#include "engine/effects/par_trail.h"
#include "engine/foundation/loa_loader.h"
#include "engine/graphicdxkit/eng_options.h"
#include "engine/graphicdxkit/gdrv_buffer.h"
#include "engine/graphicdxkit/gdrv_font.h"
#include "engine/graphicdxkit/gdrv_managers.h"
#include "engine/graphicdxkit/gdrv_present.h"
#include "engine/graphicdxkit/gdrv_resource_loaders.h"
#include "engine/graphicdxkit/gdrv_tool_library.h"
#include "engine/graphicdxkit/guinterface/gui_menus.h"
#include "engine/graphicdxkit/render/ren_render.h"
#include "engine/graphicdxkit/shaders/mat_material.h"
#include "engine/graphicdxkit/shaders/shc_shaders.h"
#include "engine/graphicdxkit/tex_texture.h"
#include "engine/graphicdxkit/tex_texture_manager.h"
#include "engine/graphicdxkit/vid_video.h"
#include "engine/sound/snd_sound.h"
#include "trov/core/trov_log.h"
#include "trov/core/trov_memory.h"
#include "trov/core/trov_system.h"

#include <cstdio>
#include <cstring>

namespace {

// Index into ENG_al_OptionValues; its value picks the suffix of the three shader-cache file names.
constexpr u32 kOptionShadowBlurQuality = 20;
// Used both at start-up and by RestoreRings, so that rings rebuilt after a device reset have the
// size they began with.
constexpr u32 kRingEntries = 20480;
constexpr u32 kShaderBackupInterval = 200;
// 92 is the ASCII code of the backslash.
constexpr u8 kTextEscape = 92;
constexpr u32 kVegetationCapacity = 16;
// Sizes in bytes, matched by index to GDRV_g_stSharedGeometry.m_apstBuffers: two of 40960 and two
// of 122880.
constexpr u32 kSharedSizes[4] = {40960, 40960, 0x1E000, 0x1E000};

// The graphics singletons and the objects of other modules that the graphics
// start-up makes and its shut-down frees.
struct GraphicsObjects {
    // Held between the loaders' start and the device's start, when the cache takes it over; if no
    // device comes, GDRV_fn_vCloseGraphicsDevice frees it.
    SHC_st_PreloadedSet* m_pstShaderPreload;
    SHC_cl_ShaderCache* m_poShaderCache;
    // Made with the loaders, before there is a device, yet freed with the device's objects.
    GDRV_st_ScatterTable* m_pstScatter;
    REN_st_RendererState* m_pstRendererState;  // the renderer's global holds the same and is closed through it; this copy is only cleared
    GDRV_st_RenderTargetPool* m_pstTargetPool;
    // The array itself is the context of the menu's device listener, so its address has to stay
    // the same while that listener is registered.
    GDRV_st_Buffer* m_apstMenuBuffers[GUI_C_ulVertexBufferCount];
    PAR_st_ShaderTable* m_pstParticleShaders;
    GDRV_st_TextContext* m_pstText;
    ENV_st_VegetationLayers* m_pstVegetation;
    TEX_st_TextureIdTable* m_pstTextureIds;
    TEX_st_TextureManager* m_pstTextures;
    ENV_st_DecalManager* m_pstDecals;
};
// Starts with null in each pointer, which the guards against making an object twice and the
// shut-down of a partly started module rely on.
GraphicsObjects s_stObjects = {};

GDRV_tdfn_vStepHook s_pfnStepHook = nullptr;

// Hands an object to its free function and forgets it.
template <class T>
void Drop(T*& pObject, void (*pfnFree)(T*))
{
    // There is no null test here: an object that was never made is handed over as null, as happens
    // to the preload once a cache has taken it.
    pfnFree(pObject);
    pObject = nullptr;
}

// Does nothing while no hook is set, so the calls can stay in the normal start-up and shut-down
// paths.
void Step(const char* szStep)
{
    if (s_pfnStepHook)
        s_pfnStepHook(szStep);
}

// Device listeners of the dynamic rings and the trail buffers.
void ReleaseRings(void*)
{
    // The rings are reached through the renderer and not through the context, which is why this
    // pair is registered with null.
    REN_fn_vReleaseDynamicRings();
}

void RestoreRings(void*)
{
    REN_fn_vCreateDynamicRings(kRingEntries);
}

// Shipped shader-cache sets by the shadow blur quality.
const char* ShaderSetSuffix(s32 lQuality)
{
    // Quality 1 and any value outside the list share the default. Quality 3 gives "_HI" and so the
    // list file "SHADERS_PC_List_HI.txt".
    switch (lQuality) {
    case 0:
        return "_MIN";
    case 2:
        return "_MED";
    case 3:
        return "_HI";
    default:
        return "_LOW";
    }
}

}  // namespace

void GDRV_fn_vSetStepHook(GDRV_tdfn_vStepHook pfnHook)
{
    // Null switches the reports off again. The pointer is a plain global without a lock, so set it
    // while no start-up or shut-down runs.
    s_pfnStepHook = pfnHook;
}

// ---- loaders ----

void GDRV_fn_vInitGraphicsLoaders()
{
    struct Registration {
        LOA_fn_pLoadCallback m_pfnCallback;
        LOA_TypeId m_uwType;
    };
    // TEX_fn_pstLoadTexture stands in both tables: under 20705 here and under 3718 in the later
    // one.
    static constexpr Registration kLoaders[] = {
        {&TEX_fn_pstLoadTexture, 20705},
        {&TEX_fn_pstLoadTextureList, 21267},
        {&GDRV_fn_pstLoadSkeleton, 19813},
        {&GDRV_fn_pstLoadGeometry, 7668},
        {&GDRV_fn_pstLoadFont, 6612},
        {&GDRV_fn_pstLoadVertexDataStream, 23299},
        {&MAT_fn_pstLoadMaterial, 13364},
        {&SHD_fn_pstLoadGraphMaterial, 19716},
    };
    // The effects register their own types (the generators and the terrain
    // sectors) in between.
    static constexpr Registration kLaterLoaders[] = {
        {&TEX_fn_pstLoadCubeMapSet, 3746},
        {&SHC_fn_pstLoadShaderTable, 1233},
        {&GDRV_fn_pstLoadMesh, 13928},
        {&SHD_fn_pstLoadNamedTextureList, 21094},
        {&REN_fn_pstLoadViewSettings, 16880},
        {&TEX_fn_pstLoadTexture, 3718},
    };
    Step("LOA_fn_lRegisterType");
    for (const Registration& st : kLoaders)
        LOA_fn_lRegisterType(st.m_pfnCallback, st.m_uwType);
    // Draw holds materials on its own task: the loader's holders take their
    // references through the material's lock too.
    LOA_fn_bSetAddReference(13364, &MAT_fn_bHoldIfLive);
    // Both texture types and the font get their own way of adding a reference, as the material
    // does above; the two texture types share one function.
    LOA_fn_bSetAddReference(TEX_C_uwTypeTexture, &TEX_fn_bAddTextureReference);
    LOA_fn_bSetAddReference(TEX_C_uwTypeCubeTexture, &TEX_fn_bAddTextureReference);
    LOA_fn_bSetAddReference(GDRV_C_uwTypeFont, &GDRV_fn_bAddFontReference);
    PAR_fn_vRegisterEffectTypes();
    for (const Registration& st : kLaterLoaders)
        LOA_fn_lRegisterType(st.m_pfnCallback, st.m_uwType);
    Step("GUI_fn_vInitMenus");
    GUI_fn_vInitMenus();
    Step("REN_fn_pstGetEffectPool");
    // The returned pool is not used, so the call is made for what it does inside;
    // GDRV_fn_vInitGraphicsManagers makes it again before the default materials.
    REN_fn_pstGetEffectPool();
    Step("GDRV_fn_pstCreateScatterTable");
    // The test keeps a table from an earlier call, which would be lost if the pointer were
    // overwritten.
    if (!s_stObjects.m_pstScatter)
        s_stObjects.m_pstScatter = GDRV_fn_pstCreateScatterTable();

    // The shipped cache set of the shadow blur quality.
    const char* szSuffix = ShaderSetSuffix(ENG_al_OptionValues[kOptionShadowBlurQuality]);
    // The longest name, the association file with a four-character suffix, has 30 characters, so
    // 64 bytes hold each name with its terminator.
    char szAssociation[64], szList[64], szMicrocode[64];
    std::snprintf(szAssociation, sizeof szAssociation, "SHADERS_PC_Association%s.sat", szSuffix);
    std::snprintf(szList, sizeof szList, "SHADERS_PC_List%s.txt", szSuffix);
    std::snprintf(szMicrocode, sizeof szMicrocode, "SHADERS_PC_Microcode%s.sdf", szSuffix);
    Step("SHC_fn_pstPreloadCacheSet");
    // Preloads just when neither a waiting preload nor a cache exists: a second one would
    // overwrite the pointer to the first, or have no cache left to take it.
    if (!s_stObjects.m_pstShaderPreload && !s_stObjects.m_poShaderCache)
        s_stObjects.m_pstShaderPreload = SHC_fn_pstPreloadCacheSet(szAssociation, szList, szMicrocode);
}

// ---- device ----

bool GDRV_fn_bInitGraphicsDevice(bool bWindowed, HWND hWnd, u32 ulWidth, u32 ulHeight)
{
    // The driver comes first because what follows uses its device. On failure the function returns
    // before it makes anything else, and the preload stays for GDRV_fn_vCloseGraphicsDevice.
    Step("GDRV_fn_bCreateDriver");
    if (!GDRV_fn_bCreateDriver(hWnd, ulWidth, ulHeight, bWindowed))
        return false;
    GDRV_cl_Driver* poDriver = GDRV_g_poDriver;
    // The sizes below come from the driver's present parameters and not from the arguments, so the
    // post-process matches the back buffer the driver holds.
    const D3DPRESENT_PARAMETERS& stParameters = *poDriver->m_pstPresentParameters;

    Step("PFX_fn_vCreatePostProcess");
    PFX_fn_vCreatePostProcess(stParameters.BackBufferWidth, stParameters.BackBufferHeight);
    Step("REN_fn_pstCreateRendererState");
    s_stObjects.m_pstRendererState = REN_fn_pstCreateRendererState();
    Step("GDRV_fn_pstCreateRenderTargetPool");
    s_stObjects.m_pstTargetPool = GDRV_fn_pstCreateRenderTargetPool();
    // A cache that already exists is used again. The standard and simple shaders are created after
    // this block, once the cache has been set up.
    if (!s_stObjects.m_poShaderCache) {
        Step("SHC_fn_pstCreateCache");
        s_stObjects.m_poShaderCache = SHC_fn_pstCreateCache(s_stObjects.m_pstShaderPreload);
        // Ownership has moved: were the pointer kept, the shut-down would free the same set a
        // second time.
        s_stObjects.m_pstShaderPreload = nullptr;  // the cache took it
        if (s_stObjects.m_poShaderCache)
            SHC_fn_vSetBackupInterval(s_stObjects.m_poShaderCache, kShaderBackupInterval);
    }
    Step("SHC_fn_vCreateStandardShaders");
    SHC_fn_vCreateStandardShaders();
    Step("SHC_fn_vCompileSimpleShaders");
    SHC_fn_vCompileSimpleShaders();
    Step("GUI_fn_vCreateVertexBuffers");
    // The first buffers are made by a direct call, and the same function is then registered to
    // make them again after a device reset.
    GUI_fn_vCreateVertexBuffers(s_stObjects.m_apstMenuBuffers);
    poDriver->vAddDeviceListener(s_stObjects.m_apstMenuBuffers, &GUI_fn_vReleaseVertexBuffers,
                                 &GUI_fn_vCreateVertexBuffers);

    Step("GDRV_cl_Driver::hCreateVertexBuffer");
    // The size goes in twice: to the driver, which makes the vertex buffer, and to the wrapper
    // object that records it.
    for (u32 i = 0; i < 4; ++i)
        GDRV_g_stSharedGeometry.m_apstBuffers[i] = GDRV_fn_pstNewVertexBufferObject(
            poDriver->hCreateVertexBuffer(GDRV_C_ulVertexWriteOnly, kSharedSizes[i]), kSharedSizes[i],
            GDRV_C_ucBufferShared);

    Step("REN_fn_vCreateDynamicRings");
    REN_fn_vCreateDynamicRings(kRingEntries);
    Step("PAR_fn_pstCreateShaderTable");
    s_stObjects.m_pstParticleShaders = PAR_fn_pstCreateShaderTable();
    Step("PAR_fn_vCreateTrailBuffers");
    PAR_fn_vCreateTrailBuffers(nullptr);
    Step("GDRV_cl_Driver::vAddDeviceListener");
    // The driver is given the context and both functions, and the removal in
    // GDRV_fn_vCloseGraphicsDevice names the same three; change the two places together.
    poDriver->vAddDeviceListener(nullptr, &ReleaseRings, &RestoreRings);
    poDriver->vAddDeviceListener(nullptr, &PAR_fn_vReleaseTrailBuffers, &PAR_fn_vCreateTrailBuffers);
    Trov::LogF(Trov::LogInfo, "GDRV: device %ux%u %s, vertex level %d, pixel level %d, HDR %s\n",
               stParameters.BackBufferWidth, stParameters.BackBufferHeight,
               stParameters.Windowed ? "windowed" : "full screen", GDRV_g_lVertexShaderLevel, GDRV_g_lPixelShaderLevel,
               GDRV_g_bHighDynamicRange ? "on" : "off");
    return true;
}

// ---- managers ----

void GDRV_fn_vInitGraphicsManagers(u8 bEngineRasters)
{
    // May be null here; the decal listener below is registered only when there is a driver.
    GDRV_cl_Driver* poDriver = GDRV_g_poDriver;
    GDRV_g_bDisplayRasters = bEngineRasters;
    Step("GDRV_fn_pstCreateTextContext");
    s_stObjects.m_pstText = GDRV_fn_pstCreateTextContext(kTextEscape, 1.0f, 0xFFFFFFFFu);
    Step("REN_fn_vCreateDefaultMaterials");
    REN_fn_pstGetEffectPool();
    REN_fn_vCreateDefaultMaterials();

    Step("ENV_st_VegetationLayers");
    // This is raw memory with no constructor run, so it is cleared before use. If it cannot be
    // had, m_pstVegetation stays null and the shut-down skips it.
    if (auto* pst = static_cast<ENV_st_VegetationLayers*>(ENG_fn_pAlignedAlloc16(sizeof(ENV_st_VegetationLayers)))) {
        std::memset(pst, 0, sizeof *pst);
        pst->m_pstItems = static_cast<ENV_st_VegetationLayerItem*>(
            ENG_fn_pAlignedAlloc16(kVegetationCapacity * sizeof(ENV_st_VegetationLayerItem)));
        // The capacity follows the allocation: without an item array it is 0, so it never promises
        // room that is not there.
        pst->m_ulCapacity = pst->m_pstItems ? kVegetationCapacity : 0;
        // The count of 1 is this object's own reference, which GDRV_fn_vCloseGraphics gives back
        // with MAT_fn_lReleaseMaterial.
        if ((pst->m_pstMaterial = MAT_fn_pstCreateMaterial(1)))
            pst->m_pstMaterial->m_uwRefCount = 1;
        s_stObjects.m_pstVegetation = pst;
    }
    Step("GDRV_fn_vLoadToolLibrary");
    GDRV_fn_vLoadToolLibrary();
    Step("TEX_fn_pstCreateTextureIdTable");
    s_stObjects.m_pstTextureIds = TEX_fn_pstCreateTextureIdTable();
    s_stObjects.m_pstTextures = TEX_fn_pstCreateTextureManager();
    Step("TEX_fn_vCreateDefaultTexture");
    TEX_fn_vCreateDefaultTexture();
    Step("MAT_fn_vCreateDefaultMaterial");
    MAT_fn_vCreateDefaultMaterial();
    Step("ENV_fn_pstCreateDecalManager");
    s_stObjects.m_pstDecals = ENV_fn_pstCreateDecalManager();
    // The manager is the listener's context, so it has to be taken off the driver's list before it
    // is freed.
    if (s_stObjects.m_pstDecals && poDriver)
        poDriver->vAddDeviceListener(s_stObjects.m_pstDecals, &ENV_fn_vReleaseDecalBuffers, &ENV_fn_vRestoreDecalBuffers);
    if (!VID_fn_pstGetVideoManager()) {
        Step("VID_fn_pstCreateVideoManager");
        // The argument depends on the processor count: a machine with 2 processors passes 1, one
        // with 8 passes 3.
        VID_fn_pstCreateVideoManager(Trov::GetSystemInfo().m_ulProcessorCount < 4 ? 1 : 3);
    }
    Step("PAR_fn_vLoadDefaultMaterials");
    PAR_fn_vLoadDefaultMaterials();
}

void GDRV_fn_vResetGraphicsForWorld()
{
    Step("GDRV_fn_vPurgeWorldTargets");
    // A world change keeps the pool, the renderer and the managers themselves and clears only what
    // they hold; the device is not touched.
    GDRV_fn_vPurgeWorldTargets(s_stObjects.m_pstTargetPool);
    Step("REN_fn_vResetRenderer");
    REN_fn_vResetRenderer();
    Step("REN_fn_vResetEffectPool");
    REN_fn_vResetEffectPool();
    Step("VID_fn_vFlushVideoManager");
    VID_fn_vFlushVideoManager();
    // The decal manager is null before the managers start and when its creation failed.
    if (s_stObjects.m_pstDecals) {
        Step("ENV_fn_vRemoveAllDecalRows");
        ENV_fn_vRemoveAllDecalRows(s_stObjects.m_pstDecals);
    }
    Step("REN_fn_vClearWorldCounters");
    REN_fn_vClearWorldCounters();
}

// ---- shut-down ----

void GDRV_fn_vCloseGraphics()
{
    // Must run before GDRV_fn_vCloseGraphicsDevice, because the materials, textures and decal
    // buffers freed here belong to the device that function destroys.
    GDRV_cl_Driver* poDriver = GDRV_g_poDriver;
    Step("VID_fn_vDestroyVideoManager");
    VID_fn_vDestroyVideoManager();
    if (SND_st_SoundContext* pstSound = SND_fn_pstGetSoundContext()) {
        Step("SND_fn_vStopSound");
        // The volume lines are stopped while the sound context is still running.
        SND_fn_lStopAllVolumeLines(pstSound);
        SND_fn_vStopSound(pstSound);
    }
    Step("GUI_fn_lCloseAllMenus");
    GUI_fn_lCloseAllMenus(0);
    GUI_fn_vCloseDrawState();
    if (s_stObjects.m_pstDecals) {
        Step("ENV_fn_vFreeDecalManager");
        // Removed while the manager still lives; otherwise the next device reset would call the
        // driver's listener with a freed context.
        if (poDriver)
            poDriver->vRemoveDeviceListener(s_stObjects.m_pstDecals, &ENV_fn_vReleaseDecalBuffers,
                                            &ENV_fn_vRestoreDecalBuffers);
        Drop(s_stObjects.m_pstDecals, &ENV_fn_vFreeDecalManager);
    }
    Step("GDRV_fn_vFreeToolLibrary");
    GDRV_fn_vFreeToolLibrary();
    // Captured pictures hold materials and textures of this device.
    GDRV_fn_vClearScreenCapture();
    if (ENV_st_VegetationLayers* pst = s_stObjects.m_pstVegetation) {
        Step("ENV_fn_vReleaseVegetationLayers");
        // The layers go first, then the material reference, and the block last, since the material
        // pointer is read out of that block.
        ENV_fn_vReleaseVegetationLayers(pst);
        MAT_fn_lReleaseMaterial(pst->m_pstMaterial);
        ENG_fn_vAlignedFree16(pst);
        s_stObjects.m_pstVegetation = nullptr;
    }
    // The terrain list's sectors and its default material hold materials of
    // this device.
    Step("ENV_fn_vFreeTerrainSectorList");
    ENV_fn_vFreeTerrainSectorList();
    Step("REN_fn_vReleaseDefaultMaterials");
    REN_fn_vReleaseDefaultMaterials();
    // The effect pool goes after the default materials, the reverse of the order in which
    // GDRV_fn_vInitGraphicsManagers asks for them.
    REN_fn_vFreeEffectPool();
    Step("GDRV_fn_vReleaseRenderTargets");
    // Releases the targets but keeps the pool object, which GDRV_fn_vCloseGraphicsDevice drops
    // later.
    GDRV_fn_vReleaseRenderTargets(s_stObjects.m_pstTargetPool);
    Step("TEX_fn_vReleaseDefaultTexture");
    TEX_fn_vReleaseDefaultTexture();
    Step("MAT_fn_vReleaseDefaultMaterial");
    MAT_fn_vReleaseDefaultMaterial();
    Step("TEX_fn_vFreeTextureIdTable");
    Drop(s_stObjects.m_pstTextureIds, &TEX_fn_vFreeTextureIdTable);
    Drop(s_stObjects.m_pstTextures, &TEX_fn_vFreeTextureManager);
    Step("GDRV_fn_vFreeTextContext");
    Drop(s_stObjects.m_pstText, &GDRV_fn_vFreeTextContext);
    Step("PAR_fn_vUnloadDefaultMaterials");
    PAR_fn_vUnloadDefaultMaterials();
}

void GDRV_fn_vCloseGraphicsDevice()
{
    GDRV_cl_Driver* poDriver = GDRV_g_poDriver;
    // After a failed start there may be no driver. The releases below run all the same, so what
    // was made with the loaders is still freed.
    if (poDriver) {
        Step("GDRV_cl_Driver::vRemoveDeviceListener");
        // The listeners go before the buffers, so that no device reset can build the rings or
        // trail buffers again during the shut-down.
        poDriver->vRemoveDeviceListener(nullptr, &ReleaseRings, &RestoreRings);
        poDriver->vRemoveDeviceListener(nullptr, &PAR_fn_vReleaseTrailBuffers, &PAR_fn_vCreateTrailBuffers);
    }
    Step("GDRV_fn_vReleaseBuffer");
    // The loop takes each pointer by reference, so Drop clears the global slot itself and no freed
    // buffer stays reachable there.
    for (GDRV_st_Buffer*& pstBuffer : GDRV_g_stSharedGeometry.m_apstBuffers)
        Drop(pstBuffer, &GDRV_fn_vReleaseBuffer);
    Step("PAR_fn_vReleaseTrailBuffers");
    // The trail ring is struck off as a shared-buffer owner while its buffers still exist; only
    // then are they released.
    GDRV_fn_vRemoveSharedBufferOwner(&PAR_g_stTrailRing);
    PAR_fn_vReleaseTrailBuffers(nullptr);
    REN_fn_vReleaseDynamicRings();
    Drop(s_stObjects.m_pstParticleShaders, &PAR_fn_vReleaseShaderTable);
    Step("GDRV_fn_vFreeScatterTable");
    Drop(s_stObjects.m_pstScatter, &GDRV_fn_vFreeScatterTable);
    Step("PFX_fn_vReleasePostProcess");
    PFX_fn_vReleasePostProcess();
    Step("REN_fn_vReleaseFadeObjects");
    REN_fn_vReleaseFadeObjects(&REN_g_stFade);
    Step("GUI_fn_vCloseMenus");
    GUI_fn_vCloseMenus();
    Step("TEX_fn_vReleaseDefaultTexture");
    // GDRV_fn_vCloseGraphics makes these two calls as well, so they run twice in a full shut-down.
    TEX_fn_vReleaseDefaultTexture();
    MAT_fn_vReleaseDefaultMaterial();
    Step("SHC_fn_vReleaseStandardShaders");
    SHC_fn_vReleaseStandardShaders();
    Step("REN_fn_vCloseRendererState");
    REN_fn_vCloseRendererState();
    s_stObjects.m_pstRendererState = nullptr;
    Step("GDRV_fn_vReleaseRenderTargetPool");
    Drop(s_stObjects.m_pstTargetPool, &GDRV_fn_vReleaseRenderTargetPool);
    Step("SHC_fn_vReleaseSimpleShaders");
    SHC_fn_vReleaseSimpleShaders();
    LGT_fn_vReleaseLightArrays();
    Step("GDRV_fn_vDestroyDriver");
    // Comes after the releases of buffers, shaders and render targets above, since Direct3D
    // objects belong to the device that made them.
    GDRV_fn_vDestroyDriver();
    Step("SHC_fn_vCloseCache");
    Drop(s_stObjects.m_poShaderCache, &SHC_fn_vCloseCache);
    // A preload that no cache took (the device never came) goes too.
    Drop(s_stObjects.m_pstShaderPreload, &SHC_fn_vFreePreload);
}

