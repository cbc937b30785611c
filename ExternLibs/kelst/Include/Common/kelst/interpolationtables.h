#pragma once
// The tables of the animation curves: one of TABLE_SIZE values per curve
// from 2 to 6 and for the linear curve 1, which Interpolate computes
// instead. Made with every entry 0; the host fills the curves.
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

    UInt32 GetTableSize() const { return TABLE_SIZE; }
    // Null for curve 0 and unknown curves.
    Float32* GetTable(UInt32 curve);

    // a + t (b - a) for the linear curve, a + table[t] (b - a) for the
    // others. Curve 0 and unknown curves report and answer a; a position
    // of 1 or more takes the table's last entry.
    Float32 Interpolate(Float32 a, Float32 b, const InterpolationRecord& record) const;

private:
    Float32 m_tables[NB_CURVES][TABLE_SIZE] = {};
};

}  // namespace kelst
