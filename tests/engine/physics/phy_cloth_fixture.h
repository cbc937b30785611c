#pragma once
// The physics world started fresh with an empty cloth pool, for cloths whose
// point actors come from the world; the pool is emptied again afterwards.
#include "engine/physics/phy_cloth.h"
#include "phy_fixture.h"

class ClothWorldTest : public PhysicsWorldTest {
protected:
    void SetUp() override
    {
        PhysicsWorldTest::SetUp();
        PHY_fn_vInitClothPool();
    }
    void TearDown() override
    {
        PHY_fn_vReleaseAllCloth();
        PHY_fn_vInitClothPool();
        PhysicsWorldTest::TearDown();
    }
};
