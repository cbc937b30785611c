/*
 * Lets tests make world-change requests against an engine state built by hand, without reading
 * worlds through the loader. SetUp installs the recorder's hooks, opens the file and only then
 * sets up the state and its key list, so Place can look up keys and add worlds. When a test runs
 * the service, each hook notes its call in static lists instead of doing the work. TearDown cuts
 * the links between the placed worlds before the state is released.
 */
#pragma once
// Fixture of the world-change request tests: a big file whose keys name
// worlds (type 24050) and a texture (type 20705), world records placed as the
// loaded objects of those keys in chosen states, an engine state with a key
// list, and the sequences the service calls replaced by a recorder.
#include "engine/foundation/loa_big_fixture.h"
#include "engine/world/eng_state.h"
#include "engine/world/wor_loaders.h"
#include "engine/world/wor_requests.h"
#include "engine/world/wor_shader_groups.h"
#include "engine/world/wor_world.h"
#include "tests/engine/world/token_viewports.h"
#include "tools/lib/world_writer.h"
#include "trov/core/trov_memory.h"

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace kova_test {

// Keys of the big file. The first three are in the key list (groups 0 to 2).
constexpr u32 kMainA = 0x100;
constexpr u32 kMainB = 0x200;
constexpr u32 kIncludable = 0x300;
constexpr u32 kIncludable2 = 0x310;
// This key and the next have world entries in the file but no place in the default key list, and
// no object until a test loads or places one.
constexpr u32 kUnloaded = 0x400;
constexpr u32 kUnloaded2 = 0x410;
constexpr u32 kTexture = 0x500;
// Has no entry in the file, unlike the texture key, which exists but has the wrong type. The two
// lead to different result codes.
constexpr u32 kAbsent = 0x999;
constexpr u16 kTypeTexture = 20705;

// One recorded call of the service's sequences.
struct RequestCall {
    std::string m_Name;
    const void* m_pFirst = nullptr;
    const void* m_pSecond = nullptr;
    u32 m_ulValue0 = 0;
    u32 m_ulValue1 = 0;
    bool m_bProfiler = false;
    bool operator==(const RequestCall&) const = default;
};

inline void PrintTo(const RequestCall& c, std::ostream* os)
{
    *os << "{" << c.m_Name << ", " << c.m_pFirst << ", " << c.m_pSecond << ", " << c.m_ulValue0 << ", "
        << c.m_ulValue1 << (c.m_bProfiler ? ", profiler}" : "}");
}

// The hooks are lambdas without captures, so all they record or consult has to be static. It
// therefore carries over between tests, and SetUp resets it.
struct RequestRecorder {
    static std::vector<RequestCall>& Calls()
    {
        static std::vector<RequestCall> s;
        return s;
    }
    // Cache slot at which CreatePendingShaders answers -1 (the group's end).
    static u32& ShaderSlots()
    {
        static u32 s = 1;
        return s;
    }
    static void Add(const char* name, const void* first = nullptr, const void* second = nullptr, u32 v0 = 0,
                    u32 v1 = 0, bool profiler = false)
    {
        Calls().push_back(RequestCall{name, first, second, v0, v1, profiler});
    }
    static std::vector<std::string> Names()
    {
        std::vector<std::string> names;
        for (const RequestCall& c : Calls())
            names.push_back(c.m_Name);
        return names;
    }
    static u32 Count(const char* name)
    {
        u32 n = 0;
        // The comparison counts as 1 or 0, so the sum is the number of calls with this name.
        for (const RequestCall& c : Calls())
            n += c.m_Name == name;
        return n;
    }

    static WOR_st_RequestCalls Hooks()
    {
        WOR_st_RequestCalls h{};
        h.m_pfnFreeWorld = [](WOR_st_World* w, PRF_st_Profiler* p, u8 reset, u8 keep) {
            Add("FreeWorld", w, nullptr, reset, keep, p != nullptr);
        };
        h.m_pfnAfterLoadInit = [](PRF_st_Profiler* p) {
            // Notes the current world at the moment of the call, which shows whether the switch
            // had already happened by then.
            Add("AfterLoadInit", WOR_g_CurrentWorld, nullptr, 0, 0, p != nullptr);
        };
        h.m_pfnAddIncludedWorld = [](WOR_st_World* w, WOR_st_World* inc, u8 active, u8 deferred) -> s32 {
            Add("AddIncludedWorld", w, inc, active, deferred);
            return 0;
        };
        h.m_pfnRemoveIncludedWorld = [](WOR_st_World* w, WOR_st_World* inc) { Add("RemoveIncludedWorld", w, inc); };
        h.m_pfnReinitializeWorldState = [](WOR_st_World* w, u32 arg, u8 flag) {
            Add("ReinitializeWorldState", w, nullptr, arg, flag);
        };
        h.m_pfnDeinitMatchTable = [](ENG_st_EngineState*) { Add("DeinitMatchTable"); };
        h.m_pfnNextLoadTracker = [] { Add("NextLoadTracker"); };
        h.m_pfnWaitForAllLoads = [] { Add("WaitForAllLoads"); };
        h.m_pfnCreatePendingShaders = [](u32 start, u8 group, u32 count) -> s32 {
            Add("CreatePendingShaders", nullptr, nullptr, start, group);
            EXPECT_EQ(count, 1u);
            // Answers the next slot, or -1 once the group is through. With the default of 1 slot,
            // start 0 gives -1 at once; with 3 slots the answers are 1, 2 and -1.
            return start + 1 < ShaderSlots() ? s32(start + 1) : -1;
        };
        h.m_pfnReleaseGroupShaders = [](GDRV_cl_Driver*, u8 group) {
            Add("ReleaseGroupShaders", nullptr, nullptr, group);
        };
        h.m_pfnSetCurrentWorldGroup = [](s32 group) {
            Add("SetCurrentWorldGroup", nullptr, nullptr, static_cast<u32>(group));
        };
        return h;
    }
};

class RequestTest : public BigFileTest {
protected:
    void SetUp() override
    {
        BigFileTest::SetUp();
        WOR_fn_vSetViewportSeam(&kova_test::kTokenViewports);
        ENG_fn_vInitGameObjectStore();
        ENG_fn_vInitEngineState();
        ENG_fn_vInitWorldLoaders();
        LOA_fn_vAddTypeId(kTypeTexture);
        WOR_fn_vInitShaderGroupQueues();
        RequestRecorder::Calls().clear();
        RequestRecorder::ShaderSlots() = 1;
        const WOR_st_RequestCalls hooks = RequestRecorder::Hooks();
        WOR_fn_vSetRequestCalls(&hooks);

        KovaTools::BigFileWriter w;
        for (u32 key : {kMainA, kMainB, kIncludable, kIncludable2, kUnloaded, kUnloaded2})
            w.Add(key, KovaTools::kTypeWorld, KovaTools::MakeWorld({}));
        w.Add(kTexture, kTypeTexture, KovaTools::MakeEntry(KovaTools::Bytes{1, 2, 3, 4}));
        ASSERT_TRUE(OpenMain(w));

        m_pState = ENG_fn_pstDefaultEngineState();
        ENG_fn_vSetEngineState(m_pState);
        // A key's position in the list is its group, so these three get 0, 1 and 2.
        SetKeyList({kMainA, kMainB, kIncludable});
    }
    void TearDown() override
    {
        WOR_fn_vSetRequestCalls(nullptr);
        WOR_g_CurrentWorld = nullptr;
        // The worlds were placed by hand: each goes with its own record only.
        for (WOR_st_World* w : m_Placed) {
            // The lists may name worlds that are released on their own, or one world many times
            // over. With the counts at 0 and one reference each, no world is released through
            // another.
            w->m_stIncludedWorlds.m_ulCount = 0;
            w->m_stSubWorlds.m_ulCount = 0;
            w->m_stViewports.m_ulCount = 0;
            w->m_uwRefCount = 1;
        }
        // Asks for the installed state instead of using m_pState, which is still null if SetUp
        // stopped at its ASSERT.
        if (ENG_st_EngineState* state = ENG_fn_pstGetEngineState())
            ENG_fn_vReleaseEngineState(state);
        ENG_fn_vSetEngineState(nullptr);
        WOR_fn_vClearPendingSubWorldKeys();
        WOR_fn_vCloseShaderGroupQueues();
        ENG_fn_vCloseGameObjectStore();
        WOR_fn_vSetViewportSeam(nullptr);
        BigFileTest::TearDown();
    }

public:
    // Public, like the placing helpers, because the setup functions of the code table call it from
    // outside the class. It replaces the whole list and does not check the length against the
    // array, so the keys must fit.
    void SetKeyList(const std::vector<u32>& keys)
    {
        ENG_fn_vReleaseKeyList(m_pState->m_pstKeyList);
        auto* list = static_cast<ENG_st_KeyList*>(ENG_fn_pAlignedAlloc16(sizeof(ENG_st_KeyList)));
        std::memset(list, 0, sizeof(*list));
        for (u32 key : keys)
            list->m_aulKeys[list->m_uwCount++] = key;
        m_pState->m_pstKeyList = list;
    }

    // A world record as the loaded object of its key, in the finished part
    // of the world list (or the pending part), in the given state.
    WOR_st_World* Place(u32 key, u32 kind, u32 state, bool pending = false)
    {
        WOR_st_World* w = WOR_fn_pstCreateWorld(kind);
        w->m_ulWorldKey = key;
        w->m_ulState = state;
        w->m_uwRefCount = 1;
        EXPECT_TRUE(BIG_fn_bSetLoadedObject(BIG_fn_lKeyToIndex(key), w));
        // One array holds both parts: finished worlds grow up from the front, pending ones grow
        // down from the back. The pending start is lowered before the store, so it always names
        // the first pending entry.
        if (pending)
            m_pState->m_apstWorlds[--m_pState->m_ulPendingStart] = w;
        else
            m_pState->m_apstWorlds[m_pState->m_ulFinishedCount++] = w;
        m_Placed.push_back(w);
        return w;
    }
    // A current main world A, as after the initial map.
    WOR_st_World* PlaceCurrent()
    {
        WOR_g_CurrentWorld = Place(kMainA, WOR_C_ulMainWorld, WOR_C_ulStateCurrent);
        return WOR_g_CurrentWorld;
    }
    static void Include(WOR_st_World* into, WOR_st_World* w)
    {
        ENG_fn_bArrayPushPointer(&into->m_stIncludedWorlds, w);
        // Overwrites whatever state Place was given, so a test that wants another state must set
        // it afterwards.
        w->m_ulState = WOR_C_ulStateIncluded;
    }

    ENG_st_EngineState* m_pState = nullptr;
    std::vector<WOR_st_World*> m_Placed;
};

}  // namespace kova_test
