#include "ExternLibs/Vusk/sound/vusk_ext/inc/rd_hardware_voices.h"

#include <array>
#include <cmath>

namespace {

constexpr u32 kPanEntries = 129;

// 2000 x log10 of the side's share, so that each halving of one side's
// share moves the pan by about 6 dB.
std::array<s32, kPanEntries> MakePanTable()
{
    std::array<s32, kPanEntries> table{};
    table[0] = -10000;
    table[kPanEntries - 1] = 10000;
    for (u32 i = 1; i <= 64; ++i)
        table[i] = static_cast<s32>(std::lround(2000.0 * std::log10(i / 64.0)));
    for (u32 i = 65; i < kPanEntries - 1; ++i)
        table[i] = static_cast<s32>(std::lround(2000.0 * std::log10(64.0 / (128.0 - i))));
    return table;
}

}  // namespace

s32 RD_fn_lGetPanTableEntry(u32 ulPan)
{
    static const std::array<s32, kPanEntries> s_PanTable = MakePanTable();
    return s_PanTable[ulPan < kPanEntries ? ulPan : kPanEntries - 1];
}
