#pragma once
// Fixture of the game-object tests: a fresh store (all slots free, the
// distance-factor table, the extended-block pool) and a rewound placeholder
// corner; everything is freed afterwards.
#include "engine/world/gao_identity.h"
#include "engine/world/gao_keyed_table.h"
#include "engine/world/gao_store.h"

#include <gtest/gtest.h>

namespace kova_test {

class GaoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GAO_fn_vInitStore();
        GAO_fn_vSetNextPlaceholderCorner(50000.0f);
    }
    void TearDown() override
    {
        GAO_fn_vFreeStore();
        GAO_fn_vFreeExtendedPool();
        GAO_fn_vSetKeySorts(nullptr);
    }

    static GAO_st_GameObject* New(u32 ulFlags = 0)
    {
        GAO_st_GameObject* p = GAO_fn_pstNewGameObject();
        if (p && ulFlags)
            GAO_fn_lChangeIdentityFlags(p, ulFlags);
        return p;
    }
};

}  // namespace kova_test
