// The sound module's life: its init, the start against a sound folder the
// test writes beside the test program (the engine's data folder), the frame
// update's volume restores and the reset when a world is freed.
#include "engine/sound/snd_sound.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "engine/foundation/big_key_manager.h"
#include "engine/foundation/eng_engine.h"
#include "engine/foundation/eng_paths.h"
#include "engine/foundation/load_entry.h"
#include "engine/foundation/loa_loader.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_micro.h"
#include "engine/sound/snd_engine_effects.h"
#include "engine/sound/snd_engine_fixture.h"
#include "engine/sound/snd_object_table.h"
#include "engine/sound/snd_sound_folder_fixture.h"
#include "platform/dsound/dsound.h"
#include "engine/sound/snd_archive.h"
#include "tools/lib/big_writer.h"
#include "tools/lib/sound_binding_writer.h"
#include "tools/lib/trov_big_writer.h"
#include "tools/lib/vusk_object_writer.h"
#include "trov/filesystem/trov_disk_device.h"
#include "trov/filesystem/trov_filesystem.h"
#include "trov/init/trov_init.h"

namespace {

namespace fs = std::filesystem;

// The step hook is a lambda that captures nothing, so the record has to live where it can be
// reached without the fixture. It outlasts each test, which is why SetUp clears it.
std::vector<std::string>& Steps()
{
    static std::vector<std::string> s_Steps;
    return s_Steps;
}

// The sound folder and module of the shared fixture, with the engine's start
// steps recorded.
class SND_Module : public kova_test::SoundFolderTest {
protected:
    void SetUp() override
    {
        kova_test::SoundFolderTest::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so without this
        // check the setup would go on with a half-made module.
        if (HasFatalFailure())
            return;
        Steps().clear();
        // Installed after the base setup, so the record holds only the steps that the test itself
        // causes.
        ENG_fn_vSetEngineStepHook([](const char* szStep) { Steps().push_back(szStep); });
    }
    void TearDown() override
    {
        // The hook goes first, so steps taken during the base teardown are not recorded.
        ENG_fn_vSetEngineStepHook(nullptr);
        kova_test::SoundFolderTest::TearDown();
    }

    // A volume-lines resource of three lines, two in groups 0 and 1 and one
    // naming a group the table does not have, read as the loader reads it.
    void LoadVolumeLines()
    {
        KovaTools::VolumeLines v;
        v.groups = {{.name = "Music", .value = 0.0f, .handle = 0}, {.name = "Effects", .value = -3.0f, .handle = 0}};
        v.lines = {{.name = "Movies", .volume = 0.0f, .group = 0, .playWithoutPosition = 0, .distanceCallback = 0,
                    .spare = 0},
                   {.name = "Steps", .volume = -6.0f, .group = 1, .playWithoutPosition = 0, .distanceCallback = 0,
                    .spare = 0},
                   {.name = "Stray", .volume = 0.0f, .group = 9, .playWithoutPosition = 0, .distanceCallback = 0,
                    .spare = 0}};
        kova_test::LoadEntry entry(KovaTools::WriteVolumeLines(v), {});
        // The lines go straight into the module's global table. A failed assertion here leaves
        // only this helper, and the calling test runs on.
        ASSERT_TRUE(SND_fn_bReadVolumeLines(g_pstVolumeLines, entry.Get()));
    }
    // The number of pending-work callbacks on the loader. Tests compare it before and after a
    // start, since other callbacks may already be there.
    u32 PendingWork() const { return LOA_fn_pGetLoader()->m_stPendingWork.m_ulCount; }
};

TEST_F(SND_Module, TheInitRegistersItsEightLoadersInOrder)
{
    const LOA_cl_Loader* pLoader = LOA_fn_pGetLoader();
    const std::vector<LOA_TypeId> expected = {19915, 19758, 19896, 20179, 20112, 13968, 23184, 20097};
    // Other types may stand ahead of the sound module's in the loader, so the block is found by
    // its first type and not by a fixed position.
    const LOA_TypeId* pFirst = std::find(pLoader->m_auwTypes, pLoader->m_auwTypes + pLoader->m_ulTypeCount, 19915);
    // If 19915 is missing the search returns the end of the table, and this bound then fails
    // before the copy below reads past it.
    ASSERT_LE(pFirst + expected.size(), pLoader->m_auwTypes + pLoader->m_ulTypeCount);
    EXPECT_EQ(std::vector<LOA_TypeId>(pFirst, pFirst + expected.size()), expected);
    EXPECT_TRUE(SND_fn_bIsSoundRunning()) << "the world reference exists";
    EXPECT_EQ(g_pstSoundContext->m_lGroup0Override, -1);
    EXPECT_EQ(*g_pulNextTrackedId, 1u);
    EXPECT_STREQ(g_pstVolumeLines->m_astGroups[0].m_szName, "Default Volume Line");
}

TEST_F(SND_Module, WithoutVolumeLinesTheStartRefusesAtOnce)
{
    // Taken before the start, so the comparison shows what the refused start added and does not
    // depend on callbacks registered earlier.
    const u32 ulPending = PendingWork();
    EXPECT_FALSE(SND_fn_bStartSound(nullptr, nullptr));
    EXPECT_EQ(PendingWork(), ulPending) << "no pending-work callback";
    // An empty record shows that the refusal comes before the engine is initialised, so there is
    // nothing to undo.
    EXPECT_TRUE(Steps().empty());
    EXPECT_EQ(g_pstSoundContext->m_ucStarted, 0);
}

TEST_F(SND_Module, AMissingProjectLeavesTheSoundStartedButNotReady)
{
    LoadVolumeLines();
    // No project file has been written. Unlike a project that is rejected, a missing one does not
    // stop the sound: the context stays started, with ready at 0 and no project buffer.
    EXPECT_FALSE(SND_fn_bStartSound(nullptr, nullptr));
    EXPECT_EQ(g_pstSoundContext->m_ucStarted, 1);
    EXPECT_EQ(g_pstSoundContext->m_ucReady, 0);
    EXPECT_EQ(g_pstSoundContext->m_pvProjectBuffer, nullptr);
    const std::string dir = g_pstSoundContext->m_szSoundDirectory;
    // Dividing the path by an empty name appends a separator, so the directory string is expected
    // to end in one.
    EXPECT_EQ(dir, (m_Sound / "").string()) << "the data folder and Sound_Bin_PC";
}

TEST_F(SND_Module, ARejectedProjectStopsTheSoundAndTheLaterStopReleasesNothingAgain)
{
    LoadVolumeLines();
    KovaTools::VuskProject project;
    project.version = 0x00010000;  // not a version the sound engine takes
    // The file exists and is loaded, so this start gets further than the one with no file and has
    // a buffer to give back when the engine refuses the version.
    WriteFile("40000000.bao", KovaTools::WriteVuskProject(project));
    EXPECT_FALSE(SND_fn_bStartSound(nullptr, nullptr));
    EXPECT_EQ(g_pstSoundContext->m_ucStarted, 0);
    EXPECT_EQ(g_pstSoundContext->m_pvProjectBuffer, nullptr) << "freed by the stop";
    // The pending-work callback is added by the program's first start only.
    std::vector<std::string> steps = Steps();
    std::erase(steps, "LOA_fn_vAddPendingWorkCallback");
    // The record ends at the project: the archives, the listener and the object types are never
    // reached.
    EXPECT_EQ(steps, (std::vector<std::string>{"SND_fn_bInitSoundEngine", "SND_fn_vLoadSoundProject"}));
    // The failed start has already run the stop, so this one meets a context with started at 0 and
    // a null project buffer and must leave both as they are.
    SND_fn_vStopSound(g_pstSoundContext);
    EXPECT_EQ(g_pstSoundContext->m_ucStarted, 0);
    EXPECT_EQ(g_pstSoundContext->m_ucReady, 0);
}

TEST_F(SND_Module, AFullStartMakesEachLinesTypesAndTheStopKeepsItReady)
{
    LoadVolumeLines();
    // A default project is enough for the engine to accept it, and with the bank archive below it
    // is all that a complete start needs on disk.
    WriteFile("40000000.bao", KovaTools::WriteVuskProject(KovaTools::VuskProject{}));
    KovaTools::TrovBigWriter archive(KovaTools::SoundArchiveOptions());
    archive.AddStored("BankList.dat", KovaTools::Bytes{0, 0, 0, 0});
    WriteFile("sound.big", archive.Build());  // no "stream.big"

    ASSERT_TRUE(SND_fn_bStartSound(nullptr, nullptr));
    SND_st_SoundContext* c = g_pstSoundContext;
    EXPECT_EQ(c->m_ucReady, 1);
    EXPECT_EQ(c->m_ucStarted, 1);
    EXPECT_EQ(c->m_ucVolumetricEnabled, 1);
    for (u8 ucEnabled : c->m_aucCategoryEnabled)
        EXPECT_EQ(ucEnabled, 1);
    EXPECT_TRUE(SND_fn_pGetBankDevice()->IsMounted());
    // The stream archive is optional: the start succeeds and is ready although its device has
    // nothing mounted.
    EXPECT_FALSE(SND_fn_pGetStreamDevice()->IsMounted());
    std::vector<std::string> steps = Steps();
    std::erase(steps, "LOA_fn_vAddPendingWorkCallback");
    std::erase(steps, "SND_fn_bSetEaxEnabled");  // only on a device with EAX
    // The comparison is exact, so a step that is added, dropped or moved fails here. The optional
    // steps have to be erased first for the list to hold on each machine and in any test order.
    EXPECT_EQ(steps, (std::vector<std::string>{"SND_fn_bInitSoundEngine", "SND_fn_vLoadSoundProject",
                                                "SND_fn_bOpenSoundArchives", "SND_fn_hAddMicro",
                                                "SND_fn_bRegisterEngineEffects", "SND_fn_bSetVolumetricPositionCallbacks",
                                                "SND_fn_vCreateSoundObjectTypes", "SND_fn_vInstallRollOffCallbacks",
                                                "SND_fn_vApplyMixPreset"}));

    const SND_st_VolumeLines* p = g_pstVolumeLines;
    EXPECT_EQ(p->m_ucTypesCreated, 1);
    EXPECT_STREQ(p->m_astChannels[0].m_szName, "no channel");
    // Line 2 names group 9, beyond the table: it has no group to hear.
    EXPECT_EQ(p->m_astLines[2].m_pstGroup, nullptr);
    EXPECT_EQ(SND_fn_pGetObjectType(p->m_astLines[2].m_hObjectType)->m_prExtraVolume, nullptr);
    for (u32 i = 0; i < p->m_ucLineCount; ++i) {
        if (i == 2)
            continue;
        const SND_st_VolumeLine& l = p->m_astLines[i];
        ASSERT_NE(l.m_hObjectType, SND_C_hNoObjectType) << i;
        EXPECT_NE(l.m_hVolumetricType, nullptr) << i;
        // Asserted, not just expected, because the next check goes through this pointer.
        ASSERT_NE(l.m_pstGroup, nullptr) << i;
        // The object type holds the address of the group's engine value and not a copy, so a
        // change to the group reaches its lines without touching each type. The table must
        // therefore stay in place while the types exist.
        EXPECT_EQ(SND_fn_pGetObjectType(l.m_hObjectType)->m_prExtraVolume, &l.m_pstGroup->m_rEngineValue)
            << "line " << i << " hears its group's value";
    }
    EXPECT_EQ(p->m_astLines[1].m_pstGroup, &p->m_astGroups[1]);
    EXPECT_FLOAT_EQ(SND_fn_fGetVolumeLineVolume(1), -6.0f);
    EXPECT_FLOAT_EQ(SND_fn_fGetVolumeGroupValue(1), -3.0f);
    EXPECT_NE(g_pstObjectSoundTable->m_hListener, nullptr);

    // Counted after the first start, when the callback is already in, so that the second start has
    // to leave the number unchanged.
    const u32 ulPending = PendingWork();
    SND_fn_vStopSound(c);
    EXPECT_EQ(c->m_ucStarted, 0);
    EXPECT_EQ(c->m_ucReady, 1) << "the stop keeps it";
    // Cleared along with the types, so the next start makes them again; the listener, the bank
    // archive and the project buffer go in the same stop.
    EXPECT_EQ(p->m_ucTypesCreated, 0);
    EXPECT_EQ(g_pstObjectSoundTable->m_hListener, nullptr);
    EXPECT_FALSE(SND_fn_pGetBankDevice()->IsMounted());
    EXPECT_EQ(c->m_pvProjectBuffer, nullptr);

    // A second start adds no second pending-work callback, and mounts a
    // "stream.big" that is there.
    KovaTools::TrovBigWriter streams(KovaTools::SoundArchiveOptions());
    streams.AddStored("music.wav", KovaTools::Bytes(16, 1));
    WriteFile("stream.big", streams.Build());
    // The project and the bank archive are still on disk from the first start, so the new stream
    // archive is the only difference.
    ASSERT_TRUE(SND_fn_bStartSound(nullptr, nullptr));
    EXPECT_EQ(PendingWork(), ulPending);
    EXPECT_TRUE(SND_fn_pGetStreamDevice()->IsMounted());
}

// A world's volume lines written by a hand that is not ours: a NaN line
// volume and NaN and 1e10 group values ended the sanitized game at the start
// of sound. They start it, NaN as silence and 1e10 held at +96 dB.
TEST_F(SND_Module, VolumeLinesWithNaNAndHugeValuesStartSound)
{
    constexpr f32 kNaN = std::numeric_limits<f32>::quiet_NaN();
    KovaTools::VolumeLines v;
    v.groups = {{.name = "Master", .value = kNaN, .handle = 0}, {.name = "Loud", .value = 1e10f, .handle = 0}};
    v.lines = {{.name = "Effects", .volume = kNaN, .group = 0, .playWithoutPosition = 0, .distanceCallback = 0,
                .spare = 0},
               {.name = "Huge", .volume = 1e10f, .group = 1, .playWithoutPosition = 0, .distanceCallback = 0,
                .spare = 0}};
    kova_test::LoadEntry entry(KovaTools::WriteVolumeLines(v), {});
    // The reader accepts these values. They are brought into range later, as the volumes are used,
    // so the whole start has to cope with them.
    ASSERT_TRUE(SND_fn_bReadVolumeLines(g_pstVolumeLines, entry.Get()));
    WriteFile("40000000.bao", KovaTools::WriteVuskProject(KovaTools::VuskProject{}));
    KovaTools::TrovBigWriter archive(KovaTools::SoundArchiveOptions());
    archive.AddStored("BankList.dat", KovaTools::Bytes{0, 0, 0, 0});
    WriteFile("sound.big", archive.Build());

    ASSERT_TRUE(SND_fn_bStartSound(nullptr, nullptr));
    EXPECT_EQ(g_pstSoundContext->m_ucReady, 1);
    // Lines and groups have different ceilings: 1e10 becomes 0 dB on a line but +96 dB on a group.
    // NaN becomes silence on both.
    EXPECT_FLOAT_EQ(SND_fn_fGetVolumeLineVolume(0), -96.0f);
    EXPECT_FLOAT_EQ(SND_fn_fGetVolumeLineVolume(1), 0.0f);
    EXPECT_EQ(g_pstVolumeLines->m_astGroups[0].m_rEngineValue, SND_C_rSilenceDb);
    EXPECT_FLOAT_EQ(SND_fn_fGetVolumeGroupValue(1), 96.0f);
    SND_fn_vStopSound(g_pstSoundContext);
}

TEST_F(SND_Module, TheEngineResetStepResetsTheLinesButKeepsTheirTypesMade)
{
    LoadVolumeLines();
    // Set by hand, as no types were made here, so the check below shows that the reset leaves this
    // flag alone while it clears the rest.
    g_pstVolumeLines->m_ucTypesCreated = 1;
    SND_fn_vResetSoundModule();
    EXPECT_EQ(g_pstVolumeLines->m_ucLoaded, 0);
    EXPECT_EQ(g_pstVolumeLines->m_ucTypesCreated, 1);
    EXPECT_STREQ(g_pstVolumeLines->m_astLines[1].m_szName, "");
    // With the loaded mark gone, the start takes the same early refusal as a module that never had
    // volume lines.
    EXPECT_FALSE(SND_fn_bStartSound(nullptr, nullptr)) << "no volume lines any more";
}

// The engine state loads its preloaded key (here the volume lines) with a
// reference added, and the loader counts references in an object's first 16
// bits: the table's flags must not take the count.
TEST_F(SND_Module, VolumeLinesLoadedWithAReferenceKeepTheirFlags)
{
    KovaTools::VolumeLines v;
    v.lines = {{.name = "Effects", .volume = 0.0f, .group = 0, .playWithoutPosition = 0, .distanceCallback = 0,
                .spare = 0}};
    constexpr BIG_Key kLines = 0x00C00601;
    KovaTools::BigFileWriter w;
    w.Add(kLines, SND_C_uwTypeVolumeLines, KovaTools::MakeEntry(KovaTools::WriteVolumeLines(v)));
    const std::string path = (m_Sound / "lines.big").string();
    ASSERT_TRUE(w.Write(path));
    ASSERT_NE(Trov::AddLibraryUser(), nullptr);  // the key manager reads through its file drivers
    BIG_cl_KeyManager* km = BIG_fn_poGetKeyManager();
    ASSERT_TRUE(km->bOpen(path.c_str()) && km->bReadKeyTable());
    // The second round loads over a table that is already filled and referenced, so a count that
    // leaks into the flags would show there even if the first load hid it.
    for (int i = 0; i < 2; ++i) {
        void* pLines = nullptr;
        ASSERT_TRUE(LOA_fn_pGetLoader()->bLoadIndex(BIG_fn_lKeyToIndex(kLines), 1, nullptr, &pLines));
        // The result pointer is looked at only after this wait, once the load has finished.
        LOA_fn_vWaitForAllLoads();
        // The loader hands out the module's own table and not a new object, which is why its
        // reference count lands in the first 16 bits of that table.
        ASSERT_EQ(pLines, g_pstVolumeLines);
        EXPECT_EQ(g_pstVolumeLines->m_ulFlags, SND_C_ulLinesAfterReset) << "load " << i;
        EXPECT_EQ(g_pstVolumeLines->m_ucLoaded, 1);
    }
    // Closed before the library user is removed, because the key manager reads through that
    // library's file drivers.
    km->vClose(true);
    Trov::RemoveLibraryUser();
}

// ---- the frame update and the world reset, on a started sound engine ----

class SND_Frame : public kova_test::SoundEngineTest {
protected:
    void SetUp() override
    {
        SoundEngineTest::SetUp();
        m_pTable = SND_fn_pstCreateObjectSoundTable();
        // The sound code reaches the table and the id counter through globals, so they are pointed
        // at this fixture's own and set back to null in TearDown.
        g_pstObjectSoundTable = m_pTable;
        g_pulNextTrackedId = &m_ulNextId;
    }
    void TearDown() override
    {
        // The listener's handle is kept in the table, so it is killed before the table is
        // destroyed. A test that never made one has none to kill.
        if (m_pTable->m_hListener)
            SND_fn_vKillMicro(m_pTable->m_hListener);
        g_pstObjectSoundTable = nullptr;
        SND_fn_vDestroyObjectSoundTable(m_pTable);
        g_pulNextTrackedId = nullptr;
        // The restore array and the preset slots belong to the context and are released before the
        // base teardown.
        ENG_fn_vArrayFree(&m_pContext->m_stVolumeRestores);
        SND_fn_vReleaseMixPresets(m_pContext.get());
        // A reset registers the engine effects; left registered, they would
        // keep the next start in this program from registering its own.
        SND_fn_vUnregisterEngineEffects(m_pContext.get());
        SoundEngineTest::TearDown();
    }
    SND_st_ObjectSoundTable* m_pTable = nullptr;
    // Starts away from 1, so that a reset putting it back to 1 can be seen.
    u32 m_ulNextId = 5;
};

TEST_F(SND_Frame, AVolumeRestoreFiresOnceItsHoldHasPassed)
{
    SND_fn_vSetVolumeLineVolume(m_pContext.get(), 1, -2.0f, 0.0f, 0);
    SND_fn_vSetVolumeLineVolumeTemporarily(1, -10.0f, 0.0f, 0, 2.0f, 0.5f, 1);
    EXPECT_FLOAT_EQ(Target(1), -10.0f);
    ASSERT_EQ(m_pContext->m_stVolumeRestores.m_ulCount, 1u);

    SetNow(101.9);
    SND_fn_vUpdateSound(m_pContext.get());
    EXPECT_FLOAT_EQ(Target(1), -10.0f) << "still held";
    EXPECT_EQ(m_pContext->m_stVolumeRestores.m_ulCount, 1u);

    // The end of the hold is inclusive: 101.9 still holds, and exactly 102.0 restores. The volume
    // of -2 was remembered when the temporary one was set.
    SetNow(102.0);
    SND_fn_vUpdateSound(m_pContext.get());
    EXPECT_FLOAT_EQ(Target(1), -2.0f) << "back to the volume it had";
    EXPECT_EQ(Fade(1).m_ulCurve, 1u);
    EXPECT_EQ(Fade(1).m_rFadeTime, SND_fn_rConvertFloatTimeToRealTime(0.5f));
    EXPECT_EQ(m_pContext->m_stVolumeRestores.m_ulCount, 0u);
}

TEST_F(SND_Frame, RequestsThatEndedAndDelayedPlaysThatAreDueGo)
{
    // Two places are taken on channel 2, one for each of the two requests pushed below.
    m_pLines->m_astChannels[2].m_ucCurrent = 2;
    // Request -1 stands for a play that is over, and 12345 below is a request the engine does not
    // know. The update must drop both.
    const SND_st_PlayingRequest stEnded{
        .m_pulEvent = nullptr, .m_pstObject = nullptr, .m_lRequest = -1, .m_alSpare = {-1, -1}, .m_ucLine = 1,
        .m_ucChannel = 2};
    ENG_fn_pArrayPush(&m_pContext->m_stPlayingRequests, sizeof stEnded, &stEnded);
    const SND_st_PartRequest stUnknown{.m_pulEvent = nullptr, .m_pstObject = nullptr, .m_pBody = nullptr,
                                       .m_lRequest = 12345, .m_lSpare = -1, .m_ucLine = 1, .m_ucChannel = 2};
    ENG_fn_pArrayPush(&m_pContext->m_stPartRequests, sizeof stUnknown, &stUnknown);
    // Both plays start counting at 100, so they are due at 101 and 105. At 102 only the first has
    // gone.
    for (f32 fDelay : {1.0f, 5.0f}) {
        const SND_st_DelayedPlay stPlay{.m_pulEvent = nullptr, .m_pstObject = nullptr, .m_fDelay = fDelay,
                                        .m_dStart = 100.0, .m_ucLine = 1, .m_ucChannel = 0};
        // The array copies the element, so the local may go out of scope after each round.
        ENG_fn_pArrayPush(&m_pContext->m_stDelayedPlays, sizeof stPlay, &stPlay);
    }
    SetNow(102.0);
    SND_fn_vUpdateSound(m_pContext.get());
    EXPECT_EQ(m_pContext->m_stPlayingRequests.m_ulCount, 0u);
    EXPECT_EQ(m_pContext->m_stPartRequests.m_ulCount, 0u);
    // Each drop lowers the channel's count by one, 2 to 0. A place not given back would stay taken
    // for later plays on that channel.
    EXPECT_EQ(m_pLines->m_astChannels[2].m_ucCurrent, 0) << "each dropped request frees its place";
    ASSERT_EQ(m_pContext->m_stDelayedPlays.m_ulCount, 1u);
    EXPECT_EQ(ENG_fn_pArrayData<SND_st_DelayedPlay>(&m_pContext->m_stDelayedPlays)[0].m_fDelay, 5.0f);
    // This class's TearDown does not free these three arrays, so the test does.
    for (ENG_st_Array* p : {&m_pContext->m_stPlayingRequests, &m_pContext->m_stPartRequests, &m_pContext->m_stDelayedPlays})
        ENG_fn_vArrayFree(p);
}

TEST_F(SND_Frame, AWorldResetStartsTheContextAfresh)
{
    SND_fn_vApplyMixPreset(&m_stDefault, 0, 0.0f, 0.0f, 0, 0.0f);  // as the start leaves it
    // Everything the reset should put back is first moved away from its fresh value: the
    // categories go to 0, a restore is left pending for 60 s, and the ramp's clock is set to 50.
    std::memset(m_pContext->m_aucCategoryEnabled, 0, sizeof m_pContext->m_aucCategoryEnabled);
    SND_fn_vSetVolumeLineVolumeTemporarily(1, -10.0f, 0.0f, 0, 60.0f, 0.0f, 0);
    SND_st_MixPreset stPreset{};
    // The preset lives on the stack. With the test's own reference on it the count goes 1, 2 and
    // back to 1, never to 0, where the release would free it.
    stPreset.m_uwReferenceCount = 1;
    stPreset.m_ucPriority = 2;
    stPreset.m_afLineOffsets[2] = -12.0f;
    SND_fn_vApplyMixPreset(&stPreset, 0, 0.0f, -1.0f, 0, 0.0f);
    m_stDefault.m_afLineOffsets[2] = -1.0f;  // so that the default preset shows
    m_pContext->m_dMovieVolumeTime = 50.0;

    SND_fn_vResetSoundContext(m_pContext.get());
    for (u8 ucEnabled : m_pContext->m_aucCategoryEnabled)
        EXPECT_EQ(ucEnabled, 1);
    // Categories count from 1 while the bytes count from 0, so byte 2 belongs to category 3 and
    // category 32 is the last.
    m_pContext->m_aucCategoryEnabled[2] = 0;
    EXPECT_EQ(SND_fn_ucGetSlotEnable(m_pContext.get(), 3), 0) << "category 3 is the third byte";
    EXPECT_EQ(SND_fn_ucGetSlotEnable(m_pContext.get(), 32), 1);
    // 0 and 33 lie outside 1 to 32 and count as enabled. The null context shows that they are
    // answered before the context is read.
    for (u16 uwCategory : {0, 33})
        EXPECT_EQ(SND_fn_ucGetSlotEnable(nullptr, uwCategory), 1) << "category " << uwCategory;
    EXPECT_FLOAT_EQ(Target(2), -1.0f) << "the default preset applied";
    EXPECT_EQ(m_pContext->m_apstMixPresets[2], nullptr);
    EXPECT_EQ(stPreset.m_uwReferenceCount, 1) << "the slot's reference went";
    EXPECT_EQ(m_pContext->m_ucCurrentMixPriority, 0);
    EXPECT_EQ(m_pContext->m_stVolumeRestores.m_ulCount, 0u);
    EXPECT_EQ(m_pContext->m_dMovieVolumeTime, 0.0);
    EXPECT_EQ(m_ulNextId, 1u);
    EXPECT_NE(m_pTable->m_hListener, nullptr) << "a new microphone";

    // Not ready: nothing.
    m_pContext->m_ucReady = 0;
    m_ulNextId = 4;
    SND_fn_vResetSoundContext(m_pContext.get());
    EXPECT_EQ(m_ulNextId, 4u);
}

}  // namespace
