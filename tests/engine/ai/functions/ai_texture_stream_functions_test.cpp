// The texture-streaming functions through the typed call: the manager's
// start values, the settings they write, and the purge of the batch list by
// the age of each id's last bind.
#include "engine/ai/functions/ai_texture_stream_functions.h"

#include "engine/graphicdxkit/tex_texture_manager.h"
#include "tests/engine/ai/functions/ai_engine_call.h"

#include <vector>

namespace kova_test {
namespace {

constexpr u8 W = AI_C_ucKindWord;

// Frees the id table after the manager, the reverse of the order they are made in. Both are made
// afresh for each test, so stamps, limits and lists do not carry over from one test to the next.
class TexStreamFunctions : public EngineCallTest {
protected:
    void SetUp() override
    {
        EngineCallTest::SetUp();
        m_pstIds = TEX_fn_pstCreateTextureIdTable();
        m_pstManager = TEX_fn_pstCreateTextureManager();
        ASSERT_NE(m_pstIds, nullptr);
        ASSERT_NE(m_pstManager, nullptr);
    }
    void TearDown() override
    {
        TEX_fn_vFreeTextureManager(m_pstManager);
        TEX_fn_vFreeTextureIdTable(m_pstIds);
        EngineCallTest::TearDown();
    }
    // Ids of the batch list, each last bound at its stamp.
    std::vector<u16> Batch(const std::vector<u32>& aulStamps)
    {
        std::vector<u16> ids;
        for (u32 ulStamp : aulStamps) {
            const u16 uw = TEX_fn_uwAllocTextureId();
            // Set before the move, so that the id goes into the batch list carrying this stamp.
            // The manager is left at the last stamp of the list, so a test sets its own current
            // stamp afterwards.
            m_pstManager->m_ulStamp = ulStamp;
            TEX_fn_vMoveIdToList(uw, TEX_C_ucBatchList);
            ids.push_back(uw);
        }
        return ids;
    }
    // Follows the next links from the list's head until TEX_C_uwNoTextureId, so the ids come out
    // head first. A move puts an id at the head, which makes the last one moved the first one
    // here.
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
};

TEST_F(TexStreamFunctions, ANewManagerAnswersItsStartValues)
{
    Call().ExpectAnswers({{2581, W, {}, 1}, {2573, W, {}, 4}, {2577, W, {}, 16}, {2589, W, {}, 0}, {2575, W, {}, 0}});
}

TEST_F(TexStreamFunctions, SettersStoreWhatTheGettersAnswer)
{
    struct Case {
        u16 uwSet, uwGet;
        u32 ulValue;
    };
    for (const Case& c : {Case{2572, 2573, 9}, Case{2580, 2581, 0}, Case{2576, 2577, u32(-3)}, Case{2588, 2589, 77},
                          Case{2574, 2575, 0x12345678}}) {
        Call()(c.uwSet, W, {c.ulValue});
        EXPECT_EQ(Call()(c.uwGet, W, {}).Word(), c.ulValue) << c.uwSet;
    }
    // The stamp-on-bind switch keeps the low byte of its cell.
    Call()(2580, W, {0x101});
    // The loop above left the switch at 0, so the 1 comes from this write: 0x101 cut to its low
    // byte.
    EXPECT_EQ(m_pstManager->m_bUseIds, 1);
}

TEST_F(TexStreamFunctions, PurgeMovesIdsOlderThanTheAgeLimitToListZero)
{
    // At stamp 100 the ages are 5, 4 and 3. The start limit is 4, so 95 goes and 96, at exactly
    // the limit, stays.
    const std::vector<u16> ids = Batch({95, 96, 97});
    m_pstManager->m_ulStamp = 100;
    Call()(2583, W, {});
    EXPECT_EQ(List(TEX_C_ucBatchList), (std::vector<u16>{ids[2], ids[1]}));
    EXPECT_EQ(List(0), (std::vector<u16>{ids[0]}));
    EXPECT_EQ(m_pstIds->m_astEntries[ids[0]].m_ucList, 0);
}

TEST_F(TexStreamFunctions, AgeLimitZeroKeepsOnlyIdsBoundThisFrame)
{
    const std::vector<u16> ids = Batch({98, 99, 100});
    m_pstManager->m_ulStamp = 100;
    Call()(2572, W, {0});
    Call()(2583, W, {});
    EXPECT_EQ(List(TEX_C_ucBatchList), (std::vector<u16>{ids[2]}));
    // The purge meets stamp 99 before 98, and each move goes to the head, so the older id ends up
    // in front.
    EXPECT_EQ(List(0), (std::vector<u16>{ids[0], ids[1]}));
}

TEST_F(TexStreamFunctions, AnEmptyBatchListChangesNothing)
{
    const u16 uw = TEX_fn_uwAllocTextureId();
    TEX_fn_vMoveIdToList(uw, 1);
    m_pstManager->m_ulStamp = 100;
    Call()(2583, W, {});
    EXPECT_EQ(List(1), (std::vector<u16>{uw}));
    EXPECT_TRUE(List(0).empty());
    EXPECT_TRUE(List(TEX_C_ucBatchList).empty());
}

TEST_F(TexStreamFunctions, WithoutAManagerTheyAnswerZeroAndChangeNothing)
{
    TEX_fn_vFreeTextureManager(m_pstManager);
    // Cleared so that TearDown does not free the same manager a second time.
    m_pstManager = nullptr;
    Call()(2572, W, {9});
    Call()(2583, W, {});
    // These three start at 4, 1 and 16 with a manager, so a 0 here can only come from its absence.
    Call().ExpectAnswers({{2573, W, {}, 0}, {2581, W, {}, 0}, {2577, W, {}, 0}});
}

}  // namespace
}  // namespace kova_test
