// Menu pages drawn through the game, their packages read from a big file
// by key as the game reads them, on the headless device:
// - a page of 100 lists of 255 rows, each row an area of 31 images, whose
//   rows a script fills (the queued list adds): one update and draw a
//   frame, with the images drawn a frame as "images_drawn";
// - "lender"'s material and font, drawn by "borrower"'s image and text:
//   "lender" leaves by the script's queued unload and is loaded again by its
//   key, then the page is updated and drawn; the triangles of that frame
//   against those before the first unload ("triangles", "triangles_before").
// The materials' texture is given by the bench after each load (the big
// file holds none); without it an image draws nothing.
#include "bench/gui_bench_drawing.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "ExternLibs/kelst/Include/Common/kelst/element.h"
#include "ExternLibs/kelst/Include/Common/kelst/handler.h"
#include "ExternLibs/kelst/Include/Common/kelst/package.h"
#include "ExternLibs/kelst/Include/Common/kelst/page.h"
#include "ExternLibs/kelst/Include/Common/kelst/pagestack.h"
#include "engine/foundation/big_key_manager.h"
#include "engine/foundation/big_packs.h"
#include "engine/foundation/loa_loader.h"
#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/guinterface/gui_draw.h"
#include "engine/graphicdxkit/guinterface/gui_file_key.h"
#include "engine/graphicdxkit/guinterface/gui_menu_engine.h"
#include "engine/graphicdxkit/guinterface/gui_menus.h"
#include "engine/graphicdxkit/guinterface/gui_pooled_objects.h"
#include "engine/graphicdxkit/guinterface/gui_refs.h"
#include "engine/graphicdxkit/guinterface/gui_script_services.h"
#include "engine/graphicdxkit/render/ren_render.h"
#include "engine/graphicdxkit/shaders/shc_shaders.h"
#include "engine/graphicdxkit/tex_texture.h"
#include "platform/d3d9/d3d9_machine.h"
#include "tools/lib/big_writer.h"
#include "tools/lib/kelst_font_writer.h"
#include "tools/lib/kelst_package_writer.h"
#include "trov/asynch/trov_asynch_device.h"
#include "trov/filesystem/trov_disk_device.h"
#include "trov/filesystem/trov_filesystem.h"

namespace {

using namespace KovaTools;

constexpr BIG_Key kLists = 0x2101;
constexpr BIG_Key kLender = 0x2102;
constexpr BIG_Key kBorrower = 0x2103;
constexpr BIG_Key kFont = 0x3001;

constexpr int kListCount = 100;
constexpr int kRows = 255;
constexpr int kImagesPerRow = 31;

KpbElement PlacedElement(std::int32_t type, const std::string& name, std::array<std::int16_t, 4> rect)
{
    KpbElement element;
    element.type = type;
    element.id = KpbId(name);
    element.keyframes.resize(1);
    element.keyframes[0].state.rect = rect;
    // Opaque corners and the whole of the material: an image that shows.
    element.keyframes[0].state.imageValues = {1.0f, 1.0f, 0.0f, 0.0f};
    element.keyframes[0].state.cornerColors = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    return element;
}

KpbMaterial Tile()
{
    return KpbMaterial{.id = KpbId("mat"), .texture = "    beef", .left = 0, .top = 0, .right = 32, .bottom = 64};
}

// 100 lists of 255 visible rows; a row is an area of 31 images.
Bytes ListsPackage()
{
    KpbPackage package = KpbMinimalPackage("lists");
    package.materials = {Tile()};
    KpbArea page;
    page.type = kKpbPage;
    page.id = KpbId("page");
    for (int i = 0; i < kListCount; ++i) {
        KpbElement list = PlacedElement(kKpbListBox, "list" + std::to_string(i), {0, 600, 0, 480});
        list.widget.links[0] = KpbAreaLink{0, "", KpbId("row"), false};
        list.widget.listByte = std::uint8_t(kRows);
        page.elements.push_back(list);
    }
    KpbArea row;
    row.type = kKpbArea;
    row.id = KpbId("row");
    for (int i = 0; i < kImagesPerRow; ++i) {
        KpbElement image = PlacedElement(kKpbImage, "cell" + std::to_string(i),
                                         {std::int16_t(2 * i), std::int16_t(2 * i + 2), 0, 2});
        image.widget.material = KpbMaterialRef{KpbId("mat"), ""};
        row.elements.push_back(image);
    }
    package.areas = {page, row};
    return MakeKelstPackage(package);
}

Bytes LenderPackage()
{
    KpbPackage package = KpbMinimalPackage("lender");
    package.materials = {Tile()};
    package.fonts = {{kKpbPixmapFont, "    3001", std::nullopt, "Body"}};
    KpbArea page;
    page.type = kKpbPage;
    page.id = KpbId("page");
    package.areas = {page};
    return MakeKelstPackage(package);
}

// An image on lender's material and a text in a family on lender's font.
Bytes BorrowerPackage()
{
    KpbPackage package = KpbMinimalPackage("borrower");
    package.fontFamilies = {{KpbId("Sans"), "Sans", {"Body", "\\lender.kpb"}}};
    KpbArea page;
    page.type = kKpbPage;
    page.id = KpbId("page");
    KpbElement image = PlacedElement(kKpbImage, "image", {100, 164, 100, 132});
    image.widget.material = KpbMaterialRef{KpbId("mat"), "\\lender.kpb"};
    KpbElement text = PlacedElement(kKpbText, "text", {10, 400, 10, 40});
    text.widget.text = u"abcd abcd abcd abcd";
    text.widget.fontFamily = {"Sans", ""};
    page.elements = {image, text};
    package.areas = {page};
    return MakeKelstPackage(package);
}

Bytes LetterFont()
{
    KfnFont font;
    font.name = "Letters";
    for (std::uint16_t i = 0; i < 4; ++i) {
        KfnGlyph glyph;
        glyph.code = std::uint16_t('a' + i);
        glyph.width = 6;
        glyph.height = 10;
        glyph.advance = std::uint8_t(7);
        glyph.uMax = 0.1f;
        glyph.vMax = 0.1f;
        font.glyphs.push_back(glyph);
    }
    KfnGlyph space;
    space.code = ' ';
    space.advance = 8;
    font.glyphs.push_back(space);
    font.blocks[0] = MakeKfnBlock('a', 'd', 0);
    font.blocks[0][' '] = 4;
    font.pageFiles = {"    dead"};
    return MakeKelstFont(font);
}

// The game's file system over a fresh folder holding main.big with the
// packages above, the menus started as the graphics start-up starts them,
// and the headless device in a scene.
class World {
public:
    World()
    {
        char pattern[] = "/tmp/kova-bench-menus-XXXXXX";
        if (!::mkdtemp(pattern))
            return;
        m_root = pattern;
        ::setenv("KOVA_HOME", m_root.c_str(), 1);
        const std::string drives = m_root + "/drives";
        std::filesystem::create_directories(drives + "/C/Game");
        if (!Trov::MountFileSystem())
            return;
        m_mounted = true;
        static const char prefixes[] = "C:\\\0";
        m_disk = new Trov::DiskDevice(prefixes, drives.c_str());
        m_asynch = new Trov::AsynchDevice(prefixes, drives.c_str(), Trov::AsynchDeviceConfig());
        BIG_fn_vSetPackRoot("C:\\Game\\");
        BIG_fn_vCreate();
        GUI_fn_vInitMenus();
        BigFileWriter writer;
        writer.Add(kLists, GUI_C_uwTypeMenuPackage, MakeEntry(ListsPackage()));
        writer.Add(kLender, GUI_C_uwTypeMenuPackage, MakeEntry(LenderPackage()));
        writer.Add(kBorrower, GUI_C_uwTypeMenuPackage, MakeEntry(BorrowerPackage()));
        writer.Add(kFont, GUI_C_uwTypeMenuFont, MakeEntry(LetterFont()));
        BIG_cl_KeyManager* keys = BIG_fn_poGetKeyManager();
        if (!WriteFileBytes(drives + "/C/Game/main.big", writer.Build()) || !keys ||
            !keys->bOpen("C:\\Game\\main.big") || !keys->bReadKeyTable())
            return;
        if (!kova_bench::bMenuDrawingReady())
            return;
        GUI_fn_vCreateVertexBuffers(m_buffers);
        GDRV_g_poDriver->vBeginScene();
        m_ready = true;
    }
    ~World()
    {
        if (GDRV_g_poDriver) {
            GDRV_g_poDriver->vEndScene();
            GUI_fn_vCloseMenus();
            GUI_fn_vReleaseVertexBuffers(m_buffers);
            SHC_fn_vReleaseSimpleShaders();
            SHC_fn_vReleaseStandardShaders();
            REN_fn_vCloseRendererState();
            GDRV_fn_vDestroyDriver();
        } else {
            GUI_fn_vCloseMenus();
        }
        BIG_fn_vDestroy();
        BIG_fn_vSetPackRoot(nullptr);
        delete m_asynch;
        delete m_disk;
        if (m_mounted)
            Trov::UnmountFileSystem();
        std::error_code error;
        if (!m_root.empty())
            std::filesystem::remove_all(m_root, error);
    }
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    bool Ready() const { return m_ready; }

    // Shows the package's first area, a page, on the display stack.
    static kelst::Page* Show(kelst::Package* package)
    {
        auto* page = static_cast<kelst::Page*>(package->GetArea(0));
        GUI_fn_poGetMenuEngine()->poGetDisplayStack(0)->Push(page, true, 0);
        return page;
    }

    // One frame: the menus' update, then their draw; the triangles drawn.
    static std::uint64_t Frame()
    {
        const std::uint64_t before = D3D9_fn_stGetCounters(GDRV_g_poDriver->m_pDevice).m_ullPrimitives;
        GUI_fn_vUpdateMenus(1.0f / 60.0f);
        GUI_fn_vDrawMenus();
        return D3D9_fn_stGetCounters(GDRV_g_poDriver->m_pDevice).m_ullPrimitives - before;
    }

private:
    std::string m_root;
    bool m_mounted = false;
    bool m_ready = false;
    Trov::DiskDevice* m_disk = nullptr;
    Trov::AsynchDevice* m_asynch = nullptr;
    GDRV_st_Buffer* m_buffers[GUI_C_ulVertexBufferCount] = {};
};

// The big file holds no texture "    beef": the package's material "mat" is
// given one of 64 x 64 as its file's would have given it, so that the
// images draw. False when it has no such material.
bool GiveTileATexture(kelst::Package* package)
{
    kelst::Material* material = package ? package->FindMaterial(kelst::Id(KpbId("mat"))) : nullptr;
    auto* texture = material ? dynamic_cast<GUI_cl_Texture*>(material->GetTexture()) : nullptr;
    return texture && texture->bTakeTexture(TEX_fn_pstCreateFilledTexture(64, 64, TEX_C_ucFormatA8R8G8B8, 0));
}

// Loaded by its key (the game's load), its material given its texture.
kelst::Package* LoadByKey(BIG_Key key)
{
    kelst::Package* package = GUI_fn_poGetPackageOfId(GUI_fn_ulGetPackageRef(key, false));
    return GiveTileATexture(package) ? package : nullptr;
}

// Counts the draws of the elements it is given to.
class DrawCounter : public kelst::DrawHandler {
public:
    bool BeforeDraw(kelst::Element*) override
    {
        ++m_draws;
        return false;
    }
    std::uint64_t m_draws = 0;
};

void BM_HundredListPageFilled(benchmark::State& state)
{
    World world;
    if (!world.Ready()) {
        state.SkipWithError("the menus did not start");
        return;
    }
    const GUI_st_ElementRef packageRef = GUI_fn_ulGetPackageRef(kLists, false);
    kelst::Package* package = GUI_fn_poGetPackageOfId(packageRef);
    if (!GiveTileATexture(package)) {
        state.SkipWithError("the page did not load");
        return;
    }
    kelst::Page* page = World::Show(package);
    const GUI_st_ElementRef pageRef = GUI_fn_ulGetAreaRef(packageRef, page->GetId());
    for (int i = 0; i < kListCount; ++i) {
        const GUI_st_ElementRef listRef =
            GUI_fn_ulGetElementRef(pageRef, kelst::Id(KpbId("list" + std::to_string(i))));
        for (int r = 0; r < kRows; ++r)
            if (!GUI_fn_bQueueListAddItem(listRef, u"row")) {
                state.SkipWithError("a list add was refused");
                return;
            }
        GUI_fn_vFlushMenuCommands();
    }
    const kelst::RefPtr<DrawCounter> counter(new DrawCounter);
    const kelst::Area* row = package->GetArea(1);
    for (kelst::UInt32 i = 0; i < row->GetElementCount(); ++i)
        row->GetElement(i)->AddDrawHandler(kelst::RefPtr<kelst::DrawHandler>(counter.GetPtr()));
    World::Frame();
    const std::uint64_t drawnBefore = counter->m_draws;
    std::uint64_t triangles = 0;
    for (auto _ : state)
        triangles = World::Frame();
    state.counters["images_drawn"] = double(counter->m_draws - drawnBefore) / double(state.iterations());
    state.counters["triangles"] = double(triangles);
    state.counters["package_bytes"] = double(ListsPackage().size());
    GUI_fn_poGetMenuEngine()->poGetDisplayStack(0)->Pop(true, 0);
}
BENCHMARK(BM_HundredListPageFilled)->Unit(benchmark::kMillisecond);

void BM_ReloadedFontAndMaterialDrawn(benchmark::State& state)
{
    World world;
    if (!world.Ready()) {
        state.SkipWithError("the menus did not start");
        return;
    }
    kelst::Package* lender = LoadByKey(kLender);
    kelst::Package* borrower = GUI_fn_poGetPackageOfId(GUI_fn_ulGetPackageRef(kBorrower, false));
    if (!lender || !borrower) {
        state.SkipWithError("the packages did not load");
        return;
    }
    World::Show(borrower);
    const std::uint64_t before = World::Frame();
    std::uint64_t triangles = 0;
    for (auto _ : state) {
        if (!GUI_fn_bQueuePackageUnload(GUI_fn_ulGetPackageRef(kLender, false))) {
            state.SkipWithError("the unload was refused");
            break;
        }
        GUI_fn_vFlushMenuCommands();
        if (!LoadByKey(kLender)) {
            state.SkipWithError("the reload failed");
            break;
        }
        triangles = World::Frame();
        if (triangles != before) {
            state.SkipWithError("the reloaded font and material did not draw as before");
            break;
        }
    }
    state.counters["triangles"] = double(triangles);
    state.counters["triangles_before"] = double(before);
    GUI_fn_poGetMenuEngine()->poGetDisplayStack(0)->Pop(true, 0);
}
BENCHMARK(BM_ReloadedFontAndMaterialDrawn)->Unit(benchmark::kMillisecond);

}  // namespace
