/*
 * Binds and loads sound events and checks what the event queries answer about them, from loop mode
 * and flags to random pitch and dependencies. Most tests build a VuskEvent, load it into an object
 * handle, query that handle and, where it matters, compare the reports left behind. An event's
 * short number gains 0x10000000 as its object id, and a resource's gains 0x20000000. Tests whose
 * events name other events or a resource start the mixer and a project before loading.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_events.h"

#include "ExternLibs/Vusk/snd_project_fixture.h"

#include "trov/core/trov_rand.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace snd_project_test;

// Passed where an event could name another object but names none.
constexpr u32 kNone = 0xFFFFFFFFu;

// Bind fills a block the caller owns and binds it directly, without the object loader, so a test
// can use a type or a state that no loaded event has.
class SndEventsTest : public ProjectFixture {
protected:
    // A block bound in place; the event data is empty.
    static bool Bind(u32 ulType, _SND_tdstBlockEvent* pEvent)
    {
        // Words not set below must read as zero instead of what the stack held.
        std::memset(pEvent, 0, sizeof *pEvent);
        SND_fn_vSetEventWord(pEvent, SND_C_ulEventTypeOffset, ulType);
        // Set beforehand, so the 0 a test finds after a refused bind was written by the bind
        // itself.
        SND_fn_vSetEventWord(pEvent, SND_C_ulEventBoundOffset, 1);
        SND_fn_vSetEventWord(pEvent, SND_C_ulEventEditorIdOffset, 0x55);
        return SND_fn_bInitBinEvent(pEvent, 0);
    }
};

TEST_F(SndEventsTest, UnknownTypesDoNotBind)
{
    for (u32 ulType : {0u, 13u}) {
        SCOPED_TRACE(ulType);
        // Reports pile up over the rounds; the mark limits the check to those of this type.
        const size_t mark = Mark();
        _SND_tdstBlockEvent stEvent;
        EXPECT_FALSE(Bind(ulType, &stEvent));
        EXPECT_EQ(SND_fn_ulEventWord(&stEvent, SND_C_ulEventBoundOffset), 0u);
        const auto reported = Since(mark, 22);
        ASSERT_EQ(reported.size(), 1u);
        // Named by the block's editor id: no object id was given.
        EXPECT_EQ(reported[0].m_Text,
                  "ERROR: Cannot init binary event 0x00000055, unknown event type " + std::to_string(ulType) + ".");
    }
    // The same empty data binds under a known type, so the refusals above come from the type
    // alone.
    _SND_tdstBlockEvent stEvent;
    EXPECT_TRUE(Bind(SND_E_Event_StopAll, &stEvent));
    EXPECT_EQ(SND_fn_ulEventWord(&stEvent, SND_C_ulEventBoundOffset), 1u);
}

TEST_F(SndEventsTest, ListsReachingPastTheEventDataDoNotBind)
{
    StartMixer();
    ASSERT_EQ(StartProject(VuskProject()), SND_C_hrOk);
    // Each event but the first claims more data than it carries. The loader must refuse it by
    // checking its count and offsets against the size of the data before it follows them.
    const struct {
        const char* szName;
        VuskEvent event;
        bool bLoads;
    } cases[] = {
        {"a switch whose cases fit", VuskEvent::Switch(0x71, {{1, 0}, {2, 5}}, kNone), true},
        {"a switch with one case more than its data",
         [] {
             VuskEvent e = VuskEvent::Switch(0x72, {{1, 0}}, 0x71);
             // The count says two cases while only one is written.
             e.countOverride = 2;
             return e;
         }(),
         false},
        {"a switch's case table at an offset past its data",
         [] {
             VuskEvent e = VuskEvent::Switch(0x73, {{1, 0}}, kNone);
             // The payload is cut to 111 bytes, so the case table would begin beyond its end.
             e.payloadSize = 100 + 11;
             return e;
         }(),
         false},
        {"a multi whose list ends past its data",
         [] {
             VuskEvent e = VuskEvent::Multi(0x74, {0x71, 0x71});
             // At four bytes an entry this count needs 0x100000004 bytes, which wraps to 4 in 32
             // bits and would seem to fit the two entries present.
             e.countOverride = 0x40000001;
             return e;
         }(),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szName);
        const size_t mark = Mark();
        const SNDObjectHandle hEvent = LoadEvent(c.event);
        EXPECT_EQ(hEvent.GetObject() != nullptr, c.bLoads);
        const auto reported = Since(mark, 8);
        // A good load is silent; a refused one reports exactly once.
        ASSERT_EQ(reported.size(), c.bLoads ? 0u : 1u);
        if (!c.bLoads) {
            // Named by the object id the load was asked for.
            char acId[16];
            // The full object id is expected, such as 0x10000072 for the event numbered 0x72.
            std::snprintf(acId, sizeof acId, "0x%08x", 0x10000000u | c.event.words[0]);
            // Searching backwards from position 0 can only match at the start, so this tests for a
            // prefix.
            EXPECT_EQ(reported[0].m_Text.rfind("Invalid event data size: the ", 0), 0u) << reported[0].m_Text;
            EXPECT_NE(reported[0].m_Text.find(std::string("of event ") + acId + " reaches past"), std::string::npos)
                << reported[0].m_Text;
        }
    }
    // Nothing was bound by the refused ones: only the loaded switch's own
    // entry and the handles of this test refer to 0x10000071.
    EXPECT_TRUE(Texts(0).empty());
}

TEST_F(SndEventsTest, ASwitchWithoutCasesHasNoCaseTable)
{
    const SNDObjectHandle hSwitch = LoadEvent(VuskEvent::Switch(0x75, {}, kNone));
    const auto* pEvent = static_cast<const _SND_tdstBlockEvent*>(hSwitch.GetObject());
    ASSERT_NE(pEvent, nullptr);
    // A value other than 0, so the count checked below must have been written by the call.
    u32 ulCount = 9;
    EXPECT_EQ(SND_fn_pstGetSwitchCases(pEvent, &ulCount), nullptr);
    EXPECT_EQ(ulCount, 0u);
    _SND_tdstSoundEventDesc stDesc = {};
    stDesc.m_ulRequestMask = 0x1F;
    EXPECT_TRUE(SND_fn_bGetSoundEventDescription(hSwitch, &stDesc));
    EXPECT_EQ(stDesc.m_lTypeCode, 12);
    // With no case to ask, the switch answers 1 for its loop mode, as an empty multi does, and has
    // no storage flags, but its positioning is left unknown as 0x80000000.
    EXPECT_EQ(stDesc.m_lLoopMode, 1);
    EXPECT_EQ(stDesc.m_lMTTChannel, -2);
    EXPECT_EQ(stDesc.m_ulPositioningFlags, 0x80000000u);
    EXPECT_EQ(stDesc.m_ulStorageFlags, 0u);
}

TEST_F(SndEventsTest, AMultiOfAnEventNotLoaded)
{
    StartMixer();
    ASSERT_EQ(StartProject(VuskProject()), SND_C_hrOk);
    // The event 0x77 is never loaded. The multi itself still loads, and the gap shows only when a
    // query walks its list.
    const SNDObjectHandle hMulti = LoadEvent(VuskEvent::Multi(0x76, {0x77}));
    ASSERT_NE(hMulti.GetObject(), nullptr);
    _SND_tdstSoundEventDesc stDesc = {};
    stDesc.m_ulRequestMask = 0x1F;
    EXPECT_TRUE(SND_fn_bGetSoundEventDescription(hMulti, &stDesc));
    // One entry that cannot be found makes the loop mode 0 and the storage unknown, whereas a
    // multi with no entries at all answers 1.
    EXPECT_EQ(stDesc.m_lLoopMode, 0);
    EXPECT_EQ(stDesc.m_lMTTChannel, -2);
    EXPECT_EQ(stDesc.m_ulStorageFlags, 0x80000000u);
    u32 ulCount = 7;
    EXPECT_FALSE(SND_fn_bGetEventTrackLayout(hMulti, 4, nullptr, &ulCount));
    // A failed layout query still writes the count, replacing the 7 with 0.
    EXPECT_EQ(ulCount, 0u);
    // An empty multi is a one-shot.
    const SNDObjectHandle hEmpty = LoadEvent(VuskEvent::Multi(0x78, {}));
    EXPECT_EQ(SND_fn_lGetEventLoopMode(hEmpty), 1);
}

TEST_F(SndEventsTest, DescriptionOfAnEventNotLoaded)
{
    _SND_tdstSoundEventDesc stDesc = {};
    stDesc.m_ulRequestMask = 0x1F;
    // Preset to a value the call must overwrite: it fails but still leaves defaults in the
    // description.
    stDesc.m_lTypeCode = 5;
    EXPECT_FALSE(SND_fn_bGetSoundEventDescription(SNDObjectHandle(), &stDesc));
    EXPECT_EQ(stDesc.m_lTypeCode, 1);
    EXPECT_EQ(stDesc.m_lMTTChannel, -2);
    EXPECT_EQ(Texts(8), std::vector<std::string>{"fn_bGetSoundEventDescription> pstEventDesc is invalid (NULL)"});
    // Both output pointers are null here, so the failing call must not write a count through them.
    EXPECT_FALSE(SND_fn_bGetEventTrackLayout(SNDObjectHandle(), 0, nullptr, nullptr));
    EXPECT_EQ(Texts(22), std::vector<std::string>{"Sound event 0x00000000 has no track layout: it is not loaded."});
}

TEST_F(SndEventsTest, Durations)
{
    const SNDObjectHandle hStop = LoadEvent(VuskEvent::Stop(0x79, kNone));
    // -1 is the answer when no duration is known: for a stop, for a play without a resource and
    // for an empty handle. None of the three counts as an error, so no report is left.
    EXPECT_EQ(SND_fn_fGetSoundEventDuration(hStop), -1.0f);
    const SNDObjectHandle hPlay = LoadEvent(VuskEvent::Resource(0x7A, 1, kNone));
    EXPECT_EQ(SND_fn_fGetSoundEventDuration(hPlay), -1.0f);
    EXPECT_EQ(SND_fn_fGetSoundEventDuration(SNDObjectHandle()), -1.0f);
    EXPECT_TRUE(m_Errors.All().empty());
}

TEST_F(SndEventsTest, PitchSpreadDrawsAroundOne)
{
    // Word 12 holds the pitch spread. 0x8000 is half of 1.0, so the draws must lie between 0.5 and
    // 1.5.
    const SNDObjectHandle hPlay = LoadEvent(VuskEvent::Resource(0x7B, 1, kNone).Set(12, 0x8000));
    MTH_fn_vSeedRand(1234);
    SndReal rLow = SND_C_rOne;
    SndReal rHigh = SND_C_rOne;
    for (int i = 0; i < 400; ++i) {
        const SndReal rPitch = SND_fn_rGetEventRandomPitch(hPlay);
        ASSERT_GE(rPitch, SND_C_rOne / 2);
        ASSERT_LE(rPitch, SND_C_rOne + SND_C_rOne / 2);
        rLow = std::min(rLow, rPitch);
        rHigh = std::max(rHigh, rPitch);
    }
    // The bounds alone would also pass for a pitch that never moved; these two checks need draws
    // below 0.75 and above 1.25. The fixed seed keeps the outcome the same on each run.
    EXPECT_LT(rLow, SND_C_rOne * 3 / 4);
    EXPECT_GT(rHigh, SND_C_rOne * 5 / 4);
    // No spread, and events that play no resource: 1.0.
    const SNDObjectHandle hFlat = LoadEvent(VuskEvent::Resource(0x7C, 1, kNone));
    EXPECT_EQ(SND_fn_rGetEventRandomPitch(hFlat), SND_C_rOne);
    const SNDObjectHandle hAll = LoadEvent(VuskEvent::Resource(0x7D, 9, kNone).Set(20, 0x8000));
    EXPECT_EQ(SND_fn_rGetEventRandomPitch(hAll), SND_C_rOne);
}

// Twice a spread past half the range wrapped a 32-bit real.
TEST_F(SndEventsTest, APitchSpreadPastHalfTheRangeIsHeldAndDrawsNoNegativePitch)
{
    MTH_fn_vSeedRand(77);
    // Doubling 0x40000000 gives 0x80000000, which is negative as a signed 32-bit value; the last
    // two spreads are negative in that reading even before they are doubled.
    for (const u32 ulSpread : {0x40000000u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(ulSpread);
        // The top four bits of the spread, 4, 7, 8 and 15, give each event its own number, from
        // 0x7E4 to 0x7EF.
        const SNDObjectHandle hPlay =
            LoadEvent(VuskEvent::Resource(0x7E0 + (ulSpread >> 28), 1, kNone).Set(12, ulSpread));
        for (int i = 0; i < 50; ++i)
            EXPECT_GE(SND_fn_rGetEventRandomPitch(hPlay), 0);
    }
}

// A multi whose list names itself 64 times: every walk would visit 64^8
// events before the nesting depth stopped it. The object loader refuses such
// a multi; events it does not load (a bank's) reach the walks unchecked, so
// the list is pointed at the multi itself in place here.
TEST_F(SndEventsTest, AMultiThatNamesItselfIsWalkedWithinItsBudget)
{
    StartMixer();
    ASSERT_EQ(StartProject(VuskProject()), SND_C_hrOk);
    const SNDObjectHandle hMulti = LoadEvent(VuskEvent::Multi(0x79, std::vector<u32>(64, 0x7A)));
    ASSERT_NE(hMulti.GetObject(), nullptr);
    u32 ulCount = 0;
    // The query gives a read-only view of the event's own list. The cast lets the test overwrite
    // that list in place, so the walks below meet the changed entries.
    auto* pulList = const_cast<u32*>(
        SND_fn_pulGetMultiEvents(static_cast<const _SND_tdstBlockEvent*>(hMulti.GetObject()), &ulCount));
    ASSERT_EQ(ulCount, 64u);
    // Copied before the overwrite, since the list itself is the only place these bound entries are
    // kept.
    const std::vector<u32> bound(pulList, pulList + ulCount);
    std::fill(pulList, pulList + ulCount, hMulti.GetId());
    // The references the load bound are the ones its unload lets go.
    struct Restore {
        u32* m_pulList;
        std::vector<u32> m_Bound;
        // Runs before hMulti is destroyed, because locals are destroyed in reverse order, so the
        // unload finds the entries that the load bound.
        ~Restore() { std::copy(m_Bound.begin(), m_Bound.end(), m_pulList); }
    } restore{pulList, bound};
    const auto walk = [](const char* szWhat, const std::function<void()>& query) {
        SCOPED_TRACE(szWhat);
        // The node count runs on over all walks, so each query is measured by the difference and
        // has the whole budget to itself.
        const u32 ulBefore = SND_fn_ulGetWalkNodeCount();
        query();
        EXPECT_LE(SND_fn_ulGetWalkNodeCount() - ulBefore, SND_C_ulMaxWalkNodes);
    };
    // A walk that is cut short answers as if something were missing: loop mode 0, flags
    // 0x80000000, channel -2 and no track layout.
    walk("loop mode", [&] { EXPECT_EQ(SND_fn_lGetEventLoopMode(hMulti), 0); });
    walk("storage", [&] {
        u32 ulFlags = 0;
        SND_fn_vGetEventStorageFlags(hMulti, &ulFlags);
        EXPECT_EQ(ulFlags, 0x80000000u);
    });
    walk("placement", [&] {
        u32 ulFlags = 0;
        SND_fn_vGetEventPositioningFlags(hMulti, &ulFlags);
        EXPECT_EQ(ulFlags, 0x80000000u);
    });
    walk("multitrack channel", [&] { EXPECT_EQ(SND_fn_lGetEventMTTChannel(hMulti), -2); });
    walk("track layout", [&] {
        u32 ulCount = 7;
        EXPECT_FALSE(SND_fn_bGetEventTrackLayout(hMulti, 4, nullptr, &ulCount));
    });
    // The check before a play must refuse the multi, so that an endless nesting is never started.
    walk("the check before a play", [&] { EXPECT_FALSE(SND_fn_bIsAtomicObjectPlayable(hMulti)); });
}

TEST(SndEvents, RandomRealSpansItsRange)
{
    MTH_fn_vSeedRand(1);
    for (int i = 0; i < 200; ++i) {
        const SndReal r = SND_fn_rRandomReal(SND_C_rOne);
        // Both ends of the range may be drawn, so neither comparison is strict.
        ASSERT_GE(r, 0);
        ASSERT_LE(r, SND_C_rOne);
    }
    // A range of zero leaves only 0 to draw.
    EXPECT_EQ(SND_fn_rRandomReal(0), 0);
}

TEST_F(SndEventsTest, ResourceEventsArePositionedByTheirFlag)
{
    // Any value but 0 in word 72 counts as positioned: 1 and 5 both give flag 1, while 0 gives
    // flag 2.
    for (u32 ulPositioned : {0u, 1u, 5u}) {
        SCOPED_TRACE(ulPositioned);
        const u32 ulId = 0x80 + ulPositioned;
        const SNDObjectHandle hPlay = LoadEvent(VuskEvent::Resource(ulId, 6, kNone).Set(72, ulPositioned));
        u32 ulFlags = 0;
        SND_fn_vGetEventPositioningFlags(hPlay, &ulFlags);
        EXPECT_EQ(ulFlags, ulPositioned ? 1u : 2u);
        // Its resource is absent: loop mode none, storage unknown, no channel.
        EXPECT_EQ(SND_fn_lGetEventLoopMode(hPlay), 0);
        u32 ulStorage = 0;
        SND_fn_vGetEventStorageFlags(hPlay, &ulStorage);
        EXPECT_EQ(ulStorage, 0x80000000u);
        EXPECT_EQ(SND_fn_lGetEventMTTChannel(hPlay), -2);
    }
}

TEST_F(SndEventsTest, FadeInsAndTypeCodes)
{
    // For type 1, word 20 is the fade-in time and word 24 its curve.
    const SNDObjectHandle hPlay = LoadEvent(VuskEvent::Resource(0x90, 1, kNone).Set(20, 0x18000).Set(24, 4));
    EXPECT_EQ(SND_fn_rGetEventFadeInTime(hPlay), 0x18000);
    EXPECT_EQ(SND_fn_lGetEventFadeInCurve(hPlay), 4);
    // Type 7 has no fade-in to report, so both queries answer 0 whatever its word 44 holds.
    const SNDObjectHandle hPan = LoadEvent(VuskEvent::Resource(0x91, 7, kNone).Set(44, 3));
    EXPECT_EQ(SND_fn_rGetEventFadeInTime(hPan), 0);
    EXPECT_EQ(SND_fn_lGetEventFadeInCurve(hPan), 0);
    // The code is looked up from the event type and is not the type itself: 12 becomes 13, and the
    // unknown type 40 falls back to 1, the code an event that is not loaded also gets.
    EXPECT_EQ(SND_fn_lGetEventTypeCode(0), 0);
    EXPECT_EQ(SND_fn_lGetEventTypeCode(12), 13);
    EXPECT_EQ(SND_fn_lGetEventTypeCode(40), 1);
}

TEST_F(SndEventsTest, DependsOnItsOwnIdAndItsResource)
{
    StartMixer();
    ASSERT_EQ(StartProject(VuskProject()), SND_C_hrOk);
    const SNDObjectHandle hPlay = LoadEvent(VuskEvent::Resource(0x92, 1, 0x15));
    EXPECT_TRUE(SND_fn_bEventDependsOn(hPlay, 0x10000092));
    EXPECT_TRUE(SND_fn_bEventDependsOn(hPlay, 0x20000015));
    EXPECT_FALSE(SND_fn_bEventDependsOn(hPlay, 0x20000016));
    // The whole id is compared: 0x15 under another leading digit is a different object.
    EXPECT_FALSE(SND_fn_bEventDependsOn(hPlay, 0x30000015));
    // An empty handle depends on nothing, not even on an id that is loaded.
    EXPECT_FALSE(SND_fn_bEventDependsOn(SNDObjectHandle(), 0x10000092));
    EXPECT_EQ(SND_fn_hGetEventResource(hPlay).GetId(), SND_fn_pGetObjectManager()->FindHandle(0x20000015));
    // FindHandle returns a plain id that no destructor releases, so the reference is given back by
    // hand.
    SND_fn_pGetObjectManager()->DecRef(SND_fn_hGetEventResource(hPlay).GetId());
}

}  // namespace
