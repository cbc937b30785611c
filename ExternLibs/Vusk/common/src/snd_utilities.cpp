#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_utilities.h"

#include <cmath>
#include <numbers>

namespace {

struct ArcTanEntry {
    f32 m_fTurns;
    f32 m_fTangent;
};

// {degree / 360, tan(degree)} for 0 .. 90 degrees; 90's tangent is the float
// of the computed one, a very large number.
struct ArcTanTable {
    ArcTanTable()
    {
        for (u32 i = 0; i <= 90; ++i) {
            m_ast[i].m_fTurns = static_cast<f32>(i) / 360.0f;
            m_ast[i].m_fTangent =
                static_cast<f32>(std::tan(static_cast<f64>(i) * std::numbers::pi / 180.0));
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

f32 SND_fn_fTableArcTangent(f32 x)
{
    const f32 fAbs = std::fabs(x);
    const ArcTanEntry* pTable = GetArcTanTable().m_ast;
    if (!(fAbs > pTable[0].m_fTangent))
        return 0.0f;  // 0, and NaN
    u32 ulEntry = 90;
    if (fAbs < pTable[90].m_fTangent) {
        // The bisection stops when its middle no longer moves: the entry
        // below |x|'s tangent, never 0 for a positive |x|.
        u32 ulLow = 0, ulHigh = 90, ulPrevious = 91;
        for (;;) {
            const u32 ulMiddle = (ulLow + ulHigh) / 2;
            if (ulMiddle == ulPrevious)
                break;
            ulPrevious = ulMiddle;
            if (pTable[ulMiddle].m_fTangent < fAbs)
                ulLow = ulMiddle;
            else
                ulHigh = ulMiddle;
        }
        ulEntry = ulPrevious == 0 ? 1 : ulPrevious;
    }
    return x < 0.0f ? -pTable[ulEntry].m_fTurns : pTable[ulEntry].m_fTurns;
}

bool SND_fn_bIsInRange(f32 a, f32 b, f32 c)
{
    return b - c <= a && a <= b + c;
}

u32 SND_fn_ulMakeSndDataId(u32 ulEditorId)
{
    return (ulEditorId & 0x0FFFFFFF) + 0x30000000;
}
