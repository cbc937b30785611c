#pragma once
// Fixture of the world-object tests: a fresh game-object store and a main
// world made current. Objects made with Held() keep one reference of the
// test's own, as the world's table of all objects would; the world's tables
// and then those references are released afterwards.
#include "engine/world/wor_objects.h"
#include "engine/world/wor_world.h"
#include "tests/engine/world/gao_fixture.h"
#include "tests/engine/world/token_viewports.h"

#include <gtest/gtest.h>

#include <vector>

namespace kova_test {


class WorldObjectsTest : public GaoTest {
protected:
    void SetUp() override
    {
        GaoTest::SetUp();
        WOR_fn_vSetViewportSeam(&kTokenViewports);
        m_pWorld = WOR_fn_pstCreateWorld(0);
        ASSERT_NE(m_pWorld, nullptr);
        WOR_g_CurrentWorld = m_pWorld;
    }
    void TearDown() override
    {
        WOR_g_CurrentWorld = nullptr;
        WOR_fn_vFreeObjectTables(m_pWorld, 0);
        WOR_fn_vDestroyWorld(m_pWorld);
        for (GAO_st_GameObject* p : m_apHeld)
            GAO_fn_lRelease(p, 0);
        WOR_fn_vSetViewportSeam(nullptr);
        GaoTest::TearDown();
    }
    GAO_st_GameObject* Held(u32 ulFlags = 0)
    {
        GAO_st_GameObject* p = New(ulFlags);
        EXPECT_NE(p, nullptr);
        if (!p)
            return nullptr;
        p->m_uwRefCount = 1;
        m_apHeld.push_back(p);
        return p;
    }
    static u32 Live(const WOR_st_SlotTable& t) { return t.m_ulCount - t.m_ulFreeCount; }

    WOR_st_World* m_pWorld = nullptr;
    std::vector<GAO_st_GameObject*> m_apHeld;
};

}  // namespace kova_test
