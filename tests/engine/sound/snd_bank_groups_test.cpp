// Bank groups read through the loader: positions and blank entries, the
// bank key and the request, entry layouts, the event reference's values,
// the readers' limits and the entry pools.
#include "engine/sound/snd_bank_groups.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/world/eng_state.h"
#include "engine/world/gao_object.h"
#include "tests/engine/sound/snd_bank_fixture.h"
#include "tools/lib/world_writer.h"
#include "trov/filesystem/fs_test_support.h"

using namespace kova_test;
using KovaTools::BankGroup;
using KovaTools::BankGroupEntry;

namespace {

// Bank groups are built in memory, written to a main big file, loaded back by key and compared
// entry by entry. BankGroupTest adds the game object store and the world loaders to the bank
// fixture, because entries can refer to game objects. Loading a group can also queue a request for
// its bank, which the release takes back, so the tests read the queues as well as the group.
// Entries come from one shared pool, and its count returns to zero only once the groups loaded
// have been released.
constexpr BIG_Key kGroup = 0x5000;
constexpr BIG_Key kOtherGroup = 0x5001;
constexpr BIG_Key kFirstObject = 0x100;

// The fixed fields get values other than zero, so a field the reader skips or defaults shows up in
// a comparison. The four values differ from one another so that their order can be checked.
BankGroupEntry Entry(u8 index, const std::string& name, u32 editorId = 0x10000001u)
{
    BankGroupEntry e;
    e.index = index;
    e.name = name;
    e.editorId = editorId;
    e.values = {1, 2, 3, 4};
    e.volumeLine = 2;
    e.channel = 1;
    e.flags = 0x8;
    e.value = 5.0f;
    return e;
}

// A group that keeps the bank key of its data.
BankGroup Keyed(u32 ulKey, std::vector<BankGroupEntry> entries)
{
    BankGroup g;
    // Without this flag the reader passes over bankKey and the group goes by its own key, as the
    // unkeyed group further down shows.
    g.flags = SND_C_ucBankGroupExplicitKey;
    g.bankKey = ulKey;
    g.entries = std::move(entries);
    return g;
}

class BankGroupTest : public BankTest {
protected:
    void SetUp() override
    {
        BankTest::SetUp();
        ENG_fn_vInitGameObjectStore();
        ENG_fn_vInitWorldLoaders();
    }
    void TearDown() override
    {
        // The store closes only after the base has drained the bank requests and freed the lists
        // and the entry pools.
        BankTest::TearDown();
        ENG_fn_vCloseGameObjectStore();
    }
    // The groups under kGroup, kOtherGroup, ... and ten game objects.
    void Open(const std::vector<BankGroup>& groups)
    {
        KovaTools::BigFileWriter w;
        for (std::size_t i = 0; i < groups.size(); ++i)
            w.Add(kGroup + BIG_Key(i), SND_C_uwTypeBankGroup, KovaTools::MakeBankGroupEntry(groups[i]));
        // The ten objects are in the file whether or not a group refers to them, so a null slot
        // means the reader did not take the key, not that the key was absent.
        for (BIG_Key k = 0; k < 10; ++k)
            w.Add(kFirstObject + k, KovaTools::kTypeGameObject, KovaTools::MakeGameObject({}));
        ASSERT_TRUE(OpenMain(w));
    }
    SND_st_BankGroup* LoadGroup(BIG_Key key = kGroup) { return static_cast<SND_st_BankGroup*>(Load(key, 1)); }
    static std::vector<std::string> Names(const SND_st_BankGroup* pGroup)
    {
        // The walk ends at the first null entry, so a group that is not ready gives an empty list,
        // just as one without entries does.
        std::vector<std::string> names;
        for (u32 i = 0; SND_st_BankGroupEntry* e = SND_fn_pstGetBankGroupEntry(pGroup, i); ++i)
            names.push_back(e->m_ucIndex == SND_C_ucBlankEntryIndex ? "-" : e->m_szName);
        return names;
    }
};

TEST_F(BankGroupTest, EntriesStandAtTheirIndexWithBlanksBetween)
{
    BankGroup g;
    g.bankKey = 0x99;
    g.radius = 12.5f;
    g.flags = 0x01;
    // Index 0 goes to position 0; index 2 needs a blank at 1; index 5 needs blanks at 3 and 4. The
    // next position is then 6, so index 1 cannot go back and "late" lands at 6.
    g.entries = {Entry(0, "a"), Entry(2, "b"), Entry(5, "c"), Entry(1, "late")};
    Open({g});
    SND_st_BankGroup* pGroup = LoadGroup();
    ASSERT_NE(pGroup, nullptr);
    // An index below the position reached is appended where it stands.
    EXPECT_EQ(Names(pGroup), (std::vector<std::string>{"a", "-", "b", "-", "-", "c", "late"}));
    // Counts the records in the data, not the three blanks added between them.
    EXPECT_EQ(pGroup->m_ucStoredEntryCount, 4);
    EXPECT_EQ(pGroup->m_ucFlags, 0x01);
    EXPECT_FLOAT_EQ(pGroup->m_fRadius, 12.5f);
    const SND_st_BankGroupEntry* pBlank = SND_fn_pstGetBankGroupEntry(pGroup, 1);
    EXPECT_STREQ(pBlank->m_szName, "no name");
    EXPECT_EQ(pBlank->m_pstEvent->m_ulEditorId, 0xFFFFFFFFu);
    // Blanks (1, 3, 4), the first position past the end (7) and one far beyond it (200) all give
    // zero.
    for (u8 i : {1, 3, 4, 7, 200})
        EXPECT_EQ(SND_fn_fGetBankGroupEntryDuration(pGroup, i), 0.0f) << int(i);
    EXPECT_EQ(SND_fn_fGetBankGroupEntryDuration(nullptr, 0), 0.0f);
    EXPECT_EQ(SND_fn_pstGetBankGroupEntry(pGroup, 7), nullptr);
    const SND_st_BankGroupEntry* pB = SND_fn_pstGetBankGroupEntry(pGroup, 2);
    EXPECT_EQ(pB->m_ucVolumeLine, 2);
    EXPECT_EQ(pB->m_ucChannel, 1);
    EXPECT_EQ(pB->m_ulFlags, 0x8u);
    EXPECT_FLOAT_EQ(pB->m_fValue, 5.0f);
    // The four values are stored in the order 1, 2, 4, 3.
    EXPECT_EQ(pB->m_pstEvent->m_ulEditorId, 0x10000001u);
    EXPECT_EQ(std::vector<u32>(pB->m_pstEvent->m_aulValues, pB->m_pstEvent->m_aulValues + 4),
              (std::vector<u32>{1, 2, 4, 3}));
    // Blanks use up pool entries too: four records and three blanks make seven.
    EXPECT_EQ(SND_fn_ulGetBankEntryCount(), 7u);
    SND_fn_vReleaseBankGroup(pGroup);
    EXPECT_EQ(SND_fn_ulGetBankEntryCount(), 0u);
    EXPECT_EQ(BIG_fn_poGetKeyManager()->pGetObject(BIG_fn_lKeyToIndex(kGroup)), nullptr);
}

TEST_F(BankGroupTest, TheBankKeyAndTheRequestOfAGroup)
{
    BankGroup keyed = Keyed(0x99, {Entry(0, "a")});
    keyed.flags |= 0x01;
    BankGroup unkeyed = keyed;
    // The data still carries 0x99, but with the flags cleared the loaded group must take its own
    // key, 0x5001.
    unkeyed.flags = 0;
    BankGroup none = keyed;
    none.bankKey = 0xFFFFFFFFu;
    Open({keyed, unkeyed, none});

    SND_st_BankGroup* pKeyed = LoadGroup(kGroup);
    EXPECT_EQ(pKeyed->m_ulBankKey, 0x99u);
    // The explicit-key bit is taken out of the flags on loading and kept in a byte of its own,
    // which leaves 0x01.
    EXPECT_EQ(pKeyed->m_ucFlags, 0x01);
    EXPECT_EQ(pKeyed->m_ucExplicitKey, 1);
    SND_st_BankGroup* pUnkeyed = LoadGroup(kGroup + 1);
    EXPECT_EQ(pUnkeyed->m_ulBankKey, kGroup + 1);
    EXPECT_EQ(Queued(true), (std::vector<u32>{0x99, kGroup + 1}));
    // The key -1 is refused: the group shows nothing for its whole life.
    SND_st_BankGroup* pNone = LoadGroup(kGroup + 2);
    EXPECT_EQ(pNone->m_ucNotReady, 1);
    EXPECT_EQ(SND_fn_pstGetBankGroupEntry(pNone, 0), nullptr);
    for (SND_st_BankGroup* p : {pKeyed, pUnkeyed, pNone})
        SND_fn_vReleaseBankGroup(p);
    // No pass has run since the loads were queued, so the releases take them out of the load queue
    // again.
    EXPECT_TRUE(Queued(true).empty());
}

TEST_F(BankGroupTest, AGroupLoadedWhileTheContextIsNotReadyAsksForNothingAndShowsItsEntries)
{
    Open({Keyed(0x99, {Entry(0, "a")})});
    // Must come before the load, because the fixture starts with a ready context and the request
    // is made while the group loads.
    m_pContext->m_ucReady = 0;
    SND_st_BankGroup* pGroup = LoadGroup();
    EXPECT_TRUE(Queued(true).empty());
    EXPECT_EQ(Names(pGroup), (std::vector<std::string>{"a"}));
    SND_fn_vReleaseBankGroup(pGroup);
    // A group that never asked for its bank must not ask for an unload either, or the requests
    // would no longer balance.
    EXPECT_TRUE(Queued(false).empty());
}

TEST_F(BankGroupTest, ASecondGroupOfABankWaitingToGoKeepsItAndShowsItsEntries)
{
    const BankGroup g = Keyed(0x99, {Entry(0, "a")});
    Open({g, g});
    SetList({{0x99, {11}}});
    SND_st_BankGroup* pFirst = LoadGroup(kGroup);
    // The pass carries out the load, so the release after it queues an unload. Without it the
    // release would only cancel the waiting load.
    Pass();
    SND_fn_vReleaseBankGroup(pFirst);
    EXPECT_EQ(Queued(false), (std::vector<u32>{0x99}));
    SND_st_BankGroup* pSecond = LoadGroup(kOtherGroup);
    EXPECT_EQ(pSecond->m_ucNotReady, 0);
    EXPECT_EQ(Names(pSecond), (std::vector<std::string>{"a"}));
    Pass();
    // Object 11 is loaded once and not unloaded: the second group's request withdrew the queued
    // unload, which left the second pass nothing to do. Take also empties the record, so the next
    // check sees only what follows.
    EXPECT_EQ(BankObjectRecorder::Take(), (std::vector<BankObjectCall>{{11, true, 0}}));
    SND_fn_vReleaseBankGroup(pSecond);
    Pass();
    EXPECT_EQ(BankObjectRecorder::Take(), (std::vector<BankObjectCall>{{11, false, 0}}));
}

TEST_F(BankGroupTest, EntryLayouts)
{
    // The layouts share one group on purpose: if the reader consumed the wrong number of bytes for
    // one of them, the entries after it would be misread.
    BankGroupEntry old = Entry(0, "old");
    old.format = 0x00002;
    old.oldReference = kFirstObject + 9;
    old.hasObjects = 1;
    old.objects = {kFirstObject};
    BankGroupEntry later = Entry(1, "later");
    later.format = 0x20002;
    BankGroupEntry plain = Entry(2, "plain");
    plain.format = 0x10001;
    BankGroupEntry listed = Entry(3, "listed kind");
    listed.hasObjects = 1;
    listed.objectListKind = 1;
    BankGroupEntry stranger = Entry(4, "after");
    stranger.hasObjects = 1;
    // The key names the bank group being loaded, so it exists but has the wrong type for an object
    // slot.
    stranger.objects = {kGroup};
    BankGroup g;
    g.entries = {old, later, plain, listed, stranger};
    Open({g});
    SND_st_BankGroup* pGroup = LoadGroup();
    ASSERT_NE(pGroup, nullptr);
    ASSERT_EQ(Names(pGroup), (std::vector<std::string>{"old", "later", "plain", "listed kind", "after"}));
    const SND_st_BankGroupEntry* e = SND_fn_pstGetBankGroupEntry(pGroup, 0);
    // The old format 0x00002 is rewritten to 0x10002 on loading, so code using the entry sees the
    // newer number.
    EXPECT_EQ(e->m_ulFormat, 0x10002u);
    EXPECT_FLOAT_EQ(e->m_fValue, 5.0f);
    EXPECT_EQ(e->m_ulObjectCount, 1u);
    EXPECT_NE(e->m_apstObjects[0], nullptr);
    // The old layout's own reference is passed over, not loaded.
    EXPECT_EQ(BIG_fn_poGetKeyManager()->pGetObject(BIG_fn_lKeyToIndex(kFirstObject + 9)), nullptr);
    e = SND_fn_pstGetBankGroupEntry(pGroup, 1);
    // Entry() set flags 0x8 and value 5, yet an entry of format 0x20002 comes out with zeros and
    // no objects.
    EXPECT_EQ(e->m_ulFlags, 0u);
    EXPECT_EQ(e->m_fValue, 0.0f);
    EXPECT_EQ(e->m_ucHasObjects, 0);
    e = SND_fn_pstGetBankGroupEntry(pGroup, 2);
    EXPECT_EQ(e->m_ulFlags, 0u);
    // Format 0x10001 gives 10, whatever value the entry was built with; here that was 5.
    EXPECT_FLOAT_EQ(e->m_fValue, 10.0f);
    e = SND_fn_pstGetBankGroupEntry(pGroup, 3);
    EXPECT_EQ(e->m_ucObjectListKind, 1);
    EXPECT_EQ(e->m_ulObjectCount, 0u);
    // A key of another type than a game object is not taken into a slot.
    e = SND_fn_pstGetBankGroupEntry(pGroup, 4);
    EXPECT_EQ(e->m_ulFlags, 0x8u);
    // The count is what the data states, not the number of slots filled, so a slot within the
    // count can still be null.
    EXPECT_EQ(e->m_ulObjectCount, 1u);
    EXPECT_EQ(e->m_apstObjects[0], nullptr);
    SND_fn_vReleaseBankGroup(pGroup);
}

// What the readers do beyond their records' room: each case's group ends
// with an entry "after", which must read whole.
TEST_F(BankGroupTest, OversizedData)
{
    const std::string longName(300, 'n');
    // The editor id differs from that of "after", which shows that the reader went on correctly
    // past the 170 characters it cut.
    BankGroupEntry named = Entry(0, longName, 0x10000005u);
    BankGroupEntry objects = Entry(0, "objects");
    objects.hasObjects = 1;
    for (BIG_Key k = 0; k < 10; ++k)
        objects.objects.push_back(kFirstObject + k);
    struct Case {
        const char* m_szName;
        BankGroupEntry m_stEntry;
        u32 m_ulTaken;  // entries in use before the group loads
        std::vector<std::string> m_aNames;
    };
    const Case cases[] = {
        {"a name longer than 130 characters is cut", named, 0, {std::string(130, 'n'), "after"}},
        {"more than eight objects", objects, 0, {"objects", "after"}},
        {"entries once the pool is full are dropped", Entry(0, "dropped"), SND_C_ulBankEntryPoolSize - 1,
         {"after"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_szName);
        BankGroup g;
        BankGroupEntry after = Entry(1, "after", 0x10000009u);
        after.hasObjects = 1;
        after.objects = {kFirstObject + 9};
        g.entries = {c.m_stEntry, after};
        // With one pool entry left, "after" has to come first to get it. Its index 1 would call
        // for a blank at position 0, but the pool has none to give, so "after" stands at 0 and
        // "dropped" is lost.
        if (c.m_ulTaken)
            g.entries = {after, c.m_stEntry};
        Open({g});
        std::vector<SND_st_BankGroupEntry*> taken;
        for (u32 i = 0; i < c.m_ulTaken; ++i)
            taken.push_back(SND_fn_pstNewBankGroupEntry());
        SND_st_BankGroup* pGroup = LoadGroup();
        ASSERT_NE(pGroup, nullptr);
        EXPECT_EQ(Names(pGroup), c.m_aNames);
        const SND_st_BankGroupEntry* pAfter = SND_fn_pstGetBankGroupEntry(pGroup, u32(c.m_aNames.size() - 1));
        EXPECT_EQ(pAfter->m_pstEvent->m_ulEditorId, 0x10000009u);
        EXPECT_EQ(pAfter->m_ulObjectCount, 1u);
        if (c.m_ulTaken == 0) {
            const SND_st_BankGroupEntry* pFirst = SND_fn_pstGetBankGroupEntry(pGroup, 0);
            if (c.m_stEntry.objects.size() == 10) {
                // The count stays at ten though only eight slots exist, so a loop over the slots
                // must stop at eight rather than trust the count.
                EXPECT_EQ(pFirst->m_ulObjectCount, 10u);
                // Eight slots hold an object each; the two beyond are not
                // taken, so the entry after them finds its own.
                for (u32 i = 0; i < 8; ++i) {
                    ASSERT_NE(pFirst->m_apstObjects[i], nullptr) << i;
                    EXPECT_EQ(pFirst->m_apstObjects[i]->m_uwRefCount, 1) << i;
                }
                EXPECT_EQ(BIG_fn_poGetKeyManager()->pGetObject(BIG_fn_lKeyToIndex(kFirstObject + 8)), nullptr);
                EXPECT_EQ(pAfter->m_apstObjects[0],
                          BIG_fn_poGetKeyManager()->pGetObject(BIG_fn_lKeyToIndex(kFirstObject + 9)));
            } else {
                EXPECT_EQ(pFirst->m_pstEvent->m_ulEditorId, 0x10000005u);
            }
        } else {
            // The group's one entry took the last place, so the pool has nothing more to hand out.
            EXPECT_EQ(SND_fn_pstNewBankGroupEntry(), nullptr);
        }
        SND_fn_vReleaseBankGroup(pGroup);
        for (SND_st_BankGroupEntry* e : taken)
            SND_fn_vFreeBankGroupEntry(e);
        EXPECT_EQ(SND_fn_ulGetBankEntryCount(), 0u);
        // The next case opens another main file with the same keys, so this one is closed first.
        BIG_fn_poGetKeyManager()->vClose(true);
    }
}

TEST_F(BankGroupTest, FreedEntriesAreTakenAgainLowestFirst)
{
    std::vector<SND_st_BankGroupEntry*> e;
    for (int i = 0; i < 5; ++i)
        e.push_back(SND_fn_pstNewBankGroupEntry());
    // Freed in the order 3, 1 and handed out as 1, 3: the lowest free place wins, not the one
    // freed last or first.
    SND_fn_vFreeBankGroupEntry(e[3]);
    SND_fn_vFreeBankGroupEntry(e[1]);
    EXPECT_EQ(SND_fn_pstNewBankGroupEntry(), e[1]);
    EXPECT_EQ(SND_fn_pstNewBankGroupEntry(), e[3]);
    SND_st_BankGroupEntry* pNew = SND_fn_pstNewBankGroupEntry();
    EXPECT_EQ(pNew, e[4] + 1);
    EXPECT_EQ(pNew->m_ucIndex, SND_C_ucBlankEntryIndex);
    EXPECT_EQ(pNew->m_pstEvent->m_ulEditorId, 0xFFFFFFFFu);
    // e[1] and e[3] were handed out again at the same addresses, so this loop frees each of the
    // five once.
    for (SND_st_BankGroupEntry* p : e)
        SND_fn_vFreeBankGroupEntry(p);
    SND_fn_vFreeBankGroupEntry(pNew);
    EXPECT_EQ(SND_fn_ulGetBankEntryCount(), 0u);
}

TEST_F(BankGroupTest, DataThatRunsShortIsRefusedAndItsObjectsGiveBack)
{
    BankGroupEntry e = Entry(0, "a");
    e.hasObjects = 1;
    e.objects = {kFirstObject};
    const BankGroup g = Keyed(0x99, {e, Entry(1, "b")});
    std::vector<u32> refs;
    KovaTools::Bytes payload = KovaTools::WriteBankGroup(g, &refs);
    // The reference list was collected from the whole group, so it still names the object although
    // the payload now ends five bytes early.
    payload.erase(payload.end() - 5, payload.end());
    KovaTools::EntryOptions options;
    options.references = refs;
    KovaTools::BigFileWriter w;
    w.Add(kGroup, SND_C_uwTypeBankGroup, KovaTools::MakeEntry(payload, options));
    w.Add(kFirstObject, KovaTools::kTypeGameObject, KovaTools::MakeGameObject({}));
    ASSERT_TRUE(OpenMain(w));
    kova_test::LogCapture log;
    EXPECT_EQ(Load(kGroup, 1), nullptr);
    EXPECT_EQ(log.CountContaining("LOA: entry 0x00005000 of type 19915 cannot be read whole and is not loaded"), 1u)
        << "the refusal names the entry";
    // The group has an explicit key, yet a refused load leaves no bank request behind and returns
    // the entries it had taken.
    EXPECT_TRUE(Queued(true).empty());
    EXPECT_EQ(SND_fn_ulGetBankEntryCount(), 0u);
}

}  // namespace
