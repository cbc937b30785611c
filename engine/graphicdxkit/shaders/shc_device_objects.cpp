// The shader cache's device objects: the standard shader tables, the simple
// shaders, the start-up pair, the precompiled shader tables (type 1233) and
// the fallback shaders.
#include "engine/foundation/big_key_manager.h"
#include "engine/foundation/loa_load_buffer.h"
#include "engine/graphicdxkit/gdrv_buffer.h"
#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/foundation/loa_types.h"
#include "engine/graphicdxkit/shaders/shc_cache.h"
#include "engine/graphicdxkit/shaders/shc_shaders.h"
#include "engine/graphicdxkit/shaders/shc_standard.h"
#include "engine/graphicdxkit/shaders/shc_standard_internal.h"
#include "trov/core/trov_log.h"
#include "trov/core/trov_memory.h"

#include <string>

// ---- standard shaders ----

void SHC_fn_vCreateStandardShaders()
{
    SHC_fn_bCreateShaderTables();
}

void SHC_fn_vReleaseStandardShaders()
{
    SHC_fn_vReleaseVSTable();
    SHC_fn_vReleasePSTable();
}

// ---- simple shaders ----

const char* const SHC_C_aszSimpleVertexEntries[SHC_C_ulSimpleVertexCount] = {
    "PrimitiveVShader",
    "StaticGeometryVShader",
    "PrimitiveVShader",  // index 2 shares index 0's object
    "ScreenSpaceColorKelstVShader",
    "ScreenSpaceColor1TCVShader",
    "ScreenSpaceColor1TCKelstVShader",
    "ScreenSpace2Color1TCVShader",
    "ScreenSpaceColor2TCVShader",
    "ScreenSpace1TCVShader",
    "ScreenSpace2TCVShader",
    "ImpactVShader",
    "ImpactWithBumpVShader",
};

// A name's position is the index callers ask for and also goes into the cache key, so moving a
// name changes both.
const char* const SHC_C_aszSimplePixelEntries[SHC_C_ulSimplePixelCount] = {
    "TexModColorPShader",
    "CopyColorPShader",
    "CopyVtxColorModulateAlphaPShader",
    "TexModColorLrpBackgPShader",
    "ConstantColorPShader",
    "ImpactPShader",
    "ImpactWithBumpPShader",
    "ImpactGodRayPShader",
    "ImpactWithBumpGodRayPShader",
    "TexModColor2XPShader",
    "TexModColor4XPShader",
    "TexModColorNegativePShader",
    "TexModColorPlainAlphaPShader",
    "ImpactLinearFogPShader",
    "ImpactWithBumpLinearFogPShader",
    "ImpactLinearFogGodRayPShader",
    "ImpactWithBumpLinearFogGodRayPShader",
    "LoadingScreenRadialBlur",
};

namespace {

// Each filled slot stands for one reference of its own. Slots 0 and 2 can name the same shader,
// which then carries a reference for each.
GDRV_st_Shader* g_apstSimpleVertex[SHC_C_ulSimpleVertexCount] = {};
GDRV_st_Shader* g_apstSimplePixel[SHC_C_ulSimplePixelCount] = {};

constexpr char kSimpleShaderFile[] = "SimpleShaders/SimpleShaders.hlsl";
constexpr u8 kCategorySimple = 5;
constexpr u32 kSharedVertexIndex = 2;
// The pixel shaders in the order they are asked for.
constexpr u8 kPixelOrder[SHC_C_ulSimplePixelCount] = {0, 1, 2, 3, 4, 9, 10, 11, 12, 5, 6, 7, 8, 13, 14, 15, 16, 17};

// Builds the cache key from index, category and kind, then asks the cache for the shader. Pixel
// shader 9 gets the words 0, 0, 0, 9, 0, 0x02050000: kind 2 in the top byte, category 5 in the
// byte below. The kind keeps vertex and pixel shaders of equal index apart.
GDRV_st_Shader* RequestSimple(u32 ulIndex, u8 ucKind, const char* szEntry, s32 lLevel)
{
    // The pair of nulls ends the list; D3DX macro arrays carry no count.
    static const D3DXMACRO kDefines[] = {{"KOVA_PC", "1"}, {nullptr, nullptr}};
    // All zero but the table index at byte 12, the category and the kind.
    const u32 aulKey[6] = {0, 0, 0, ulIndex & 0xFFFF, 0, (u32(kCategorySimple) << 16) | (u32(ucKind) << 24)};
    return SHC_fn_pstRequestSourceShader(aulKey, kSimpleShaderFile, szEntry, static_cast<u32>(lLevel), kDefines);
}

// Clearing each slot matters as much as the release: the compile step skips slots that are not
// null, so a stale pointer would never be replaced.
void ReleaseSlots(GDRV_st_Shader** ppst, u32 ulCount)
{
    for (u32 i = 0; i < ulCount; ++i) {
        GDRV_fn_vReleaseShader(ppst[i]);
        ppst[i] = nullptr;
    }
}

}  // namespace

// Fills only the empty slots, so it can run again after a release or to retry requests that gave
// nothing. Without a driver it leaves the slots as they are.
void SHC_fn_vCompileSimpleShaders()
{
    if (!GDRV_g_poDriver)
        return;
    for (u32 i = 0; i < SHC_C_ulSimpleVertexCount; ++i) {
        // Slot 2 has the same entry point as slot 0. It is filled from slot 0 after both loops
        // instead of asking for a second shader under a key of its own.
        if (i == kSharedVertexIndex || g_apstSimpleVertex[i])
            continue;
        g_apstSimpleVertex[i] = RequestSimple(i, 1, SHC_C_aszSimpleVertexEntries[i], GDRV_g_lVertexShaderLevel);
    }
    // The order affects only when each request is made: 9 to 12 go ahead of 5 to 8, but every
    // shader still lands in the slot of its own index.
    for (u8 ucIndex : kPixelOrder)
        if (!g_apstSimplePixel[ucIndex])
            g_apstSimplePixel[ucIndex] =
                RequestSimple(ucIndex, 2, SHC_C_aszSimplePixelEntries[ucIndex], GDRV_g_lPixelShaderLevel);
    // The shared slot goes without a shader whose count is full.
    if (!g_apstSimpleVertex[kSharedVertexIndex] && GDRV_fn_bHoldShader(g_apstSimpleVertex[0]))
        g_apstSimpleVertex[kSharedVertexIndex] = g_apstSimpleVertex[0];
}

// A shader shared by vertex slots 0 and 2 is released twice here, once for each slot, which
// matches the extra hold taken when slot 2 was filled.
void SHC_fn_vReleaseSimpleShaders()
{
    ReleaseSlots(g_apstSimpleVertex, SHC_C_ulSimpleVertexCount);
    ReleaseSlots(g_apstSimplePixel, SHC_C_ulSimplePixelCount);
}

// Returns the table's pointer without adding a reference, so a caller that keeps it past
// SHC_fn_vReleaseSimpleShaders needs a hold of its own. An index past the end gives null, as does
// a slot not yet filled.
GDRV_st_Shader* SHC_fn_pstGetSimpleVertexShader(u32 ulIndex)
{
    return ulIndex < SHC_C_ulSimpleVertexCount ? g_apstSimpleVertex[ulIndex] : nullptr;
}

GDRV_st_Shader* SHC_fn_pstGetSimplePixelShader(u32 ulIndex)
{
    return ulIndex < SHC_C_ulSimplePixelCount ? g_apstSimplePixel[ulIndex] : nullptr;
}

// ---- the start-up pair ----

const char SHC_C_szStartupShaders[] = R"HLSL(// The loading screen's pair, before the rest of the graphics exists.
float4x4 g_ViewProj : register(c4);
float4   g_ambient  : register(c12);
sampler2D Albedo    : register(s0);

struct st_StartupOut
{
    float4 v_Position  : POSITION;
    float4 v_Color     : COLOR0;
    float2 v_TexCoord0 : TEXCOORD0;
};

st_StartupOut VertexShader_Main(float4 v_Position : POSITION, float2 v_TexCoord0 : TEXCOORD0)
{
    st_StartupOut Out;
    Out.v_Position = v_Position;
    Out.v_Color = g_ambient;
    Out.v_TexCoord0 = v_TexCoord0;
    return Out;
}

float4 PixelShader_Main(float4 v_Color : COLOR0, float2 v_TexCoord0 : TEXCOORD0) : COLOR0
{
    return tex2D(Albedo, v_TexCoord0) * v_Color;
}
)HLSL";

namespace {

GDRV_st_Shader* g_pstStartupVertex = nullptr;
GDRV_st_Shader* g_pstStartupPixel = nullptr;

// Declared early because the start-up pair needs it ahead of its definition. The unnamed namespace
// blocks of one source file are the same namespace, so this names the function defined further
// down.
GDRV_st_Shader* CompileInline(const char* szText, u32 ulLength, bool bVertex);

}  // namespace

// Compiles the pair through CompileInline rather than the cache, so it needs the driver but no
// open cache. One text holds both entry points and is compiled once for each shader still absent.
void SHC_fn_vCompileStartupShaders()
{
    if (!GDRV_g_poDriver)
        return;
    // sizeof counts the closing zero of the array, which is not part of the source text, hence the
    // minus one.
    if (!g_pstStartupVertex)
        g_pstStartupVertex = CompileInline(SHC_C_szStartupShaders, sizeof SHC_C_szStartupShaders - 1, true);
    if (!g_pstStartupPixel)
        g_pstStartupPixel = CompileInline(SHC_C_szStartupShaders, sizeof SHC_C_szStartupShaders - 1, false);
}

// The pointers are cleared so that a later compile makes the pair anew and the getters give null
// in the meantime.
void SHC_fn_vReleaseStartupShaders()
{
    GDRV_fn_vReleaseShader(g_pstStartupVertex);
    GDRV_fn_vReleaseShader(g_pstStartupPixel);
    g_pstStartupVertex = nullptr;
    g_pstStartupPixel = nullptr;
}

GDRV_st_Shader* SHC_fn_pstGetStartupVertexShader()
{
    return g_pstStartupVertex;
}

GDRV_st_Shader* SHC_fn_pstGetStartupPixelShader()
{
    return g_pstStartupPixel;
}

// ---- precompiled shader tables (type 1233) ----

namespace {

// Smallest entry: its size word.
constexpr u64 kSmallestEntry = 4;

// Reads the entries into the table; false when the data is damaged. Entries
// read so far stay in the table for the caller to release.
bool ReadTable(SHC_st_ShaderTable* pst, LOA_st_LoadBuffer* pBuffer, bool bVertex)
{
    // Every entry takes at least its 4-byte size word, so a count of 1000 needs 4000 bytes still
    // in the buffer. Testing this first keeps a damaged count from reserving a large table.
    const u32 ulCount = LOA_fn_uwReadShort(pBuffer);
    if (LOA_fn_bIsOverrun(pBuffer) || u64(ulCount) * kSmallestEntry > LOA_fn_ulRemaining(pBuffer))
        return false;
    // New entries go after those the table already holds. Room for all of them is made at once, so
    // the loop stores without checking for space.
    if (!SHC_fn_bReserveTable(pst, u32(pst->m_uwCount) + ulCount, true))
        return false;
    for (u32 i = 0; i < ulCount; ++i) {
        const u32 ulSize = LOA_fn_ulReadInt(pBuffer);
        if (LOA_fn_bIsOverrun(pBuffer))
            return false;
        // The key and shader start out empty, so an entry without code, or whose code is not
        // accepted, still takes a place in the table until the pass at the end removes it.
        SHC_st_StandardKey stKey = {};
        GDRV_st_Shader* pstShader = nullptr;
        // An entry of size 0 is its size word alone, with no code and no key word. For others the
        // code and key word must both fit: 400 bytes of code need 404 remaining. The sum is taken
        // in 64 bits because a size of 0xFFFFFFFC plus 4 would wrap to 0 in 32 bits and pass.
        if (ulSize != 0) {
            // Bytecode is whole 32-bit words, followed by its key word.
            if (ulSize % 4 != 0 || u64(ulSize) + 4 > LOA_fn_ulRemaining(pBuffer))
                return false;
            // A temporary copy: the words are read one at a time into aligned memory, which is
            // given back before the next entry.
            auto* pulCode = static_cast<DWORD*>(ENG_fn_pAlignedAlloc16(ulSize));
            if (!pulCode)
                return false;
            for (u32 j = 0; j < ulSize / 4; ++j)
                pulCode[j] = LOA_fn_ulReadInt(pBuffer);
            // Only the first word of the key is stored in the file; the others keep the zeros set
            // above.
            stKey.m_aulWords[0] = LOA_fn_ulReadInt(pBuffer);
            // The device reads microcode up to its end word: only code whose
            // end lies within the entry reaches it.
            if (!LOA_fn_bIsOverrun(pBuffer) && D3D9_fn_ulMicrocodeBytes(pulCode, ulSize) != 0)
                pstShader = bVertex ? GDRV_fn_pstCreateVertexShader(pulCode) : GDRV_fn_pstCreatePixelShader(pulCode);
            // Freed ahead of the overrun test, so that both the failing and the normal way on
            // leave no code buffer behind.
            ENG_fn_vAlignedFree16(pulCode);
            // The shader is not in the table yet, so the caller's release of the table would not
            // reach it; it has to be released here.
            if (LOA_fn_bIsOverrun(pBuffer)) {
                GDRV_fn_vReleaseShader(pstShader);
                return false;
            }
        }
        // Created with count 0: the table's release frees it.
        const u32 ulIndex = pst->m_uwCount++;
        // Keys and shaders are parallel arrays: the same index must always name one pair, here and
        // in the moves below.
        pst->m_pstKeys[ulIndex] = stKey;
        pst->m_ppstShaders[ulIndex] = pstShader;
    }
    // Entries without shader go: the last entry takes each one's place.
    for (u32 i = 0; i < pst->m_uwCount;) {
        // The index does not advance after a move, because the entry moved in may be empty too.
        // With A, empty, C, empty: index 1 first receives the empty last entry and the count drops
        // to 3, then it receives C and the count drops to 2, leaving A, C. The order of entries is
        // therefore not kept.
        if (pst->m_ppstShaders[i]) {
            ++i;
            continue;
        }
        const u32 ulLast = --pst->m_uwCount;
        pst->m_pstKeys[i] = pst->m_pstKeys[ulLast];
        pst->m_ppstShaders[i] = pst->m_ppstShaders[ulLast];
    }
    return true;
}

// A table of no reference: the loader's holder owns it.
SHC_st_ShaderTable* NewLoadedTable()
{
    SHC_st_ShaderTable* pst = SHC_fn_pstCreateShaderTable();
    if (pst)
        pst->m_uwRefCount = 0;
    return pst;
}

}  // namespace

bool SHC_fn_bReadVSTable(SHC_st_ShaderTable* pstTable, LOA_st_LoadBuffer* pBuffer)
{
    return pstTable && pBuffer && ReadTable(pstTable, pBuffer, true);
}

bool SHC_fn_bReadPSTable(SHC_st_ShaderTable* pstTable, LOA_st_LoadBuffer* pBuffer)
{
    return pstTable && pBuffer && ReadTable(pstTable, pBuffer, false);
}

// Reads the kind byte, then the entries. The caller gets a table, or null with *pbDamaged telling
// whether the data was at fault. The flag is cleared first, so it is set on every way out, and
// pbDamaged itself may be null.
SHC_st_ShaderTable* SHC_fn_pstReadShaderTable(LOA_st_LoadBuffer* pBuffer, bool* pbDamaged)
{
    if (pbDamaged)
        *pbDamaged = false;
    if (!pBuffer)
        return nullptr;
    const u8 ucKind = LOA_fn_ucReadByte(pBuffer);
    // The overrun is tested along with the value because a byte read past the end says nothing
    // about the kind. A missing byte counts as damage, while a kind above 1 only logs a warning.
    if (LOA_fn_bIsOverrun(pBuffer) || ucKind > 1) {
        if (pbDamaged)
            *pbDamaged = LOA_fn_bIsOverrun(pBuffer);
        if (!LOA_fn_bIsOverrun(pBuffer))
            Trov::LogF(Trov::LogWarning, "SHC: a shader table of kind %u is not read: only vertex (0) and pixel (1) tables are\n",
                       unsigned(ucKind));
        return nullptr;
    }
    SHC_st_ShaderTable* pst = NewLoadedTable();
    if (!pst)
        return nullptr;
    const bool bRead = ucKind == 0 ? SHC_fn_bReadVSTable(pst, pBuffer) : SHC_fn_bReadPSTable(pst, pBuffer);
    if (!bRead) {
        if (pbDamaged)
            *pbDamaged = true;
        // ReadTable leaves the entries before the failing one in the table, so this release is
        // what gives their shaders back.
        SHC_fn_vReleaseShaderTable(pst);
        return nullptr;
    }
    return pst;
}

// Opens the entry, reads a table from the load buffer and reports damage under the entry's index.
// The last three parameters are not used.
void* SHC_fn_pstLoadShaderTable(s32 lIndex, void*, u32, u32)
{
    // The entry must be opened before the load buffer is fetched. An open that returns 0 gives
    // null without a damage report.
    if (BIG_fn_ulOpenEntry(lIndex) == 0)
        return nullptr;
    LOA_st_LoadBuffer* pBuffer = BIG_fn_pGetLoadBuffer();
    bool bDamaged = false;
    SHC_st_ShaderTable* pst = SHC_fn_pstReadShaderTable(pBuffer, &bDamaged);
    // Another kind makes no table and is no damage.
    if (bDamaged)
        LOA_fn_vReportDamagedEntry(lIndex, SHC_C_uwTypeShaderTable);
    return pst;
}

// ---- fallback shaders ----

namespace {

// Each vertex fallback comes in two forms: compressed positions and
// coordinates (the mesh's frame at c118), or the float records as they stand.
// Drawn with the other's decode, a float mesh would collapse to its centre and
// a compressed one would spread over thousands of units.
constexpr char kDecodeCompressed[] = R"HLSL(float4   g_UnCompress : register(c118);

float4 Fallback_Position(float4 v_Position)
{
    return float4(v_Position.xyz * (v_Position.w * g_UnCompress.w) + g_UnCompress.xyz, 1.0f);
}

float2 Fallback_TexCoord(float2 v_TexCoord)
{
    return v_TexCoord / 1024.0f;
}
)HLSL";

// Defines the same two functions as the compressed form, so either can stand ahead of the same
// body. A stored coordinate of 512 stays 512 here but becomes 0.5 in the compressed form.
constexpr char kDecodeFloat[] = R"HLSL(float4 Fallback_Position(float4 v_Position)
{
    return float4(v_Position.xyz, 1.0f);
}

float2 Fallback_TexCoord(float2 v_TexCoord)
{
    return v_TexCoord;
}
)HLSL";

// The object's three rows and the view-projection.
constexpr char kRigidBody[] = R"HLSL(
float4x3 g_WorldView : register(c0);
float4x4 g_ViewProj  : register(c4);

struct st_FallbackOut
{
    float4 v_Position  : POSITION;
    float2 v_TexCoord0 : TEXCOORD0;
};

st_FallbackOut VertexShader_Main(float4 v_Position : POSITION, float2 v_TexCoord0 : TEXCOORD0)
{
    st_FallbackOut Out;
    float4 v_Unpacked = Fallback_Position(v_Position);
    Out.v_Position = mul(float4(mul(v_Unpacked, g_WorldView), 1.0f), g_ViewProj);
    Out.v_TexCoord0 = Fallback_TexCoord(v_TexCoord0);
    return Out;
}
)HLSL";

// Three bones blended before the view transform.
constexpr char kSkinnedBody[] = R"HLSL(
float4x3 g_WorldView : register(c0);
float4x4 g_ViewProj  : register(c4);
float4   gam_BlendMatrices[120] : register(c119);

struct st_FallbackOut
{
    float4 v_Position  : POSITION;
    float2 v_TexCoord0 : TEXCOORD0;
};

float3 Fallback_Bone(float4 v_Position, int i)
{
    return float3(dot(v_Position, gam_BlendMatrices[i]), dot(v_Position, gam_BlendMatrices[i + 1]),
                  dot(v_Position, gam_BlendMatrices[i + 2]));
}

st_FallbackOut VertexShader_Main(float4 v_Position : POSITION, float4 v_Weights : BLENDWEIGHT,
                                 float4 v_Indices : BLENDINDICES, float2 v_TexCoord0 : TEXCOORD0)
{
    st_FallbackOut Out;
    float4 v_Unpacked = Fallback_Position(v_Position);
    // Weights arrive in BGRA order; each index names a three-row matrix.
    float3 v_Weight = v_Weights.zyx;
    int3 i_Bone = (int3)(v_Indices.xyz * 3.0f);
    float3 v_Skinned = Fallback_Bone(v_Unpacked, i_Bone.x) * v_Weight.x +
                       Fallback_Bone(v_Unpacked, i_Bone.y) * v_Weight.y +
                       Fallback_Bone(v_Unpacked, i_Bone.z) * v_Weight.z;
    Out.v_Position = mul(float4(mul(float4(v_Skinned, 1.0f), g_WorldView), 1.0f), g_ViewProj);
    Out.v_TexCoord0 = Fallback_TexCoord(v_TexCoord0);
    return Out;
}
)HLSL";

constexpr char kFallbackPixel[] = R"HLSL(// Fallback pixel shader.
float4    gv_AmbientCube : register(c3);
sampler2D Albedo         : register(s0);

float4 PixelShader_Main(float2 v_TexCoord0 : TEXCOORD0) : COLOR0
{
    return tex2D(Albedo, v_TexCoord0);
}
)HLSL";

// Keeps the texel's red and alpha and sets green and blue to zero, so a white texel comes out pure
// red with its transparency unchanged.
constexpr char kFallbackRedPixel[] = R"HLSL(// Red fallback pixel shader: what a missing shader draws with.
float4    gv_AmbientCube : register(c3);
sampler2D Albedo         : register(s0);

float4 PixelShader_Main(float2 v_TexCoord0 : TEXCOORD0) : COLOR0
{
    float4 v_Texel = tex2D(Albedo, v_TexCoord0);
    return float4(v_Texel.r, 0.0f, 0.0f, v_Texel.a);
}
)HLSL";

// A fallback's text: its decode (vertex shaders only) ahead of its body.
struct FallbackSource {
    const char* m_szDecode;
    const char* m_szBody;
    // Chooses the entry point, the compile level and the device call together; it has to match the
    // main function the body defines.
    bool m_bVertex;
};
// The position is the index SHC_fn_pstGetFallbackShader takes. Indices 0 and 1 are the compressed
// rigid and skinned vertex shaders, 2 and 3 the plain and red pixel shaders, 4 and 5 the float
// rigid and skinned ones. The float form of a vertex fallback is thus 4 places after its
// compressed form.
constexpr FallbackSource kFallbacks[SHC_C_ulFallbackCount] = {
    {kDecodeCompressed, kRigidBody, true},  {kDecodeCompressed, kSkinnedBody, true}, {"", kFallbackPixel, false},
    {"", kFallbackRedPixel, false},        {kDecodeFloat, kRigidBody, true},         {kDecodeFloat, kSkinnedBody, true},
};

// Each filled slot holds the one reference CompileInline adds, given back by
// SHC_fn_vReleaseFallbackShaders.
GDRV_st_Shader* g_apstFallbacks[SHC_C_ulFallbackCount] = {};

// An inline text straight through the compiler (not the cache), with one
// reference added; none when it fails.
GDRV_st_Shader* CompileInline(const char* szText, u32 ulLength, bool bVertex)
{
    // The kind picks both the level and the entry name, so texts given to this function must call
    // their main VertexShader_Main or PixelShader_Main.
    const s32 lLevel = bVertex ? GDRV_g_lVertexShaderLevel : GDRV_g_lPixelShaderLevel;
    ID3DXBuffer* pCompiled = GDRV_fn_lCompileShader(szText, ulLength, nullptr,
                                                    bVertex ? "VertexShader_Main" : "PixelShader_Main",
                                                    static_cast<u32>(lLevel), nullptr, nullptr);
    GDRV_st_Shader* pst = bVertex ? GDRV_fn_pstCreateVertexShaderFromBuffer(pCompiled)
                                  : GDRV_fn_pstCreatePixelShaderFromBuffer(pCompiled);
    if (pst)
        ++pst->m_uwRefCount;  // the shader was just made: this is its first holder
    return pst;
}

GDRV_st_Shader* CompileFallback(const FallbackSource& stSource)
{
    // HLSL needs a function declared ahead of its use, so the decode goes before the body that
    // calls it. For pixel shaders the decode is empty and the text is the body alone.
    const std::string sText = std::string(stSource.m_szDecode) + stSource.m_szBody;
    return CompileInline(sText.c_str(), static_cast<u32>(sText.size()), stSource.m_bVertex);
}

}  // namespace

// Compiles only the slots still empty, so a later call retries those that failed and leaves the
// others alone. Without a driver nothing is compiled.
void SHC_fn_vCompileFallbackShaders()
{
    if (!GDRV_g_poDriver)
        return;
    for (u32 i = 0; i < SHC_C_ulFallbackCount; ++i)
        if (!g_apstFallbacks[i])
            g_apstFallbacks[i] = CompileFallback(kFallbacks[i]);
}

void SHC_fn_vReleaseFallbackShaders()
{
    // The loop variable is a reference to the array element; with a plain copy, the null would not
    // reach the table and the next compile would skip the slot.
    for (GDRV_st_Shader*& pst : g_apstFallbacks) {
        GDRV_fn_vReleaseShader(pst);
        pst = nullptr;
    }
}

// Null stands for an index out of range as well as for a fallback not compiled or already
// released. No reference is added for the caller.
GDRV_st_Shader* SHC_fn_pstGetFallbackShader(u32 ulIndex)
{
    return ulIndex < SHC_C_ulFallbackCount ? g_apstFallbacks[ulIndex] : nullptr;
}
