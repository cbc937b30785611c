#include "ExternLibs/kelst/Include/Common/kelst/interpolationtables.h"

#include "ExternLibs/kelst/Include/Common/kelst/assertmanager.h"

namespace kelst {

Float32* InterpolationTables::GetTable(UInt32 curve)
{
    return curve > E_LINEAR && curve < NB_CURVES ? m_tables[curve] : nullptr;
}

Float32 InterpolationTables::Interpolate(Float32 a, Float32 b, const InterpolationRecord& record) const
{
    const UInt32 tableIndex = record.m_curve;
    if (tableIndex == E_LINEAR)
        return a + record.m_position * (b - a);
    KELST_ASSERT("interpolationtables", tableIndex != E_NONE);
    if (tableIndex == E_NONE || tableIndex >= NB_CURVES)
        return a;
    const Float32 scaled = record.m_position * Float32(TABLE_SIZE);
    // A position of 1 or more takes the last entry, a negative one the first.
    UInt32 index = scaled <= 0.0f ? 0u : UInt32(scaled);
    if (index >= TABLE_SIZE)
        index = TABLE_SIZE - 1;
    return a + m_tables[tableIndex][index] * (b - a);
}

}  // namespace kelst
