#pragma once
// Curve blocks for the curve tests, made by the animation writer's encoders
// and held in exactly sized heap blocks, so that a read past a block's data
// is an AddressSanitizer failure.
#include "engine/animation/ani_curve.h"
#include "tools/lib/animation_writer.h"

#include <cmath>
#include <memory>

namespace kova_test {

class CurveBlock {
public:
    CurveBlock(u16 format, const KovaTools::Bytes& data) : m_size(sizeof(ANI_st_Curve) + data.size())
    {
        m_bytes = std::make_unique<u8[]>(m_size);
        auto* c = reinterpret_cast<ANI_st_Curve*>(m_bytes.get());
        c->m_uwFormat = format;
        c->m_uwLength = u16(data.size());
        std::copy(data.begin(), data.end(), m_bytes.get() + sizeof(ANI_st_Curve));
    }
    const ANI_st_Curve* get() const { return reinterpret_cast<const ANI_st_Curve*>(m_bytes.get()); }
    operator const ANI_st_Curve*() const { return get(); }

private:
    std::size_t m_size;
    std::unique_ptr<u8[]> m_bytes;
};

inline MTH_st_Quaternion Q(f32 x, f32 y, f32 z, f32 w)
{
    return {x, y, z, w};
}

inline f32 Length(const MTH_st_Quaternion& q)
{
    return std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
}

}  // namespace kova_test
