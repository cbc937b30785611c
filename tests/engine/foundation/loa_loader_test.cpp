// The resource loader: registration tables, requests that complete at once
// or through the stream, completion records, aliases and idle callbacks.
#include "tests/engine/foundation/loa_big_fixture.h"
#include "engine/foundation/loa_loader.h"
#include "tests/common/error_log.h"

#include <cstdio>
#include <filesystem>

using KovaTools::BigFileWriter;
using KovaTools::ByteWriter;
using KovaTools::Bytes;
using KovaTools::EntryOptions;
using KovaTools::MakeEntry;
using kova_test::BigFileTest;
using kova_test::BlobObject;
using kova_test::Blobs;
using kova_test::Text;

namespace {

constexpr LOA_TypeId kBlob = 9673;

Bytes AliasOf(BIG_Key target)
{
    EntryOptions o;
    o.references = {target, 0, 0, 0};
    return MakeEntry({}, o);
}

// What the hooks and completion callbacks saw.
struct Seen {
    u32 hooks = 0;
    u32 notifies = 0;
    u32 user[4] = {};
    u32 notifiesDuringHook = 0;
    u32 endOfLoading = 0;
    u32 pendingWork = 0;
};
Seen g_seen;

void CountHook(void*, void*)
{
    ++g_seen.hooks;
}

void Notify(u32 a, u32 b, u32 c, u32 d)
{
    ++g_seen.notifies;
    g_seen.user[0] = a;
    g_seen.user[1] = b;
    g_seen.user[2] = c;
    g_seen.user[3] = d;
}

// A hook that requests a key the file does not hold.
void RefusingHook(void*, void*)
{
    ++g_seen.hooks;
    EXPECT_FALSE(LOA_fn_bRequestKey(0xDEAD, 0, nullptr));
    g_seen.notifiesDuringHook = g_seen.notifies;
}

void EndOfLoading()
{
    ++g_seen.endOfLoading;
}

u32 OneUnitOfWorkOnce()
{
    return g_seen.pendingWork++ == 0 ? 1 : 0;
}

void* NeverCalled(s32, void*, u32, u32)
{
    ADD_FAILURE() << "type 0 has no callback";
    return nullptr;
}

class LoaderTest : public BigFileTest {
protected:
    void SetUp() override
    {
        BigFileTest::SetUp();
        g_seen = {};
        LOA_fn_lRegisterType(&Blobs::Load, kBlob);
    }
    LOA_cl_Loader* Loader() { return LOA_fn_pGetLoader(); }
    void OpenSample()
    {
        BigFileWriter w;
        w.Add(0x100, kBlob, Text("hundred"));
        w.Add(0x200, kBlob, Text("two hundred"));
        w.Add(0x300, 0, AliasOf(0x200));  // untyped: an alias
        w.Add(0x400, kBlob, MakeEntry({}));
        ASSERT_TRUE(OpenMain(w));
    }
};

TEST(LoaderBuckets, BucketOfATypeId)
{
    const std::pair<LOA_TypeId, u32> cases[] = {{0, 0}, {1, 1}, {0x10, 16}, {0x1234, 54}, {4784, 58},
                                                {9673, 21}, {24050, 12}, {0xFFFF, 33}};
    for (const auto& [id, bucket] : cases)
        EXPECT_EQ(LOA_fn_ulTypeBucket(id), bucket) << id;
}

TEST_F(LoaderTest, ANinthCallbackInOneBucketIsIgnoredButListed)
{
    std::vector<LOA_TypeId> ids;
    for (u32 id = 1; ids.size() < 9; ++id)
        if (LOA_fn_ulTypeBucket(LOA_TypeId(id)) == 5)
            ids.push_back(LOA_TypeId(id));
    for (u32 i = 0; i < 8; ++i)
        EXPECT_EQ(LOA_fn_lRegisterType(&Blobs::Load, ids[i]), s32(i));
    EXPECT_EQ(LOA_fn_lRegisterType(&Blobs::Load, ids[8]), -1);
    EXPECT_FALSE(LOA_fn_bHasLoadCallback(ids[8]));
    EXPECT_TRUE(LOA_fn_bHasLoadCallback(ids[7]));
    EXPECT_GE(LOA_fn_lFindTypeIndex(ids[8]), 0);
    // Listing is unique.
    const u32 count = LOA_fn_ulGetTypeCount();
    LOA_fn_lRegisterType(&Blobs::Load, ids[0]);
    EXPECT_EQ(LOA_fn_ulGetTypeCount(), count);
}

TEST_F(LoaderTest, TypeZeroNeverLoads)
{
    LOA_fn_lRegisterType(&NeverCalled, 0);
    EXPECT_EQ(LOA_fn_pFindTypeSlot(0, Loader()->m_aastCallbacks), nullptr);
    BigFileWriter w;
    w.Add(0x10, 0, Text("typed as 0"));
    ASSERT_TRUE(OpenMain(w));
    EXPECT_FALSE(BIG_fn_bIsAlias(0));  // listed, so typed
    EXPECT_EQ(Load(0x10), nullptr);
}

// An entry whose header is refused is named by its key, as the tools name it.
TEST_F(LoaderTest, ARefusedEntryHeaderIsNamedByItsKey)
{
    BigFileWriter w;
    w.Add(0x100, kBlob, Text("hundred"));
    w.Add(0x7A5, kBlob, Bytes{2, 0, 1, 2});  // a format version newer than read
    ASSERT_TRUE(OpenMain(w));
    kova_test::ErrorLog log;
    EXPECT_EQ(Load(0x7A5), nullptr);
    ASSERT_EQ(log.Errors().size(), 1u);
    EXPECT_EQ(log.Errors()[0], "LOA: entry 0x000007A5's header refused: a format version newer than this engine reads\n");
}

TEST_F(LoaderTest, LoadedKeyWithAddReferenceRunsTheHookNotTheCallback)
{
    LOA_fn_vRegisterLoadedHook(&CountHook, kBlob);
    OpenSample();
    auto* object = AsBlob(Load(0x100));
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->m_Payload, "hundred");
    EXPECT_EQ(object->m_uwRefCount, 0);
    void* slot = nullptr;
    EXPECT_TRUE(LOA_fn_bAcquireKey(0x100, &slot, nullptr));  // completes at once
    EXPECT_EQ(slot, object);
    EXPECT_EQ(object->m_uwRefCount, 1);
    EXPECT_EQ(g_seen.hooks, 1u);
    EXPECT_EQ(Blobs::Calls(), 1u);
    EXPECT_EQ(Loader()->m_oStream.ulPendingCount(), 0u);
}

// A type without a reference hook of its own: a full count refuses the new
// holder, which gets none (as for a failed load), and the count never wraps
// to 0, where the next release would free the object under its holders.
TEST_F(LoaderTest, AFullCountRefusesTheHolderInsteadOfWrapping)
{
    OpenSample();
    auto* object = AsBlob(Load(0x100));
    ASSERT_NE(object, nullptr);
    object->m_uwRefCount = 0xFFFE;
    void* slot = nullptr;
    EXPECT_TRUE(LOA_fn_bAcquireKey(0x100, &slot, nullptr));
    EXPECT_EQ(slot, object) << "one short of full still takes it";
    EXPECT_EQ(object->m_uwRefCount, 0xFFFF);
    slot = reinterpret_cast<void*>(1);
    LOA_fn_bAcquireKey(0x100, &slot, nullptr);
    EXPECT_EQ(slot, nullptr) << "a refused holder holds nothing";
    EXPECT_EQ(object->m_uwRefCount, 0xFFFF);
}

TEST_F(LoaderTest, TwoQueuedRequestsForOneKeyRunTheCallbackOnce)
{
    LOA_fn_vRegisterLoadedHook(&CountHook, kBlob);
    OpenSample();
    void* a = nullptr;
    void* b = nullptr;
    ASSERT_TRUE(LOA_fn_bAcquireKey(0x200, &a, nullptr));
    ASSERT_TRUE(LOA_fn_bAcquireKey(0x200, &b, nullptr));
    EXPECT_EQ(Loader()->m_oStream.ulPendingCount(), 2u);
    LOA_fn_vWaitForAllLoads();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(Blobs::Calls(), 1u);
    EXPECT_EQ(g_seen.hooks, 1u);
    EXPECT_EQ(AsBlob(a)->m_uwRefCount, 2);
    EXPECT_EQ(BIG_fn_lGetKeyOfObject(a), 0x200u);
}

TEST_F(LoaderTest, RefusedRequestsClearTheSlot)
{
    OpenSample();
    for (s32 index : {-1, -7, 4, 1000}) {
        void* slot = this;
        EXPECT_FALSE(Loader()->bLoadIndex(index, 1, nullptr, &slot)) << index;
        EXPECT_EQ(slot, nullptr) << index;
    }
    void* slot = this;
    EXPECT_FALSE(LOA_fn_bAcquireKey(0, &slot, nullptr));
    EXPECT_EQ(slot, nullptr);
    EXPECT_FALSE(LOA_fn_bRequestKey(0xFFFFFFFF, 0, nullptr));
    // An entry of only its two header bytes is data: it loads (empty).
    auto* empty = AsBlob(Load(0x400));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->m_Payload, "");
}

TEST_F(LoaderTest, CompletionRecordWithThreeUsesCallsBackOnceAfterTheThird)
{
    OpenSample();
    ASSERT_NE(Load(0x100), nullptr);  // loaded: its request completes at once
    LOA_fn_vSetRequestNotify(&Notify, 3, 11, 22, 33, 44);
    void* a = nullptr;
    void* b = nullptr;
    EXPECT_TRUE(LOA_fn_bAcquireKey(0x100, &a, nullptr));
    EXPECT_TRUE(LOA_fn_bAcquireKey(0x200, &b, nullptr));
    EXPECT_EQ(g_seen.notifies, 0u);
    EXPECT_FALSE(LOA_fn_bRequestKey(0x999, 0, nullptr));  // refused: its use and reference go
    EXPECT_EQ(g_seen.notifies, 0u);                       // the queued one still holds it
    EXPECT_EQ(Loader()->m_pstPendingNotify, nullptr);
    LOA_fn_vWaitForAllLoads();
    EXPECT_EQ(g_seen.notifies, 1u);
    EXPECT_EQ(g_seen.user[0], 11u);
    EXPECT_EQ(g_seen.user[3], 44u);
    // A fourth request takes no record.
    EXPECT_TRUE(LOA_fn_bAcquireKey(0x200, &b, nullptr));
    EXPECT_EQ(g_seen.notifies, 1u);
}

TEST_F(LoaderTest, UsesOutsideTheRangeAttachNoRecord)
{
    OpenSample();
    LOA_fn_vSetRequestNotify(&Notify, 0, 0, 0, 0, 0);
    EXPECT_EQ(Loader()->m_pstPendingNotify, nullptr);
    LOA_fn_vSetRequestNotify(&Notify, 65536, 0, 0, 0, 0);
    EXPECT_EQ(Loader()->m_pstPendingNotify, nullptr);
    // A record replaced before its uses were taken completes with the
    // requests that did take it.
    LOA_fn_vSetRequestNotify(&Notify, 5, 1, 0, 0, 0);
    void* a = nullptr;
    EXPECT_TRUE(LOA_fn_bAcquireKey(0x100, &a, nullptr));
    LOA_fn_vSetRequestNotify(&Notify, 1, 2, 0, 0, 0);
    EXPECT_EQ(g_seen.notifies, 0u);
    LOA_fn_vWaitForAllLoads();
    EXPECT_EQ(g_seen.notifies, 1u);
    EXPECT_EQ(g_seen.user[0], 1u);
}

TEST_F(LoaderTest, ARequestRefusedInsideAHookLeavesThePendingRecord)
{
    LOA_fn_vRegisterLoadedHook(&RefusingHook, kBlob);
    OpenSample();
    ASSERT_NE(Load(0x100), nullptr);
    LOA_fn_vSetRequestNotify(&Notify, 1, 7, 0, 0, 0);
    void* slot = nullptr;
    EXPECT_TRUE(LOA_fn_bAcquireKey(0x100, &slot, nullptr));
    EXPECT_EQ(g_seen.hooks, 1u);
    EXPECT_EQ(g_seen.notifiesDuringHook, 0u);
    EXPECT_EQ(g_seen.notifies, 1u);  // taken by the request after its hook
    EXPECT_EQ(g_seen.user[0], 7u);
}

TEST_F(LoaderTest, AliasForwardsToItsFirstKeyAndRemembersTheTarget)
{
    OpenSample();
    const s32 alias = BIG_fn_lKeyToIndex(0x300);
    const s32 target = BIG_fn_lKeyToIndex(0x200);
    ASSERT_TRUE(BIG_fn_bIsAlias(alias));
    void* slot = nullptr;
    ASSERT_TRUE(LOA_fn_bAcquireKey(0x300, &slot, nullptr));
    LOA_fn_vWaitForAllLoads();
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(AsBlob(slot)->m_Payload, "two hundred");
    EXPECT_EQ(AsBlob(slot)->m_uwRefCount, 1);
    EXPECT_EQ(BIG_fn_poGetKeyManager()->pGetObject(alias), reinterpret_cast<void*>(intptr_t(target)));
    // Later requests hop straight to the loaded target.
    void* again = nullptr;
    EXPECT_TRUE(LOA_fn_bAcquireKey(0x300, &again, nullptr));
    EXPECT_EQ(again, slot);
    EXPECT_EQ(AsBlob(slot)->m_uwRefCount, 2);
    EXPECT_EQ(Blobs::Calls(), 1u);
}

TEST_F(LoaderTest, AliasChainsThatLoopOrLeadNowhereLoadNothing)
{
    BigFileWriter w;
    w.Add(0x10, 0, AliasOf(0x20));
    w.Add(0x20, 0, AliasOf(0x10));
    w.Add(0x30, 0, AliasOf(0x77));  // absent target
    w.Add(0x40, 0, AliasOf(0x40));  // itself
    EntryOptions three;
    three.references = {0x60, 0, 0};
    w.Add(0x50, 0, MakeEntry({}, three));  // not four references: not an alias
    w.Add(0x60, kBlob, Text("target"));
    ASSERT_TRUE(OpenMain(w));
    LOA_fn_vSetRequestNotify(&Notify, 4, 0, 0, 0, 0);
    for (BIG_Key key : {0x10u, 0x30u, 0x40u, 0x50u})
        EXPECT_EQ(Load(key), nullptr) << key;
    EXPECT_EQ(g_seen.notifies, 1u);
    EXPECT_EQ(Blobs::Calls(), 0u);
    EXPECT_EQ(Loader()->m_oStream.ulPendingCount(), 0u);
}

// A request whose data is an owner's record and whose key leads, directly or
// through aliases, to an entry of another type: that type's callback and
// hook never see the record, the request completes null (its completion
// record released) and one line says why.
constexpr LOA_TypeId kOther = 9674;
struct OtherSeen {
    u32 calls = 0;
    u32 hooks = 0;
    const void* data = nullptr;
};
OtherSeen g_other;

void* OtherLoad(s32 index, void* data, u32, u32)
{
    ++g_other.calls;
    if (data)
        g_other.data = data;
    return Blobs::Load(index, nullptr, 0, 0);
}

void OtherHook(void*, void* data)
{
    ++g_other.hooks;
    if (data)
        g_other.data = data;
}

TEST_F(LoaderTest, ARequestForOneTypeNeverHandsItsDataToAnother)
{
    LOA_fn_lRegisterType(&OtherLoad, kOther);
    LOA_fn_vRegisterLoadedHook(&OtherHook, kOther);
    // One set of entries for each way the request can find them, so that one
    // way's loads do not change another's.
    enum Loaded { kNothing, kTarget, kAll };
    constexpr BIG_Key kStride = 0x1000;
    BigFileWriter w;
    for (BIG_Key b : {kNothing * kStride, kTarget * kStride, kAll * kStride}) {
        w.Add(b + 0x500, kOther, Text("another kind"));
        w.Add(b + 0x510, 0, AliasOf(b + 0x500));
        w.Add(b + 0x520, 0, AliasOf(b + 0x510));
        w.Add(b + 0x530, 0, AliasOf(b + 0x540));
        w.Add(b + 0x540, 0, AliasOf(b + 0x530));
        w.Add(b + 0x600, kBlob, Text("mine"));
        w.Add(b + 0x610, 0, AliasOf(b + 0x600));
    }
    ASSERT_TRUE(OpenMain(w));

    struct Case {
        const char* name;
        BIG_Key key;
        BIG_Key target;    // what a plain request reaches; 0 nothing
        enum { kLoads, kWrongType, kLoop } outcome;
    };
    const Case cases[] = {
        {"direct", 0x500, 0x500, Case::kWrongType},
        {"one alias", 0x510, 0x500, Case::kWrongType},
        {"two aliases", 0x520, 0x500, Case::kWrongType},
        {"alias loop", 0x530, 0, Case::kLoop},
        {"alias of the right type", 0x610, 0x600, Case::kLoads},
    };
    for (Loaded loaded : {kNothing, kTarget, kAll})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", loaded before: " + std::to_string(loaded));
            const BIG_Key key = loaded * kStride + c.key;
            const BIG_Key target = c.target ? loaded * kStride + c.target : 0;
            if (loaded != kNothing && target) {
                ASSERT_NE(Load(target), nullptr);
            }
            if (loaded == kAll)
                Load(key);  // the aliases remember their targets
            char line[96] = "through more than 16 aliases";
            if (c.outcome == Case::kWrongType)
                std::snprintf(line, sizeof line, "key 0x%08X is of type 9674 where type 9673 is expected", target);
            g_other = {};
            g_seen = {};
            const u32 blobCalls = Blobs::Calls();
            kova_test::ErrorLog log;
            int owner = 0;
            void* slot = this;
            LOA_fn_vSetRequestNotify(&Notify, 1, 0, 0, 0, 0);
            LOA_fn_bAcquireKey(key, &slot, &owner, kBlob);
            LOA_fn_vWaitForAllLoads();
            EXPECT_EQ(g_seen.notifies, 1u);
            EXPECT_EQ(g_other.data, nullptr);
            EXPECT_EQ(g_other.calls + g_other.hooks, 0u);
            if (c.outcome != Case::kLoads) {
                EXPECT_EQ(slot, nullptr);
                EXPECT_EQ(log.Errors().size(), 1u);
                EXPECT_EQ(log.Count(line), 1u) << (log.Errors().empty() ? "" : log.Errors()[0]);
            } else {
                ASSERT_NE(slot, nullptr);
                EXPECT_EQ(AsBlob(slot)->m_Payload, "mine");
                EXPECT_EQ(Blobs::Calls() - blobCalls, loaded == kNothing ? 1u : 0u);
                EXPECT_TRUE(log.Errors().empty());
            }
        }
}

// An owner whose record several types read names a family: an alias that
// leads to any member loads; one that leads elsewhere is refused where the
// loader learns it.
TEST_F(LoaderTest, ARequestForAFamilyTakesAnyMemberAndNoOther)
{
    constexpr LOA_TypeId kFamily = 65001;
    ASSERT_TRUE(LOA_fn_bAddTypeToFamily(kFamily, kBlob));
    LOA_fn_lRegisterType(&OtherLoad, kOther);
    BigFileWriter w;
    w.Add(0x700, kOther, Text("another kind"));
    w.Add(0x710, 0, AliasOf(0x700));
    w.Add(0x800, kBlob, Text("mine"));
    w.Add(0x810, 0, AliasOf(0x800));
    ASSERT_TRUE(OpenMain(w));
    struct Case {
        const char* name;
        BIG_Key key;
        bool loads;
    };
    for (const Case& c : {Case{"an alias of a member", 0x810, true}, Case{"a member", 0x800, true},
                          Case{"an alias of another type", 0x710, false}, Case{"another type", 0x700, false}}) {
        SCOPED_TRACE(c.name);
        g_other = {};
        kova_test::ErrorLog log;
        int owner = 0;
        void* slot = this;
        LOA_fn_bAcquireKey(c.key, &slot, &owner, kFamily);
        LOA_fn_vWaitForAllLoads();
        EXPECT_EQ(g_other.data, nullptr);
        EXPECT_EQ(g_other.calls, 0u);
        if (c.loads) {
            ASSERT_NE(slot, nullptr);
            EXPECT_EQ(AsBlob(slot)->m_Payload, "mine");
            EXPECT_TRUE(log.Errors().empty());
        } else {
            EXPECT_EQ(slot, nullptr);
            EXPECT_EQ(log.Count("is of type 9674 where type 65001 is expected"), 1u);
        }
    }
}

TEST_F(LoaderTest, EndOfLoadingWaitsForExternalWork)
{
    LOA_fn_vAddEndOfLoadingCallback(&EndOfLoading);
    LOA_fn_vAddPendingWorkCallback(&OneUnitOfWorkOnce);
    OpenSample();
    void* slot = nullptr;
    ASSERT_TRUE(LOA_fn_bAcquireKey(0x200, &slot, nullptr));
    while (Loader()->m_oStream.ulPendingCount())
        LOA_fn_vUpdate(Loader(), true);
    EXPECT_NE(slot, nullptr);
    EXPECT_EQ(g_seen.endOfLoading, 0u);
    EXPECT_EQ(Loader()->m_ulPendingExternalWork, 1u);
    EXPECT_TRUE(LOA_fn_bIsBusy());
    LOA_fn_vEndExternalWork();
    EXPECT_EQ(g_seen.endOfLoading, 1u);
    EXPECT_FALSE(LOA_fn_bIsBusy());
    LOA_fn_vEndExternalWork();  // nothing pending: nothing happens
    EXPECT_EQ(g_seen.endOfLoading, 1u);
    // The next load ends with no external work: the callbacks run at once.
    EXPECT_NE(Load(0x100), nullptr);
    EXPECT_EQ(g_seen.endOfLoading, 2u);
}

TEST_F(LoaderTest, FailedReadsClearTheSlotAndReleaseTheRecord)
{
    BigFileWriter w;
    w.Add(0x10, kBlob, Text("ok"));
    w.Add(0x20, kBlob, Text(std::string(3000, 'b')));
    Bytes bytes = w.Build();
    bytes.erase(bytes.end() - 1000, bytes.end());
    ASSERT_TRUE(Write("main.big", bytes));
    ASSERT_TRUE(OpenMainFile());
    LOA_fn_vSetRequestNotify(&Notify, 1, 0, 0, 0, 0);
    EXPECT_EQ(Load(0x20), nullptr);
    EXPECT_EQ(g_seen.notifies, 1u);
    EXPECT_EQ(Blobs::Calls(), 0u);
    // The entries before the damage still load.
    EXPECT_NE(Load(0x10), nullptr);
}

// The archive cut short on disk after it was opened, while a load runs: the
// entries still whole load, each entry whose read fails or comes short is
// told once with its key, the file and the offset, and when the loading is
// over one line names what is missing.
TEST_F(LoaderTest, AnArchiveCutUnderARunningLoadTellsEachUnreadEntryAndWhatIsMissing)
{
    BigFileWriter w;
    w.Add(0x10, kBlob, Text("ok"));
    // Entries larger than what the file's driver keeps of a file it has
    // read from: their bytes are fetched from the disk when they are asked for.
    w.Add(0x20, kBlob, Text(std::string(1500000, 'b')));
    w.Add(0x30, kBlob, Text(std::string(1500000, 'c')));
    const Bytes bytes = w.Build();
    ASSERT_TRUE(Write("main.big", bytes));
    ASSERT_TRUE(OpenMainFile());
    const BIG_st_EntryPosition stSecond = BIG_fn_llGetEntryPosition(BIG_fn_lKeyToIndex(0x20));
    // Cut in the middle of the second entry, once the file is open.
    std::filesystem::resize_file(Host("main.big"), bytes.size() - 2000000);
    kova_test::ErrorLog log;
    // What lies before the cut still loads.
    EXPECT_NE(Load(0x10), nullptr);
    EXPECT_TRUE(log.Errors().empty());
    void* apSlots[2] = {reinterpret_cast<void*>(1), reinterpret_cast<void*>(1)};
    const BIG_Key aulKeys[2] = {0x20, 0x30};
    for (u32 i = 0; i < 2; ++i)
        EXPECT_TRUE(Loader()->bLoadIndex(BIG_fn_lKeyToIndex(aulKeys[i]), 0, nullptr, &apSlots[i]));
    LOA_fn_vWaitForAllLoads();
    EXPECT_EQ(apSlots[0], nullptr);
    EXPECT_EQ(apSlots[1], nullptr);
    for (BIG_Key key : {0x20u, 0x30u}) {
        char szEntry[64];
        std::snprintf(szEntry, sizeof szEntry, "LOA: entry 0x%08X of type %u unread: ", key, unsigned(kBlob));
        EXPECT_EQ(log.Count(szEntry), 1u) << szEntry;
    }
    EXPECT_EQ(log.Count("failed or came short"), 2u);
    EXPECT_EQ(log.Count("of C:\\Game\\main.big"), 2u);
    EXPECT_EQ(log.Count("at offset " + std::to_string(stSecond.m_ulPosition) + " of"), 1u);
    EXPECT_EQ(log.Count("LOA: loading ended with 2 resource(s) missing: 0x00000020 0x00000030\n"), 1u);
    // The next loading that misses nothing says nothing more.
    const size_t ulLines = log.Errors().size();
    Load(0x10);
    EXPECT_EQ(log.Errors().size(), ulLines);
}

// An entry asked for again while it is missing is one missing resource.
TEST_F(LoaderTest, TheMissingSummaryCountsAnEntryAskedForTwiceOnce)
{
    BigFileWriter w;
    w.Add(0x10, kBlob, Text("ok"));
    w.Add(0x20, kBlob, Text(std::string(1500000, 'b')));
    const Bytes bytes = w.Build();
    ASSERT_TRUE(Write("main.big", bytes));
    ASSERT_TRUE(OpenMainFile());
    std::filesystem::resize_file(Host("main.big"), bytes.size() - 1000000);
    kova_test::ErrorLog log;
    void* apSlots[3] = {reinterpret_cast<void*>(1), reinterpret_cast<void*>(1), reinterpret_cast<void*>(1)};
    for (void*& pSlot : apSlots)
        EXPECT_TRUE(Loader()->bLoadIndex(BIG_fn_lKeyToIndex(0x20), 0, nullptr, &pSlot));
    LOA_fn_vWaitForAllLoads();
    for (void* pSlot : apSlots)
        EXPECT_EQ(pSlot, nullptr);
    EXPECT_EQ(log.Count("LOA: loading ended with 1 resource(s) missing: 0x00000020\n"), 1u);
}

}  // namespace
