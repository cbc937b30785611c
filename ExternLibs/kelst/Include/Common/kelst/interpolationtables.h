#pragma once
// The interpolator: the tables of the animation curves, one of TABLE_SIZE
// values per curve from 2 to 6 (curve 1, linear, is computed and its table
// never read; curves 7 to 15 name nothing), and the blends of one field.
// The host creates it before the first menu update.
#include "ExternLibs/kelst/Include/Common/kelst/singleton.h"

namespace kelst {

// A position between two keyframes and the curve towards the second.
struct InterpolationRecord {
    Float32 m_position;
    UInt32 m_curve;
};

class InterpolationTables : public Singleton<InterpolationTables> {
public:
    enum Curve : UInt32 { E_NONE = 0, E_LINEAR = 1, E_SQUARE = 2, E_ROOT = 3, E_SIN = 4, E_CIRCLE = 5, E_CIRCLE_DECEL = 6 };
    static constexpr UInt32 NB_CURVES = 7;
    static constexpr UInt32 TABLE_SIZE = 300;

    // Builds the six curves' tables.
    InterpolationTables();

    UInt32 GetTableSize() const { return TABLE_SIZE; }
    // Null for curve 0 and unknown curves.
    Float32* GetTable(UInt32 curve);

    // a + t (b - a) for the linear curve, a + table[trunc(t n)] (b - a) for
    // the others; integers add the product truncated toward zero and keep
    // their width (an 8-bit unsigned value wraps, which lands between a and
    // b). Curve 0 reports "tableIndex != E_NONE"; it and the curves without
    // a table answer a. A position of 1 or more takes the last entry.
    Float32 Interpolate(Float32 a, Float32 b, const InterpolationRecord& record) const;
    Int16 Interpolate(Int16 a, Int16 b, const InterpolationRecord& record) const;
    UInt8 Interpolate(UInt8 a, UInt8 b, const InterpolationRecord& record) const;
    Int8 Interpolate(Int8 a, Int8 b, const InterpolationRecord& record) const;
    // Each of the four bytes as an 8-bit unsigned value.
    UInt32 InterpolateColor(UInt32 a, UInt32 b, const InterpolationRecord& record) const;

private:
    // The weight of b at the record's position; false for a curve without
    // one.
    bool GetWeight(const InterpolationRecord& record, Float32* weight) const;
    Int32 InterpolateInteger(Int32 a, Int32 b, const InterpolationRecord& record) const;

    Float32 m_tables[NB_CURVES][TABLE_SIZE] = {};
};

}  // namespace kelst
