#pragma once
// The physics engine functions as scripts reach them: a started physics
// module, an AI context whose target is an object with a body component
// made live, the functions called by id through the registration list, and
// the queue's stored commands read back.
#include "engine/ai/ai_arrays.h"
#include "engine/ai/ai_context.h"
#include "engine/ai/functions/ai_function_call.h"
#include "trov/core/trov_memory.h"
#include "engine/physics/phy_command_queue.h"
#include "tests/engine/physics/phy_component_fixture.h"
#include "trov/core/trov_cell.h"

#include <bit>
#include <memory>
#include <utility>

class AiPhysicsTest : public PhysicsComponentTest {
protected:
    void SetUp() override
    {
        PhysicsComponentTest::SetUp();
        m_bOwnArrays = !AI_g_pstArrayTable && AI_fn_bCreateArrayTable();
        m_pContext = std::make_unique<AI_st_Context>();
        m_pPrevious = AI_g_pstContext;
        AI_g_pstContext = m_pContext.get();
    }
    void TearDown() override
    {
        AI_g_pstContext = m_pPrevious;
        for (void* p : m_apBlocks)
            ENG_fn_vAlignedFree16(p);
        PhysicsComponentTest::TearDown();
        if (m_bOwnArrays)
            AI_fn_vFreeArrayTable();
    }

    static u32 Call(u16 uwId, std::vector<u32> aulCells = {}, void* pResult = nullptr)
    {
        return kova_test::CallEngineFunction(uwId, std::move(aulCells), pResult);
    }
    static u32 F(f32 f) { return std::bit_cast<u32>(f); }
    static f32 AsFloat(u32 ul) { return std::bit_cast<f32>(ul); }
    // A vector cell: engine memory, which cells reach.
    u32 V(f32 x, f32 y, f32 z)
    {
        auto* p = static_cast<MTH_st_Vector3*>(ENG_fn_pAlignedAlloc16(sizeof(MTH_st_Vector3)));
        *p = {x, y, z};
        m_apBlocks.push_back(p);
        return Trov::PointerToCell(p);
    }

    void Target(GAO_st_GameObject* o) { m_pContext->m_pstTargetObject = o; }

    // The target: an object with n live bodies (entry flags as given: 0x12
    // moving with gravity), and joints of the types given between body 0
    // and body 1, and empty slots for shapes; the settings of the
    // instantiation applied.
    PHY_st_Component* Bodies(u8 n, u8 ucFlags = 0x12, std::vector<u8> aucJoints = {}, u8 ucShapes = 0)
    {
        GAO_st_GameObject* o = Object(0, 0, 10);
        PHY_st_Description* d = Description({{n, ucShapes, u8(aucJoints.size())}});
        for (u32 i = 0; i < n; ++i)
            d->m_pstConfigurations[0].m_pstBodies[i].m_ucFlags = ucFlags;
        for (size_t j = 0; j < aucJoints.size(); ++j) {
            PHY_st_JointEntry& e = d->m_pstConfigurations[0].m_pstJoints[j];
            e.m_ucType = aucJoints[j];
            e.m_ucBodyA = 0;
            e.m_ucBodyB = 1;
        }
        PHY_st_Component* p = Attach(o, d);
        PHY_fn_vInstantiateConfiguration(d, &p->m_stInstances, 0, o);
        Defer(false);
        PHY_fn_vReplayCommands();
        Target(o);
        return p;
    }
    static NxActor* ActorOf(PHY_st_Component* p, u32 i) { return p->m_stInstances.m_ppBodies[i]->m_pActor; }

    std::unique_ptr<AI_st_Context> m_pContext;
    AI_st_Context* m_pPrevious = nullptr;
    std::vector<void*> m_apBlocks;
    bool m_bOwnArrays = false;
};
