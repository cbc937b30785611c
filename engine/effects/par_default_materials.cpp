/*
 * Keeps the default particle materials in one static table, filled and emptied under a use count,
 * and works out which entry a generator draws with. The generator's settings become a base index
 * (family and quality) and a four-bit condition, and the condition looks up an offset and three
 * message lines. The result is kept in the generator beside the settings and change count it was
 * made from, and is chosen again under a mutex once either differs. PAR_fn_bSelectDefaultMaterial
 * turns the index into flags, textures and a held graph on a render material. An index gives a
 * material only while the table is loaded.
 */
#include "engine/effects/par_default_materials.h"

#include "engine/effects/par_generator.h"
#include "engine/effects/par_particles.h"
#include "engine/foundation/big_key_manager.h"
#include "engine/foundation/loa_loader.h"
#include "engine/graphicdxkit/shaders/mat_material.h"
#include "engine/graphicdxkit/shaders/shd_graph.h"
#include "trov/core/trov_memory.h"

#include <atomic>
#include <cstring>
#include <mutex>

namespace {

// Two further materials the renderer draws with, loaded beside the table:
// a shader-graph material and a render material.
constexpr BIG_Key kExtraGraphKey = 0xBF202D5Du;
constexpr BIG_Key kExtraMaterialKey = 0xBF202E68u;

// The pointers are filled when m_lUses goes from 0 to 1 and released when it returns to 0. A slot
// whose key does not pass the checks in Acquire stays null, so users must test what they get.
struct Table {
    SHD_st_GraphMaterial* m_apstMaterials[PAR_C_ulDefaultMaterials];
    SHD_st_GraphMaterial* m_pstExtraGraph;
    MAT_st_Material* m_pstExtraMaterial;
    s32 m_lUses;
};
Table s_stTable = {};

// The variant's condition bits.
constexpr u32 kNormalMap = 8;
constexpr u32 kLight = 4;
constexpr u32 kFading = 2;
constexpr u32 kLightWhenFading = 1;
// Variants per blend family, and the high-quality half of each family.
constexpr s32 kFamilySize = 12;
constexpr s32 kHighQuality = 6;

constexpr const char* kFrame = "|=========================================================|";
constexpr const char* kColour = "You can set particle color in the 'color' tab";
constexpr const char* kEverything = "Everything is set correctly";

// Three lines for the author; a null line stays as it was.
struct Lines {
    const char* m_asz[3];
};
constexpr Lines kPlain = {{kEverything, kColour, "Set light color will have no effect because you disable light."}};
constexpr Lines kLitColour = {{kEverything, kColour, "You can also set light parameters in that tab"}};
constexpr Lines kLit = {{kEverything, "You can also set light parameters in 'color' tab",
                         "Set color will have no effect because you disable it."}};
constexpr Lines kRestart = {{"Suggestion: Restart KOVA", nullptr, nullptr}};
constexpr Lines kNoLight = {{"WHY: You disabled light, but enabled 'Use light when fading'",
                             "HOW: Enable light function --OR--", "     Disable 'Use light when fading'"}};
constexpr Lines kNoFade = {{"WHY: You enabled light, but disabled 'Use light when fading'",
                            "HOW: Disable light function --OR--", "     Enable 'Use light when fading'"}};
constexpr Lines kNoFadeSpelt = {{"WHY: You enableed light, but disabled 'Use light when fading'",
                                 "HOW: Disable light function --OR--", "     Enable 'Use light when fading'"}};
constexpr Lines kNormalWithoutLight = {{"WHY: You assigned a normal map but disabled light function",
                                        "HOW: Remove the normal map --OR--", "     Enable light"}};

// Valid offsets run from 0 to 5, so they fit either half of a family. A condition is valid when
// light when fading comes only with fading, light and light when fading agree if fading is on, and
// a normal map comes with light. Light, fading and light when fading together make 4 + 2 + 1 = 7,
// offset 3; a normal map on top makes 15, offset 5.
struct Verdict {
    s32 m_lOffset;  // added to the base; -1: no index
    const Lines* m_pstLines;
};
// The verdict of each condition value 0 to 15.
constexpr Verdict kVerdicts[16] = {
    {0, &kPlain},   {-1, &kRestart},           {1, &kPlain},   {-1, &kNoLight},
    {2, &kLitColour}, {-1, &kRestart},         {-1, &kNoFade}, {3, &kLit},
    {-1, &kNormalWithoutLight}, {-1, &kRestart}, {-1, &kNormalWithoutLight}, {-1, &kNormalWithoutLight},
    {4, &kPlain},   {-1, &kRestart},           {-1, &kNoFadeSpelt}, {5, &kLit},
};

// Draw workers and the dust task ask for the same generators at once: one
// of them chooses, the others wait for its verdict.
std::mutex s_oVerdictLock;

void SetLine(PAR_st_Generator* g, u32 ulLine, const char* szText)
{
    // The same text is left in place: a line the author may be reading is
    // not freed for its own copy.
    if (!szText || (g->m_aszMessages[ulLine] && std::strcmp(g->m_aszMessages[ulLine], szText) == 0))
        return;
    // The generator owns its lines: each is a duplicate given back through ENG_fn_vAlignedFree16,
    // so a constant string must not be stored in m_aszMessages directly.
    ENG_fn_vAlignedFree16(g->m_aszMessages[ulLine]);
    g->m_aszMessages[ulLine] = ENG_fn_szDuplicate(szText);
}

// The key's type is compared before the cast to void**, because nothing after it can tell whether
// the slot's pointer type matches the resource. A key that fails the check requests nothing and
// leaves the slot untouched.
template <class T>
void Acquire(BIG_Key ulKey, LOA_TypeId uwType, T** ppst)
{
    if (ulKey != 0 && ulKey != BIG_C_ulNoKey && BIG_fn_uwGetKeyType(ulKey) == uwType)
        LOA_fn_bAcquireKey(ulKey, reinterpret_cast<void**>(ppst), nullptr);
}

// The option byte of a material drawn blended through its graph, and the
// matching flags of each layer.
void SetBlendedOptions(MAT_st_Material* pstMaterial)
{
    MAT_fn_vSetMaterialFlags(MAT_C_ucAlternativeDepth | MAT_C_ucBlendAdd | MAT_C_ucBlendStandard | MAT_C_ucOneSrcAlpha,
                             pstMaterial, MAT_C_ucBlended | MAT_C_ucForceBlend);
}

// The settings a verdict depends on besides the option.
u32 VerdictInputs(const PAR_st_Generator* g)
{
    // Each setting PAR_fn_bValidateGenerator reads from the generator must be in one of these
    // masks, or changing it would leave the old verdict in force. Both masked words are merged
    // into one, so a new bit must not share a position with the other mask. The quality option is
    // covered by the settings change count instead.
    constexpr u32 kRender = PAR_C_ulRenderColorTexture | PAR_C_ulRenderFamilyA | PAR_C_ulRenderFamilyB |
                            PAR_C_ulRenderFamilyC | PAR_C_ulRenderHighQuality | PAR_C_ulRenderNormalTexture;
    constexpr u32 kFlags = PAR_C_ulLightEnabled | PAR_C_ulFading | PAR_C_ulUseLightWhenFading;
    return (g->m_ulRenderFlags & kRender) | (g->m_ulFlags & kFlags);
}

}  // namespace

BIG_Key PAR_fn_ulDefaultMaterialKey(u32 ulIndex)
{
    // The keys form three consecutive runs: 6, 6 and 36 entries. Index 34 falls in the last one
    // and gives 0xBF202416 + 22 = 0xBF20242C.
    if (ulIndex < 6)
        return 0xBF2022D8u + ulIndex;
    if (ulIndex < 12)
        return 0xBF202406u + (ulIndex - 6);
    if (ulIndex < PAR_C_ulDefaultMaterials)
        return 0xBF202416u + (ulIndex - 12);
    return BIG_C_ulNoKey;
}

void PAR_fn_vLoadDefaultMaterials()
{
    // Only the first user loads; later calls just raise the count and need a matching unload.
    if (s_stTable.m_lUses++ > 0)
        return;
    for (u32 i = 0; i < PAR_C_ulDefaultMaterials; ++i)
        Acquire(PAR_fn_ulDefaultMaterialKey(i), SHD_C_uwTypeGraphMaterial, &s_stTable.m_apstMaterials[i]);
    Acquire(kExtraGraphKey, SHD_C_uwTypeGraphMaterial, &s_stTable.m_pstExtraGraph);
    Acquire(kExtraMaterialKey, MAT_C_uwTypeMaterial, &s_stTable.m_pstExtraMaterial);
    // One wait after all the requests covers the whole table.
    LOA_fn_vWaitForAllLoads();
}

void PAR_fn_vUnloadDefaultMaterials()
{
    // An unload without a load leaves the count at zero, so the next load still counts as the
    // first.
    if (s_stTable.m_lUses <= 0) {
        s_stTable.m_lUses = 0;
        return;
    }
    if (--s_stTable.m_lUses > 0)
        return;
    // The loop variable is a reference to the slot, so clearing it empties the table itself and
    // later lookups return null instead of a released material.
    for (SHD_st_GraphMaterial*& pst : s_stTable.m_apstMaterials) {
        if (pst)
            SHD_fn_vReleaseGraphMaterial(pst);
        pst = nullptr;
    }
    if (s_stTable.m_pstExtraGraph)
        SHD_fn_vReleaseGraphMaterial(s_stTable.m_pstExtraGraph);
    s_stTable.m_pstExtraGraph = nullptr;
    MAT_fn_lReleaseMaterial(s_stTable.m_pstExtraMaterial);
    s_stTable.m_pstExtraMaterial = nullptr;
}

SHD_st_GraphMaterial* PAR_fn_pstGetDefaultMaterialAt(s32 lIndex)
{
    if (lIndex < 0 || lIndex >= s32(PAR_C_ulDefaultMaterials))
        return nullptr;
    return s_stTable.m_apstMaterials[lIndex];
}

bool PAR_fn_bValidateGenerator(PAR_st_Generator* g)
{
    std::atomic_ref<u8>(g->m_ucDrawState).store(0, std::memory_order_relaxed);
    // Without a colour texture no variant is considered; the index is still set to -1 so that an
    // earlier choice does not survive.
    if (!(g->m_ulRenderFlags & PAR_C_ulRenderColorTexture)) {
        g->m_lDefaultMaterial = -1;
        SetLine(g, 0, kFrame);
        SetLine(g, 1, "|    Please assign a color texture to get a good start    |");
        SetLine(g, 2, kFrame);
        return false;
    }
    // With the option at 0 both the high-quality half and the normal map are ignored. A normal map
    // without light is then condition 0 and valid, while with the option on it is condition 8 and
    // refused.
    const bool bOption = PAR_g_lParticleQuality != 0;
    const u32 r = g->m_ulRenderFlags;
    // If several family flags are set, A wins over B and B over C; with none the base is 0.
    s32 lBase = (r & PAR_C_ulRenderFamilyA)   ? 12
                : (r & PAR_C_ulRenderFamilyB) ? 24
                : (r & PAR_C_ulRenderFamilyC) ? 36
                                              : 0;
    if ((r & PAR_C_ulRenderHighQuality) && bOption)
        lBase += kHighQuality;
    u32 ulCondition = 0;
    if ((r & PAR_C_ulRenderNormalTexture) && bOption)
        ulCondition |= kNormalMap;
    if (g->m_ulFlags & PAR_C_ulLightEnabled)
        ulCondition |= kLight;
    if (g->m_ulFlags & PAR_C_ulFading)
        ulCondition |= kFading;
    if (g->m_ulFlags & PAR_C_ulUseLightWhenFading)
        ulCondition |= kLightWhenFading;
    const Verdict& st = kVerdicts[ulCondition];
    for (u32 i = 0; i < 3; ++i)
        SetLine(g, i, st.m_pstLines->m_asz[i]);
    // Family B (24) in high quality (6) with light and a normal map (condition 12, offset 4) gives
    // 34. The highest result is 36 + 6 + 5 = 47, the last table entry.
    g->m_lDefaultMaterial = st.m_lOffset < 0 ? -1 : lBase + st.m_lOffset;
    return st.m_lOffset >= 0;
}

s32 PAR_fn_lKeptVerdict(PAR_st_Generator* g)
{
    // The change count and the inputs are read before the choice is made. A change that arrives
    // meanwhile then differs from the stored values, and the next call chooses again.
    const u32 ulChanges = PAR_g_ulParticleSettingsChanges;
    const u32 ulInputs = VerdictInputs(g);
    std::atomic_ref<u8> oKept(g->m_bVerdictKept);
    std::atomic_ref<u32> oStamp(g->m_ulMaterialStamp);
    std::atomic_ref<u32> oInputs(g->m_ulVerdictInputs);
    const auto Holds = [&](std::memory_order e) {
        return oKept.load(e) && oStamp.load(std::memory_order_relaxed) == ulChanges &&
               oInputs.load(std::memory_order_relaxed) == ulInputs;
    };
    // The acquire load pairs with the release store of m_bVerdictKept below, so a thread that sees
    // the flag set also sees the index and messages written before it.
    if (Holds(std::memory_order_acquire))
        return g->m_lDefaultMaterial;
    std::lock_guard<std::mutex> oLock(s_oVerdictLock);
    // Another thread may have finished the same choice while this one waited for the lock. The
    // mutex already orders the memory here, so a relaxed load is enough.
    if (!Holds(std::memory_order_relaxed)) {
        // The flag goes down before anything is rewritten and comes up last, after the stamp and
        // inputs, to keep a half-written verdict from being taken as valid.
        oKept.store(0, std::memory_order_relaxed);
        PAR_fn_bValidateGenerator(g);
        oStamp.store(ulChanges, std::memory_order_relaxed);
        oInputs.store(ulInputs, std::memory_order_relaxed);
        oKept.store(1, std::memory_order_release);
    }
    return g->m_lDefaultMaterial;
}

SHD_st_GraphMaterial* PAR_fn_pstGetDefaultMaterial(PAR_st_Generator* g)
{
    return PAR_fn_pstGetDefaultMaterialAt(PAR_fn_lKeptVerdict(g));
}

bool PAR_fn_bSelectDefaultMaterial(MAT_st_Material* pstMaterial, void* pGenerator, u8 ucHighQuality)
{
    auto* g = static_cast<PAR_st_Generator*>(pGenerator);
    if (!pstMaterial || !g || !(g->m_ulRenderFlags & PAR_C_ulRenderDefaultMaterial))
        return false;
    s32 lIndex = PAR_fn_lKeptVerdict(g);
    if (lIndex < 0)
        return false;
    // Both halves of a family hold the same variants in the same order, so index 34 (34 % 12 = 10)
    // becomes 28, its plain counterpart.
    if (!ucHighQuality && lIndex % kFamilySize >= kHighQuality)
        lIndex -= kHighQuality;
    // Without its graph the material would draw as something else entirely.
    SHD_st_GraphMaterial* pstGraph = PAR_fn_pstGetDefaultMaterialAt(lIndex);
    if (!pstGraph || pstMaterial->m_ucLayerCount == 0)
        return false;
    // A graph whose count is full is not taken, and the material is left as it was.
    const bool bNewGraph = pstMaterial->m_pstGraph != pstGraph;
    // The material holds one count on its graph. If it already has this graph no second count is
    // taken, since only one would be released later. This is also the last step that can fail, so
    // a false return leaves the material unchanged.
    if (bNewGraph && !SHD_fn_bHoldGraphMaterial(pstGraph))
        return false;

    SetBlendedOptions(pstMaterial);
    pstMaterial->m_ulFlags &= ~MAT_C_ulAdditive;
    MAT_st_Layer* pstLayer = &pstMaterial->m_pstLayers[0];
    // Generator modes 0 to 2 map to layer modes 1 to 3; a higher value keeps the layer's present
    // mode.
    if (g->m_ucCullMode <= 2)
        MAT_fn_vSetLayerCullMode(pstLayer, g->m_ucCullMode + 1u);
    if (g->m_pst_ColorTexture) {
        MAT_fn_cSetLayerTexture(g->m_pst_ColorTexture, pstLayer, 0, 1, 3, 3, 1);
        MAT_fn_cSetLayerTexture(g->m_pst_NormalTexture, pstLayer, 1, 1, 3, 3, 1);
    }
    // The new graph was held above before the old one is let go here.
    if (bNewGraph) {
        if (pstMaterial->m_pstGraph)
            SHD_fn_vReleaseGraphMaterial(pstMaterial->m_pstGraph);
        pstMaterial->m_pstGraph = pstGraph;
    }
    return true;
}
