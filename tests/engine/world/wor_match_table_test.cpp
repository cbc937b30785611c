// Update match table and the deferred texture release.
#include "engine/graphicdxkit/tex_texture.h"
#include "engine/world/eng_state.h"
#include "engine/world/wor_match_table.h"
#include "gao_fixture.h"
#include "trov/core/trov_memory.h"

#include <gtest/gtest.h>

namespace kova_test {
namespace {

// Checks the match table, which leads a game object to the share record of the model it descends
// from, and the list that holds texture releases back for some frames. Instance records link an
// object to its model, and the lookup follows these links until it meets a model with a share
// record. The table has to be initialised before records are added. The deferred texture tests
// need no engine state: they set the frame number of a local list by hand and call the release
// step themselves.
class MatchTableTest : public GaoTest {
protected:
    void SetUp() override
    {
        GaoTest::SetUp();
        m_pState = ENG_fn_pstDefaultEngineState();
        ASSERT_NE(m_pState, nullptr);
    }
    void TearDown() override
    {
        // Tests that release the table themselves reach this call a second time, so releasing has
        // to be harmless on a table that is already gone. It also has to come before the state is
        // freed.
        WOR_fn_vDeinitMatchTable(m_pState);
        Trov::Free(m_pState);
        GaoTest::TearDown();
    }
    // The record is filled with bare pointers and no reference is taken, so a test that lets the
    // table release its records must raise the counts itself.
    void AddInstance(GAO_st_GameObject* pInstance, GAO_st_GameObject* pModel)
    {
        WOR_st_MatchInstance* pRecord = WOR_fn_pAddInstanceRecord(m_pState);
        ASSERT_NE(pRecord, nullptr);
        pRecord->m_pstInstance = pInstance;
        pRecord->m_pstModel = pModel;
    }
    ENG_st_EngineState* m_pState = nullptr;
};

TEST_F(MatchTableTest, DisabledTableAllocatesNothingAndReleaseOnlyClearsMade)
{
    m_pState->m_ucMatchEnabled = 0;
    WOR_fn_vInitMatchTable(m_pState);
    // The made flag is set even though nothing was allocated; the release afterwards only has to
    // clear it.
    EXPECT_EQ(m_pState->m_ucMatchMade, 1);
    EXPECT_EQ(m_pState->m_pMatchInstances, nullptr);
    EXPECT_EQ(m_pState->m_pMatchShares, nullptr);
    EXPECT_EQ(WOR_fn_pAddShareRecord(m_pState), nullptr);
    WOR_fn_vDeinitMatchTable(m_pState);
    EXPECT_EQ(m_pState->m_ucMatchMade, 0);
}

TEST_F(MatchTableTest, EnabledTableIsMadeOnce)
{
    WOR_fn_vInitMatchTable(m_pState);
    void* pShares = m_pState->m_pMatchShares;
    ASSERT_NE(pShares, nullptr);
    ASSERT_NE(m_pState->m_pMatchInstances, nullptr);
    ASSERT_NE(WOR_fn_pAddShareRecord(m_pState), nullptr);
    WOR_fn_vInitMatchTable(m_pState);  // already made: keeps its records
    EXPECT_EQ(m_pState->m_pMatchShares, pShares);
    EXPECT_EQ(m_pState->m_ulMatchShareCount, 1u);
}

TEST_F(MatchTableTest, ChainOfInstancesFindsShareOfFirstModel)
{
    WOR_fn_vInitMatchTable(m_pState);
    GAO_st_GameObject* pModel = New();
    GAO_st_GameObject* pMid = New();
    GAO_st_GameObject* pLeaf = New();
    GAO_st_GameObject* pLoose = New();
    WOR_st_MatchShare* pShare = WOR_fn_pAddShareRecord(m_pState);
    pShare->m_pstModel = pModel;
    AddInstance(pMid, pModel);
    AddInstance(pLeaf, pMid);
    // The table holds its own references, dropped by the release; one more
    // each keeps the objects alive for the checks.
    pModel->m_uwRefCount += 3;
    // pModel stands in the share and in one instance record, and pMid in both instance records, so
    // each needs 2 references plus the extra one. pLeaf stands in one record and needs 1 plus 1.
    pMid->m_uwRefCount += 3;
    pLeaf->m_uwRefCount += 2;
    EXPECT_EQ(WOR_fn_pFindMatch(m_pState, pModel), pShare);
    // The lookup goes from pLeaf to pMid to pModel, which is the one that has the share.
    EXPECT_EQ(WOR_fn_pFindMatch(m_pState, pLeaf), pShare);
    EXPECT_EQ(WOR_fn_pFindMatch(m_pState, pLoose), nullptr);

    const u16 uwModelRefs = pModel->m_uwRefCount;
    const u16 uwLeafRefs = pLeaf->m_uwRefCount;
    WOR_fn_vDeinitMatchTable(m_pState);
    EXPECT_EQ(pModel->m_uwRefCount, uwModelRefs - 2);
    EXPECT_EQ(pLeaf->m_uwRefCount, uwLeafRefs - 1);
    EXPECT_EQ(m_pState->m_pMatchShares, nullptr);
    EXPECT_EQ(m_pState->m_ucMatchMade, 0);
}

TEST_F(MatchTableTest, LoopingChainEnds)
{
    WOR_fn_vInitMatchTable(m_pState);
    GAO_st_GameObject* pA = New();
    GAO_st_GameObject* pB = New();
    // The two records point at each other and no share exists, so a lookup that followed links
    // without a limit would never return.
    AddInstance(pA, pB);
    AddInstance(pB, pA);
    EXPECT_EQ(WOR_fn_pFindMatch(m_pState, pA), nullptr);
    m_pState->m_ulMatchInstanceCount = 0;  // the objects are not counted references here
}

TEST(DeferredTextures, QueuedAtFrame10IsReleasedAt14Not13)
{
    WOR_st_DeferredTextureList stList{};
    // A texture object without a device texture, held by the two queued
    // releases and the test.
    TEX_st_Texture* pTexture = TEX_fn_pstCreateEmptyTexture();
    ASSERT_NE(pTexture, nullptr);
    pTexture->m_uwRefCount = 3;
    stList.m_ulCurrentFrame = 10;
    ASSERT_TRUE(WOR_fn_bQueueTextureRelease(&stList, pTexture));
    stList.m_ulCurrentFrame = 11;
    ASSERT_TRUE(WOR_fn_bQueueTextureRelease(&stList, pTexture));
    // An entry is released once four frames have passed: at 13 the first is 3 frames old and
    // stays, at 14 it is 4 and goes. The second, queued at 11, follows at 15.
    for (u32 ulFrame = 10; ulFrame <= 13; ++ulFrame) {
        stList.m_ulCurrentFrame = ulFrame;
        WOR_fn_vReleaseDeferredTexturesOf(&stList);
        EXPECT_EQ(stList.m_ulCount, 2u) << ulFrame;
    }
    stList.m_ulCurrentFrame = 14;
    WOR_fn_vReleaseDeferredTexturesOf(&stList);
    ASSERT_EQ(stList.m_ulCount, 1u);
    EXPECT_EQ(stList.m_astEntries[0].m_ulFrame, 11u);  // the last took its place
    EXPECT_EQ(pTexture->m_uwRefCount, 2);
    stList.m_ulCurrentFrame = 15;
    WOR_fn_vReleaseDeferredTexturesOf(&stList);
    EXPECT_EQ(stList.m_ulCount, 0u);
    EXPECT_EQ(pTexture->m_uwRefCount, 1);
    TEX_fn_vReleaseTexture(pTexture);
}

TEST(DeferredTextures, FullListRefusesAndHighFrameNumbersDoNotWrap)
{
    WOR_st_DeferredTextureList stList{};
    // This address is not a real texture, so the test only works as long as no entry comes due.
    auto* pTexture = reinterpret_cast<TEX_st_Texture*>(&stList);
    stList.m_ulCurrentFrame = 0xFFFFFFFEu;
    for (u32 i = 0; i < WOR_C_ulDeferredTextures; ++i)
        ASSERT_TRUE(WOR_fn_bQueueTextureRelease(&stList, pTexture));
    EXPECT_FALSE(WOR_fn_bQueueTextureRelease(&stList, pTexture));
    // One frame has passed since the entries were queued. Adding 4 to 0xFFFFFFFE in 32 bits would
    // wrap to 2, and a comparison against that would release the whole list at once.
    stList.m_ulCurrentFrame = 0xFFFFFFFFu;
    WOR_fn_vReleaseDeferredTexturesOf(&stList);
    EXPECT_EQ(stList.m_ulCount, WOR_C_ulDeferredTextures);
}

}  // namespace
}  // namespace kova_test
