#pragma once
// Fixture of the animation engine-function tests: the animation module and
// joint control started, an AI context whose current object is an animated
// body (tests/engine/animation/actor_fixture.h) holding a list of items 100
// to 107, and calls through the registration list. Items 100 to 106 are 31
// frames long; 107 is one frame long; 105 lost its frames (count 0).
#include "engine/ai/ai_context.h"
#include "engine/ai/functions/ai_function_call.h"
#include "engine/animation/ani_graph.h"
#include "engine/animation/ani_requests.h"
#include "engine/animation/ani_module.h"
#include "tests/engine/animation/actor_fixture.h"
#include "tests/engine/animation/mem_animation.h"
#include "trov/core/trov_cell.h"

#include <bit>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace kova_test {

class AnimatedObjectTest : public ActorTest {
protected:
    static constexpr u16 kFirst = 100;
    static constexpr u32 kItems = 8;
    static constexpr u16 kOneFrame = 107;
    static constexpr u16 kNoFrames = 105;

    void SetUp() override
    {
        ActorTest::SetUp();
        m_pContext = std::make_unique<AI_st_Context>();
        m_pPrevious = AI_g_pstContext;
        AI_g_pstContext = m_pContext.get();
        for (u32 i = 0; i < kItems; ++i) {
            const bool oneFrame = kFirst + i == kOneFrame;
            m_Items.push_back(std::make_unique<MemSet>(
                std::vector<MemSet::Entry>{{oneFrame ? m_Still.get() : m_Animation.get(), 1, 255}},
                u16(oneFrame ? 1 : kFirst + i == kNoFrames ? 0 : 31)));
            ANI_fn_pstSetEntries(m_Items.back()->get())[0].m_ucValue = 30;
            m_Items.back()->get()->m_ucSetByte = ANI_C_ucNoEntry;  // no next item
        }
        m_List = MakeList(kFirst, m_Items);
        m_pBody = New();
        Target(&m_pBody->o);
        A()->m_pAnimList = List(m_List);
    }
    void TearDown() override
    {
        for (Body* b : m_Arena) {
            ANI_fn_vDetachActor(b->a());
            b->~Body();
            ENG_fn_vAlignedFree16(b);
        }
        AI_g_pstContext = m_pPrevious;
        ActorTest::TearDown();
    }

    // A body in storage a cell can name.
    Body* New(u32 bones = 0, u32 elements = 0)
    {
        void* p = ENG_fn_pAlignedAlloc16(sizeof(Body));
        m_Arena.push_back(new (p) Body(bones, elements));
        return m_Arena.back();
    }
    // A body whose object has no actor.
    Body* NewWithoutActor()
    {
        Body* b = New();
        ANI_fn_vReleaseActor(b->o.m_pstActor);
        b->o.m_pstActor = nullptr;
        b->o.m_ulIdentityFlags &= ~GAO_C_ulActor;
        return b;
    }
    void Target(GAO_st_GameObject* o) { m_pContext->m_pstTargetObject = o; }

    // A list of the items from the first index on; the test's, never released
    // to nothing.
    static std::vector<u8> MakeList(u16 uwFirst, const std::vector<std::unique_ptr<MemSet>>& items)
    {
        std::vector<u8> v(sizeof(ANI_st_AnimList) + items.size() * sizeof(ANI_st_AnimSet*));
        auto* list = reinterpret_cast<ANI_st_AnimList*>(v.data());
        *list = {};
        list->m_uwRefCount = 1000;
        list->m_uwValue = uwFirst;
        list->m_ucItemCount = u8(items.size());
        list->m_ucListByte = ANI_C_ucNoEntry;
        for (size_t i = 0; i < items.size(); ++i)
            ANI_fn_ppstListItems(list)[i] = items[i]->get();
        return v;
    }
    static ANI_st_AnimList* List(std::vector<u8>& v) { return reinterpret_cast<ANI_st_AnimList*>(v.data()); }

    static u32 Call(u16 uwId, std::vector<u32> aulCells = {}, void* pResult = nullptr)
    {
        return CallEngineFunction(uwId, std::move(aulCells), pResult);
    }
    static f32 CallF(u16 uwId, std::vector<u32> aulCells = {}) { return std::bit_cast<f32>(Call(uwId, std::move(aulCells))); }
    static u32 F(f32 f) { return std::bit_cast<u32>(f); }
    static u32 Cell(const void* p) { return Trov::PointerToCell(p); }
    // A vector cell: static storage, below 4 GB; the last eight stay valid.
    static u32 V(f32 x, f32 y, f32 z)
    {
        static MTH_st_Vector3 pool[8];
        static u32 next = 0;
        MTH_st_Vector3* v = &pool[next++ % 8];
        *v = {x, y, z};
        return Cell(v);
    }

    ANI_st_Actor* A() { return m_pBody->a(); }
    ANI_st_GraphBinding* B() { return &A()->m_stGraphBinding; }
    static const ANI_st_RequestContext* C() { return ANI_fn_pstGetRequestContext(); }
    static u16 Slot(u32 l, u32 s) { return C()->m_auwSlots[l * 5 + s]; }
    u32 SlotItem(u32 l, u32 s) { return ANI_fn_ulGetNodeAnimation(Slot(l, s), B()); }
    f32 SlotLink(u32 l, u32 s) { return ANI_fn_fGetGraphVariable(B(), C()->m_auwSlotLinks[l * 5 + s]); }
    f32 RootLink(u32 l) { return ANI_fn_fGetGraphVariable(B(), C()->m_auwLayerLinks[l]); }
    const ANI_st_ChannelState& State(u16 node)
    {
        const u8 p = ANI_fn_ucFindNodePosition(ANI_fn_pGetTemplate(B()->m_hGraph), node);
        return ENG_fn_pArrayData<ANI_st_ChannelState>(&B()->m_stStates)[p];
    }

    std::unique_ptr<AI_st_Context> m_pContext;
    AI_st_Context* m_pPrevious = nullptr;
    MemAnimation m_Animation{31, {}};
    MemAnimation m_Still{1, {}};
    std::vector<std::unique_ptr<MemSet>> m_Items;
    std::vector<u8> m_List;
    std::vector<Body*> m_Arena;
    Body* m_pBody = nullptr;
};

}  // namespace kova_test
