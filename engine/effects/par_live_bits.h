#pragma once
// The live-slot bitmap of a system's pool and its child systems (internal to
// the particle-system files).
#include "engine/effects/par_particle.h"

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

}  // namespace par_detail
