// AI start-up and shut-down, the module search, load, boot, bind and unload,
// with modules built for the tests (tests/engine/ai/module).
#include "engine/ai/ai_module.h"

#include <dlfcn.h>
#include <sys/mman.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ExternLibs/OnlineServices/Modules/Core/Src/Generic/os_core.h"
#include "ExternLibs/OnlineServices/Modules/Tracking/Src/Generic/os_tracking.h"
#include "engine/ai/ai_arrays.h"
#include "engine/ai/ai_condition_waits.h"
#include "engine/ai/ai_events.h"
#include "engine/ai/ai_frame_work.h"
#include "engine/ai/ai_messages.h"
#include "engine/ai/ai_persistent.h"
#include "engine/ai/ai_requests.h"
#include "engine/ai/ai_services.h"
#include "engine/ai/ai_string_pool.h"
#include "engine/ai/ai_text_read.h"
#include "engine/ai/ai_tracks.h"
#include "engine/foundation/loa_loader.h"
#include "engine/world/gao_object.h"
#include "engine/world/wor_categories.h"
#include "engine/world/wor_world.h"
#include "platform/net/iphlpapi.h"
#include "tests/common/error_log.h"
#include "tests/engine/ai/ai_module_fixture.h"
#include "trov/core/trov_memory.h"
#include "trov/core/trov_memory_count.h"
#include "trov/core/trov_log.h"
#include "trov/core/trov_network.h"

namespace kova_test {
namespace {

// The suite adds nothing to its base. By the time a test body runs, SetUp has started the AI with
// the recorded online client and pointed the search at an empty module folder, so a test that
// wants a module puts one there first.
class AiModule : public AiModuleTest {};

AiModel OneStateModel()
{
    AiModel m;
    m.states = {Record()};
    return m;
}

// ---------------------------------------------------------------- start-up and shut-down

TEST_F(AiModule, StartUpMakesEveryStoreRegistersTheTypesAndAsksForTheOnlineCore)
{
    // SetUp has already called AI_fn_vInitAI, so this test only looks at what start-up left
    // behind.
    EXPECT_NE(AI_g_pstContext, nullptr);
    EXPECT_NE(AI_g_pstMessageStore, nullptr);
    EXPECT_NE(AI_g_pstEventStore, nullptr);
    EXPECT_NE(AI_g_pstStringPool, nullptr);
    EXPECT_NE(AI_g_pstConditionWaits, nullptr);
    EXPECT_NE(AI_g_pstRequestPool, nullptr);
    EXPECT_TRUE(LOA_fn_bHasLoadCallback(1312));
    EXPECT_TRUE(LOA_fn_bHasLoadCallback(1334));

    EXPECT_EQ(Online().m_strLocale, "en-US");
    ASSERT_EQ(Online().m_strId.size(), 32u);
    EXPECT_EQ(Online().m_strId.find_first_not_of("0123456789abcdef"), std::string::npos);
    // OnlineRecord starts this pointer at 1, so null here shows that start-up passed null, not
    // that the call never came.
    EXPECT_EQ(Online().m_pLog, nullptr);

    // Values and marks zero, every id without a place, nothing placed yet.
    const AI_st_PersistentStore* s = AI_fn_pstGetPersistentStore();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(s) % 16, 0u);
    static_assert(sizeof s->m_aucData == 16384 && sizeof s->m_aucMarks == 2048 && sizeof s->m_awIdOffsets == 8192);
    EXPECT_TRUE(std::all_of(std::begin(s->m_aucData), std::end(s->m_aucData), [](u8 b) { return b == 0; }));
    EXPECT_TRUE(std::all_of(std::begin(s->m_aucMarks), std::end(s->m_aucMarks), [](u8 b) { return b == 0; }));
    // The offsets are read as raw bytes, so the 8192 below is a byte count, which the
    // static_assert above ties to the array's size.
    const u8* ids = reinterpret_cast<const u8*>(s->m_awIdOffsets);
    EXPECT_TRUE(std::all_of(ids, ids + 8192, [](u8 b) { return b == 0xFF; }));
    EXPECT_EQ(s->m_wNextFree, 0);
}

TEST_F(AiModule, TrackingStartsOnlyWhenTheOnlineCoreStarts)
{
    const struct {
        u32 answer;
        // A non-zero answer is not enough: of these four only 0x10000 starts tracking, and
        // 0x10001, which is also the fixture's default, does not.
        int tracking;
    } cases[] = {{0x10000, 1}, {0x10001, 0}, {0x20000, 0}, {0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        // The AI is running from SetUp or from the case before. It is closed before the record is
        // reset, so that nothing of the old run is counted in the new one, and the answer is set
        // after the reset, which would put 0x10001 back.
        AI_fn_vCloseAI();
        Online() = OnlineRecord{};
        Online().m_ulAnswer = c.answer;
        AI_fn_vInitAI();
        EXPECT_EQ(Online().m_iTracking, c.tracking);
    }
}

TEST_F(AiModule, ShutDownFreesEveryStoreAndDestroysTheOnlineCore)
{
    // A module is booted first so that the close has one to unload as well, which the mode and
    // mapping checks below rely on.
    Put("AI_PC_F.DLL");
    ASSERT_EQ(SearchAndBoot(), 0);
    AI_fn_vCloseAI();
    EXPECT_EQ(AI_g_pstContext, nullptr);
    EXPECT_EQ(AI_g_pstMessageStore, nullptr);
    EXPECT_EQ(AI_g_pstEventStore, nullptr);
    EXPECT_EQ(AI_g_pstStringPool, nullptr);
    EXPECT_EQ(AI_g_pstConditionWaits, nullptr);
    EXPECT_EQ(AI_g_pstRequestPool, nullptr);
    EXPECT_EQ(AI_fn_pstGetPersistentStore(), nullptr);
    EXPECT_EQ(AI_g_ucCompiledMode, 0);
    EXPECT_FALSE(ModuleMapped());
    EXPECT_EQ(Online().m_iDestroyed, 1);
    // A second start makes them all again.
    AI_fn_vInitAI();
    // The second start also leaves a running AI for TearDown, which closes it again.
    EXPECT_NE(AI_g_pstRequestPool, nullptr);
    EXPECT_NE(AI_fn_pstGetPersistentStore(), nullptr);
}

TEST_F(AiModule, ShutDownReturnsTheAllocationCountToItsValueBeforeStartUp)
{
    // SetUp has started the AI, so it is closed to take the count without it.
    AI_fn_vCloseAI();
    const u32 before = Trov::GetLiveBlockCount();
    AI_fn_vInitAI();
    // Start-up must raise the count, or the equality after the close would prove nothing.
    EXPECT_GT(Trov::GetLiveBlockCount(), before);
    Put("AI_PC_F.DLL");
    ASSERT_EQ(SearchAndBoot(), 0);
    AI_fn_vCloseAI();
    EXPECT_EQ(Trov::GetLiveBlockCount(), before);
    AI_fn_vInitAI();
}

// The online client's own core: made by the start, ticked once per AI frame,
// and gone with every task, socket and block at the close.
void CountTick(int* piTicks, u32)
{
    // The first argument is the object bound into the delegate, here the test's own counter. The
    // second is not used.
    ++*piTicks;
}

TEST_F(AiModule, TheOnlineCoreLivesFromStartToCloseAndTicksOncePerFrame)
{
    // The close comes before the seam is taken away, so the run that started with the recorded
    // client also ends with it. With a null seam the next start makes the real Os::Core.
    AI_fn_vCloseAI();
    AI_fn_vSetOnlineSeam(nullptr);
    // One loopback adapter, with the name server on loopback too, keeps the lookup further down on
    // this machine.
    const IpHelper::FixedAdapter adapter{"127.0.0.1", {2, 0, 0, 0, 0, 1}};
    const char* const dns[] = {"127.0.0.1"};
    const IpHelper::FixedNetwork loopback{&adapter, 1, dns, 1};
    IpHelper::SetFixedNetwork(&loopback);
    ASSERT_TRUE(Trov::Network::Start());
    const auto openFiles = [] {
        // The directory iterator holds a descriptor of its own while it lists, and that one is
        // counted too. It is in every count alike, so the comparisons between counts still hold.
        return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator());
    };
    // Once before counting: the settings registry keeps its database open.
    AI_fn_vInitAI();
    AI_fn_vCloseAI();
    const auto filesBefore = openFiles();
    const u32 before = Trov::GetLiveBlockCount();
    AI_fn_vInitAI();
    Os::Core* core = Os::Core::getSingleton();
    ASSERT_NE(core, nullptr);
    EXPECT_NE(Os::Tracking::Tag::getSingleton(), nullptr) << "made with the core";
    int ticks = 0;
    // The core gets the address of this local delegate, which points at the local tick count. It
    // must be removed while both still exist, and before the close destroys the core.
    Trov::Delegate counter = Trov::Delegate::FromObjectFunction(&CountTick, &ticks);
    core->addUpdateDelegate(&counter);
    AI_fn_vFrameAI();
    AI_fn_vFrameAI();
    EXPECT_EQ(ticks, 2);
    EXPECT_TRUE(core->isNetworkReady());
    // A request under way when the AI closes (its socket open, nothing sent
    // yet): its task and socket end with the core.
    core->resolveHostName(Trov::String("a.bc"));
    AI_fn_vFrameAI();
    EXPECT_EQ(ticks, 3);
    // The one extra descriptor is the lookup's socket. It shows that the close below has a request
    // under way to end.
    EXPECT_EQ(openFiles(), filesBefore + 1);
    core->removeUpdateDelegate(&counter);
    AI_fn_vCloseAI();
    EXPECT_EQ(Os::Core::getSingleton(), nullptr);
    EXPECT_EQ(Os::Tracking::Tag::getSingleton(), nullptr);
    EXPECT_EQ(Trov::GetLiveBlockCount(), before);
    EXPECT_EQ(openFiles(), filesBefore);
    // The fixed network points at locals of this test and must be let go before they vanish. The
    // recorded seam is put back before the AI starts again, so TearDown closes the kind of run it
    // expects.
    IpHelper::SetFixedNetwork(nullptr);
    AI_fn_vSetOnlineSeam(&kOnline);
    AI_fn_vInitAI();
}

// ---------------------------------------------------------------- search and load

TEST_F(AiModule, SearchTakesTheFirstOfFRAndDAndBootsIt)
{
    // The search answers 2 for F, 1 for R, 0 for D and 3 for an empty folder. With R and D present
    // it gives 1, and the boot then leaves letter 'r' and compiled mode 1. An absent module is no
    // failure: SearchAndBoot still returns 0, with letter 0 and the interpreter.
    const struct {
        std::vector<std::string> files;
        s32 found;
        u8 letter;
    } cases[] = {
        {{"AI_PC_F.DLL", "AI_PC_R.DLL", "AI_PC_D.DLL"}, 2, 'f'},
        {{"AI_PC_R.DLL", "AI_PC_D.DLL"}, 1, 'r'},
        {{"AI_PC_D.DLL"}, 0, 'd'},
        {{}, 3, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.found);
        // The folder is emptied for each case, since an F left from an earlier one would win over
        // R and D.
        std::filesystem::remove_all(m_Folder);
        std::filesystem::create_directories(m_Folder);
        for (const std::string& f : c.files)
            Put(f);
        // The start value -2 is none of the expected answers, so a result that was never written
        // would show.
        s32 found = -2;
        EXPECT_EQ(SearchAndBoot(&found), 0);
        EXPECT_EQ(found, c.found);
        EXPECT_EQ(AI_fn_ucModuleLetter(), c.letter);
        EXPECT_EQ(AI_g_ucCompiledMode, c.letter ? 1 : 0);
        EXPECT_EQ(AI_fn_bModuleBooted(), c.letter != 0);
        // A loaded module is not loaded a second time, so it has to go before the next case can
        // boot its own.
        AI_fn_vFreeAIDll();
    }
}

TEST_F(AiModule, AFileThatIsNoLibraryLeavesTheInterpreter)
{
    // The temporary stream is destroyed at the end of this statement, so the text is on disk
    // before the search runs.
    std::ofstream(m_Folder + "AI_PC_F.DLL") << "not a shared object";
    Put("AI_PC_D.DLL");
    s32 found = -2;
    EXPECT_EQ(SearchAndBoot(&found), -1);
    // The search picks F without asking whether it is a library, and the load then fails. The
    // sound D beside it is not tried in its place: the result is -1 and the interpreter.
    EXPECT_EQ(found, 2);
    EXPECT_EQ(AI_g_ucCompiledMode, 0);
    EXPECT_EQ(AI_fn_ucModuleLetter(), 0);
    EXPECT_FALSE(AI_fn_bModuleBooted());
    EXPECT_TRUE(Events().empty());
}

std::vector<std::string>& InfoLines()
{
    // The log sink is a plain function with no object to write to, so the lines go to this static
    // list. It outlives a test and must be cleared before use.
    static std::vector<std::string> s;
    return s;
}
void OnInfo(u32 level, const char* text)
{
    // The level is tested as a bit mask, and lines without the info bit are dropped.
    if (level & Trov::LogInfo)
        InfoLines().emplace_back(text);
}

// A module cut short (as a copy that was stopped part way leaves it) is
// checked before it is mapped: it has lost its seal, is refused with the
// reason and the game runs interpreted, as for a file that is no library.
TEST_F(AiModule, ATruncatedModuleIsRefusedBeforeItIsMappedAndTheGameRunsInterpreted)
{
    std::ifstream in(KOVA_AI_RECORDING_MODULE, std::ios::binary);
    std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The file must be longer than the cut, or resize would pad it with zeros instead of
    // shortening it. The 10000 bytes kept still hold the whole 64-byte ELF header, so the start of
    // the file looks like a library.
    ASSERT_GT(bytes.size(), 10000u);
    bytes.resize(10000);
    std::ofstream(m_Folder + "AI_PC_F.DLL", std::ios::binary).write(bytes.data(), long(bytes.size()));
    InfoLines().clear();
    ASSERT_TRUE(Trov::AddLogSink(Trov::Delegate::FromFunction(&OnInfo)));
    s32 found = -2;
    EXPECT_EQ(SearchAndBoot(&found), -1);
    Trov::RemoveLogSink(Trov::Delegate::FromFunction(&OnInfo));
    EXPECT_EQ(AI_g_ucCompiledMode, 0);
    EXPECT_FALSE(AI_fn_bModuleBooted());
    EXPECT_TRUE(Events().empty());
    EXPECT_FALSE(ModuleMapped());
    // Both phrases must stand in the same line, so the refusal and its reason are told together,
    // and once.
    size_t told = 0;
    for (const std::string& line : InfoLines())
        told += line.find("AI_PC_F.DLL does not load") != std::string::npos &&
                line.find("no seal at its end") != std::string::npos;
    EXPECT_EQ(told, 1u);
}

TEST_F(AiModule, AModuleIsLoadedOnceOnly)
{
    Put("AI_PC_F.DLL");
    ASSERT_EQ(SearchAndBoot(), 0);
    // A second load answers 0 as well, so the return value does not tell a fresh boot from one
    // already done. The single boot event does.
    EXPECT_EQ(AI_fn_lLoadAndBootAIDll(), 0);
    EXPECT_EQ(EventsOf(AI_C_ulEventBoot).size(), 1u);
}

// ---------------------------------------------------------------- boot and bind

TEST_F(AiModule, TheBootBlockCarriesTheTablesServicesFlagAndInterfaceNumbers)
{
    Put("AI_PC_F.DLL");
    ASSERT_EQ(SearchAndBoot(), 0);
    ASSERT_EQ(EventsOf(AI_C_ulEventBoot).size(), 1u);
    std::vector<u32> block;
    for (const auto& e : Events())
        if (e[0] == AI_C_ulEventBoot)
            block.assign(e.begin() + 1, e.end());
    // RecordEvent copies the event number and then the boot block in 32-bit cells. The number is
    // dropped above, which leaves 12 cells, or 48 bytes. Pointers in the block are compared in the
    // form PointerToCell gives them.
    ASSERT_EQ(block.size(), 12u);
    const AI_st_Context* c = AI_g_pstContext;
    // The function table is the checking one: a filled slot holds its id's
    // checking entry, never the function itself; an empty slot stays empty.
    EXPECT_EQ(block[0], Trov::PointerToCell(c->m_stCheckedFunctions.m_apfnSlots));
    for (u32 i = 0; i < AI_C_ulFunctionSlots; ++i) {
        const AI_tdpfnEngineFunction pfnOwn = c->m_stFunctions.m_apfnSlots[i];
        const AI_tdpfnEngineFunction pfnHanded = c->m_stCheckedFunctions.m_apfnSlots[i];
        EXPECT_EQ(pfnHanded != nullptr, pfnOwn != nullptr) << i;
        if (pfnOwn) {
            EXPECT_NE(pfnHanded, pfnOwn) << i;
        }
    }
    EXPECT_EQ(block[1], Trov::PointerToCell(c->m_apfnConditions));
    EXPECT_EQ(block[2], Trov::PointerToCell(AI_fn_poGetEngineServices()));
    // The mask keeps the low byte alone, so the other 24 bits of the cell may hold anything.
    EXPECT_EQ(block[3] & 0xFF, 0u);
    EXPECT_EQ(block[4], Trov::PointerToCell(&c->m_ucInterrupted));
    EXPECT_NE(block[5], 0u);
    EXPECT_NE(block[6], 0u);
    // These numbers are written out here, so a change of them in the engine fails this test until
    // both sides agree.
    EXPECT_EQ(block[7], 28163u);
    EXPECT_EQ(block[8], 67u);
    EXPECT_EQ(block[9], 6u);
    EXPECT_EQ(block[10], 0u);
}

TEST_F(AiModule, ParentsAreBoundBeforeTheirChildren)
{
    AiModel parent = OneStateModel();
    AiModel child = OneStateModel();
    child.hasParent = true;
    child.parentKey = 0x200;
    AddModel(0x200, parent);
    AddModel(0x100, child);
    Open();
    // The child comes first in the model table.
    AI_st_Model* c = Loaded(0x100);
    // Only the child was loaded by key. Its parent came in with it and is looked up here.
    AI_st_Model* p = AI_fn_pstGetLoadedModel(0x200);
    ASSERT_EQ(c->m_pstParent, p);
    // TearDown releases m_Models from the back, so a parent put at the front is released after its
    // child.
    m_Models.insert(m_Models.begin(), p);
    // This is what gives the test its meaning: a bind in plain table order would report 0x100 and
    // then 0x200, while the order expected below is 0x200 and then 0x100.
    ASSERT_LT(c->m_uwTableIndex, p->m_uwTableIndex);

    Put("AI_PC_F.DLL");
    ASSERT_EQ(SearchAndBoot(), 0);
    EXPECT_EQ(EventsOf(AI_C_ulEventBehaviour), (std::vector<u32>{0x200, 0x100}));
    EXPECT_EQ(EventsOf(AI_C_ulEventBind), (std::vector<u32>{0x200, 0x100}));
    EXPECT_NE(c->m_pBehaviour, nullptr);
    EXPECT_NE(p->m_pBehaviour, nullptr);
    EXPECT_TRUE(c->m_uwChildWord & AI_C_uwBoundMark);
}

TEST_F(AiModule, AModelWhoseParentHasNoBehaviourOrNoKeyIsStillBound)
{
    AiModel refusedParent = OneStateModel();
    AiModel child = OneStateModel();
    child.hasParent = true;
    child.parentKey = AI_C_ulRefusedKey;
    AiModel other = OneStateModel();
    AddModel(AI_C_ulRefusedKey, refusedParent);
    AddModel(0x100, child);
    AddModel(0x300, other);
    Open();
    AI_st_Model* c = Loaded(0x100);
    // The parent goes to the front of the list so that it is released last.
    m_Models.insert(m_Models.begin(), AI_fn_pstGetLoadedModel(AI_C_ulRefusedKey));
    AI_st_Model* o = Loaded(0x300);
    // A parent the loader never loaded has no key.
    AI_st_Model* keyless = AI_fn_pstNewModel();
    ASSERT_NE(keyless, nullptr);
    // The count and the ready flag are set by hand so that this model passes for a live one,
    // though no loader filled it and it has no key.
    keyless->m_wRefCount = 1;
    keyless->m_ucFlags = AI_C_ucModelReady;
    o->m_pstParent = keyless;

    Put("AI_PC_F.DLL");
    ASSERT_EQ(SearchAndBoot(), 0);
    EXPECT_EQ(c->m_pstParent->m_pBehaviour, nullptr);
    EXPECT_NE(c->m_pBehaviour, nullptr);
    EXPECT_EQ(keyless->m_pBehaviour, nullptr);
    EXPECT_NE(o->m_pBehaviour, nullptr);
    // The two parents get no behaviour and so no bind event. Their children must not wait for
    // them, or they would stay unbound for good.
    EXPECT_EQ(EventsOf(AI_C_ulEventBind), (std::vector<u32>{0x100, 0x300}));

    // The hand-made parent is not in m_Models, so the test releases it itself. The link is cut
    // first, or TearDown would release a model that still points at freed memory.
    o->m_pstParent = nullptr;
    AI_fn_vReleaseModel(keyless);
}

TEST_F(AiModule, TheModuleFrameRunsOncePerAIFrameBeforeTheWorldPass)
{
    AddModel(0x100, OneStateModel());
    Open();
    AI_st_Model* m = Loaded(0x100);
    AI_fn_vInitTracksAfterLoad(nullptr);
    Put("AI_PC_F.DLL");
    ASSERT_EQ(SearchAndBoot(), 0);
    ObjectInWorld(m);
    // The boot and bind events are dropped here, so the list below begins with the first frame.
    Events().clear();
    AI_fn_vFrameAI();
    AI_fn_vFrameAI();
    std::vector<u32> order;
    for (const auto& e : Events())
        order.push_back(e[0]);
    EXPECT_EQ(order, (std::vector<u32>{AI_C_ulEventFrame, AI_C_ulEventExecute, AI_C_ulEventFrame,
                                       AI_C_ulEventExecute}));
    // The track ran its state 0, fresh, with no state value.
    const std::vector<u32>& run = Events()[1];
    EXPECT_EQ(run[1], 0x100u);
    EXPECT_EQ(run[2], 0u);
    EXPECT_EQ(run[3], 0x100u);
    EXPECT_EQ(run[4], 0xFFFFFFFFu);
}

TEST_F(AiModule, AWorldChangeBootsAndBindsAgain)
{
    AddModel(0x100, OneStateModel());
    Open();
    AI_st_Model* m = Loaded(0x100);
    Put("AI_PC_F.DLL");
    ASSERT_EQ(SearchAndBoot(), 0);
    // The pointer is cleared by hand, so finding it set after the world change proves a new bind
    // and not a leftover.
    m->m_pBehaviour = nullptr;
    AI_fn_vReinitAI(1);
    // One boot comes from SearchAndBoot and one from the world change. The bind events double in
    // the same way.
    EXPECT_EQ(EventsOf(AI_C_ulEventBoot).size(), 2u);
    EXPECT_EQ(EventsOf(AI_C_ulEventBind), (std::vector<u32>{0x100, 0x100}));
    EXPECT_NE(m->m_pBehaviour, nullptr);
    EXPECT_EQ(AI_g_ucCompiledMode, 1);
}

TEST_F(AiModule, UnloadingNullsEveryBehaviourReleasesTheInterfaceAndClosesTheLibrary)
{
    AddModel(0x100, OneStateModel());
    AddModel(0x101, OneStateModel());
    Open();
    AI_st_Model* a = Loaded(0x100);
    AI_st_Model* b = Loaded(0x101);
    Put("AI_PC_F.DLL");
    ASSERT_EQ(SearchAndBoot(), 0);
    ASSERT_TRUE(ModuleMapped());
    AI_fn_vFreeAIDll();
    // Behaviours come from the module, so a pointer kept past the unload would lead into memory
    // that is no longer mapped.
    EXPECT_EQ(a->m_pBehaviour, nullptr);
    EXPECT_EQ(b->m_pBehaviour, nullptr);
    EXPECT_EQ(AI_g_ucCompiledMode, 0);
    // The module itself reports this event, so the release has to happen while the library is
    // still mapped.
    EXPECT_EQ(EventsOf(AI_C_ulEventRelease).size(), 1u);
    EXPECT_FALSE(ModuleMapped());
    // A later world change has no module to boot.
    AI_fn_vReinitAI(1);
    EXPECT_EQ(EventsOf(AI_C_ulEventBoot).size(), 1u);
}

// An entry that answers no interface would leave every track without a
// behaviour object: the module goes and the interpreter stays.
TEST_F(AiModule, AnEntryWithoutInterfaceLeavesInterpreterMode)
{
    AddModel(0x100, OneStateModel());
    Open();
    AI_st_Model* m = Loaded(0x100);
    Put("AI_PC_F.DLL", KOVA_AI_NULL_MODULE);
    // The result is 0 although no module stays: the file loaded and its entry ran, as the boot
    // event shows. Whether compiled code is in use has to be read from AI_g_ucCompiledMode or
    // AI_fn_bModuleBooted, not from this value.
    EXPECT_EQ(SearchAndBoot(), 0);
    EXPECT_EQ(EventsOf(AI_C_ulEventBoot).size(), 1u);
    EXPECT_EQ(AI_g_ucCompiledMode, 0);
    EXPECT_FALSE(AI_fn_bModuleBooted());
    EXPECT_EQ(AI_fn_ucModuleLetter(), 0);
    EXPECT_EQ(m->m_pBehaviour, nullptr);
    EXPECT_FALSE(ModuleMapped());
    // The entry gave no interface, so there is nothing to release.
    EXPECT_TRUE(EventsOf(AI_C_ulEventRelease).empty());
}

// The game's module as the build makes it, booted where the arena's range is
// mapped only as it fills (as under a memory limit): its low block is taken
// from the slots below 2 GB from the top down, and the highest of them is
// left free inside the arena's range.
class AiGameModule : public AiModule {
protected:
    // Slots lie 16 MB apart, and the hole opened at one of them is 1 MB.
    static constexpr uintptr_t kSlot = 0x01000000;
    static constexpr size_t kBlock = 1u << 20;

    void SetUp() override
    {
        AiModule::SetUp();
        m_stArena = Trov::GetArenaInfo();
        ASSERT_NE(m_stArena.m_ulBase, 0u);
        // Far above what the arena has filled, so that nothing of the test
        // grows into it.
        const uintptr_t ulFilled = m_stArena.m_ulBase + m_stArena.m_ulCommitted + (uintptr_t(256) << 20);
        for (uintptr_t at = 0x80000000u - kSlot; at >= kSlot && !m_ulHole; at -= kSlot)
            if (at >= ulFilled && at + kBlock <= m_stArena.m_ulBase + m_stArena.m_ulReserved)
                m_ulHole = at;
        ASSERT_NE(m_ulHole, 0u) << "no slot of the module's lies in the arena's range";
        // The slot now looks free to anyone who tries the address, though it still belongs to the
        // arena's range. A module placed there could collide with the arena as it grows.
        ASSERT_EQ(::munmap(reinterpret_cast<void*>(m_ulHole), kBlock), 0);
        Put("AI_PC_F.DLL", KOVA_SAMPLE_AI_MODULE);
    }
    void TearDown() override
    {
        // The base closes the AI and unmaps the module before the range is restored.
        // MAP_FIXED_NOREPLACE fails if anything still lies there instead of replacing it, so the
        // check below also shows that the hole was left empty. A fatal failure in SetUp still
        // leads here, hence the test for zero.
        AiModule::TearDown();
        // The range is the arena's again.
        if (m_ulHole)
            EXPECT_EQ(::mmap(reinterpret_cast<void*>(m_ulHole), kBlock, PROT_NONE,
                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE, -1, 0),
                      reinterpret_cast<void*>(m_ulHole));
    }
    // An area the loaded module names through one of its entries.
    static std::pair<uintptr_t, u32> Area(const char* szEntry)
    {
        std::string strName;
        dl_iterate_phdr(
            [](dl_phdr_info* info, size_t, void* p) {
                if (info->dlpi_name && std::strncmp(info->dlpi_name, "/proc/self/fd/", 14) == 0)
                    *static_cast<std::string*>(p) = info->dlpi_name;
                return 0;
            },
            &strName);
        // RTLD_NOLOAD gives a handle only to what is already mapped, so no second copy comes in.
        // It does add a reference, which the dlclose below drops; otherwise the engine's own
        // unload would leave the module mapped.
        void* h = strName.empty() ? nullptr : dlopen(strName.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (!h)
            return {0, 0};
        // Both stay zero if the module has no such entry, and the callers take a zero address for
        // failure.
        u32 ulFirst = 0, ulBytes = 0;
        if (auto pfn = reinterpret_cast<void (*)(u32*, u32*)>(dlsym(h, szEntry)))
            pfn(&ulFirst, &ulBytes);
        dlclose(h);
        return {ulFirst, ulBytes};
    }
    // Two half-open ranges overlap when each starts before the other ends. With an arena from
    // 0x10000000 to 0x70000000, an area of 0x2000 bytes at 0x6FFFF000 overlaps it, and one that
    // starts at 0x70000000 does not.
    bool InArenaRange(std::pair<uintptr_t, u32> area) const
    {
        return area.first < m_stArena.m_ulBase + m_stArena.m_ulReserved && m_stArena.m_ulBase < area.first + area.second;
    }

    Trov::ArenaInfo m_stArena{};
    uintptr_t m_ulHole = 0;
};

TEST_F(AiGameModule, ItsAreasLieOutsideTheArenasRangeAndTheEngineTakesThem)
{
    ASSERT_EQ(SearchAndBoot(), 0);
    ASSERT_TRUE(AI_fn_bModuleBooted());
    EXPECT_EQ(AI_g_ucCompiledMode, 1);
    for (const char* szEntry : {"AI_TextArea", "AI_DataArea"}) {
        SCOPED_TRACE(szEntry);
        const auto area = Area(szEntry);
        // Area answers zeros when it finds nothing, and a zero area would pass for one outside the
        // arena, so this check has to come first.
        ASSERT_NE(area.first, 0u);
        EXPECT_FALSE(InArenaRange(area)) << std::hex << area.first << " in " << m_stArena.m_ulBase << " + "
                                         << m_stArena.m_ulReserved;
    }
    const auto texts = Area("AI_TextArea");
    const auto data = Area("AI_DataArea");
    EXPECT_TRUE(AI_fn_bInScriptTexts(reinterpret_cast<const void*>(texts.first)));
    EXPECT_TRUE(AI_fn_bInModuleData(reinterpret_cast<const void*>(data.first), data.second));
}

// A module whose area the engine cannot take would have every call of its
// scripts refused: it is unloaded with a line, and the game runs interpreted.
TEST_F(AiGameModule, AModuleWhoseAreaIsRefusedIsUnloadedAndTheGameRunsInterpreted)
{
    ASSERT_EQ(SearchAndBoot(), 0);
    ASSERT_TRUE(AI_fn_bModuleBooted());
    const auto data = Area("AI_DataArea");
    ASSERT_NE(data.first, 0u);
    // mprotect needs a start on a page boundary, so the address is rounded down to 4096 and the
    // length grows by the same amount. An area of 0x100 bytes at 0x7F003010 gives the page
    // 0x7F003000 and a length of 0x110.
    const uintptr_t ulPage = data.first & ~uintptr_t(4095);
    ASSERT_EQ(::mprotect(reinterpret_cast<void*>(ulPage), data.first + data.second - ulPage, PROT_READ), 0);
    // The log starts after the first boot, so it counts only what the world change says.
    ErrorLog log(Trov::LogError | Trov::LogInfo);
    // The module was accepted at the first boot. The world change boots it again, and this time
    // its data area is read-only and is refused.
    AI_fn_vReinitAI(1);
    EXPECT_FALSE(AI_fn_bModuleBooted());
    EXPECT_EQ(AI_g_ucCompiledMode, 0);
    EXPECT_FALSE(ModuleMapped());
    // The area accepted at the first boot must be forgotten too, since its addresses no longer
    // belong to a module.
    EXPECT_FALSE(AI_fn_bInModuleData(reinterpret_cast<const void*>(data.first), 1));
    EXPECT_EQ(log.Count("a page of it cannot be written"), 1u);
    EXPECT_EQ(log.Count("AI module AI_PC_F.DLL is unloaded; AI code runs interpreted"), 1u);
}

}  // namespace
}  // namespace kova_test
