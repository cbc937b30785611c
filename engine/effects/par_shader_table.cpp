/*
 * Finds or compiles the vertex and pixel shader for a flags word and binds them. Binding empties
 * the table's define list, then looks the word up by bisection in two sorted key arrays, each with
 * a parallel array of entries. A missing variant is requested and inserted at the position the
 * search gave, and the first request refills the define list for both. The bind works on one
 * shared table pointer, set on creation and cleared on release, so a table has to be created
 * first.
 */
#include "engine/effects/par_shader_table.h"

#include "engine/effects/par_particles.h"
#include "engine/graphicdxkit/gdrv_buffer.h"
#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/shaders/shc_cache.h"

#include <new>

namespace {

PAR_st_ShaderTable* s_pstTable = nullptr;

constexpr char kSourceFile[] = "Particles/Particles.hlsl";
constexpr char kVertexEntry[] = "VertexShader_Main";
constexpr char kPixelEntry[] = "PixelShader_Main";

// Words 1 to 5 zero but the category (particles) and the kind.
void CacheKey(u32 ulFlags, u8 ucKind, u32 aulKey[6])
{
    aulKey[0] = ulFlags;
    for (u32 i = 1; i < 6; ++i)
        aulKey[i] = 0;
    // The kind sits in the top byte, so the vertex and pixel shaders of one flags word get
    // different keys.
    aulKey[5] = (u32(SHC_C_ucCategoryParticles) << 16) | (u32(ucKind) << 24);
}

// The variant's shader with the table's reference, or null.
GDRV_st_Shader* Request(PAR_st_ShaderTable* pstTable, u32 ulFlags, u8 ucKind)
{
    // The list does not record which flags word it was built for. Whoever moves on to another word
    // must null the first name beforehand, as the bind does, or the old defines would be compiled
    // under the new key.
    if (!pstTable->m_apszDefines[0].Name)
        PAR_fn_vBuildDefines(pstTable->m_apszDefines, ulFlags);
    u32 aulKey[6];
    CacheKey(ulFlags, ucKind, aulKey);
    const bool bVertex = ucKind == SHC_C_ucKindVertex;
    return SHC_fn_pstRequestSourceShader(aulKey, kSourceFile, bVertex ? kVertexEntry : kPixelEntry,
                                         static_cast<u32>(bVertex ? GDRV_g_lVertexShaderLevel : GDRV_g_lPixelShaderLevel),
                                         pstTable->m_apszDefines);
}

}  // namespace

PAR_st_ShaderTable* PAR_fn_pstCreateShaderTable()
{
    // The braces zero the define list, which marks it as empty. When memory runs out the shared
    // pointer keeps its former value.
    auto* pstTable = new (std::nothrow) PAR_st_ShaderTable{};
    if (!pstTable)
        return nullptr;
    pstTable->m_bValid = 1;
    pstTable->m_st_VSKeys.reserve(8);
    pstTable->m_st_VSEntries.reserve(8);
    pstTable->m_st_PSKeys.reserve(2);
    pstTable->m_st_PSEntries.reserve(2);
    s_pstTable = pstTable;
    return pstTable;
}

void PAR_fn_vReleaseShaderTable(PAR_st_ShaderTable* pstTable)
{
    if (!pstTable)
        return;
    for (PAR_st_VertexShaderEntry& stEntry : pstTable->m_st_VSEntries)
        GDRV_fn_vReleaseShader(stEntry.m_pstShader);
    for (GDRV_st_Shader* pstShader : pstTable->m_st_PSEntries)
        GDRV_fn_vReleaseShader(pstShader);
    // Only the table in use clears the shared pointer; releasing a different one leaves binding as
    // it was.
    if (s_pstTable == pstTable)
        s_pstTable = nullptr;
    delete pstTable;
}

void PAR_fn_vBuildDefines(D3DXMACRO* pstDefines, u32 ulFlags)
{
    // The macros store pointers, not text. These literals last for the whole program, so the table
    // can keep the list after this function returns.
    static constexpr const char* kValues[4] = {"0", "1", "2", "3"};
    auto Bit = [ulFlags](u32 ulBit) { return kValues[(ulFlags >> ulBit) & 1]; };
    // The bit numbers must agree with the masks in the header. For 0x4000021 the linear fog,
    // rotation and light mask defines are "1", and the others taken from the flags are "0".
    const D3DXMACRO astDefines[] = {
        {"KOVA_PC", "1"},
        {"PAR_RECEIVE_LINEARFOG", Bit(26)},
        {"PAR_RECEIVE_EXP2FOG", Bit(27)},
        {"PAR_USE_BLACKFOG", Bit(28)},
        {"PAR_RECEIVE_AMBIENT", Bit(2)},
        {"PAR_RECEIVE_CUBEMAPS", kValues[(ulFlags >> PAR_C_ulShaderCubeMapShift) & 3]},
        {"PAR_RECEIVE_SUNLIGHT", Bit(1)},
        {"PAR_USE_LIGHTMASK", Bit(0)},
        {"PAR_USE_ROTATION", Bit(5)},
        {"PAR_USE_UVANIMATION", Bit(6)},
        {"PAR_USE_POINT_SPRITE", Bit(24)},
        {nullptr, nullptr},
    };
    static_assert(sizeof astDefines / sizeof astDefines[0] <= PAR_C_ulShaderDefinePairs);
    for (const D3DXMACRO& stDefine : astDefines)
        *pstDefines++ = stDefine;
}

// Narrows to the first key not below the flags word. With keys 2, 5, 9 and word 6, the middle 5
// moves the low end to 2, then 9 moves the high end to 2: index 2, no match. An empty array gives
// index 0 and false.
bool PAR_fn_bFindShaderKey(const std::vector<u32>& vKeys, u32 ulFlags, u32* pulIndex)
{
    u32 ulLow = 0;
    u32 ulHigh = static_cast<u32>(vKeys.size());
    while (ulLow < ulHigh) {
        const u32 ulMiddle = ulLow + (ulHigh - ulLow) / 2;
        if (vKeys[ulMiddle] < ulFlags)
            ulLow = ulMiddle + 1;
        else
            ulHigh = ulMiddle;
    }
    *pulIndex = ulLow;
    // The index equals the size when every key is smaller, so the bound is tested before the key
    // is read.
    return ulLow < vKeys.size() && vKeys[ulLow] == ulFlags;
}

namespace {

// The index of a flags word's entry, made (shader requested, key and entry
// inserted at the same place) when missing. A variant that does not
// compile keeps its entry: it is not tried again.
template <typename Entry, typename MakeEntry>
u32 FindOrAdd(std::vector<u32>& vKeys, std::vector<Entry>& vEntries, u32 ulFlags, MakeEntry fnMake)
{
    u32 ulIndex = 0;
    if (PAR_fn_bFindShaderKey(vKeys, ulFlags, &ulIndex))
        return ulIndex;
    const Entry stEntry = fnMake();
    // Both arrays take the insertion at the same index, which keeps key and entry paired. Later
    // entries move up, so an index or reference from before holds only until the next insertion
    // into that array.
    vKeys.insert(vKeys.begin() + ulIndex, ulFlags);
    vEntries.insert(vEntries.begin() + ulIndex, stEntry);
    return ulIndex;
}

}  // namespace

u32 PAR_fn_vCompileVertexShader(PAR_st_ShaderTable* pstTable, u32 ulFlags)
{
    return FindOrAdd(pstTable->m_st_VSKeys, pstTable->m_st_VSEntries, ulFlags, [&] {
        // The zero stride marks the vertex layout as not chosen yet; the bind fills it in.
        return PAR_st_VertexShaderEntry{Request(pstTable, ulFlags, SHC_C_ucKindVertex), 0, 0};
    });
}

u32 PAR_fn_vCompilePixelShader(PAR_st_ShaderTable* pstTable, u32 ulFlags)
{
    return FindOrAdd(pstTable->m_st_PSKeys, pstTable->m_st_PSEntries, ulFlags,
                     [&] { return Request(pstTable, ulFlags, SHC_C_ucKindPixel); });
}

u32 PAR_fn_ulBindParticleShader(u32 ulFlags)
{
    PAR_st_ShaderTable* pstTable = s_pstTable;
    if (!pstTable || !GDRV_g_poDriver)
        return 0;
    // The defines are built again for this flags word by the first
    // compilation it needs.
    pstTable->m_apszDefines[0].Name = nullptr;
    // This reference survives the pixel lookup on the next line because that one inserts into the
    // pixel arrays only.
    PAR_st_VertexShaderEntry& stVertex = pstTable->m_st_VSEntries[PAR_fn_vCompileVertexShader(pstTable, ulFlags)];
    GDRV_st_Shader* pstPixel = pstTable->m_st_PSEntries[PAR_fn_vCompilePixelShader(pstTable, ulFlags)];
    if (!stVertex.m_pstShader || !pstPixel)
        return 0;
    // The layout depends on the flags word alone, so it is chosen once per entry. With both bits
    // set, as in 0x1000020, the points layout and its stride of 32 are taken.
    if (!stVertex.m_uwStride) {
        // Point sprites win over rotation.
        if (ulFlags & PAR_C_ulShaderPointSprite) {
            stVertex.m_uwStride = PAR_C_uwStridePoints;
            stVertex.m_uwDeclaration = PAR_C_uwDeclarationPoints;
        } else if (ulFlags & PAR_C_ulShaderRotation) {
            stVertex.m_uwStride = PAR_C_uwStrideRotatedQuads;
            stVertex.m_uwDeclaration = PAR_C_uwDeclarationRotatedQuads;
        } else {
            stVertex.m_uwStride = PAR_C_uwStrideQuads;
            stVertex.m_uwDeclaration = PAR_C_uwDeclarationQuads;
        }
    }
    GDRV_g_poDriver->vSetPixelShader(pstPixel);
    GDRV_fn_vSetVertexShader(stVertex.m_pstShader);
    GDRV_fn_vSetVertexDeclaration(stVertex.m_uwDeclaration);
    // All three strides are nonzero, so callers can read 0 as failure.
    return stVertex.m_uwStride;
}
