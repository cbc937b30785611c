// One menu frame on the headless device: 500 images and 2,000 glyphs drawn
// by the game's widgets through the menu batches into the ring buffer,
// against writing the same 2,500 quads into a plain array. "engine" is the
// whole frame (projection, saved states, batches, draws), "plain" the bare
// vertex writes; their ratio is "ratio".
#include "bench/gui_bench_drawing.h"
#include "bench/side_by_side.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "ExternLibs/kelst/Include/Common/kelst/factory.h"
#include "ExternLibs/kelst/Include/Common/kelst/page.h"
#include "ExternLibs/kelst/Include/Common/kelst/pagehandler.h"
#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/guinterface/gui_draw.h"
#include "engine/graphicdxkit/guinterface/gui_file_key.h"
#include "engine/graphicdxkit/guinterface/gui_file_reader.h"
#include "engine/graphicdxkit/guinterface/gui_menu_engine.h"
#include "engine/graphicdxkit/guinterface/gui_menus.h"
#include "engine/graphicdxkit/guinterface/gui_pooled_objects.h"
#include "engine/graphicdxkit/render/ren_render.h"
#include "engine/graphicdxkit/shaders/shc_shaders.h"
#include "engine/graphicdxkit/tex_texture.h"
#include "platform/d3d9/d3d9_machine.h"
#include "tools/lib/kelst_font_writer.h"

namespace {

constexpr u32 kImages = 500;
// 20 strings of 100 characters make the 2,000 glyphs, which with the 500 images give 2,500 quads.
constexpr u32 kStrings = 20;
constexpr u32 kCharacters = 100;

// Glyphs 'a', 'b', 'c' on pages 0, 1 and 3 (the page in uMin's integer
// part), so that the 2,000 glyphs fill three batches.
KovaTools::Bytes PagedFont()
{
    KovaTools::KfnFont font;
    font.name = "Paged";
    // The fraction is the coordinate within the page, so 'c' runs from 3.0 to 3.1.
    const float afPages[3] = {0.0f, 1.0f, 3.0f};
    for (u16 i = 0; i < 3; ++i) {
        KovaTools::KfnGlyph glyph;
        glyph.code = u16('a' + i);
        glyph.width = 6;
        glyph.height = 10;
        glyph.advance = 7;
        glyph.uMin = afPages[i];
        glyph.uMax = afPages[i] + 0.1f;
        glyph.vMax = 0.1f;
        font.glyphs.push_back(glyph);
    }
    font.blocks[0] = KovaTools::MakeKfnBlock('a', 'c', 0);
    // Page 3 is the highest in use, so four names are needed, although no glyph lies on page 2.
    font.pageFiles = {"    dead", "    dead", "    dead", "    dead"};
    return KovaTools::MakeKelstFont(font);
}

// Draws all the widgets from the page's after-draw callback, so GUI_fn_vDrawMenus reaches them
// through the page on the display stack. It does not free the images or the font; Scene's
// destructor does.
class Painter : public kelst::PageHandler {
public:
    bool OnAfterDraw(kelst::Page*) override
    {
        for (GUI_cl_Image* poImage : m_apoImages)
            poImage->Draw();
        // One string every 30 units, from 20 for the first to 590 for the last.
        for (u32 i = 0; i < kStrings; ++i)
            m_poFont->DrawString(m_awText.data(), 10, static_cast<kelst::Int32>(20 + 30 * i), m_stStyle, 0.0f, kCharacters);
        return false;
    }
    std::vector<GUI_cl_Image*> m_apoImages;
    GUI_cl_PixmapFont* m_poFont = nullptr;
    // Holds no terminating zero, which is why DrawString gets the character count.
    std::vector<kelst::UInt16> m_awText;
    kelst::FontDrawStyle m_stStyle;
};

// Sets up device, menus, page, widgets and font for one benchmark run and takes them down again.
// When the device cannot be created the constructor stops early and the members stay null; the
// destructor and the benchmark both recognise this by the null GDRV_g_poDriver.
struct Scene {
    Scene()
    {
        if (!kova_bench::bMenuDrawingReady())
            return;
        GUI_fn_vInitMenus();
        GUI_fn_vCreateVertexBuffers(m_apstBuffers);
        kelst::Factory* poFactory = kelst::Factory::GetSingleton();
        m_poPage = static_cast<kelst::Page*>(poFactory->CreateArea(kelst::AreaType(kelst::AreaType::PAGE)));

        // One material of a 64 x 64 texture for every image.
        m_poTexture = new GUI_cl_Texture;
        m_poTexture->bTakeTexture(TEX_fn_pstCreateFilledTexture(64, 64, TEX_C_ucFormatA8R8G8B8, 0));
        m_poMaterial = new GUI_cl_Material;
        m_poMaterial->SetTexture(m_poTexture);
        m_poMaterial->SetRect({0, 64, 0, 64});
        m_poPainter = new Painter;
        for (u32 i = 0; i < kImages; ++i) {
            GUI_cl_Image* poImage =
                static_cast<GUI_cl_Image*>(poFactory->CreateWidget(kelst::WidgetType(kelst::WidgetType::IMAGE)));
            poImage->SetMaterial(m_poMaterial);
            m_poPainter->m_apoImages.push_back(poImage);
        }

        // The font read from its bytes as the font loader callback reads it.
        const KovaTools::Bytes aFont = PagedFont();
        // The source is shared state reached by reference, so it must point at the font's bytes
        // before Load runs. It is cleared afterwards because aFont is a local whose bytes are gone
        // when the constructor returns.
        GUI_st_MemorySource& stSource = GUI_fn_rstMemorySource();
        stSource = {aFont.data(), static_cast<u32>(aFont.size()), 0, GUI_cl_FileKey::C_ulNoKey};
        m_poPainter->m_poFont = new GUI_cl_PixmapFont;
        GUI_cl_FileKey oKey;
        // The qualified name calls the base class's Load directly, without virtual dispatch.
        m_poPainter->m_poFont->kelst::PixmapFont::Load(&oKey, "Paged", nullptr);
        stSource = GUI_st_MemorySource{};
        // The text runs "abcabc...", so neighbouring glyphs always lie on different pages. Each
        // string has 34 of 'a' and 33 each of 'b' and 'c', which makes 680, 660 and 660 over the
        // 20 strings.
        for (u32 i = 0; i < kCharacters; ++i)
            m_poPainter->m_awText.push_back(static_cast<kelst::UInt16>('a' + i % 3));

        // The painter's reference is handed to the page and Scene never deletes the painter
        // itself, so m_poPainter should not be used once the page is deleted.
        m_poPage->AddHandler(kelst::RefPtr<kelst::PageHandler>(m_poPainter));
        GUI_fn_poGetMenuEngine()->poGetDisplayStack(0)->Push(m_poPage, true, 0);
        // The scene stays open until the destructor ends it, so beginning and ending it are not
        // part of the measured frames.
        GDRV_g_poDriver->vBeginScene();
        // Room for 10,000 vertices, allocated here so that PlainQuads only writes.
        m_aPlain.resize(4 * (kImages + kStrings * kCharacters));
    }
    ~Scene()
    {
        // Without a device m_poPainter is null, and the steps below would dereference it.
        if (!GDRV_g_poDriver)
            return;
        GDRV_g_poDriver->vEndScene();
        GUI_fn_poGetMenuEngine()->poGetDisplayStack(0)->Pop(true, 0);
        // The images and the font are reached through the painter, so they have to go before the
        // page that holds it.
        for (GUI_cl_Image* poImage : m_poPainter->m_apoImages)
            delete poImage;
        m_poPainter->m_poFont->Release();
        delete m_poPage;
        delete m_poMaterial;
        // The material's release leaves the texture to whoever made it.
        delete m_poTexture;
        GUI_fn_vCloseMenus();
        GUI_fn_vReleaseVertexBuffers(m_apstBuffers);
        SHC_fn_vReleaseSimpleShaders();
        SHC_fn_vReleaseStandardShaders();
        REN_fn_vCloseRendererState();
        // The driver goes last, after the buffers, shaders and renderer state have been released.
        GDRV_fn_vDestroyDriver();
    }

    // The same vertex fields for the same number of quads.
    void PlainQuads()
    {
        // The values vary with quad and corner but stay within their fields: quad 5, corner 2
        // starts with 7 and 5 and has 2048 as its shifted value. The largest are 2,502 for q + v
        // and 3,072 for v << 10.
        GUI_st_ScreenVertex* pst = m_aPlain.data();
        for (size_t q = 0; q < m_aPlain.size() / 4; ++q)
            for (u32 v = 0; v < 4; ++v, ++pst)
                *pst = {static_cast<s16>(q + v), static_cast<s16>(q), 0, 1, 0xFFFFFFFFu, static_cast<u16>(v << 10), 0};
        benchmark::DoNotOptimize(m_aPlain.data());
    }

    GDRV_st_Buffer* m_apstBuffers[GUI_C_ulVertexBufferCount] = {};
    kelst::Page* m_poPage = nullptr;
    GUI_cl_Texture* m_poTexture = nullptr;
    GUI_cl_Material* m_poMaterial = nullptr;
    Painter* m_poPainter = nullptr;
    std::vector<GUI_st_ScreenVertex> m_aPlain;
};

void BM_MenuFrameAgainstPlainQuads(benchmark::State& state)
{
    Scene stScene;
    if (!GDRV_g_poDriver) {
        state.SkipWithError("no device");
        return;
    }
    // One frame is drawn ahead of the timed comparison to count what reaches the device. A quad is
    // two triangles, so 5,000 primitives would show as 2,500 in "quads_drawn".
    const u64 ullBefore = D3D9_fn_stGetCounters(GDRV_g_poDriver->m_pDevice).m_ullPrimitives;
    GUI_fn_vDrawMenus();
    const u64 ullTriangles = D3D9_fn_stGetCounters(GDRV_g_poDriver->m_pDevice).m_ullPrimitives - ullBefore;
    state.counters["quads_drawn"] = static_cast<double>(ullTriangles / 2);
    kova_bench::RunSideBySide(state, [] { GUI_fn_vDrawMenus(); }, [&] { stScene.PlainQuads(); }, 1.0 / 60.0);
}

}  // namespace

BENCHMARK(BM_MenuFrameAgainstPlainQuads)->Unit(benchmark::kMillisecond);
