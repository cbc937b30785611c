#pragma once
// What the world life-cycle tests share: a fresh object store and engine
// state, worlds and objects made directly, and a recorder of the steps the
// life-cycle sequences report (from any thread, in the order they happen).
#include "engine/world/eng_state.h"
#include "engine/world/gao_identity.h"
#include "engine/world/gao_keyed_table.h"
#include "engine/world/gao_store.h"
#include "engine/world/wor_life_cycle.h"
#include "engine/world/wor_loaders.h"
#include "engine/world/wor_objects.h"
#include "engine/world/wor_world.h"
#include "tests/engine/world/token_viewports.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace life_cycle_probe {

struct Call {
    std::string m_Step;
    const void* m_pSubject;
    std::thread::id m_Thread;
};

// The steps reported to the life-cycle hook. A test may add a reaction that
// runs inside the hook, on the reporting thread, before the step goes on.
class Recorder {
public:
    static Recorder& Get()
    {
        static Recorder s;
        return s;
    }
    static void Hook(const char* szStep, const void* pSubject)
    {
        Recorder& r = Get();
        std::function<void(const Call&)> fnReaction;
        Call call{szStep, pSubject, std::this_thread::get_id()};
        {
            std::lock_guard<std::mutex> guard(r.m_oLock);
            r.m_Calls.push_back(call);
            fnReaction = r.m_fnReaction;
        }
        if (fnReaction)
            fnReaction(call);
    }
    void Start(std::function<void(const Call&)> fnReaction = nullptr)
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        m_Calls.clear();
        m_fnReaction = std::move(fnReaction);
        WOR_fn_vSetLifeCycleHook(&Recorder::Hook);
    }
    void Stop()
    {
        WOR_fn_vSetLifeCycleHook(nullptr);
        std::lock_guard<std::mutex> guard(m_oLock);
        m_fnReaction = nullptr;
    }
    std::vector<Call> Calls()
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        return m_Calls;
    }
    std::vector<std::string> Steps()
    {
        std::vector<std::string> out;
        for (const Call& c : Calls())
            out.push_back(c.m_Step);
        return out;
    }
    // Position of the first (step, subject) call, -1 when none.
    long Find(const std::string& step, const void* pSubject)
    {
        const std::vector<Call> calls = Calls();
        for (size_t i = 0; i < calls.size(); ++i)
            if (calls[i].m_Step == step && calls[i].m_pSubject == pSubject)
                return static_cast<long>(i);
        return -1;
    }
    long Count(const std::string& step)
    {
        const std::vector<Call> calls = Calls();
        return std::count_if(calls.begin(), calls.end(), [&](const Call& c) { return c.m_Step == step; });
    }

private:
    std::mutex m_oLock;
    std::vector<Call> m_Calls;
    std::function<void(const Call&)> m_fnReaction;
};

class LifeCycleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GAO_fn_vInitStore();
        GAO_fn_vSetNextPlaceholderCorner(50000.0f);
        ENG_fn_vSetEngineState(ENG_fn_pstDefaultEngineState());
        WOR_g_CurrentWorld = nullptr;
        WOR_fn_vSetViewportSeam(&kova_test::kTokenViewports);
        Recorder::Get().Start();
    }
    void TearDown() override
    {
        Recorder::Get().Stop();
        WOR_fn_vSetViewportSeam(nullptr);
        WOR_g_CurrentWorld = nullptr;
        if (ENG_st_EngineState* pState = ENG_fn_pstGetEngineState())
            ENG_fn_vReleaseEngineState(pState);
        ENG_fn_vSetEngineState(nullptr);
        WOR_fn_vClearPendingSubWorldKeys();
        GAO_fn_vFreeStore();
        GAO_fn_vFreeExtendedPool();
    }

    static Recorder& Rec() { return Recorder::Get(); }
    static ENG_st_EngineState* State() { return ENG_fn_pstGetEngineState(); }

    // A loaded world (state 3) with one reference, listed as finished.
    static WOR_st_World* World(u32 ulKind, u32 ulKey)
    {
        WOR_st_World* pWorld = WOR_fn_pstCreateWorld(ulKind);
        pWorld->m_ulWorldKey = ulKey;
        pWorld->m_uwRefCount = 1;
        pWorld->m_ulState = WOR_C_ulStateLoaded;
        ENG_st_EngineState* pState = State();
        pState->m_apstWorlds[pState->m_ulFinishedCount++] = pWorld;
        return pWorld;
    }
    // An object in the world's table of all objects, which holds its one
    // reference (as the object table's load leaves it).
    static GAO_st_GameObject* Object(WOR_st_World* pWorld, u32 ulFlags = GAO_C_ulPlacement,
                                     MTH_st_Vector3 stPosition = {1.0f, 2.0f, 3.0f})
    {
        GAO_st_GameObject* pObject = GAO_fn_pstNewGameObject();
        GAO_fn_lChangeIdentityFlags(pObject, ulFlags);
        if (MTH_st_Vector3* pPosition = GAO_fn_pstGetPosition(pObject))
            *pPosition = stPosition;
        // A loaded object's reset placement is where it was loaded.
        WOR_fn_vStorePlacementAsReset(pObject);
        pObject->m_uwRefCount = 1;
        WOR_fn_lObjectSlotAdd(&pWorld->mo_AllGameObjectTable, pObject, pObject->m_ulIdentityFlags, 0, 0);
        return pObject;
    }
    static void AddSubWorld(WOR_st_World* pWorld, WOR_st_World* pSub)
    {
        ENG_fn_bArrayPushPointer(&pWorld->m_stSubWorlds, pSub);
    }

    struct SlowBroadPhase {
        bool m_bGateReached = true;
        WOR_st_World* m_pWorld = nullptr;
        std::vector<Call> m_Calls;
    };
    // The after-load initialisation of the current world, whose broad-phase
    // registration is slow: the helper thread holds its first registration
    // until the main thread has reported the gate step. A sequence that
    // waited for the helper before that step would never let it go; the hold
    // gives up after a minute and reports the gate as not reached.
    static SlowBroadPhase RunWithSlowBroadPhase(const std::string& gate, u32 ulObjects)
    {
        SlowBroadPhase result;
        result.m_pWorld = World(WOR_C_ulMainWorld, 0x100);
        for (u32 i = 0; i < ulObjects; ++i)
            ENG_fn_bArrayPushPointer(&result.m_pWorld->m_stPendingBroadPhase, Object(result.m_pWorld));
        WOR_g_CurrentWorld = result.m_pWorld;
        const std::thread::id mainThread = std::this_thread::get_id();
        std::mutex lock;
        std::condition_variable opened;
        bool open = false;
        Recorder::Get().Start([&](const Call& c) {
            std::unique_lock<std::mutex> guard(lock);
            if (c.m_Thread == mainThread && c.m_Step == gate) {
                open = true;
                opened.notify_all();
            } else if (c.m_Thread != mainThread && c.m_Step == "COL_fn_vAddToBroadPhase") {
                if (!opened.wait_for(guard, std::chrono::minutes(1), [&] { return open; })) {
                    result.m_bGateReached = false;
                    open = true;  // held once is enough to tell
                }
            }
        });
        WOR_fn_vAfterLoadInit(nullptr);
        Recorder::Get().Stop();
        std::lock_guard<std::mutex> guard(lock);
        result.m_Calls = Recorder::Get().Calls();
        return result;
    }
    // The registration ran on the helper thread and went on past the gate;
    // the main thread went on only once the helper had updated the broad
    // phase, and the pending list is gone.
    static void ExpectRegisteredAlongside(const SlowBroadPhase& r, const std::string& gate, u32 ulObjects)
    {
        EXPECT_TRUE(r.m_bGateReached) << gate;
        const std::thread::id mainThread = std::this_thread::get_id();
        long gateAt = -1, lastAdd = -1, update = -1, discard = -1;
        u32 adds = 0;
        for (size_t i = 0; i < r.m_Calls.size(); ++i) {
            const Call& c = r.m_Calls[i];
            const long at = static_cast<long>(i);
            if (c.m_Step == gate && c.m_Thread == mainThread && gateAt < 0)
                gateAt = at;
            if (c.m_Step == "COL_fn_vAddToBroadPhase") {
                EXPECT_NE(c.m_Thread, mainThread);
                ++adds;
                lastAdd = at;
            }
            if (c.m_Step == "COL_fn_vUpdateBroadPhase")
                update = at;
            if (c.m_Step == "GUI_fn_vDiscardMenuCommands")
                discard = at;
        }
        EXPECT_EQ(adds, ulObjects);
        EXPECT_NE(gateAt, -1);
        EXPECT_LT(gateAt, lastAdd);
        EXPECT_LT(lastAdd, update);
        EXPECT_LT(update, discard);
        EXPECT_EQ(r.m_pWorld->m_stPendingBroadPhase.m_ulCount, 0u);
        EXPECT_EQ(r.m_pWorld->m_stPendingBroadPhase.m_pData, nullptr);
    }
};

}  // namespace life_cycle_probe
