#pragma once
// The physics module started over an engine state with a fixture material
// list, with the runtime's call recording on; the module is connected first,
// as the world reaches an object's physics through it.
#include "engine/physics/phy_command_queue.h"
#include "engine/physics/phy_connect.h"
#include "engine/physics/phy_game_material.h"
#include "engine/physics/phy_world.h"
#include "engine/world/eng_state.h"
#include "trov/core/trov_cell.h"
#include "trov/core/trov_memory.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// Objects that commands name travel in 4-byte cells: tests make them in the
// engine's memory below 4 GB.
template <class T>
struct LowDelete {
    void operator()(T* p) const
    {
        p->~T();
        ENG_fn_vAlignedFree16(p);
    }
};
template <class T>
using LowPtr = std::unique_ptr<T, LowDelete<T>>;
template <class T, class... A>
LowPtr<T> MakeLow(A&&... args)
{
    void* p = ENG_fn_pAlignedAlloc16(sizeof(T));
    std::memset(p, 0, sizeof(T));
    return LowPtr<T>(new (p) T(std::forward<A>(args)...));
}

class PhysicsWorldTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        PHY_fn_vConnect();
        m_pState = std::make_unique<ENG_st_EngineState>();
        std::memset(m_pState.get(), 0, sizeof(ENG_st_EngineState));
        m_pState->m_pMaterialList = &m_stList;
        m_pPrevious = ENG_fn_pstGetEngineState();
        ENG_fn_vSetEngineState(m_pState.get());
        NxSetCallRecording(true);
        NxClearCallRecords();
    }
    void TearDown() override
    {
        PHY_fn_vCloseModule();
        PHY_fn_vReleaseModuleRecords();
        NxSetCallRecording(false);
        NxClearCallRecords();
        NxForceCreateFailure(false);
        ENG_fn_vSetEngineState(m_pPrevious);
    }

    // A physics material of the list (kind 0, or excluded with another kind).
    ENG_st_GameMaterial* AddMaterial(u16 uwKey, f32 fDynamic, f32 fStatic, u8 ucKind = 0)
    {
        auto p = std::make_unique<ENG_st_GameMaterial>();
        std::memset(p.get(), 0, sizeof(ENG_st_GameMaterial));
        p->m_uwKey = uwKey;
        p->m_ucKind = ucKind;
        p->m_stSurface.m_fDynamicFriction = fDynamic;
        p->m_stSurface.m_fStaticFriction = fStatic;
        m_apEntries.push_back(p.get());
        m_aoMaterials.push_back(std::move(p));
        m_stList.m_ppEntries = m_apEntries.data();
        m_stList.m_uwCount = static_cast<u16>(m_apEntries.size());
        return m_apEntries.back();
    }

    void Start() { ASSERT_TRUE(ENG_fn_vInitPhysicsModule()); }
    PHY_st_World* World() { return PHY_fn_pstGetWorld(); }
    NxScene* Scene() { return World()->m_pScene; }
    PHY_st_CommandQueue* Queue() { return PHY_fn_pstGetCommandQueue(); }

    // The recorded runtime calls of one name.
    std::vector<NxCallRecord> Calls(const char* szName)
    {
        std::vector<NxCallRecord> out;
        for (NxU32 i = 0; i < NxGetCallRecordCount(); ++i)
            if (std::string(NxGetCallRecords()[i].name) == szName)
                out.push_back(NxGetCallRecords()[i]);
        return out;
    }

    NxActor* Dynamic(const NxVec3& pos)
    {
        NxBoxShapeDesc s;
        s.dimensions = NxVec3(0.5f, 0.5f, 0.5f);
        NxBodyDesc b;
        NxActorDesc a;
        a.pushShape(&s);
        a.body = &b;
        a.density = 1.0f;
        a.globalPose.t = pos;
        return Scene()->createActor(a);
    }

    static u32 Bits(f32 f) { return std::bit_cast<u32>(f); }
    static u32 Cell(const void* p) { return Trov::PointerToCell(p); }

    // Adds a command from its words.
    s32 Add(u32 ulId, std::vector<u32> aulWords)
    {
        return PHY_fn_lAddCommand(Queue(), ulId, aulWords.data(), static_cast<u32>(aulWords.size() * 4));
    }

    ENG_st_GameMaterialList m_stList{};
    std::vector<ENG_st_GameMaterial*> m_apEntries;
    std::vector<std::unique_ptr<ENG_st_GameMaterial>> m_aoMaterials;
    std::unique_ptr<ENG_st_EngineState> m_pState;
    ENG_st_EngineState* m_pPrevious = nullptr;
};

// The module started over a fresh game-object store, with the calling thread
// in slot 0 of the engine's thread table, as the main thread is.
#include "engine/foundation/eng_processor.h"
#include "engine/world/gao_identity.h"
#include "engine/world/gao_object.h"
#include "engine/world/gao_store.h"

class PhysicsObjectsTest : public PhysicsWorldTest {
protected:
    void SetUp() override
    {
        PhysicsWorldTest::SetUp();
        GAO_fn_vInitStore();
        ENG_fn_vInitProcessorCount();
        ENG_fn_vSetThreadSlot(0);
    }
    void TearDown() override
    {
        PhysicsWorldTest::TearDown();
        GAO_fn_vFreeStore();
        GAO_fn_vFreeExtendedPool();
    }
    // An object placed at a position.
    static GAO_st_GameObject* Object(f32 x = 0, f32 y = 0, f32 z = 0)
    {
        GAO_st_GameObject* o = GAO_fn_pstNewGameObject();
        const MTH_st_Vector3 p{x, y, z};
        GAO_fn_vSetGlobalPosition(o, &p);
        return o;
    }
};
