// Super-texture bundles (type 21091): the record's states, the walk over the
// stored textures by their byte counts, and refusal of what does not fit.
#include "tests/engine/foundation/restypes_fixture.h"

#include "engine/effects/env_environment.h"
#include "engine/graphicdxkit/tex_bundle_slots.h"
#include "engine/graphicdxkit/tex_texture.h"
#include "engine/graphicdxkit/tex_texture_manager.h"
#include "tools/lib/texture_writer.h"

using KovaTools::BigFileWriter;
using KovaTools::BundleTexture;
using KovaTools::ByteWriter;
using KovaTools::Bytes;
using KovaTools::MakeEntry;
using KovaTools::MakeTextureResource;
using KovaTools::TextureResource;
using KovaTools::SuperTextureBundlePayload;
using kova_test::BlobObject;
using kova_test::Blobs;
using kova_test::ResTypesTest;
using kova_test::Text;

namespace {

constexpr BIG_Key kBundle = 0x5000;
constexpr BIG_Key kLoadedTexture = 0x10;
constexpr BIG_Key kNewTexture = 0x11;
constexpr BIG_Key kNotATexture = 0x12;
constexpr LOA_TypeId kBlob = 9673;

Bytes Resource(size_t n, u8 fill)
{
    return Bytes(n, fill);
}

// A 4 x 4 X8R8G8B8 texture resource of one level.
Bytes SmallTexture()
{
    TextureResource t;
    t.width = t.height = 4;
    t.levelData = Bytes(64, 0x5A);
    return MakeTextureResource(t);
}

class BundleTest : public ResTypesTest {
protected:
    void SetUp() override
    {
        ResTypesTest::SetUp();
        ENV_fn_vRegisterBundleType();
        // Stand-ins for stored textures and for an entry of another type, to
        // see which of them the bundle makes load.
        LOA_fn_lRegisterType(&Blobs::Load, TEX_C_uwTypeTexture);
        LOA_fn_lRegisterType(&Blobs::Load, kBlob);
    }
    // Writes the bundles (keys kBundle, kBundle + 1 ...) beside two textures
    // and an entry of another type.
    void OpenWith(const std::vector<Bytes>& bundlePayloads)
    {
        BigFileWriter w;
        for (size_t i = 0; i < bundlePayloads.size(); ++i)
            w.Add(kBundle + BIG_Key(i), LOA_C_uwTypeSuperTextureBundle, MakeEntry(bundlePayloads[i]));
        w.Add(kLoadedTexture, TEX_C_uwTypeTexture, Text("loaded texture"));
        w.Add(kNewTexture, TEX_C_uwTypeTexture, Text("new texture"));
        w.Add(kNotATexture, kBlob, Text("not a texture"));
        ASSERT_TRUE(OpenMain(w));
    }
    ENV_st_SuperTextureBundle Bundle(u32 textures, BIG_Key key = kBundle)
    {
        m_Slots.assign(textures, nullptr);
        return {key, textures, m_Slots.data(), reinterpret_cast<void*>(1), ENV_C_ulBundleIdle};
    }
    std::vector<TEX_st_TextureIdEntry*> m_Slots;
};

TEST_F(BundleTest, RequestedBundleWalksEveryTextureAndIsLoaded)
{
    OpenWith({SuperTextureBundlePayload({{kLoadedTexture, Resource(40, 0xAA)},
                                         {kNewTexture, SmallTexture()},
                                         {kNotATexture, Resource(3, 0xCC)},
                                         {0x7777, {}}})});
    auto* loaded = static_cast<BlobObject*>(Load(kLoadedTexture));
    ASSERT_NE(loaded, nullptr);
    const u32 callsBefore = Blobs::Calls();

    ENV_st_SuperTextureBundle bundle = Bundle(4);
    LOA_fn_vRequestType21091(&bundle);
    EXPECT_EQ(bundle.m_ulState, ENV_C_ulBundleRequested);
    LOA_fn_vWaitForAllLoads();

    EXPECT_EQ(bundle.m_ulState, ENV_C_ulBundleLoaded);
    EXPECT_EQ(bundle.m_pLoaded, nullptr);  // the callback makes no object
    // Each texture was found at its byte count's end: a wrong step would have
    // read the next key out of a texture and run off the entry.
    EXPECT_TRUE(Errors().empty());
    // The loaded texture is kept as it was; the new one was read by the
    // texture layer (without a device it holds no Direct3D texture), never
    // through its own type's loader, and an entry of another type is not
    // taken for a texture.
    EXPECT_EQ(ObjectOf(kLoadedTexture), loaded);
    EXPECT_EQ(loaded->m_uwRefCount, 0);
    EXPECT_EQ(Blobs::Calls(), callsBefore);
    auto* read = static_cast<TEX_st_Texture*>(ObjectOf(kNewTexture));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->m_uwRefCount, 1);
    EXPECT_EQ(read->m_pTexture, nullptr);
    EXPECT_EQ(ObjectOf(kNotATexture), nullptr);
    EXPECT_EQ(m_Slots, std::vector<TEX_st_TextureIdEntry*>(4, nullptr));  // no slot table yet

    LOA_fn_vReleaseType21091(&bundle, nullptr);
    EXPECT_EQ(bundle.m_ulState, ENV_C_ulBundleIdle);
    TEX_fn_vReleaseTexture(read);
    EXPECT_EQ(ObjectOf(kNewTexture), nullptr);
}

TEST_F(BundleTest, BundleNotInRequestedStateIsLeftUnchanged)
{
    OpenWith({SuperTextureBundlePayload({{kNewTexture, Resource(8, 1)}})});
    for (u32 state : {ENV_C_ulBundleIdle, ENV_C_ulBundleLoaded}) {
        ENV_st_SuperTextureBundle bundle = Bundle(1);
        LOA_fn_vRequestType21091(&bundle);
        // Released (or completed elsewhere) before its entry arrives.
        bundle.m_ulState = state;
        LOA_fn_vWaitForAllLoads();
        EXPECT_EQ(bundle.m_ulState, state);
    }
    EXPECT_TRUE(Errors().empty());
}

TEST_F(BundleTest, NoRecordIsNoRequestAndNoRelease)
{
    OpenWith({SuperTextureBundlePayload({{kNewTexture, Resource(8, 1)}})});
    LOA_fn_vRequestType21091(nullptr);
    LOA_fn_vWaitForAllLoads();
    LOA_fn_vReleaseType21091(nullptr, nullptr);
    EXPECT_TRUE(Errors().empty());
}

// A bundle that cannot be read whole is refused: it is not marked loaded, and
// no texture of it (not even a whole one before the damage) is read, recorded
// or placed in the slot of its key.
TEST_F(BundleTest, BundleThatCannotBeReadWholeIsRefusedWithNothingKept)
{
    const Bytes whole = SuperTextureBundlePayload({{kNewTexture, SmallTexture()}});
    const struct {
        const char* name;
        Bytes payload;
        u32 textures;  // as the record says
    } cases[] = {
        {"byte count beyond the entry", ByteWriter().U32(kNewTexture).U32(4 + 100).Raw(Resource(10, 0)).Take(), 1},
        {"byte count below its own size", ByteWriter().U32(kNewTexture).U32(3).Raw(Resource(10, 0)).Take(), 1},
        {"fewer textures than the record names", SuperTextureBundlePayload({{kNewTexture, Resource(6, 0)}}), 2},
        {"key without its byte count", ByteWriter().U32(kNewTexture).U16(4).Take(), 1},
        {"a whole texture, then one beyond the entry",
         ByteWriter().Raw(whole).U32(kLoadedTexture).U32(4 + 100).Raw(Resource(10, 0)).Take(), 2},
        {"a whole texture, then a key alone", ByteWriter().Raw(whole).U32(kLoadedTexture).Take(), 2},
        {"empty entry", Bytes{}, 1},
    };
    std::vector<Bytes> payloads;
    for (const auto& c : cases)
        payloads.push_back(c.payload);
    OpenWith(payloads);
    // The new texture's key has a slot, so a texture read from a refused
    // bundle would be placed there.
    TEX_st_TextureIdTable* pstIds = TEX_fn_pstCreateTextureIdTable();
    TEX_st_TextureManager* pstManager = TEX_fn_pstCreateTextureManager();
    ASSERT_NE(pstIds, nullptr);
    ASSERT_NE(pstManager, nullptr);
    TEX_st_TextureHolder stHolder;
    TEX_fn_vInitTextureHolder(&stHolder);
    TEX_fn_vBindHolderToKey(&stHolder, kNewTexture);
    ASSERT_NE(stHolder.m_uwId, TEX_C_uwNoTextureId);

    BIG_Key key = kBundle;
    for (const auto& c : cases) {
        Errors().clear();
        ENV_st_SuperTextureBundle bundle = Bundle(c.textures, key++);
        LOA_fn_vRequestType21091(&bundle);
        LOA_fn_vWaitForAllLoads();
        ASSERT_EQ(Errors().size(), 1u) << c.name;
        EXPECT_NE(Errors()[0].find("cannot be read whole and is not loaded"), std::string::npos) << Errors()[0];
        EXPECT_EQ(bundle.m_ulState, ENV_C_ulBundleRequested) << c.name;
        EXPECT_EQ(ObjectOf(kNewTexture), nullptr) << c.name;
        EXPECT_EQ(m_Slots, std::vector<TEX_st_TextureIdEntry*>(c.textures, nullptr)) << c.name;
        EXPECT_EQ(TEX_fn_pstGetTextureIdEntry(stHolder.m_uwId)->m_pstTexture, nullptr) << c.name;
        // Its owner's release has nothing of it to free.
        LOA_fn_vReleaseType21091(&bundle, nullptr);
        EXPECT_EQ(bundle.m_ulState, ENV_C_ulBundleIdle);
    }
    TEX_fn_vFreeTextureHolder(&stHolder);
    TEX_fn_vFreeTextureManager(pstManager);
    TEX_fn_vFreeTextureIdTable(pstIds);
}

TEST_F(BundleTest, BundleTexturesGoToTheIdsOfTheirKeysInList3)
{
    OpenWith({SuperTextureBundlePayload({{kNewTexture, SmallTexture()}, {kLoadedTexture, Resource(8, 1)}})});
    TEX_st_TextureIdTable* pstIds = TEX_fn_pstCreateTextureIdTable();
    TEX_st_TextureManager* pstManager = TEX_fn_pstCreateTextureManager();
    ASSERT_NE(pstIds, nullptr);
    ASSERT_NE(pstManager, nullptr);
    pstManager->m_ulStamp = 9;
    TEX_st_RetiredTexture astRetired[2] = {};
    TEX_st_RetiredTextures stRetired = {2, 0, astRetired};
    pstManager->m_pstRetired = &stRetired;
    // A holder bound to the new texture's key shows an earlier streamed
    // texture; the other key has no id, so its texture has nowhere to go.
    TEX_st_Texture* pstEarlier = TEX_fn_pstCreateEmptyTexture();
    pstEarlier->m_uwRefCount = 1;
    pstEarlier->m_ucFlags = TEX_C_ucFlagNotRegistered;
    TEX_st_TextureHolder stHolder;
    TEX_fn_vInitTextureHolder(&stHolder);
    TEX_fn_vReplaceTexture(pstEarlier, &stHolder.m_pstStreamed);
    TEX_fn_vBindHolderToKey(&stHolder, kNewTexture);
    const u16 uwId = stHolder.m_uwId;
    ASSERT_NE(uwId, TEX_C_uwNoTextureId);

    ENV_st_SuperTextureBundle bundle = Bundle(2);
    LOA_fn_vRequestType21091(&bundle);
    LOA_fn_vWaitForAllLoads();
    EXPECT_TRUE(Errors().empty());

    TEX_st_TextureIdEntry* pstEntry = TEX_fn_pstGetTextureIdEntry(uwId);
    auto* read = static_cast<TEX_st_Texture*>(ObjectOf(kNewTexture));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(m_Slots[0], pstEntry);
    EXPECT_EQ(m_Slots[1], nullptr);
    EXPECT_EQ(pstEntry->m_pstTexture, read);
    EXPECT_EQ(read->m_uwRefCount, 2);  // the loader's and the id's
    EXPECT_EQ(pstEntry->m_ucList, TEX_C_ucBatchList);
    EXPECT_EQ(pstEntry->m_ulStamp, 9u);
    EXPECT_EQ(pstManager->m_ulIdsWithTexture, 1u);
    // The id's earlier texture was retired from its holder.
    EXPECT_EQ(stHolder.m_pstStreamed, nullptr);
    ASSERT_EQ(stRetired.m_ulCount, 1u);
    EXPECT_EQ(astRetired[0].m_pstTexture, pstEarlier);

    LOA_fn_vReleaseType21091(&bundle, nullptr);
    EXPECT_EQ(pstEntry->m_pstTexture, nullptr);
    EXPECT_EQ(pstEntry->m_ucList, 0);
    EXPECT_EQ(pstManager->m_ulIdsWithTexture, 0u);
    EXPECT_EQ(read->m_uwRefCount, 1);

    TEX_fn_vFreeTextureHolder(&stHolder);
    TEX_fn_vReleaseTexture(pstEarlier);
    pstManager->m_pstRetired = nullptr;
    TEX_fn_vFreeTextureManager(pstManager);
    TEX_fn_vFreeTextureIdTable(pstIds);
    TEX_fn_vReleaseTexture(read);
}

}  // namespace
