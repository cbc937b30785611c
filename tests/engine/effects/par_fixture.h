/*
 * Gives tests a base class for writing generator entries into an archive, loading them through the
 * engine's loader and checking what comes back. A test queues entries in the writer, opens the
 * archive and then loads; LoadOne runs these steps for a single generator. References taken
 * through the fixture are recorded as they are taken, so TearDown can give them back and then
 * compare the global counters with the values SetUp saved. Tests that loop over cases call
 * TearDown and SetUp themselves, so the pair has to leave the object ready for another round.
 */
#pragma once
// Particle generator tests: the big-file fixture with a driver on the
// headless device, the texture, material, graph-material and generator
// types registered, an archive built from the effects writer, and every
// generator and default material a test loaded released after it; no
// stored key may be left behind.
#include "engine/effects/par_default_materials.h"
#include "engine/effects/par_generator.h"
#include "engine/effects/par_particles.h"
#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/shaders/mat_material.h"
#include "engine/graphicdxkit/shaders/shd_graph.h"
#include "engine/graphicdxkit/tex_texture.h"
#include "platform/d3d9/d3d9_machine.h"
#include "tests/engine/foundation/restypes_fixture.h"
#include "tools/lib/effects_writer.h"
#include "tools/lib/graph_material_writer.h"
#include "tools/lib/material_writer.h"
#include "tools/lib/texture_writer.h"

#include <vector>

namespace kova_test {

// One archive can hold all of these at once, so the ranges must stay apart. The test with
// seventeen children uses 0x300 to 0x310.
constexpr BIG_Key kGenerator = 0x4724;
constexpr BIG_Key kColourTexture = 0x100, kNormalTexture = 0x101;
constexpr BIG_Key kMaterial = 0x200;
constexpr BIG_Key kFirstChild = 0x300;  // children at kFirstChild + i

class PAR_Test : public ResTypesTest {
protected:
    void SetUp() override
    {
        ResTypesTest::SetUp();
        // A test may call SetUp again on the same object; without a new writer the entries of the
        // last case would go into the next archive.
        m_oWriter = KovaTools::BigFileWriter();
        D3D9_fn_vResetMachine();
        // The window handle is a made-up number. A failure returns from SetUp at once; gtest then
        // skips the test body but still runs TearDown.
        ASSERT_TRUE(GDRV_fn_bCreateDriver(reinterpret_cast<HWND>(std::uintptr_t(0x2000)), 640, 480, true));
        TEX_fn_pstCreateTextureIdTable();
        TEX_fn_pstCreateTextureManager();
        LOA_fn_lRegisterType(&TEX_fn_pstLoadTexture, TEX_C_uwTypeTexture);
        LOA_fn_lRegisterType(&MAT_fn_pstLoadMaterial, MAT_C_uwTypeMaterial);
        LOA_fn_lRegisterType(&SHD_fn_pstLoadGraphMaterial, SHD_C_uwTypeGraphMaterial);
        PAR_fn_vRegisterEffectTypes();
        // The quality and the two counters are global, so the counters are compared with these
        // starting values and not with zero.
        m_lQuality = PAR_g_lParticleQuality;
        m_llKeyBytes = PAR_g_stGeneratorStats.m_llKeyBytes;
        m_ulGenerators = PAR_g_stGeneratorStats.m_ulGenerators;
    }
    void TearDown() override
    {
        // The releases must come before the counter checks below, and while the archive and the
        // driver are still up.
        for (PAR_st_Generator* pst : m_vGenerators)
            PAR_fn_vReleaseGenerator(pst);
        m_vGenerators.clear();
        // Counting down also leaves the member at zero, which the next SetUp relies on because it
        // does not reset it.
        for (; m_lTableUses > 0; --m_lTableUses)
            PAR_fn_vUnloadDefaultMaterials();
        EXPECT_EQ(PAR_g_stGeneratorStats.m_llKeyBytes, m_llKeyBytes);
        EXPECT_EQ(PAR_g_stGeneratorStats.m_ulGenerators, m_ulGenerators);
        PAR_g_lParticleQuality = m_lQuality;
        // The base goes down while the texture tables and the driver still exist; those follow in
        // the reverse of the order in which SetUp made them.
        ResTypesTest::TearDown();
        TEX_fn_vFreeTextureManager(TEX_fn_pstGetTextureManager());
        TEX_fn_vFreeTextureIdTable(TEX_fn_pstGetTextureIdTable());
        GDRV_fn_vDestroyDriver();
        // Counted after the driver is gone, so that what the driver itself held is not taken for a
        // leak.
        EXPECT_EQ(D3D9_fn_ulLiveObjects(), 0u);
        D3D9_fn_vResetMachine();
    }

    // ---- the archive
    void AddGenerator(BIG_Key key, const KovaTools::Generator& g, const KovaTools::GeneratorReferences& r = {})
    {
        m_oWriter.Add(key, PAR_C_uwTypeGenerator, KovaTools::MakeGeneratorEntry(g, r));
    }
    void AddTextures()
    {
        KovaTools::TextureResource t;
        t.width = t.height = 4;
        t.levelData = KovaTools::Bytes(64, 3);
        for (BIG_Key key : {kColourTexture, kNormalTexture})
            m_oWriter.Add(key, TEX_C_uwTypeTexture, KovaTools::MakeEntry(KovaTools::MakeTextureResource(t)));
    }
    void AddMaterial()
    {
        KovaTools::MaterialResource m;
        m.layers.emplace_back();
        m.layers[0].pairs = {{7, 1}};
        m_oWriter.Add(kMaterial, MAT_C_uwTypeMaterial, KovaTools::MakeMaterialEntry(m));
    }
    // The 48 default materials and the two further ones.
    void AddDefaultMaterials()
    {
        const KovaTools::Bytes graph = KovaTools::MakeGraphMaterialEntry(KovaTools::MakeEmptyGraphMaterial(1));
        // The keys come from the engine's own function, so the entries sit where its table looks
        // for them. All share one payload.
        for (u32 i = 0; i < PAR_C_ulDefaultMaterials; ++i)
            m_oWriter.Add(PAR_fn_ulDefaultMaterialKey(i), SHD_C_uwTypeGraphMaterial, graph);
        m_oWriter.Add(0xBF202D5D, SHD_C_uwTypeGraphMaterial, graph);
        KovaTools::MaterialResource m;
        m.layers.emplace_back();
        m_oWriter.Add(0xBF202E68, MAT_C_uwTypeMaterial, KovaTools::MakeMaterialEntry(m));
    }
    bool Open() { return OpenMain(m_oWriter); }
    void LoadDefaultMaterials()
    {
        PAR_fn_vLoadDefaultMaterials();
        ++m_lTableUses;
    }
    void UnloadDefaultMaterials()
    {
        PAR_fn_vUnloadDefaultMaterials();
        // A test that unloads early must do it through this method, or TearDown would unload once
        // more than was loaded.
        --m_lTableUses;
    }

    // A generator of the open archive with a reference (released after the test).
    PAR_st_Generator* LoadGenerator(BIG_Key key = kGenerator)
    {
        // A failed load gives null and is not recorded. Loading a key twice records it twice,
        // which gives one release for each reference.
        auto* pst = static_cast<PAR_st_Generator*>(Load(key, 1));
        if (pst)
            m_vGenerators.push_back(pst);
        return pst;
    }
    // The generator alone in an archive with the textures and the material.
    PAR_st_Generator* LoadOne(const KovaTools::Generator& g, const KovaTools::GeneratorReferences& r = {})
    {
        // The textures and the material are added even when the generator names neither. Null can
        // mean that the archive did not open or that the load was refused.
        AddTextures();
        AddMaterial();
        AddGenerator(kGenerator, g, r);
        return Open() ? LoadGenerator() : nullptr;
    }

    KovaTools::BigFileWriter m_oWriter;
    // Holds one element for each reference, not for each generator. A test that releases a
    // generator itself must take it out first.
    std::vector<PAR_st_Generator*> m_vGenerators;
    s32 m_lTableUses = 0;
    s32 m_lQuality = 0;
    s64 m_llKeyBytes = 0;
    u32 m_ulGenerators = 0;
};

}  // namespace kova_test
