// The registry of blocks the AI layer hands scripts as data, and the write
// door that asks it: a block is script data from its making to its freeing,
// for the bytes it was made with, and never again once freed - also when its
// slot is handed on to a live block of the engine's own, which no sanitizer
// tells apart from the freed one.
#include "engine/ai/ai_script_data.h"

#include <sys/mman.h>

#include <cstring>
#include <functional>
#include <vector>

#include "engine/ai/ai_interpreter.h"
#include "engine/ai/ai_string_pool.h"
#include "engine/ai/ai_text_read.h"
#include "tests/common/low_pages.h"
#include "trov/core/trov_cell.h"
#include "trov/core/trov_memory.h"

#include <gtest/gtest.h>

namespace kova_test {
namespace {

TEST(ScriptData, ABlockMeasuresTheBytesItWasMadeWithUntilItIsFreed)
{
    auto* p = static_cast<u8*>(AI_fn_pvNewScriptData(20));
    ASSERT_NE(p, nullptr);
    struct Case {
        u32 ulOffset;
        bool bHeld;
        u64 ullRoom;
    };
    const Case cases[] = {{0, true, 20}, {7, true, 13}, {19, true, 1}, {20, false, 0}, {4096, false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ulOffset);
        u64 ullRoom = 99;
        EXPECT_EQ(AI_fn_bScriptDataRoom(p + c.ulOffset, &ullRoom), c.bHeld);
        EXPECT_EQ(ullRoom, c.ullRoom);
    }
    u64 ullRoom = 0;
    EXPECT_FALSE(AI_fn_bScriptDataRoom(p - 1, &ullRoom));
    AI_fn_vFreeScriptData(p);
    EXPECT_FALSE(AI_fn_bScriptDataRoom(p, &ullRoom));
    AI_fn_vFreeScriptData(nullptr);
}

// Bytes past what a block was made with are no script's to read, from
// wherever the read begins: a cell naming a place in the block's slot past
// its end measures no room, in every build's allocator (outside the
// sanitized build the slot runs past the asked size).
TEST(ScriptData, ReadsFromPastTheBlocksEndMeasureNoRoom)
{
    auto* p = static_cast<u8*>(AI_fn_pvNewScriptData(20));
    ASSERT_NE(p, nullptr);
    for (u32 ulOffset : {20u, 24u, 31u}) {
        SCOPED_TRACE(ulOffset);
        u64 ullRoom = 0;
        if (AI_fn_bMeasuredRoom(p + ulOffset, &ullRoom, false)) {
            EXPECT_EQ(ullRoom, 0u);
        }
    }
    AI_fn_vFreeScriptData(p);
}

// A freed block of script data whose slot the engine hands on to a record of
// its own: the record is a live arena block, readable through a cell, but a
// write through one is refused, as it is for any block of the engine's.
TEST(ScriptData, AFreedBlockWhoseSlotTheEngineTookIsNotWritten)
{
    void* pFreed = AI_fn_pvNewScriptData(64);
    ASSERT_NE(pFreed, nullptr);
    AI_fn_vFreeScriptData(pFreed);
    std::vector<void*> taken;
    void* pRecord = nullptr;
    for (u32 i = 0; i < 4096 && !pRecord; ++i) {
        void* p = ENG_fn_pAlignedAlloc16(64);
        ASSERT_NE(p, nullptr);
        if (p == pFreed)
            pRecord = p;
        else
            taken.push_back(p);
    }
    ASSERT_EQ(pRecord, pFreed) << "the allocator hands the freed slot on";
    for (void* p : {pRecord, static_cast<void*>(static_cast<u8*>(pRecord) + 8)}) {
        u64 ullRoom = 0;
        EXPECT_FALSE(AI_fn_bScriptDataRoom(p, &ullRoom));
        EXPECT_FALSE(AI_fn_bMeasuredRoom(p, &ullRoom, true)) << "never written";
        EXPECT_TRUE(AI_fn_bMeasuredRoom(p, &ullRoom, false)) << "read as any live block";
    }
    ENG_fn_vAlignedFree16(pRecord);
    for (void* p : taken)
        ENG_fn_vAlignedFree16(p);
}

// The door that takes a script's cells as data remembers the last block it
// measured, so a call on the same block again is cheap: a block that went
// since (freed, its slot handed to a record of the engine's, a pool run
// released, the module's text area given up) is refused at the same cell,
// though the door took it just before.
TEST(ScriptData, TheDoorNeverTakesABlockThatWentSinceItLastTookIt)
{
    ASSERT_TRUE(AI_fn_bCreateStringPool());
    void* pPage = MapLowPages(4096);
    ASSERT_NE(pPage, nullptr);
    std::memcpy(pPage, "module text", 12);
    std::vector<void*> taken;
    struct Case {
        const char* name;
        bool bWritten;
        std::function<void*()> make;    // a block the door takes
        std::function<void(void*)> go;  // it goes
    };
    const Case cases[] = {
        {"script data freed", true, [] { return AI_fn_pvNewScriptData(64); }, [](void* p) { AI_fn_vFreeScriptData(p); }},
        {"script data freed, its slot a record of the engine's", true, [] { return AI_fn_pvNewScriptData(64); },
         [&](void* p) {
             AI_fn_vFreeScriptData(p);
             for (u32 i = 0; i < 4096; ++i) {
                 taken.push_back(ENG_fn_pAlignedAlloc16(64));
                 if (taken.back() == p)
                     return;
             }
             ADD_FAILURE() << "the allocator hands the freed slot on";
         }},
        {"a pool run released", true, [] { return static_cast<void*>(AI_fn_szNewTempString("abcdefghijk")); },
         [](void* p) { AI_fn_vFreeTempString(p); }},
        {"the module's text area given up", false,
         [&] { return AI_fn_bSetModuleTexts(pPage, 4096) ? pPage : nullptr; },
         [](void*) { AI_fn_bSetModuleTexts(nullptr, 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        void* p = c.make();
        ASSERT_NE(p, nullptr);
        const u32 ulCell = Trov::PointerToCell(p);
        ASSERT_EQ(AI_fn_pucScriptData(nullptr, ulCell, 12, c.bWritten), p);
        ASSERT_EQ(AI_fn_pucScriptData(nullptr, ulCell + 4, 8, c.bWritten), static_cast<u8*>(p) + 4) << "taken again";
        c.go(p);
        EXPECT_EQ(AI_fn_pucScriptData(nullptr, ulCell, 12, c.bWritten), nullptr);
        EXPECT_EQ(AI_fn_pucScriptData(nullptr, ulCell + 4, 8, c.bWritten), nullptr);
    }
    for (void* p : taken)
        ENG_fn_vAlignedFree16(p);
    munmap(pPage, 4096);
    AI_fn_vFreeStringPool();
}

}  // namespace
}  // namespace kova_test
