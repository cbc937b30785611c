#pragma once
// Calls an engine function as a script does: found by its id in the
// registration list, its arguments in six cells.
#include "engine/ai/ai_function_table.h"
#include "engine/ai/functions/ai_function_list.h"

#include <gtest/gtest.h>

#include <vector>

namespace kova_test {

inline u32 CallEngineFunction(u16 uwId, std::vector<u32> aulCells = {}, void* pResult = nullptr)
{
    u32 n = 0;
    const AI_st_EngineFunctionPair* p = AI_fn_pstGetEngineFunctionList(&n);
    for (u32 i = 0; i < n; ++i)
        if (p[i].m_uwId == uwId) {
            aulCells.resize(6);
            return p[i].m_pfnFunction(pResult, aulCells.data());
        }
    ADD_FAILURE() << "no function " << uwId;
    return 0;
}

// Whether the call node refuses the cells, as it does before it calls.
inline bool CallNodeRefuses(u16 uwId, std::vector<u32> aulCells)
{
    u32 n = 0;
    const AI_st_EngineFunctionPair* p = AI_fn_pstGetEngineFunctionList(&n);
    aulCells.resize(6);
    for (u32 i = 0; i < n; ++i)
        if (p[i].m_uwId == uwId)
            return AI_fn_lRefusedCell(p[i].m_stKinds, aulCells.data()) >= 0;
    ADD_FAILURE() << "no function " << uwId;
    return false;
}

}  // namespace kova_test
