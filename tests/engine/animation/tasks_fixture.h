#pragma once
// Fixture of the animation step tests: a game-object store, a world whose
// animated-object category lists the test's objects, the animation module
// started for a chosen processor count, and a stand-in for the actor update
// that records which worker updated which object. The module is connected
// first: the world makes an object's actor through it.
#include "engine/animation/ani_actor.h"
#include "engine/animation/ani_actor_update.h"
#include "engine/animation/ani_connect.h"
#include "engine/animation/ani_graph.h"
#include "engine/animation/ani_module.h"
#include "engine/animation/ani_sets.h"
#include "engine/animation/ani_tasks.h"
#include "engine/foundation/eng_processor.h"
#include "engine/graphicdxkit/ren_renderer_state.h"
#include "engine/world/gao_identity.h"
#include "engine/world/gao_store.h"
#include "engine/world/wor_categories.h"
#include "engine/world/wor_module_records.h"
#include "engine/world/wor_viewport.h"
#include "engine/world/wor_world.h"
#include "tests/engine/animation/mem_animation.h"
#include "trov/core/trov_memory.h"

#include <gtest/gtest.h>

#include <barrier>
#include <memory>
#include <thread>
#include <vector>

namespace kova_test {

// Animation (main1) and (main2) on two threads of their own, started
// together once per frame as the frame graph starts them on two workers.
class TwoMains {
public:
    explicit TwoMains(f32 dt)
    {
        for (u32 w = 0; w < 2; ++w)
            m_Threads[w] = std::thread([this, w, dt] {
                for (;;) {
                    m_Sync.arrive_and_wait();
                    if (m_bStop)
                        return;
                    ANI_fn_vTaskMain(w, dt);
                    m_Sync.arrive_and_wait();
                }
            });
    }
    // Both mains of one frame, back when both are done.
    void Run()
    {
        m_Sync.arrive_and_wait();
        m_Sync.arrive_and_wait();
    }
    ~TwoMains()
    {
        m_bStop = true;
        m_Sync.arrive_and_wait();
        for (std::thread& t : m_Threads)
            t.join();
    }

private:
    std::barrier<> m_Sync{3};
    bool m_bStop = false;
    std::thread m_Threads[2];
};

class AnimationStepTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ANI_fn_vConnect();
        GAO_fn_vInitStore();
        m_Layer = m_Node = m_Link = 0xFFFF;
    }
    void TearDown() override
    {
        ANI_fn_vSetActorUpdate(nullptr);
        ForgetWorld();
        // The fixture's stand-in bank is no bank to release; the actors then
        // go with their objects and leave their groups.
        for (GAO_st_GameObject* o : m_Objects)
            if ((o->m_ulIdentityFlags & GAO_C_ulActor) && o->m_pstActor)
                o->m_pstActor->m_pBank = nullptr;
        GAO_fn_vFreeStore();
        ANI_fn_vPurgeEmptyGroups();
        ANI_fn_vCloseModule();
        ENG_fn_vSetReportedProcessorCount(0);
        ENG_fn_vInitProcessorCount();
        ENG_fn_vFreeThreadTable();
        GAO_fn_vFreeExtendedPool();
    }

    // Starts the module as an engine with that many processors starts it;
    // the workers' updates are recorded.
    void Start(u32 processors)
    {
        ENG_fn_vSetReportedProcessorCount(processors);
        ENG_fn_vInitProcessorCount();
        ANI_fn_vInitModule();
        ASSERT_NE(ANI_fn_pstGetWorkerTable(), nullptr);
        for (auto& v : Updated())
            v.clear();
        ANI_fn_vSetActorUpdate(&Record);
    }

    // An object placed in the world and active, with an actor that has
    // something to play, listed in the world's animated-object category.
    GAO_st_GameObject* Actor()
    {
        GAO_st_GameObject* o = GAO_fn_pstNewGameObject();
        GAO_fn_lChangeIdentityFlags(o, GAO_C_ulActor | GAO_C_ulPlacement);
        o->m_ucActivityFlags |= GAO_C_ucActive;
        o->m_uwStateFlags |= GAO_C_uwState0001;
        o->m_pstActor->m_pBank = reinterpret_cast<ANI_st_Bank*>(&m_Bank);
        m_Objects.push_back(o);
        return o;
    }
    std::vector<GAO_st_GameObject*> Actors(u32 n)
    {
        std::vector<GAO_st_GameObject*> v;
        for (u32 i = 0; i < n; ++i)
            v.push_back(Actor());
        return v;
    }

    // The current world, whose animated category is the objects made so
    // far, in order, and whose one viewport in use has a camera at the
    // origin looking along y (every object starts at the origin).
    WOR_st_World* World()
    {
        ForgetWorld();
        m_World.reset(new WOR_st_World());
        WOR_g_CurrentWorld = m_World.get();
        m_Camera = {};
        m_Camera.m_stOwnTransform = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
        m_Camera.m_fFieldOfView = 2.0f;
        m_Viewport = {};
        m_Viewport.m_uwFlags = REN_C_ulViewportInUse;
        m_Viewport.m_pstCamera = &m_Camera;
        WOR_fn_ucAddViewport(m_World.get(), &m_Viewport);
        WOR_st_ObjectArray& a = m_World->m_stCategoryArray;
        a.m_ulCapacity = u32(m_Objects.size());
        m_Slots.assign(m_Objects.begin(), m_Objects.end());
        a.m_ppObjects = m_Slots.data();
        a.m_aulOffsets[GAO_C_eCategoryAnim] = 0;
        a.m_aulCounts[GAO_C_eCategoryAnim] = u32(m_Objects.size());
        return m_World.get();
    }

    void ForgetWorld()
    {
        if (!m_World)
            return;
        if (WOR_g_CurrentWorld == m_World.get())
            WOR_g_CurrentWorld = nullptr;
        ENG_fn_vArrayFree(&m_World->m_stViewports);
        ENG_fn_vArrayFree(&m_World->m_stFreeViewports);
        m_World.reset();
    }
    void PlaceCamera(f32 x, f32 y, f32 z) { m_Camera.m_stOwnTransform.m[3][0] = x, m_Camera.m_stOwnTransform.m[3][1] = y, m_Camera.m_stOwnTransform.m[3][2] = z; }

    // The actor plays a one-second item on the only animation node of a
    // layer; every actor shares the graph.
    void PlayOneSecond(GAO_st_GameObject* o)
    {
        if (m_Node == 0xFFFF) {
            m_Layer = u16(ANI_fn_lCreateNode(ANI_C_ucNodeLayer, 0));
            m_Node = u16(ANI_fn_lCreateNode(ANI_C_ucNodeAnimation, 0));
            m_Link = u16(ANI_fn_lCreateLink(m_Node, m_Layer, ANI_C_ucNoMask, 0xFFFF));
            ANI_fn_pstSetEntries(m_Item.get())[0].m_ucValue = 30;  // frames per second
        }
        ANI_st_GraphBinding* b = &o->m_pstActor->m_stGraphBinding;
        ASSERT_NE(ANI_fn_lBindGraph(b, m_Layer, 0xFFFF), ANI_C_hNoGraph);
        const ANI_st_GraphTemplate* t = ANI_fn_pGetTemplate(b->m_hGraph);
        ENG_fn_pArrayData<f32>(&b->m_stWeights)[ANI_fn_ucFindLinkPosition(t, m_Link)] = 1.0f;
        ANI_st_ChannelState& s = ENG_fn_pArrayData<ANI_st_ChannelState>(&b->m_stStates)[ANI_fn_ucFindNodePosition(t, m_Node)];
        ++m_Item.get()->m_uwRefCount;
        s.m_pstAnimation = m_Item.get();
        s.m_ulAnimationId = 0;
    }
    f32 NodeTime(GAO_st_GameObject* o)
    {
        ANI_st_GraphBinding* b = &o->m_pstActor->m_stGraphBinding;
        const u8 p = ANI_fn_ucFindNodePosition(ANI_fn_pGetTemplate(b->m_hGraph), m_Node);
        return ENG_fn_pArrayData<ANI_st_ChannelState>(&b->m_stStates)[p].m_fTime;
    }

    // A group of members led by the leader, listed in the module's groups.
    ANI_st_ActorGroup* Group(GAO_st_GameObject* leader, const std::vector<GAO_st_GameObject*>& members)
    {
        auto* g = static_cast<ANI_st_ActorGroup*>(ENG_fn_pAlignedAlloc16(sizeof(ANI_st_ActorGroup)));
        *g = {};
        g->m_pstLeader = leader;
        leader->m_pstActor->m_pGroup = g;
        leader->m_pstActor->m_uwFlags |= ANI_C_uwActorGroupLeader;
        for (GAO_st_GameObject* m : members) {
            ENG_fn_bArrayPushPointer(&g->m_stMembers, m);
            m->m_pstActor->m_pGroup = g;
        }
        ENG_fn_bArrayPushPointer(ANI_fn_pstGetActorGroups(), g);
        return g;
    }

    // Runs one frame of the four tasks, the mains one after the other.
    void Frame(f32 dt = 0.02f)
    {
        ANI_fn_vTaskBegin(m_World.get(), dt);
        ANI_fn_vTaskMain(0, dt);
        ANI_fn_vTaskMain(1, dt);
        ANI_fn_vTaskEnd();
    }

public:
    // Index of the worker whose pose work record is the given one.
    static int WorkerOf(const ANI_st_GraphEval* w)
    {
        const ANI_st_WorkerTable* t = ANI_fn_pstGetWorkerTable();
        for (int i = 0; i < 2; ++i)
            if (t->m_apstWorkers[i] && t->m_apstWorkers[i]->m_pstGraphEval == w)
                return i;
        return -1;
    }

protected:
    // The objects each worker updated, in order.
    static std::vector<GAO_st_GameObject*> (&Updated())[2]
    {
        static std::vector<GAO_st_GameObject*> s[2];
        return s;
    }
    static void Record(ANI_st_Actor* actor, f32 dt, ANI_st_GraphEval* w, GAO_st_GameObject* o)
    {
        const int i = WorkerOf(w);
        ASSERT_GE(i, 0);
        Updated()[i].push_back(o);
        ANI_fn_vUpdateActor(actor, dt, w, o);
    }

    std::vector<int> Indexes(int worker) const
    {
        std::vector<int> v;
        for (GAO_st_GameObject* o : Updated()[worker])
            for (std::size_t i = 0; i < m_Objects.size(); ++i)
                if (m_Objects[i] == o)
                    v.push_back(int(i));
        return v;
    }

    int m_Bank = 0;
    MemAnimation m_Animation{31, {}};
    MemSet m_Item{{{m_Animation.get(), 1, 255}}, 30};
    u16 m_Layer = 0xFFFF, m_Node = 0xFFFF, m_Link = 0xFFFF;
    std::vector<GAO_st_GameObject*> m_Objects;
    std::vector<void*> m_Slots;
    std::unique_ptr<WOR_st_World> m_World;
    REN_st_Camera m_Camera = {};
    REN_st_Viewport m_Viewport = {};
};

}  // namespace kova_test
