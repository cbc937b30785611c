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
    // The readers' blocks are made before they start, and they start
    // together, so nothing orders one reader's door after the other's.
    u8* apBlocks[2] = {static_cast<u8*>(ENG_fn_pAlignedAlloc16(64)), static_cast<u8*>(ENG_fn_pAlignedAlloc16(64))};
    std::atomic<u32> ulReady{0};
    std::atomic<u32> ulWrong{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 2; ++t)
        readers.emplace_back([&, t] {
            u8* pOwn = apBlocks[t];
            const u32 ulCell = Trov::PointerToCell(pOwn);
            ulReady.fetch_add(1, std::memory_order_relaxed);
            while (ulReady.load(std::memory_order_relaxed) < 2) {
            }
            for (int i = 0; i < 20000; ++i)
                if (AI_fn_pucScriptData(nullptr, ulCell + u32(i % 4) * 4, 12, false) != pOwn + (i % 4) * 4)
                    ulWrong.fetch_add(1, std::memory_order_relaxed);
        });
    for (std::thread& r : readers)
        r.join();
    bDone.store(true, std::memory_order_relaxed);
    oFreeing.join();
    for (u8* p : apBlocks)
        ENG_fn_vAlignedFree16(p);
    EXPECT_EQ(ulWrong.load(), 0u);
}

}  // namespace
