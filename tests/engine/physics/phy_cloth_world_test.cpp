// A world switch reaches the cloth pool through the world's physics calls:
// it releases the cloths only once the task "Verlet" has run since the last
// reset, and empties the pool for the new world either way.
#include "engine/physics/phy_cloth.h"
#include "engine/physics/phy_connect.h"
#include "engine/world/requests_fixture.h"

namespace kova_test {
namespace {

class ClothWorldSwitch : public RequestTest {
protected:
    void SetUp() override
    {
        PHY_fn_vConnect();
        RequestTest::SetUp();
        PHY_fn_vInitClothPool();
    }
    void TearDown() override
    {
        PHY_fn_vReleaseAllCloth();
        PHY_fn_vInitClothPool();
        RequestTest::TearDown();
    }
    void Switch()
    {
        ASSERT_EQ(WOR_fn_lRequestWorldSwitch(kMainA, 0, 0), WOR_C_lRequestAccepted);
        WOR_fn_vServiceWorldRequests();
    }
};

TEST_F(ClothWorldSwitch, ReleasesClothsOnlyWhenTheTaskRanSinceTheLastReset)
{
    PlaceCurrent();
    PHY_st_ClothPool* pool = PHY_fn_pstGetClothPool();
    PHY_st_Cloth* c = PHY_fn_pstGetCloth(PHY_fn_lCreateCloth(2, nullptr, 2, 0, 0));
    ASSERT_NE(c, nullptr);

    // The task never ran in this world: the cloth keeps its points, the
    // pool starts over.
    Switch();
    EXPECT_EQ(c->m_ucReleased, 0);
    EXPECT_EQ(c->m_ucPointCount, 4);
    EXPECT_EQ(pool->m_ucUsedHead, PHY_C_ucClothNone);
    EXPECT_EQ(pool->m_ucFreeHead, 0);

    c = PHY_fn_pstGetCloth(PHY_fn_lCreateCloth(2, nullptr, 2, 0, 0));
    ASSERT_NE(c, nullptr);
    PHY_fn_vTaskVerlet(0.0f);
    ASSERT_EQ(pool->m_ucStarted, 1);
    Switch();
    EXPECT_EQ(c->m_ucReleased, 1);
    EXPECT_EQ(c->m_ucPointCount, 0);
    EXPECT_EQ(pool->m_ucStarted, 0);
    EXPECT_EQ(pool->m_ucUsedHead, PHY_C_ucClothNone);
}

}  // namespace
}  // namespace kova_test
