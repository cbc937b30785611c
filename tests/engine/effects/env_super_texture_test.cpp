// The super-texture grid loaded from writer fixtures: its cells laid out
// from the box, the grids and entries refused, stamps by camera distance,
// packs loaded for 10 frames after the last stamp, a shared texture kept
// while a loaded cell lists it, streaming switched off, and textures
// registered with the cells that list them.
#include "engine/effects/env_bundle_type.h"
#include "engine/effects/env_super_texture.h"
#include "engine/foundation/eng_clock.h"
#include "engine/graphicdxkit/tex_bundle_slots.h"
#include "engine/graphicdxkit/tex_texture.h"
#include "engine/graphicdxkit/tex_texture_manager.h"
#include "tests/engine/effects/env_terrain_fixture.h"
#include "tools/lib/foundation_writer.h"
#include "tools/lib/texture_writer.h"

#include <string>

namespace kova_test {
namespace {

using namespace KovaTools;

constexpr BIG_Key kGrid = 0x2065;
constexpr BIG_Key kPacks = 0x5100;  // the pack of cell i at kPacks + i
constexpr BIG_Key kShared = 0x700, kOwn = 0x701;

Bytes SmallTexture()
{
    TextureResource t;
    t.width = t.height = 4;
    t.levelData = Bytes(64, 0x5A);
    return MakeTextureResource(t);
}

class ENV_SuperTexture : public ENV_TerrainTest {
protected:
    void SetUp() override
    {
        ENV_TerrainTest::SetUp();
        ENV_fn_vRegisterBundleType();
        m_ullSavedFrame = ENG_fn_pdGetClock()->m_ullFrameCounter;
        SetFrame(1000);
    }
    void TearDown() override
    {
        ENV_fn_vFreeSuperTexture(m_pst);
        m_pst = nullptr;
        LOA_fn_vWaitForAllLoads();
        // The packs' textures that no registration handed to a cell.
        for (BIG_Key k : {kShared, kOwn})
            for (u32 n = 0; n < 4 && ObjectOf(k); ++n)
                TEX_fn_vReleaseTexture(static_cast<TEX_st_Texture*>(ObjectOf(k)));
        for (TEX_st_TextureHolder& st : m_astHolders)
            TEX_fn_vFreeTextureHolder(&st);
        ENG_fn_pdGetClock()->m_ullFrameCounter = m_ullSavedFrame;
        ENV_TerrainTest::TearDown();
    }
    static void SetFrame(u64 ullFrame) { ENG_fn_pdGetClock()->m_ullFrameCounter = ullFrame; }
    // A 2 x 2 grid of cells of 10 over (0, 0)..(20, 20): cell i's pack the
    // key kPacks + i, cells 0 and 3 listing the shared texture, cell 3 its
    // own as well; each pack an entry of the archive bringing its textures.
    static SuperTextureGrid Grid()
    {
        SuperTextureGrid g;
        g.columns = 7;  // stored counts are computed anew
        g.rows = 9;
        for (u32 i = 0; i < 4; ++i) {
            SuperTextureCell c;
            c.pack = kPacks + i;
            if (i == 0 || i == 3)
                c.keys.push_back(kShared);
            if (i == 3)
                c.keys.push_back(kOwn);
            g.cells.push_back(c);
        }
        return g;
    }
    ENV_st_SuperTexture* LoadGrid(const SuperTextureGrid& g)
    {
        // The textures the packs bring are entries of their own too.
        for (BIG_Key k : {kShared, kOwn})
            m_oWriter.Add(k, TEX_C_uwTypeTexture, MakeEntry(SmallTexture()));
        for (u32 i = 0; i < g.cells.size(); ++i) {
            std::vector<BundleTexture> a;
            for (u32 k : g.cells[i].keys)
                a.push_back({k, SmallTexture()});
            m_oWriter.Add(kPacks + i, LOA_C_uwTypeSuperTextureBundle, MakeEntry(SuperTextureBundlePayload(a)));
        }
        m_oWriter.Add(kGrid, ENV_C_uwTypeSuperTexture, MakeSuperTextureEntry(g));
        if (!OpenMain(m_oWriter))
            return nullptr;
        return m_pst = static_cast<ENV_st_SuperTexture*>(Load(kGrid, 1));
    }
    // Holders bound to the texture keys, so that the packs place their
    // textures in slots.
    void BindSlots()
    {
        for (u32 i = 0; i < 2; ++i) {
            TEX_fn_vInitTextureHolder(&m_astHolders[i]);
            TEX_fn_vBindHolderToKey(&m_astHolders[i], i ? kOwn : kShared);
        }
    }
    TEX_st_TextureIdEntry* Slot(BIG_Key ulKey) const
    {
        return TEX_fn_pstGetTextureIdEntry(m_astHolders[ulKey == kOwn ? 1 : 0].m_uwId);
    }
    // The camera at (x, y), then one frame of the task with the loads done.
    void Frame(f32 x, f32 y)
    {
        const MTH_st_Vector3 st{x, y, 0.0f};
        ENV_fn_vStampSuperTextureCells(m_pst, &st);
        ENV_fn_vUpdateSuperTexture(m_pst);
        LOA_fn_vWaitForAllLoads();
    }
    u32 State(u32 i) const { return m_pst->m_pstCells[i].m_stPack.m_ulState; }

    ENV_st_SuperTexture* m_pst = nullptr;
    TEX_st_TextureHolder m_astHolders[2] = {};
    u64 m_ullSavedFrame = 0;
};

// The cells of the 2 x 2 grid lie side by side over the box, row by row,
// each with its pack key and texture keys (a null object for each), never
// stamped and not loaded; the stored column and row counts give way to the
// box's.
TEST_F(ENV_SuperTexture, TheGridLaysItsCellsOverItsBox)
{
    SuperTextureGrid g = Grid();
    g.min = {-10.0f, 5.0f, 1.0f};
    g.max = {10.0f, 25.0f, 2.0f};
    ENV_st_SuperTexture* pst = LoadGrid(g);
    ASSERT_NE(pst, nullptr);
    EXPECT_EQ(pst->m_ulColumns, 2u);
    EXPECT_EQ(pst->m_ulRows, 2u);
    EXPECT_EQ(pst->m_bStreaming, 1);
    for (u32 i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const ENV_st_SuperTextureCell& c = pst->m_pstCells[i];
        EXPECT_EQ(c.m_fMinX, -10.0f + 10.0f * (i % 2));
        EXPECT_EQ(c.m_fMaxX, 10.0f * (i % 2));
        EXPECT_EQ(c.m_fMinY, 5.0f + 10.0f * (i / 2));
        EXPECT_EQ(c.m_fMaxY, 15.0f + 10.0f * (i / 2));
        EXPECT_EQ(c.m_stPack.m_ulKey, kPacks + i);
        EXPECT_EQ(c.m_llStamp, -500);
        EXPECT_EQ(c.m_stPack.m_ulState, ENV_C_ulBundleIdle);
        EXPECT_EQ(c.m_stKeys.m_ulCount, g.cells[i].keys.size());
        EXPECT_EQ(c.m_stObjects.m_ulCount, g.cells[i].keys.size());
    }
    EXPECT_EQ(ENG_fn_pArrayData<BIG_Key>(&pst->m_pstCells[3].m_stKeys)[1], kOwn);
}

// A grid of 2 columns and 3 rows would be addressed past its cells: it is
// refused, as are a cell size of 0 and an entry cut inside a cell's keys.
TEST_F(ENV_SuperTexture, GridsThatCannotBeAddressedOrAreCutAreRefused)
{
    SuperTextureGrid stOblong = Grid();
    stOblong.max = {20.0f, 30.0f, 10.0f};
    stOblong.cells.resize(6);
    SuperTextureGrid stFlat = Grid();
    stFlat.cellWidth = 0.0f;
    // 800 x 800 cells announced by an entry that holds none: refused before
    // a cell is made (the leak checker and the run's memory would tell).
    SuperTextureGrid stVast = Grid();
    stVast.max = {stVast.min[0] + 8000.0f, stVast.min[1] + 8000.0f, 10.0f};
    stVast.cells.clear();
    struct Case {
        const char* m_szWhy;
        Bytes m_entry;
    };
    const Bytes whole = MakeSuperTextureBytes(Grid());
    const Bytes cut(whole.begin(), whole.end() - 2);
    for (const Case& c : {Case{"not square", MakeSuperTextureEntry(stOblong)}, Case{"no grid", MakeSuperTextureEntry(stFlat)},
                          Case{"cannot be read whole", MakeEntry(cut)},
                          Case{"640000 cells cannot be read whole", MakeSuperTextureEntry(stVast)}}) {
        SCOPED_TRACE(c.m_szWhy);
        TearDown();
        SetUp();
        m_oWriter.Add(kGrid, ENV_C_uwTypeSuperTexture, c.m_entry);
        ASSERT_TRUE(OpenMain(m_oWriter));
        EXPECT_EQ(Load(kGrid, 1), nullptr);
        ASSERT_FALSE(Errors().empty());
        EXPECT_NE(Errors().back().find(c.m_szWhy), std::string::npos) << Errors().back();
    }
}

// A new cell is not loaded until the camera comes within 0.4 cell widths of
// its box; then its pack is requested and, once read, it is loaded.
TEST_F(ENV_SuperTexture, ACellLoadsOnlyOnceTheCameraComesNear)
{
    ASSERT_NE(LoadGrid(Grid()), nullptr);
    Frame(24.1f, 24.1f);  // 4.1 from cell 3's corner in each axis
    EXPECT_EQ(State(3), ENV_C_ulBundleIdle);
    Frame(-3.9f, 5.0f);  // 3.9 left of cell 0
    EXPECT_EQ(State(0), ENV_C_ulBundleLoaded);
    EXPECT_EQ(m_pst->m_pstCells[0].m_llStamp, 1000);
    for (u32 i : {1u, 2u, 3u})
        EXPECT_EQ(State(i), ENV_C_ulBundleIdle) << i;
}

// Out of distance mode (the distance-update flag 0) no cell loads or unloads
// by the camera; back in it, the stamps decide again.
TEST_F(ENV_SuperTexture, OutOfDistanceModeTheCameraLoadsAndUnloadsNothing)
{
    ASSERT_NE(LoadGrid(Grid()), nullptr);
    EXPECT_EQ(m_pst->m_bFullUpdate, 1) << "distance mode after loading";
    SetFrame(100);
    ENV_fn_vSetSuperTextureFullUpdate(m_pst, false);
    Frame(5.0f, 5.0f);
    EXPECT_EQ(State(0), ENV_C_ulBundleIdle);
    ENV_fn_vSetSuperTextureFullUpdate(m_pst, true);
    Frame(5.0f, 5.0f);
    ASSERT_EQ(State(0), ENV_C_ulBundleLoaded);
    ENV_fn_vSetSuperTextureFullUpdate(m_pst, false);
    SetFrame(200);
    Frame(100.0f, 100.0f);
    EXPECT_EQ(State(0), ENV_C_ulBundleLoaded) << "kept though its stamp is old";
    ENV_fn_vSetSuperTextureFullUpdate(m_pst, true);
    Frame(100.0f, 100.0f);
    EXPECT_EQ(State(0), ENV_C_ulBundleIdle);
}

// The distance-update flag starts at 1: the world the game starts with, which
// no load request brings, streams its cells by the camera from its first
// frame.
TEST(ENV_SuperTextureManager, TheGameStartsInDistanceMode)
{
    EXPECT_EQ(ENV_fn_ulGetSuperTextureMode(ENV_fn_pstGetSuperTextureManager()), 1u);
}

// A cell stamped at frame 100 is still loaded at 110 and unloaded at 111.
TEST_F(ENV_SuperTexture, ACellStaysLoadedTenFramesAfterItsLastStamp)
{
    ASSERT_NE(LoadGrid(Grid()), nullptr);
    SetFrame(100);
    Frame(5.0f, 5.0f);
    ASSERT_EQ(State(0), ENV_C_ulBundleLoaded);
    for (u64 f : {105u, 110u}) {
        SetFrame(f);
        Frame(100.0f, 100.0f);
        EXPECT_EQ(State(0), ENV_C_ulBundleLoaded) << f;
    }
    SetFrame(111);
    Frame(100.0f, 100.0f);
    EXPECT_EQ(State(0), ENV_C_ulBundleIdle);
}

// Cells 0 and 3 both list the shared texture: unloading cell 0 keeps it in
// its slot and loaded; unloading cell 3 too releases it, and cell 3's own
// texture.
TEST_F(ENV_SuperTexture, ASharedTextureStaysWhileALoadedCellListsIt)
{
    ASSERT_NE(LoadGrid(Grid()), nullptr);
    BindSlots();
    SetFrame(100);
    Frame(5.0f, 5.0f);
    Frame(15.0f, 15.0f);
    ASSERT_EQ(State(0), ENV_C_ulBundleLoaded);
    ASSERT_EQ(State(3), ENV_C_ulBundleLoaded);
    ASSERT_NE(Slot(kShared), nullptr);
    ASSERT_NE(Slot(kOwn), nullptr);
    ASSERT_NE(Slot(kShared)->m_pstTexture, nullptr);
    ASSERT_NE(Slot(kOwn)->m_pstTexture, nullptr);
    EXPECT_TRUE(ENV_fn_bIsKeyInLoadedCell(m_pst, kShared));
    // Read by the packs, the textures join the cells that list them.
    for (BIG_Key k : {kShared, kOwn})
        ENV_fn_lRegisterSuperTextureObject(m_pst, static_cast<TEX_st_Texture*>(ObjectOf(k)));

    m_pst->m_pstCells[0].m_llStamp = 50;
    Frame(100.0f, 100.0f);
    EXPECT_EQ(State(0), ENV_C_ulBundleIdle);
    EXPECT_NE(Slot(kShared)->m_pstTexture, nullptr);
    EXPECT_NE(ObjectOf(kShared), nullptr);
    EXPECT_TRUE(ENV_fn_bIsKeyInLoadedCell(m_pst, kShared));

    SetFrame(200);
    Frame(100.0f, 100.0f);
    EXPECT_EQ(State(3), ENV_C_ulBundleIdle);
    EXPECT_EQ(Slot(kShared)->m_pstTexture, nullptr);
    EXPECT_EQ(Slot(kOwn)->m_pstTexture, nullptr);
    EXPECT_FALSE(ENV_fn_bIsKeyInLoadedCell(m_pst, kShared));
    // Released, both textures are gone, from the loader and the cells.
    EXPECT_EQ(ObjectOf(kShared), nullptr);
    EXPECT_EQ(ObjectOf(kOwn), nullptr);
    for (u32 i : {0u, 3u})
        EXPECT_EQ(m_pst->m_pstCells[i].m_stObjects.m_ulCount, m_pst->m_pstCells[i].m_stKeys.m_ulCount) << i;
}

// With streaming switched off the loaded cells are unloaded one per frame,
// in index order, however near the camera is.
TEST_F(ENV_SuperTexture, SwitchingStreamingOffUnloadsOneCellPerFrame)
{
    ASSERT_NE(LoadGrid(Grid()), nullptr);
    Frame(10.0f, 10.0f);  // the corner all four share
    for (u32 i = 0; i < 4; ++i)
        ASSERT_EQ(State(i), ENV_C_ulBundleLoaded) << i;
    m_pst->m_bStreaming = 0;
    for (u32 f = 1; f <= 4; ++f) {
        Frame(10.0f, 10.0f);
        for (u32 i = 0; i < 4; ++i)
            EXPECT_EQ(State(i), i < f ? ENV_C_ulBundleIdle : ENV_C_ulBundleLoaded) << f << " " << i;
    }
}

// A texture that finishes loading joins the object list of each cell that
// lists its key, once however often it is registered; one whose key no cell
// lists joins none.
TEST_F(ENV_SuperTexture, ALoadedTextureJoinsEveryCellListingItsKeyOnce)
{
    m_oWriter.Add(kOwn + 1, TEX_C_uwTypeTexture, MakeEntry(SmallTexture()));
    ASSERT_NE(LoadGrid(Grid()), nullptr);
    auto* pstShared = static_cast<TEX_st_Texture*>(Load(kShared, 1));
    auto* pstOther = static_cast<TEX_st_Texture*>(Load(kOwn + 1, 1));
    ASSERT_NE(pstShared, nullptr);
    ASSERT_NE(pstOther, nullptr);
    EXPECT_EQ(ENV_fn_lRegisterSuperTextureObject(m_pst, pstShared), 2);
    EXPECT_EQ(ENV_fn_lRegisterSuperTextureObject(m_pst, pstShared), 0);
    EXPECT_EQ(ENV_fn_lRegisterSuperTextureObject(m_pst, pstOther), 0);
    for (u32 i : {0u, 3u}) {
        const ENV_st_SuperTextureCell& c = m_pst->m_pstCells[i];
        ASSERT_EQ(c.m_stObjects.m_ulCount, c.m_stKeys.m_ulCount + 1) << i;
        EXPECT_EQ(ENG_fn_pArrayData<TEX_st_Texture*>(&c.m_stObjects)[c.m_stKeys.m_ulCount], pstShared) << i;
    }
    EXPECT_EQ(m_pst->m_pstCells[1].m_stObjects.m_ulCount, 0u);
    TEX_fn_vReleaseTexture(pstOther);
}

// A cell whose pack key names a texture, not a pack: the texture is not
// loaded in the pack's place (nobody would release it) and the cell stays
// requested, as one whose pack the archive lacks; the other cells load.
TEST_F(ENV_SuperTexture, APackKeyNamingATextureLoadsNothing)
{
    SuperTextureGrid g = Grid();
    g.cells[0].pack = kShared;
    ASSERT_NE(LoadGrid(g), nullptr);
    Frame(-3.9f, 5.0f);  // near cell 0
    Frame(-3.9f, 5.0f);
    EXPECT_EQ(State(0), ENV_C_ulBundleRequested);
    EXPECT_EQ(ObjectOf(kShared), nullptr);
    Frame(15.0f, 15.0f);  // inside cell 3
    EXPECT_EQ(State(3), ENV_C_ulBundleLoaded);
}

}  // namespace
}  // namespace kova_test
