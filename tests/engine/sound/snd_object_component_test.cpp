// The sound component of game objects: its block read through the loader
// with its references, its copy and release, the slot look-up, the switch
// values and the parameters.
#include "engine/sound/snd_sound.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <new>
#include <thread>
#include <vector>

#include "engine/foundation/big_key_manager.h"
#include "engine/sound/snd_object_table.h"
#include "engine/world/gao_object.h"
#include "tests/engine/sound/snd_bank_fixture.h"
#include "tools/lib/sound_binding_writer.h"
#include "trov/core/trov_memory.h"

namespace kova_test {
namespace {

using namespace KovaTools;

// Type id of an entry that exists for these tests alone. Read writes a component block as the
// entry kHolder of this type, Load makes the loader call LoadHolder for it, and the outcome comes
// back through g_stLoaded.
constexpr LOA_TypeId kHolderType = 0x7FF0;
constexpr BIG_Key kHolder = 0x9000;
// Targets for the references in a block. Read puts all three entries in each file it writes, used
// or not, so a test only chooses which keys its block names; kBank doubles as an entry of the
// wrong type where a group is expected.
constexpr BIG_Key kGroupA = 0x5000, kGroupB = 0x5001, kBank = 0x6000;
// Stands directly behind the block. Reading it back intact shows that the component's reader took
// the block's bytes exactly, neither one short nor one too many.
constexpr u32 kAfter = 0xC0FFEE22u;
// A reference to nothing. A slot that reads it stays without a group and still uses up its place
// in the reference table.
constexpr u32 kNone = 0xFFFFFFFFu;

// What the holder type's load made of the block, and the word after it.
struct Loaded {
    // Held by the fixture: TearDown releases it. A test that releases the component itself has to
    // set this to null, or the same component would be released twice.
    SND_st_ObjectSoundComponent* m_pComponent = nullptr;
    bool m_bAnswer = false;
    u32 m_ulAfter = 0;
};
// The loader is handed a plain function, so LoadHolder leaves its results in a global instead of a
// fixture member. It outlives a single test, which is why SetUp clears it.
Loaded g_stLoaded;

// Runs inside Load, on the loader's own buffer. It keeps the component even when the block is
// refused, so that a test can look at what a failed read left behind.
void* LoadHolder(s32 lIndex, void*, u32, u32)
{
    // If the entry doesn't open, g_stLoaded keeps its cleared values and Read answers null, at
    // which the tests' ASSERT_NE stops.
    if (BIG_fn_ulOpenEntry(lIndex) == 0)
        return nullptr;
    LOA_st_LoadBuffer* b = BIG_fn_pGetLoadBuffer();
    g_stLoaded.m_pComponent = SND_fn_pstCreateObjectSoundComponent();
    g_stLoaded.m_bAnswer = SND_fn_bLoadObjectSoundComponent(g_stLoaded.m_pComponent, b);
    // Read from the same buffer, so it must come after the component's own read. It is read after
    // a refusal too: the wrong-type test relies on that.
    g_stLoaded.m_ulAfter = LOA_fn_ulReadInt(b);
    return g_stLoaded.m_pComponent;
}

class ComponentLoad : public BankTest {
protected:
    void SetUp() override
    {
        BankTest::SetUp();
        // The type has to be known before Read loads kHolder, since the loader finds LoadHolder by
        // the type id in the file.
        LOA_fn_lRegisterType(&LoadHolder, kHolderType);
        g_stLoaded = {};
    }
    void TearDown() override
    {
        // Goes before the base teardown, because the component may still hold counts on groups and
        // a bank that were loaded through the base fixture.
        SND_fn_vReleaseObjectSoundComponent(g_stLoaded.m_pComponent);
        BankTest::TearDown();
    }
    // The block (followed by kAfter) as the holder's entry, with two groups
    // and a bank to refer to.
    SND_st_ObjectSoundComponent* Read(const Bytes& block, const std::vector<u32>& references)
    {
        ByteWriter w;
        w.Raw(block).U32(kAfter);
        EntryOptions options;
        options.references = references;
        options.forceReferenceTable = true;
        BigFileWriter big;
        big.Add(kHolder, kHolderType, MakeEntry(w.Take(), options));
        big.Add(kGroupA, SND_C_uwTypeBankGroup, MakeBankGroupEntry(BankGroup{}));
        big.Add(kGroupB, SND_C_uwTypeBankGroup, MakeBankGroupEntry(BankGroup{}));
        big.Add(kBank, SND_C_uwTypeSoundBank, MakeEntry(WriteSoundBank(SoundBank{})));
        // EXPECT and not ASSERT, since gtest's ASSERT macros can only return from a void function.
        // If the file fails to open, the null component stops the caller instead.
        EXPECT_TRUE(OpenMain(big));
        Load(kHolder);
        return g_stLoaded.m_pComponent;
    }
    // The writer produces the bytes and the matching reference list in one call, so the two can't
    // disagree. Tests that need a damaged or hand-ordered block use the other Read.
    SND_st_ObjectSoundComponent* Read(const ObjectSoundComponent& c)
    {
        std::vector<u32> references;
        const Bytes block = WriteObjectSoundComponent(c, &references);
        return Read(block, references);
    }
};

TEST_F(ComponentLoad, TheFlagsShapeWhatTheBlockHolds)
{
    ObjectSoundComponent bankAndShape;
    // With both flags set the block has no kind byte, but three references: one for the group and
    // two more for the flag pair. The shape reference is left unset here.
    bankAndShape.flags = 0x2 | 0x8;
    bankAndShape.bankGroup = kGroupA;
    bankAndShape.bank = kBank;
    SND_st_ObjectSoundComponent* c = Read(bankAndShape);
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(g_stLoaded.m_bAnswer);
    EXPECT_EQ(g_stLoaded.m_ulAfter, kAfter);
    EXPECT_EQ(c->m_ulFlags, 0x2u);  // the action flag goes once the shape is read
    ASSERT_NE(c->m_pstBankGroup, nullptr);
    // The component is the only holder after the load, so one count each for group and bank. A
    // higher number would mean a count that no release gives back.
    EXPECT_EQ(c->m_pstBankGroup->m_uwRefCount, 1);
    ASSERT_NE(c->m_pstBank, nullptr);
    EXPECT_EQ(c->m_pstBank->m_uwRefCount, 1);
    EXPECT_EQ(c->m_pstSourceObjects, nullptr);
}

TEST_F(ComponentLoad, ActionsWithoutBankReadTheKindAndOneReference)
{
    ObjectSoundComponent actions;
    actions.flags = 0x8;
    // Without the bank flag, the action flag puts a kind byte into the block. The value 5 shows
    // that the byte reaches the component, and kAfter that it was consumed before the next word.
    actions.actionKind = 5;
    SND_st_ObjectSoundComponent* c = Read(actions);
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(g_stLoaded.m_bAnswer);
    EXPECT_EQ(g_stLoaded.m_ulAfter, kAfter);
    // Here the action flag stays, unlike in the test above, where it is cleared because the bank
    // flag is set as well.
    EXPECT_EQ(c->m_ulFlags, 0x8u);
    EXPECT_EQ(c->m_ucActionKind, 5);
    EXPECT_EQ(c->m_pstActionList, nullptr);
    EXPECT_EQ(c->m_pstAction, nullptr);
}

TEST_F(ComponentLoad, TenSlotsAndTheRollOffInItsStreamOrder)
{
    // The stream's roll-off values 1, 2, 3, 4 fill elements 0, 1, 3, 2.
    ByteWriter w;
    w.F32(1.0f).F32(2.0f).F32(-6.0f).U32(0x40 | 0x80).F32(1.0f).F32(2.0f).F32(3.0f).F32(4.0f).U8(0);
    // The ten-slot flag makes the block take ten references, so all ten must be listed even if
    // only two name a group. The position in the list is the slot: entry 3 becomes slot 3.
    std::vector<u32> references(10, kNone);
    references[0] = kGroupA;
    references[3] = kGroupB;
    SND_st_ObjectSoundComponent* c = Read(w.Take(), references);
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(g_stLoaded.m_bAnswer);
    EXPECT_EQ(g_stLoaded.m_ulAfter, kAfter);
    EXPECT_EQ(c->m_fSpare1, 1.0f);
    EXPECT_EQ(c->m_fVolume, -6.0f);
    EXPECT_NE(SND_fn_pstGetObjectSlotGroup(c, 0), nullptr);
    EXPECT_NE(SND_fn_pstGetObjectSlotGroup(c, 3), nullptr);
    EXPECT_EQ(SND_fn_pstGetObjectSlotGroup(c, 1), nullptr);
    EXPECT_EQ(c->m_afRollOff[0], 1.0f);
    EXPECT_EQ(c->m_afRollOff[1], 2.0f);
    EXPECT_EQ(c->m_afRollOff[2], 4.0f);
    EXPECT_EQ(c->m_afRollOff[3], 3.0f);
    EXPECT_EQ(c->m_ucUseDefaultRollOff, 0);
}

TEST_F(ComponentLoad, TheDefaultBankIsNeverCounted)
{
    // The block below sets the bank flag but names no bank, which makes the component fall back to
    // this context-wide bank.
    m_pContext->m_pstDefaultBank = SND_fn_pstNewBankResource();
    ASSERT_NE(m_pContext->m_pstDefaultBank, nullptr);
    // The count is compared with this value at the end rather than with a fixed number: load, copy
    // and both releases together must not move it.
    const u16 uwCount = m_pContext->m_pstDefaultBank->m_uwRefCount;
    ObjectSoundComponent bankOnly;
    bankOnly.flags = 0x2;
    SND_st_ObjectSoundComponent* c = Read(bankOnly);
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(g_stLoaded.m_bAnswer);
    EXPECT_EQ(c->m_pstBank, m_pContext->m_pstDefaultBank);
    SND_st_ObjectSoundComponent* pCopy = SND_fn_pstCreateObjectSoundComponent();
    SND_fn_vCopyObjectSoundComponent(pCopy, c);
    EXPECT_EQ(pCopy->m_pstBank, m_pContext->m_pstDefaultBank);
    SND_fn_vReleaseObjectSoundComponent(pCopy);
    SND_fn_vReleaseObjectSoundComponent(c);
    // The component was released just above, so TearDown must not find it here again.
    g_stLoaded.m_pComponent = nullptr;
    EXPECT_EQ(m_pContext->m_pstDefaultBank->m_uwRefCount, uwCount);
    SND_fn_vReleaseBankResource(m_pContext->m_pstDefaultBank);
    m_pContext->m_pstDefaultBank = nullptr;
}

TEST_F(ComponentLoad, TheCopyCountsTheGroupsAndBankAsItsOwn)
{
    ObjectSoundComponent source;
    source.flags = 0x2 | 0x80;
    source.bankGroup = kGroupA;
    source.bank = kBank;
    source.volume = -4.0f;
    // The writer takes these in element order, not stream order: element 3 reads back as 4,
    // whereas in the hand-written block above the fourth value lands in element 2.
    source.rollOff = {1.0f, 2.0f, 3.0f, 4.0f};
    source.useDefaultRollOff = 0;
    SND_st_ObjectSoundComponent* c = Read(source);
    ASSERT_NE(c, nullptr);
    // Set on the source only after loading, so the 0 expected in the copy can't come from both
    // sides simply having the same value.
    c->m_ulExclusivePriority = 7;
    SND_st_ObjectSoundComponent* pCopy = SND_fn_pstCreateObjectSoundComponent();
    SND_fn_vCopyObjectSoundComponent(pCopy, c);
    EXPECT_EQ(pCopy->m_pstBankGroup, c->m_pstBankGroup);
    EXPECT_EQ(c->m_pstBankGroup->m_uwRefCount, 2);
    EXPECT_EQ(c->m_pstBank->m_uwRefCount, 2);
    EXPECT_EQ(pCopy->m_fVolume, -4.0f);
    EXPECT_EQ(pCopy->m_afRollOff[3], 4.0f);
    EXPECT_EQ(pCopy->m_ulExclusivePriority, 0u);  // request state stays the target's
    // Releasing the copy takes both counts from 2 back to 1. The source must still hold its group
    // and bank, which is why its own release is left to TearDown.
    SND_fn_vReleaseObjectSoundComponent(pCopy);
    EXPECT_EQ(c->m_pstBankGroup->m_uwRefCount, 1);
    EXPECT_EQ(c->m_pstBank->m_uwRefCount, 1);
}

TEST_F(ComponentLoad, ABlockCutShortChangesNothing)
{
    ByteWriter w;
    // The roll-off flag calls for four floats and a byte, 17 bytes in all. Only one float and
    // kAfter follow, 8 bytes, so the read runs out in the middle of the block.
    w.F32(1.0f).F32(2.0f).F32(3.0f).U32(0x80).F32(1.0f);
    SND_st_ObjectSoundComponent* c = Read(w.Take(), {kGroupA});
    ASSERT_NE(c, nullptr);
    EXPECT_FALSE(g_stLoaded.m_bAnswer);
    // 10 is what a new component starts with; the block's first float is 1. Even values that were
    // read whole before the end was hit are not stored, and the group reference is not taken
    // either.
    EXPECT_EQ(c->m_fSpare1, 10.0f);
    EXPECT_EQ(c->m_pstBankGroup, nullptr);
}

TEST_F(ComponentLoad, AReferenceOfAnotherTypeIsNotTaken)
{
    ObjectSoundComponent wrongType;
    // kBank is an entry of the sound bank type, named where a bank group belongs. The load answers
    // false and leaves the group null, yet the block is read to its end, so the word behind it
    // still comes out right.
    wrongType.bankGroup = kBank;
    SND_st_ObjectSoundComponent* c = Read(wrongType);
    ASSERT_NE(c, nullptr);
    EXPECT_FALSE(g_stLoaded.m_bAnswer);
    EXPECT_EQ(c->m_pstBankGroup, nullptr);
    EXPECT_EQ(g_stLoaded.m_ulAfter, kAfter);
}

// ---- slots, switch values and parameters, on components made here ----

SND_st_BankGroup* NewGroup()
{
    SND_st_BankGroup* p = SND_fn_pstNewBankGroup();
    // Set outright, so the expected counts below are easy to add up: 1 for the test plus 1 for
    // each place in a component that holds the group.
    p->m_uwRefCount = 1;  // the test's own
    return p;
}

TEST(SoundComponentSlots, SingleModeAnswersSlotZeroOnly)
{
    SND_st_ObjectSoundComponent* c = SND_fn_pstCreateObjectSoundComponent();
    SND_st_BankGroup* a = NewGroup();
    c->m_pstBankGroup = a;
    // The pointer was stored by hand, so its count is added by hand too; the component's release
    // gives one back.
    ++a->m_uwRefCount;
    EXPECT_EQ(SND_fn_pstGetObjectSlotGroup(c, 0), a);
    // Runs to 10, one past the last slot, so that an index outside the array is asked for as well
    // as the nine unused ones.
    for (u32 ulSlot = 1; ulSlot <= 10; ++ulSlot)
        EXPECT_EQ(SND_fn_pstGetObjectSlotGroup(c, ulSlot), nullptr) << ulSlot;
    c->m_ulFlags |= SND_C_ulComponentTenSlots;
    c->m_apstSlotGroups[9] = nullptr;
    EXPECT_EQ(SND_fn_pstGetObjectSlotGroup(c, 10), nullptr);
    // Back to the mode in which the group was given, before the release. The count of 1 checked
    // afterwards shows that the component let go of its share.
    c->m_ulFlags &= ~SND_C_ulComponentTenSlots;
    SND_fn_vReleaseObjectSoundComponent(c);
    EXPECT_EQ(a->m_uwRefCount, 1);
    SND_fn_vReleaseBankGroup(a);
}

TEST(SoundComponentSlots, LeavingSingleModeKeepsTheOldGroupUnlessSlotZeroIsSet)
{
    struct Case {
        u32 ulSlot;
        bool bKeepsOld;
    };
    // Setting slot 3 moves the old group into slot 0, where it keeps its count: 2 with the test's.
    // Setting slot 0 puts the new group in that very place, so the old one is let go and drops to
    // 1.
    for (const Case& k : {Case{3, true}, Case{0, false}}) {
        SCOPED_TRACE(k.ulSlot);
        SND_st_ObjectSoundComponent* c = SND_fn_pstCreateObjectSoundComponent();
        SND_st_BankGroup* a = NewGroup();
        SND_st_BankGroup* n = NewGroup();
        c->m_pstBankGroup = a;
        ++a->m_uwRefCount;
        SND_fn_vSetObjectSlotGroup(c, n, k.ulSlot);
        EXPECT_TRUE(c->m_ulFlags & SND_C_ulComponentTenSlots);
        EXPECT_EQ(c->m_pstBankGroup, nullptr);
        EXPECT_EQ(SND_fn_pstGetObjectSlotGroup(c, k.ulSlot), n);
        if (k.bKeepsOld) {
            EXPECT_EQ(SND_fn_pstGetObjectSlotGroup(c, 0), a);
        }
        EXPECT_EQ(a->m_uwRefCount, k.bKeepsOld ? 2 : 1);
        EXPECT_EQ(n->m_uwRefCount, 2);
        SND_fn_vSetObjectSlotGroup(c, nullptr, 5);  // nothing
        SND_fn_vSetObjectSlotGroup(c, n, 10);       // nothing
        EXPECT_EQ(n->m_uwRefCount, 2);
        SND_fn_vReleaseObjectSoundComponent(c);
        EXPECT_EQ(a->m_uwRefCount, 1);
        EXPECT_EQ(n->m_uwRefCount, 1);
        SND_fn_vReleaseBankGroup(a);
        SND_fn_vReleaseBankGroup(n);
    }
}

// A component taking a group or bank whose count is full goes without it:
// the count stays where it was (never 0, which the next release would free
// under every other holder), the others keep what they held, and the last
// release still frees it.
TEST(SoundComponentSlots, AFullCountRefusesAFurtherHolderWhichGoesWithoutIt)
{
    // The count is noted while the component still holds the thing, because releasing the
    // component changes it again.
    struct Seen {
        void* m_pHeld;
        u16 m_uwWhileHeld;
    };
    struct Case {
        const char* what;
        bool bBank;
        // Takes the thing into a new component and answers what it holds.
        std::function<Seen(SND_st_ObjectSoundComponent*, void*, u16*)> take;
    };
    // Shared by the cases that copy a component. lend writes a bare pointer into the source
    // without counting it, so it must be called again with null before the source is released;
    // otherwise that release would give back a count nobody took.
    auto copied = [](SND_st_ObjectSoundComponent* pTo, void* pThing, u16* puwCount, auto lend, auto held) {
        SND_st_ObjectSoundComponent* pFrom = SND_fn_pstCreateObjectSoundComponent();
        lend(pFrom, pThing);  // lent: taken back before the source goes
        SND_fn_vCopyObjectSoundComponent(pTo, pFrom);
        lend(pFrom, nullptr);
        SND_fn_vReleaseObjectSoundComponent(pFrom);
        return Seen{held(pTo), *puwCount};
    };
    const Case cases[] = {
        {"the group of a copy", false,
         [&](SND_st_ObjectSoundComponent* pTo, void* pThing, u16* puwCount) {
             return copied(
                 pTo, pThing, puwCount,
                 [](SND_st_ObjectSoundComponent* c, void* p) { c->m_pstBankGroup = static_cast<SND_st_BankGroup*>(p); },
                 [](SND_st_ObjectSoundComponent* c) -> void* { return c->m_pstBankGroup; });
         }},
        {"a slot's group of a copy", false,
         [&](SND_st_ObjectSoundComponent* pTo, void* pThing, u16* puwCount) {
             return copied(
                 pTo, pThing, puwCount,
                 [](SND_st_ObjectSoundComponent* c, void* p) {
                     // The array is read and written directly, because the source is in single
                     // mode and the slot look-up answers null there for any slot but 0. The copy
                     // has to carry the slot array over regardless of the mode.
                     c->m_apstSlotGroups[2] = static_cast<SND_st_BankGroup*>(p);
                 },
                 [](SND_st_ObjectSoundComponent* c) -> void* { return c->m_apstSlotGroups[2]; });
         }},
        {"a slot's group set", false,
         [](SND_st_ObjectSoundComponent* pTo, void* pThing, u16* puwCount) {
             SND_fn_vSetObjectSlotGroup(pTo, static_cast<SND_st_BankGroup*>(pThing), 3);
             return Seen{SND_fn_pstGetObjectSlotGroup(pTo, 3), *puwCount};
         }},
        {"the bank of a copy", true,
         [&](SND_st_ObjectSoundComponent* pTo, void* pThing, u16* puwCount) {
             return copied(
                 pTo, pThing, puwCount,
                 [](SND_st_ObjectSoundComponent* c, void* p) { c->m_pstBank = static_cast<SND_st_SoundBank*>(p); },
                 [](SND_st_ObjectSoundComponent* c) -> void* { return c->m_pstBank; });
         }},
    };
    for (const Case& k : cases) {
        // From 0xFFFE the component takes the last free count: 0xFFFF while held, 0xFFFE after its
        // release. From 0xFFFF it gets null, the count stays at 0xFFFF, and its release must not
        // lower it. One more increment would wrap the 16-bit count to 0.
        for (const u16 uwStart : {u16(0xFFFE), u16(0xFFFF)}) {
            SCOPED_TRACE(testing::Message() << k.what << ", count " << uwStart);
            SND_st_BankGroup* pGroup = k.bBank ? nullptr : SND_fn_pstNewBankGroup();
            SND_st_SoundBank* pBank = k.bBank ? SND_fn_pstNewBankResource() : nullptr;
            void* pThing = k.bBank ? static_cast<void*>(pBank) : static_cast<void*>(pGroup);
            // Only the chosen branch of the conditional is evaluated, so the pointer that is null
            // in this case is not touched.
            u16* puwCount = k.bBank ? &pBank->m_uwRefCount : &pGroup->m_uwRefCount;
            *puwCount = uwStart;
            SND_st_ObjectSoundComponent* pTo = SND_fn_pstCreateObjectSoundComponent();
            const Seen stSeen = k.take(pTo, pThing, puwCount);
            EXPECT_EQ(stSeen.m_pHeld, uwStart == 0xFFFF ? nullptr : pThing);
            EXPECT_EQ(stSeen.m_uwWhileHeld, 0xFFFF);
            SND_fn_vReleaseObjectSoundComponent(pTo);
            EXPECT_EQ(*puwCount, uwStart) << "the other holders keep it";
            *puwCount = 1;
            if (k.bBank)
                SND_fn_vReleaseBankResource(pBank);  // the last holder frees it
            else
                SND_fn_vReleaseBankGroup(pGroup);
        }
    }
}

// A component copied from one whose group, slot group and bank have full
// counts: a destination that already holds them keeps them, one that holds
// others keeps its own, and every count stays where it was.
TEST(SoundComponentSlots, ACopyKeepsWhatTheDestinationAlreadyHeldAtAFullCount)
{
    // In the same-thing case a refusal must not clear the pointer, since no new holder is being
    // added. In the other case the destination's own group and bank must not be given up for
    // things it can't have.
    for (const bool bSame : {true, false}) {
        SCOPED_TRACE(bSame ? "the same group and bank" : "its own group and bank");
        SND_st_BankGroup* pGroup = SND_fn_pstNewBankGroup();
        SND_st_SoundBank* pBank = SND_fn_pstNewBankResource();
        SND_st_BankGroup* pOwnGroup = bSame ? pGroup : SND_fn_pstNewBankGroup();
        SND_st_SoundBank* pOwnBank = bSame ? pBank : SND_fn_pstNewBankResource();
        SND_st_ObjectSoundComponent* pFrom = SND_fn_pstCreateObjectSoundComponent();
        SND_st_ObjectSoundComponent* pTo = SND_fn_pstCreateObjectSoundComponent();
        pFrom->m_pstBankGroup = pGroup;  // lent
        pFrom->m_apstSlotGroups[1] = pGroup;
        pFrom->m_pstBank = pBank;
        pTo->m_pstBankGroup = pOwnGroup;
        pTo->m_apstSlotGroups[1] = pOwnGroup;
        pTo->m_pstBank = pOwnBank;
        pGroup->m_uwRefCount = 0xFFFF;
        pBank->m_uwRefCount = 0xFFFF;
        if (!bSame) {
            // The count covers the group field and slot 1, which both point to this group. The
            // component's release at the end gives back both and with them the last holder.
            pOwnGroup->m_uwRefCount = 2;  // the destination's two places
            pOwnBank->m_uwRefCount = 1;
        }
        SND_fn_vCopyObjectSoundComponent(pTo, pFrom);
        EXPECT_EQ(pTo->m_pstBankGroup, pOwnGroup);
        EXPECT_EQ(pTo->m_apstSlotGroups[1], pOwnGroup);
        EXPECT_EQ(pTo->m_pstBank, pOwnBank);
        EXPECT_EQ(pGroup->m_uwRefCount, 0xFFFF);
        EXPECT_EQ(pBank->m_uwRefCount, 0xFFFF);
        // (A count is read only while the destination still holds its thing.)
        if (!bSame && pTo->m_pstBankGroup == pOwnGroup && pTo->m_apstSlotGroups[1] == pOwnGroup) {
            EXPECT_EQ(pOwnGroup->m_uwRefCount, 2);
        }
        if (!bSame && pTo->m_pstBank == pOwnBank) {
            EXPECT_EQ(pOwnBank->m_uwRefCount, 1);
        }
        // The source's pointers were stored without counts, so they are taken out before its
        // release. In the same-thing case that holds for the destination too, which is emptied a
        // few lines below.
        pFrom->m_pstBankGroup = nullptr;
        pFrom->m_apstSlotGroups[1] = nullptr;
        pFrom->m_pstBank = nullptr;
        SND_fn_vReleaseObjectSoundComponent(pFrom);
        if (bSame) {
            pTo->m_pstBankGroup = nullptr;
            pTo->m_apstSlotGroups[1] = nullptr;
            pTo->m_pstBank = nullptr;
        }
        SND_fn_vReleaseObjectSoundComponent(pTo);  // its own go with it
        // The full count was set by hand and has no real holders behind it. Put to 1, it makes the
        // following release the last one, which frees the group.
        pGroup->m_uwRefCount = 1;
        SND_fn_vReleaseBankGroup(pGroup);
        pBank->m_uwRefCount = 1;
        SND_fn_vReleaseBankResource(pBank);
    }
}

// A slot set to a group whose count is full leaves the component as it was:
// one in single mode keeps its group and its mode, one with ten slots keeps
// the slot's own group, and no count moves.
TEST(SoundComponentSlots, ASlotSetToAFullGroupKeepsWhatTheComponentHeld)
{
    struct Case {
        const char* what;
        bool bTenSlots;
        u32 ulSlot;
    };
    const Case cases[] = {
        {"single mode, another slot", false, 3},
        {"single mode, slot 0", false, 0},
        {"ten slots", true, 3},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        SND_st_ObjectSoundComponent* c = SND_fn_pstCreateObjectSoundComponent();
        SND_st_BankGroup* pOwn = NewGroup();
        SND_st_BankGroup* pFull = NewGroup();
        // Makes the count 2, the test's and the component's. It must still be 2 after the refused
        // call: a group let go before the new one is found to be full would show up as 1.
        ++pOwn->m_uwRefCount;  // the component's
        if (k.bTenSlots) {
            c->m_ulFlags |= SND_C_ulComponentTenSlots;
            c->m_apstSlotGroups[k.ulSlot] = pOwn;
        } else {
            c->m_pstBankGroup = pOwn;
        }
        pFull->m_uwRefCount = 0xFFFF;
        SND_fn_vSetObjectSlotGroup(c, pFull, k.ulSlot);
        EXPECT_EQ(bool(c->m_ulFlags & SND_C_ulComponentTenSlots), k.bTenSlots);
        EXPECT_EQ(c->m_pstBankGroup, k.bTenSlots ? nullptr : pOwn);
        // Slot 0 in single mode and slot 3 in ten-slot mode answer the component's own group. Slot
        // 3 in single mode answers null, which shows that the refused call has not switched the
        // mode.
        EXPECT_EQ(SND_fn_pstGetObjectSlotGroup(c, k.ulSlot), k.bTenSlots || k.ulSlot == 0 ? pOwn : nullptr);
        for (u32 i = 0; i < SND_C_ulComponentSlots; ++i)
            EXPECT_EQ(c->m_apstSlotGroups[i], k.bTenSlots && i == k.ulSlot ? pOwn : nullptr) << i;
        EXPECT_EQ(pOwn->m_uwRefCount, 2);
        EXPECT_EQ(pFull->m_uwRefCount, 0xFFFF);
        SND_fn_vReleaseObjectSoundComponent(c);
        EXPECT_EQ(pOwn->m_uwRefCount, 1);
        SND_fn_vReleaseBankGroup(pOwn);
        pFull->m_uwRefCount = 1;
        SND_fn_vReleaseBankGroup(pFull);
    }
}

// Categories count from 1 and the array from 0, so category 3 uses element 2 and category 32
// element 31. 0 and 33 lie outside and get null, which a caller has to check for.
TEST(SoundComponentSlots, CategoriesOneToThirtyTwoHaveCounters)
{
    SND_st_ObjectSoundComponent* c = SND_fn_pstCreateObjectSoundComponent();
    EXPECT_EQ(SND_fn_pulGetCategoryCounter(c, 3), &c->m_aulCategoryCounters[2]);
    EXPECT_EQ(SND_fn_pulGetCategoryCounter(c, 32), &c->m_aulCategoryCounters[31]);
    for (u16 uwCategory : {0, 33})
        EXPECT_EQ(SND_fn_pulGetCategoryCounter(c, uwCategory), nullptr) << uwCategory;
    SND_fn_vReleaseObjectSoundComponent(c);
}

// A sound object with its component, and a context.
class SoundComponentValues : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_pstSoundContext = &m_stContext;
        // The calls that take a game object reach the component through these links: the identity
        // flags, then the extended block, then its sound pointer.
        m_stObject.m_ulIdentityFlags = GAO_C_ulExtended | GAO_C_ulSound;
        m_stObject.m_pstExtended = &m_stExtended;
        m_stExtended.m_pstSound = m_pComponent;
    }
    void TearDown() override
    {
        SND_fn_vReleaseObjectSoundComponent(m_pComponent);
        ENG_fn_vArrayFree(&m_stContext.m_stGlobalSwitches);
        ENG_fn_vArrayFree(&m_stContext.m_stGlobalParameters);
        // Called in each test, though only the lock test creates a table; in the others the
        // pointer is null here.
        SND_fn_vDestroyObjectSoundTable(g_pstObjectSoundTable);
        g_pstObjectSoundTable = nullptr;
        g_pstSoundContext = nullptr;
    }
    SND_st_SoundContext m_stContext{};
    SND_st_ObjectSoundComponent* m_pComponent = SND_fn_pstCreateObjectSoundComponent();
    GAO_st_ExtendedBlock m_stExtended{};
    GAO_st_GameObject m_stObject{};
};

TEST_F(SoundComponentValues, TheQueryTellsWhereAKeyIs)
{
    SND_fn_vSetGlobalSwitchValue(1, 10);
    SND_fn_vSetGlobalSwitchValue(3, 30);
    SND_fn_vSetObjectSwitchValue(&m_stObject, 2, 200);
    SND_fn_vSetObjectSwitchValue(&m_stObject, 3, 300);
    SND_fn_vSetObjectSwitchValue(&m_stObject, 3, 301);  // replaces
    struct Case {
        u8 ucKey;
        u8 ucBits;
        u32 ulValue;
    };
    // Bit 1 says that the key is set globally, bit 2 that it is set on the object. Key 3 is in
    // both places, so the query answers 3 and the object's 301 wins over the global 30; key 4 is
    // in neither and reads as 0.
    for (const Case& k : {Case{3, 3, 301}, Case{1, 1, 10}, Case{2, 2, 200}, Case{4, 0, 0}}) {
        SCOPED_TRACE(int(k.ucKey));
        EXPECT_EQ(SND_fn_ucQueryObjectSwitchValue(&m_stObject, k.ucKey), k.ucBits);
        EXPECT_EQ(SND_fn_ulGetObjectSwitchValue(&m_stObject, k.ucKey), k.ulValue);
    }
    // Two entries for three object writes: the second write to key 3 replaced its value instead of
    // adding an entry.
    EXPECT_EQ(m_pComponent->m_stSwitchValues.m_ulCount, 2u);
    EXPECT_EQ(SND_fn_lRemoveObjectSwitchValue(m_pComponent, 2), 1);
    EXPECT_EQ(SND_fn_lRemoveObjectSwitchValue(m_pComponent, 2), 0);
    EXPECT_EQ(SND_fn_ulGetObjectSwitchValue(&m_stObject, 3), 301u);
    EXPECT_EQ(SND_fn_ucQueryObjectSwitchValue(&m_stObject, 2), 0);
}

TEST_F(SoundComponentValues, ScriptWritersTakeTheTableLock)
{
    // The sound engine reads the switch values under the table's lock: a
    // writer must wait for it rather than grow the array under the reader.
    g_pstObjectSoundTable = SND_fn_pstCreateObjectSoundTable();
    ASSERT_NE(g_pstObjectSoundTable, nullptr);
    // Locked before the writer starts, so its very first write already has to wait.
    std::unique_lock<std::mutex> oReader(g_pstObjectSoundTable->m_oLock);
    std::thread oWriter([this] {
        for (u8 k = 0; k < 40; ++k)
            SND_fn_vSetObjectSwitchValue(&m_stObject, k, k);
    });
    // Gives the writer turns to run, so that one which didn't wait for the lock would have added
    // entries by the time the count is read.
    for (int i = 0; i < 1000; ++i)
        std::this_thread::yield();
    EXPECT_EQ(m_pComponent->m_stSwitchValues.m_ulCount, 0u);
    // Must come before the join: the writer can't finish while this thread holds the lock, and the
    // two would wait for each other for good.
    oReader.unlock();
    oWriter.join();
    EXPECT_EQ(m_pComponent->m_stSwitchValues.m_ulCount, 40u);
}

TEST_F(SoundComponentValues, ParametersStayInsideTheirBlock)
{
    SND_fn_vSetObjectParameter(m_pComponent, 0, 5);  // no block yet: nothing
    SND_fn_vEnableObjectParameters(&m_stObject, true);
    ASSERT_NE(m_pComponent->m_pstParameters, nullptr);
    EXPECT_TRUE(m_pComponent->m_ulFlags & SND_C_ulComponentParameters);
    EXPECT_EQ(m_pComponent->m_pstParameters->m_aulValues[0], 0u);
    // The block has eight entries, so 8 and 0xFFFFFFFF lie outside. Cut down to the low three bits
    // they would hit entries 0 and 7 and leave 1008 and 999 there, not the 1000 and 1007 expected
    // below.
    for (u32 ulIndex : {0u, 7u, 8u, 0xFFFFFFFFu}) {
        SND_fn_vSetObjectParameter(m_pComponent, ulIndex, 1000 + ulIndex);
        SND_fn_vSetObjectParameterFlag(m_pComponent, ulIndex, 1);
    }
    const SND_st_ObjectSoundParameters& p = *m_pComponent->m_pstParameters;
    EXPECT_EQ(p.m_aulValues[0], 1000u);
    EXPECT_EQ(p.m_aulValues[7], 1007u);
    EXPECT_EQ(p.m_aucFlags[0], 1);
    EXPECT_EQ(p.m_aucFlags[7], 1);
    for (u32 i = 1; i < 7; ++i)
        EXPECT_EQ(p.m_aulValues[i] | p.m_aucFlags[i], 0u) << i;
    SND_fn_vEnableObjectParameters(&m_stObject, false);
    EXPECT_EQ(m_pComponent->m_pstParameters, nullptr);
    EXPECT_FALSE(m_pComponent->m_ulFlags & SND_C_ulComponentParameters);
}

TEST_F(SoundComponentValues, GlobalParametersAndFlagsAreKeptByKindAndKey)
{
    ASSERT_NE(SND_fn_pSetContextKeyedEntry(4, 40, SND_C_ucParameterValue), nullptr);
    SND_fn_pSetContextKeyedEntry(4, 1, SND_C_ucParameterFlag);
    SND_fn_pSetContextKeyedEntry(4, 41, SND_C_ucParameterValue);
    // Three writes, two entries: the value and the flag of key 4 are separate because the kind is
    // part of the look-up, and the second value replaces the first.
    EXPECT_EQ(m_stContext.m_stGlobalParameters.m_ulCount, 2u);
    s32 lValue = -1;
    EXPECT_TRUE(SND_fn_bGetContextKeyedEntry(4, SND_C_ucParameterValue, &lValue));
    EXPECT_EQ(lValue, 41);
    EXPECT_TRUE(SND_fn_bGetContextKeyedEntry(4, SND_C_ucParameterFlag, &lValue));
    EXPECT_EQ(lValue, 1);
    // Reset so that the failed look-up below can be seen to leave the caller's variable as it was.
    lValue = -1;
    EXPECT_FALSE(SND_fn_bGetContextKeyedEntry(5, SND_C_ucParameterValue, &lValue));
    EXPECT_EQ(lValue, -1);
}

}  // namespace
}  // namespace kova_test
