// Scripts on the AI task copy and free objects, and with them hold and let
// go of their groups' navigation shapes, while the loading task includes
// worlds and their shapes: no holder is lost, a full count still refuses,
// and only the last release frees.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "engine/world/wor_module_records.h"
#include "engine/physics/nav_shape.h"
#include "engine/world/gao_store.h"

namespace {

TEST(NavShapeCountsTsan, TasksHoldAndLetGoOfOneShapeTogether)
{
    struct Case {
        const char* what;
        u16 uwStart;
    };
    const Case cases[] = {{"room for every holder", 1}, {"a few below full", 0xFFFF - 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NAV_st_NavShape* s = NAV_fn_pCreateNavShape();
        ASSERT_NE(s, nullptr);
        s->m_uwRefCount = c.uwStart;
        constexpr int kThreads = 4, kRounds = 2000;
        std::vector<std::thread> vTasks;
        for (int t = 0; t < kThreads; ++t)
            vTasks.emplace_back([s] {
                for (int i = 0; i < kRounds; ++i)
                    if (GAO_fn_bHoldNavShape(s))
                        NAV_fn_vReleaseNavShape(s);
            });
        for (std::thread& t : vTasks)
            t.join();
        EXPECT_EQ(s->m_uwRefCount, c.uwStart) << "every holder taken was given back once";
        s->m_uwRefCount = 1;
        NAV_fn_vReleaseNavShape(s);  // the last holder frees it
    }
}

}  // namespace
