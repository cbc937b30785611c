/*
 * Builds sound resources in memory, loads them and checks what the engine's calls then answer
 * about them. The usual path is a KovaTools builder, then LoadResource, then the loaded block
 * reached through Block or a query by id. Some tests hand the loader or a query local blocks
 * instead, to see its writes without the object table in between. Composites name their parts by
 * the builders' ids, so parts are loaded first where a test needs the reference to resolve.
 * Refused loads are judged by the returned handle and by the messages logged between Mark and
 * Since.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_resources.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/rd_hardware_voices.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_decoders.h"

#include "ExternLibs/Vusk/snd_resource_fixture.h"

#include "platform/dsound/dsound.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace snd_resource_test;
using KovaTools::VuskCurve;
using KovaTools::VuskLayer;
using KovaTools::VuskRandomPart;

class SndResourcesTest : public ResourceFixture {};

TEST_F(SndResourcesTest, ARandomStartsWithItsShuffleCycleToRestartAndNoChoice)
{
    LoadResource(KovaTools::VuskSilence(0x101, 0.5f));
    // The three weights add up to 65536: 20000 + 30000 + 15536. The same silence may stand in more
    // than one part, and it still counts as three.
    const SNDObjectHandle hRandom =
        LoadResource(KovaTools::VuskRandom(0x110, {{0x101, 20000}, {0x101, 30000}, {0x101, 15536}}));
    ASSERT_NE(hRandom.GetObject(), nullptr);
    EXPECT_EQ(Block(hRandom)->m_ulType, u32(SND_C_ulResourceRandom));
    EXPECT_NE(Block(hRandom)->m_ulLoaded, 0u);
    EXPECT_EQ(MemWord(hRandom, 36), 1u);
    // The signed value -2 stands for no choice here, so that index 0 stays free to mean the first
    // part; as a word it reads 0xFFFFFFFE.
    EXPECT_EQ(MemWord(hRandom, 40), u32(-2));
    EXPECT_EQ(MemWord(hRandom, 44), u32(-2));
    EXPECT_EQ(MemWord(hRandom, 48), 3u);
    EXPECT_EQ(MemWord(hRandom, 56), 3u);
}

TEST_F(SndResourcesTest, ASequenceKeepsAReferenceToAPartNotLoadedAndAnswersItsLoopModeItself)
{
    for (const u32 ulLoop : {0u, 1u}) {
        SCOPED_TRACE(ulLoop);
        const u32 ulId = 0x120 + ulLoop;
        // Nothing loads 0x1FF, yet the sequence itself must load. Each pass takes its own id,
        // 0x120 then 0x121, so the second load does not meet the first one's entry.
        const SNDObjectHandle hSequence = LoadResource(KovaTools::VuskSequence(ulId, {0x1FF}, ulLoop));
        ASSERT_NE(hSequence.GetObject(), nullptr);
        u32 ulSize = 0;
        const u8* pData = SND_fn_pGetResourceData(Block(hSequence), &ulSize);
        u32 ulPart;
        std::memcpy(&ulPart, pData, 4);
        // The first data word holds the part's reference after the load. It must be non-zero
        // although no block stands behind it: the entry exists, the resource does not.
        ASSERT_NE(ulPart, 0u);
        EXPECT_EQ(SND_fn_pstGetResourceBlock(ulPart), nullptr);
        // The answer is the sequence's flag plus one, 0 giving 1 and 1 giving 2, which leaves 0
        // for a block that is not recognised. It cannot come from the part, which has no block.
        EXPECT_EQ(SND_fn_lGetResourceLoopMode(hSequence), ulLoop ? 2 : 1);
    }
}

TEST_F(SndResourcesTest, AnUnloadedResourceAnswersAsNotRecognised)
{
    LoadResource(KovaTools::VuskSilence(0x131, 1.0f));
    // One resource of each of four kinds, since each kind could answer the queries by its own
    // path. 0x131 is loaded beforehand because the sequence and the switch both refer to it.
    const SNDObjectHandle hResources[] = {
        LoadResource(KovaTools::VuskSilence(0x130, 1.0f)),
        LoadResource(Multitrack(0x132, 3, 2)),
        LoadResource(KovaTools::VuskSequence(0x133, {0x131})),
        LoadResource(KovaTools::VuskSwitch(0x134, {{0x131, 1}}, 0)),
    };
    for (const SNDObjectHandle& h : hResources) {
        ASSERT_NE(h.GetObject(), nullptr);
        SCOPED_TRACE(Block(h)->m_ulEditorId);
        // Unloading clears the block's type, after which the table could no longer tell what the
        // block holds. The copy is taken before that and written back once the checks are done.
        const _tdstBlockResourceMem stLoaded = *Block(h);
        SND_fn_vUnLoadResBinarySnd(Block(h));
        EXPECT_EQ(Block(h)->m_ulType, 0u);
        u32 ulFlags = 0;
        SND_fn_vGetResourceStorageFlags(h, &ulFlags);
        // The top bit alone marks a block that cannot be read. A sequence with a part that never
        // loaded gives the same value further down, in the storage flag test.
        EXPECT_EQ(ulFlags, 0x80000000u);
        u32 ulConflict = 0;
        EXPECT_EQ(SND_fn_lGetResourceMTTChannel(h, &ulConflict), -2);
        EXPECT_EQ(SND_fn_lGetResourceLoopMode(h), 0);
        // The object table's unload releases what the block refers to.
        *Block(h) = stLoaded;
    }
}

TEST_F(SndResourcesTest, ATypeOutsideOneToNineDoesNotLoad)
{
    // 0 and 10 are the neighbours of the valid range. 0x80000001 would pass as type 1 if the top
    // bit were dropped, and is negative to a signed compare, so the whole word has to be checked
    // as unsigned.
    for (const u32 ulType : {0u, 10u, 0x80000001u}) {
        SCOPED_TRACE(ulType);
        _tdstBlockResourceDisk stDisk = {};
        stDisk.m_ulEditorId = 0x140;
        stDisk.m_ulType = ulType;
        _tdstBlockResourceMem stMem = {};
        // Starting from 7 shows that a refused type makes the loader write 0, rather than leave
        // the field as it found it.
        stMem.m_ulLoaded = 7;
        EXPECT_FALSE(SND_fn_bLoadResBinarySnd(&stDisk, &stMem, nullptr, nullptr, 0));
        EXPECT_EQ(stMem.m_ulLoaded, 0u);
    }
    // A block whose type is not a resource type has no duration.
    const SNDObjectHandle hSilence = LoadResource(KovaTools::VuskSilence(0x141, 1.0f));
    Block(hSilence)->m_ulType = 12;
    EXPECT_EQ(SND_fn_fGetResourceValue(hSilence.GetId()), -1.0f);
}

// What follows a resource's time (a theme's markers) asks its duration at
// every update: a block of no resource type is said once for each resource,
// naming it.
TEST_F(SndResourcesTest, ADurationAskedOfNoTypeAtEveryUpdateIsSaidOnceForEachResource)
{
    const SNDObjectHandle hFirst = LoadResource(KovaTools::VuskSilence(0x142, 1.0f));
    const SNDObjectHandle hSecond = LoadResource(KovaTools::VuskSilence(0x143, 1.0f));
    Block(hFirst)->m_ulType = 12;
    Block(hSecond)->m_ulType = 0;
    const size_t mark = Mark();
    // Two hundred questions in turn, 100 for each resource, must give two messages. Alternating
    // them matters: a check that remembered just the last resource named would speak again at each
    // call.
    for (u32 i = 0; i < 100; ++i)
        for (const SNDObjectHandle* pHandle : {&hFirst, &hSecond})
            EXPECT_EQ(SND_fn_fGetResourceValue(pHandle->GetId()), -1.0f);
    const auto said = Since(mark, 24);
    ASSERT_EQ(said.size(), 2u);
    // The messages come in the order of the first questions, so the first one names hFirst and the
    // second hSecond.
    for (u32 k = 0; k < 2; ++k) {
        char szId[16];
        std::snprintf(szId, sizeof szId, "0x%08x", SND_fn_ulGetEntryObjectId((k ? hSecond : hFirst).GetId()));
        EXPECT_NE(said[k].m_Text.find(std::string("resource ") + szId), std::string::npos) << said[k].m_Text;
    }
}

TEST_F(SndResourcesTest, AFailedStepRecordAllocationIsReportedAndLeavesTheBlock)
{
    const size_t mark = Mark();
    _tdstBlockResourceDisk stDisk = {};
    stDisk.m_ulEditorId = 0x150;
    stDisk.m_ulType = SND_C_ulResourceSilence;
    _tdstBlockResourceMem stMem = {};
    // Here the 5 must survive. With no step record the load never begins, so the block is left
    // untouched, unlike a refused type, which sets the field to 0.
    stMem.m_ulLoaded = 5;
    {
        // Allocations fail while this object lives. The inner scope ends it before the messages
        // are read, so the rest of the test has its memory back.
        snd_fake::NoSoundMemory noMemory;
        EXPECT_FALSE(SND_fn_bLoadResBinarySnd(&stDisk, &stMem, nullptr, nullptr, 0));
    }
    EXPECT_EQ(stMem.m_ulLoaded, 5u);
    const auto reported = Since(mark, 10);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].m_Text, "Problem while Allocating memory.");
}

// A list, case table, part table, layer table, curve or point list reaching
// past the data area would be read outside the object.
TEST_F(SndResourcesTest, ListsReachingPastTheDataAreaFailTheLoad)
{
    // Drops bytes from the end of the data and leaves the counts and offsets as they were, so the
    // last entry no longer fits. Both helpers take the resource by value and return the changed
    // copy.
    const auto cut = [](SoundResource r, size_t drop) {
        r.data.erase(r.data.end() - drop, r.data.end());
        return r;
    };
    const auto moved = [](SoundResource r, u32 ulListOffset) {
        r.listOffset = ulListOffset;
        return r;
    };
    VuskCurve curve;
    curve.kind = 0;
    curve.parameter = 0;
    curve.points = {{0.0f, 0.0f}, {1.0f, -12.0f}};
    VuskLayer layer;
    layer.resource = 0x160;
    layer.curves = {curve};
    SoundResource badCurves = KovaTools::VuskMultiLayer(0x165, {layer});
    // One layer takes 28 bytes and its curve follows it. 0xF0 is 240, far past the end of so small
    // a data area. Writing the low byte is enough, as the offset stored there is below 256 and
    // little-endian.
    badCurves.data[8] = 0xF0;  // the layer's curve list offset
    SoundResource badPoints = KovaTools::VuskMultiLayer(0x166, {layer});
    // The curve starts at 28, after the single layer, and its count is 8 bytes in. The curve has
    // two points, so a count of 40 runs past the data.
    badPoints.data[28 + 8] = 40;  // the curve's point count
    // Two layers, their curves at 56 and 96: the second's list moved to 64
    // lies over the first's, whose copied words the load writes there.
    SoundResource overlapping = KovaTools::VuskMultiLayer(0x16A, {layer, layer});
    // The second layer starts at 28, and its curve list offset is 8 bytes in. The value 64 is
    // inside the data area, so a check of bounds alone would accept it; the lists must also be
    // kept from sharing bytes.
    overlapping.data[28 + 8] = 64;
    const struct {
        const char* szName;
        SoundResource resource;
    } cases[] = {
        {"sequence", cut(KovaTools::VuskSequence(0x161, {0x160, 0x160}), 1)},
        {"switch", moved(KovaTools::VuskSwitch(0x162, {{0x160, 1}}, 0), 4)},
        {"random", cut(KovaTools::VuskRandom(0x163, {{0x160, 65536}}), 4)},
        {"multilayer layers", moved(KovaTools::VuskMultiLayer(0x164, {layer}), 0xFFFFFFF0u)},
        {"multilayer curves", badCurves},
        {"multilayer points", badPoints},
        {"multilayer curve lists over one another", overlapping},
        {"theme parts", cut(KovaTools::VuskTheme(0x168, {{0x160}, {0x160}}), 1)},
        {"theme end part", cut(KovaTools::VuskTheme(0x169, {{0x160}}, 0x160), 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szName);
        const size_t mark = Mark();
        const SNDObjectHandle h = LoadResource(c.resource);
        EXPECT_EQ(h.GetObject(), nullptr);
        const auto reported = Since(mark, 30);
        // One bad list gives one message, carrying the id of the resource that holds the list and
        // not the id of the part it names.
        ASSERT_EQ(reported.size(), 1u);
        char acText[64];
        std::snprintf(acText, sizeof acText, "Invalid static parameters for resource 0x%08x", c.resource.editorId);
        EXPECT_EQ(reported[0].m_Text, acText);
    }
    // Whole, they load.
    LoadResource(KovaTools::VuskSilence(0x160, 1.0f));
    EXPECT_NE(LoadResource(KovaTools::VuskMultiLayer(0x167, {layer})).GetObject(), nullptr);
}

TEST_F(SndResourcesTest, ASwitchAnswersTheMultitrackChannelItsCasesShare)
{
    LoadResource(Multitrack(0x171, 3, 1));
    LoadResource(Multitrack(0x172, 3, 1));
    LoadResource(Multitrack(0x173, 5, 1));
    LoadResource(KovaTools::VuskSilence(0x174, 1.0f));
    // The silence has no channel of its own and does not count against the others, so 3, none and
    // 3 agree on 3. In hOther, 3 meets 5: the answer is -2 and the conflict flag is raised.
    const SNDObjectHandle hSame = LoadResource(KovaTools::VuskSwitch(0x175, {{0x171, 0}, {0x174, 1}, {0x172, 2}}, 0));
    const SNDObjectHandle hOther = LoadResource(KovaTools::VuskSwitch(0x176, {{0x171, 0}, {0x173, 1}}, 0));
    u32 ulConflict = 0;
    EXPECT_EQ(SND_fn_lGetResourceMTTChannel(hSame, &ulConflict), 3);
    EXPECT_EQ(ulConflict, 0u);
    EXPECT_EQ(SND_fn_lGetResourceMTTChannel(hOther, &ulConflict), -2);
    EXPECT_EQ(ulConflict, 1u);
    // A flag already set answers -2 whatever the parts.
    EXPECT_EQ(SND_fn_lGetResourceMTTChannel(hSame, &ulConflict), -2);
}

TEST_F(SndResourcesTest, AMultiLayerHasItsOnlyLayersDuration)
{
    LoadResource(KovaTools::VuskSilence(0x181, 2.5f));
    LoadResource(KovaTools::VuskSilence(0x182, 1.5f));
    VuskLayer first;
    first.resource = 0x181;
    VuskLayer second;
    second.resource = 0x182;
    const SNDObjectHandle hOne = LoadResource(KovaTools::VuskMultiLayer(0x183, {first}));
    const SNDObjectHandle hTwo = LoadResource(KovaTools::VuskMultiLayer(0x184, {first, second}));
    EXPECT_EQ(SND_fn_fGetResourceValue(hOne.GetId()), 2.5f);
    // Both durations are known, 2.5 and 1.5, but with two layers neither is chosen and no maximum
    // is taken: the answer is -1, as for a block with no duration.
    EXPECT_EQ(SND_fn_fGetResourceValue(hTwo.GetId()), -1.0f);
    // The sequence answers the 4.0 it was built with, not the 2.5 of its part.
    const SNDObjectHandle hSequence = LoadResource(KovaTools::VuskSequence(0x185, {0x181}, 0, 0, 0, 0, 4.0f));
    EXPECT_EQ(SND_fn_fGetResourceValue(hSequence.GetId()), 4.0f);
    EXPECT_EQ(SND_fn_fGetResourceValue(LoadResource(Multitrack(0x186, 1, 2)).GetId()), 0.5f);
}

TEST_F(SndResourcesTest, TrackLayoutsCopyWhatFitsAndCountAll)
{
    LoadResource(Multitrack(0x191, 2, 5));
    LoadResource(Multitrack(0x192, 2, 3));
    const SNDObjectHandle hFive = LoadResource(KovaTools::VuskSequence(0x193, {0x191, 0x191}));
    // The 7s show which entries were written. There is room for two of the five tracks, so two are
    // copied and the count still says five, which tells a caller how large an array it needs.
    u32 aulLayout[2] = {7, 7};
    u32 ulCount = 0;
    EXPECT_TRUE(SND_fn_bGetResourceTrackLayout(hFive, 2, aulLayout, &ulCount));
    EXPECT_EQ(ulCount, 5u);
    EXPECT_EQ(aulLayout[0], 1u);
    EXPECT_EQ(aulLayout[1], 1u);
    // An event asks its resource the same way.
    const SNDObjectHandle hEvent = LoadEvent(KovaTools::VuskEvent::Resource(0x195, 1, 0x191));
    aulLayout[0] = aulLayout[1] = 7;
    ulCount = 0;
    EXPECT_TRUE(SND_fn_bGetEventTrackLayout(hEvent, 2, aulLayout, &ulCount));
    EXPECT_EQ(ulCount, 5u);
    EXPECT_EQ(aulLayout[1], 1u);
    // Parts of another layout do not agree.
    const SNDObjectHandle hMixed = LoadResource(KovaTools::VuskRandom(0x194, {{0x191, 1}, {0x192, 1}}));
    // One part has five tracks and the other three, so there is no single layout to give and the
    // call answers false.
    EXPECT_FALSE(SND_fn_bGetResourceTrackLayout(hMixed, 2, aulLayout, &ulCount));
}

TEST_F(SndResourcesTest, StorageFlagsAreTheOrOverTheParts)
{
    LoadResource(Multitrack(0x1A1, 2, 1));
    LoadResource(KovaTools::VuskSilence(0x1A2, 1.0f));
    u32 ulFlags = 0;
    SND_fn_vGetResourceStorageFlags(LoadResource(KovaTools::VuskRandom(0x1A3, {{0x1A1, 1}, {0x1A2, 1}})), &ulFlags);
    EXPECT_EQ(ulFlags, 4u);
    ulFlags = 0;
    // 0x1AF is never loaded. Its top bit goes into the result beside the silence, which adds
    // nothing, as the 4 of the random above also shows.
    SND_fn_vGetResourceStorageFlags(LoadResource(KovaTools::VuskSequence(0x1A4, {0x1A2, 0x1AF})), &ulFlags);
    EXPECT_EQ(ulFlags, 0x80000000u);
}

// The lower half walks a composite's items through the upper half's calls.
TEST_F(SndResourcesTest, TheLowerHalfReadsACompositesItemsInListOrder)
{
    const u32 ulA = LoadResource(KovaTools::VuskSilence(0x1C1, 1.0f)).GetId();
    const u32 ulB = LoadResource(KovaTools::VuskSilence(0x1C2, 1.0f)).GetId();
    VuskLayer layerA;
    layerA.resource = 0x1C1;
    VuskLayer layerB;
    layerB.resource = 0x1C2;
    const struct {
        const char* szName;
        SoundResource resource;
        std::vector<u32> items;
    } cases[] = {
        {"sequence", KovaTools::VuskSequence(0x1C3, {0x1C2, 0x1C1, 0x1C2}), {ulB, ulA, ulB}},
        {"switch", KovaTools::VuskSwitch(0x1C4, {{0x1C1, 4}, {0x1C2, 9}}, 0), {ulA, ulB}},
        {"random", KovaTools::VuskRandom(0x1C5, {{0x1C2, 30000}, {0x1C1, 35536}}), {ulB, ulA}},
        {"multilayer", KovaTools::VuskMultiLayer(0x1C6, {layerA, layerB}), {ulA, ulB}},
        {"sequence of nothing", KovaTools::VuskSequence(0x1C7, {}), {}},
        // An item whose resource never loaded keeps its entry.
        {"sequence naming a part not loaded", KovaTools::VuskSequence(0x1C8, {0x1C1, 0x1CF}), {ulA, 0xFFFFFFFFu}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szName);
        const SNDObjectHandle h = LoadResource(c.resource);
        ASSERT_NE(h.GetObject(), nullptr);
        ASSERT_EQ(SND_fn_lGetResourceReferenceCount(Block(h)), static_cast<s32>(c.items.size()));
        for (u32 i = 0; i < c.items.size(); ++i) {
            const u32 ulItem = SND_fn_ulGetResourceReference(Block(h), i);
            // 0xFFFFFFFF is this table's own mark, not an id: it asks for a reference that is
            // non-zero but has no block, as for the part not loaded.
            if (c.items[i] == 0xFFFFFFFFu) {
                EXPECT_NE(ulItem, 0u);
                EXPECT_EQ(SND_fn_pstGetResourceBlock(ulItem), nullptr);
            } else {
                EXPECT_EQ(ulItem, c.items[i]) << i;
            }
        }
        // The index just past the end answers 0, so 0 can end a walk. For the empty sequence that
        // is index 0 itself.
        EXPECT_EQ(SND_fn_ulGetResourceReference(Block(h), static_cast<u32>(c.items.size())), 0u);
    }
    // Blocks without such a list, or not loaded, have none.
    const SNDObjectHandle hTheme = LoadResource(KovaTools::VuskTheme(0x1C9, {{0x1C1}}));
    const SNDObjectHandle hUnloaded = LoadResource(KovaTools::VuskSequence(0x1CA, {0x1C1}));
    // The list is still in the data, but a block marked as not loaded must not be walked. The
    // count is then -1, unlike the empty sequence, whose count is 0. The field is set back to 1 at
    // the end.
    Block(hUnloaded)->m_ulLoaded = 0;
    const _tdstBlockResourceMem* const apNone[] = {Block(hTheme), Block(hUnloaded), nullptr};
    for (const _tdstBlockResourceMem* pMem : apNone) {
        EXPECT_EQ(SND_fn_lGetResourceReferenceCount(pMem), -1);
        EXPECT_EQ(SND_fn_ulGetResourceReference(pMem, 0), 0u);
    }
    EXPECT_EQ(SND_fn_lGetResourceReferenceCount(SND_fn_pstGetResourceBlock(ulA)), -1);
    Block(hUnloaded)->m_ulLoaded = 1;
}

TEST(SndResources, ChannelModeMapsMonoAndStereo)
{
    const struct {
        u32 ulType;
        u32 ulChannels;
        s32 lMode;
    } cases[] = {
        {SND_C_ulResourceSample, 1, 1}, {SND_C_ulResourceSample, 2, 2}, {SND_C_ulResourceSample, 6, 3},
        {SND_C_ulResourceSample, 0, 3}, {SND_C_ulResourceType9, 2, 2},  {SND_C_ulResourceSilence, 1, 3},
    };
    for (const auto& c : cases) {
        _tdstBlockResourceMem stMem = {};
        stMem.m_ulType = c.ulType;
        stMem.m_ulLoaded = 1;
        // The channel count lies at a different offset in a sample than in the other kinds, so the
        // word is written where the type under test would keep it.
        SND_fn_vSetResourceWord(&stMem, c.ulType == SND_C_ulResourceSample ? SND_C_ulSampleChannelsOffset
                                                                          : SND_C_ulSynthChannelsOffset,
                                c.ulChannels);
        EXPECT_EQ(SND_fn_lGetResourceChannelMode(&stMem), c.lMode) << c.ulType << " " << c.ulChannels;
    }
    EXPECT_EQ(SND_fn_lGetResourceChannelMode(nullptr), 3);
}

TEST_F(SndResourcesTest, ASampleLoadIsPolledUntilTheRendererHasMadeItsBuffers)
{
    constexpr u32 kBytes = 200000;  // three polls' worth at least
    Load(0x30000E01, KovaTools::WriteVuskObject(KovaTools::kVuskSoundDataKind, Bytes(kBytes, 0x11)));
    const Bytes disk = KovaTools::WriteSoundResource(HardwareSample(0x1B0, 0x30000E01, kBytes));
    _tdstBlockResourceDisk stDisk;
    std::memcpy(&stDisk, disk.data(), sizeof stDisk);
    _tdstBlockResourceMem stMem = {};
    // Starting answers a handle, or -1 on failure. Each step then answers 2 while there is more to
    // do, 3 once the block is loaded and 1 if the load failed, so a caller repeats the step while
    // it gets 2.
    const std::intptr_t hStep = SND_fn_lStartResourceLoad(&stDisk, &stMem, nullptr, nullptr, 0);
    ASSERT_NE(hStep, -1);
    u32 ulBusy = 0;
    s32 lStatus;
    while ((lStatus = SND_fn_lStepResourceLoad(hStep)) == 2)
        ++ulBusy;
    EXPECT_EQ(lStatus, 3);
    EXPECT_GE(ulBusy, 3u);
    EXPECT_EQ(stMem.m_ulLoaded, 1u);
    SND_fn_vUnLoadResBinarySnd(&stMem);
    EXPECT_EQ(stMem.m_ulType, 0u);
    // Unloading clears the type but leaves the data object's reference in the block. This block is
    // local and the object table does not know it, so the test takes the id and releases the
    // object itself.
    SNDObjectHandle hData;
    hData.SetId(SND_fn_ulResourceWord(&stMem, SND_C_ulSampleLocationOffset + 4));
    EXPECT_NE(hData.GetObject(), nullptr);
    hData.Release();

    // Through the object table, the wait is the load's own.
    const SNDObjectHandle hSample = LoadResource(HardwareSample(0x1B1, 0x30000E01, kBytes));
    ASSERT_NE(hSample.GetObject(), nullptr);
    EXPECT_EQ(Block(hSample)->m_ulLoaded, 1u);

    // A device that refuses its buffers fails the load.
    DS_st_Machine stMachine = DS_fn_stGetMachine();
    stMachine.m_hCreateBuffer = DSERR_OUTOFMEMORY;
    DS_fn_vSetMachine(stMachine);
    _tdstBlockResourceMem stRefused = {};
    // The start still succeeds, because the device is not asked for its buffers until a later
    // step. The refusal shows as status 1, and the block stays marked as not loaded.
    const std::intptr_t hRefused = SND_fn_lStartResourceLoad(&stDisk, &stRefused, nullptr, nullptr, 0);
    ASSERT_NE(hRefused, -1);
    while ((lStatus = SND_fn_lStepResourceLoad(hRefused)) == 2) {
    }
    EXPECT_EQ(lStatus, 1);
    EXPECT_EQ(stRefused.m_ulLoaded, 0u);
    SND_fn_vUnLoadResBinarySnd(&stRefused);
    EXPECT_EQ(SND_fn_lStepResourceLoad(0), 0);
}

}  // namespace
