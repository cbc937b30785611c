#pragma once
// The live-slot bitmap of a system's pool and its child systems (internal to
// the particle-system files).
#include "engine/effects/par_system.h"

namespace par_detail {

inline bool IsLive(const u32* pulBits, s32 i)
{
    return (pulBits[u32(i) >> 5] >> (u32(i) & 31u)) & 1u;
}

inline void SetLive(u32* pulBits, s32 i, bool bLive)
{
    if (bLive)
        pulBits[u32(i) >> 5] |= 1u << (u32(i) & 31u);
    else
        pulBits[u32(i) >> 5] &= ~(1u << (u32(i) & 31u));
}

// Words of a bitmap for a capacity: (capacity / 32) + 1.
inline u32 BitWords(s32 lCapacity)
{
    return u32(lCapacity) / 32u + 1u;
}

// The system behind a child slot's reference, or null.
inline PAR_cl_ParticleSystemInstance* ChildSystem(const PAR_cl_ParticleSystemInstance* s, u32 ulSlot)
{
    const PAR_st_GeneratorRef* pstRef = s->m_apst_Children[ulSlot];
    return pstRef ? pstRef->m_po_System : nullptr;
}

// Each used child slot whose generator slot has a child and whose reference
// has a system: fn(child system, its emitter offset).
template <class Fn>
void ForUsedChildren(const PAR_cl_ParticleSystemInstance* s, const PAR_st_Generator* g,
                     const PAR_st_Vector4* pstOffset, Fn&& fn)
{
    const u32 ulSlots = g->m_ulChildSlots < PAR_C_ulChildSlots ? g->m_ulChildSlots : PAR_C_ulChildSlots;
    for (u32 i = 0; i < ulSlots; ++i) {
        const PAR_st_ChildSlot& stSlot = g->m_ast_Children[i];
        PAR_cl_ParticleSystemInstance* c = ChildSystem(s, i);
        if (stSlot.m_pst_Child && c)
            fn(c, PAR_fn_stChildOffset(s, stSlot, pstOffset));
    }
}

}  // namespace par_detail
