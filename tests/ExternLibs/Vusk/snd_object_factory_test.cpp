#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_factory.h"

#include "ExternLibs/Vusk/snd_resource_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace snd_resource_test;
using KovaTools::VuskLayer;
using KovaTools::VuskRandomPart;

// A composite of one kind whose parts are all the given editor id.
using Composite = std::function<SoundResource(u32 ulEditorId, u32 ulPart, u32 ulParts)>;

struct Kind {
    const char* szName;
    Composite make;
    bool bPartsChecked;  // a switch's cases are checked when one is chosen
};

const Kind kKinds[] = {
    {"sequence",
     [](u32 ulId, u32 ulPart, u32 ulParts) {
         return KovaTools::VuskSequence(ulId, std::vector<u32>(ulParts, ulPart));
     },
     true},
    {"switch",
     [](u32 ulId, u32 ulPart, u32 ulParts) {
         std::vector<std::pair<u32, s32>> cases;
         for (u32 i = 0; i < ulParts; ++i)
             cases.push_back({ulPart, static_cast<s32>(i)});
         return KovaTools::VuskSwitch(ulId, cases, 0);
     },
     false},
    {"random",
     [](u32 ulId, u32 ulPart, u32 ulParts) {
         return KovaTools::VuskRandom(ulId, std::vector<VuskRandomPart>(ulParts, VuskRandomPart{ulPart, 1000}));
     },
     true},
    {"multilayer",
     [](u32 ulId, u32 ulPart, u32 ulParts) {
         return KovaTools::VuskMultiLayer(ulId, std::vector<VuskLayer>(ulParts, VuskLayer{ulPart, -1, 0, {}}));
     },
     true},
};

std::string OwnPartText(u32 ulEditorId)
{
    char acText[96];
    std::snprintf(acText, sizeof acText, "The resource 0x%08x is one of its own parts: it is not loaded.", ulEditorId);
    return acText;
}

class SndObjectFactoryTest : public ResourceFixture {
protected:
    // Whether an event playing the resource passes the check made before
    // every play, and how many nodes that check visited.
    bool PlayableThrough(u32 ulEditorId, u32* pulNodes)
    {
        const SNDObjectHandle hEvent =
            LoadEvent(KovaTools::VuskEvent::Resource(0x900 + ulEditorId, SND_E_Event_Play, ulEditorId));
        const u32 ulBefore = SND_fn_ulGetWalkNodeCount();
        const bool bPlayable = SND_fn_bIsAtomicObjectPlayable(hEvent);
        *pulNodes = SND_fn_ulGetWalkNodeCount() - ulBefore;
        return bPlayable;
    }
};

// A list naming its owner, itself or through another composite, would make
// every play and every walk over it go round until the nesting depth, with
// 64 parts 64^7 times.
TEST_F(SndObjectFactoryTest, ACompositeThatIsOneOfItsOwnPartsIsRefusedAtLoad)
{
    u32 ulId = 0x400;
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.szName);
        {
            SCOPED_TRACE("64 references to itself");
            const u32 ulSelf = ++ulId;
            const size_t mark = Mark();
            EXPECT_EQ(LoadResource(kind.make(ulSelf, ulSelf, 64)).GetObject(), nullptr);
            const auto reported = Since(mark, 30);
            ASSERT_EQ(reported.size(), 1u);
            EXPECT_EQ(reported[0].m_Text, OwnPartText(ulSelf));
            u32 ulNodes = 0;
            EXPECT_FALSE(PlayableThrough(ulSelf, &ulNodes));
            EXPECT_LE(ulNodes, 2u);
        }
        {
            SCOPED_TRACE("a cycle of two");
            const u32 ulFirst = ++ulId;
            const u32 ulSecond = ++ulId;
            // The first loads while its part is missing; the second closes
            // the cycle and is the one refused.
            ASSERT_NE(LoadResource(kind.make(ulFirst, ulSecond, 3)).GetObject(), nullptr);
            const size_t mark = Mark();
            EXPECT_EQ(LoadResource(kind.make(ulSecond, ulFirst, 3)).GetObject(), nullptr);
            const auto reported = Since(mark, 30);
            ASSERT_EQ(reported.size(), 1u);
            EXPECT_EQ(reported[0].m_Text, OwnPartText(ulSecond));
            u32 ulNodes = 0;
            EXPECT_EQ(PlayableThrough(ulFirst, &ulNodes), !kind.bPartsChecked);
            EXPECT_LE(ulNodes, 3u);
        }
    }
}

// Parts that all name the same next composite, eight deep: no cycle, but
// a walk over every path would visit 64^7 nodes.
TEST_F(SndObjectFactoryTest, ThePlayableCheckStopsAtItsFirstFailureAndWithinItsBudget)
{
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.szName);
        const u32 ulBase = 0x500 + 0x10 * static_cast<u32>(&kind - kKinds);
        LoadResource(KovaTools::VuskSilence(ulBase + 7, 0.5f));
        for (u32 ulLevel = 7; ulLevel-- > 0;)
            ASSERT_NE(LoadResource(kind.make(ulBase + ulLevel, ulBase + ulLevel + 1, 64)).GetObject(), nullptr);
        u32 ulNodes = 0;
        const size_t mark = Mark();
        EXPECT_EQ(PlayableThrough(ulBase, &ulNodes), !kind.bPartsChecked);
        EXPECT_LE(ulNodes, SND_C_ulMaxWalkNodes);
        EXPECT_TRUE(Since(mark, 0).empty());

        // 64 parts none of which is loaded: the first is reported, then the
        // check has its answer.
        LoadResource(kind.make(ulBase + 8, 0x5FF, 64));
        const size_t missing = Mark();
        EXPECT_EQ(PlayableThrough(ulBase + 8, &ulNodes), !kind.bPartsChecked);
        EXPECT_EQ(Since(missing, 0).size(), kind.bPartsChecked ? 1u : 0u);
        EXPECT_LE(ulNodes, 2u);
    }
}

// A sequence of 200 parts, each the same random of 200 sounds: 40,000 paths
// but 202 objects, which the check visits once each. It plays, and nothing
// is said about dependencies not loaded.
TEST_F(SndObjectFactoryTest, AWideCompositeSharingItsPartsIsPlayable)
{
    std::vector<VuskRandomPart> parts;
    for (u32 i = 0; i < 200; ++i) {
        ASSERT_NE(LoadResource(KovaTools::VuskSilence(0x7000 + i, 0.1f)).GetObject(), nullptr);
        parts.push_back({0x7000 + i, 1000});
    }
    ASSERT_NE(LoadResource(KovaTools::VuskRandom(0x6F01, parts)).GetObject(), nullptr);
    ASSERT_NE(LoadResource(KovaTools::VuskSequence(0x6F00, std::vector<u32>(200, 0x6F01))).GetObject(), nullptr);
    u32 ulNodes = 0;
    const size_t mark = Mark();
    EXPECT_TRUE(PlayableThrough(0x6F00, &ulNodes));
    EXPECT_LE(ulNodes, 1000u);
    EXPECT_TRUE(Since(mark, 0).empty());
}

// Events that stop, start or hold events: one whose list names itself,
// directly or through another event, is refused at load as a resource that
// is one of its own parts is.
using EventComposite = std::function<KovaTools::VuskEvent(u32 ulEditorId, u32 ulPart, u32 ulParts)>;

struct EventKind {
    const char* szName;
    EventComposite make;
};

const EventKind kEventKinds[] = {
    {"multi", [](u32 ulId, u32 ulPart, u32 ulParts) { return KovaTools::VuskEvent::Multi(ulId, std::vector<u32>(ulParts, ulPart)); }},
    {"switch",
     [](u32 ulId, u32 ulPart, u32 ulParts) {
         std::vector<KovaTools::VuskSwitchCase> cases;
         for (u32 i = 0; i < ulParts; ++i)
             cases.push_back({ulPart, static_cast<s32>(i)});
         return KovaTools::VuskEvent::Switch(ulId, cases, ulPart);
     }},
    {"stop", [](u32 ulId, u32 ulPart, u32) { return KovaTools::VuskEvent::Stop(ulId, ulPart); }},
    {"stop and go", [](u32 ulId, u32 ulPart, u32) { return KovaTools::VuskEvent::StopNGo(ulId, ulPart, ulPart); }},
};

std::string OwnEventText(u32 ulEditorId)
{
    std::string text = OwnPartText(ulEditorId);
    return text.replace(0, sizeof "The resource" - 1, "The event");
}

TEST_F(SndObjectFactoryTest, AnEventThatReachesItselfThroughOtherEventsIsRefusedAtLoad)
{
    u32 ulId = 0x700;
    for (const EventKind& kind : kEventKinds) {
        SCOPED_TRACE(kind.szName);
        {
            SCOPED_TRACE("64 references to itself");
            const u32 ulSelf = ++ulId;
            const size_t mark = Mark();
            EXPECT_EQ(LoadEvent(kind.make(ulSelf, ulSelf, 64)).GetObject(), nullptr);
            const auto reported = Since(mark, 30);
            ASSERT_EQ(reported.size(), 1u);
            EXPECT_EQ(reported[0].m_Text, OwnEventText(ulSelf));
        }
        {
            SCOPED_TRACE("a cycle of two");
            const u32 ulFirst = ++ulId;
            const u32 ulSecond = ++ulId;
            // The first loads while the event it names is missing; the
            // second closes the cycle and is the one refused.
            const SNDObjectHandle hFirst = LoadEvent(kind.make(ulFirst, ulSecond, 3));
            ASSERT_NE(hFirst.GetObject(), nullptr);
            const size_t mark = Mark();
            EXPECT_EQ(LoadEvent(KovaTools::VuskEvent::Multi(ulSecond, {ulFirst, ulFirst})).GetObject(), nullptr);
            const auto reported = Since(mark, 30);
            ASSERT_EQ(reported.size(), 1u);
            EXPECT_EQ(reported[0].m_Text, OwnEventText(ulSecond));
            // The first plays on with its part missing, the check answering
            // after a few nodes.
            const u32 ulBefore = SND_fn_ulGetWalkNodeCount();
            SND_fn_bIsAtomicObjectPlayable(hFirst);
            EXPECT_LE(SND_fn_ulGetWalkNodeCount() - ulBefore, 4u);
        }
    }
    // Events that name the same event more than once, with no cycle, load.
    const SNDObjectHandle hLeaf = LoadEvent(KovaTools::VuskEvent::Stop(0x7F0, 0x7F1));
    ASSERT_NE(hLeaf.GetObject(), nullptr);
    EXPECT_NE(LoadEvent(KovaTools::VuskEvent::Multi(0x7F2, {0x7F0, 0x7F0, 0x7F0})).GetObject(), nullptr);
    EXPECT_NE(LoadEvent(KovaTools::VuskEvent::StopNGo(0x7F3, 0x7F2, 0x7F0)).GetObject(), nullptr);
}

}  // namespace
