// A key's type is what loaders and the draw task check before they take its
// object as that type, while a pack linked in on the AI task sorts new keys
// in before it. Key, type and object must be read in one step: a key turned
// into an index, and the index into a type, may straddle a link and give the
// type of the key that moved into that index.
#include "engine/foundation/big_key_manager.h"
#include "engine/foundation/big_packs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

TEST(KeyTypesTsan, AKeysTypeIsItsOwnWhilePacksAreLinkedIn)
{
    constexpr u32 kLinks = 1500;
    constexpr BIG_Key kLoaded = 0x7FFF0000;
    // The pack's keys are of a type byte no loader type has.
    constexpr u32 kPackTypeAndSize = 0xFEu << 24;
    BIG_fn_vCreate();
    BIG_cl_KeyManager* poKeys = BIG_fn_poGetKeyManager();
    ASSERT_NE(poKeys, nullptr);
    const BIG_st_KeyEntry stLoaded = {0, kLoaded, 0};
    ASSERT_TRUE(poKeys->bAppendEntries(&stLoaded, 1));
    int iObject = 0;
    ASSERT_TRUE(BIG_fn_bSetLoadedObject(0, &iObject));
    const LOA_TypeId uwType = BIG_fn_uwGetKeyType(kLoaded);
    ASSERT_NE(uwType, BIG_C_uwNoTypeIndex) << "the loaded key needs a registered type";
    auto* poPack = new BIG_cl_KeyManager;

    std::atomic<bool> bDone{false};
    std::atomic<u32> ulWrongType{0};
    std::atomic<u32> ulWrongPair{0};
    std::thread oReader([&] {
        while (!bDone.load()) {
            if (BIG_fn_uwGetKeyType(kLoaded) != uwType)
                ulWrongType.fetch_add(1);
            LOA_TypeId uwFound = 0;
            if (poKeys->pGetObjectAndTypeOfKey(kLoaded, &uwFound) != &iObject || uwFound != uwType)
                ulWrongPair.fetch_add(1);
        }
    });
    u32 ulLinked = 0;
    for (u32 i = 1; i <= kLinks; ++i) {
        const BIG_st_KeyEntry st = {0, kLinks + 1 - i, kPackTypeAndSize};
        if (poPack->bAppendEntries(&st, 1)) {
            BIG_fn_ulLinkPack(poPack, 0);
            ++ulLinked;
        }
    }
    bDone.store(true);
    oReader.join();
    EXPECT_EQ(ulLinked, kLinks);
    EXPECT_EQ(ulWrongType.load(), 0u) << "the key answered with the type of a key the pack moved into its index";
    EXPECT_EQ(ulWrongPair.load(), 0u);
    EXPECT_EQ(poKeys->ulGetCount(), kLinks + 1);
    delete poPack;
    BIG_fn_vDestroy();
}

}  // namespace
