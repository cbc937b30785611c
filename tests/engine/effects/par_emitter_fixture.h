#pragma once
// Emitter-instance tests: a description with the engine's defaults that a
// test changes, and an instance of it reset and given its buffer; both go
// with the fixture. The generator is seeded so draws can be recomputed.
#include "engine/effects/par_emitter_instance.h"
#include "engine/foundation/mth_scalar.h"
#include "trov/core/trov_memory.h"

#include <gtest/gtest.h>

namespace kova_test {

// An instance, reset, of a new description with the engine's defaults and
// the given flags; freeing the instance frees the description.
inline PAR_st_EmitterInstance* NewResetEmitter(u32 ulFlagsA)
{
    auto* d = ENG_fn_pNewZeroed16<PAR_st_EmitterDesc>();
    PAR_fn_vInitEmitterDesc(d);
    d->m_uwRefCount = 1;
    d->m_ulFlagsA = ulFlagsA;
    PAR_fn_vEmitterBounds(d);
    PAR_st_EmitterInstance* e = PAR_fn_pstCreateEmitterInstance();
    e->m_pst_Desc = d;
    PAR_fn_vResetEmitterInstance(e);
    return e;
}

class EmitterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_pstDesc = ENG_fn_pNewZeroed16<PAR_st_EmitterDesc>();
        ASSERT_NE(m_pstDesc, nullptr);
        PAR_fn_vInitEmitterDesc(m_pstDesc);
        m_pstDesc->m_uwRefCount = 1;
        MTH_fn_vSeedRandom(12345);
    }
    void TearDown() override
    {
        if (m_pstInstance)
            PAR_fn_vFreeEmitterInstance(m_pstInstance);
        else if (m_pstDesc)
            PAR_fn_vReleaseEmitterDesc(m_pstDesc);
    }
    // The instance of the description as it stands, emitting.
    PAR_st_EmitterInstance* Start()
    {
        PAR_fn_vEmitterBounds(m_pstDesc);
        m_pstInstance = PAR_fn_pstCreateEmitterInstance();
        m_pstInstance->m_pst_Desc = m_pstDesc;
        PAR_fn_vResetEmitterInstance(m_pstInstance);
        EXPECT_TRUE(PAR_fn_bAllocEmitterParticles(m_pstInstance));
        m_pstInstance->m_uwFlags |= PAR_C_uwEmitting;
        return m_pstInstance;
    }
    template <class T = PAR_st_EmitterParticle>
    T& Record(u32 i)
    {
        return *reinterpret_cast<T*>(static_cast<u8*>(m_pstInstance->m_pParticles) +
                                     i * PAR_fn_ulEmitterRecordSize(m_pstInstance));
    }
    // Continuous emission without bursts.
    void Steady(f32 fRate)
    {
        m_pstDesc->m_fEmissionRate = fRate;
        m_pstDesc->m_fBurstPeriod = m_pstDesc->m_fBurstDuration = 0.0f;
    }

    PAR_st_EmitterDesc* m_pstDesc = nullptr;
    PAR_st_EmitterInstance* m_pstInstance = nullptr;
};

}  // namespace kova_test
