#pragma once
// Fixture of the after-load update tests: a fresh game-object store and
// engine state with its match table, objects the test holds one reference to,
// and instance records as the loader leaves them. Every object must be gone
// once the test's references are dropped.
#include "engine/world/eng_state.h"
#include "engine/world/gao_identity.h"
#include "engine/world/gao_object.h"
#include "engine/world/gao_store.h"
#include "engine/world/wor_match_table.h"

#include <gtest/gtest.h>

#include <vector>

namespace kova_test {

class MatchUpdateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ENG_fn_vInitGameObjectStore();
        ENG_fn_vInitEngineState();
        ENG_fn_vSetEngineState(ENG_fn_pstDefaultEngineState());
        WOR_fn_vInitMatchTable(ENG_fn_pstGetEngineState());
        m_ulLive = GAO_fn_ulLiveObjectCount();
    }
    void TearDown() override
    {
        for (GAO_st_GameObject* o : m_Objects)
            GAO_fn_lRelease(o, 0);
        WOR_fn_vDeinitMatchTable(ENG_fn_pstGetEngineState());
        EXPECT_EQ(GAO_fn_ulLiveObjectCount(), m_ulLive) << "every object went with its references";
        if (ENG_st_EngineState* state = ENG_fn_pstGetEngineState())
            ENG_fn_vReleaseEngineState(state);
        ENG_fn_vSetEngineState(nullptr);
        ENG_fn_vCloseGameObjectStore();
    }
    GAO_st_GameObject* New(u32 ulFlags = 0x1)
    {
        GAO_st_GameObject* o = GAO_fn_pstNewGameObject();
        o->m_uwRefCount = 1;
        GAO_fn_lChangeIdentityFlags(o, ulFlags);
        m_Objects.push_back(o);
        return o;
    }
    // The instance's record, as the loader leaves it.
    WOR_st_MatchInstance* Instance(GAO_st_GameObject* pInstance, GAO_st_GameObject* pTemplate, u8 ucLod = 0)
    {
        WOR_st_MatchInstance* r = WOR_fn_pAddInstanceRecord(ENG_fn_pstGetEngineState());
        r->m_pstInstance = pInstance;
        ++pInstance->m_uwRefCount;
        r->m_pstModel = pTemplate;
        ++pTemplate->m_uwRefCount;
        r->m_ucLodIndex = ucLod;
        pInstance->m_ucActivityFlags |= GAO_C_ucNeedsUpdate;
        return r;
    }

    std::vector<GAO_st_GameObject*> m_Objects;
    u32 m_ulLive = 0;
};

}  // namespace kova_test
