// The saved-game functions through the typed call: every status without a
// container, the save-information record of the service's current slot,
// sizes and dates, a save and read of the container itself that brings the
// streams back in the order written, and reads that never answer stale data.
#include "engine/ai/functions/ai_save_data_functions.h"

#include "engine/foundation/sav_save_data.h"
#include "engine/foundation/sav_slot.h"
#include "tests/engine/ai/functions/ai_save_fixture.h"

#include <string>

namespace kova_test {
namespace {

using E = EngineCall;
constexpr u8 W = AI_C_ucKindWord;

class SaveDataFunctions : public SaveFunctionsTest {
protected:
    void TearDown() override
    {
        SAV_fn_vDestroySaveData();
        SAV_fn_vDestroySaveService();
        SaveFunctionsTest::TearDown();
    }
};

TEST_F(SaveDataFunctions, WithoutAContainerEveryStatusIsFive)
{
    ASSERT_EQ(SAV_fn_pGetSaveData(), nullptr);
    Call().ExpectAnswers({
        {3192, W, {0}, 5},
        {3193, W, {0}, 5},
        {3194, W, {0}, 5},
        {3196, W, {0, E::PoolString("a"), 1}, 5},
        {3198, W, {0, E::PoolString("a"), E::Float(1.0f)}, 5},
        {3199, W, {0, 0, Wide(u"n"), Wide(u"c"), 0, 0}, 5},
        {3201, W, {100, 1}, 5},
        {3202, W, {0, 0}, 5},
        {3203, W, {1}, 5},
        {3204, W, {}, 5},
        {3210, W, {0, 0, Wide(u"n"), Wide(u"c"), 0, 0}, 5},
        {3211, W, {0}, 5},
        {3212, W, {0}, 5},
        {3231, W, {7}, 5},
        {3235, W, {7}, 5},
        // Readings answer their neutral values.
        {3195, W, {0, E::PoolString("a"), 9}, 0},
        {3197, W, {0, E::PoolString("a"), E::Float(2.0f)}, E::Float(0.0f)},
        {3205, W, {E::Int(-1), 0}, 0},
        {3206, W, {E::Int(-1)}, 0},
        {3220, W, {}, 0},
        {3221, W, {}, 0},
        {3225, W, {}, 0},
    });
    EXPECT_EQ(Text(Call()(3207, W, {E::Int(-1)}).Word()), u"");
    MTH_st_Vector3* pVector = Call().Vector(1, 2, 3);
    Call()(3223, W, {E::Cell(pVector)});
    EXPECT_EQ(pVector->x, 0.0f);
    EXPECT_EQ(pVector->z, 0.0f);
    MTH_st_Matrix stOnes{};
    stOnes.m[2][1] = 1.0f;
    MTH_st_Matrix* pMatrix = Call().Matrix(stOnes);
    Call()(3224, W, {E::Cell(pMatrix)});
    EXPECT_EQ(pMatrix->m[2][1], 0.0f);
}

TEST_F(SaveDataFunctions, NamedValuesBelongToTheServicesCurrentSlot)
{
    ASSERT_NE(SAV_fn_pCreateSaveData(), nullptr);
    // No service: no record to keep values in.
    Call().ExpectAnswers({
        {3196, W, {0, E::PoolString("lives"), 3}, 25},
        {3192, W, {0}, 25},
        {3193, W, {0}, 25},
        {3195, W, {0, E::PoolString("lives"), 9}, 9},
        {3201, W, {100, 1}, 5},
    });
    ASSERT_NE(SAV_fn_pCreateSaveService(), nullptr);
    Call().ExpectAnswers({
        {3194, W, {2}, 1},
        {3196, W, {3, E::PoolString("lives"), 3}, 25},  // not the current slot
        {3196, W, {2, E::PoolString("lives"), 3}, 1},
        {3198, W, {2, E::PoolString("speed"), E::Float(1.5f)}, 1},
        {3195, W, {2, E::PoolString("lives"), 9}, 3},
        {3195, W, {2, E::PoolString("other"), 9}, 9},
        {3195, W, {3, E::PoolString("lives"), 9}, 9},
        {3197, W, {2, E::PoolString("speed"), E::Float(0.0f)}, E::Float(1.5f)},
        // Sizes: both at least 1.
        {3201, W, {0, 1}, 7},
        {3201, W, {100, 0}, 7},
        {3201, W, {E::Int(-5), 1}, 7},
        {3201, W, {1 << 20, 1}, 1},
    });
    EXPECT_EQ(SAV_fn_pGetSaveService()->ulGetMaximumSize(), 1u << 20);
}

TEST_F(SaveDataFunctions, TheContainerItselfKeepsTheStreamsThroughASaveAndARead)
{
    SAV_cl_SaveData* poContainer = SAV_fn_pCreateSaveData();
    ASSERT_NE(poContainer, nullptr);
    EXPECT_EQ(Text(Call()(3207, W, {E::Int(-1)}).Word()), u"0000-00-00T00:00:00Z");

    Call().ExpectAnswers({
        {3231, W, {7}, 1},
        {3233, W, {E::Cell(Call().Vector(1.5f, -2.0f, 3.0f))}, 1},
        {3235, W, {9}, 1},
    });
    // Nothing is read while writing.
    EXPECT_EQ(Call()(3221, W, {}).Int(), 0);
    EXPECT_EQ(Call()(3220, W, {}).Word(), 0u);
    EXPECT_EQ(Call()(3199, W, {E::Int(-1), 41, Wide(u"n"), Wide(u"c"), 0, 77}).Int(), 1);
    EXPECT_EQ(Call()(3211, W, {E::Int(-1)}).Int(), 1);
    // The world's load after the read turns the container to reading.
    ASSERT_EQ(poContainer->lApplyLoaded(m_oWorld.pWorld()), 1);
    EXPECT_EQ(Call()(3220, W, {}).Word(), 1u);
    Call().ExpectAnswers({{3206, W, {E::Int(-1)}, 41}, {3205, W, {E::Int(-1), 0}, 77}});

    EXPECT_EQ(Call()(3221, W, {}).Int(), 7);
    MTH_st_Vector3* pVector = Call().Vector(0, 0, 0);
    Call()(3223, W, {E::Cell(pVector)});
    EXPECT_EQ(pVector->x, 1.5f);
    EXPECT_EQ(pVector->y, -2.0f);
    EXPECT_EQ(pVector->z, 3.0f);
    EXPECT_EQ(Call()(3225, W, {}).Int(), 9);
    // Past the end: 0, and reading stops.
    EXPECT_EQ(Call()(3221, W, {}).Int(), 0);
    EXPECT_EQ(poContainer->ulGetMode(), SAV_cl_SaveData::e_ModeIdle);
    EXPECT_EQ(Call()(3225, W, {}).Int(), 0);
    EXPECT_EQ(Call()(3220, W, {}).Word(), 0u);

    Call()(3200, W, {});
    EXPECT_FALSE(poContainer->bHasData());
}

TEST_F(SaveDataFunctions, ListsNeedAServiceThatHasListed)
{
    ASSERT_NE(SAV_fn_pCreateSaveData(), nullptr);
    Call().ExpectAnswers({
        {3204, W, {}, 0},
        {3206, W, {0}, E::Int(-1)},
        {3205, W, {0, 0}, 0},
        {3211, W, {0}, 7},  // no list to name save 0
        {3212, W, {0}, 5},
        {3203, W, {1}, 5},
    });
    EXPECT_EQ(Text(Call()(3207, W, {0}).Word()), u"0000-00-00T00:00:00Z");
}

}  // namespace
}  // namespace kova_test
