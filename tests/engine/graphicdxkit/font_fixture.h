#pragma once
// Tests that lay text out: a big file holding a 64 x 48 texture, a material
// over it and a grid font (every glyph a 4 x 3-pixel cell of a 16 x 16 grid),
// the driver on the headless device, the texture, material and font loaders,
// and the text context with the font current-to-be. A test adds entries of
// its own through AddEntries.
#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/gdrv_font.h"
#include "engine/graphicdxkit/gdrv_managers.h"
#include "engine/graphicdxkit/shaders/mat_material.h"
#include "engine/graphicdxkit/tex_texture.h"
#include "engine/graphicdxkit/tex_texture_manager.h"
#include "engine/graphicdxkit/shaders/shc_connect.h"
#include "platform/d3d9/d3d9_machine.h"
#include "tests/engine/foundation/loa_big_fixture.h"
#include "tools/lib/geometry_writer.h"
#include "tools/lib/material_writer.h"
#include "tools/lib/texture_writer.h"

#include <cstdint>
#include <vector>

namespace kova_test {

class FontTest : public BigFileTest {
protected:
    static constexpr BIG_Key kTexture = 0x100;
    static constexpr BIG_Key kMaterial = 0x200;
    static constexpr BIG_Key kFont = 0x300;
    // A glyph of the grid is 0.00625 wide and high in the 640 x 480 frame.
    static constexpr f32 kGlyph = 0.00625f;

    void SetUp() override
    {
        SHC_fn_vConnect();  // the device layer reaches the materials and shaders through it
        BigFileTest::SetUp();
        D3D9_fn_vResetMachine();
        ASSERT_TRUE(GDRV_fn_bCreateDriver(reinterpret_cast<HWND>(std::uintptr_t(0x2000)), 640, 480, true));
        TEX_fn_pstCreateTextureIdTable();
        TEX_fn_pstCreateTextureManager();
        LOA_fn_lRegisterType(&TEX_fn_pstLoadTexture, 20705);
        LOA_fn_lRegisterType(&MAT_fn_pstLoadMaterial, MAT_C_uwTypeMaterial);
        LOA_fn_lRegisterType(&GDRV_fn_pstLoadFont, GDRV_C_uwTypeFont);

        KovaTools::TextureResource t;
        t.width = 64;
        t.height = 48;
        t.levelData = KovaTools::Bytes(64 * 48 * 4, 7);
        KovaTools::MaterialResource m;
        KovaTools::MaterialLayer l;
        KovaTools::MaterialSlot s;
        s.baseKey = kTexture;
        l.slots = {s};
        m.layers = {l};
        KovaTools::BigFileWriter w;
        w.Add(kTexture, 20705, KovaTools::MakeEntry(KovaTools::MakeTextureResource(t)));
        w.Add(kMaterial, MAT_C_uwTypeMaterial, KovaTools::MakeMaterialEntry(m));
        w.Add(kFont, GDRV_C_uwTypeFont, KovaTools::MakeFontEntry(FontData()));
        AddEntries(w);
        ASSERT_TRUE(OpenMain(w));
        m_pstContext = GDRV_fn_pstCreateTextContext(92, 1.0f, kFont);
        ASSERT_NE(m_pstContext, nullptr);
    }
    void TearDown() override
    {
        GDRV_fn_vFreeTextContext(m_pstContext);
        EXPECT_EQ(GDRV_g_pstTextContext, nullptr);
        for (GDRV_st_Font* pst : m_apstFonts)
            GDRV_fn_vReleaseFont(pst);
        BigFileTest::TearDown();
        TEX_fn_vFreeTextureManager(TEX_fn_pstGetTextureManager());
        TEX_fn_vFreeTextureIdTable(TEX_fn_pstGetTextureIdTable());
        GDRV_fn_vDestroyDriver();
        EXPECT_EQ(D3D9_fn_ulLiveObjects(), 0u);
        D3D9_fn_vResetMachine();
    }
    // The font kFont holds (values and glyphs).
    virtual KovaTools::FontResource FontData() const { return KovaTools::MakeGridFont(kMaterial); }
    virtual void AddEntries(KovaTools::BigFileWriter&) {}

    // A font loaded with one reference that the fixture gives back.
    GDRV_st_Font* Font(BIG_Key ulKey)
    {
        auto* pst = static_cast<GDRV_st_Font*>(Load(ulKey, 1));
        if (pst)
            m_apstFonts.push_back(pst);
        return pst;
    }
    // The current font: kFont.
    void UseFont()
    {
        ASSERT_NE(Font(kFont), nullptr);
        GDRV_fn_vSetCurrentFont(m_pstContext, kFont);
        ASSERT_NE(m_pstContext->m_pstFont, nullptr);
    }

    GDRV_st_TextContext* m_pstContext = nullptr;
    std::vector<GDRV_st_Font*> m_apstFonts;
};

}  // namespace kova_test
