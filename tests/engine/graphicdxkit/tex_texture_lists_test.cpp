// Texture lists and cube-map sets: the list's places in reference order with
// the default texture where a key cannot load, cube textures built from
// their blobs (levels, faces, texel conversion, damaged blobs), and the set
// that hands its cubes to the lights' record.
#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/tex_texture.h"
#include "engine/graphicdxkit/tex_texture_manager.h"
#include "platform/d3d9/d3d9_machine.h"
#include "tests/common/error_log.h"
#include "trov/core/trov_memory.h"
#include "tests/engine/foundation/loa_big_fixture.h"
#include "tools/lib/material_writer.h"
#include "tools/lib/texture_writer.h"

#include <cstring>

namespace {

using namespace KovaTools;

constexpr BIG_Key kTextureA = 0x100;
constexpr BIG_Key kTextureB = 0x101;
constexpr BIG_Key kList = 0x200;
constexpr BIG_Key kEmptyList = 0x201;
constexpr BIG_Key kNoData = 0x202;
constexpr BIG_Key kSet = 0x300;
constexpr BIG_Key kDamagedSet = 0x301;

TEX_st_CubeMapTextures g_stRecord;
BIG_Key g_ulAskedKey = 0;

// The texture the record's slot holds (null without a slot).
TEX_st_Texture* Cube(u32 ulSlot)
{
    const TEX_st_CubeMapSlot* pstSlot = g_stRecord.m_apstSlots[ulSlot];
    return pstSlot ? pstSlot->m_pstTexture : nullptr;
}

TEX_st_CubeMapTextures* Record(BIG_Key ulKey)
{
    g_ulAskedKey = ulKey;
    return &g_stRecord;
}

Bytes SmallTexture(std::uint8_t fill)
{
    TextureResource t;
    t.width = t.height = 4;
    t.levelData = Bytes(64, fill);
    return MakeTextureResource(t);
}

class TEX_Lists : public kova_test::BigFileTest {
protected:
    void SetUp() override
    {
        BigFileTest::SetUp();
        D3D9_fn_vResetMachine();
        ASSERT_TRUE(GDRV_fn_bCreateDriver(reinterpret_cast<HWND>(std::uintptr_t(0x2000)), 640, 480, true));
        TEX_fn_vCreateDefaultTexture();
        LOA_fn_lRegisterType(&TEX_fn_pstLoadTexture, 20705);
        LOA_fn_lRegisterType(&TEX_fn_pstLoadTextureList, TEX_C_uwTypeTextureList);
        LOA_fn_lRegisterType(&TEX_fn_pstLoadCubeMapSet, TEX_C_uwTypeCubeMapSet);
        std::memset(&g_stRecord, 0, sizeof g_stRecord);
        g_stRecord.m_ulPending = 16;
    }
    void TearDown() override
    {
        TEX_fn_vReleaseCubeMapSlots(&g_stRecord);
        TEX_fn_vSetCubeMapRecordLookup(nullptr);
        BigFileTest::TearDown();
        TEX_fn_vReleaseDefaultTexture();
        GDRV_fn_vDestroyDriver();
        EXPECT_EQ(D3D9_fn_ulLiveObjects(), 0u);
        D3D9_fn_vResetMachine();
    }
    TEX_st_Texture* Build(const CubeBlob& b)
    {
        const Bytes bytes = MakeCubeBlob(b);
        return TEX_fn_pstBuildHdrCubeTexture(bytes.data(), static_cast<u32>(bytes.size()));
    }
    // Byte c of texel (x, y) of a face and level.
    static u8 TexelByte(TEX_st_Texture* pst, u32 ulFace, u32 ulLevel, u32 x, u32 y, u32 c, u32 ulTexelBytes)
    {
        auto* pCube = static_cast<IDirect3DCubeTexture9*>(pst->m_pTexture);
        D3DLOCKED_RECT st;
        const auto eFace = static_cast<D3DCUBEMAP_FACES>(ulFace);
        if (FAILED(pCube->LockRect(eFace, ulLevel, &st, nullptr, 0)))
            return 0xEE;
        const u8 uc = static_cast<u8*>(st.pBits)[y * st.Pitch + x * ulTexelBytes + c];
        pCube->UnlockRect(eFace, ulLevel);
        return uc;
    }
};

TEST_F(TEX_Lists, ListHoldsItsKeysTexturesAndTheDefaultWhereOneCannotLoad)
{
    BigFileWriter w;
    w.Add(kTextureA, 20705, MakeEntry(SmallTexture(1)));
    w.Add(kTextureB, 20705, MakeEntry(SmallTexture(2)));
    w.Add(kList, TEX_C_uwTypeTextureList, MakeTextureListEntry({kTextureA, 0x7777, kTextureB}));
    w.Add(kEmptyList, TEX_C_uwTypeTextureList, MakeTextureListEntry({}));
    w.Add(kNoData, TEX_C_uwTypeTextureList, MakeEntry({}));
    ASSERT_TRUE(OpenMain(w));

    auto* pstList = static_cast<TEX_st_TextureList*>(Load(kList, 1));
    ASSERT_NE(pstList, nullptr);
    ASSERT_EQ(pstList->m_uwCount, 3);
    auto* pstA = static_cast<TEX_st_Texture*>(BIG_fn_poGetKeyManager()->pGetObject(BIG_fn_lKeyToIndex(kTextureA)));
    auto* pstB = static_cast<TEX_st_Texture*>(BIG_fn_poGetKeyManager()->pGetObject(BIG_fn_lKeyToIndex(kTextureB)));
    EXPECT_EQ(pstList->m_ppstTextures[0], pstA);
    EXPECT_EQ(pstList->m_ppstTextures[1], TEX_fn_pstGetDefaultTexture());
    EXPECT_EQ(pstList->m_ppstTextures[2], pstB);
    ASSERT_NE(pstA, nullptr);
    EXPECT_EQ(pstA->m_uwRefCount, 1);
    EXPECT_EQ(TEX_fn_pstGetDefaultTexture()->m_uwRefCount, 2);

    auto* pstEmpty = static_cast<TEX_st_TextureList*>(Load(kEmptyList, 1));
    ASSERT_NE(pstEmpty, nullptr);
    EXPECT_EQ(pstEmpty->m_uwCount, 0);
    EXPECT_EQ(Load(kNoData, 1), nullptr);

    TEX_fn_vReleaseTextureList(pstList);
    TEX_fn_vReleaseTextureList(pstEmpty);
    EXPECT_EQ(BIG_fn_poGetKeyManager()->pGetObject(BIG_fn_lKeyToIndex(kList)), nullptr);
    EXPECT_EQ(BIG_fn_poGetKeyManager()->pGetObject(BIG_fn_lKeyToIndex(kTextureA)), nullptr);
    EXPECT_EQ(TEX_fn_pstGetDefaultTexture()->m_uwRefCount, 1);
}

// A place that would show the default texture is left empty when the
// default's count is full: the place holds nothing, so the list's release
// lets go of nothing, and the list says how many it left empty. One short of
// full, the first such place takes the last count the default can give.
TEST_F(TEX_Lists, APlaceTheFullDefaultTextureRefusesIsLeftEmptyAndSaid)
{
    BigFileWriter w;
    w.Add(kTextureA, 20705, MakeEntry(SmallTexture(1)));
    w.Add(kList, TEX_C_uwTypeTextureList, MakeTextureListEntry({0x7777, kTextureA, 0x7778}));
    ASSERT_TRUE(OpenMain(w));
    TEX_st_Texture* pstDefault = TEX_fn_pstGetDefaultTexture();
    ASSERT_NE(pstDefault, nullptr);
    const struct {
        u16 count;
        bool firstShown, lastShown;
        const char* said;  // null: nothing said
    } rows[] = {
        {0xFFFF, false, false, "texture list 0x00000200 leaves 2 place(s) empty"},
        {0xFFFE, true, false, "texture list 0x00000200 leaves 1 place(s) empty"},
        {0xFFFD, true, true, nullptr},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.count);
        pstDefault->m_uwRefCount = r.count;
        kova_test::ErrorLog log(Trov::LogWarning);
        auto* pstList = static_cast<TEX_st_TextureList*>(Load(kList, 1));
        ASSERT_NE(pstList, nullptr);
        ASSERT_EQ(pstList->m_uwCount, 3);
        EXPECT_EQ(pstList->m_ppstTextures[0], r.firstShown ? pstDefault : nullptr);
        EXPECT_NE(pstList->m_ppstTextures[1], nullptr);
        EXPECT_EQ(pstList->m_ppstTextures[2], r.lastShown ? pstDefault : nullptr);
        EXPECT_EQ(pstDefault->m_uwRefCount, r.count + u16(r.firstShown) + u16(r.lastShown));
        EXPECT_EQ(log.Count("TEX: texture list"), r.said ? 1u : 0u);
        if (r.said) {
            EXPECT_EQ(log.Count(r.said), 1u);
        }
        TEX_fn_vReleaseTextureList(pstList);
        EXPECT_EQ(pstDefault->m_uwRefCount, r.count) << "the list let go of only what it took";
    }
    pstDefault->m_uwRefCount = 1;  // its maker's, let go at the end
}

// An entry that cannot be loaded says so once, with its key, its type and
// why.
TEST_F(TEX_Lists, RefusedTextureEntriesAreLoggedWithKeyTypeAndWhy)
{
    TextureResource t;
    t.width = t.height = 4;
    t.levelData = Bytes(64, 1);
    const Bytes whole = MakeTextureResource(t);
    t.format = 38;
    const Bytes noDevice = MakeTextureResource(t);
    struct Case {
        BIG_Key key;
        u16 type;
        Bytes entry;
        const char* why;
    } const cases[] = {
        {0x400, 20705, MakeEntry(Bytes(whole.begin(), whole.begin() + 10)), "0x00000400 of type 20705 is not loaded: it cannot be read whole"},
        {0x401, 20705, MakeEntry(Bytes(whole.begin(), whole.end() - 1)), "0x00000401 of type 20705 is not loaded: its level data cannot be read whole"},
        {0x402, TEX_C_uwTypeTextureList, Bytes{}, "0x00000402 of type 21267 is not loaded: it has no data"},
        {0x403, 20705, MakeEntry(noDevice), "0x00000403 of type 20705 is not loaded: its format code has no device format"},
    };
    BigFileWriter w;
    for (const Case& c : cases)
        w.Add(c.key, c.type, c.entry);
    ASSERT_TRUE(OpenMain(w));
    for (const Case& c : cases) {
        kova_test::ErrorLog log;
        EXPECT_EQ(Load(c.key, 1), nullptr) << c.why;
        EXPECT_EQ(log.Errors().size(), 1u) << c.why;
        EXPECT_EQ(log.Count(c.why), 1u) << c.why;
    }
}

// A texture entry without data shows the default texture (with a reference
// of its own), as its load callback would; nothing is logged or recorded as
// the entry's object. Without the default texture it is refused.
TEST_F(TEX_Lists, ATextureEntryWithoutDataGivesTheDefaultTexture)
{
    BigFileWriter w;
    w.Add(0x500, 20705, Bytes{});
    ASSERT_TRUE(OpenMain(w));
    TEX_st_Texture* pstDefault = TEX_fn_pstGetDefaultTexture();
    ASSERT_NE(pstDefault, nullptr);
    const u16 uwHeld = pstDefault->m_uwRefCount;
    kova_test::ErrorLog log;
    EXPECT_EQ(Load(0x500, 1), pstDefault);
    EXPECT_EQ(pstDefault->m_uwRefCount, uwHeld + 1);
    EXPECT_EQ(BIG_fn_poGetKeyManager()->pGetObject(BIG_fn_lKeyToIndex(0x500)), nullptr);
    EXPECT_TRUE(log.Errors().empty());
    TEX_fn_vReleaseTexture(pstDefault);

    TEX_fn_vReleaseDefaultTexture();
    EXPECT_EQ(Load(0x500, 1), nullptr);
    EXPECT_EQ(log.Count("it has no data"), 1u);
}

TEST_F(TEX_Lists, CubeBlobsFillTheLevelsOf8AndWiderWithTheirAlpha)
{
    struct Case {
        u32 ulKind;
        u32 ulTexelBytes;
        u16 uwAlpha;  // the texel's last byte, or its last half
    };
    for (const Case& c : {Case{0, 8, 0x3C00}, Case{3, 8, 0x3C00}, Case{4, 4, 255}}) {
        TEX_st_Texture* pst = Build({c.ulKind, 5, 64, 0x40});
        ASSERT_NE(pst, nullptr) << c.ulKind;
        EXPECT_EQ(pst->m_uwRefCount, 1);
        EXPECT_EQ(pst->m_uwFlags2 & TEX_C_uwFlags2Cube, TEX_C_uwFlags2Cube);
        EXPECT_EQ(pst->m_ucLevelCount, 5);
        // Engine face 2 (+Z) is the third stored face at each level.
        for (u32 ulLevel = 0; ulLevel < 4; ++ulLevel) {
            const u32 w = 64 >> ulLevel;
            EXPECT_EQ(TexelByte(pst, D3DCUBEMAP_FACE_POSITIVE_Z, ulLevel, w - 1, w - 1, 0, c.ulTexelBytes),
                      u8(0x40 + 16 * ulLevel + 4))
                << c.ulKind << " level " << ulLevel;
            u16 uwAlpha = TexelByte(pst, D3DCUBEMAP_FACE_POSITIVE_Z, ulLevel, 0, 0, c.ulTexelBytes - 1, c.ulTexelBytes);
            if (c.ulTexelBytes == 8)
                uwAlpha = static_cast<u16>(uwAlpha << 8 |
                                           TexelByte(pst, D3DCUBEMAP_FACE_POSITIVE_Z, ulLevel, 0, 0, 6, 8));
            EXPECT_EQ(uwAlpha, c.uwAlpha);
        }
        // The 4-wide level is not in the bytes and stays as created.
        EXPECT_EQ(TexelByte(pst, D3DCUBEMAP_FACE_POSITIVE_X, 4, 0, 0, 0, c.ulTexelBytes), 0);
        TEX_fn_vReleaseTexture(pst);
    }
}

TEST_F(TEX_Lists, DamagedCubeBlobsGiveNoTexture)
{
    EXPECT_EQ(Build({4, 1, 16}), nullptr) << "edge below 32";
    EXPECT_EQ(Build({4, 1, 32, 0, 3, 16}), nullptr) << "a later face's edge is not its width";
    const Bytes whole = MakeCubeBlob({4, 1, 32});
    EXPECT_EQ(TEX_fn_pstBuildHdrCubeTexture(whole.data(), u32(whole.size() - 1)), nullptr) << "texels cut short";
    EXPECT_EQ(TEX_fn_pstBuildHdrCubeTexture(whole.data(), 11), nullptr) << "header cut short";
    TEX_st_Texture* pst = TEX_fn_pstBuildHdrCubeTexture(whole.data(), u32(whole.size()));
    EXPECT_NE(pst, nullptr);
    TEX_fn_vReleaseTexture(pst);
}

TEST_F(TEX_Lists, SetHandsItsCubesToTheLightsRecordAndRefusesASizeBeyondTheEntry)
{
    const Bytes cube = MakeCubeBlob({4, 1, 32, 7});
    // Slot 2 claims more bytes than the entry holds.
    Bytes damaged = MakeCubeMapSetPayload({cube, cube});
    ByteWriter tail;
    tail.U32(0).U32(1000).U32(1);
    damaged.resize(2 * (8 + cube.size()));
    damaged.insert(damaged.end(), tail.Data().begin(), tail.Data().end());
    BigFileWriter w;
    w.Add(kSet, TEX_C_uwTypeCubeMapSet, MakeEntry(MakeCubeMapSetPayload({cube, {}, cube})));
    w.Add(kDamagedSet, TEX_C_uwTypeCubeMapSet, MakeEntry(damaged));
    ASSERT_TRUE(OpenMain(w));
    TEX_fn_vSetCubeMapRecordLookup(&Record);
    // Slot 0 is shared by two holders already: it takes the cube in place.
    auto* pstShared = static_cast<TEX_st_CubeMapSlot*>(ENG_fn_pAlignedAlloc16(sizeof(TEX_st_CubeMapSlot)));
    *pstShared = {2, nullptr, 0};
    g_stRecord.m_apstSlots[0] = pstShared;

    auto* pstSet = static_cast<TEX_st_CubeMapSet*>(Load(kSet, 1));
    ASSERT_NE(pstSet, nullptr);
    EXPECT_EQ(g_stRecord.m_apstSlots[0], pstShared);
    EXPECT_EQ(pstShared->m_uwCount, 2u);
    EXPECT_EQ(pstShared->m_ulSize, cube.size());
    ASSERT_NE(g_stRecord.m_apstSlots[1], nullptr);
    EXPECT_EQ(g_stRecord.m_apstSlots[1]->m_uwCount, 1u);
    EXPECT_EQ(pstSet->m_ulKey, kSet);
    EXPECT_EQ(g_ulAskedKey, kSet);
    EXPECT_EQ(g_stRecord.m_ulPending, 0u);
    EXPECT_NE(Cube(0), nullptr);
    EXPECT_EQ(Cube(1), nullptr);
    EXPECT_NE(Cube(2), nullptr);
    for (u32 i = 0; i < TEX_C_ulCubeMapSlots; ++i) {
        EXPECT_EQ(pstSet->m_apData[i], nullptr);
        EXPECT_EQ(pstSet->m_aulSizes[i], 0u);
    }
    TEX_fn_vReleaseCubeMapSet(pstSet);
    EXPECT_EQ(BIG_fn_poGetKeyManager()->pGetObject(BIG_fn_lKeyToIndex(kSet)), nullptr);

    // One count goes with each release: the shared slot outlives the first.
    TEX_fn_vReleaseCubeMapSlots(&g_stRecord);
    EXPECT_EQ(pstShared->m_uwCount, 1u);
    g_stRecord.m_apstSlots[0] = pstShared;
    TEX_fn_vReleaseCubeMapSlots(&g_stRecord);
    g_stRecord.m_ulPending = 16;
    auto* pstDamaged = static_cast<TEX_st_CubeMapSet*>(Load(kDamagedSet, 1));
    ASSERT_NE(pstDamaged, nullptr);
    // The two whole slots came before the damage; the claimed size was not copied.
    EXPECT_NE(Cube(0), nullptr);
    EXPECT_NE(Cube(1), nullptr);
    EXPECT_EQ(Cube(2), nullptr);
    EXPECT_EQ(g_stRecord.m_ulPending, 0u);
    TEX_fn_vReleaseCubeMapSet(pstDamaged);
}

}  // namespace
