// The registry of blocks the AI layer hands scripts as data, and the write
// door that asks it: a block is script data from its making to its freeing,
// for the bytes it was made with, and never again once freed - also when its
// slot is handed on to a live block of the engine's own, which no sanitizer
// tells apart from the freed one.
#include "engine/ai/ai_script_data.h"
#include "engine/ai/ai_text_read.h"
#include "trov/core/trov_memory.h"

#include <gtest/gtest.h>

#include <vector>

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

}  // namespace
}  // namespace kova_test
