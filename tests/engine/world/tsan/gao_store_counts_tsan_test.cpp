// Scripts on the AI task hold and let go of objects while the other tasks
// of the frame do the same: no holder is lost, a full count still refuses,
// and only the last release frees.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "engine/world/gao_object.h"
#include "engine/world/gao_store.h"

namespace {

TEST(GameObjectCountsTsan, TasksHoldAndLetGoOfOneObjectTogether)
{
    GAO_fn_vInitStore();
    struct Case {
        const char* what;
        u16 uwStart;
    };
    const Case cases[] = {{"room for every holder", 1}, {"a few below full", 0xFFFF - 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GAO_st_GameObject* o = GAO_fn_pstNewGameObject();
        ASSERT_NE(o, nullptr);
        o->m_uwRefCount = c.uwStart;
        constexpr int kThreads = 4, kRounds = 2000;
        std::vector<std::thread> vTasks;
        for (int t = 0; t < kThreads; ++t)
            vTasks.emplace_back([o] {
                for (int i = 0; i < kRounds; ++i)
                    if (GAO_fn_bHoldObject(o))
                        GAO_fn_lRelease(o, 0);
            });
        for (std::thread& t : vTasks)
            t.join();
        EXPECT_TRUE(GAO_fn_bIsValidObject(o));
        EXPECT_EQ(o->m_uwRefCount, c.uwStart) << "every holder taken was given back once";
        o->m_uwRefCount = 1;
        GAO_fn_lRelease(o, 0);
        EXPECT_FALSE(GAO_fn_bIsValidObject(o));
    }
    GAO_fn_vFreeStore();
}

}  // namespace
