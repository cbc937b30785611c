// The data-cell door remembers the last block it measured on each thread,
// while any thread may free blocks (which changes the blocks' generation):
// two threads read their own blocks through the door while a third frees and
// makes blocks, and each thread's door keeps taking its own block, never
// another thread's.
#include "engine/ai/ai_interpreter.h"
#include "trov/core/trov_cell.h"
#include "trov/core/trov_memory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

TEST(AI_ScriptDataTsan, EachThreadsDoorTakesItsOwnBlockWhileAnotherFreesBlocks)
{
    std::atomic<bool> bDone{false};
    std::thread oFreeing([&] {
        while (!bDone.load(std::memory_order_relaxed)) {
            void* p = ENG_fn_pAlignedAlloc16(48);
            ENG_fn_vAlignedFree16(p);
        }
    });
    std::vector<std::thread> readers;
    std::atomic<u32> ulWrong{0};
    for (int t = 0; t < 2; ++t)
        readers.emplace_back([&] {
            auto* pOwn = static_cast<u8*>(ENG_fn_pAlignedAlloc16(64));
            const u32 ulCell = Trov::PointerToCell(pOwn);
            for (int i = 0; i < 20000; ++i)
                if (AI_fn_pucScriptData(nullptr, ulCell + u32(i % 4) * 4, 12, false) != pOwn + (i % 4) * 4)
                    ulWrong.fetch_add(1, std::memory_order_relaxed);
            ENG_fn_vAlignedFree16(pOwn);
        });
    for (std::thread& r : readers)
        r.join();
    bDone.store(true, std::memory_order_relaxed);
    oFreeing.join();
    EXPECT_EQ(ulWrong.load(), 0u);
}

}  // namespace
