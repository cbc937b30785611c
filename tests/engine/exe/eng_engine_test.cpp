// Engine start-up and shut-down: the orders of the engine base, the engine
// initialisation, reset and close; a failing physics start, and the box a
// missing physics runtime shows in the player's language; one processor;
// everything freed at close; and the engine state record at start-up.
#include "engine/exe/eng_engine_modules.h"
#include "engine/exe/eng_world_reset.h"
#include "engine/world/gao_bend.h"
#include "engine/foundation/eng_engine.h"

#include "engine/foundation/eng_array.h"
#include "engine/foundation/eng_events.h"
#include "engine/foundation/eng_language.h"
#include "engine/foundation/eng_frame_profile.h"
#include "engine/foundation/eng_processor.h"
#include "engine/foundation/eng_task.h"
#include "engine/foundation/geo_obstacle.h"
#include "engine/foundation/inp_manager.h"
#include "engine/foundation/loa_loader.h"
#include "engine/foundation/sav_disk_device.h"
#include "engine/foundation/sav_save_data.h"
#include "engine/foundation/sav_slot.h"
#include "engine/physics/nav_path_queue.h"
#include "engine/physics/phy_world.h"
#include "engine/world/eng_state.h"
#include "engine/world/wor_loaders.h"
#include "engine/world/gao_orientation_record.h"
#include "platform/physx/physx.h"
#include "platform/win32/win32_dialog.h"
#include "platform/win32/win32_observer.h"
#include "platform/win32/win32_registry.h"
#include "tests/engine/foundation/loa_big_fixture.h"

#include <gtest/gtest.h>

#include <mutex>
#include <unordered_map>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// GCC defines a macro for the address sanitizer while Clang answers through __has_feature. That
// test sits in a nested #if because a compiler without __has_feature could not parse it in the
// #elif.
#define KOVA_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KOVA_TEST_ASAN 1
#endif
#endif
#ifdef KOVA_TEST_ASAN
// The sanitizer runtime's count of live heap bytes.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace {

// The step hook is a plain function pointer and can carry no state, so the list has to be
// reachable without a fixture object.
std::vector<std::string>& Steps()
{
    static std::vector<std::string> s;
    return s;
}

void RecordStep(const char* szStep)
{
    Steps().emplace_back(szStep);
}

// Takes the place of the physics start, to make ENG_fn_bInitEngine fail at that step without
// touching the runtime.
bool FailingPhysics()
{
    return false;
}

// Gives each test its own home directory, an empty step list and the recording hook. Starting and
// closing the engine is left to the test, because the order of those calls is what is being
// checked.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/kova-engine-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_Root = pattern;
        ::setenv("KOVA_HOME", m_Root.c_str(), 1);
        ::setenv("SDL_VIDEODRIVER", "dummy", 0);
        // Tests may end with steps nobody took, such as those of a final CloseAll; left in place
        // they would head the next test's first comparison.
        Steps().clear();
        ENG_fn_vSetEngineStepHook(&RecordStep);
    }
    void TearDown() override
    {
        // The hook, the physics start and the processor count are process-wide, so they are put
        // back here even when a test stops early at a failed ASSERT.
        ENG_fn_vSetEngineStepHook(nullptr);
        ENG_fn_vSetPhysicsInit(nullptr);
        ENG_fn_vSetReportedProcessorCount(0);
        // With an error code the removal reports a failure instead of throwing out of TearDown.
        std::error_code ec;
        std::filesystem::remove_all(m_Root, ec);
    }

    // Steps recorded since the last call.
    std::vector<std::string> TakeSteps()
    {
        // The swap leaves the shared list empty, so each comparison covers just the phase since
        // the previous call.
        std::vector<std::string> steps;
        steps.swap(Steps());
        return steps;
    }

    // The shut-down sequence shared by the tests: reset first, which releases the engine state,
    // then the engine's modules, and the base last because the modules were started on top of it.
    static void CloseAll()
    {
        ENG_fn_vResetEngine();
        ENG_fn_vCloseEngine();
        ENG_fn_vCloseBase();
    }

    std::string m_Root;
};

// Walks one whole life of the engine: base, initialisation, a world reset, engine reset, engine
// close, base close. Each phase is compared with an exact list, so a step that is added, dropped
// or moved fails here and the list must be changed along with the code.
TEST_F(EngineTest, StartAndCloseRunInTheirFixedOrders)
{
    ENG_fn_vInitBase(nullptr);
    EXPECT_EQ(TakeSteps(), (std::vector<std::string>{
                               "ENG_fn_vInitProcessorCount", "INP_fn_pCreateManager", "BIG_fn_vCreate",
                               "MTH_fn_vInitCurves", "ENG_fn_vInitCrc32Table", "ENG_fn_vInitStringTable", "ENG_fn_vInitSystemEvents",
                               "ENG_fn_pstCreateFrameProfile", "ENG_fn_pstCreateObstacleSet", "MTH_fn_vSetFlushToZero"}));
    EXPECT_NE(INP_fn_pGetManager(), nullptr);
    EXPECT_NE(BIG_fn_poGetKeyManager(), nullptr);
    EXPECT_NE(ENG_g_pstSystemEvents, nullptr);
    EXPECT_NE(ENG_g_pFrameProfile, nullptr);
    EXPECT_NE(ENG_g_pstObstacleSet, nullptr);

    ASSERT_TRUE(ENG_fn_bInitEngine());
    EXPECT_EQ(TakeSteps(),
              (std::vector<std::string>{
                  "ENG_fn_vInitGameObjectStore",   // 1
                  "ENG_fn_vInitEngineState",       // 2, with the task manager and its workers
                  "ENG_fn_vInitWorldLoaders",      // 3
                  "ENG_fn_vInitPhysicsModule",     // 4
                  "ANI_fn_pLoadAnimation",         // 5
                  "ENG_fn_vInitXmlResources",      // 5
                  "ANI_fn_vInitModule",            // 6
                  "ENG_fn_vInitTimelines",         // 6
                  "NAV_fn_vCreatePathQueue",     // 7
                  "ENG_fn_vInitCollisionRecords",  // 8
                  "GAO_fn_pstInitBendState",       // 8
                  "NAV_fn_pLoadNavShape",          // 9
                  "ENG_fn_vInitSaveDevice",        // 10
                  "SND_fn_vInitSoundModule",       // 11
                  "PHY_fn_vInitClothPool",         // 12
                  "SKL_fn_pInitJointControl",      // 13
                  "SKL_fn_pCreateFocusObjects",    // 15
                  "ENG_fn_bBuildFrameGraph",       // 16
              }));
    // This is an ASSERT because the next line reads through the pointer. A task count above zero
    // shows that initialisation got as far as registering frame tasks; the failing-physics test
    // expects 0 here.
    ASSERT_NE(ENG_g_pTaskManager, nullptr);
    EXPECT_GT(ENG_g_pTaskManager->m_lTaskCount, 0);
    // Type 1481 is also the one the failing-physics test looks for, where it must have no
    // callback.
    for (LOA_TypeId uwType : {7215, 9673, 22252, 24050, 1481, 25004, 23609, 23724})
        EXPECT_TRUE(LOA_fn_bHasLoadCallback(uwType)) << uwType;
    EXPECT_NE(SAV_fn_poGetDiskSaveDevice(), nullptr);
    EXPECT_NE(SAV_fn_pGetSaveService(), nullptr);
    EXPECT_NE(SAV_fn_pGetSaveData(), nullptr);
    ASSERT_NE(NAV_fn_pstGetPathQueue(), nullptr);
    EXPECT_EQ(NAV_fn_pstGetPathQueue()->m_ulRequestCount, 0u);
    EXPECT_NE(GAO_fn_pstGetOrientationRecord(), nullptr);
    EXPECT_NE(GAO_fn_pstGetBendState(), nullptr);

    // A world's re-initialisation resets the modules in this order; the
    // sequence manager exists, the sound context does not run.
    ENG_fn_vResetModulesForWorld(0);
    EXPECT_EQ(TakeSteps(),
              (std::vector<std::string>{
                  "ENG_fn_vClearClockCounters", "GAO_fn_vEmptyElementMaterials", "WOR_fn_vResetPerWorldState",
                  "PHY_fn_vResetVerletLattices", "ANI_fn_vResetForWorld", "SEQ_fn_vReinit",
                  "SEQ_fn_vClearObjectBindings", "ENG_fn_vResetWorldRecords", "GDRV_fn_vResetGraphicsForWorld",
                  "ENG_fn_vClearSpatialTree", "INP_fn_vStopVibration",
                  "MTH_fn_vFreeSharedCurves", "NAV_fn_vResetPathQueue", "SKL_fn_vCloseJointControl",
                  "AI_fn_vReinitAI"}));

    // The sequence and path queue resets seen in the world reset run again here, and the engine
    // state goes last. The state pointer must already be null before the modules are closed.
    ENG_fn_vResetEngine();
    EXPECT_EQ(TakeSteps(), (std::vector<std::string>{"SND_fn_vResetSoundModule", "SEQ_fn_vReinit",
                                                     "NAV_fn_vResetPathQueue", "ENG_fn_vReleaseEngineState"}));
    EXPECT_EQ(ENG_fn_pstGetEngineState(), nullptr);

    ENG_fn_vCloseEngine();
    EXPECT_EQ(TakeSteps(),
              (std::vector<std::string>{
                  "ENG_fn_vCloseGameObjectStore", "ENG_cl_TaskManager delete", "WOR_fn_vClearPendingSubWorldKeys",
                  "PHY_fn_vCloseModule", "ENG_fn_vResetInternedStrings", "SKL_fn_vFreeSkeletonModule",
                  "ANI_fn_vCloseModule", "ENG_fn_vCloseTimelines", "NAV_fn_vFreePathQueue",
                  "ENG_fn_vCloseCollisionRecords", "GAO_fn_vFreeBendState", "ENG_fn_vCloseSaveService", "SND_fn_vCloseSoundModule",
                  "PHY_fn_vReleaseAllCloth", "SKL_fn_vCloseJointControl", "GAO_fn_vFreeOrientationRecord"}));
    EXPECT_EQ(ENG_g_pTaskManager, nullptr);
    EXPECT_EQ(SAV_fn_poGetDiskSaveDevice(), nullptr);
    EXPECT_EQ(SAV_fn_pGetSaveService(), nullptr);
    EXPECT_EQ(SAV_fn_pGetSaveData(), nullptr);
    EXPECT_EQ(NAV_fn_pstGetPathQueue(), nullptr);
    EXPECT_EQ(GAO_fn_pstGetOrientationRecord(), nullptr);

    // Apart from the thread table at the end, the base is taken down in the reverse of its
    // creation order: the obstacle set was made last and goes first, while the input manager was
    // made before the others and outlives them.
    ENG_fn_vCloseBase();
    EXPECT_EQ(TakeSteps(), (std::vector<std::string>{
                               "ENG_fn_vFreeObstacleSet", "ENG_fn_vFreeFrameProfile", "ENG_fn_vCloseSystemEvents",
                               "ENG_fn_vFreeStringTable", "MTH_fn_vFreeSharedCurves", "BIG_fn_vDestroy", "INP_fn_vDeleteManager",
                               "ENG_fn_vFreeThreadTable"}));
    EXPECT_EQ(INP_fn_pGetManager(), nullptr);
    EXPECT_EQ(BIG_fn_poGetKeyManager(), nullptr);
    EXPECT_EQ(ENG_g_pstSystemEvents, nullptr);
    EXPECT_EQ(ENG_g_pFrameProfile, nullptr);
    EXPECT_EQ(ENG_g_pstObstacleSet, nullptr);
}

TEST_F(EngineTest, FailingPhysicsStopsInitialisationBeforeAnyFrameTaskIsRegistered)
{
    // The replacement has to be in place before ENG_fn_bInitEngine, which runs the physics start
    // as its fourth step.
    ENG_fn_vSetPhysicsInit(&FailingPhysics);
    ENG_fn_vInitBase(nullptr);
    // Drops the base's steps, so the next comparison holds those of the engine initialisation
    // alone.
    TakeSteps();

    EXPECT_FALSE(ENG_fn_bInitEngine());
    // The physics step is recorded although it fails, and nothing may follow it.
    EXPECT_EQ(TakeSteps(), (std::vector<std::string>{"ENG_fn_vInitGameObjectStore", "ENG_fn_vInitEngineState",
                                                     "ENG_fn_vInitWorldLoaders", "ENG_fn_vInitPhysicsModule"}));
    // The modules before physics stay up; the normal shut-down closes them.
    ASSERT_NE(ENG_g_pTaskManager, nullptr);
    EXPECT_EQ(ENG_g_pTaskManager->m_lTaskCount, 0);
    EXPECT_FALSE(LOA_fn_bHasLoadCallback(1481));
    EXPECT_EQ(SAV_fn_pGetSaveService(), nullptr);

    // Closing has to cope with modules that were never started, such as the save service found
    // null above.
    CloseAll();
    EXPECT_EQ(ENG_g_pTaskManager, nullptr);
}

TEST_F(EngineTest, OneProcessorStartsNoWorkerThread)
{
    // Must come before ENG_fn_vInitBase, whose first step is to set up the processor count.
    ENG_fn_vSetReportedProcessorCount(1);
    ENG_fn_vInitBase(nullptr);
    ASSERT_TRUE(ENG_fn_bInitEngine());
    ASSERT_NE(ENG_g_pTaskManager, nullptr);
    EXPECT_EQ(ENG_g_pTaskManager->m_ulWorkerCount, 0u);
    EXPECT_FALSE(ENG_fn_bIsMultiThreaded());
    CloseAll();
}

// Live bytes of the process heap and of the engine's growable arrays. Arrays
// made before counting began are freed through the default storage.
struct ArrayCounter {
    // Guards the map and the total together, since arrays may be made and freed on the engine's
    // worker threads.
    std::mutex m_oLock;
    // Size of each counted block by address; the free function receives only a pointer, so the
    // size has to be remembered here.
    std::unordered_map<void*, u32> m_Blocks;
    s64 m_llBytes = 0;
};
ArrayCounter& Counter()
{
    static ArrayCounter s;
    return s;
}

// Passes the request to the engine's own 16-byte aligned allocator and books the bytes asked for.
// A failed allocation is returned as null and not booked.
void* CountedAlloc(u32 ulBytes)
{
    void* p = ENG_fn_pAlignedAlloc16(ulBytes);
    if (p) {
        std::lock_guard<std::mutex> oGuard(Counter().m_oLock);
        Counter().m_Blocks.emplace(p, ulBytes);
        Counter().m_llBytes += ulBytes;
    }
    return p;
}

void CountedFree(void* p)
{
    {
        // The entry is removed before the block is freed. In the other order another thread could
        // be given the same address while the old entry stood, its emplace would do nothing, and
        // the total would drift.
        std::lock_guard<std::mutex> oGuard(Counter().m_oLock);
        auto it = Counter().m_Blocks.find(p);
        // A block missing from the map was made before counting began; it is freed without
        // changing the total.
        if (it != Counter().m_Blocks.end()) {
            Counter().m_llBytes -= it->second;
            Counter().m_Blocks.erase(it);
        }
    }
    ENG_fn_vAlignedFree16(p);
}

// Adds the heap's figure to the arrays' total. The sum means nothing by itself; it is only
// compared with an earlier reading, so a constant offset does no harm.
s64 LiveBytes()
{
#ifdef KOVA_TEST_ASAN
    const s64 llHeap = s64(__sanitizer_get_current_allocated_bytes());
#else
    const s64 llHeap = s64(mallinfo2().uordblks);
#endif
    std::lock_guard<std::mutex> oGuard(Counter().m_oLock);
    return llHeap + Counter().m_llBytes;
}

TEST_F(EngineTest, CloseFreesEverythingThatStartUpMade)
{
    ENG_fn_vSetEngineStepHook(nullptr);  // its record would grow the heap
    // Two first runs let one-time process state (library caches, the tables
    // of the thread registry, thread-local records) reach its size before
    // counting.
    for (int iRun = 0; iRun < 2; ++iRun) {
        ENG_fn_vInitBase(nullptr);
        ASSERT_TRUE(ENG_fn_bInitEngine());
        ENG_fn_vLoadEngineState();
        CloseAll();
    }

    // The counter's own table keeps its buckets, so only live entries move
    // the heap figure, and there are none at the points compared.
    Counter().m_Blocks.reserve(1 << 14);
    static const ENG_st_ArrayStorage stCounted = {&CountedAlloc, &CountedFree};
    ENG_fn_vSetArrayStorage(&stCounted);
    // The baseline is read after the warm-up runs, the reserve and the storage switch, so none of
    // their memory counts as a leak.
    const s64 llBefore = LiveBytes();
    // Both runs are held against the same baseline. A leak of 64 bytes per cycle would show as 64
    // after the first run and 128 after the second, while a one-time allocation would show the
    // same excess twice.
    for (int iRun = 0; iRun < 2; ++iRun) {
        ENG_fn_vInitBase(nullptr);
        ASSERT_TRUE(ENG_fn_bInitEngine());
        ENG_fn_vLoadEngineState();
        EXPECT_NE(ENG_fn_pstGetEngineState(), nullptr);
        // Proves that the figure moves at all; otherwise a counter that saw nothing would pass the
        // equality below.
        EXPECT_GT(LiveBytes(), llBefore);
        CloseAll();
        EXPECT_EQ(LiveBytes(), llBefore) << "run " << iRun;
        // Each array made during the run must also have come back through CountedFree, whatever
        // the byte totals say.
        EXPECT_TRUE(Counter().m_Blocks.empty());
    }
    // Later tests in this process must not go on allocating through the counter.
    ENG_fn_vSetArrayStorage(nullptr);
}

TEST_F(EngineTest, SoundAndMovieAudioDoNotStartWithoutASoundEngine)
{
    EXPECT_FALSE(ENG_fn_bStartSoundAndMovieAudio());
}

// The engine state record at start-up, from a big file.
class EngineStateLoadTest : public kova_test::BigFileTest {
public:
    // The same number stands among the types checked for a load callback after a full start-up.
    static constexpr u16 kTypeState = 9673;
    static constexpr u16 kTypeOther = 31000;

protected:
    void SetUp() override
    {
        BigFileTest::SetUp();
        // Only the engine state is set up, on top of the big-file fixture, so these tests need no
        // full engine start.
        ENG_fn_vInitEngineState();
    }
    void TearDown() override
    {
        ENG_fn_vReleaseEngineState(ENG_fn_pstGetEngineState());
        // Clears the global after the release, so nothing can reach the released record through
        // it.
        ENG_fn_vSetEngineState(nullptr);
        BigFileTest::TearDown();
    }

    // A state entry naming a first world, no material list and nothing preloaded.
    static KovaTools::Bytes StateEntry(BIG_Key ulFirstWorld)
    {
        // The first reference is the world key; the two set to all ones stand for no material list
        // and nothing preloaded.
        KovaTools::EntryOptions stOptions;
        stOptions.references = {ulFirstWorld, 0xFFFFFFFFu, 0xFFFFFFFFu};
        return KovaTools::MakeEntry(KovaTools::ByteWriter().U32(0).U16(0).Take(), stOptions);
    }
};

// One arrangement of entries in a big file and the first world the loaded state must then name.
struct StateCase {
    // Also becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* m_szName;
    std::vector<std::pair<BIG_Key, u16>> m_Entries;  // key, type; states name first world = key + 1
    u32 m_ulFirstWorld;                              // expected
};

class EngineStateCaseTest : public EngineStateLoadTest, public ::testing::WithParamInterface<StateCase> {};

// Since each state names its own key plus one as first world, the result tells which entry was
// loaded: 0x02000001 means the one at 0x02000000, 0x03000001 would mean the other. All ones means
// that none was taken and the default stands.
TEST_P(EngineStateCaseTest, LoadsTheFixedKeyOrTheDefault)
{
    KovaTools::BigFileWriter oWriter;
    // Entries are written in the order of the case, which matters to the case with two states.
    // Those of another type get four arbitrary bytes.
    for (const auto& [ulKey, uwType] : GetParam().m_Entries)
        oWriter.Add(ulKey, uwType,
                    uwType == kTypeState ? StateEntry(ulKey + 1) : KovaTools::MakeEntry(KovaTools::Bytes{1, 2, 3, 4}));
    ASSERT_TRUE(OpenMain(oWriter));

    ENG_fn_vLoadEngineState();
    const ENG_st_EngineState* pstState = ENG_fn_pstGetEngineState();
    ASSERT_NE(pstState, nullptr);
    EXPECT_EQ(pstState->m_ulFirstWorldKey, GetParam().m_ulFirstWorld);
}

// The last case puts a state at 0x03000000 ahead of the fixed key, so a loader that took the first
// state it met would give 0x03000001 and fail.
INSTANTIATE_TEST_SUITE_P(
    StartUp, EngineStateCaseTest,
    ::testing::Values(
        StateCase{"NoStateEntry", {{0x05000000, EngineStateLoadTest::kTypeOther}}, 0xFFFFFFFFu},
        StateCase{"StateAtTheFixedKey", {{0x02000000, EngineStateLoadTest::kTypeState}}, 0x02000001u},
        StateCase{"StateOnlyUnderAnotherKey", {{0x03000000, EngineStateLoadTest::kTypeState}}, 0xFFFFFFFFu},
        StateCase{"OtherStateFirstStillLoadsTheFixedKey",
                  {{0x03000000, EngineStateLoadTest::kTypeState}, {0x02000000, EngineStateLoadTest::kTypeState}},
                  0x02000001u}),
    [](const ::testing::TestParamInfo<StateCase>& info) { return std::string(info.param.m_szName); });

// No main file is opened here. Loading must still leave a usable default record and not a null
// pointer.
TEST_F(EngineStateLoadTest, NoBigFileGivesTheDefault)
{
    ENG_fn_vLoadEngineState();
    const ENG_st_EngineState* pstState = ENG_fn_pstGetEngineState();
    ASSERT_NE(pstState, nullptr);
    EXPECT_EQ(pstState->m_ulFirstWorldKey, 0xFFFFFFFFu);
    EXPECT_EQ(pstState->m_ulPendingStart, ENG_C_ulWorldListSlots);
}

// Keeps its own copies of the last message box's text, caption and type, so they can be compared
// after the engine has been closed and the observer removed.
struct BoxWatch : W32_cl_Observer {
    std::string text, caption;
    UINT type = 0;
    void vOnMessageBox(const char* t, const char* c, UINT ty) override
    {
        text = t;
        caption = c;
        type = ty;
    }
};

// Follows a real failure of the runtime's creation, where the fixture's test replaces the whole
// physics start. The language goes into the registry first, because the box is shown during
// ENG_fn_bInitEngine.
TEST(PhysicsFailure, NoRuntimeShowsTheLocalizedBoxAndStopsTheEngine)
{
    char pattern[] = "/tmp/kova-physics-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    ::setenv("KOVA_HOME", pattern, 1);
    HKEY h = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Morvane\\Varn Pelmora\\1.0\\Engine\\", 0, nullptr, 0,
                             KEY_ALL_ACCESS, nullptr, &h, nullptr),
              0);
    // Language 4 as the four bytes of a little-endian REG_DWORD.
    const BYTE french[4] = {4, 0, 0, 0};
    ASSERT_EQ(RegSetValueEx(h, "LNG_Language", 0, REG_DWORD, french, 4), 0);
    RegCloseKey(h);
    // A language id kept from earlier in the process could otherwise be used in place of the value
    // just written.
    ENG_fn_vForgetLanguageId();
    BoxWatch watch;
    W32_fn_vSetObserver(&watch);
    NxForceCreateFailure(true);
    ENG_fn_vInitBase(nullptr);
    EXPECT_FALSE(ENG_fn_bInitEngine());
    // The forced failure is process-wide, so it is switched off as soon as the one call that needs
    // it has returned.
    NxForceCreateFailure(false);
    W32_fn_vSetObserver(nullptr);
    // The usual shut-down runs after the failed start too, to close the modules that came up
    // before physics.
    ENG_fn_vResetEngine();
    ENG_fn_vCloseEngine();
    ENG_fn_vCloseBase();
    // Keeps the French id from reaching later tests in the same process.
    ENG_fn_vForgetLanguageId();
    std::error_code ec;
    std::filesystem::remove_all(pattern, ec);
    // The text is UTF-8 written as bytes. The literal is split where the next letter is a hex
    // digit: without the break, the c after \x89 and the A after \x99 would be read as part of the
    // escape.
    EXPECT_EQ(watch.text,
              "\xC3\x89" "chec de l\xE2\x80\x99initialisation d\xE2\x80\x99" "Ageia PhysX. Veuillez r\xC3\xA9installer le "
              "pilote Ageia PhysX.");
    EXPECT_EQ(watch.caption, "Varn Pelmora");
    // In Win32 terms this is the error icon with a single OK button, whose own value is 0.
    EXPECT_EQ(watch.type, 0x10u);
}

// Compares only how each text begins. Languages 0, 1, 2, 14 and 15 share the English text; 4 is
// left out because the test above checks its French text in full.
TEST(PhysicsFailure, TextsFollowTheLanguage)
{
    const struct {
        u32 language;
        const char* start;
    } cases[] = {{0, "Initialization"}, {1, "Initialization"}, {2, "Initialization"}, {3, "Initialisierung"},
                 {5, "Error al"},       {6, "Inizializzazione"}, {14, "Initialization"}, {15, "Initialization"}};
    for (const auto& c : cases)
        EXPECT_EQ(std::string(PHY_fn_szInitFailureText(c.language)).rfind(c.start, 0), 0u) << c.language;
}

}  // namespace
