// Texture objects: format codes, creation with its fall-backs and the halving
// switch, texture resources of every version, stored or zlib-compressed,
// damaged resources, cube textures, the default texture and the release.
#include "engine/graphicdxkit/tex_bundle_slots.h"
#include "engine/graphicdxkit/tex_texture_manager.h"
#include "tests/engine/graphicdxkit/tex_fixture.h"

using namespace KovaTools;

namespace {

// Every byte of level l is l + 1 (face f adds 16 x f), so a level read back
// tells which stored level it came from.
Bytes Levels(u8 ucFormat, u32 ulWidth, u32 ulHeight, unsigned levels, unsigned faces = 1)
{
    // The byte index is ignored, so a whole level holds one value: level 1 of face 3 is 1 + 1 + 48
    // = 50 throughout. Checking the first and last byte of a level is then enough to tell a wrong
    // level from a half-filled one.
    return TextureLevelData(ucFormat, ulWidth, ulHeight, levels, faces,
                            [](unsigned l, unsigned f, std::size_t) { return l + 1 + 16 * f; });
}

// The level data covers one face and is laid out for the format and size given here. A test that
// changes the format afterwards changes only the header, and a cube test has to replace levelData
// with six faces.
TextureResource Resource(u8 ucFormat, u16 uwWidth, u16 uwHeight, u8 ucLevels, bool bZlib = false)
{
    TextureResource t;
    t.width = uwWidth;
    t.height = uwHeight;
    t.levels = ucLevels;
    t.format = ucFormat;
    t.zlib = bZlib;
    t.levelData = Levels(ucFormat, uwWidth, uwHeight, ucLevels);
    return t;
}

TEST(TEX_Formats, CodesMapToDirect3DFormatsAndBack)
{
    const std::pair<u8, D3DFORMAT> aCases[] = {
        {1, D3DFMT_R8G8B8},   {2, D3DFMT_R5G6B5},  {4, D3DFMT_X8R8G8B8}, {5, D3DFMT_A8R8G8B8},
        {8, D3DFMT_DXT1},     {12, D3DFMT_DXT5},   {13, D3DFMT_A8},       {14, D3DFMT_L8},
        {18, D3DFMT_D24S8},   {20, D3DFMT_V8U8},   {25, D3DFMT_R16F},     {31, D3DFMT_A16B16G16R16F},
        {32, D3DFMT_A16B16G16R16}, {35, D3DFMT_A32B32G32R32F}, {45, D3DFMT_DF16}, {46, D3DFMT_DF24},
    };
    for (const auto& [ucCode, eFormat] : aCases) {
        EXPECT_EQ(TEX_fn_eFormatToD3D(ucCode), eFormat) << int(ucCode);
        EXPECT_EQ(TEX_fn_ucFormatFromD3D(eFormat), ucCode) << int(ucCode);
    }
    // These codes include gaps between known ones as well as both ends of the range. Code 0 is
    // among them because the reverse lookup below answers 0 for a format without a code.
    for (u8 ucUnknown : {0, 19, 24, 30, 33, 38, 39, 47, 255})
        EXPECT_EQ(TEX_fn_eFormatToD3D(ucUnknown), D3DFMT_UNKNOWN) << int(ucUnknown);
    EXPECT_EQ(TEX_fn_ucFormatFromD3D(D3DFMT_L16), 0);
    EXPECT_EQ(TEX_fn_ucFormatFromD3D(D3DFMT_UNKNOWN), 0);
}

TEST(TEX_Formats, MipLevelCountsAndLevelSize)
{
    // For plain formats the count follows the larger side down to 1: 256 x 128 gives 256, 128, 64
    // and so on to 1, nine levels. For DXT codes it stops when the larger side reaches the 4-texel
    // block: 256 down to 4 is seven levels, and 512 x 4 gives eight although its short side starts
    // at 4.
    EXPECT_EQ(TEX_fn_ucMipLevelsFor(1, 1, 4), 1);
    EXPECT_EQ(TEX_fn_ucMipLevelsFor(256, 128, 4), 9);
    EXPECT_EQ(TEX_fn_ucMipLevelsFor(256, 256, 8), 7);
    EXPECT_EQ(TEX_fn_ucMipLevelsFor(512, 4, 8), 8);
    // A DXT texture of one block still has its one level.
    EXPECT_EQ(TEX_fn_ucMipLevelsFor(2, 2, 12), 1);
    // DXT1 stores each 4 x 4 block in 8 bytes, so 64 x 64 is 16 x 16 blocks x 8 = 2048 bytes.
    D3DSURFACE_DESC st{};
    st.Format = D3DFMT_DXT1;
    st.Width = st.Height = 64;
    EXPECT_EQ(GDRV_fn_ulSurfaceSize(st), 2048u);
}

using TEX_Resource = TEX_Test;

TEST_F(TEX_Resource, StoredLevelsFillEveryLevelStoredAndZlib)
{
    ASSERT_TRUE(Create());
    for (bool bZlib : {false, true}) {
        u32 ulCursor = 0;
        // 16 x 8 halves to 8 x 4, 4 x 2, 2 x 1 and 1 x 1, so five levels are the full chain,
        // including the ones where the shorter side has to be held at 1.
        const Bytes payload = MakeTextureResource(Resource(4, 16, 8, 5, bZlib));
        TEX_st_Texture* pst = Read(payload, false, &ulCursor);
        ASSERT_NE(pst, nullptr);
        EXPECT_EQ(ulCursor, payload.size()) << "the cursor moves past the texture";
        // Reading hands out a texture nobody holds yet; a user has to add a reference of its own.
        EXPECT_EQ(pst->m_uwRefCount, 0);
        EXPECT_EQ(pst->m_uwWidth, 16);
        EXPECT_EQ(pst->m_uwHeight, 8);
        EXPECT_EQ(pst->m_ucLevelCount, 5);
        EXPECT_EQ(pst->m_ucFormat, 4);
        EXPECT_EQ(pst->m_ucDataFlags & TEX_C_ucDataCompressed, bZlib ? TEX_C_ucDataCompressed : 0);
        for (u32 l = 0; l < 5; ++l) {
            u32 ulPitch = 0;
            const std::vector<u8> level = Level(pst, l, -1, &ulPitch);
            ASSERT_FALSE(level.empty());
            // All four bytes of a texel are l + 1, hence the multiplication: level 2 reads
            // 0x03030303. The last byte is checked too, since a fill that stops early would still
            // get the first texel right.
            EXPECT_EQ(Texel32(level, 0), (l + 1) * 0x01010101u) << l;
            EXPECT_EQ(level.back(), l + 1) << l;
        }
    }
}

TEST_F(TEX_Resource, VersionRulesForFormatCodes)
{
    ASSERT_TRUE(Create());
    struct Case {
        u16 m_uwVersion;
        u8 m_ucStored;
        u8 m_ucExpected;  // 0: rejected
    };
    const Case aCases[] = {
        {1, 14, 13},  // versions 0 and 1 numbered the codes after 12 one higher
        {2, 14, 14},
        {0, 6, 6},
        {0, 44, 0},   // 43, then 39: not loadable
        {0, 45, 0},   // 44, then 38
        {2, 38, 0},
        {2, 39, 0},
        {3, 14, 0},   // newer than the reader knows
        {2, 19, 0},   // codes the engine does not know
        {2, 40, 0},
        {2, 200, 0},
    };
    for (const Case& c : aCases) {
        // The bytes must be laid out for the code the reader ends up with, not the stored one:
        // version 1 with code 14 is read as 13, so its level data is made for 13. A rejected case
        // has no such code, and 14 merely gives it a well-formed body.
        TextureResource t = Resource(c.m_ucExpected ? c.m_ucExpected : 14, 8, 8, 1);
        t.version = c.m_uwVersion;
        t.format = c.m_ucStored;
        TEX_st_Texture* pst = Read(MakeTextureResource(t));
        if (!c.m_ucExpected) {
            EXPECT_EQ(pst, nullptr) << c.m_uwVersion << " " << int(c.m_ucStored);
            continue;
        }
        ASSERT_NE(pst, nullptr) << c.m_uwVersion << " " << int(c.m_ucStored);
        EXPECT_EQ(pst->m_ucFormat, c.m_ucExpected);
    }
    // Refusing has to happen before the device is asked to create anything; otherwise an unknown
    // format would show up here as an invalid call.
    EXPECT_EQ(D3D9_fn_stGetCounters(Device()).m_ulInvalidCalls, 0u) << "a refused code never reaches the device";
}

TEST_F(TEX_Resource, HalvingSkipsTheStoredTopLevel)
{
    ASSERT_TRUE(Create());
    // The switch is a global consulted while a texture is loaded, so it has to be set before Read.
    TEX_g_bDegradedTextures = 1;
    for (bool bZlib : {false, true}) {
        TEX_st_Texture* pst = Read(MakeTextureResource(Resource(4, 256, 256, 9, bZlib)));
        ASSERT_NE(pst, nullptr);
        EXPECT_EQ(pst->m_uwWidth, 128);
        EXPECT_EQ(pst->m_uwHeight, 128);
        EXPECT_EQ(pst->m_ucLevelCount, 8);
        EXPECT_TRUE(pst->m_ucDataFlags & TEX_C_ucDataTopSkipped);
        // Texture level l comes from stored level l + 1, whose bytes are l + 2: the 128 x 128 top
        // level reads 2. In the zlib pass the skipped level still lies at the front of the stream,
        // so its bytes must be consumed and dropped before the first wanted one.
        for (u32 l = 0; l < 8; ++l) {
            const std::vector<u8> level = Level(pst, l);
            ASSERT_FALSE(level.empty());
            EXPECT_EQ(level.front(), l + 2) << "level " << l << " holds stored level " << l + 2;
            EXPECT_EQ(level.back(), l + 2);
        }
    }
}

TEST_F(TEX_Resource, DxtLevelsAreCappedAndFilledByBlockRows)
{
    ASSERT_TRUE(Create());
    // A 512 x 4 DXT1 texture takes eight levels. Ten stored levels are therefore cut to eight,
    // while three stay three, because levels the resource does not hold are not added.
    for (u8 ucStored : {10, 3}) {
        TEX_st_Texture* pst = Read(MakeTextureResource(Resource(8, 512, 4, ucStored)));
        ASSERT_NE(pst, nullptr);
        EXPECT_EQ(pst->m_ucLevelCount, std::min<u8>(ucStored, 8));
        EXPECT_EQ(pst->m_ucFormat, 8);
        // The smallest level kept has index count - 1 and so holds the value count, which shows
        // that the levels before it were stepped over by their right block sizes.
        const std::vector<u8> level = Level(pst, pst->m_ucLevelCount - 1);
        ASSERT_FALSE(level.empty());
        EXPECT_EQ(level.front(), pst->m_ucLevelCount);
    }
    // Seven stored levels of a 64 x 64 DXT5 texture, which takes five: the
    // two smallest stay unread.
    const Bytes payload = MakeTextureResource(Resource(12, 64, 64, 7));
    // The chain 64, 32, 16, 8, 4 fills the five levels. The 2 x 2 and 1 x 1 levels left over take
    // one 16-byte block each, so the cursor stops 32 bytes before the end of the payload.
    u32 ulCursor = 0;
    ASSERT_NE(Read(payload, false, &ulCursor), nullptr);
    EXPECT_EQ(ulCursor, payload.size() - TextureLevelBytes(12, 2, 2) - TextureLevelBytes(12, 1, 1));
}

TEST_F(TEX_Resource, MissingFormatsAreConvertedOnUpload)
{
    // The formats are taken away before the device is created, so it comes up without them.
    DropFormat(D3DFMT_L8);
    DropFormat(D3DFMT_A8);
    ASSERT_TRUE(Create());
    for (bool bZlib : {false, true}) {
        TextureResource t = Resource(14, 4, 4, 3, bZlib);
        // Bytes now differ within a level, because a conversion that mixed up texels or rows would
        // go unnoticed with constant ones. Level 2 is a single texel of 0x40 x 2 = 0x80.
        t.levelData = TextureLevelData(14, 4, 4, 3, 1, [](unsigned l, unsigned, std::size_t i) { return 0x40 * l + i; });
        TEX_st_Texture* pst = Read(MakeTextureResource(t));
        ASSERT_NE(pst, nullptr);
        EXPECT_EQ(pst->m_ucFormat, 4) << "L8 falls back to X8R8G8B8";
        u32 ulPitch = 0;
        std::vector<u8> level = Level(pst, 0, -1, &ulPitch);
        EXPECT_EQ(Texel32(level, 0), 0xFF000000u);
        // One pitch plus 4 bytes is the second texel of the second row, source byte 4 + 1 = 5.
        // Grey goes into all three colour channels and the fourth byte is filled with 0xFF.
        EXPECT_EQ(Texel32(level, ulPitch + 4), 0xFF000000u + 5 * 0x010101u);
        level = Level(pst, 2);
        EXPECT_EQ(Texel32(level, 0), 0xFF000000u + 0x80 * 0x010101u);

        t.format = 13;
        t.levelData = TextureLevelData(13, 4, 4, 3, 1, [](unsigned, unsigned, std::size_t i) { return i; });
        pst = Read(MakeTextureResource(t));
        ASSERT_NE(pst, nullptr);
        EXPECT_EQ(pst->m_ucFormat, 5) << "A8 falls back to A8R8G8B8";
        level = Level(pst, 0);
        // Byte 12 is texel 3, whose source byte is 3. It becomes the alpha, and the colour is
        // filled with white.
        EXPECT_EQ(Texel32(level, 12), 3 * 0x1000000u + 0xFFFFFFu);

        // Converted levels are read in place, within the entry too.
        if (bZlib)
            continue;
        // The resource now holds A8 levels of 16, 4 and 1 bytes, so the byte left out is the whole
        // 1 x 1 level. The heap block has exactly the shortened size, so a read beyond it can be
        // caught.
        const Bytes full = MakeTextureResource(t);
        auto copy = std::make_unique<u8[]>(full.size() - 1);
        std::memcpy(copy.get(), full.data(), full.size() - 1);
        LOA_st_LoadBuffer oBuffer;
        oBuffer.m_pData = copy.get();
        oBuffer.m_ulLength = static_cast<u32>(full.size() - 1);
        EXPECT_EQ(TEX_fn_pstReadTextureFrom(&oBuffer, false), nullptr) << "one byte short";
        // The unique_ptr owns the bytes, so the load buffer has to let go of them before it is
        // destroyed.
        oBuffer.m_pData = nullptr;
    }
}

TEST_F(TEX_Resource, SixteenBitChannelsFallBackToHalfFloats)
{
    DropFormat(D3DFMT_A16B16G16R16);
    ASSERT_TRUE(Create());
    TEX_st_Texture* pst = TEX_fn_pstCreateFilledTexture(8, 8, TEX_C_ucFormatA16B16G16R16, 0);
    ASSERT_NE(pst, nullptr);
    // This texture did not come through Read, so it is put in the fixture's list by hand.
    m_apstTextures.push_back(pst);
    ASSERT_NE(pst->m_pTexture, nullptr);
    EXPECT_EQ(pst->m_ucFormat, TEX_C_ucFormatA16B16G16R16F);
}

TEST_F(TEX_Resource, DamagedResourcesAreRefusedWithoutReadingPastThem)
{
    ASSERT_TRUE(Create());
    // The levels of 8 x 8, 4 x 4, 2 x 2 and 1 x 1 texels take 256 + 64 + 16 + 4 = 340 bytes.
    const Bytes good = MakeTextureResource(Resource(4, 8, 8, 4));
    const Bytes goodZlib = MakeTextureResource(Resource(4, 8, 8, 4, true));
    std::vector<std::pair<const char*, Bytes>> cases;
    cases.push_back({"one byte short", Bytes(good.begin(), good.end() - 1)});
    cases.push_back({"header only", Bytes(good.begin(), good.begin() + 12)});
    // Six bytes are more than the four-byte checksum that ends a zlib stream, so compressed data
    // is missing as well.
    cases.push_back({"zlib stream cut", Bytes(goodZlib.begin(), goodZlib.end() - 6)});
    TextureResource t = Resource(4, 8, 8, 4, true);
    // The stream itself is whole here; only the announced total, 339 instead of 340, is too small
    // for the levels in the header.
    t.declaredTotal = static_cast<std::int64_t>(t.levelData.size()) - 1;
    cases.push_back({"zlib total smaller than the levels", MakeTextureResource(t)});
    t = Resource(4, 8, 8, 4, true);
    // The last four bytes are the 1 x 1 level. The stream ends properly but gives too little for
    // the four levels the header still announces.
    t.levelData.erase(t.levelData.end() - 4, t.levelData.end());
    cases.push_back({"zlib stream shorter than the levels", MakeTextureResource(t)});
    for (auto [w, h, l] : {std::tuple{0, 8, 1}, {8, 0, 1}, {8, 8, 0}}) {
        t = Resource(4, 8, 8, 1);
        // Only one header field is made 0 each time and the body stays that of an 8 x 8 level, so
        // the zero alone has to cause the refusal.
        t.width = static_cast<u16>(w), t.height = static_cast<u16>(h), t.levels = static_cast<u8>(l);
        cases.push_back({"a size or level count of 0", MakeTextureResource(t)});
    }
    for (const auto& [szWhat, payload] : cases) {
        // The bytes sit at the end of a heap block: a read past them is a fault.
        auto copy = std::make_unique<u8[]>(payload.size());
        std::memcpy(copy.get(), payload.data(), payload.size());
        LOA_st_LoadBuffer oBuffer;
        oBuffer.m_pData = copy.get();
        oBuffer.m_ulLength = static_cast<u32>(payload.size());
        EXPECT_EQ(TEX_fn_pstReadTextureFrom(&oBuffer, false), nullptr) << szWhat;
        oBuffer.m_pData = nullptr;
    }
    // Some cases fail only once level data is being read, so a texture created by then has to be
    // released again.
    EXPECT_EQ(D3D9_fn_ulCountResources(Device(), D3DPOOL_MANAGED), 0u) << "refused textures leave nothing behind";
}

TEST_F(TEX_Resource, CubeTexturesTakeSixFacesPerLevel)
{
    ASSERT_TRUE(Create());
    for (bool bZlib : {false, true}) {
        TextureResource t = Resource(5, 8, 8, 2, bZlib);
        t.levelData = Levels(5, 8, 8, 2, 6);
        TEX_st_Texture* pst = Read(MakeTextureResource(t), true);
        ASSERT_NE(pst, nullptr);
        EXPECT_TRUE(pst->m_uwFlags2 & TEX_C_uwFlags2Cube);
        EXPECT_EQ(pst->m_ucLevelCount, 2);
        // Memory is counted over all faces: 6 x (256 + 64) = 1920 bytes.
        EXPECT_EQ(pst->m_ulMemorySize, 6u * (8 * 8 * 4 + 4 * 4 * 4));
        for (s32 f = 0; f < 6; ++f)
            for (u32 l = 0; l < 2; ++l)
                EXPECT_EQ(Level(pst, l, f).back(), l + 1 + 16 * f) << "face " << f << " level " << l;
    }
    // Halving applies to cubes as well: level 0 is now the stored 4 x 4 level, and on face 3 it
    // reads 2 + 48 = 50.
    TEX_g_bDegradedTextures = 1;
    TextureResource t = Resource(5, 8, 8, 2);
    t.levelData = Levels(5, 8, 8, 2, 6);
    TEX_st_Texture* pst = Read(MakeTextureResource(t), true);
    ASSERT_NE(pst, nullptr);
    EXPECT_EQ(pst->m_uwWidth, 4);
    EXPECT_EQ(Level(pst, 0, 3).front(), 2 + 16 * 3);
}

TEST_F(TEX_Resource, StoredFlagsCannotMakeALoadedTextureARenderTarget)
{
    ASSERT_TRUE(Create());
    TextureResource t = Resource(4, 4, 4, 1);
    // Of the three stored bits only 0x1 survives loading; 0x10 and 0x2 are dropped.
    t.textureFlags = 0x10 | 0x2 | 0x1;
    TEX_st_Texture* pst = Read(MakeTextureResource(t));
    ASSERT_NE(pst, nullptr);
    EXPECT_EQ(pst->m_ucFlags, 0x1);
}

TEST_F(TEX_Resource, DefaultTextureIsMagentaAndBlueChecks)
{
    ASSERT_TRUE(Create());
    TEX_fn_vCreateDefaultTexture();
    TEX_st_Texture* pst = TEX_fn_pstGetDefaultTexture();
    ASSERT_NE(pst, nullptr);
    // The one reference belongs to the module itself and is given up by the release at the end of
    // this test.
    EXPECT_EQ(pst->m_uwRefCount, 1);
    EXPECT_EQ(pst->m_ucFormat, TEX_C_ucFormatR5G6B5);
    u32 ulPitch = 0;
    const std::vector<u8> level = Level(pst, 0, -1, &ulPitch);
    ASSERT_GE(level.size(), ulPitch + 4);
    // Texels are two bytes, low byte first. In 5-6-5 bits 0xF81F is full red and blue, magenta,
    // and 0x001F is blue alone. The second row, one pitch further on, starts with the other
    // colour, which makes the checks.
    EXPECT_EQ(level[0] | level[1] << 8, 0xF81F);
    EXPECT_EQ(level[2] | level[3] << 8, 0x001F);
    EXPECT_EQ(level[ulPitch] | level[ulPitch + 1] << 8, 0x001F);
    EXPECT_EQ(level[ulPitch + 2] | level[ulPitch + 3] << 8, 0xF81F);
    // A texture key whose data is not there loads it.
    EXPECT_EQ(TEX_fn_pstLoadTexture(-1, nullptr, 0, 0), pst);
    TEX_fn_vReleaseDefaultTexture();
    EXPECT_EQ(TEX_fn_pstGetDefaultTexture(), nullptr);
}

TEST_F(TEX_Resource, DefaultPoolTexturesRecordTheirOwnerAndLeaveNoTrace)
{
    ASSERT_TRUE(Create());
    TEX_st_Texture* pst = TEX_fn_pstCreateFilledTexture(8, 8, 5, TEX_C_ucCreateDynamic);
    ASSERT_NE(pst, nullptr);
    ASSERT_NE(pst->m_pTexture, nullptr);
    const u32 ulTracked = GDRV_fn_ulTrackedCount();
    ASSERT_GE(ulTracked, 1u);
    // New entries go to the end of the list, so the last one is this texture's.
    const GDRV_st_TrackedResource& stEntry = GDRV_fn_pstTrackedEntries()[ulTracked - 1];
    EXPECT_EQ(stEntry.m_pObject, pst->m_pTexture);
    // The entry keeps the address of the texture's own pointer, not just the object. The
    // TEX_st_Texture must therefore stay where it is for as long as it is tracked.
    EXPECT_EQ(stEntry.m_pOwnerSlot, &pst->m_pTexture);
    // Both sides share one number, 16 bits each: 8 and 8 give 0x00080008.
    EXPECT_EQ(stEntry.m_ulSize, (8u << 16) | 8u);
    EXPECT_EQ(stEntry.m_ucKind, GDRV_e_TrackedTexture);
    // With two references the first release must change nothing and the second takes the entry off
    // the list. After that pst must not be used, and so it is never put in the fixture's list.
    ASSERT_TRUE(TEX_fn_bAddTextureReference(pst));
    ASSERT_TRUE(TEX_fn_bAddTextureReference(pst));
    TEX_fn_vReleaseTexture(pst);
    EXPECT_EQ(GDRV_fn_ulTrackedCount(), ulTracked);
    TEX_fn_vReleaseTexture(pst);
    EXPECT_EQ(GDRV_fn_ulTrackedCount(), ulTracked - 1);
}

TEST_F(TEX_Resource, NoDriverGivesAnObjectWithoutTexture)
{
    // Create is left out on purpose: without a device the reader still returns an object, so a
    // non-null result does not promise a Direct3D texture and m_pTexture has to be checked
    // separately.
    const Bytes payload = MakeTextureResource(Resource(4, 4, 4, 1));
    TEX_st_Texture* pst = Read(payload);
    ASSERT_NE(pst, nullptr);
    EXPECT_EQ(pst->m_pTexture, nullptr);
    EXPECT_EQ(pst->m_ulMemorySize, 0u);
}

}  // namespace
