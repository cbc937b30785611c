// The sample data set as kova_sample_data writes it: every graphics resource
// of the big file loads with the engine's readers on the headless device
// (two-LOD geometries over float, compressed and skinned meshes, the
// skeleton, the textures of each kind behind the materials, the fonts), the
// shader-cache set of every quality opens the cache with the sample's
// shaders, and the materials' layers draw with them.
#include "engine/graphicdxkit/gdrv_buffer.h"
#include "kova_test_paths.h"
#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/gdrv_font.h"
#include "engine/graphicdxkit/gdrv_geometry.h"
#include "engine/graphicdxkit/gdrv_mesh.h"
#include "engine/graphicdxkit/gdrv_resource_loaders.h"
#include "engine/graphicdxkit/gdrv_skeleton.h"
#include "engine/graphicdxkit/gdrv_vertex_formats.h"
#include "engine/graphicdxkit/ren_renderer_state.h"
#include "engine/graphicdxkit/shaders/mat_material.h"
#include "engine/graphicdxkit/shaders/mat_standard_setup.h"
#include "engine/graphicdxkit/shaders/shc_standard.h"
#include "engine/graphicdxkit/shaders/shc_shaders.h"
#include "engine/graphicdxkit/tex_texture.h"
#include "engine/graphicdxkit/tex_texture_manager.h"
#include "platform/d3d9/d3d9_machine.h"
#include "tests/engine/foundation/loa_big_fixture.h"

#include <stdlib.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// These keys have to agree with the ones kova_sample_data writes into the big file; the tests find
// the resources by nothing else.
constexpr BIG_Key kTexture2D = 0x00C00001, kTextureDxt = 0x00C00002, kTextureZlib = 0x00C00003,
                  kTextureCube = 0x00C00004;
constexpr BIG_Key kMaterialPlain = 0x00C00101, kMaterialTwoTextures = 0x00C00102, kMaterialEnvironment = 0x00C00103,
                  kMaterialText = 0x00C00104;
constexpr BIG_Key kSkeleton = 0x00C00301;
constexpr BIG_Key kGeometryScenery = 0x00C00401, kGeometryCharacter = 0x00C00402;
constexpr BIG_Key kFont = 0x00C00501;
// A standard pair counts as two shaders: 29 + 2 * 9 = 47.
constexpr u32 kSampleShaders = 47;  // 29 simple, 9 standard pairs

// Gives each test the sample on its own drive, a headless driver, and the loaders registered by
// resource type. Tests load by key, follow the pointers to what came along, and release what they
// loaded; TearDown then checks that no device object is left.
class SampleData : public kova_test::BigFileTest {
protected:
    // Written once for the suite, copied into each test's drive.
    static void SetUpTestSuite()
    {
        // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the
        // X characters.
        char pattern[] = "/tmp/kova_sample_data_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        s_source = pattern;
        // The writer takes two folders, one for the big file and one for the game's own files such
        // as the shader-cache sets.
        const std::string writer = std::string(KOVA_BINARY_DIR) + "/bin/kova_sample_data " + s_source + " " +
                                   s_source + "/game > /dev/null";
        ASSERT_EQ(std::system(writer.c_str()), 0);
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(s_source); }

    void SetUp() override
    {
        // The base comes first: Host names a folder of the drive it sets up, and the sample is
        // copied there.
        BigFileTest::SetUp();
        std::filesystem::copy(s_source, Host(""), std::filesystem::copy_options::recursive);
        // Starts from a fresh machine, so the live-object count checked in TearDown belongs to
        // this test.
        D3D9_fn_vResetMachine();
        // The window handle is a made-up number; no window is created for it here.
        ASSERT_TRUE(GDRV_fn_bCreateDriver(reinterpret_cast<HWND>(std::uintptr_t(0x2000)), 640, 480, true));
        TEX_fn_pstCreateTextureIdTable();
        TEX_fn_pstCreateTextureManager();
        // Two type numbers share the one texture loader.
        LOA_fn_lRegisterType(&TEX_fn_pstLoadTexture, 20705);
        LOA_fn_lRegisterType(&TEX_fn_pstLoadTexture, 3718);
        LOA_fn_lRegisterType(&MAT_fn_pstLoadMaterial, MAT_C_uwTypeMaterial);
        LOA_fn_lRegisterType(&GDRV_fn_pstLoadMesh, GDRV_C_uwTypeMesh);
        LOA_fn_lRegisterType(&GDRV_fn_pstLoadSkeleton, GDRV_C_uwTypeSkeleton);
        LOA_fn_lRegisterType(&GDRV_fn_pstLoadGeometry, GDRV_C_uwTypeGeometry);
        LOA_fn_lRegisterType(&GDRV_fn_pstLoadFont, GDRV_C_uwTypeFont);
        BIG_cl_KeyManager* km = BIG_fn_poGetKeyManager();
        // The key table is read only if the file opened. Without both, no key could be resolved,
        // so the test stops here.
        ASSERT_TRUE(km->bOpen(Engine("sample.big").c_str()) && km->bReadKeyTable());
    }
    void TearDown() override
    {
        // Taken down from the users to the owners: default material, big file, texture manager and
        // id table, and the driver last.
        MAT_fn_vReleaseDefaultMaterial();
        BigFileTest::TearDown();
        TEX_fn_vFreeTextureManager(TEX_fn_pstGetTextureManager());
        TEX_fn_vFreeTextureIdTable(TEX_fn_pstGetTextureIdTable());
        GDRV_fn_vDestroyDriver();
        // Counted after the driver is gone and before the machine is reset. A reference a test
        // forgot to release shows up here.
        EXPECT_EQ(D3D9_fn_ulLiveObjects(), 0u) << "everything the sample loaded went with its owner";
        D3D9_fn_vResetMachine();
    }
    // Set once by SetUpTestSuite and shared by the tests, which copy from it and leave it
    // unchanged.
    static inline std::string s_source;

    // Looks in the first layer only. A null material, one without layers, or a slot past the
    // layer's count gives null, so callers assert on the result before they read through it.
    static const TEX_st_Texture* SlotTexture(const MAT_st_Material* pst, u32 ulSlot)
    {
        return pst && pst->m_ucLayerCount && ulSlot < pst->m_pstLayers[0].m_ucSlotCount
                   ? pst->m_pstLayers[0].m_pstSlots[ulSlot].m_stHolder.m_pstBase
                   : nullptr;
    }
};

// The sound options take their values whole and in range: a wrong call says
// what is wrong with the usage, exits 2 and writes nothing.
TEST(SampleDataOptions, AWrongSoundOptionIsRefusedAndNothingIsWritten)
{
    // Each entry goes to the shell unquoted with the folder behind it, so it splits into words at
    // its blanks. In the entry that ends in --sound-volume, the folder is again taken for the
    // missing value.
    const char* const calls[] = {
        "--sound-loud",                // unknown
        "--sound-parts",               // its value missing (the folder taken for it)
        "--sound-parts 0",             // out of range
        "--sound-parts 257",
        "--sound-parts -1",
        "--sound-parts 2x",            // not a whole number
        "--sound-parts 99999999999999999999",
        "--sound-volume loud",
        "--sound-volume nan",          // not finite
        "--sound-volume inf",
        "--sound-volume 1e999",
        "--sound-hardware --sound-volume",
        "--sound-frequency 0",         // not a sine
        "--sound-frequency 24000",     // half the sample's rate
        "--sound-frequency -440",
        "--sound-frequency 440Hz",
    };
    for (const char* call : calls) {
        SCOPED_TRACE(call);
        // A fresh folder per call, so a file written by one wrong call cannot be blamed on
        // another.
        char pattern[] = "/tmp/kova_sample_options_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        const std::string folder = pattern;
        // The shell creates out.txt in the same folder before the writer starts. That is why the
        // test looks for the two names the writer would produce and not for an empty folder. Both
        // output streams are caught, so it does not matter where the usage goes.
        const std::string writer = std::string(KOVA_BINARY_DIR) + "/bin/kova_sample_data " + call + " " + folder +
                                   " > " + folder + "/out.txt 2>&1";
        const int status = std::system(writer.c_str());
        // The exit code has a meaning only after a normal end, so this is checked first.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 2);
        EXPECT_FALSE(std::filesystem::exists(folder + "/sample.big"));
        EXPECT_FALSE(std::filesystem::exists(folder + "/Sound_Bin_PC"));
        std::ifstream out(folder + "/out.txt");
        const std::string said((std::istreambuf_iterator<char>(out)), std::istreambuf_iterator<char>());
        EXPECT_NE(said.find("usage: kova_sample_data"), std::string::npos) << said;
        std::filesystem::remove_all(folder);
    }
}

TEST_F(SampleData, GeometriesLoadTwoLevelsOverFloatCompressedAndSkinnedMeshes)
{
    auto* pst = static_cast<GDRV_st_Geometry*>(Load(kGeometryScenery, 1));
    ASSERT_NE(pst, nullptr);
    EXPECT_EQ(pst->m_ucLodCount, 2);
    EXPECT_EQ(pst->m_ucElementCount, 2);
    // The packed format depends on whether the device takes Dec3N, so the expected value is chosen
    // the same way and not fixed.
    const bool bDec3N = GDRV_fn_bDeviceTakesDec3N();
    const u8 ucPacked = bDec3N ? GDRV_C_ucFormatPackedDec3N : GDRV_C_ucFormatPackedShort;
    for (u32 e = 0; e < 2; ++e) {
        // The second argument is the level, the third the element: level 0 is the near one, level
        // 1 the far one.
        const GDRV_st_GeometryElement* pstNear = GDRV_fn_pstGetElement(pst, 0, e);
        const GDRV_st_GeometryElement* pstFar = GDRV_fn_pstGetElement(pst, 1, e);
        // Stops the test here, because the checks below read through all four pointers.
        ASSERT_TRUE(pstNear && pstNear->m_pstMesh && pstFar && pstFar->m_pstMesh) << "element " << e;
        EXPECT_EQ(pstNear->m_pstMesh->m_ucVertexFormat, GDRV_C_ucFormatFloat);
        EXPECT_EQ(pstFar->m_pstMesh->m_ucVertexFormat, ucPacked);
        // Each level draws its own vertices.
        EXPECT_NE(pstFar->m_pstMesh->m_pstVertexBuffer, pstNear->m_pstMesh->m_pstVertexBuffer);
        // The far level is the coarser one, 9 vertices against 25, which also shows that the
        // levels were not swapped.
        EXPECT_EQ(pstNear->m_pstMesh->m_uwVertexCount, 25);
        EXPECT_EQ(pstFar->m_pstMesh->m_uwVertexCount, 9);
    }

    // The materials: two textures (DXT, zlib-wrapped), and a 2D texture with
    // a cube.
    const MAT_st_Material* pstTwo = GDRV_fn_pstGetElement(pst, 0, 0)->m_ppstMaterials[0];
    // Compares addresses: the element must point at the very object the key manager holds for the
    // key, not at a second copy. A key is first turned into an index, and the index into the
    // object.
    ASSERT_EQ(pstTwo, BIG_fn_poGetKeyManager()->pGetObject(BIG_fn_lKeyToIndex(kMaterialTwoTextures)));
    ASSERT_NE(SlotTexture(pstTwo, 0), nullptr);
    EXPECT_EQ(SlotTexture(pstTwo, 0)->m_ucFormat, TEX_C_ucFormatDXT1);
    ASSERT_NE(SlotTexture(pstTwo, 1), nullptr);
    // The size is read from the texture itself, so the check fails if the data inside the wrapper
    // was not unpacked properly.
    EXPECT_EQ(SlotTexture(pstTwo, 1)->m_uwWidth, 32) << "the zlib-wrapped texture";
    EXPECT_NE(SlotTexture(pstTwo, 1)->m_pTexture, nullptr);
    const MAT_st_Material* pstEnvironment = GDRV_fn_pstGetElement(pst, 0, 1)->m_ppstMaterials[0];
    ASSERT_EQ(pstEnvironment, BIG_fn_poGetKeyManager()->pGetObject(BIG_fn_lKeyToIndex(kMaterialEnvironment)));
    ASSERT_NE(SlotTexture(pstEnvironment, 1), nullptr);
    EXPECT_TRUE(SlotTexture(pstEnvironment, 1)->m_uwFlags2 & TEX_C_uwFlags2Cube);
    // Only the geometry was loaded by the test; the four textures must have come in through its
    // materials.
    for (BIG_Key ulKey : {kTexture2D, kTextureDxt, kTextureZlib, kTextureCube})
        EXPECT_NE(BIG_fn_poGetKeyManager()->pGetObject(BIG_fn_lKeyToIndex(ulKey)), nullptr) << std::hex << ulKey;

    // The linked character: skinned meshes and the skeleton of two bones.
    GDRV_st_Geometry* pstCharacter = pst->m_pstLinked;
    ASSERT_NE(pstCharacter, nullptr);
    EXPECT_EQ(pstCharacter, BIG_fn_poGetKeyManager()->pGetObject(BIG_fn_lKeyToIndex(kGeometryCharacter)));
    EXPECT_EQ(pstCharacter->m_ucLodCount, 2);
    ASSERT_NE(pstCharacter->m_pstSkeleton, nullptr);
    EXPECT_EQ(pstCharacter->m_pstSkeleton, BIG_fn_poGetKeyManager()->pGetObject(BIG_fn_lKeyToIndex(kSkeleton)));
    EXPECT_EQ(pstCharacter->m_pstSkeleton->m_ucBoneCount, 2);
    // The search goes by the bone's key and answers its index, so 1 is the second of the two
    // bones.
    EXPECT_EQ(GDRV_fn_ucFindBone(pstCharacter->m_pstSkeleton, 0x00C00312), 1);
    const GDRV_st_GeometryElement* pstSkinnedNear = GDRV_fn_pstGetElement(pstCharacter, 0, 0);
    const GDRV_st_GeometryElement* pstSkinnedFar = GDRV_fn_pstGetElement(pstCharacter, 1, 0);
    ASSERT_TRUE(pstSkinnedNear && pstSkinnedNear->m_pstMesh && pstSkinnedFar && pstSkinnedFar->m_pstMesh);
    EXPECT_EQ(pstSkinnedNear->m_pstMesh->m_ucVertexFormat, GDRV_C_ucFormatSkinnedFloat);
    EXPECT_EQ(pstSkinnedFar->m_pstMesh->m_ucVertexFormat,
              bDec3N ? GDRV_C_ucFormatSkinnedDec3N : GDRV_C_ucFormatSkinnedShort);

    // Gives back the one reference that Load handed out. The linked character has no other user,
    // so it must go too, and its key then has no object.
    GDRV_fn_sReleaseGeometry(pst);
    EXPECT_EQ(BIG_fn_poGetKeyManager()->pGetObject(BIG_fn_lKeyToIndex(kGeometryCharacter)), nullptr);
}

TEST_F(SampleData, TheFontDrawsWithItsGlyphMaterial)
{
    auto* pst = static_cast<GDRV_st_Font*>(Load(kFont, 1));
    ASSERT_NE(pst, nullptr);
    // The font brings in its material, and the material its texture, from the single Load above.
    EXPECT_EQ(pst->m_pstMaterial, BIG_fn_poGetKeyManager()->pGetObject(BIG_fn_lKeyToIndex(kMaterialText)));
    ASSERT_NE(SlotTexture(pst->m_pstMaterial, 0), nullptr);
    EXPECT_EQ(SlotTexture(pst->m_pstMaterial, 0)->m_uwWidth, 64);
    GDRV_fn_vReleaseFont(pst);
    // The font held the last reference to the material, so the material has to leave the key
    // manager with it.
    EXPECT_EQ(BIG_fn_poGetKeyManager()->pGetObject(BIG_fn_lKeyToIndex(kMaterialText)), nullptr);
}

// Every quality's set holds the same shaders, so that the sample preloads
// them whatever "ShadowBlurQuality" says.
TEST_F(SampleData, EveryQualitysShaderSetPreloadsTheSampleShaders)
{
    for (const char* szSuffix : {"_MIN", "_LOW", "_MED", "_HI"}) {
        const std::string suffix = szSuffix;
        // A set is three files that belong together, so all three take the same suffix.
        SHC_st_PreloadedSet* pstSet = SHC_fn_pstPreloadCacheSet(
            Engine("game/SHADERS_PC_Association" + suffix + ".sat").c_str(),
            Engine("game/SHADERS_PC_List" + suffix + ".txt").c_str(),
            Engine("game/SHADERS_PC_Microcode" + suffix + ".sdf").c_str());
        ASSERT_NE(pstSet, nullptr) << suffix;
        SHC_cl_ShaderCache* po = SHC_fn_pstCreateCache(pstSet);
        ASSERT_NE(po, nullptr);
        // The count must be read while the cache is open, and the cache is closed before the next
        // quality opens its own.
        EXPECT_EQ(SHC_fn_ulPreloadedKeyCount(), kSampleShaders) << suffix;
        SHC_fn_vCloseCache(po);
    }
}

// The layers of the sample's materials, applied as the renderer applies them
// to each kind of mesh the sample has (float, compressed, skinned), unlit:
// every pair of standard shaders is bound from the sample's shader-cache set
// (held there, made device shaders as a world's load makes them, so nothing
// compiles) and the device counts no invalid call.
TEST_F(SampleData, TheMaterialsLayersBindTheSetsShadersWithoutAnInvalidCall)
{
    SHC_st_PreloadedSet* pstSet = SHC_fn_pstPreloadCacheSet(Engine("game/SHADERS_PC_Association_HI.sat").c_str(),
                                                            Engine("game/SHADERS_PC_List_HI.txt").c_str(),
                                                            Engine("game/SHADERS_PC_Microcode_HI.sdf").c_str());
    SHC_cl_ShaderCache* poCache = SHC_fn_pstCreateCache(pstSet);
    ASSERT_NE(poCache, nullptr);
    // Runs after the cache is open, so that the standard shaders can be taken from its set. The
    // pending ones are then made on the device before the first layer is applied.
    SHC_fn_vCreateStandardShaders();
    SHC_fn_lCreatePendingShaders(0, 0, 0xFFFFFFFFu);
    GDRV_fn_vCreateVertexDeclarations();
    MAT_fn_vForgetUploadedLights();
    // Taken after the set-up, so the comparison at the end covers the layers applied in the loop.
    const u32 ulCompiled = GDRV_fn_ulCompiledShaderCount();
    IDirect3DDevice9* pDevice = GDRV_g_poDriver->m_pDevice;

    // Zeroed and kept outside the loop, because each draw context points to it while a layer is
    // applied.
    REN_st_AmbientRecord stAmbient{};
    for (BIG_Key ulKey : {kMaterialPlain, kMaterialTwoTextures, kMaterialEnvironment, kMaterialText}) {
        auto* pst = static_cast<MAT_st_Material*>(Load(ulKey, 1));
        ASSERT_NE(pst, nullptr) << std::hex << ulKey;
        // The word that tells the mesh kinds apart: 0 is the plain float mesh, the other two are
        // the compressed and the skinned one. With four materials this makes twelve combinations.
        for (u32 ulObject : {0u, SHC_C_ulW2Compressed, SHC_C_ulW2Skinned}) {
            REN_st_DrawContext stContext{};
            stContext.m_aulSeed[2] = ulObject;
            stContext.m_pstAmbient = &stAmbient;
            EXPECT_EQ(MAT_fn_lApplyLayerStandard(0, nullptr, pst, &stContext, 0.0f), 1)
                << std::hex << ulKey << " over " << ulObject;
            // The getters add a reference to the shader they hand out, hence the releases below;
            // without them the shaders would still count as live in TearDown. Either pointer may
            // stay null when nothing is bound.
            IDirect3DVertexShader9* pVertex = nullptr;
            IDirect3DPixelShader9* pPixel = nullptr;
            pDevice->GetVertexShader(&pVertex);
            pDevice->GetPixelShader(&pPixel);
            EXPECT_TRUE(pVertex && pPixel) << std::hex << ulKey << " over " << ulObject;
            if (pVertex)
                pVertex->Release();
            if (pPixel)
                pPixel->Release();
        }
        MAT_fn_lReleaseMaterial(pst);
    }
    EXPECT_EQ(GDRV_fn_ulCompiledShaderCount(), ulCompiled) << "the set holds every shader the layers ask for";
    // Read before the clean-up, while the device still has the counts of all twelve combinations.
    EXPECT_EQ(D3D9_fn_stGetCounters(pDevice).m_ulInvalidCalls, 0u);

    // A bound shader is held by the device, so both are unbound before their owners let go. The
    // standard shaders are released before the cache they came from is closed, the reverse of the
    // set-up.
    pDevice->SetVertexShader(nullptr);
    pDevice->SetPixelShader(nullptr);
    MAT_fn_vForgetUploadedLights();
    SHC_fn_vReleaseStandardShaders();
    SHC_fn_vCloseCache(poCache);
}

}  // namespace
