#include "engine/exe/eng_trace_objects.h"

#include "engine/foundation/big_key_manager.h"
#include "engine/world/gao_identity.h"
#include "engine/world/gao_object.h"
#include "engine/world/wor_containers.h"
#include "engine/world/wor_world.h"
#include "trov/core/trov_log.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr f64 kPeriod = 0.25;

std::vector<u32> s_aulKeys;
// The last multiple of the period logged; -1 before the first lines.
s64 s_llLastTick = -1;

}  // namespace

std::vector<u32> ENG_fn_aulParseTraceKeys(const char* szValue)
{
    std::vector<u32> aulKeys;
    if (!szValue)
        return aulKeys;
    const char* p = szValue;
    while (*p) {
        while (*p == ',' || *p == ' ')
            ++p;
        if (!*p)
            break;
        char* pEnd = nullptr;
        errno = 0;
        const unsigned long ul = std::strtoul(p, &pEnd, 16);
        const bool bNumber = pEnd != p && errno == 0 && ul <= 0xFFFFFFFFul && (*pEnd == ',' || *pEnd == '\0' || *pEnd == ' ');
        if (bNumber)
            aulKeys.push_back(static_cast<u32>(ul));
        // An entry that is no key is passed over up to the next comma.
        p = pEnd != p ? pEnd : p;
        while (*p && *p != ',')
            ++p;
    }
    return aulKeys;
}

void ENG_fn_vInitObjectTrace()
{
    ENG_fn_vSetTraceKeys(ENG_fn_aulParseTraceKeys(std::getenv("KOVA_TRACE_OBJECTS")));
}

void ENG_fn_vSetTraceKeys(const std::vector<u32>& aulKeys)
{
    s_aulKeys = aulKeys;
    s_llLastTick = -1;
}

void ENG_fn_vTraceObjects(f64 dGameTime)
{
    if (s_aulKeys.empty() || !WOR_g_CurrentWorld || dGameTime < 0.0)
        return;
    const s64 llTick = static_cast<s64>(std::floor(dGameTime / kPeriod + 1e-9));
    if (llTick <= s_llLastTick)
        return;
    s_llLastTick = llTick;
    const WOR_st_SlotTable& t = WOR_g_CurrentWorld->mo_AllGameObjectTable;
    const auto* pSlots = WOR_fn_pSlots<WOR_st_ObjectSlot>(&t);
    for (u32 ulKey : s_aulKeys)
        for (u32 i = 0; pSlots && i < t.m_ulCount; ++i) {
            if (WOR_fn_bIsSlotFree(&pSlots[i]))
                continue;
            auto* o = static_cast<GAO_st_GameObject*>(pSlots[i].m_pObject);
            if (!o || BIG_fn_lGetKeyOfObject(o) != ulKey)
                continue;
            if (const MTH_st_Vector3* p = GAO_fn_pstGetPosition(o)) {
                // The log's own formatter knows no widths or precisions.
                char szLine[128];
                std::snprintf(szLine, sizeof szLine, "kova: t=%.2f object 0x%08X at (%.3f, %.3f, %.3f)\n",
                              static_cast<f64>(llTick) * kPeriod, ulKey, static_cast<f64>(p->x),
                              static_cast<f64>(p->y), static_cast<f64>(p->z));
                Trov::LogF(Trov::LogInfo, "%s", szLine);
            }
            break;
        }
}
