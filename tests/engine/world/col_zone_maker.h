#pragma once
// A zone of a shape kind built in memory: its defaults, then the flags and
// the first shape floats given.
#include "engine/world/col_zone_record.h"

#include <initializer_list>

namespace kova_test {

inline COL_st_Zone MakeZone(u8 type, std::initializer_list<f32> shape, u16 flags = 0)
{
    COL_st_Zone z;
    COL_fn_vResetZone(&z);
    z.m_ucShapeType = type;
    z.m_uwFlags = flags;
    u32 i = 0;
    for (f32 f : shape)
        z.m_stShape.m_af[i++] = f;
    return z;
}

}  // namespace kova_test
