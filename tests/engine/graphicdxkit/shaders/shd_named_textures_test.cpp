// Named texture lists: records of every version, long names, entries whose
// texture cannot load, and the release of lists with and without entries.
#include "engine/graphicdxkit/shaders/shd_named_textures.h"
#include "engine/graphicdxkit/tex_texture.h"
#include "engine/graphicdxkit/tex_texture_manager.h"
#include "engine/graphicdxkit/shaders/shc_connect.h"
#include "tests/engine/foundation/loa_big_fixture.h"
#include "tools/lib/material_writer.h"
#include "tools/lib/texture_writer.h"

#include <string>

namespace {

using namespace KovaTools;

// Builds one main big file with a loadable texture and five named texture lists, then loads the
// lists through the registered loaders and checks what they hold. The fixture connects the device
// layer and registers both loaders before the file is opened. One texture is shared by two records
// of the main list, so its reference count shows what loading takes and what release gives back.
// The lists without records and the two that must be refused are loaded last.
constexpr BIG_Key kTexture = 0x100;
constexpr BIG_Key kList = 0x200;
constexpr BIG_Key kEmpty = 0x201;
constexpr BIG_Key kNoData = 0x202;
constexpr BIG_Key kDamaged = 0x203;
constexpr BIG_Key kNewer = 0x204;

class SHD_NamedTextures : public kova_test::BigFileTest {
protected:
    void SetUp() override
    {
        SHC_fn_vConnect();  // the device layer reaches the materials and shaders through it
        BigFileTest::SetUp();
        // Entries are loaded through the loader registered for their type number, so both must be
        // in place before a test calls Load.
        LOA_fn_lRegisterType(&TEX_fn_pstLoadTexture, 20705);
        LOA_fn_lRegisterType(&SHD_fn_pstLoadNamedTextureList, SHD_C_uwTypeNamedTextureList);
    }
};

TEST_F(SHD_NamedTextures, RecordsOfEveryVersion)
{
    NamedTexture v1;
    v1.version = 1;
    v1.name = "old";
    v1.index = 5;
    v1.oldExtra = 0x1234;
    v1.mode = 4;
    v1.first = 1.5f;
    v1.key = kTexture;
    NamedTexture v2;
    v2.version = 2;
    // 70 characters against the 63 the record keeps, so the cut is exercised and not just the
    // limit.
    v2.name = std::string(70, 'x');
    v2.index = 3;
    v2.key = 0x7777;  // no such entry
    NamedTexture v3;
    v3.version = 3;
    v3.name = "grass";
    v3.flag = 7;
    v3.second = 8.0f;
    v3.key = kTexture;
    TextureResource t;
    t.width = t.height = 4;
    t.levelData = Bytes(64, 1);
    // Losing its last byte leaves the only record short, and the load must then return null
    // instead of a partly read list.
    Bytes damaged = MakeNamedTextureListPayload({v3});
    damaged.pop_back();
    NamedTexture v4 = v3;
    v4.version = 4;  // newer than the reader knows: any field may have moved
    EntryOptions stDamaged;
    stDamaged.references = {kTexture};
    BigFileWriter w;
    w.Add(kTexture, 20705, MakeEntry(MakeTextureResource(t)));
    w.Add(kList, SHD_C_uwTypeNamedTextureList, MakeNamedTextureListEntry({v1, v2, v3}));
    w.Add(kEmpty, SHD_C_uwTypeNamedTextureList, MakeNamedTextureListEntry({}));
    w.Add(kNoData, SHD_C_uwTypeNamedTextureList, MakeEntry({}));
    w.Add(kDamaged, SHD_C_uwTypeNamedTextureList, MakeEntry(damaged, stDamaged));
    // The readable version 3 record comes first, so a null result shows that one unknown version
    // refuses the whole list, not just its own record.
    w.Add(kNewer, SHD_C_uwTypeNamedTextureList, MakeEntry(MakeNamedTextureListPayload({v3, v4}), stDamaged));
    ASSERT_TRUE(OpenMain(w));

    auto* pstList = static_cast<SHD_st_NamedTextureList*>(Load(kList));
    ASSERT_NE(pstList, nullptr);
    ASSERT_EQ(SHD_fn_ulNamedTextureCount(pstList), 3u);
    const SHD_st_NamedTexture* a = SHD_fn_pstGetNamedTexture(pstList, 0);
    const SHD_st_NamedTexture* b = SHD_fn_pstGetNamedTexture(pstList, 1);
    const SHD_st_NamedTexture* c = SHD_fn_pstGetNamedTexture(pstList, 2);
    // Looks the texture up without loading it: loading the list must already have brought it in.
    auto* pstTexture = static_cast<TEX_st_Texture*>(BIG_fn_poGetKeyManager()->pGetObject(BIG_fn_lKeyToIndex(kTexture)));
    ASSERT_NE(pstTexture, nullptr);

    // Version 1: index -1 and the record goes on 4 bytes after the name.
    EXPECT_STREQ(a->m_szName, "old");
    EXPECT_EQ(a->m_wIndex, -1);
    EXPECT_EQ(a->m_ucMode, 4);
    EXPECT_FLOAT_EQ(a->m_fFirst, 1.5f);
    EXPECT_EQ(a->m_ucFlag, 0);
    EXPECT_EQ(a->m_ulKey, kTexture);
    EXPECT_EQ(a->m_pstTexture, pstTexture);
    // Version 2: no flag byte; a name longer than the field is cut at 63.
    EXPECT_EQ(std::string(b->m_szName), std::string(63, 'x'));
    EXPECT_EQ(b->m_wIndex, 3);
    EXPECT_EQ(b->m_ulKey, BIG_C_ulNoKey) << "a texture that cannot load leaves the key none";
    EXPECT_EQ(b->m_pstTexture, nullptr);
    // Version 3: flag byte 7 reads 1.
    EXPECT_STREQ(c->m_szName, "grass");
    EXPECT_EQ(c->m_ucFlag, 1);
    EXPECT_FLOAT_EQ(c->m_fSecond, 8.0f);
    EXPECT_EQ(c->m_pstTexture, pstTexture);
    // Records 0 and 2 hold one reference each; record 1 found no texture and holds none.
    EXPECT_EQ(pstTexture->m_uwRefCount, 2);

    // Releasing the list gives back both references, so the texture leaves the key manager
    // together with the list.
    SHD_fn_vReleaseNamedTextureList(pstList);
    EXPECT_EQ(BIG_fn_poGetKeyManager()->pGetObject(BIG_fn_lKeyToIndex(kTexture)), nullptr);
    EXPECT_EQ(BIG_fn_poGetKeyManager()->pGetObject(BIG_fn_lKeyToIndex(kList)), nullptr);

    // A payload of zero records and an entry with no data at all both load as a valid list of
    // count 0, unlike the damaged ones below, which give null.
    for (BIG_Key key : {kEmpty, kNoData}) {
        auto* pstEmpty = static_cast<SHD_st_NamedTextureList*>(Load(key));
        ASSERT_NE(pstEmpty, nullptr);
        EXPECT_EQ(SHD_fn_ulNamedTextureCount(pstEmpty), 0u);
        SHD_fn_vReleaseNamedTextureList(pstEmpty);
    }
    EXPECT_EQ(Load(kDamaged), nullptr);
    EXPECT_EQ(Load(kNewer), nullptr);
}

}  // namespace
