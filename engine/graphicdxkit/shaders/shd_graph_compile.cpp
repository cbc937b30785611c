// Binding a graph pass's shaders: found in the shader cache by the graph
// key, or generated for all nine pass kinds and compiled for the one drawn;
// the fixed shaders when run-time compilation is off, the renderer's error
// graph when compilation fails. All of it under one lock that a drawing
// thread only tries: a thread that finds it taken skips its draw.
#include "engine/foundation/big_key_manager.h"
#include "engine/foundation/loa_load_buffer.h"
#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/ren_renderer_state.h"
#include "engine/graphicdxkit/shaders/shc_shaders.h"
#include "engine/graphicdxkit/shaders/shc_standard.h"
#include "engine/graphicdxkit/shaders/shd_gen_internal.h"
#include "trov/core/trov_memory.h"

#include <mutex>

namespace {

std::mutex g_oCompileLock;

// Words 0 to 3, which SHC_fn_bMakeGraphKey fills, take bytes 0 to 15, so these fields start at 16.
// The id is a half word in bytes 16 and 17, which is why the level sits at 18.
constexpr u32 kKeyByteId = 16;
constexpr u32 kKeyByteLevel = 18;
constexpr u32 kKeyByteLightMode = 19;
constexpr u32 kKeyBytePassKind = 20;

// The pass-flags words (either may be missing).
u32 Word(const u32* pul, u32 i)
{
    return pul ? pul[i] : 0;
}

SHC_st_CacheKey WithCategoryAndKind(const SHC_st_CacheKey& st, u8 ucCategory, u8 ucKind)
{
    SHC_st_CacheKey stKey = st;
    SHC_fn_vSetKeyByte(&stKey, SHC_C_ulKeyByteCategory, ucCategory);
    SHC_fn_vSetKeyByte(&stKey, SHC_C_ulKeyByteKind, ucKind);
    return stKey;
}

// The device shader of a key the cache holds, when the entry holding it was
// stored under the same category and kind.
GDRV_st_Shader* Cached(const SHC_st_CacheKey& stKey)
{
    const SHC_st_ShaderEntry* pstEntry = SHC_fn_pstFindEntry(&stKey);
    if (!pstEntry || !pstEntry->m_pstShader)
        return nullptr;
    for (u32 ulByte : {SHC_C_ulKeyByteCategory, SHC_C_ulKeyByteKind})
        if (SHC_fn_ucGetKeyByte(&pstEntry->m_stKey, ulByte) != SHC_fn_ucGetKeyByte(&stKey, ulByte))
            return nullptr;
    return pstEntry->m_pstShader;
}

void Bind(const GDRV_st_Shader* pstVertex, const GDRV_st_Shader* pstPixel)
{
    GDRV_fn_vSetVertexShader(pstVertex);
    // Without a driver only the vertex shader call is made.
    if (GDRV_g_poDriver)
        GDRV_g_poDriver->vSetPixelShader(pstPixel);
}

// The last pair found: the draws of a list ask for the same key again and
// again, and the two lookups cost more than the rest of the binding. Kept
// while the cache does not change under it.
struct LastPair {
    SHC_st_CacheKey m_stKey;
    // Kept apart from the key because BindCached is given the same key, with the graph category in
    // it, for both categories; the key comparison alone could not tell a graph's own pair from its
    // error pair.
    u8 m_ucCategory;
    // The cache's change count when the pair was stored. Any other count makes BindCached look
    // both shaders up again, so a pointer from before a change is not bound.
    u32 m_ulCacheChanges;
    GDRV_st_Shader* m_pstVertex;  // null: nothing remembered
    GDRV_st_Shader* m_pstPixel;
};
// Shared by the drawing threads without a lock of its own: it relies on the caller holding the
// compile lock.
LastPair g_stLastPair{};

// Both shaders of a category found and bound.
bool BindCached(const SHC_st_CacheKey& stKey, u8 ucCategory)
{
    LastPair& stLast = g_stLastPair;
    if (stLast.m_pstVertex && stLast.m_ucCategory == ucCategory &&
        stLast.m_ulCacheChanges == SHC_fn_ulCacheChanges() && SHC_fn_bKeysEqual(&stLast.m_stKey, &stKey)) {
        Bind(stLast.m_pstVertex, stLast.m_pstPixel);
        return true;
    }
    GDRV_st_Shader* pstVertex = Cached(WithCategoryAndKind(stKey, ucCategory, SHC_C_ucKindVertex));
    GDRV_st_Shader* pstPixel = Cached(WithCategoryAndKind(stKey, ucCategory, SHC_C_ucKindPixel));
    // Half a pair counts as a miss, and what was remembered before stays as it is.
    if (!pstVertex || !pstPixel)
        return false;
    stLast.m_stKey = stKey;
    stLast.m_ucCategory = ucCategory;
    stLast.m_ulCacheChanges = SHC_fn_ulCacheChanges();
    stLast.m_pstVertex = pstVertex;
    stLast.m_pstPixel = pstPixel;
    Bind(pstVertex, pstPixel);
    return true;
}

}  // namespace

u8 SHD_g_bCompileShadersIfMissing = 0;

const D3DXMACRO* SHD_fn_pstGraphDefines(const REN_st_DrawContext* pstPass)
{
    // The list is static and rewritten by each call, so it must be used before the next one, under
    // the compile lock. At most two defines are written, plus the null pair that ends the list.
    static D3DXMACRO s_astDefines[4];
    u32 n = 0;
    // The renderer's soft shadow setting wins over the pass's own bit: with both set, PCF_TYPE is
    // 3 and the bit is not looked at.
    if (REN_g_pstRendererState && REN_g_pstRendererState->m_ucSoftShadows)
        s_astDefines[n++] = {"PCF_TYPE", "3"};
    else if (pstPass && (pstPass->m_aulSeed[2] & 0x100))
        s_astDefines[n++] = {"PCF_TYPE", "1"};
    if (GDRV_g_poDriver && !GDRV_g_poDriver->bCheckSurfaceFormat(D3DFMT_A16B16G16R16, D3DUSAGE_RENDERTARGET))
        s_astDefines[n++] = {"USE_RGB16F", "1"};
    s_astDefines[n] = {nullptr, nullptr};
    return s_astDefines;
}

namespace {

// Requests the texts of one pass kind under a key; the two shaders, or
// false (the requests without a device shader are dropped).
bool RequestPair(const SHC_st_CacheKey& stKey, u8 ucCategory, const char* szVertex, const char* szPixel,
                 const D3DXMACRO* pstDefines, GDRV_st_Shader** ppstVertex, GDRV_st_Shader** ppstPixel)
{
    struct Stage {
        u8 m_ucKind;
        const char* m_szText;
        const char* m_szEntry;
        s32 m_lProfile;
        GDRV_st_Shader** m_ppstOut;
    };
    const Stage kStages[] = {
        {SHC_C_ucKindVertex, szVertex, "VertexShader_Main", GDRV_g_lVertexShaderLevel, ppstVertex},
        {SHC_C_ucKindPixel, szPixel, "PixelShader_Main", GDRV_g_lPixelShaderLevel, ppstPixel},
    };
    // A stage that fails does not end the loop: the other one is still requested, and its output
    // pointer may be set although the result is false.
    bool bAll = true;
    for (const Stage& st : kStages) {
        *st.m_ppstOut = nullptr;
        SHC_st_ShaderEntry* pstEntry = SHC_fn_pstAllocShaderRequest();
        if (!pstEntry) {
            bAll = false;
            continue;
        }
        // Stored under the same category and kind bytes that Cached builds, so a later BindCached
        // with this key finds the entry.
        pstEntry->m_stKey = WithCategoryAndKind(stKey, ucCategory, st.m_ucKind);
        // A pointer into the caller's text area, not a copy: the area has to stay allocated until
        // the request below has returned.
        pstEntry->m_szSourceText = st.m_szText;
        pstEntry->m_szEntryPoint = st.m_szEntry;
        pstEntry->m_ulProfile = static_cast<u32>(st.m_lProfile);
        pstEntry->m_pstDefines = pstDefines;
        // The request gets the address of the pointer, so the entry is tested again afterwards.
        // Success is judged by the device shader, not by the returned value.
        SHC_fn_bRequestShader(&pstEntry, false);
        if (pstEntry && pstEntry->m_pstShader) {
            *st.m_ppstOut = pstEntry->m_pstShader;
            continue;
        }
        bAll = false;
        // An entry that still has references is left alone; only an unreferenced one is given
        // back.
        if (pstEntry && pstEntry->m_uwRefCount == 0)
            SHC_fn_vReleaseShaderRequest(pstEntry);
    }
    return bAll;
}

}  // namespace

std::mutex& SHD_fn_roGraphCompileLock()
{
    return g_oCompileLock;
}

// The tests are ordered and the first match decides: 0x800, then 0x1000, then the third word's
// 0x200, then the lights. For example 0x41002 in the second word gives 7, 0x1002 gives 1 and
// 0x1001 gives 2. A null pass reads as zeros and gives 6.
u32 SHD_fn_ulGraphPassKind(const REN_st_DrawContext* pstPass)
{
    const u32 w2 = pstPass ? pstPass->m_aulSeed[2] : 0, w3 = pstPass ? pstPass->m_aulSeed[3] : 0;
    if (w2 & 0x800)
        return (w2 & 0x1) ? 4 : 5;
    if (w2 & 0x1000) {
        if (w2 & 0x2)
            return (w2 & 0x40000) ? 7 : 1;
        return (w2 & 0x1) ? 2 : 3;
    }
    if (w3 & 0x200)
        return 8;
    if (pstPass && (pstPass->m_ucLightCount || (pstPass->m_ucPassFlags & 0x4)))
        return 0;
    return 6;
}

bool SHC_fn_bMakeGraphKey(SHC_st_CacheKey* pstKey, const SHD_st_SubGraph* pstGraph, const REN_st_DrawContext* pstPass,
                          const u32* pulPassFlags, s32 lEntryIndex, u32* pulKind)
{
    if (!pstKey || !pstGraph || !pstGraph->m_pstOwner)
        return false;
    const SHD_st_GraphMaterial* pstMaterial = pstGraph->m_pstOwner;
    BIG_Key ulResource = BIG_C_ulNoKey;
    // An index of -1 asks for the owner material's own key. If there is no key manager or no key,
    // the resource word stays BIG_C_ulNoKey and the key is still built.
    if (lEntryIndex == -1 && BIG_fn_poGetKeyManager()) {
        const BIG_Key ulKey = BIG_fn_lGetKeyOfObject(pstMaterial);
        lEntryIndex = ulKey == BIG_C_ulNoKey ? -1 : BIG_fn_lKeyToIndex(ulKey);
    }
    if (lEntryIndex != -1) {
        ulResource = BIG_fn_ulIndexToKey(lEntryIndex);
        if (ulResource == 0xFFFFFFFFu)
            return false;
    }
    // The level is the graph's position in its owner's array, found by address; the count itself
    // means not found, so a graph that is not an element of that array is refused.
    u32 ulLevel = SHD_C_ulSubGraphCount;
    for (u32 i = 0; i < SHD_C_ulSubGraphCount; ++i)
        if (&pstMaterial->m_astSubGraphs[i] == pstGraph)
            ulLevel = i;
    if (ulLevel == SHD_C_ulSubGraphCount)
        return false;
    const u32 ulKind = SHD_fn_ulGraphPassKind(pstPass);
    // The caller gets the same kind that goes into the key, so the text it picks for compiling
    // matches the key it stores the result under.
    if (pulKind)
        *pulKind = ulKind;
    *pstKey = SHC_st_CacheKey{};
    pstKey->m_aulWords[0] = ulResource;
    pstKey->m_aulWords[1] = pstPass ? pstPass->m_aulSeed[2] : 0;
    pstKey->m_aulWords[2] = pstPass ? pstPass->m_aulSeed[3] : 0;
    pstKey->m_aulWords[3] = Word(pulPassFlags, 0);
    SHC_fn_vSetKeyHalf(pstKey, kKeyByteId, static_cast<u16>(pstGraph->m_ulId));
    SHC_fn_vSetKeyByte(pstKey, kKeyByteLevel, static_cast<u8>(ulLevel));
    // The light mode and, below, the current group are global state rather than arguments:
    // changing either gives a different key for the same graph and pass.
    SHC_fn_vSetKeyByte(pstKey, kKeyByteLightMode, static_cast<u8>(SHD_g_ulGraphLightMode));
    SHC_fn_vSetKeyByte(pstKey, kKeyBytePassKind, static_cast<u8>(ulKind));
    SHC_fn_vSetKeyByte(pstKey, SHC_C_ulKeyByteWorldGroup, static_cast<u8>(SHC_fn_lGetCurrentGroup()));
    SHC_fn_vSetKeyByte(pstKey, SHC_C_ulKeyByteCategory, SHC_C_ucCategoryGraph);
    // Left at zero here; WithCategoryAndKind writes the vertex or pixel kind for each lookup and
    // request.
    SHC_fn_vSetKeyByte(pstKey, SHC_C_ulKeyByteKind, 0);
    return true;
}

// Takes no lock itself, yet uses the remembered pair and the static define list, so the caller
// must hold the compile lock. The order is the graph's own cached pair, the fixed shaders if
// compiling is off, the cached error pair, then generation.
bool SHC_fn_bCompileGraphShaders(SHD_st_SubGraph* pstGraph, const REN_st_DrawContext* pstPass,
                                 const u32* pulPassFlags, s32 lEntryIndex)
{
    SHC_st_CacheKey stKey;
    u32 ulKind = 0;
    if (!SHC_fn_bMakeGraphKey(&stKey, pstGraph, pstPass, pulPassFlags, lEntryIndex, &ulKind))
        return false;
    if (BindCached(stKey, SHC_C_ucCategoryGraph)) {
        pstGraph->m_bCompileFailed = 0;
        return true;
    }
    if (!SHD_g_bCompileShadersIfMissing) {
        // Nothing compiles at run time: the fixed shaders draw it.
        const u32 w2 = pstPass ? pstPass->m_aulSeed[2] : 0;
        // Two choices pick the vertex shader: any skin bit selects a skinned one, and a clear
        // compressed bit selects a float one. Skin bits set with compressed clear give
        // SHC_C_ulFallbackFloatSkinnedVertex.
        const bool bSkinned = (w2 & (3u << SHC_C_ulW2SkinShift)) != 0;
        u32 ulVertex = bSkinned ? SHC_C_ulFallbackSkinnedVertex : SHC_C_ulFallbackVertex;
        if (!(w2 & SHC_C_ulW2Compressed))
            ulVertex = bSkinned ? SHC_C_ulFallbackFloatSkinnedVertex : SHC_C_ulFallbackFloatVertex;
        Bind(SHC_fn_pstGetFallbackShader(ulVertex), SHC_fn_pstGetFallbackShader(SHC_C_ulFallbackPixel));
        return true;
    }
    // A graph that failed earlier but has its error pair in the cache is drawn with that pair,
    // without generating or compiling again.
    if (BindCached(stKey, SHC_C_ucCategoryGraphFallback)) {
        pstGraph->m_bCompileFailed = 0;
        return true;
    }
    // Holds the texts of all the pass kinds, and each way out below has to free it.
    auto* pstArea = static_cast<SHD_st_TextArea*>(ENG_fn_pAlignedAlloc16(sizeof(SHD_st_TextArea)));
    if (!pstArea)
        return false;
    SHD_fn_vInitTextArea(pstArea);
    const u32 w2 = pstPass ? pstPass->m_aulSeed[2] : 0;
    static const u32 kWithNormal[] = {4, 1, 2, 16, 16};
    static const u32 kPositionOnly[] = {2, 1, 16};
    const u32* pulElements = (w2 & 0x8000000) ? kPositionOnly : kWithNormal;
    const D3DXMACRO* pstDefines = SHD_fn_pstGraphDefines(pstPass);
    if (!SHD_fn_bGenerateGraphVariants(pstGraph, pstArea, pulElements, pstPass, pulPassFlags)) {
        ENG_fn_vAlignedFree16(pstArea);
        return false;
    }
    GDRV_st_Shader* pstVertex = nullptr;
    GDRV_st_Shader* pstPixel = nullptr;
    // Only the texts of the kind being drawn are compiled; another kind has another key and comes
    // through here on its own draw.
    if (!RequestPair(stKey, SHC_C_ucCategoryGraph, pstArea->m_aaszVertex[ulKind], pstArea->m_aaszPixel[ulKind],
                     pstDefines, &pstVertex, &pstPixel))
        pstGraph->m_bCompileFailed = 1;
    SHD_st_GraphMaterial* pstError = REN_g_pstRendererState ? REN_g_pstRendererState->m_apstGraphMaterial[0] : nullptr;
    if (pstGraph->m_bCompileFailed && pstError) {
        // The error graph is generated into the same area, replacing the failed texts, with the
        // same elements, pass and flags, so its shaders suit the draw they stand in for.
        if (!SHD_fn_bGenerateGraphVariants(&pstError->m_astSubGraphs[0], pstArea, pulElements, pstPass,
                                           pulPassFlags)) {
            ENG_fn_vAlignedFree16(pstArea);
            return false;
        }
        pstGraph->m_bCompileFailed = 0;
        // Stored with the failing graph's key but under the fallback category: the error pair
        // never passes for the graph's own, and each key keeps its own error pair.
        if (!RequestPair(stKey, SHC_C_ucCategoryGraphFallback, pstArea->m_aaszVertex[ulKind],
                         pstArea->m_aaszPixel[ulKind], pstDefines, &pstVertex, &pstPixel))
            pstGraph->m_bCompileFailed = 1;
    }
    ENG_fn_vAlignedFree16(pstArea);
    // Reached with the flag set when there is no error graph or its shaders failed too. The flag
    // stays set, and SHD_fn_bTryCompileGraphPass then refuses this graph until something clears
    // it.
    if (pstGraph->m_bCompileFailed)
        return false;
    Bind(pstVertex, pstPixel);
    return true;
}

bool SHD_fn_bTryCompileGraphPass(SHD_st_SubGraph* pstGraph, const REN_st_DrawContext* pstPass, const u32* pulPassFlags)
{
    if (!pstGraph || pstGraph->m_bCompileFailed)
        return false;
    // Never waits. The mutex is not recursive, so a thread already holding it through
    // SHD_fn_roGraphCompileLock must call SHC_fn_bCompileGraphShaders directly.
    std::unique_lock<std::mutex> oLock(g_oCompileLock, std::try_to_lock);
    if (!oLock.owns_lock())
        return false;
    return SHC_fn_bCompileGraphShaders(pstGraph, pstPass, pulPassFlags, -1);
}

// Follows the main node's deformation input to its source, then that node's input 0 to the node
// that knows the channel. A missing link, another node type or a negative channel gives 0.
s32 SHD_fn_lGetDeformUVChannel(const SHD_st_SubGraph* pstGraph)
{
    const SHD_cl_Node* poMain = pstGraph ? pstGraph->m_poMainNode : nullptr;
    const SHD_st_NodeInput* pstInput = poMain ? SHD_fn_pstNodeInput(poMain, SHD_C_ulMainInputDeformation) : nullptr;
    const SHD_cl_Node* poDeform = pstInput ? pstInput->m_poSource : nullptr;
    if (!poDeform || SHD_fn_ulNodeType(poDeform) != 111)  // eSID_SinusFX_UV2
        return 0;
    const SHD_st_NodeInput* pstUV = SHD_fn_pstNodeInput(poDeform, 0);
    if (!pstUV || !pstUV->m_poSource)
        return 0;
    const s32 lChannel = pstUV->m_poSource->lGetUVChannel();
    return lChannel < 0 ? 0 : lChannel;
}

// Spreads nine parameters over three rows of four: row 1 gets parameters 3, 4 and 5, and the
// fourth column is 0. Without a deformation node all twelve values are 0, so the output is always
// fully written. Unlike the channel lookup above, the node's type is not checked.
void SHD_fn_vGetDeformParams(f32 (*pafOut)[4], const SHD_st_SubGraph* pstGraph)
{
    const SHD_cl_Node* poMain = pstGraph ? pstGraph->m_poMainNode : nullptr;
    const SHD_st_NodeInput* pstInput = poMain ? SHD_fn_pstNodeInput(poMain, SHD_C_ulMainInputDeformation) : nullptr;
    const SHD_cl_Node* poDeform = pstInput ? pstInput->m_poSource : nullptr;
    for (u32 r = 0; r < 3; ++r)
        for (u32 c = 0; c < 4; ++c)
            pafOut[r][c] = c < 3 && poDeform ? SHD_fn_fNodeParam(poDeform, 3 * r + c) : 0.0f;
}
