// Texture ids and holders: holders of one streamed key sharing an id, the
// fixed tables refusing what does not fit, the id lists and their ageing, and
// the rule that picks the texture a holder shows.
#include "engine/graphicdxkit/tex_texture.h"
#include "engine/graphicdxkit/tex_texture_manager.h"
#include "tests/engine/foundation/loa_big_fixture.h"

#include <set>
#include <vector>

namespace {

constexpr BIG_Key kStreamed = 0x100;
constexpr BIG_Key kOther = 0x101;

// Runs each test on a fresh id table and manager over a small big file. The TEX calls mostly take
// neither as an argument, yet their effects are read from m_pstIds and m_pstManager.
class TEX_Ids : public kova_test::BigFileTest {
protected:
    void SetUp() override
    {
        BigFileTest::SetUp();
        // Stand-in objects for the textures a queued load brings.
        LOA_fn_lRegisterType(&kova_test::Blobs::Load, 20705);
        // Only keys in this file have an index. KeysWithoutAnIndexBindNothing counts on 0x7777 not
        // being added here.
        KovaTools::BigFileWriter w;
        w.Add(kStreamed, 20705, kova_test::Text("streamed"));
        w.Add(kOther, 20705, kova_test::Text("other"));
        ASSERT_TRUE(OpenMain(w));
        m_pstIds = TEX_fn_pstCreateTextureIdTable();
        m_pstManager = TEX_fn_pstCreateTextureManager();
        ASSERT_NE(m_pstIds, nullptr);
        ASSERT_NE(m_pstManager, nullptr);
    }
    void TearDown() override
    {
        // Holders go first, while the manager and the table their ids live in still exist.
        for (TEX_st_TextureHolder& st : m_astHolders)
            TEX_fn_vFreeTextureHolder(&st);
        TEX_fn_vFreeTextureManager(m_pstManager);
        TEX_fn_vFreeTextureIdTable(m_pstIds);
        // Last, since holders and ids may have held references too; this gives back the test's own
        // one.
        for (TEX_st_Texture* pst : m_apstTextures)
            TEX_fn_vReleaseTexture(pst);
        BigFileTest::TearDown();
    }
    // A texture object without device data, held by the test.
    TEX_st_Texture* Texture()
    {
        // The count of 1 is the test's own reference, so a count of 2 in a check means one other
        // owner. A test that overwrites the count must set it back to 1 before TearDown.
        TEX_st_Texture* pst = TEX_fn_pstCreateEmptyTexture();
        pst->m_uwRefCount = 1;
        pst->m_ucFlags = TEX_C_ucFlagNotRegistered;
        m_apstTextures.push_back(pst);
        return pst;
    }
    TEX_st_TextureHolder* Holder(u32 i)
    {
        // The slot is initialised without letting go of what it held, so a test that reuses one
        // must first empty it.
        TEX_fn_vInitTextureHolder(&m_astHolders[i]);
        return &m_astHolders[i];
    }
    // The id is the index itself and is not checked, so TEX_C_uwNoTextureId must not be passed.
    TEX_st_TextureIdEntry& Entry(u16 uwId) { return m_pstIds->m_astEntries[uwId]; }
    // Follows m_uwNext from the list's head to TEX_C_uwNoTextureId, so comparing the result checks
    // the order as well as the members.
    std::vector<u16> List(u8 ucList) const
    {
        std::vector<u16> ids;
        for (u16 uw = m_pstManager->m_astLists[ucList].m_uwHead; uw != TEX_C_uwNoTextureId;
             uw = m_pstIds->m_astEntries[uw].m_uwNext)
            ids.push_back(uw);
        return ids;
    }

    TEX_st_TextureIdTable* m_pstIds = nullptr;
    TEX_st_TextureManager* m_pstManager = nullptr;
    TEX_st_TextureHolder m_astHolders[4] = {};
    std::vector<TEX_st_Texture*> m_apstTextures;
};

TEST_F(TEX_Ids, HoldersOfOneStreamedKeyShareAnIdUntilTheLastUnbinds)
{
    TEX_st_TextureHolder* a = Holder(0);
    TEX_st_TextureHolder* b = Holder(1);
    TEX_fn_vBindHolderToKey(a, kStreamed);
    TEX_fn_vBindHolderToKey(b, kStreamed);
    // Kept apart from the holders, because the checks below still need the id after both have left
    // it.
    const u16 uwId = a->m_uwId;
    ASSERT_NE(uwId, TEX_C_uwNoTextureId);
    EXPECT_EQ(b->m_uwId, uwId);
    EXPECT_EQ(Entry(uwId).m_uwUseCount, 2);
    EXPECT_EQ(Entry(uwId).m_ulKey, kStreamed);
    EXPECT_EQ(List(0), std::vector<u16>{uwId});
    EXPECT_EQ(TEX_fn_uwFindTextureId(kStreamed), uwId);

    // The first unbind takes the use count from 2 to 1 and the id stays. Repeating it finds no
    // such holder in the chain and must leave the count at 1, or b would lose the id early.
    EXPECT_TRUE(TEX_fn_bUnbindTextureId(a, &Entry(uwId)));
    EXPECT_FALSE(TEX_fn_bUnbindTextureId(a, &Entry(uwId))) << "no longer in the chain";
    EXPECT_TRUE(TEX_fn_bIsIdAllocated(uwId));
    EXPECT_EQ(Entry(uwId).m_uwUseCount, 1);

    // The count goes from 1 to 0, which frees the id, takes it off list 0 and ends the lookup by
    // key.
    EXPECT_TRUE(TEX_fn_bUnbindTextureId(b, &Entry(uwId)));
    EXPECT_FALSE(TEX_fn_bIsIdAllocated(uwId));
    EXPECT_EQ(m_pstIds->m_ulIdsInUse, 0u);
    // The peak keeps its value when ids are freed.
    EXPECT_EQ(m_pstIds->m_ulMostIdsInUse, 1u);
    EXPECT_TRUE(List(0).empty());
    EXPECT_EQ(TEX_fn_uwFindTextureId(kStreamed), TEX_C_uwNoTextureId);
}

TEST_F(TEX_Ids, KeysWithoutAnIndexBindNothing)
{
    TEX_st_TextureHolder* a = Holder(0);
    for (BIG_Key ulKey : {BIG_C_ulNoKey, BIG_Key(0x7777)}) {
        TEX_fn_vBindHolderToKey(a, ulKey);
        EXPECT_EQ(a->m_uwId, TEX_C_uwNoTextureId);
    }
    EXPECT_EQ(m_pstIds->m_ulIdsInUse, 0u);
}

TEST_F(TEX_Ids, The2049thIdIsRefused)
{
    std::set<u16> ids;
    for (u32 i = 0; i < TEX_C_ulMaxTextureIds; ++i)
        ids.insert(TEX_fn_uwAllocTextureId());
    // As many distinct ids as the table has places, with the largest one below that number, means
    // every id from 0 up was handed out without a gap.
    EXPECT_EQ(ids.size(), TEX_C_ulMaxTextureIds);
    EXPECT_EQ(*ids.rbegin(), TEX_C_ulMaxTextureIds - 1);
    EXPECT_EQ(TEX_fn_uwAllocTextureId(), TEX_C_uwNoTextureId);
    // A key that has no id yet meets the same limit as a plain allocation, and neither refusal
    // changes the count.
    EXPECT_EQ(TEX_fn_uwGetTextureId(kOther), TEX_C_uwNoTextureId);
    EXPECT_EQ(m_pstIds->m_ulIdsInUse, TEX_C_ulMaxTextureIds);
    // A freed id is the next one handed out.
    TEX_fn_vFreeTextureId(700);
    EXPECT_EQ(TEX_fn_uwAllocTextureId(), 700);
}

TEST_F(TEX_Ids, The4097thHolderAndThe513thLoadRequestAreRefused)
{
    std::vector<TEX_st_TextureHolder> holders(TEX_C_ulMaxHolders + 1);
    for (u32 i = 0; i < TEX_C_ulMaxHolders; ++i)
        EXPECT_TRUE(TEX_fn_bAddHolder(&holders[i]));
    EXPECT_FALSE(TEX_fn_bAddHolder(&holders.back()));
    EXPECT_EQ(m_pstManager->m_ulHolderCount, TEX_C_ulMaxHolders);
    // The holders live in a local vector that is gone before TearDown frees the manager, so the
    // manager is made to forget them here.
    m_pstManager->m_ulHolderCount = 0;

    const u16 uwId = TEX_fn_uwGetTextureId(kStreamed);
    // The same id is queued each time: requests are not merged, so repeats alone fill the queue.
    for (u32 i = 0; i < TEX_C_ulMaxLoadRequests; ++i)
        EXPECT_TRUE(TEX_fn_bQueueIdLoad(uwId));
    EXPECT_FALSE(TEX_fn_bQueueIdLoad(uwId));
    EXPECT_EQ(m_pstIds->m_ulLoadQueueCount, TEX_C_ulMaxLoadRequests);
}

TEST_F(TEX_Ids, QueuedLoadsRequestTheKeyAndMarkTheIdLoaded)
{
    const u16 uwId = TEX_fn_uwGetTextureId(kStreamed);
    ASSERT_TRUE(TEX_fn_bQueueIdLoad(uwId));
    TEX_fn_vServiceLoadQueue();
    // Checked before the wait: servicing empties the queue at once, while the object is only
    // looked for after the loads have finished.
    EXPECT_EQ(m_pstIds->m_ulLoadQueueCount, 0u);
    LOA_fn_vWaitForAllLoads();
    EXPECT_TRUE(TEX_fn_bIsIdLoaded(uwId));
    EXPECT_EQ(kova_test::Blobs::Calls(), 1u);
    // The loader registered in SetUp makes blob objects, so the entry's texture pointer really
    // points to one.
    auto* pstBlob = reinterpret_cast<kova_test::BlobObject*>(Entry(uwId).m_pstTexture);
    ASSERT_NE(pstBlob, nullptr);
    EXPECT_EQ(pstBlob->m_ulKey, kStreamed);
    // The blob is not a texture: the id must not release it.
    Entry(uwId).m_pstTexture = nullptr;
}

TEST_F(TEX_Ids, AgeingMovesBatchIdsOlderThanTheLimitToTheTailOfList0)
{
    m_pstManager->m_ulAgeLimit = 4;
    // Stays in list 0 without a texture, so that the aged id has something to be placed behind.
    const u16 uwFresh = TEX_fn_uwGetTextureId(kOther);
    u16 auwBatch[3];
    // At stamp 10 the ages are 8, 4 and 1. The middle one equals the limit of 4 and must stay, so
    // only a greater age moves an id.
    const u32 aulStamps[3] = {2, 6, 9};
    for (u32 i = 0; i < 3; ++i) {
        auwBatch[i] = TEX_fn_uwAllocTextureId();
        TEX_fn_vSetIdTexture(&Entry(auwBatch[i]), Texture());
        // Set before the move, which gives the id this stamp. Each move also puts the id at the
        // list's head, so by stamp the batch list reads 9, 6, 2 before the ageing.
        m_pstManager->m_ulStamp = aulStamps[i];
        TEX_fn_vMoveIdToList(auwBatch[i], TEX_C_ucBatchList);
    }
    EXPECT_EQ(m_pstManager->m_ulIdsWithTexture, 3u);
    m_pstManager->m_ulStamp = 10;
    TEX_fn_vAgeTextureIds();
    // Older than 10 - 4: only the id of stamp 2.
    EXPECT_EQ(List(TEX_C_ucBatchList), (std::vector<u16>{auwBatch[2], auwBatch[1]}));
    EXPECT_EQ(List(0), (std::vector<u16>{uwFresh, auwBatch[0]}));
    EXPECT_EQ(Entry(auwBatch[0]).m_ucList, 0);
    // Down from 3: the id that aged out no longer counts as having a texture.
    EXPECT_EQ(m_pstManager->m_ulIdsWithTexture, 2u);
}

TEST_F(TEX_Ids, BindRuleByStreamingIdsAndList)
{
    TEX_st_Texture* pstBase = Texture();
    TEX_st_Texture* pstStreamed = Texture();
    TEX_st_Texture* pstOverride = Texture();
    TEX_st_Texture* pstIdTexture = Texture();
    struct Case {
        u8 bStreaming, bUseIds, bBound, bBatch, bOverride;
        TEX_st_Texture* pstShown;
    };
    // With streaming on and an id bound, the streamed texture shows, unless ids are in use and the
    // id is in the batch list: then the id's texture does. Without streaming or without an id, the
    // override shows if there is one, else the base. So {1, 0, 1, 1, 0} gives the streamed
    // texture, because the batch list counts for nothing while ids are off.
    const Case aCases[] = {
        {1, 1, 1, 0, 0, pstStreamed},  {1, 1, 1, 1, 0, pstIdTexture}, {1, 0, 1, 0, 0, pstStreamed},
        {1, 0, 1, 1, 0, pstStreamed},  {0, 1, 1, 0, 1, pstOverride},  {0, 1, 1, 0, 0, pstBase},
        {1, 1, 0, 0, 1, pstOverride},  {1, 1, 0, 0, 0, pstBase},
    };
    for (const Case& c : aCases) {
        TEX_st_TextureHolder* h = Holder(0);
        // Set anew for each row, since the bind below puts the shown texture into this same field.
        TEX_fn_vReplaceTexture(pstBase, &h->m_pstBase);
        TEX_fn_vReplaceTexture(pstStreamed, &h->m_pstStreamed);
        if (c.bOverride)
            TEX_fn_vReplaceTexture(pstOverride, &h->m_pstOverride);
        if (c.bBound) {
            TEX_fn_vBindHolderToKey(h, kStreamed);
            // Taken only after the bind, which gives the holder its id. Freeing the holder at the
            // end of the row frees that id again.
            TEX_st_TextureIdEntry& st = Entry(h->m_uwId);
            TEX_fn_vSetIdTexture(&st, pstIdTexture);
            if (c.bBatch)
                TEX_fn_vMoveIdToList(h->m_uwId, TEX_C_ucBatchList);
        }
        m_pstManager->m_bStreaming = c.bStreaming;
        m_pstManager->m_bUseIds = c.bUseIds;
        m_pstManager->m_ulStamp = 77;
        TEX_fn_vBindMaterialTexture(m_pstManager, h);
        EXPECT_EQ(h->m_pstBase, c.pstShown) << int(c.bStreaming) << int(c.bUseIds) << int(c.bBound)
                                            << int(c.bBatch) << int(c.bOverride);
        // With both switches on, the bind stamps the id with the manager's 77 even when the
        // streamed texture is the one shown; this is the stamp that ageing compares.
        if (c.bBound && c.bStreaming && c.bUseIds) {
            EXPECT_EQ(Entry(h->m_uwId).m_ulStamp, 77u);
        }
        // Without this the next row's Holder(0) would overwrite references still held, and the
        // counts after the loop would not be back at 1.
        TEX_fn_vFreeTextureHolder(h);
    }
    // Every reference the holders and ids took went back with them.
    for (TEX_st_Texture* pst : {pstBase, pstStreamed, pstOverride, pstIdTexture})
        EXPECT_EQ(pst->m_uwRefCount, 1);
    EXPECT_EQ(m_pstIds->m_ulIdsInUse, 0u);
}

TEST_F(TEX_Ids, CopiedHolderJoinsTheIdAndSetTextureRefDetachesIt)
{
    TEX_st_Texture* pstBase = Texture();
    TEX_st_TextureHolder* a = Holder(0);
    TEX_fn_vReplaceTexture(pstBase, &a->m_pstBase);
    TEX_fn_vBindHolderToKey(a, kStreamed);
    TEX_st_TextureHolder* b = Holder(1);
    TEX_fn_vCopyTextureHolder(b, a);
    EXPECT_EQ(b->m_uwId, a->m_uwId);
    EXPECT_EQ(b->m_pstBase, pstBase);
    // One reference each for the test, a and b.
    EXPECT_EQ(pstBase->m_uwRefCount, 3);
    EXPECT_EQ(Entry(a->m_uwId).m_uwUseCount, 2);
    EXPECT_EQ(m_pstManager->m_ulHolderCount, 1u);

    TEX_st_Texture* pstOwn = Texture();
    const u16 uwId = a->m_uwId;
    // b leaves the id's chain, so the use count falls from 2 to 1, and it swaps its base, so
    // pstBase falls from 3 to 2: the test's and a's.
    TEX_fn_vSetTextureRef(b, pstOwn);
    EXPECT_EQ(b->m_uwId, TEX_C_uwNoTextureId);
    EXPECT_EQ(b->m_pstBase, pstOwn);
    EXPECT_EQ(Entry(uwId).m_uwUseCount, 1);
    EXPECT_EQ(pstBase->m_uwRefCount, 2);
}

// A texture whose count is full refuses each door that would keep it: the
// holder takes nothing and so lets go of nothing, keeping what it held
// (rather than wrap the count to one the next release frees under the others).
TEST_F(TEX_Ids, AFullTextureRefusesEveryHolderWhichKeepsWhatItHeld)
{
    // Each row is run twice on the same holders, first with a texture that can be taken and then
    // with a full one. Returning the place's address lets one loop check every door.
    struct Row {
        const char* what;
        // Puts the texture where the row's door keeps it; answers that place.
        TEX_st_Texture** (*put)(TEX_st_TextureHolder* h, TEX_st_Texture* pst);
    } rows[] = {
        {"a holder's field (an override slot, a movie's slot)",
         [](TEX_st_TextureHolder* h, TEX_st_Texture* pst) {
             TEX_fn_vReplaceTexture(pst, &h[0].m_pstOverride);
             return &h[0].m_pstOverride;
         }},
        {"a holder's own texture",
         [](TEX_st_TextureHolder* h, TEX_st_Texture* pst) {
             TEX_fn_vSetTextureRef(&h[0], pst);
             return &h[0].m_pstBase;
         }},
        {"a copy of a holder",
         [](TEX_st_TextureHolder* h, TEX_st_Texture* pst) {
             // Written straight into the field without taking a reference, so that only the copy's
             // own shows in the count. It is cleared again after the copy because the source has
             // no reference to give back.
             h[1].m_pstBase = pst;  // the source's, taken by the copy
             TEX_fn_vCopyTextureHolder(&h[0], &h[1]);
             h[1].m_pstBase = nullptr;
             return &h[0].m_pstBase;
         }},
        {"an id's texture",
         [](TEX_st_TextureHolder*, TEX_st_Texture* pst) {
             // The key already has its id on the second call, so the same entry and the same
             // address come back.
             TEX_st_TextureIdEntry* pstEntry = TEX_fn_pstGetTextureIdEntry(TEX_fn_uwGetTextureId(kStreamed));
             TEX_fn_vSetIdTexture(pstEntry, pst);
             return &pstEntry->m_pstTexture;
         }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Holder(0);
        Holder(1);
        TEX_st_Texture* pstKept = Texture();
        TEX_st_Texture** ppstPlace = r.put(m_astHolders, pstKept);
        ASSERT_EQ(*ppstPlace, pstKept);
        // The test's reference and the one the place took.
        ASSERT_EQ(pstKept->m_uwRefCount, 2);
        TEX_st_Texture* pstFull = Texture();
        // The highest value the 16-bit count can hold; one more would turn it to 0.
        pstFull->m_uwRefCount = 0xFFFF;
        EXPECT_EQ(r.put(m_astHolders, pstFull), ppstPlace);
        EXPECT_EQ(*ppstPlace, pstKept);
        EXPECT_EQ(pstKept->m_uwRefCount, 2) << "what it held stays held";
        EXPECT_EQ(pstFull->m_uwRefCount, 0xFFFF) << "nothing was taken";
        pstFull->m_uwRefCount = 1;  // the test's own, given back at the end
        // Empties the place before the next row initialises the holders again; the kept texture
        // falls from 2 to the test's 1.
        TEX_fn_vReplaceTexture(nullptr, ppstPlace);
        EXPECT_EQ(pstKept->m_uwRefCount, 1);
    }
}

TEST_F(TEX_Ids, RetiringAnIdHandsItsHoldersStreamedTexturesToTheArray)
{
    // Room for one texture with none in it yet, so the second of the two retired below finds the
    // array full.
    TEX_st_RetiredTexture astEntries[1] = {};
    TEX_st_RetiredTextures stRetired = {1, 0, astEntries};
    m_pstManager->m_pstRetired = &stRetired;
    m_pstManager->m_ulStamp = 5;
    TEX_st_Texture* pstA = Texture();
    TEX_st_Texture* pstB = Texture();
    pstA->m_ulMemorySize = 4096;
    TEX_st_TextureHolder* a = Holder(0);
    TEX_st_TextureHolder* b = Holder(1);
    for (auto [h, pst] : {std::pair{a, pstA}, std::pair{b, pstB}}) {
        TEX_fn_vReplaceTexture(pst, &h->m_pstStreamed);
        TEX_fn_vBindHolderToKey(h, kStreamed);
    }
    TEX_fn_vRetireIdTextures(&Entry(a->m_uwId));
    EXPECT_EQ(a->m_pstStreamed, nullptr);
    EXPECT_EQ(b->m_pstStreamed, nullptr);
    // The chain's head (b) went first and filled the array; a's texture had
    // nowhere to go and was released.
    ASSERT_EQ(stRetired.m_ulCount, 1u);
    EXPECT_EQ(astEntries[0].m_pstTexture, pstB);
    EXPECT_EQ(astEntries[0].m_ulStamp, 5u);
    // The array took over b's reference, so the count is still 2, while a's was dropped and leaves
    // only the test's.
    EXPECT_EQ(pstB->m_uwRefCount, 2);
    EXPECT_EQ(pstA->m_uwRefCount, 1);
    // The size is noted in the holder even though its texture found no room in the array.
    EXPECT_EQ(a->m_ulRetiredSize, 4096u);
    // Gives back the array's reference by hand, as TearDown returns only the test's own.
    TEX_fn_vReleaseTexture(pstB);
    // The array is on this test's stack and is gone when TearDown frees the manager, so the
    // manager must not still point to it.
    m_pstManager->m_pstRetired = nullptr;
}

}  // namespace
