#include "ExternLibs/kelst/Include/Common/kelst/interpolationtables.h"

#include <cmath>
#include <cstdint>

#include "ExternLibs/kelst/Include/Common/kelst/assertmanager.h"
#include "trov/core/trov_float_cast.h"

namespace kelst {

InterpolationTables::InterpolationTables()
{
    const Float32 n = Float32(TABLE_SIZE);
    const Float32 halfPi = 1.57079632679f;
    for (UInt32 k = 0; k < TABLE_SIZE; ++k) {
        const Float32 x = Float32(k) / n;
        m_tables[E_LINEAR][k] = x;
        m_tables[E_SQUARE][k] = x * x;
        m_tables[E_ROOT][k] = std::sqrt(x);
        m_tables[E_SIN][k] = std::sin(Float32(k) * halfPi / n);
        m_tables[E_CIRCLE][k] = std::sqrt(1.0f - (x - 1.0f) * (x - 1.0f));
    }
    // The decelerating circle mirrors the circle, so it starts just above 0.
    for (UInt32 k = 0; k < TABLE_SIZE; ++k)
        m_tables[E_CIRCLE_DECEL][k] = 1.0f - m_tables[E_CIRCLE][TABLE_SIZE - 1 - k];
}

Float32* InterpolationTables::GetTable(UInt32 curve)
{
    return curve > E_LINEAR && curve < NB_CURVES ? m_tables[curve] : nullptr;
}

bool InterpolationTables::GetWeight(const InterpolationRecord& record, Float32* weight) const
{
    const UInt32 tableIndex = record.m_curve;
    if (tableIndex == E_LINEAR) {
        *weight = record.m_position;
        return true;
    }
    KELST_ASSERT("interpolationtables", tableIndex != E_NONE);
    if (tableIndex == E_NONE || tableIndex >= NB_CURVES)
        return false;
    const Float32 scaled = record.m_position * Float32(TABLE_SIZE);
    // A position of 1 or more takes the last entry, a negative one the first.
    UInt32 index = Trov::FloatToInt<UInt32>(scaled, 0u);
    if (index >= TABLE_SIZE)
        index = TABLE_SIZE - 1;
    *weight = m_tables[tableIndex][index];
    return true;
}

Float32 InterpolationTables::Interpolate(Float32 a, Float32 b, const InterpolationRecord& record) const
{
    Float32 weight = 0.0f;
    return GetWeight(record, &weight) ? a + weight * (b - a) : a;
}

Int32 InterpolationTables::InterpolateInteger(Int32 a, Int32 b, const InterpolationRecord& record) const
{
    Float32 weight = 0.0f;
    if (!GetWeight(record, &weight))
        return a;
    // The step truncates toward zero; the ends may lie a whole Int32 range
    // apart and a curve may overshoot them, so the sum is taken in 64 bits
    // and held to what an Int32 holds.
    const std::int64_t sum = std::int64_t(a) + TruncateToInt32(weight * Float32(std::int64_t(b) - a));
    return sum > 0x7FFFFFFF ? 0x7FFFFFFF : sum < -0x7FFFFFFFLL - 1 ? -0x7FFFFFFF - 1 : Int32(sum);
}

Int16 InterpolationTables::Interpolate(Int16 a, Int16 b, const InterpolationRecord& record) const
{
    return TruncateToInt16(Float32(InterpolateInteger(a, b, record)));
}

UInt8 InterpolationTables::Interpolate(UInt8 a, UInt8 b, const InterpolationRecord& record) const
{
    // A curve past its ends stops at the type's ends instead of wrapping.
    const Int32 value = InterpolateInteger(a, b, record);
    return UInt8(value < 0 ? 0 : value > 0xFF ? 0xFF : value);
}

Int8 InterpolationTables::Interpolate(Int8 a, Int8 b, const InterpolationRecord& record) const
{
    const Int32 value = InterpolateInteger(a, b, record);
    return Int8(value < -0x80 ? -0x80 : value > 0x7F ? 0x7F : value);
}

UInt32 InterpolationTables::InterpolateColor(UInt32 a, UInt32 b, const InterpolationRecord& record) const
{
    UInt32 result = 0;
    for (UInt32 shift = 0; shift < 32; shift += 8) {
        const UInt8 from = UInt8(a >> shift);
        const UInt8 to = UInt8(b >> shift);
        result |= UInt32(Interpolate(from, to, record)) << shift;
    }
    return result;
}

}  // namespace kelst
