/*
 * Writes log lines about what graphics are loaded and what the frames draw. The loaded part walks
 * the key manager's table by resource type, and the world part adds shared instances and terrain
 * patches. The frame part keeps file-local state: ENG_fn_vBeginFrameReport takes the baselines,
 * ENG_fn_vReportFrame turns running device counters into per-frame numbers and logs them only when
 * they change, and ENG_fn_vEndFrameReport logs the totals and the particle peak. Begin therefore
 * has to run before the first reported frame.
 */
#include "engine/exe/eng_graphics_report.h"

#include "engine/effects/env_terrain_sector.h"
#include "engine/effects/par_effect_list.h"
#include "engine/effects/par_emitter_instance.h"
#include "engine/effects/par_generator_ref.h"
#include "engine/effects/par_system.h"
#include "engine/world/eng_state.h"
#include "engine/world/gao_object.h"
#include "engine/world/wor_containers.h"
#include "engine/world/wor_match_table.h"
#include "engine/world/wor_world.h"

#include "engine/foundation/big_key_manager.h"
#include "engine/graphicdxkit/gdrv_buffer.h"
#include "engine/graphicdxkit/gdrv_device.h"
#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/lgt_light_record.h"
#include "engine/graphicdxkit/render/ren_effect_passes.h"
#include "engine/graphicdxkit/render/shw_shadow_maps.h"
#include "engine/graphicdxkit/shaders/shc_cache.h"
#include "platform/d3d9/d3d9_machine.h"
#include "trov/core/trov_log.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Kind {
    const char* m_szOne;
    const char* m_szMany;
    // A kind with one type id repeats it, so the same two comparisons serve every kind.
    LOA_TypeId m_auwTypes[2];
};

// Texture (2D and cube), render material, mesh, geometry, skeleton, font.
constexpr Kind kKinds[] = {
    {"texture", "textures", {20705, 3718}},    {"render material", "render materials", {13364, 13364}},
    {"mesh", "meshes", {13928, 13928}},         {"geometry", "geometries", {7668, 7668}},
    {"skeleton", "skeletons", {19813, 19813}}, {"font", "fonts", {6612, 6612}},
};
// Keys named on one line at most; the count says how many more there are.
constexpr u32 kKeysShown = 12;

const char* Plural(u32 ulCount)
{
    // 0 takes the plural too; this fits only words that add a plain s, so patch and geometry get
    // their plurals elsewhere.
    return ulCount == 1 ? "" : "s";
}

// The device's counters; zero without device.
D3D9_st_DeviceCounters Counters()
{
    GDRV_cl_Driver* poDriver = GDRV_fn_poGetDriver();
    if (!poDriver || !poDriver->m_pDevice)
        return {};
    return D3D9_fn_stGetCounters(poDriver->m_pDevice);
}

// Holds the device counters as last read, and the draws and presents of the last logged line for
// the change test.
struct FrameReport {
    D3D9_st_DeviceCounters m_stLast;
    u32 m_ulDraws;
    u32 m_ulPresents;
    // False until the first line, so a first frame with 0 draws and 0 presents is still logged.
    bool m_bLogged;
};
FrameReport s_stFrames = {};
// The most particles the current world's objects kept alive in one frame,
// and the effect passes' vertex counts when the report began.
u32 s_ulMostLiveParticles = 0;
REN_st_EffectVertexCounts s_stEffectVerticesAtBegin = {};
// The suns whose shadow map a frame was seen to draw.
std::vector<u32> s_aulSunsDrawn;

// The key of the current world's shadowing sun (a light object whose light
// carries 0x4800); 0 when it has none.
u32 CurrentSunKey()
{
    if (!WOR_g_CurrentWorld)
        return 0;
    // The first match in slot order wins, so a world with several such lights yields one key.
    const WOR_st_SlotTable& t = WOR_g_CurrentWorld->mo_AllGameObjectTable;
    const auto* pSlots = WOR_fn_pSlots<WOR_st_ObjectSlot>(&t);
    for (u32 i = 0; pSlots && i < t.m_ulCount; ++i) {
        if (WOR_fn_bIsSlotFree(&pSlots[i]))
            continue;
        const auto* o = static_cast<const GAO_st_GameObject*>(pSlots[i].m_pObject);
        const LGT_st_Light* pLight =
            o && (o->m_ulIdentityFlags & GAO_C_ulLight) && o->m_pstExtended ? o->m_pstExtended->m_pstLight : nullptr;
        // Both bits must be set: flags of 0x4000 or 0x0800 alone do not match 0x4800.
        if (pLight && (pLight->m_uwFlags & LGT_C_uwShadowSun) == LGT_C_uwShadowSun)
            return static_cast<u32>(BIG_fn_lGetKeyOfObject(o));
    }
    return 0;
}

// After the first frame that drew casters into the current world's sun's
// cascades: "kova: sun 0x<key>: shadow map drawn in frame <n>", once per sun.
void ReportSun(u32 ulFrame)
{
    // Kept from frame to frame and not cleared by ENG_fn_vBeginFrameReport; a changed count means
    // casters were drawn since the last call.
    static u32 s_ulCasters = 0;
    const bool bDrawn = SHW_g_ulSunCastersDrawn != s_ulCasters;
    // Stored before the returns below, so one change is looked at in one frame only.
    s_ulCasters = SHW_g_ulSunCastersDrawn;
    if (!bDrawn)
        return;
    const u32 ulKey = CurrentSunKey();
    // A key of 0 means no sun, and a sun already listed is not logged again until a new report
    // clears the list.
    if (!ulKey || std::find(s_aulSunsDrawn.begin(), s_aulSunsDrawn.end(), ulKey) != s_aulSunsDrawn.end())
        return;
    s_aulSunsDrawn.push_back(ulKey);
    Trov::LogF(Trov::LogInfo, "kova: sun 0x%08X: shadow map drawn in frame %u\n", ulKey, ulFrame);
}

// The particles an object keeps alive: those of its generator reference's
// tree of systems and those of its effect list's emitters.
u32 ObjectLiveParticles(const GAO_st_GameObject* pObject)
{
    const GAO_st_ExtendedBlock* pExt = pObject ? pObject->m_pstExtended : nullptr;
    if (!pExt)
        return 0;
    const PAR_st_GeneratorRef* r = (pObject->m_ulIdentityFlags & GAO_C_ulParticles) ? pExt->m_pstGenerator : nullptr;
    // A negative count is raised to 0 before the conversion, as -1 would become 4294967295.
    u32 ulCount = r && r->m_po_System ? u32(std::max(PAR_fn_lCountTreeParticles(r->m_po_System), 0)) : 0u;
    const PAR_st_EffectList* pList = (pObject->m_ulIdentityFlags & GAO_C_ulEffectList) ? pExt->m_pstEffectList : nullptr;
    for (u32 i = 0; pList && pList->m_pstEntries && i < pList->m_ucCount; ++i) {
        const PAR_st_AttachedEffect& e = pList->m_pstEntries[i];
        // The kind is tested before the cast, since the cast itself checks nothing; entries of
        // other kinds add no particles.
        if (e.m_ulKind == PAR_C_ulElementEmitter && e.m_p_Object)
            ulCount += static_cast<const PAR_st_EmitterInstance*>(e.m_p_Object)->m_uwLiveCount;
    }
    return ulCount;
}

u32 CurrentLiveParticles()
{
    if (!WOR_g_CurrentWorld)
        return 0;
    const WOR_st_SlotTable& t = WOR_g_CurrentWorld->mo_AllGameObjectTable;
    const auto* pSlots = WOR_fn_pSlots<WOR_st_ObjectSlot>(&t);
    u32 ulCount = 0;
    for (u32 i = 0; pSlots && i < t.m_ulCount; ++i)
        if (!WOR_fn_bIsSlotFree(&pSlots[i]))
            ulCount += ObjectLiveParticles(static_cast<const GAO_st_GameObject*>(pSlots[i].m_pObject));
    return ulCount;
}

}  // namespace

void ENG_fn_vLogLoadedGraphics(const char* szWhen)
{
    const BIG_cl_KeyManager* poKeys = BIG_fn_poGetKeyManager();
    // Without a key manager the walk has no entries and each kind is logged with a count of 0.
    const u32 ulEntries = poKeys ? poKeys->ulGetCount() : 0;
    for (const Kind& stKind : kKinds) {
        u32 ulCount = 0;
        std::string strKeys;
        for (u32 i = 0; i < ulEntries; ++i) {
            // Type, object and key of one index in one step: a pack linked
            // in between sorts the table under the walk.
            LOA_TypeId uwType = 0;
            BIG_Key ulKey = BIG_C_ulNoKey;
            const void* pObject = poKeys->pGetObjectAndTypeOfIndex(static_cast<s32>(i), &uwType, &ulKey);
            if ((uwType != stKind.m_auwTypes[0] && uwType != stKind.m_auwTypes[1]) || !pObject ||
                uwType == BIG_C_uwNoTypeIndex)
                continue;
            // Counting goes on past the limit: 14 meshes log the count 14, twelve keys and then
            // the dots.
            if (++ulCount <= kKeysShown) {
                // A space, 0x and eight digits make 11 characters, 12 with the terminator.
                char szKey[16];
                std::snprintf(szKey, sizeof szKey, " 0x%08X", ulKey);
                strKeys += szKey;
            }
        }
        if (ulCount > kKeysShown)
            strKeys += " ...";
        Trov::LogF(Trov::LogInfo, "kova: %s, %u %s loaded%s%s\n", szWhen, ulCount,
                   ulCount == 1 ? stKind.m_szOne : stKind.m_szMany, ulCount ? ":" : "", strKeys.c_str());
    }
    Trov::LogF(Trov::LogInfo, "kova: %s, shaders: %u compiled, %u preloaded\n", szWhen, GDRV_fn_ulCompiledShaderCount(),
               SHC_fn_ulPreloadedKeyCount());
}

void ENG_fn_vLogWorldGraphics(u32 ulWorldKey)
{
    char szWhen[48];
    std::snprintf(szWhen, sizeof szWhen, "after world 0x%08X load", ulWorldKey);
    ENG_fn_vLogLoadedGraphics(szWhen);
    Trov::LogF(Trov::LogInfo, "kova: %s, %u instances share their template\n", szWhen, WOR_fn_ulSharedInstanceCount(ENG_fn_pstGetEngineState()));
    // A world whose patch array is empty gets no terrain line.
    if (const WOR_st_World* pstWorld = WOR_g_CurrentWorld; pstWorld && pstWorld->m_stTerrainPatches.m_ulCount) {
        u32 ulPatches = 0;
        // Each comparison adds 1 or 0, so null entries are left out: 4 entries with one null give
        // 3 patches.
        for (u32 k = 0; k < pstWorld->m_stTerrainPatches.m_ulCount; ++k)
            ulPatches += ENG_fn_pArrayData<void*>(&pstWorld->m_stTerrainPatches)[k] != nullptr;
        Trov::LogF(Trov::LogInfo, "kova: %s, terrain: %u patch%s\n", szWhen, ulPatches, ulPatches == 1 ? "" : "es");
    }
}

void ENG_fn_vReportTerrain(u32 ulFrame)
{
    // Once per world: the first frame whose pass found visible tiles.
    static u32 s_ulReportedWorld = BIG_C_ulNoKey;
    const WOR_st_World* pstWorld = WOR_g_CurrentWorld;
    const ENV_st_TerrainSector* pst = ENV_fn_pstSectorOfView(ENV_fn_pstGetWorldTerrain(pstWorld));
    // Frames without visible tiles leave the stored key alone, so the world is still reported when
    // tiles first appear. Just one key is stored: going from world A to B and back logs A again
    // once B has been reported.
    if (!pst || pst->m_stVisibleNodes.m_ulCount == 0 || WOR_fn_ulGetWorldKey(pstWorld) == s_ulReportedWorld)
        return;
    s_ulReportedWorld = WOR_fn_ulGetWorldKey(pstWorld);
    std::string strTiles;
    for (u32 k = 0; k < pst->m_stVisibleNodes.m_ulCount; ++k) {
        const ENV_st_TileNode* p = ENG_fn_pArrayData<const ENV_st_TileNode*>(&pst->m_stVisibleNodes)[k];
        char sz[32];
        // Gives text such as (3,4) 1, (3,5) 0, with no separator before the first tile.
        std::snprintf(sz, sizeof sz, "%s(%u,%u) %u", k ? ", " : "", p->m_ucColumn, p->m_ucRow,
                      ENV_fn_pstTile(pst, p->m_ucColumn, p->m_ucRow)->m_ucLevel);
        strTiles += sz;
    }
    Trov::LogF(Trov::LogInfo, "kova: terrain of world 0x%08X in frame %u: %u visible tile%s (column,row) level: %s\n",
               s_ulReportedWorld, ulFrame, pst->m_stVisibleNodes.m_ulCount, Plural(pst->m_stVisibleNodes.m_ulCount),
               strTiles.c_str());
}

void ENG_fn_vBeginFrameReport()
{
    s_stFrames = {};
    s_aulSunsDrawn.clear();
    s_ulMostLiveParticles = 0;
    s_stEffectVerticesAtBegin = REN_fn_stGetEffectVertexCounts();
    // Read after the reset above, which would wipe it. Without this baseline the first frame would
    // be charged with all draws the device has counted so far.
    s_stFrames.m_stLast = Counters();
}

void ENG_fn_vMarkFrame(u32 ulFrame)
{
    GDRV_cl_Driver* poDriver = GDRV_fn_poGetDriver();
    if (poDriver && poDriver->m_pDevice)
        D3D9_fn_vSetMainLoopFrame(poDriver->m_pDevice, ulFrame);
}

void ENG_fn_vReportFrame(u32 ulFrame)
{
    ReportSun(ulFrame);
    // Taken before the early return below, so frames that log nothing still count towards the
    // peak.
    s_ulMostLiveParticles = std::max(s_ulMostLiveParticles, CurrentLiveParticles());
    const D3D9_st_DeviceCounters st = Counters();
    // A device made again starts its counters from 0.
    const u32 ulDraws = st.m_ulDraws >= s_stFrames.m_stLast.m_ulDraws ? st.m_ulDraws - s_stFrames.m_stLast.m_ulDraws
                                                                        : st.m_ulDraws;
    // With 1000 at the last reading, 1040 now gives 40; a new device standing at 25 gives 25.
    const u32 ulPresents = st.m_ulPresents >= s_stFrames.m_stLast.m_ulPresents
                               ? st.m_ulPresents - s_stFrames.m_stLast.m_ulPresents
                               : st.m_ulPresents;
    // Updated even when nothing is logged, so the next difference covers one frame and not all the
    // silent ones.
    s_stFrames.m_stLast = st;
    // A steady run of 40 draws and 1 present per frame logs one line, at its start.
    if (s_stFrames.m_bLogged && ulDraws == s_stFrames.m_ulDraws && ulPresents == s_stFrames.m_ulPresents)
        return;
    s_stFrames.m_bLogged = true;
    s_stFrames.m_ulDraws = ulDraws;
    s_stFrames.m_ulPresents = ulPresents;
    Trov::LogF(Trov::LogInfo, "kova: frame %u: %u draw%s, %u present%s\n", ulFrame, ulDraws, Plural(ulDraws),
               ulPresents, Plural(ulPresents));
}

void ENG_fn_vEndFrameReport()
{
    // These are the current device's own totals, not counted from ENG_fn_vBeginFrameReport, and
    // they read 0 without a device.
    const D3D9_st_DeviceCounters st = Counters();
    Trov::LogF(Trov::LogInfo, "kova: device totals: %u draw%s, %u present%s, %u invalid call%s\n", st.m_ulDraws,
               Plural(st.m_ulDraws), st.m_ulPresents, Plural(st.m_ulPresents), st.m_ulInvalidCalls,
               Plural(st.m_ulInvalidCalls));
    const REN_st_EffectVertexCounts stVertices = REN_fn_stGetEffectVertexCounts();
    // The vertex counts, unlike the device totals, cover only the time since the report began.
    const u32 ulBuffer = stVertices.m_ulBufferPass - s_stEffectVerticesAtBegin.m_ulBufferPass;
    const u32 ulList = stVertices.m_ulEffectListPass - s_stEffectVerticesAtBegin.m_ulEffectListPass;
    Trov::LogF(Trov::LogInfo,
               "kova: effects: up to %u live particle%s in a frame; vertices drawn: %u by the buffer pass, %u by the "
               "effect-list pass\n",
               s_ulMostLiveParticles, Plural(s_ulMostLiveParticles), ulBuffer, ulList);
}
