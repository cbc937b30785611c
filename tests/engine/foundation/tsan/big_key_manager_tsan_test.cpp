// Linking a pack in grows the key manager's tables on the AI task while
// loaders and the draw task look objects up by index and by address: every
// look-up meets the growth under the table's lock.
#include "engine/foundation/big_key_manager.h"
#include "engine/foundation/big_packs.h"
#include "engine/foundation/loa_loader.h"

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

// A pack linked in on the AI task appends its keys and sorts the key table
// while the draw task and loaders turn keys into indexes and indexes into
// objects (a font by its key, a world by its key). A key asked for its object
// of a type in one step must name its own object throughout: the keys the
// pack brings sort before the loaded one, so every link moves its index (a
// key turned into an index and the index into an object in two steps may
// straddle a link, so only the reads themselves are checked there).
TEST(KeyManagerTsan, AKeyNamesItsObjectWhilePacksAreLinkedIn)
{
    constexpr u32 kLinks = 400;
    constexpr BIG_Key kLoaded = 0x7FFF0000;
    BIG_fn_vCreate();
    BIG_cl_KeyManager* poKeys = BIG_fn_poGetKeyManager();
    ASSERT_NE(poKeys, nullptr);
    const BIG_st_KeyEntry stLoaded = {0, kLoaded, 0};
    ASSERT_TRUE(poKeys->bAppendEntries(&stLoaded, 1));
    int iObject = 0;
    ASSERT_TRUE(BIG_fn_bSetLoadedObject(0, &iObject));
    const LOA_TypeId uwType = BIG_fn_uwGetKeyType(kLoaded);
    auto* poPack = new BIG_cl_KeyManager;

    std::atomic<bool> bDone{false};
    std::atomic<u32> ulWrong{0};
    std::thread oReader([&] {
        while (!bDone.load()) {
            if (BIG_fn_pGetObjectOfKey(kLoaded, uwType) != &iObject)
                ulWrong.fetch_add(1);
            const s32 lIndex = BIG_fn_lKeyToIndex(kLoaded);
            (void)poKeys->uwGetIndexType(lIndex);
            (void)poKeys->pGetObject(lIndex);
            (void)BIG_fn_ulIndexToKey(lIndex);
        }
    });
    u32 ulLinked = 0;
    for (u32 i = 1; i <= kLinks; ++i) {
        const BIG_st_KeyEntry st = {0, kLinks + 1 - i, 0};
        if (poPack->bAppendEntries(&st, 1)) {
            BIG_fn_ulLinkPack(poPack, 0);
            ++ulLinked;
        }
    }
    bDone.store(true);
    oReader.join();
    EXPECT_EQ(ulLinked, kLinks);
    EXPECT_EQ(ulWrong.load(), 0u);
    EXPECT_EQ(poKeys->ulGetCount(), kLinks + 1);
    delete poPack;
    BIG_fn_vDestroy();
}

// The load thread asks for a loaded key, locates an entry's data and opens
// an entry for its load callback while the AI task links packs in, each link
// freeing the key table for a larger one. Every read of an entry is a copy
// taken under the table's lock: one read through a pointer into the table
// meets the free. The loaded key sorts before every linked one, so its index
// stays 0 and each answer can be checked.
TEST(KeyManagerTsan, TheLoadThreadReadsEntriesWhilePacksAreLinkedIn)
{
    constexpr u32 kLinks = 400;
    constexpr BIG_Key kLoaded = 0x10;
    constexpr u32 kPosition = 0x40;
    BIG_fn_vCreate();
    BIG_cl_KeyManager* poKeys = BIG_fn_poGetKeyManager();
    ASSERT_NE(poKeys, nullptr);
    ASSERT_NE(LOA_fn_pGetLoader(), nullptr);
    const BIG_st_KeyEntry stLoaded = {kPosition, kLoaded, 8};
    ASSERT_TRUE(poKeys->bAppendEntries(&stLoaded, 1));
    int iObject = 0;
    ASSERT_TRUE(BIG_fn_bSetLoadedObject(0, &iObject));
    auto* poPack = new BIG_cl_KeyManager;

    std::atomic<bool> bDone{false};
    std::atomic<u32> ulWrong{0};
    std::atomic<u32> ulReads{0};
    std::thread oLoadThread([&] {
        while (!bDone.load()) {
            void* pSlot = nullptr;
            if (!LOA_fn_bResolveReference(kLoaded, &pSlot, 0) || pSlot != &iObject)
                ulWrong.fetch_add(1);
            const BIG_st_EntryPosition stAt = BIG_fn_llGetEntryPosition(0);
            if (stAt.m_lFile != -1 || stAt.m_ulPosition != kPosition)
                ulWrong.fetch_add(1);
            // No raw bytes were handed over: nothing to read, whatever the
            // entry says.
            if (BIG_fn_ulOpenEntry(0) != 0)
                ulWrong.fetch_add(1);
            ulReads.fetch_add(1);
        }
    });
    while (ulReads.load() == 0)
        std::this_thread::yield();
    u32 ulLinked = 0;
    for (u32 i = 1; i <= kLinks; ++i) {
        const BIG_st_KeyEntry st = {0, 0x1000 + i, 0};
        if (poPack->bAppendEntries(&st, 1)) {
            BIG_fn_ulLinkPack(poPack, 0);
            ++ulLinked;
        }
    }
    bDone.store(true);
    oLoadThread.join();
    EXPECT_EQ(ulLinked, kLinks);
    EXPECT_GT(ulReads.load(), 0u);
    EXPECT_EQ(ulWrong.load(), 0u);
    EXPECT_EQ(poKeys->ulGetCount(), kLinks + 1);
    EXPECT_EQ(BIG_fn_ulIndexToKey(0), kLoaded);
    delete poPack;
    BIG_fn_vDestroy();
}

}  // namespace
