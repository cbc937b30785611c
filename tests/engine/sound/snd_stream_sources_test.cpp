// The sound engine's stream sources over packages and directories read from
// the engine's archives.
// They sit with the engine's sound binding: the files come through its
// archives (snd_archive_files_fixture.h).
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_stream_sources.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_directories.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_packages.h"

#include "ExternLibs/Vusk/snd_project_fixture.h"
#include "engine/sound/snd_archive_files_fixture.h"
#include "trov/filesystem/fs_test_support.h"

#include "tools/lib/vusk_package_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string Pattern(u32 ulSize, u32 ulSeed)
{
    std::string s(ulSize, '\0');
    for (u32 i = 0; i < ulSize; ++i)
        s[i] = static_cast<char>(i * 13 + (i >> 8) + ulSeed);
    return s;
}

struct Pull {
    std::vector<s32> m_Answers;  // without the "not ready" answers
    std::string m_Bytes;
};

// Reads in requests until an answer other than 0, 5 and 6; the file streams
// run on the core library's thread, so "not ready" is asked again.
Pull ReadAll(CTool* pSource, u32 ulRequest)
{
    Pull pull;
    std::string buffer(ulRequest, '\0');
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < giveUp) {
        SToolReadRequest stRequest = {ulRequest, buffer.data()};
        u32 ulGot = 0;
        const s32 lAnswer = pSource->Read(&stRequest, &ulGot, nullptr, 1);
        pull.m_Bytes.append(buffer.data(), ulGot);
        if (lAnswer == SND_C_lToolNotReady) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        pull.m_Answers.push_back(lAnswer);
        if (lAnswer != SND_C_lToolData && lAnswer != SND_C_lToolEndNear)
            break;
    }
    return pull;
}

// Reads that many bytes (fewer at an end), asked again while "not ready".
std::string ReadBytes(CTool* pSource, u32 ulBytes)
{
    std::string got;
    std::string buffer(ulBytes, '\0');
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (got.size() < ulBytes && std::chrono::steady_clock::now() < giveUp) {
        SToolReadRequest stRequest = {static_cast<u32>(ulBytes - got.size()), buffer.data()};
        u32 ulGot = 0;
        const s32 lAnswer = pSource->Read(&stRequest, &ulGot, nullptr, 1);
        got.append(buffer.data(), ulGot);
        if (lAnswer == SND_C_lToolNotReady)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        else if (lAnswer != SND_C_lToolData && lAnswer != SND_C_lToolEndNear)
            break;
    }
    return got;
}

// The sound engine's own upper half: objects loaded by its factory under the
// ids the descriptions name, the files in the engine's stream archive.
class SND_StreamSources : public snd_project_test::ProjectFixture {
protected:
    void SetUp() override
    {
        ProjectFixture::SetUp();
        m_ulSoundData = AddAtomic(0x3000abcd, "").GetId();
        SND_fn_bInitStreamAsyncSnd(0, 2.0f);
    }
    void TearDown() override
    {
        for (CStreamSource*& p : m_Sources)
            if (p)
                p->m_pfnRelease(&p);
        SND_fn_vDesInitStreamAsyncSnd();
        SND_fn_vPurgeAllDirectories();
        m_Archives.Unmount();
        ProjectFixture::TearDown();
    }
    void Mount(const snd_archive_files::MountedArchives::Files& stream)
    {
        ASSERT_TRUE(m_Archives.Mount({{"unused.bin", "x"}}, stream));
    }
    // Sound data of an id, loaded from its object image.
    SNDObjectHandle AddAtomic(u32 ulId, const std::string& data)
    {
        const KovaTools::Bytes payload(data.begin(), data.end());
        return Load(ulId, KovaTools::WriteVuskObject(KovaTools::kVuskSoundDataKind, payload));
    }
    static void SetStreamParam(s32 lValue) { snd_fake::UpperHalfScope::SetStreamCount(lValue); }
    SND_tdstStreamDesc FileDesc(u32 ulOffset, u32 ulSize) const
    {
        return {1, 0, m_ulSoundData, 0, 0, ulOffset, 44100, ulSize, 0};
    }
    CStreamSource* Keep(CStreamSource* p)
    {
        m_Sources.push_back(p);
        return p;
    }

    snd_archive_files::MountedArchives m_Archives;
    kova_test::LogCapture m_Log;
    u32 m_ulSoundData = 0;
    std::vector<CStreamSource*> m_Sources;
};

TEST_F(SND_StreamSources, TheStreamParameterLimitsTheOpenFileStreams)
{
    Mount({{"3000abcd.bao", Pattern(1000, 1)}});
    struct Case {
        s32 lParam;
        u32 ulOpened;  // of three
    };
    for (const Case& c : {Case{-1, 3}, Case{0, 0}, Case{2, 2}}) {
        SetStreamParam(c.lParam);
        // Each limit is met afresh, as after the error display restarted.
        SND_fn_vForgetReports();
        const u32 ulRefusalsBefore = m_Log.CountContaining("Too Many Streaming ::SStream");
        u32 ulOpened = 0;
        std::vector<CStreamSource*> opened;
        for (int i = 0; i < 3; ++i) {
            CStreamSource* p = nullptr;
            if (SND_fn_lCreateFileStream(&p, FileDesc(0, 1000), SNDObjectHandle()) == 0) {
                ++ulOpened;
                opened.push_back(p);
            } else {
                EXPECT_EQ(p, nullptr);
            }
        }
        EXPECT_EQ(ulOpened, c.ulOpened) << c.lParam;
        EXPECT_EQ(SND_fn_ulGetOpenStreamCount(), c.ulOpened);
        // Said once for the sound data, however many of its starts are refused.
        EXPECT_EQ(m_Log.CountContaining("Too Many Streaming ::SStream") - ulRefusalsBefore, c.ulOpened < 3 ? 1u : 0u);
        for (CStreamSource*& p : opened)
            p->m_pfnRelease(&p);
        EXPECT_EQ(SND_fn_ulGetOpenStreamCount(), 0u);
    }
}

// A game starting streamed sounds again and again past the limit meets it at
// every start: it is said once for each sound data, naming it.
TEST_F(SND_StreamSources, AStreamRefusedAtTheLimitIsSaidOnceForEachSoundData)
{
    const u32 ulOther = AddAtomic(0x3000abce, "").GetId();
    Mount({{"3000abcd.bao", Pattern(1000, 1)}, {"3000abce.bao", Pattern(1000, 2)}});
    SetStreamParam(0);
    const u32 ulBefore = m_Log.CountContaining("Too Many Streaming ::SStream");
    for (u32 i = 0; i < 50; ++i)
        for (const u32 ulData : {m_ulSoundData, ulOther}) {
            SND_tdstStreamDesc stDesc = FileDesc(0, 1000);
            stDesc.m_ulSoundData = ulData;
            CStreamSource* p = nullptr;
            EXPECT_NE(SND_fn_lCreateFileStream(&p, stDesc, SNDObjectHandle()), 0);
            EXPECT_EQ(p, nullptr);
        }
    EXPECT_EQ(m_Log.CountContaining("Too Many Streaming ::SStream") - ulBefore, 2u);
    EXPECT_EQ(m_Log.CountContaining("Too Many Streaming ::SStream: streamed sound data 0x3000abcd is not played"), 1u);
    EXPECT_EQ(m_Log.CountContaining("Too Many Streaming ::SStream: streamed sound data 0x3000abce is not played"), 1u);
}

// A stream opened again while its file is still read (a new place, a new
// lap) keeps the one slot it holds: at a limit of one it is not refused, its
// slot comes back when it goes, and what it reads is the new place's bytes.
TEST_F(SND_StreamSources, AStreamOpenedAgainKeepsOneSlot)
{
    const std::string file = Pattern(1000, 3);
    Mount({{"3000abcd.bao", file}});
    for (const s32 lParam : {-1, 1}) {
        SCOPED_TRACE("limit " + std::to_string(lParam));
        SetStreamParam(lParam);
        const u32 ulRefusalsBefore = m_Log.CountContaining("Too Many Streaming ::SStream");
        CStreamSource* p = nullptr;
        ASSERT_EQ(SND_fn_lCreateFileStream(&p, FileDesc(0, 1000), SNDObjectHandle()), 0);
        for (u32 ulAgain = 1; ulAgain <= 3; ++ulAgain) {
            EXPECT_TRUE(p->Open(FileDesc(100 * ulAgain, 200))) << "reopened " << ulAgain << " time(s)";
            EXPECT_EQ(SND_fn_ulGetOpenStreamCount(), 1u) << "reopened " << ulAgain << " time(s)";
        }
        const Pull pull = ReadAll(p, 64);
        EXPECT_EQ(pull.m_Bytes, file.substr(300, 200));
        p->m_pfnRelease(&p);
        EXPECT_EQ(SND_fn_ulGetOpenStreamCount(), 0u);
        EXPECT_EQ(m_Log.CountContaining("Too Many Streaming ::SStream"), ulRefusalsBefore);
        // The slot it held is free for another.
        CStreamSource* pOther = nullptr;
        ASSERT_EQ(SND_fn_lCreateFileStream(&pOther, FileDesc(0, 1000), SNDObjectHandle()), 0);
        pOther->m_pfnRelease(&pOther);
    }
}

TEST_F(SND_StreamSources, AFullyBufferedStreamHandsOverOnceThenEnds)
{
    const std::string file = Pattern(1000, 2);
    Mount({{"3000abcd.bao", file}});
    SetStreamParam(1);
    CStreamSource* p = nullptr;
    ASSERT_EQ(SND_fn_lCreateFileStream(&p, FileDesc(0, 1000), SNDObjectHandle()), 0);
    Keep(p);
    EXPECT_EQ(SND_fn_ulGetOpenStreamCount(), 1u);

    const Pull first = ReadAll(p, 100);  // stops at nothing but the end
    ASSERT_FALSE(first.m_Answers.empty());
    std::vector<s32> expected(10, SND_C_lToolData);
    expected.front() = SND_C_lToolEndNear;
    expected.back() = SND_C_lToolEnd;
    EXPECT_EQ(first.m_Answers, expected);
    EXPECT_EQ(first.m_Bytes, file);
    EXPECT_EQ(SND_fn_ulGetOpenStreamCount(), 0u);
    // Without a stream the source has nothing more.
    char c;
    SToolReadRequest stRequest = {1, &c};
    u32 ulGot = 9;
    EXPECT_EQ(p->Read(&stRequest, &ulGot, nullptr, 1), SND_C_lToolEnd);
    EXPECT_EQ(ulGot, 0u);
    EXPECT_EQ(static_cast<SStream*>(p)->GetBytePosition(), 0u);
}

TEST_F(SND_StreamSources, AFileShorterThanAnnouncedEndsWithAReport)
{
    Mount({{"3000abcd.bao", Pattern(1000, 3)}});
    SetStreamParam(-1);
    CStreamSource* p = nullptr;
    ASSERT_EQ(SND_fn_lCreateFileStream(&p, FileDesc(0, 5000), SNDObjectHandle()), 0);
    Keep(p);
    const Pull pull = ReadAll(p, 300);
    ASSERT_FALSE(pull.m_Answers.empty());
    EXPECT_EQ(pull.m_Answers.back(), SND_C_lToolEnd);
    EXPECT_EQ(m_Log.CountContaining("End of file 3000abcd.bao occured too soon (file is probably corrupted)."), 1u);
    EXPECT_EQ(SND_fn_ulGetOpenStreamCount(), 0u);
}

// A streamed sound whose file no stream archive holds (none mounted, or not
// in the one that is) plays nothing, and says so with its data's id and file.
TEST_F(SND_StreamSources, AStreamedSoundWithoutItsArchiveIsRefusedWithALineNamingIt)
{
    SetStreamParam(-1);
    const std::string line = "streamed sound data 0x3000abcd: ";
    CStreamSource* p = nullptr;
    EXPECT_EQ(SND_fn_lCreateFileStream(&p, FileDesc(0, 1000), SNDObjectHandle()), -1);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(m_Log.CountContaining(line), 1u);
    Mount({{"3000abce.bao", Pattern(1000, 1)}});
    EXPECT_EQ(SND_fn_lCreateFileStream(&p, FileDesc(0, 1000), SNDObjectHandle()), -1);
    EXPECT_EQ(m_Log.CountContaining(line), 2u);
    EXPECT_EQ(m_Log.CountContaining("3000abcd.bao is in no stream archive"), 2u);
    EXPECT_EQ(SND_fn_ulGetOpenStreamCount(), 0u);
}

TEST_F(SND_StreamSources, TheFileAndOffsetComeFromTheIdOrThePackage)
{
    const std::string bao = Pattern(600, 4);
    const std::string package = Pattern(900, 5);
    // A loaded package declares where the id's bytes lie.
    KovaTools::VuskPackage declaring;
    declaring.streams = {{0x3000abcd, "pack01.bin", 700, 200}};
    const KovaTools::Bytes declaration = KovaTools::WriteVuskPackage(declaring);
    Mount({{"sound\\3000abcd.bao", bao},
           {"pack01.bin", package},
           {"streams.pk", std::string(declaration.begin(), declaration.end())}});
    SND_st_PackageLists lists;
    ASSERT_EQ(SND_fn_lLoadPackage(SND_fn_pGetPackageManager(), "streams.pk", &lists), 1);
    SND_fn_vSetMasterDirectory("sound\\");
    // Before a project starts the data come from the id's file; a PACKAGE
    // project takes them from its packages.
    struct Case {
        s32 lMode;
        std::string expected;
    };
    for (const Case& c : {Case{-1, bao.substr(100, 200)}, Case{SND_C_lLoadModePackage, package.substr(700, 200)}}) {
        if (c.lMode == SND_C_lLoadModePackage) {
            StartMixer();
            KovaTools::VuskProject project;
            project.mode = "PACKAGE";
            ASSERT_EQ(StartProject(project), SND_C_hrOk);
        }
        // The project's start sets its own stream limit.
        SetStreamParam(-1);
        ASSERT_EQ(SND_fn_lGetProjectDataLoadMode(), c.lMode);
        CStreamSource* p = nullptr;
        ASSERT_EQ(SND_fn_lCreateFileStream(&p, FileDesc(100, 200), SNDObjectHandle()), 0) << c.lMode;
        EXPECT_EQ(ReadAll(Keep(p), 50).m_Bytes, c.expected) << c.lMode;
    }
}

TEST_F(SND_StreamSources, AMemorySourceAnnouncesItsEndOnce)
{
    const std::string data = Pattern(100, 6);
    const u32 ulObject = AddAtomic(0x1234, data).GetId();
    CStreamSource* p = nullptr;
    // 60 bytes a second: the notice comes within 30 bytes of the end.
    ASSERT_EQ(SND_fn_lCreateMemorySource(&p, {0, ulObject, 0, 0, 0, 0, 60, 100, 0}, SNDObjectHandle()), 0);
    Keep(p);
    std::string buffer(40, '\0');
    struct Step {
        s32 lAnswer;
        u32 ulGot;
    };
    std::string got;
    for (const Step& s : {Step{SND_C_lToolData, 40}, Step{SND_C_lToolEndNear, 40}, Step{SND_C_lToolEnd, 20}}) {
        SToolReadRequest stRequest = {40, buffer.data()};
        u32 ulGot = 0;
        EXPECT_EQ(p->Read(&stRequest, &ulGot, nullptr, 1), s.lAnswer);
        EXPECT_EQ(ulGot, s.ulGot);
        got.append(buffer.data(), ulGot);
    }
    EXPECT_EQ(got, data);
    EXPECT_EQ(p->GetPosition(0), SND_C_rToolPositionFinished);
}

// A place within the data is where the next read starts; a place past it,
// however far (a time past the sound's end), is its end: the next read ends
// with no byte, and nothing is said, at every lap and voice.
TEST_F(SND_StreamSources, AMemorySourceSoughtPastItsEndEndsThereSayingNothing)
{
    const std::string data = Pattern(1000, 7);
    const u32 ulObject = AddAtomic(0x1234, data).GetId();
    CStreamSource* p = nullptr;
    ASSERT_EQ(SND_fn_lCreateMemorySource(&p, {0, ulObject, 0, 0, 0, 0, 60, 1000, 0}, SNDObjectHandle()), 0);
    Keep(p);
    struct Case {
        u32 ulSeek;
        SndReal rPosition;
    };
    for (const Case& c : {Case{500, 500}, Case{1000, 1000}, Case{1300, 1000}, Case{1600, 1000},
                          Case{0xFFFFFFFFu, 1000}}) {
        SCOPED_TRACE(c.ulSeek);
        p->Seek(250);
        const u32 ulBefore = m_Log.CountContaining("Sound error");
        for (u32 i = 0; i < 3; ++i)
            p->Seek(c.ulSeek);
        EXPECT_EQ(p->GetPosition(0), c.rPosition);
        EXPECT_EQ(m_Log.CountContaining("Sound error") - ulBefore, 0u);
        const Pull pull = ReadAll(p, 300);
        EXPECT_EQ(pull.m_Bytes, data.substr(std::min<u32>(c.ulSeek, 1000)));
        EXPECT_EQ(pull.m_Answers.back(), SND_C_lToolEnd);
    }
}

// A file stream sought reads the file again from that byte of its data: into
// the data, back to its start after its end, or past its end (the next read
// ends with no byte); it keeps the one slot it holds, and gives it back at
// its end.
TEST_F(SND_StreamSources, AFileStreamSoughtReadsFromThePlaceSought)
{
    const std::string file = Pattern(1200, 11);
    Mount({{"3000abcd.bao", file}});
    SetStreamParam(1);
    struct Case {
        const char* m_szWhat;
        u32 m_ulReadFirst;  // bytes read before the seek
        u32 m_ulSeek;
    };
    const Case cases[] = {
        {"forward before reading", 0, 600},
        {"back while reading", 700, 100},
        {"back to the start after its end", 1000, 0},
        {"to its end", 300, 1000},
        {"far past its end", 300, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_szWhat);
        CStreamSource* p = nullptr;
        ASSERT_EQ(SND_fn_lCreateFileStream(&p, FileDesc(100, 1000), SNDObjectHandle()), 0);
        if (c.m_ulReadFirst) {
            ASSERT_EQ(ReadBytes(p, c.m_ulReadFirst), file.substr(100, c.m_ulReadFirst));
        }
        p->Seek(c.m_ulSeek);
        EXPECT_LE(SND_fn_ulGetOpenStreamCount(), 1u);
        const Pull pull = ReadAll(p, 64);
        const u32 ulFrom = std::min<u32>(c.m_ulSeek, 1000);
        EXPECT_EQ(pull.m_Bytes, file.substr(100 + ulFrom, 1000 - ulFrom));
        ASSERT_FALSE(pull.m_Answers.empty());
        EXPECT_EQ(pull.m_Answers.back(), SND_C_lToolEnd);
        EXPECT_EQ(SND_fn_ulGetOpenStreamCount(), 0u);
        p->m_pfnRelease(&p);
    }
    EXPECT_EQ(m_Log.CountContaining("Too Many Streaming ::SStream"), 0u);
}

TEST_F(SND_StreamSources, AnUnloadedObjectMakesNoMemorySource)
{
    // The id has no object file: its entry holds no object.
    const SNDObjectHandle hObject = SND_fn_hLoadAtomicObject(0xbeef);
    ASSERT_NE(hObject.GetId(), 0u);
    ASSERT_EQ(hObject.GetObject(), nullptr);
    const u32 ulObject = hObject.GetId();
    CStreamSource* p = nullptr;
    EXPECT_EQ(SND_fn_lCreateMemorySource(&p, {0, ulObject, 0, 0, 0, 0, 60, 10, 0}, SNDObjectHandle()), -1);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(m_Log.CountContaining("Atomic object 0xBEEF has not been loaded!"), 1u);
}

TEST_F(SND_StreamSources, AZeroLatencyStreamPlaysTheMemoryPartThenTheFile)
{
    const std::string sound = Pattern(1000, 8);
    Mount({{"3000abcd.bao", sound.substr(100)}});
    SetStreamParam(-1);
    const u32 ulPart = AddAtomic(0x77, sound.substr(0, 100)).GetId();
    const SND_tdstStreamDesc stDesc = {1, ulPart, m_ulSoundData, ulPart, 100, 0, 44100, 1000, 0};
    m_Archives.HoldStreamReads(true);
    CStreamSource* p = nullptr;
    ASSERT_EQ(SND_fn_lCreateStreamSource(&p, stDesc, SNDObjectHandle()), 0);
    Keep(p);
    ASSERT_NE(dynamic_cast<SZeroLatencyStream*>(p), nullptr);

    std::string buffer(150, '\0');
    for (int i = 0; i < 2; ++i) {
        SToolReadRequest stRequest = {150, buffer.data()};
        u32 ulGot = 7;
        EXPECT_EQ(p->Read(&stRequest, &ulGot, nullptr, 1), SND_C_lToolNotReady);
        EXPECT_EQ(ulGot, 0u);
    }
    EXPECT_EQ(m_Log.CountContaining("Zero latency streaming: memory part is too small."), 1u);
    m_Archives.HoldStreamReads(false);
    const Pull pull = ReadAll(p, 150);
    EXPECT_EQ(pull.m_Bytes, sound);
    ASSERT_FALSE(pull.m_Answers.empty());
    EXPECT_EQ(pull.m_Answers.back(), SND_C_lToolEnd);
    EXPECT_EQ(m_Log.CountContaining("Zero latency streaming: memory part is too small."), 1u);
}

// A zero-latency stream sought reads from the place sought, whether it lies
// in the memory part or in the file after it.
TEST_F(SND_StreamSources, AZeroLatencyStreamSoughtReadsFromThePlaceSought)
{
    const std::string sound = Pattern(1000, 12);
    Mount({{"3000abcd.bao", sound.substr(100)}});
    SetStreamParam(-1);
    const u32 ulPart = AddAtomic(0x78, sound.substr(0, 100)).GetId();
    const SND_tdstStreamDesc stDesc = {1, ulPart, m_ulSoundData, ulPart, 100, 0, 44100, 1000, 0};
    for (const u32 ulSeek : {40u, 100u, 650u, 1000u, 5000u}) {
        SCOPED_TRACE(ulSeek);
        CStreamSource* p = nullptr;
        ASSERT_EQ(SND_fn_lCreateStreamSource(&p, stDesc, SNDObjectHandle()), 0);
        // Read into the file part first: the seek goes back or on from there.
        ASSERT_EQ(ReadBytes(p, 400), sound.substr(0, 400));
        p->Seek(ulSeek);
        const Pull pull = ReadAll(p, 150);
        EXPECT_EQ(pull.m_Bytes, sound.substr(std::min<u32>(ulSeek, 1000)));
        p->m_pfnRelease(&p);
    }
}

// A loop's lap reopens the zero-latency stream at its loop part, with the
// memory part left out of the lap's description (as a looping voice makes
// it): the lap reads the sound's bytes from the loop start, through the
// memory part when it starts there, and a seek in the lap lands at the place
// counted from the lap's start.
TEST_F(SND_StreamSources, AZeroLatencyStreamReopenedAtALapReadsTheLapsBytes)
{
    const std::string sound = Pattern(1000, 14);
    Mount({{"3000abcd.bao", sound.substr(100)}});
    SetStreamParam(-1);
    const u32 ulPart = AddAtomic(0x79, sound.substr(0, 100)).GetId();
    const SND_tdstStreamDesc stDesc = {1, ulPart, m_ulSoundData, ulPart, 100, 0, 44100, 1000, 0};
    struct Row {
        u32 m_ulLapStart;
        u32 m_ulSeek;  // in the lap; 0xFFFFFFFF: none
    };
    const Row rows[] = {{40, 0xFFFFFFFFu}, {100, 0xFFFFFFFFu}, {400, 0xFFFFFFFFu}, {40, 30},
                        {40, 200},        {400, 0},           {400, 250},         {400, 600}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "lap from " << row.m_ulLapStart << ", sought to " << row.m_ulSeek);
        CStreamSource* p = nullptr;
        ASSERT_EQ(SND_fn_lCreateStreamSource(&p, stDesc, SNDObjectHandle()), 0);
        Keep(p);
        ASSERT_EQ(ReadAll(p, 150).m_Bytes, sound);
        SND_tdstStreamDesc stLap = stDesc;
        stLap.m_ulFileOffset += row.m_ulLapStart;
        stLap.m_ulSize -= row.m_ulLapStart;
        stLap.m_ulMemoryObject = stLap.m_ulMemoryPartObject = stLap.m_ulMemoryPartSize = 0;
        ASSERT_TRUE(p->Open(stLap));
        ASSERT_TRUE(p->Attach(stLap, SNDObjectHandle()));
        u32 ulFrom = row.m_ulLapStart;
        if (row.m_ulSeek != 0xFFFFFFFFu) {
            p->Seek(row.m_ulSeek);
            ulFrom = std::min<u32>(row.m_ulLapStart + row.m_ulSeek, 1000);
        }
        const Pull pull = ReadAll(p, 150);
        EXPECT_EQ(pull.m_Bytes, sound.substr(ulFrom));
        ASSERT_FALSE(pull.m_Answers.empty());
        EXPECT_EQ(pull.m_Answers.back(), SND_C_lToolEnd);
    }
    EXPECT_EQ(m_Log.CountContaining("has not been loaded"), 0u);
}

TEST_F(SND_StreamSources, TheDescriptionChoosesTheSource)
{
    Mount({{"3000abcd.bao", Pattern(1000, 9)}});
    SetStreamParam(-1);
    const std::string whole = Pattern(300, 10);
    const u32 ulObject = AddAtomic(0x55, whole).GetId();
    struct Case {
        SND_tdstStreamDesc stDesc;
        bool bMemory;
        bool bFile;
    };
    const Case cases[] = {
        {{0, ulObject, m_ulSoundData, 0, 0, 0, 60, 300, 0}, true, false},
        {{1, 0, m_ulSoundData, 0, 0, 0, 60, 300, 0}, false, true},
        // The memory part holds it all.
        {{1, 9999, m_ulSoundData, ulObject, 300, 0, 60, 300, 0}, true, false},
    };
    for (const Case& c : cases) {
        CStreamSource* p = nullptr;
        ASSERT_EQ(SND_fn_lCreateStreamSource(&p, c.stDesc, SNDObjectHandle()), 0);
        Keep(p);
        EXPECT_EQ(dynamic_cast<SMemorySource*>(p) != nullptr, c.bMemory);
        EXPECT_EQ(dynamic_cast<SStream*>(p) != nullptr, c.bFile);
        if (c.bMemory) {
            EXPECT_EQ(ReadAll(p, 64).m_Bytes, whole);
        }
    }
}

}  // namespace
