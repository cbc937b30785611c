// Linking a pack in grows the key manager's tables on the AI task while
// loaders and the draw task look objects up by index and by address: every
// look-up meets the growth under the table's lock.
#include "engine/foundation/big_key_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

constexpr u32 kGrowths = 3000;

TEST(KeyManagerTsan, ObjectsAreLookedUpWhileTheTablesGrow)
{
    BIG_fn_vCreate();
    BIG_cl_KeyManager* poKeys = BIG_fn_poGetKeyManager();
    ASSERT_NE(poKeys, nullptr);
    const BIG_st_KeyEntry stFirst = {0, 0x100, 0};
    ASSERT_TRUE(poKeys->bAppendEntries(&stFirst, 1));
    int iObject = 0;
    ASSERT_TRUE(BIG_fn_bSetLoadedObject(0, &iObject));

    std::atomic<bool> bDone{false};
    std::atomic<u32> ulWrong{0};
    std::thread oReader([&] {
        while (!bDone.load()) {
            if (poKeys->pGetObject(0) != &iObject)
                ulWrong.fetch_add(1);
            if (BIG_fn_lGetKeyOfObject(&iObject) != 0x100)
                ulWrong.fetch_add(1);
        }
    });
    // Each growth frees the tables the reader was looking at.
    for (u32 i = 1; i <= kGrowths; ++i) {
        const BIG_st_KeyEntry st = {0, 0x100 + i, 0};
        ASSERT_TRUE(poKeys->bAppendEntries(&st, 1));
    }
    bDone.store(true);
    oReader.join();
    EXPECT_EQ(ulWrong.load(), 0u);
    EXPECT_EQ(poKeys->ulGetCount(), kGrowths + 1);
    EXPECT_TRUE(BIG_fn_bForgetObject(&iObject));
    BIG_fn_vDestroy();
}

}  // namespace
