// The sound engine's packages written by the package writer and read from
// the engine's archives.
// They sit with the engine's sound binding: the files come through its
// archives (snd_archive_files_fixture.h).
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_packages.h"

#include "ExternLibs/Vusk/snd_project_fixture.h"
#include "engine/sound/snd_archive_files_fixture.h"

#include "tools/lib/vusk_package_writer.h"

#include "tests/common/allocation_hook.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace snd_project_test;
using KovaTools::VuskPackage;
using KovaTools::VuskPackageObject;
using KovaTools::VuskPackageStream;

// Builds package files in memory, mounts them as the engine's stream archive and checks what the
// package manager makes of them. The first tests call SND_fn_lLoadPackage directly and look at its
// lists; the later ones queue requests by id and name, which Serve handles on the calling thread
// or a loader thread handles in the background. Results come back through the static Answer
// callback, and loaded objects and streamed ids are then looked up by id. Some tests hold the
// archive's reads to stop a reader halfway; there the hold must be set before the reader starts
// and lifted before it is joined.
const char kObsolete[] = "Obsolete package file; VUSK's version and package's version doesn't match.";
// Like its neighbours, this text is the second line of a reported failure; the first line names
// the package file.
const char kNoDirectory[] = "Couldn't read package header baos.";
const char kNoObject[] = "Could not load BAO from package.";
const char kNoStreamedHeader[] = "Could not load streamed package file header.";
const char kNoStreamedNames[] = "Could not read streamed file names.";
const char kNoStreamedRecords[] = "Could not load streamed package file header baos.";
const char kNoExtraFile[] = "Could not load huge objects package.";

// A sound data object whose bytes start with its id's low byte.
VuskPackageObject Object(u32 ulId, size_t size = 4)
{
    // The fill sets the whole payload to the id's low byte, and the loop then overwrites all but
    // byte 0 with a running pattern. Object(0x30000011, 9) starts 0x11, 7, 14, 21, so both a
    // mixed-up object and shifted bytes show in a comparison.
    Bytes payload(size, static_cast<u8>(ulId));
    for (size_t i = 1; i < size; ++i)
        payload[i] = static_cast<u8>(i * 7);
    return {ulId, KovaTools::WriteVuskObject(KovaTools::kVuskSoundDataKind, payload)};
}

// Built from the iterator range, so the zero bytes of a binary package do not end the string.
std::string Text(const Bytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// The sound engine's packages over the engine's stream archive.
class SndPackagesTest : public ProjectFixture {
protected:
    void SetUp() override
    {
        ProjectFixture::SetUp();
        // The answers are static and outlive the fixture, so those of the test before are dropped
        // here.
        g_Answers.clear();
    }

    void TearDown() override
    {
        // The package mode ends first, because a loader thread may still be running and reading
        // from the archives that are unmounted next.
        SND_fn_bPackageModeDesInit();
        m_Archives.Unmount();
        ProjectFixture::TearDown();
    }

    // The stream archive holds exactly these files.
    void Mount(const std::vector<std::pair<std::string, Bytes>>& files)
    {
        snd_archive_files::MountedArchives::Files stream;
        for (const auto& [name, bytes] : files)
            stream.push_back({name, Text(bytes)});
        // The package files go into the second archive, the stream archive; the first gets a
        // filler file. Mounting again replaces the content, which the tests use to change files
        // under a running manager.
        ASSERT_TRUE(m_Archives.Mount({{"unused.bin", "x"}}, stream));
    }

    static bool IsLoaded(u32 ulId)
    {
        // The object manager is asked under the sound lock because a loader thread may be adding
        // objects at the same time.
        SND_cl_SoundLockGuard lock;
        return SND_fn_pGetObjectManager()->CheckObject(ulId, 0, 0) == SND_C_hrOk;
    }

    // The load requests an object holds, withdrawn one by one.
    static u32 WithdrawAll(u32 ulId)
    {
        // Counting uses the requests up: it withdraws until a withdrawal fails, so the object has
        // no request left afterwards.
        u32 ulCount = 0;
        while (SND_fn_vUnloadAtomicObject(ulId) == SND_C_hrOk)
            ++ulCount;
        return ulCount;
    }

    SND_st_PackageManager* Manager() { return SND_fn_pGetPackageManager(); }

    snd_archive_files::MountedArchives m_Archives;

    // Serves every queued request on this thread.
    void Serve()
    {
        // Returns when the queue is empty, so the answers to everything queued before are in by
        // then, if no other thread serves.
        while (SND_fn_bServePackageRequest(Manager())) {
        }
    }

    // Until a read of the stream archive waits at the hold: its reader holds
    // whatever it took before it began to read.
    bool WaitForHeldRead()
    {
        // Waits 2000 times 5 ms, about ten seconds, and then answers false instead of hanging, so
        // that the caller can still lift the hold and join its threads.
        for (int i = 0; i < 2000; ++i) {
            if (m_Archives.HeldStreamReads() > 0)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // The loader thread calls back while the test reads.
    static void Answer(u32 ulId, s32 lResult)
    {
        // May run on the loader thread or on a server thread of the test, hence the mutex around
        // the list.
        std::lock_guard<std::mutex> lock(g_oAnswers);
        g_Answers.emplace_back(ulId, lResult);
    }
    static std::vector<std::pair<u32, s32>> Answers()
    {
        // Hands out a copy made under the mutex, so a comparison does not read the list while
        // another answer is added.
        std::lock_guard<std::mutex> lock(g_oAnswers);
        return g_Answers;
    }
    // Static because the callback is a plain function pointer that carries no fixture with it.
    static inline std::mutex g_oAnswers;
    static inline std::vector<std::pair<u32, s32>> g_Answers;
};

TEST_F(SndPackagesTest, ReadsAPackageFileOrRefusesItWhole)
{
    // Makes a fresh package for each case, so that one case's damage does not reach the next.
    const auto good = [] {
        VuskPackage p;
        p.objects = {Object(0x30000001), Object(0x30000002)};
        p.streams = {{0x50000001, "music.str", 100, 10}, {0x50000002, "voices.str", 200, 20}};
        return p;
    };
    // Each case damages one good package. The cut sizes follow the layout: an image takes 36 + 4 =
    // 40 bytes, and the two stream names with their closing zeros take 10 + 11 = 21. The cut at +
    // 3 thus falls inside the names, and the one at + 21 + 32 lies behind them.
    const struct {
        const char* szName;
        std::function<void(VuskPackage&)> change;
        const char* szFailure;  // null: read
    } cases[] = {
        {"a whole package", [](VuskPackage&) {}, nullptr},
        {"an older version", [](VuskPackage& p) { p.major = 27; }, kObsolete},
        {"another minor version", [](VuskPackage& p) { p.minor = 1; }, kObsolete},
        {"no objects: the streamed part follows the header",
         [](VuskPackage& p) {
             // The directory must be empty as well, so that the streamed part is looked for
             // directly behind the header.
             p.objects.clear();
             p.directorySize = 0;
         },
         nullptr},
        {"a directory size that is no record multiple", [](VuskPackage& p) { p.directorySize = 12; }, kNoDirectory},
        {"a directory beyond the file", [](VuskPackage& p) { p.directorySize = 0x7FFFFFF8; }, kNoDirectory},
        {"an object size beyond the file", [](VuskPackage& p) { p.objects[1].size = 0x7FFFFFFF; }, kNoObject},
        {"an object image that makes no object",
         [](VuskPackage& p) { p.objects[1].image = KovaTools::WriteVuskObject(0x60000000, {1}); }, kNoObject},
        {"a streamed count beyond the file", [](VuskPackage& p) { p.streamCount = 0x10000000; }, kNoStreamedRecords},
        {"a stream name offset beyond its block", [](VuskPackage& p) { p.streams[1].nameOffset = 400; },
         kNoStreamedRecords},
        {"cut inside the streamed names", [](VuskPackage& p) { p.cutAt = 64 + 16 + 2 * 40 + 8 + 3; },
         kNoStreamedNames},
        {"cut before the extra files", [](VuskPackage& p) { p.cutAt = 64 + 16 + 2 * 40 + 8 + 21 + 32; },
         kNoStreamedHeader},
        {"an extra file that names the file itself", [](VuskPackage& p) { p.extraFiles = {"pack.pk"}; },
         kNoExtraFile},
        {"an extra file that is missing", [](VuskPackage& p) { p.extraFiles = {"other.pk"}; }, kNoExtraFile},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szName);
        VuskPackage package = good();
        c.change(package);
        // Bytes of another file follow in the archive: a cut package must
        // not read them as its own.
        Mount({{"pack.pk", KovaTools::WriteVuskPackage(package)}, {"trailer.bin", Bytes(4096, 0xFF)}});
        // The mark is taken after mounting and before the load, so that Since returns the reports
        // of this case alone.
        const size_t mark = Mark();
        SND_st_PackageLists lists;
        const s32 lResult = SND_fn_lLoadPackage(Manager(), "pack.pk", &lists);
        const auto reported = Since(mark, 13);
        if (!c.szFailure) {
            EXPECT_EQ(lResult, 1);
            EXPECT_TRUE(reported.empty());
            // Compared with the changed package, since the case without objects must give an empty
            // list and still succeed.
            EXPECT_EQ(lists.m_Objects.size(), package.objects.size());
            ASSERT_EQ(lists.m_Streamed, (std::vector<u32>{0x50000001, 0x50000002}));
            EXPECT_STREQ(SND_fn_pGetPackageStreamFileName(0x50000002), "voices.str");
            EXPECT_EQ(SND_fn_lGetPackageStreamOffset(0x50000002), 200);
            // The caller owns what the lists name; handing them back withdraws the objects and
            // streamed ids, which the common checks below rely on.
            SND_fn_vUnloadPackageLists(Manager(), &lists);
            EXPECT_TRUE(lists.m_Objects.empty());
        } else {
            EXPECT_EQ(lResult, 0);
            // More than one failure may be reported when an extra file is involved. The last
            // report is the one that must name the outer file and the reason.
            ASSERT_FALSE(reported.empty());
            EXPECT_EQ(reported.back().m_Text,
                      std::string("Problem while opening the package file pack.pk.\n") + c.szFailure);
            EXPECT_TRUE(lists.m_Objects.empty());
            EXPECT_TRUE(lists.m_Streamed.empty());
        }
        // Nothing of the file is left behind.
        EXPECT_FALSE(IsLoaded(0x30000001));
        EXPECT_FALSE(IsLoaded(0x30000002));
        // Reached by both branches, after the unload or after the refusal. An id that is not
        // declared gives an empty name and offset 0.
        EXPECT_STREQ(SND_fn_pGetPackageStreamFileName(0x50000001), "");
        EXPECT_EQ(SND_fn_lGetPackageStreamOffset(0x50000001), 0);
    }
}

TEST_F(SndPackagesTest, AMissingFileIsAnOpenFailure)
{
    Mount({{"other.pk", KovaTools::WriteVuskPackage({})}});
    const size_t mark = Mark();
    SND_st_PackageLists lists;
    EXPECT_EQ(SND_fn_lLoadPackage(Manager(), "pack.pk", &lists), 0);
    // A file that does not open is reported under 12, whereas a file that opens and turns out bad
    // is reported under 13; the check at the end keeps the two apart.
    const auto reported = Since(mark, 12);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].m_Text, "Problem while opening the package file pack.pk.\nCouldn't open file.");
    EXPECT_TRUE(Since(mark, 13).empty());
}

TEST_F(SndPackagesTest, ObjectsComeWholeAndOnceWithTheirExtraFiles)
{
    // An image larger than one stream chunk arrives over several polls.
    const VuskPackageObject large = Object(0x30000010, 70000);
    VuskPackage main;
    main.objects = {large, Object(0x30000011)};
    main.extraFiles = {"extra.pk"};
    VuskPackage extra;
    extra.objects = {Object(0x30000012)};
    extra.streams = {{0x50000012, "extra.str", 12, 1}};
    Mount({{"extra.pk", KovaTools::WriteVuskPackage(extra)}, {"pack.pk", KovaTools::WriteVuskPackage(main)}});

    // Already loaded from other bytes: the package only adds a request.
    const VuskPackageObject other = Object(0x30000011, 9);
    {
        SND_cl_SoundLockGuard lock;
        // Release gives up the handle but not the load request, so the object stays loaded with
        // one request that is not the package's.
        SND_fn_hLoadAtomicObject(other.id, other.image.data(), static_cast<u32>(other.image.size())).Release();
    }
    SND_st_PackageLists lists;
    ASSERT_EQ(SND_fn_lLoadPackage(Manager(), "pack.pk", &lists), 1);
    // The objects of the extra file follow the package's own in one list, so unloading the lists
    // covers both files.
    EXPECT_EQ(lists.m_Objects, (std::vector<u32>{0x30000010, 0x30000011, 0x30000012}));
    EXPECT_EQ(lists.m_Streamed, (std::vector<u32>{0x50000012}));
    EXPECT_STREQ(SND_fn_pGetPackageStreamFileName(0x50000012), "extra.str");
    {
        SND_cl_SoundLockGuard lock;
        SNDObjectHandle hLarge = SND_fn_hLoadAtomicObject(0x30000010);
        ASSERT_NE(hLarge.GetObject(), nullptr);
        // The loaded object is the image without its first 36 bytes, so the comparison starts
        // behind them.
        EXPECT_EQ(Bytes(static_cast<const u8*>(hLarge.GetObject()),
                        static_cast<const u8*>(hLarge.GetObject()) + 70000),
                  Bytes(large.image.begin() + 36, large.image.end()));
        hLarge.Release();
        SNDObjectHandle hOther = SND_fn_hLoadAtomicObject(0x30000011);
        // Nine bytes are the earlier load's payload; the package's own image has four. The object
        // that came first is kept.
        EXPECT_EQ(SND_fn_ulGetAtomicObjectSize(hOther.GetObject()), 9u);
        hOther.Release();
        // The two lookups by id above added a load request each. They are withdrawn here so that
        // the counts below are exact.
        SND_fn_vUnloadAtomicObject(0x30000010);
        SND_fn_vUnloadAtomicObject(0x30000011);
    }
    // Two requests: the test's own load from memory and the package's.
    EXPECT_EQ(WithdrawAll(0x30000011), 2u);
    EXPECT_EQ(WithdrawAll(0x30000010), 1u);
    EXPECT_EQ(WithdrawAll(0x30000012), 1u);
}

TEST_F(SndPackagesTest, BytesThatMustBeWaitedForAreAssembledWhenTheyCome)
{
    const VuskPackageObject image = Object(0x30000061, 50000);
    VuskPackage common;
    common.objects = {image};
    Mount({{"pack.pk", KovaTools::WriteVuskPackage(common)}, {"pack.lpk", KovaTools::WriteVuskPackage({})}});
    ASSERT_TRUE(SND_fn_bRequestPackage(6, "pack", &Answer));
    // The hold is set before the server thread starts, so its first read is certain to meet it.
    m_Archives.HoldStreamReads(true);
    std::thread server([this] { Serve(); });
    // The reader polls a stream that has nothing yet.
    EXPECT_TRUE(WaitForHeldRead());
    EXPECT_TRUE(Answers().empty());
    m_Archives.HoldStreamReads(false);
    server.join();
    EXPECT_EQ(Answers(), (std::vector<std::pair<u32, s32>>{{6, 1}}));
    SND_cl_SoundLockGuard lock;
    // This lookup adds a request of its own, withdrawn at the end; the package's request stays
    // until the mode ends.
    SNDObjectHandle hObject = SND_fn_hLoadAtomicObject(image.id);
    ASSERT_NE(hObject.GetObject(), nullptr);
    EXPECT_EQ(Bytes(static_cast<const u8*>(hObject.GetObject()), static_cast<const u8*>(hObject.GetObject()) + 50000),
              Bytes(image.image.begin() + 36, image.image.end()));
    hObject.Release();
    SND_fn_vUnloadAtomicObject(image.id);
}

TEST_F(SndPackagesTest, RequestsAnswerTheirOutcomeAndCountReferences)
{
    VuskPackage common;
    common.objects = {Object(0x30000021)};
    VuskPackage localised;
    localised.objects = {Object(0x30000022)};
    VuskPackage lonely;
    lonely.objects = {Object(0x30000023)};
    Mount({{"pack.pk", KovaTools::WriteVuskPackage(common)},
           {"pack.lpk", KovaTools::WriteVuskPackage(localised)},
           {"lonely.pk", KovaTools::WriteVuskPackage(lonely)}});

    // The same id is requested twice on purpose: the first answer is 1 for loaded, the second 2
    // for a package that was there already and gained a reference.
    ASSERT_TRUE(SND_fn_bRequestPackage(7, "pack", &Answer));
    ASSERT_TRUE(SND_fn_bRequestPackage(7, "pack", &Answer));
    // The localised half is missing: nothing of the common half stays.
    ASSERT_TRUE(SND_fn_bRequestPackage(8, "lonely", &Answer));
    Serve();
    // Answers come in the order of the queue, and the failure of 8 does not disturb 7.
    EXPECT_EQ(Answers(), (std::vector<std::pair<u32, s32>>{{7, 1}, {7, 2}, {8, 0}}));
    EXPECT_FALSE(IsLoaded(0x30000023));
    // A failed package is not kept under its id, so there is nothing to release.
    EXPECT_FALSE(SND_fn_bReleasePackage(Manager(), 8));

    EXPECT_TRUE(IsLoaded(0x30000021));
    EXPECT_TRUE(IsLoaded(0x30000022));
    // Two requests need two releases: the objects stay after the first and go with the second, and
    // a third is refused.
    EXPECT_TRUE(SND_fn_bReleasePackage(Manager(), 7));
    EXPECT_TRUE(IsLoaded(0x30000021));
    EXPECT_TRUE(SND_fn_bReleasePackage(Manager(), 7));
    EXPECT_FALSE(IsLoaded(0x30000021));
    EXPECT_FALSE(IsLoaded(0x30000022));
    EXPECT_FALSE(SND_fn_bReleasePackage(Manager(), 7));
}

// Memory running out at any block of serving a request, from the first to
// the last: the request is answered failed, nothing of the package stays
// (no object requested, no streamed id declared, the id not loaded), and
// the same request is served whole afterwards.
TEST_F(SndPackagesTest, MemoryRunningOutAtAnyBlockOfARequestIsAnsweredAndLeavesNothing)
{
    VuskPackage common;
    common.objects = {Object(0x30000071), Object(0x30000072)};
    common.streams = {{0x50000071, "music.str", 100, 10}, {0x50000072, "voices.str", 200, 20}};
    common.extraFiles = {"extra.pk"};
    VuskPackage extra;
    extra.objects = {Object(0x30000073)};
    extra.streams = {{0x50000073, "extra.str", 12, 1}};
    VuskPackage localised;
    localised.objects = {Object(0x30000074)};
    Mount({{"pack.pk", KovaTools::WriteVuskPackage(common)},
           {"pack.lpk", KovaTools::WriteVuskPackage(localised)},
           {"extra.pk", KovaTools::WriteVuskPackage(extra)}});
    const u32 aulObjects[] = {0x30000071, 0x30000072, 0x30000073, 0x30000074};
    const u32 aulStreamed[] = {0x50000071, 0x50000072, 0x50000073};
    // The manager is asked for ahead of the loop, so whatever its first use may need is not among
    // the refused blocks.
    ASSERT_NE(Manager(), nullptr);

    int iRefused = 0;
    int iOutOfMemory = 0;
    // Round n refuses block n of the serving. The rounds go on until one finishes without reaching
    // its block; 4096 is just an upper bound.
    for (long n = 0; n < 4096; ++n) {
        SCOPED_TRACE("refusing block " + std::to_string(n));
        g_Answers.clear();
        const size_t mark = Mark();
        // Queued before the refusal is armed, so that serving alone is tested here; the queueing
        // has a test of its own below.
        ASSERT_TRUE(SND_fn_bRequestPackage(9, "pack", &Answer));
        bool bRefused;
        {
            kova_test::FailingAllocation failing(n, kova_test::FailingScope::ThisThread,
                                                 kova_test::FailingLeaks::Checked);
            Serve();
            // Disarmed before the checks, which need memory themselves. The result tells whether
            // block n was reached at all.
            bRefused = failing.bDisarm();
        }
        // The requester must hear back exactly once even when memory is short, or it would wait
        // for an answer that does not come.
        ASSERT_EQ(Answers().size(), 1u);
        if (!bRefused) {
            // Serving took fewer blocks than n: the package is whole.
            EXPECT_EQ(Answers()[0], (std::pair<u32, s32>{9, SND_E_PackageLoaded}));
            EXPECT_TRUE(SND_fn_bReleasePackage(Manager(), 9));
            break;
        }
        ++iRefused;
        EXPECT_EQ(Answers()[0], (std::pair<u32, s32>{9, SND_E_PackageFailed}));
        // Out of memory (10), or a stream that could not be opened (12) or
        // read (13) for want of it: the failure is told.
        iOutOfMemory += Since(mark, 10).empty() ? 0 : 1;
        // At least one of the three reports must be there: a failure that leaves no trace fails
        // the test.
        EXPECT_FALSE(Since(mark, 10).empty() && Since(mark, 12).empty() && Since(mark, 13).empty());
        for (u32 ulId : aulObjects)
            EXPECT_FALSE(IsLoaded(ulId)) << std::hex << ulId;
        for (u32 ulId : aulStreamed)
            EXPECT_STREQ(SND_fn_pGetPackageStreamFileName(ulId), "") << std::hex << ulId;
        EXPECT_FALSE(SND_fn_bReleasePackage(Manager(), 9));

        // The same request afterwards gets the whole package.
        g_Answers.clear();
        ASSERT_TRUE(SND_fn_bRequestPackage(9, "pack", &Answer));
        Serve();
        ASSERT_EQ(Answers(), (std::vector<std::pair<u32, s32>>{{9, SND_E_PackageLoaded}}));
        for (u32 ulId : aulObjects)
            EXPECT_TRUE(IsLoaded(ulId)) << std::hex << ulId;
        EXPECT_STREQ(SND_fn_pGetPackageStreamFileName(0x50000073), "extra.str");
        // Released again so that the next round starts with nothing loaded; otherwise its request
        // would just add a reference and read no file.
        EXPECT_TRUE(SND_fn_bReleasePackage(Manager(), 9));
    }
    // Without this a hook that refuses nothing would end the loop in round 0 and the test would
    // pass empty.
    EXPECT_GT(iRefused, 4);
    EXPECT_GT(iOutOfMemory, 0);
}

// A request that cannot be queued for want of memory is refused, and the
// queue takes the next one.
TEST_F(SndPackagesTest, ARequestThatCannotBeQueuedIsRefused)
{
    Mount({{"pack.pk", KovaTools::WriteVuskPackage({})}, {"pack.lpk", KovaTools::WriteVuskPackage({})}});
    ASSERT_NE(Manager(), nullptr);
    int iRefused = 0;
    for (long n = 0; n < 64; ++n) {
        SCOPED_TRACE("refusing block " + std::to_string(n));
        g_Answers.clear();
        bool bQueued;
        bool bRefused;
        {
            kova_test::FailingAllocation failing(n, kova_test::FailingScope::ThisThread,
                                                 kova_test::FailingLeaks::Checked);
            // The name is long so that its string needs a heap block, which gives the refusal
            // something to hit. No mounted file has this name.
            bQueued = SND_fn_bRequestPackage(3, "a package name too long for the string's own room", &Answer);
            bRefused = failing.bDisarm();
        }
        // Served after the refusal is disarmed. A request that was left half queued would show up
        // here as an answer.
        Serve();
        if (!bRefused) {
            EXPECT_TRUE(bQueued);
            break;
        }
        ++iRefused;
        EXPECT_FALSE(bQueued);
        // The false return is the whole outcome of a refused request; its callback is not called
        // as well.
        EXPECT_TRUE(Answers().empty());
        // An ordinary request straight afterwards shows that the refusal left the queue in working
        // order.
        ASSERT_TRUE(SND_fn_bRequestPackage(4, "pack", &Answer));
        Serve();
        EXPECT_EQ(Answers(), (std::vector<std::pair<u32, s32>>{{4, SND_E_PackageLoaded}}));
        EXPECT_TRUE(SND_fn_bReleasePackage(Manager(), 4));
    }
    EXPECT_GT(iRefused, 0);
}

TEST_F(SndPackagesTest, PackagesShareTheStreamedIdsTheyBothDeclare)
{
    VuskPackage first;
    first.streams = {{0x50000031, "first.str", 100, 1}};
    VuskPackage second;
    // The same streamed id as in the first package but with another name and offset, so it can be
    // seen which declaration holds.
    second.streams = {{0x50000031, "second.str", 200, 1}};
    const Bytes empty = KovaTools::WriteVuskPackage({});
    Mount({{"a.pk", KovaTools::WriteVuskPackage(first)}, {"a.lpk", empty},
           {"b.pk", KovaTools::WriteVuskPackage(second)}, {"b.lpk", empty}});
    SND_fn_bRequestPackage(1, "a", &Answer);
    SND_fn_bRequestPackage(2, "b", &Answer);
    Serve();
    ASSERT_EQ(Answers(), (std::vector<std::pair<u32, s32>>{{1, 1}, {2, 1}}));
    // The first declaration's values hold for both.
    EXPECT_STREQ(SND_fn_pGetPackageStreamFileName(0x50000031), "first.str");
    EXPECT_EQ(SND_fn_lGetPackageStreamOffset(0x50000031), 100);
    // An id that neither package declares gives the empty defaults.
    EXPECT_STREQ(SND_fn_pGetPackageStreamFileName(0x50000032), "");
    EXPECT_EQ(SND_fn_lGetPackageStreamOffset(0x50000032), 0);
    ASSERT_TRUE(SND_fn_bReleasePackage(Manager(), 1));
    // The name came from the package just released, yet it stays while the second package still
    // counts on the id.
    EXPECT_STREQ(SND_fn_pGetPackageStreamFileName(0x50000031), "first.str");
    ASSERT_TRUE(SND_fn_bReleasePackage(Manager(), 2));
    EXPECT_STREQ(SND_fn_pGetPackageStreamFileName(0x50000031), "");
    EXPECT_EQ(SND_fn_lGetPackageStreamOffset(0x50000031), 0);
}

TEST_F(SndPackagesTest, ALanguageChangeReadsTheLocalisedFilesAgain)
{
    VuskPackage common;
    common.objects = {Object(0x30000041)};
    VuskPackage english;
    english.objects = {Object(0x30000042)};
    VuskPackage french;
    french.objects = {Object(0x30000043)};
    french.streams = {{0x50000043, "french.str", 43, 1}};
    // The common half is the .pk file and the localised half the .lpk file; a request by name
    // loads both.
    Mount({{"pack.pk", KovaTools::WriteVuskPackage(common)}, {"pack.lpk", KovaTools::WriteVuskPackage(english)}});
    SND_fn_bRequestPackage(4, "pack", &Answer);
    Serve();
    ASSERT_TRUE(IsLoaded(0x30000042));

    Mount({{"pack.pk", KovaTools::WriteVuskPackage(common)}, {"pack.lpk", KovaTools::WriteVuskPackage(french)}});
    // Runs on this thread and is finished on return, so the checks can follow at once.
    SND_fn_vReloadLocalisedPackages();
    // The common object stays loaded, the English one is gone and the French one has taken its
    // place.
    EXPECT_TRUE(IsLoaded(0x30000041));
    EXPECT_FALSE(IsLoaded(0x30000042));
    EXPECT_TRUE(IsLoaded(0x30000043));
    EXPECT_STREQ(SND_fn_pGetPackageStreamFileName(0x50000043), "french.str");
    // One release must also drop what the reload brought in, so the package's lists have to name
    // the new objects and streams instead of the old.
    ASSERT_TRUE(SND_fn_bReleasePackage(Manager(), 4));
    EXPECT_FALSE(IsLoaded(0x30000043));
    EXPECT_STREQ(SND_fn_pGetPackageStreamFileName(0x50000043), "");
}

TEST_F(SndPackagesTest, TheLoaderWaitsWhileALanguageChangeReloads)
{
    VuskPackage common;
    common.objects = {Object(0x30000071)};
    VuskPackage english;
    english.objects = {Object(0x30000072)};
    VuskPackage french;
    french.objects = {Object(0x30000073)};
    Mount({{"pack.pk", KovaTools::WriteVuskPackage(common)}, {"pack.lpk", KovaTools::WriteVuskPackage(english)}});
    SND_fn_bRequestPackage(7, "pack", &Answer);
    Serve();
    ASSERT_EQ(Answers(), (std::vector<std::pair<u32, s32>>{{7, 1}}));

    Mount({{"pack.pk", KovaTools::WriteVuskPackage(common)}, {"pack.lpk", KovaTools::WriteVuskPackage(french)}});
    // A request of a loaded package needs nothing but the manager's section.
    SND_fn_bRequestPackage(7, "pack", &Answer);
    // Set before the reload starts, so that the reload stops in the middle of reading the
    // localised file.
    m_Archives.HoldStreamReads(true);
    std::thread reload([] { SND_fn_vReloadLocalisedPackages(); });
    // The server may start once the reload is known to be inside its read; started earlier, it
    // could answer first and prove nothing.
    const bool bReloading = WaitForHeldRead();
    std::thread server([this] { Serve(); });
    // Gives the server time to answer if nothing held it back. One answer, the one from before,
    // means that it waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(bReloading);
    EXPECT_EQ(Answers().size(), 1u);
    // The checks above are not fatal, so this point is reached and both threads can finish and be
    // joined.
    m_Archives.HoldStreamReads(false);
    reload.join();
    server.join();
    // The waiting request is answered after the reload, with 2 because the package remained loaded
    // throughout.
    EXPECT_EQ(Answers(), (std::vector<std::pair<u32, s32>>{{7, 1}, {7, 2}}));
    EXPECT_TRUE(IsLoaded(0x30000073));
    EXPECT_FALSE(IsLoaded(0x30000072));
}

TEST_F(SndPackagesTest, AStoppedLoaderThreadStartsAgain)
{
    const Bytes empty = KovaTools::WriteVuskPackage({});
    Mount({{"pack.pk", empty}, {"pack.lpk", empty}});
    SND_fn_vStartPackageLoaderThread(Manager());
    SND_fn_vStopPackageLoaderThread(Manager());
    // The stop's event does not end the next thread at once.
    SND_fn_vStartPackageLoaderThread(Manager());
    ASSERT_TRUE(SND_fn_bRequestPackage(9, "pack", &Answer));
    // Waits up to 1000 times 10 ms, about ten seconds, for the loader. The thread is left running;
    // the end of the package mode in TearDown stops it.
    for (int i = 0; i < 1000 && Answers().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(Answers(), (std::vector<std::pair<u32, s32>>{{9, 1}}));
}

TEST_F(SndPackagesTest, TheModeEndStopsALoaderThatWaitsForTheSoundLock)
{
    VuskPackage common;
    common.objects = {Object(0x30000081), Object(0x30000082)};
    Mount({{"pack.pk", KovaTools::WriteVuskPackage(common)}, {"pack.lpk", KovaTools::WriteVuskPackage({})}});
    SND_fn_vStartPackageLoaderThread(Manager());
    m_Archives.HoldStreamReads(true);
    ASSERT_TRUE(SND_fn_bRequestPackage(8, "pack", &Answer));
    // Kept in a variable and checked later, once the hold is lifted, since the loader is standing
    // in its read at this point.
    const bool bReading = WaitForHeldRead();
    {
        // The thread reads on, at most to its first object, which waits for
        // the lock the end of the mode holds.
        SND_cl_SoundLockGuard lock;
        // Lifted after the lock is taken. In the other order the loader could create its objects
        // and finish before the mode ends.
        m_Archives.HoldStreamReads(false);
        EXPECT_TRUE(bReading);
        const size_t mark = Mark();
        // The end of the mode waits for the loader while this thread holds the lock the loader
        // wants. It can return only if the loader gives up that wait; otherwise both would stand
        // still.
        EXPECT_TRUE(SND_fn_bPackageModeDesInit());
        const auto reported = Since(mark, 13);
        ASSERT_EQ(reported.size(), 1u);
        // rfind from position 0 tests how the text begins. The second line is left open, because
        // the point at which the read is given up depends on timing.
        EXPECT_EQ(reported[0].m_Text.rfind("Problem while opening the package file pack.pk.\n", 0), 0u);
    }
    // The read was given up: the request failed.
    EXPECT_EQ(Answers(), (std::vector<std::pair<u32, s32>>{{8, 0}}));
}

TEST_F(SndPackagesTest, ThePackageProjectRunsTheLoaderAndItsEndReleasesEveryPackage)
{
    VuskPackage common;
    common.objects = {Object(0x30000051)};
    common.streams = {{0x50000051, "p.str", 5, 1}};
    Mount({{"pack.pk", KovaTools::WriteVuskPackage(common)}, {"pack.lpk", KovaTools::WriteVuskPackage({})}});
    StartMixer();
    VuskProject project;
    project.mode = "PACKAGE";
    // Starting the project in this mode must also start the loader thread, for the test starts
    // none itself and does not call Serve.
    ASSERT_EQ(StartProject(project), SND_C_hrOk);
    EXPECT_EQ(SND_fn_lGetProjectDataLoadMode(), SND_C_lLoadModePackage);

    // The loader thread serves the request; the test waits for its answer.
    ASSERT_TRUE(SND_fn_bRequestPackage(5, "pack", &Answer));
    ASSERT_TRUE(SND_fn_bRequestPackage(5, "pack", &Answer));
    // Waits for both answers, for at most about ten seconds.
    for (int i = 0; i < 1000 && Answers().size() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(Answers(), (std::vector<std::pair<u32, s32>>{{5, 1}, {5, 2}}));
    // Stream players ask the upper half directly.
    char szName[64] = {};
    // This variant copies the name into the caller's buffer, with the size as its bound.
    SND_fn_vGetPackageStreamFileName(0x50000051, szName, sizeof szName);
    EXPECT_STREQ(szName, "p.str");
    EXPECT_EQ(SND_fn_lGetPackageStreamOffset(0x50000051), 5);

    // The package still has two references and no release was called. Ending the data load drops
    // it all the same, and the load mode goes back to -1.
    EXPECT_TRUE(SND_fn_bDesInitDataLoadSnd());
    EXPECT_STREQ(SND_fn_pGetPackageStreamFileName(0x50000051), "");
    EXPECT_EQ(SND_fn_lGetProjectDataLoadMode(), -1);
}

}  // namespace
