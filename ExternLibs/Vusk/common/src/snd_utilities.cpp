#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_utilities.h"

#include <cmath>
#include <numbers>

namespace {

struct ArcTanEntry {
    f32 m_fTurns;
    f32 m_fTangent;
};

// {degree / 360, tan(degree)} for 0 .. 90 degrees; 90 has no finite tangent.
struct ArcTanTable {
    ArcTanTable()
    {
        for (u32 i = 0; i <= 90; ++i) {
            m_ast[i].m_fTurns = static_cast<f32>(i) / 360.0f;
            m_ast[i].m_fTangent =
                i == 90 ? HUGE_VALF : static_cast<f32>(std::tan(static_cast<f64>(i) * std::numbers::pi / 180.0));
        }
    }
    ArcTanEntry m_ast[91];
};

const ArcTanTable& GetArcTanTable()
{
    static const ArcTanTable s_table;
    return s_table;
}

}  // namespace

f32 SND_fn_fArcTanTurns(f32 x)
{
    const f32 fAbs = std::fabs(x);
    if (!(fAbs > 0.0f))
        return 0.0f;  // 0, and NaN
    const ArcTanEntry* pTable = GetArcTanTable().m_ast;
    // The first degree from 1 whose tangent reaches |x|.
    u32 ulLow = 1, ulHigh = 90;
    while (ulLow < ulHigh) {
        const u32 ulMid = (ulLow + ulHigh) / 2;
        if (pTable[ulMid].m_fTangent >= fAbs)
            ulHigh = ulMid;
        else
            ulLow = ulMid + 1;
    }
    return x < 0.0f ? -pTable[ulLow].m_fTurns : pTable[ulLow].m_fTurns;
}

u32 SND_fn_ulMakeSndDataId(u32 ulEditorId)
{
    return (ulEditorId & 0x0FFFFFFF) + 0x30000000;
}
