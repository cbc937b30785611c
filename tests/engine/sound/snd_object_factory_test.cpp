// The sound engine's object factory over a project read from the engine's
// archives.
// They sit with the engine's sound binding: the files come through its
// archives (snd_archive_files_fixture.h).
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_factory.h"

#include "ExternLibs/Vusk/snd_project_fixture.h"
#include "engine/sound/snd_archive_files_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

namespace {

using namespace snd_project_test;
using KovaTools::WriteVuskObject;

// Passed where an event names another object, to name none. Event 0x40 carries it and still counts
// as playable, so it is not looked for as a missing object.
constexpr u32 kNone = 0xFFFFFFFFu;
// The size refusal, naming the object (the cases load it as 0x1234).
std::string InvalidSize(u32 ulHas, u32 ulNeeded)
{
    // What the numbers measure depends on the refusal: the whole image if it is shorter than the
    // 36-byte header, but only the payload behind the header if a kind's own block is cut, as in
    // 99 of 100 for an event.
    return "Invalid object size: object 0x00001234 has " + std::to_string(ulHas) + " byte(s) where " +
           std::to_string(ulNeeded) + " are needed; you have probably loaded an old version of the data";
}

// Two ways in are tested. Some cases call a factory of their own directly and must unload what it
// made; the rest go through the atomic object calls, where the manager keeps one entry for an id
// and counts loads and references.
class VuskObjectFactoryTest : public ProjectFixture {};

TEST_F(VuskObjectFactoryTest, LoadsEachKindFromAFileImage)
{
    VuskProject project;
    // These 8 bytes between the description and its tables are in the payload but not in the
    // object made from it, hence the payload size less 8 in the last case.
    project.gap = 8;
    project.soundTextures = {{7, 0x30000001, 0, 0}};
    const Bytes projectPayload = KovaTools::WriteVuskProjectPayload(project);
    const struct {
        const char* szName;
        Bytes image;
        s32 lResult;
        u32 ulSize;          // of the object made
        std::string error;  // error 9's text, or empty for none
    } cases[] = {
        {"an image shorter than the header", Bytes(35, 0), SND_C_hrInvalidArgument, 0, InvalidSize(35, 36)},
        {"sound data without bytes", WriteVuskObject(0x30000000, {}), SND_C_hrOk, 0, {}},
        {"sound data", WriteVuskObject(0x30000000, {1, 2, 3}), SND_C_hrOk, 3, {}},
        {"streamed sound data is no object kind", WriteVuskObject(0x50000000, {1, 2, 3}), SND_C_hrFail, 0, {}},
        {"an unknown kind", WriteVuskObject(0x60000000, {}), SND_C_hrFail, 0, {}},
        {"an event payload shorter than its block", WriteVuskObject(0x10000000, Bytes(99, 0)),
         SND_C_hrInvalidArgument, 0, InvalidSize(99, 100)},
        {"an event with its block and data",
         KovaTools::WriteVuskEvent([] {
             VuskEvent e = VuskEvent::Make(3, 3);
             // The 100-byte event block plus 8 bytes of data. The object's size covers both but
             // not the header in front of them.
             e.payloadSize = 108;
             return e;
         }()),
         SND_C_hrOk, 108, {}},
        {"a resource payload shorter than its disk block", WriteVuskObject(0x20000000, Bytes(127, 0)),
         SND_C_hrInvalidArgument, 0, InvalidSize(127, 128)},
        {"a resource, which no resource layer converts yet", WriteVuskObject(0x20000000, Bytes(128, 0)),
         SND_C_hrFail, 0, {}},
        {"a project description shorter than 376 bytes", WriteVuskObject(0x40000000, Bytes(375, 0)),
         SND_C_hrInvalidArgument, 0, InvalidSize(375, 376)},
        {"a project description with its tables", WriteVuskObject(0x40000000, projectPayload), SND_C_hrOk,
         u32(projectPayload.size() - 8), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szName);
        // The fixture's error list keeps growing over the loop, so each case looks only at what
        // was reported after its own mark.
        const size_t mark = Mark();
        VuskObjectFactory factory;
        void* pObject = nullptr;
        u32 ulTag = 0;
        EXPECT_EQ(factory.LoadObjectFromMemory(0x1234, c.image.data(), u32(c.image.size()), &pObject, &ulTag),
                  c.lResult);
        const auto reported = Since(mark, 9);
        if (!c.error.empty()) {
            // Has to stop the test here, since the lines below index the first report. Only the
            // size refusals report error 9; the unknown kinds fail without it.
            ASSERT_EQ(reported.size(), 1u);
            EXPECT_EQ(reported[0].m_Text, c.error);
            EXPECT_EQ(reported[0].m_ulLevel, 3u);
        } else {
            EXPECT_TRUE(reported.empty());
        }
        EXPECT_EQ(pObject != nullptr, c.lResult == SND_C_hrOk);
        if (pObject) {
            EXPECT_EQ(SND_fn_ulGetAtomicObjectSize(pObject), c.ulSize);
            // The tag is the last word of the 36-byte header, at offset 32. The caller has to keep
            // it, because the unload needs it again.
            EXPECT_EQ(ulTag, SND_fn_ulObjectWord(c.image.data(), 32));
            factory.UnloadObject(0x1234, pObject, ulTag);
        }
    }
}

// Each refusal of a damaged object names the object by the id it was asked
// for, so that the data can be mended; a refused object holds no load, so
// that its unload finds nothing to let go of. The first later play of a
// refused event is refused with a line of its own, saying so.
TEST_F(VuskObjectFactoryTest, EachRefusalNamesTheObjectItRefuses)
{
    StartMixer();
    ASSERT_EQ(StartProject(VuskProject()), SND_C_hrOk);
    VuskEvent pastItsData = VuskEvent::Multi(0x62, {0x61});
    // As a list length this can't fit the event's data. Times four in 32-bit arithmetic it wraps
    // to 4, so a size computed that way would look small enough.
    pastItsData.countOverride = 0x40000001;
    const struct {
        const char* szName;
        u32 ulId;
        Bytes image;  // empty: loaded from its file, which does not exist
        const char* szReason;
    } cases[] = {
        {"an image shorter than the header", 0x10000061, Bytes(35, 0), "has 35 byte(s) where 36 are needed"},
        {"an event of an unknown type", 0x10000062, KovaTools::WriteVuskEvent(VuskEvent::Make(0x62, 13)),
         "unknown event type 13"},
        {"an event list past the event data", 0x10000063,
         [&] {
             VuskEvent e = pastItsData;
             // The event's own id sits in its first word and has to agree with the id it is loaded
             // under, as the expected text names event 0x10000063.
             e.words[0] = 0x63;
             return KovaTools::WriteVuskEvent(e);
         }(),
         "event list of event 0x10000063 reaches past"},
        {"an event shorter than its block", 0x10000064, WriteVuskObject(0x10000000, Bytes(99, 0)),
         "has 99 byte(s) where 100 are needed"},
        {"an object of no kind", 0x10000065, WriteVuskObject(0x60000000, {}), "of kind 0x60000000"},
        {"a resource shorter than its block", 0x20000066, WriteVuskObject(0x20000000, Bytes(127, 0)),
         "has 127 byte(s) where 128 are needed"},
        {"a resource of no type", 0x20000067, WriteVuskObject(0x20000000, Bytes(128, 0)), "(type 0)"},
        {"an object without its file", 0x10000068, {}, "this file cannot be opened"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szName);
        char acId[16];
        // Eight lower-case hex digits, as the refusals print ids; the search below is
        // case-sensitive.
        std::snprintf(acId, sizeof acId, "0x%08x", c.ulId);
        const size_t mark = Mark();
        SNDObjectHandle hObject = c.image.empty() ? SND_fn_hLoadAtomicObject(c.ulId)
                                                  : SND_fn_hLoadAtomicObject(c.ulId, c.image.data(),
                                                                             u32(c.image.size()));
        EXPECT_EQ(hObject.GetObject(), nullptr);
        // The handle's hold on the entry goes first, so that the unload at the end of the loop
        // meets only what the refused load itself may have left.
        hObject.Release();
        bool bNamed = false, bReason = false;
        const std::vector<snd_fake::SoundError> all = m_Errors.All();
        // The id and the reason are looked for separately, since a load can report several lines
        // and the two need not be in the same one.
        for (size_t i = mark; i < all.size(); ++i) {
            bNamed = bNamed || all[i].m_Text.find(acId) != std::string::npos;
            bReason = bReason || all[i].m_Text.find(c.szReason) != std::string::npos;
        }
        EXPECT_TRUE(bNamed) << "no refusal names " << acId;
        EXPECT_TRUE(bReason) << "no refusal says: " << c.szReason;
        EXPECT_NE(SND_fn_vUnloadAtomicObject(c.ulId), SND_C_hrOk) << "nothing loaded to let go of";
    }
    // Plays asked for later: each refused event once, however often asked.
    for (u32 ulEditorId : {0x62u, 0x62u, 0x63u, 0x6Au}) {
        // The calls take the editor id and the lines show the object id as well, 0x62 giving
        // 0x10000062. The second 0x62 adds no line, and 0x6A, which no load was tried for, gets
        // the other ending.
        SND_fn_vReportUnplayableEvent(ulEditorId);
    }
    const std::vector<std::string> plays = Texts(8);
    const auto count = [&](const std::string& text) { return std::count(plays.begin(), plays.end(), text); };
    EXPECT_EQ(count("Sound3D cannot play event 0x62 (object 0x10000062); its load was refused."), 1);
    EXPECT_EQ(count("Sound3D cannot play event 0x63 (object 0x10000063); its load was refused."), 1);
    EXPECT_EQ(count("Sound3D cannot play event 0x6a (object 0x1000006a); event is not loaded."), 1);
}

// A script may ask to play any id: the ids remembered for the once-only line
// are bounded, and past the bound one line says the rest go unreported.
TEST_F(VuskObjectFactoryTest, PlaysOfEverMoreUnloadedEventsAreReportedUpToABound)
{
    // The first 4096 ids get a line each. The remaining 904 share the one closing line, so a
    // script asking for ever new ids can't fill the log. The exact counts need the remembered ids
    // to start empty in this test.
    for (u32 ulEditorId = 1; ulEditorId <= 5000; ++ulEditorId)
        SND_fn_vReportUnplayableEvent(ulEditorId);
    const std::vector<std::string> plays = Texts(8);
    const auto starting = [&](const std::string& head) {
        // rfind with position 0 tries only the start of the text, which makes it a test for a
        // prefix.
        return std::count_if(plays.begin(), plays.end(), [&](const std::string& t) { return t.rfind(head, 0) == 0; });
    };
    EXPECT_EQ(starting("Sound3D cannot play event "), 4096);
    EXPECT_EQ(starting("Sound3D: further events that cannot play are not reported."), 1);
}

TEST_F(VuskObjectFactoryTest, ProjectTableDataFollowsTheDescriptionWithoutTheGap)
{
    for (u32 ulGap : {0u, 12u}) {
        SCOPED_TRACE(ulGap);
        VuskProject project;
        project.gap = ulGap;
        project.soundTextures = {{7, 0x30000001, 5, 6}};
        const Bytes payload = KovaTools::WriteVuskProjectPayload(project);
        VuskObjectFactory factory;
        void* pObject = nullptr;
        u32 ulTag = 0;
        const Bytes image = WriteVuskObject(0x40000000, payload);
        ASSERT_EQ(factory.LoadObjectFromMemory(SND_C_ulProjectSettingsId, image.data(), u32(image.size()), &pObject,
                                               &ulTag),
                  SND_C_hrOk);
        const auto* pDesc = static_cast<const u8*>(pObject);
        // The tables begin at byte 376 of the object but at 376 plus the gap in the payload, 388
        // for a gap of 12. Table offsets therefore have to be resolved against the object, without
        // the gap.
        EXPECT_EQ(std::memcmp(pDesc + 376, payload.data() + 376 + ulGap, payload.size() - 376 - ulGap), 0);
        u32 ulCount = 0;
        const u8* pTextures = SND_fn_pGetProjectTable(pDesc, SND_C_ulProjSoundTexturesOffset, &ulCount);
        ASSERT_EQ(ulCount, 1u);
        // A row is four words, here 7, 0x30000001, 5 and 6, so offset 4 is the second word and
        // offset 12 the last.
        EXPECT_EQ(SND_fn_ulObjectWord(pTextures, 4), 0x30000001u);
        EXPECT_EQ(SND_fn_ulObjectWord(pTextures, 12), 6u);
        factory.UnloadObject(SND_C_ulProjectSettingsId, pObject, ulTag);
    }
}

TEST_F(VuskObjectFactoryTest, StreamedSoundDataIsNeitherLoadedNorUnloadedById)
{
    // The kind is read from the top digit of the id, and 5 is refused outright: the handle is
    // empty, with no entry behind it, unlike the handle of a load that was tried and failed.
    const SNDObjectHandle hHandle = SND_fn_hLoadAtomicObject(0x50000001);
    EXPECT_TRUE(hHandle.IsEmpty());
    EXPECT_EQ(SND_fn_vUnloadAtomicObject(0x50000001), 1);
    EXPECT_EQ(Texts(8), (std::vector<std::string>{
                            "Can't load atomic object id (0x50000001) because it's a streamed sound data.\n",
                            "Error: Atomic Unloading forbidden! This atomic object is streamed sound data.\n",
                        }));
}

TEST_F(VuskObjectFactoryTest, ALoadedIdOnlyTakesAnotherLoadRequest)
{
    const u32 ulId = 0x30000007;
    const SNDObjectHandle hFirst = Load(ulId, WriteVuskObject(0x30000000, {9, 8}));
    const void* pObject = hFirst.GetObject();
    ASSERT_NE(pObject, nullptr);
    // A second image, damaged: it is not read, so nothing is reported.
    const SNDObjectHandle hSecond = Load(ulId, Bytes(10, 0));
    EXPECT_EQ(hSecond.GetObject(), pObject);
    EXPECT_TRUE(m_Errors.Numbered(9).empty());
    // The second request is counted although its image was ignored, so this id takes two unloads
    // before its load requests are used up.
    EXPECT_EQ(SND_fn_pGetObjectManager()->GetLoadCount(hFirst.GetId()), 2u);
}

TEST_F(VuskObjectFactoryTest, AFailedLoadStillHandsOutItsEntry)
{
    // The temporary Bytes lives until the end of the full expression, so its data stays valid for
    // the whole call. The handle then has an entry but no object: code that checks only IsEmpty
    // would go on with a null pointer.
    const SNDObjectHandle hHandle = SND_fn_hLoadAtomicObject(0x30000008, Bytes(35, 0).data(), 35);
    EXPECT_FALSE(hHandle.IsEmpty());
    EXPECT_EQ(hHandle.GetObject(), nullptr);
    EXPECT_FALSE(SND_fn_bIsAtomicObjectPlayable(hHandle));
}

TEST_F(VuskObjectFactoryTest, SoftReloadKeepsTheBlockWhenOnlyTunableBytesChanged)
{
    VuskEvent event = VuskEvent::Resource(0x21, 1, kNone);
    const struct {
        const char* szName;
        u32 ulOffset;
        bool bImage;      // false: the reload's image is damaged
        bool bInPlace;
        s32 lResult;
    } cases[] = {
        {"roll-off distances at 28 to 43", 40, true, true, SND_C_hrOk},
        {"the word at 44", 44, true, false, SND_C_hrOk},
        {"a reload whose load fails", 28, false, false, SND_C_hrFail},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szName);
        const SNDObjectHandle hEvent = LoadEvent(event);
        void* pOld = hEvent.GetObject();
        ASSERT_NE(pOld, nullptr);
        VuskEvent changed = event;
        changed.Set(c.ulOffset, 0x7777);
        // The damaged image has 20 bytes, fewer than the 36 of the header, so the reload fails
        // before it gets to the event itself.
        const Bytes image = c.bImage ? KovaTools::WriteVuskEvent(changed) : Bytes(20, 0);
        {
            SND_cl_SoundLockGuard lock;
            // Sets the bytes that the next load of this id takes in place of its file. The factory
            // is reached directly here, so the sound lock is held for the call and dropped again
            // before Reload.
            SND_fn_pGetObjectManager()->GetFactory().RegisterNextLoadData(0x10000021, image.data(), u32(image.size()));
        }
        EXPECT_EQ(hEvent.Reload(), c.lResult);
        if (c.lResult == SND_C_hrOk) {
            ASSERT_NE(hEvent.GetObject(), nullptr);
            EXPECT_EQ(hEvent.GetObject() == pOld, c.bInPlace);
            EXPECT_EQ(SND_fn_ulObjectWord(hEvent.GetObject(), c.ulOffset), 0x7777u);
        } else {
            // A failed reload does not fall back to the old object: the entry stays, but without
            // one.
            EXPECT_EQ(hEvent.GetObject(), nullptr);
        }
        SND_fn_vUnloadAtomicObject(0x10000021);
        // The event was unloaded by hand, so it is taken off the fixture's list as well, to keep
        // the list in step with what is still loaded.
        m_Loaded.pop_back();
    }
}

TEST(VuskObjectFactory, MemDiffersOnlyInItsRanges)
{
    const u8 aucOld[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    u8 aucNew[8];
    std::memcpy(aucNew, aucOld, sizeof aucNew);
    const u32 aulRanges[1][2] = {{2, 4}};
    EXPECT_TRUE(SND_fn_bMemDiffersOnlyIn(aucOld, aucNew, 8, aulRanges, 1));
    aucNew[3] = 0;
    EXPECT_TRUE(SND_fn_bMemDiffersOnlyIn(aucOld, aucNew, 8, aulRanges, 1));
    aucNew[4] = 0;  // the range is half-open
    EXPECT_FALSE(SND_fn_bMemDiffersOnlyIn(aucOld, aucNew, 8, aulRanges, 1));
    // Only three bytes are compared, so the change at index 4 is out of sight, and a range that
    // ends at 4, past the compared length, does no harm.
    EXPECT_TRUE(SND_fn_bMemDiffersOnlyIn(aucOld, aucNew, 3, aulRanges, 1));
}

TEST_F(VuskObjectFactoryTest, DependenciesReportWhatIsMissing)
{
    StartMixer();
    ASSERT_EQ(StartProject(VuskProject()), SND_C_hrOk);
    // Event 0x31 stops everything; 0x32 is never loaded.
    const SNDObjectHandle hStopAll = LoadEvent(VuskEvent::Make(0x31, 3));
    const SNDObjectHandle hGoesOn = LoadEvent(VuskEvent::StopNGo(0x40, kNone, 0x31));
    // Well formed in itself: the load succeeds although 0x32 is missing. The gap only shows when
    // the event is asked whether it can be played.
    const SNDObjectHandle hMissing = LoadEvent(VuskEvent::StopNGo(0x41, kNone, 0x32));
    const SNDObjectHandle hPlay = LoadEvent(VuskEvent::Resource(0x42, 1, 0x0A));
    EXPECT_TRUE(SND_fn_bIsAtomicObjectPlayable(hGoesOn));
    EXPECT_TRUE(Texts(0).empty());
    EXPECT_FALSE(SND_fn_bIsAtomicObjectPlayable(hMissing));
    EXPECT_FALSE(SND_fn_bIsAtomicObjectPlayable(hPlay));
    // The lines come in the order of the two checks above. The ids are the full object ids, the
    // kind digit in front of the editor id: 1 for an event, 2 for a resource.
    EXPECT_EQ(Texts(0), (std::vector<std::string>{
                            "ERROR: Atomic Event Object 0x10000032 is required for playing an event and is not loaded !",
                            "ERROR: Atomic Resource Object 0x2000000a is required for playing an event and is not "
                            "loaded !",
                        }));
    // The quiet form says the same without a word.
    SND_cl_SoundLockGuard lock;
    // LoadDependencies is called on the factory itself, so the guard above must be held. It gives
    // the same answers as the playable check, but the list still has two texts afterwards.
    EXPECT_FALSE(SND_fn_pGetObjectManager()->GetFactory().LoadDependencies(0x10000041));
    EXPECT_TRUE(SND_fn_pGetObjectManager()->GetFactory().LoadDependencies(0x10000040));
    EXPECT_EQ(Texts(0).size(), 2u);
}

TEST_F(VuskObjectFactoryTest, UnloadingAnEventReleasesWhatItBound)
{
    StartMixer();
    ASSERT_EQ(StartProject(VuskProject()), SND_C_hrOk);
    const SNDObjectHandle hTarget = LoadEvent(VuskEvent::Make(0x51, 3));
    // Taken as a baseline, because the handle and the load may hold references of their own; only
    // the difference counts below.
    const u32 ulRefsBefore = SND_fn_pGetObjectManager()->GetRefCount(hTarget.GetId());
    // The list names 0x51 twice and takes a reference for each mention, hence the 2. The returned
    // handle is dropped at once, leaving nothing but the load request to keep the event, so that
    // one unload really ends it.
    LoadEvent(VuskEvent::Multi(0x52, {0x51, 0x51}));
    EXPECT_EQ(SND_fn_pGetObjectManager()->GetRefCount(hTarget.GetId()), ulRefsBefore + 2);
    EXPECT_EQ(SND_fn_vUnloadAtomicObject(0x10000052), SND_C_hrOk);
    m_Loaded.pop_back();
    EXPECT_EQ(SND_fn_pGetObjectManager()->GetRefCount(hTarget.GetId()), ulRefsBefore);
}

// A theme keeps its parts as the theme channels' records, its end part
// apart: unloaded, it gives back every reference it took, as a list does.
TEST_F(VuskObjectFactoryTest, UnloadingAResourceReleasesWhatItBound)
{
    StartMixer();
    ASSERT_EQ(StartProject(VuskProject()), SND_C_hrOk);
    const SNDObjectHandle hPart = Load(0x20000061, KovaTools::WriteVuskResource(KovaTools::VuskSilence(0x61, 1.0f)));
    const SNDObjectHandle hEnd = Load(0x20000062, KovaTools::WriteVuskResource(KovaTools::VuskSilence(0x62, 1.0f)));
    const auto Refs = [](const SNDObjectHandle& h) { return SND_fn_pGetObjectManager()->GetRefCount(h.GetId()); };
    const u32 ulPartRefs = Refs(hPart);
    const u32 ulEndRefs = Refs(hEnd);
    struct Case {
        const char* m_szName;
        KovaTools::SoundResource m_Resource;
        u32 m_ulPartRefs;
        u32 m_ulEndRefs;
    };
    const Case cases[] = {
        {"theme", KovaTools::VuskTheme(0x63, {{0x61}, {0x61}}, 0x62), 2, 1},
        {"sequence", KovaTools::VuskSequence(0x64, {0x61, 0x62, 0x61}), 2, 1},
    };
    for (const Case& c : cases) {
        // The kind digit 2 in front of the editor id gives the object id, for example 0x63 to
        // 0x20000063. Parts are named by editor id, loads and unloads by object id.
        const u32 ulId = 0x20000000 | c.m_Resource.editorId;
        Load(ulId, KovaTools::WriteVuskResource(c.m_Resource));
        EXPECT_EQ(Refs(hPart), ulPartRefs + c.m_ulPartRefs) << c.m_szName;
        EXPECT_EQ(Refs(hEnd), ulEndRefs + c.m_ulEndRefs) << c.m_szName;
        EXPECT_EQ(SND_fn_vUnloadAtomicObject(ulId), SND_C_hrOk) << c.m_szName;
        m_Loaded.pop_back();
        EXPECT_EQ(Refs(hPart), ulPartRefs) << c.m_szName;
        EXPECT_EQ(Refs(hEnd), ulEndRefs) << c.m_szName;
    }
}

TEST_F(VuskObjectFactoryTest, AThemeNeedsItsPartsLoaded)
{
    StartMixer();
    ASSERT_EQ(StartProject(VuskProject()), SND_C_hrOk);
    Load(0x20000071, KovaTools::WriteVuskResource(KovaTools::VuskSilence(0x71, 1.0f)));
    Load(0x20000073, KovaTools::WriteVuskResource(KovaTools::VuskTheme(0x73, {{0x71}})));
    // The load goes through although part 0x72 was not loaded. The dependency check below then
    // refuses the theme for that single part, while 0x73, whose only part is there, passes.
    Load(0x20000074, KovaTools::WriteVuskResource(KovaTools::VuskTheme(0x74, {{0x71}, {0x72}})));
    SND_cl_SoundLockGuard lock;
    EXPECT_TRUE(SND_fn_pGetObjectManager()->GetFactory().LoadDependencies(0x20000073));
    EXPECT_FALSE(SND_fn_pGetObjectManager()->GetFactory().LoadDependencies(0x20000074));
}

}  // namespace

namespace {

// The object files themselves, found in the engine's sound archive.
class VuskObjectFiles : public rd_test::RendererFixture {
protected:
    snd_archive_files::MountedArchives m_Archives;
};

TEST_F(VuskObjectFiles, AnIdLoadsFromItsObjectFile)
{
    const Bytes image = KovaTools::WriteVuskObject(0x30000000, {4, 5, 6});
    // Built from iterators, so zero bytes in the image are kept; a string made from a plain char
    // pointer would end at the first one.
    const std::string file(image.begin(), image.end());
    // The file name is the id in eight hex digits. The second file stops after 20 bytes, inside
    // the header, so it is found but can't be loaded, while 0x3000000b has no file at all.
    ASSERT_TRUE(m_Archives.Mount({{"30000009.bao", file}, {"3000000a.bao", file.substr(0, 20)}}, {{"unused.bin", "x"}}));
    char szName[256];
    ASSERT_TRUE(SND_fn_bGetObjectFileName(0x30000009, szName, sizeof szName));
    EXPECT_TRUE(SND_fn_bObjectFileExists(0x30000009));
    EXPECT_FALSE(SND_fn_bObjectFileExists(0x3000000b));
    {
        // Kept in a scope of its own, so that the handle is gone before the unloads below. With a
        // handle still alive, the entry would outlast its last load request and the final call
        // would find it.
        const SNDObjectHandle hData = SND_fn_hLoadAtomicObject(0x30000009);
        ASSERT_NE(hData.GetObject(), nullptr);
        EXPECT_EQ(SND_fn_ulGetAtomicObjectSize(hData.GetObject()), 3u);
        EXPECT_EQ(static_cast<const u8*>(hData.GetObject())[2], 6);
        // A short file and a missing one load nothing and keep no request:
        // their entries go with their handles.
        EXPECT_EQ(SND_fn_hLoadAtomicObject(0x3000000a).GetObject(), nullptr);
        EXPECT_EQ(SND_fn_hLoadAtomicObject(0x3000000b).GetObject(), nullptr);
    }
    // A failed load from a file keeps no load request, so there is no entry left to unload here.
    EXPECT_EQ(SND_fn_vUnloadAtomicObject(0x3000000a), SND_C_hrNoEntry);
    EXPECT_EQ(SND_fn_vUnloadAtomicObject(0x3000000b), SND_C_hrNoEntry);
    EXPECT_EQ(SND_fn_vUnloadAtomicObject(0x30000009), SND_C_hrOk);
    // Without a load request left, the entry has gone.
    EXPECT_EQ(SND_fn_vUnloadAtomicObject(0x30000009), SND_C_hrNoEntry);
}

// The decoders' messages name the file a sound data entry was read from.
TEST_F(VuskObjectFiles, ASoundDataEntryNamesItsObjectFile)
{
    const Bytes image = KovaTools::WriteVuskObject(0x30000000, {4, 5, 6});
    const Bytes resource = KovaTools::WriteVuskResource(KovaTools::VuskSilence(0x9, 1.0f));
    ASSERT_TRUE(m_Archives.Mount({{"30000009.bao", std::string(image.begin(), image.end())},
                                  {"20000009.bao", std::string(resource.begin(), resource.end())}},
                                 {{"unused.bin", "x"}}));
    char szName[256];
    ASSERT_TRUE(SND_fn_bGetObjectFileName(0x30000009, szName, sizeof szName));
    ASSERT_TRUE(SND_fn_bTestFileExistSnd(szName));
    {
        const SNDObjectHandle hData = SND_fn_hLoadAtomicObject(0x30000009);
        ASSERT_NE(hData.GetObject(), nullptr);
        const char* szFile = SND_fn_szGetEntryFileName(hData.GetId());
        ASSERT_NE(szFile, nullptr);
        EXPECT_STREQ(szFile, szName);
        // Resources, data registered at run time and no entry name none.
        const SNDObjectHandle hSilence = SND_fn_hLoadAtomicObject(0x20000009);
        EXPECT_EQ(SND_fn_szGetEntryFileName(hSilence.GetId()), nullptr);
        SNDObjectHandle hTail;
        // Registers bytes inside the loaded object as an entry of its own, which came from no
        // file. It owns no memory and must be released before the object it points into.
        hTail.SetId(SND_fn_ulRegisterMemoryObject(static_cast<u8*>(hData.GetObject()) + 1, 0x30000001));
        ASSERT_NE(hTail.GetId(), 0u);
        EXPECT_EQ(SND_fn_szGetEntryFileName(hTail.GetId()), nullptr);
        hTail.Release();
        EXPECT_EQ(SND_fn_szGetEntryFileName(0), nullptr);
    }
    SND_fn_vUnloadAtomicObject(0x20000009);
    SND_fn_vUnloadAtomicObject(0x30000009);
}

}  // namespace

namespace {

TEST_F(VuskObjectFactoryTest, TheMixerReadsAnObjectsBytes)
{
    const SNDObjectHandle hData = Load(0x3000000c, KovaTools::WriteVuskObject(0x30000000, {1, 2, 3, 4, 5}));
    ASSERT_NE(hData.GetObject(), nullptr);
    u32 ulSize = 0;
    EXPECT_EQ(SND_fn_pGetAtomicData(hData.GetId(), &ulSize), hData.GetObject());
    EXPECT_EQ(ulSize, 5u);
    // Bytes registered inside it hold the rest of its bytes, and stay its.
    SNDObjectHandle hTail;
    hTail.SetId(SND_fn_ulRegisterMemoryObject(static_cast<u8*>(hData.GetObject()) + 2, 0x30000001));
    const u8* pTail = SND_fn_pGetAtomicData(hTail.GetId(), &ulSize);
    ASSERT_NE(pTail, nullptr);
    // Measured from the registered address to the end of the object around it: 5 bytes less the 2
    // skipped. The size is worked out from that object and not passed in.
    EXPECT_EQ(ulSize, 3u);
    EXPECT_EQ(pTail[0], 3);
    // The entry's own id differs from the 0x30000001 given at registration, so looking it up by
    // the given id would be a mistake; use the id that was returned.
    EXPECT_EQ(SND_fn_ulGetEntryObjectId(hTail.GetId()), 0x80000001u);
    hTail.Release();
    EXPECT_EQ(SND_fn_pGetAtomicData(0, &ulSize), nullptr);
    // With no entry the size is set to 0 and not left alone, so the 3 from the call before can't
    // be taken for valid bytes.
    EXPECT_EQ(ulSize, 0u);
}

}  // namespace
