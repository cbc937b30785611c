// The extra-pack functions through the typed call, on packs written under
// "DLC" of a temporary data folder, read back from the pack table, its key
// managers and the materials made on the headless device.
#include "engine/ai/functions/ai_pack_functions.h"

#include "engine/foundation/big_packs.h"
#include "engine/foundation/loa_types.h"
#include "engine/graphicdxkit/shaders/mat_material.h"
#include "engine/graphicdxkit/tex_texture.h"
#include "tests/engine/ai/functions/ai_device_fixture.h"
#include "tests/engine/ai/functions/ai_engine_call.h"
#include "tools/lib/texture_writer.h"

#include <filesystem>
#include <string>

namespace kova_test {
namespace {

using C = EngineCall;
using KovaTools::BigFileOptions;
using KovaTools::BigFileWriter;
using KovaTools::Bytes;

// Turns text into file bytes one for one, with no zero added at the end, so "sp.txt" holds exactly
// the characters given.
Bytes AsBytes(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

// A 2 x 2 image of the depth.
Bytes Tga(u8 ucBits)
{
    // Depths of 24 and 32 bits are the ones used here. The low bits of a TGA descriptor count
    // alpha bits, hence 8 for a 32-bit image and 0 otherwise. Four pixels of ucBits / 8 bytes give
    // 12 or 16 bytes of pixel data.
    KovaTools::TgaFile t;
    t.width = 2;
    t.height = 2;
    t.bits = ucBits;
    t.descriptor = ucBits == 32 ? 8 : 0;
    t.pixels.assign(4u * (ucBits / 8u), 0x7F);
    return KovaTools::MakeTga(t);
}

// Each test writes its packs first and then calls function 2900, which fills the pack table and
// answers the number of packs. Pack() indexes that table directly, so the count has to be checked
// before an entry is used.
class PackFunctions : public EngineCallWorldTest {
protected:
    void SetUp() override
    {
        EngineCallWorldTest::SetUp();
        m_Device.Make();
        BigFileWriter main;
        main.Add(0x100, KovaTools::kTypeGameObject, Bytes(4, 0));
        ASSERT_TRUE(Write("main.big", main.Build()));
    }
    void TearDown() override
    {
        // Materials are released while the table still lists them and the headless device still
        // exists. Closing the packs first would risk losing the only pointers this fixture has to
        // them.
        BIG_st_PackTable* t = BIG_fn_pstGetPackTable();
        for (u32 i = 0; i < t->m_ucCount; ++i)
            if (auto* m = static_cast<MAT_st_Material*>(t->m_astPacks[i].m_pMaterial))
                MAT_fn_lReleaseMaterial(m);
        BIG_fn_vClosePacks();
        m_Device.Undo();
        EngineCallWorldTest::TearDown();
    }
    // DLC/<folder> with its big file, "sp.txt" and an image.
    void WritePack(const std::string& folder, u32 ulOrder, const std::string& spText, u8 ucBits = 24)
    {
        BigFileOptions o;
        o.packOrder = ulOrder;
        o.enabled = 1;
        BigFileWriter w(o);
        // The order is part of the key, so packs 1 and 2 hold 0x301 and 0x302, apart from each
        // other and from the main file's 0x100.
        w.Add(0x300 + ulOrder, KovaTools::kTypeGameObject, Bytes(4, 0));
        // A failed ASSERT leaves only this helper, not the test calling it. The tests' own check
        // of the count from 2900 then stops them if the pack is not found.
        ASSERT_TRUE(Write("DLC/" + folder + "/" + folder + ".big", w.Build()));
        ASSERT_TRUE(Write("DLC/" + folder + "/sp.txt", AsBytes(spText)));
        ASSERT_TRUE(Write("DLC/" + folder + "/pic.tga", Tga(ucBits)));
    }
    CallResult Run(u16 uwId, const std::vector<u32>& cells) { return Call()(uwId, AI_C_ucKindWord, cells); }
    u32 Path(const std::string& relative) { return C::Cell(Call().Literal(Engine(relative).c_str())); }
    BIG_st_Pack& Pack(u32 i) { return BIG_fn_pstGetPackTable()->m_astPacks[i]; }

    HeadlessTextures m_Device;
};

TEST_F(PackFunctions, ValuesAndImagePathsOfThePacks)
{
    // Orders 1 and 2 put "One" at index 0 and "Two" at index 1. Of the lines in "sp.txt", 2904
    // answers the first, 2905 the second, and 2906 the third as a path.
    WritePack("One", 1, "3\n7\npic.tga\n");
    WritePack("Two", 2, "-4\n12\nother.tga\n");
    ASSERT_EQ(Run(2900, {}).Word(), 2u);
    EXPECT_EQ(Run(2916, {}).Word(), 2u);
    // An index past the two packs answers -1 for the values and for 2912, but 0 for the other
    // functions. 0x101 keeps only its low byte, 1, and so reads -4 from "Two".
    Call().ExpectAnswers({
        {2904, AI_C_ucKindWord, {0}, 3},
        {2905, AI_C_ucKindWord, {0}, 7},
        {2904, AI_C_ucKindWord, {0x101}, u32(-4)},  // the index's low 8 bits
        {2905, AI_C_ucKindWord, {1}, 12},
        {2904, AI_C_ucKindWord, {2}, u32(-1)},
        {2905, AI_C_ucKindWord, {200}, u32(-1)},
        {2906, AI_C_ucKindWord, {200}, 0},
        {2901, AI_C_ucKindBool, {2}, 0},
        {2902, AI_C_ucKindBool, {2}, 0},
        {2907, AI_C_ucKindWord, {2}, 0},
        {2912, AI_C_ucKindWord, {1, 5}, 1},
        {2912, AI_C_ucKindWord, {2, 5}, u32(-1)},
    });
    // WritePack stores "pic.tga", never "other.tga", so this path is built from the text alone,
    // without the image having to exist.
    const char* sz = Trov::CellToPointer<const char>(Run(2906, {1}).Word());
    ASSERT_NE(sz, nullptr);
    EXPECT_STREQ(sz, "DLC\\Two\\other.tga");
}

TEST_F(PackFunctions, TheMaterialIsMadeOnceFromThePacksImage)
{
    // The 32-bit image is what the blending checks below rely on.
    WritePack("One", 1, "3\n7\npic.tga\n", 32);
    ASSERT_EQ(Run(2900, {}).Word(), 1u);
    auto* m = Trov::CellToPointer<MAT_st_Material>(Run(2917, {0, Path("DLC/One/pic.tga")}).Word());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(Pack(0).m_pMaterial, m);
    EXPECT_EQ(m->m_ucLayerCount, 1u);
    EXPECT_TRUE(m->m_ucFlags & MAT_C_ucBlended);
    // Both blend bits are masked and compared with one, which proves that the additive bit is
    // clear as well.
    EXPECT_EQ(m->m_pstLayers[0].m_ucFlags & (MAT_C_ucLayerBlended | MAT_C_ucLayerBlendAdd), MAT_C_ucLayerBlended);
    ASSERT_EQ(m->m_pstLayers[0].m_ucSlotCount, 1u);
    const MAT_st_TextureSlot& slot = m->m_pstLayers[0].m_pstSlots[0];
    EXPECT_EQ(slot.m_ucFilter, 1u);
    EXPECT_EQ(slot.m_ucAddress & 0x3F, 0x1B);
    ASSERT_EQ(m->m_pstLayers[0].m_ucPairCount, 1u);
    EXPECT_EQ(m->m_pstLayers[0].m_pstPairs[0].m_ulState, 22u);
    EXPECT_EQ(m->m_pstLayers[0].m_pstPairs[0].m_ulValue, 1u);

    // The second call reads no file: the image is gone and the answer stays.
    std::filesystem::remove(Host("DLC/One/pic.tga"));
    EXPECT_EQ(Trov::CellToPointer<MAT_st_Material>(Run(2917, {0, Path("DLC/One/pic.tga")}).Word()), m);
}

TEST_F(PackFunctions, AnImageThatCannotBeReadMakesNothing)
{
    WritePack("One", 1, "3\n7\npic.tga\n");
    const Bytes whole = Tga(24);
    // A TGA header takes 18 bytes, so 20 bytes keep it whole but leave just 2 of the 12 pixel
    // bytes: the header can be read, the pixels cannot.
    ASSERT_TRUE(Write("DLC/One/short.tga", Bytes(whole.begin(), whole.begin() + 20)));
    ASSERT_EQ(Run(2900, {}).Word(), 1u);
    for (const char* szFile : {"DLC/One/missing.tga", "DLC/One/short.tga"}) {
        EXPECT_EQ(Run(2917, {0, Path(szFile)}).Word(), 0u) << szFile;
        EXPECT_EQ(Pack(0).m_pMaterial, nullptr) << szFile;
    }
    // The failed attempts must not leave a texture held in the manager either.
    EXPECT_EQ(TEX_fn_pstGetTextureManager()->m_ulHolderCount, 0u);
}

// A root object whose operation n answers 10 x value + n; operation 7
// writes value + 100 into its out word and answers something else.
template <u32 N>
s32 Tagged(const LOA_st_PackContent*, s32 lValue)
{
    // The last digit tells which operation ran: value 2 gives 23 from operation 3 and 24 from
    // operation 4. For -3, operation 10 gives -30 + 10 = -20.
    return 10 * lValue + s32(N);
}
s32 TaggedPair(const LOA_st_PackContent*, s32* plCell, s32 lValue)
{
    *plCell = lValue + 100;
    // Differs from the word written, so an answer of 102 for value 2 can only come from the out
    // word.
    return -7;
}
// The root object is a local of the test, so its delete operations must free nothing.
void NoDelete(LOA_st_PackContent*) {}

TEST_F(PackFunctions, TheRootQueriesReachTheRootObjectsOperations)
{
    WritePack("One", 1, "3\n7\npic.tga\n");
    WritePack("Two", 2, "3\n7\npic.tga\n");
    ASSERT_EQ(Run(2900, {}).Word(), 2u);
    // Position in this table is the operation number: 0 and 1 delete, 2 is left null for the
    // missing case, and 7 is the pair.
    const LOA_st_PackContentOps ops = {&NoDelete,     &NoDelete,  nullptr,    &Tagged<3>, &Tagged<4>, &Tagged<5>,
                                       &Tagged<6>,    &TaggedPair, &Tagged<8>, &Tagged<9>, &Tagged<10>};
    LOA_st_PackContent root{};
    root.m_pstOps = &ops;
    Pack(0).m_pRootObject = &root;
    Call().ExpectAnswers({
        {2908, AI_C_ucKindWord, {0, 2}, 23},
        {2909, AI_C_ucKindWord, {0, 2}, 24},
        {2910, AI_C_ucKindWord, {0, 2}, 25},
        {2911, AI_C_ucKindWord, {0, 2}, 26},
        {2913, AI_C_ucKindWord, {0, 2}, 28},
        {2914, AI_C_ucKindWord, {0, 2}, 29},
        {2915, AI_C_ucKindWord, {0, u32(-3)}, u32(-20)},
        {2912, AI_C_ucKindWord, {0, 2}, 102},  // the word left in the pack cell
        {2907, AI_C_ucKindWord, {0}, 0},       // a missing operation answers 0
        // Pack 1 has no root object: queries answer 0, the pair its own cell.
        {2911, AI_C_ucKindWord, {1, 2}, 0},
        {2912, AI_C_ucKindWord, {0x301, 2}, 0x301},
        // A bad index.
        {2913, AI_C_ucKindWord, {2, 2}, 0},
        {2912, AI_C_ucKindWord, {2, 2}, u32(-1)},
    });
    // The root is a local about to go out of scope; cleared here, the pack holds no pointer to it
    // when TearDown closes the packs.
    Pack(0).m_pRootObject = nullptr;
}

TEST_F(PackFunctions, AClosedPackStaysClosed)
{
    WritePack("One", 1, "3\n7\npic.tga\n");
    ASSERT_TRUE(OpenMainFile());
    ASSERT_EQ(Run(2900, {}).Word(), 1u);
    // 2903 opens the packs that are enabled; a key manager in the entry shows that one is open.
    Run(2903, {});
    ASSERT_NE(Pack(0).m_poKeys, nullptr) << "the pack opened";
    // 2902 both disables the pack and drops its keys at once. The next 2903 must then pass it
    // over, until 2901 enables it again.
    EXPECT_TRUE(Call()(2902, AI_C_ucKindBool, {0}).Bool());
    EXPECT_EQ(Pack(0).m_bEnabled, 0);
    EXPECT_EQ(Pack(0).m_poKeys, nullptr);
    Run(2903, {});
    EXPECT_EQ(Pack(0).m_poKeys, nullptr);
    EXPECT_TRUE(Call()(2901, AI_C_ucKindBool, {0}).Bool());
    Run(2903, {});
    EXPECT_NE(Pack(0).m_poKeys, nullptr) << "enabled again, it opens";
}

}  // namespace
}  // namespace kova_test
