// Emitter instances' particle buffers: an effect list of many elements of
// full capacity starts without touching the records it has not yet made, and
// a record made over an earlier one's bytes starts from zero all the same.
#include "engine/effects/par_effect_list.h"
#include "tests/engine/effects/par_emitter_fixture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace kova_test {
namespace {

// Resident bytes of the process, from /proc/self/statm (0 where unreadable).
u64 ResidentBytes()
{
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f)
        return 0;
    unsigned long ulSize = 0, ulResident = 0;
    const int n = std::fscanf(f, "%lu %lu", &ulSize, &ulResident);
    std::fclose(f);
    return n == 2 ? u64(ulResident) * 4096u : 0;
}

// 48 mesh emitters of 65,535 records each ask for about 300 MB of buffers;
// starting them costs far less, as nothing is written until a particle lives.
TEST(EmitterBuffers, StartingManyFullCapacityEmittersTouchesNoRecord)
{
    constexpr u32 kElements = 48;
    PAR_st_EffectList* p = PAR_fn_pstCreateEffectList(kElements);
    ASSERT_NE(p, nullptr);
    for (u32 i = 0; i < kElements; ++i) {
        PAR_st_AttachedEffect& e = p->m_pstEntries[i];
        e.m_ulKind = PAR_C_ulElementEmitter;
        e.m_ulTag = i + 1;
        PAR_st_EmitterInstance* pst = NewResetEmitter(0x2);
        pst->m_pst_Desc->m_ucParticleKind = PAR_e_KindMeshes;
        pst->m_pst_Desc->m_uwMaxParticles = 0xFFFF;
        e.m_p_Object = pst;
    }
    const u64 ullBefore = ResidentBytes();
    u64 ullAsked = 0;
    for (u32 i = 0; i < kElements; ++i) {
        PAR_st_AttachedEffect& e = p->m_pstEntries[i];
        ASSERT_TRUE(PAR_fn_bStartStopElement(1, &e));
        const auto* pst = static_cast<const PAR_st_EmitterInstance*>(e.m_p_Object);
        ASSERT_NE(pst->m_pParticles, nullptr);
        EXPECT_EQ(pst->m_uwCapacity, 0xFFFF);
        EXPECT_EQ(pst->m_uwLiveCount, 0);
        ullAsked += pst->m_ulBufferBytes;
    }
    const u64 ullAfter = ResidentBytes();
    EXPECT_GE(ullAsked, u64(kElements) * 0xFFFF * sizeof(PAR_st_EmitterMeshParticle));
    // Filled buffers would be resident whole; AddressSanitizer's shadow of
    // them (an eighth) is all that may be.
    if (ullBefore && ullAfter) {
        EXPECT_LT(ullAfter - std::min(ullAfter, ullBefore), ullAsked / 4);
    }
    PAR_fn_vFreeEffectList(p);
}

// Whatever bytes a slot held before, a new record starts from zero in every
// field its kind does not set: an unspun mesh keeps no spin deltas.
TEST_F(EmitterTest, ARecordMadeOverOldBytesStartsFromZero)
{
    m_pstDesc->m_ucParticleKind = PAR_e_KindMeshes;
    m_pstDesc->m_uwMaxParticles = 4;
    Steady(1000.0f);
    PAR_st_EmitterInstance* e = Start();
    std::memset(e->m_pParticles, 0xA5, e->m_ulBufferBytes);
    PAR_fn_lUpdateEmitterInstance(e, 0.05f, 0);
    ASSERT_GT(e->m_uwLiveCount, 0);
    for (u32 i = 0; i < e->m_uwLiveCount; ++i) {
        const auto& r = Record<PAR_st_EmitterMeshParticle>(i);
        EXPECT_EQ(r.m_cSpinDampingDelta, 0);
        for (s8 c : r.m_acSpinKeyDelta)
            EXPECT_EQ(c, 0);
        EXPECT_EQ(r.m_ucPadA, 0);
        EXPECT_EQ(r.m_ucPadB, 0);
    }
}

}  // namespace
}  // namespace kova_test
