// The include handler and the built-in HLSL sources.
#include "engine/graphicdxkit/gdrv_hlsl.h"

#include "engine/graphicdxkit/gdrv_hlsl_library.h"
#include "engine/graphicdxkit/gdrv_hlsl_particles.h"

#include "trov/core/trov_memory.h"
#include "trov/filesystem/trov_filesystem.h"

#include <cstring>
#include <string>

namespace {

// Input and output structures of the shaders, by pixel-shader model.
constexpr char kShaderIO[] = R"(// Input and output structures: the 1.1 set below pixel-shader model 2.0
// (a vertex shader without PS_VERSION: below vertex-shader model 2.0).
// PS_VERSION counts as the engine's define list gives it: 1 for ps_1_1,
// 3 to 7 for ps_1_4 to ps_3_0; VS_VERSION 1 is vs_1_1, 3 to 5 vs_2_0 up.
// (Forward slashes: the compiler reads a backslash in an include name as an escape.)
#ifndef SHADERIO_VSH
#define SHADERIO_VSH
#ifndef HLSL_k_PsVersion_2_0
#define HLSL_k_PsVersion_2_0 4
#endif
#ifndef HLSL_k_VsVersion_2_0
#define HLSL_k_VsVersion_2_0 3
#endif
#if defined(PS_VERSION)
#if PS_VERSION < HLSL_k_PsVersion_2_0
#define SHADERIO_USE_1_1 1
#endif
#elif defined(VS_VERSION)
#if VS_VERSION < HLSL_k_VsVersion_2_0
#define SHADERIO_USE_1_1 1
#endif
#endif
#ifdef SHADERIO_USE_1_1
#include "../IO/ShaderIO_1_1.vsh"
#else
#include "../IO/ShaderIO_2_0.vsh"
#endif
#endif
)";

// Chosen by ShaderIO when SHADERIO_USE_1_1 is defined. The structures carry the same names as in
// the 2.0 set, so a shader can name them under either model, but the members differ: there is no
// tangent or binormal here, and fog leaves through its own output.
constexpr char kShaderIO_1_1[] = R"(// Input and output structures for pixel-shader models 1.x: colours travel
// in the two colour registers, at most four texture coordinates.
#ifndef SHADERIO_1_1_VSH
#define SHADERIO_1_1_VSH

struct st_TransformIn
{
    float4 v_Position   : POSITION;
    float3 v_Normal     : NORMAL;
    float4 v_Color      : COLOR0;
    float2 v_TexCoord0  : TEXCOORD0;
    float2 v_TexCoord1  : TEXCOORD1;
};

struct st_SkinnedIn
{
    float4 v_Position   : POSITION;
    float4 v_Weights    : BLENDWEIGHT;
    float4 v_Indices    : BLENDINDICES;
    float3 v_Normal     : NORMAL;
    float4 v_Color      : COLOR0;
    float2 v_TexCoord0  : TEXCOORD0;
};

struct st_TransformOut
{
    float4 v_Position   : POSITION;
    float4 v_Diffuse    : COLOR0;
    float4 v_Specular   : COLOR1;
    float2 v_TexCoord0  : TEXCOORD0;
    float2 v_TexCoord1  : TEXCOORD1;
    float2 v_TexCoord2  : TEXCOORD2;
    float2 v_TexCoord3  : TEXCOORD3;
    float  v_Fog        : FOG;
};

struct st_PixelIn
{
    float4 v_Diffuse    : COLOR0;
    float4 v_Specular   : COLOR1;
    float2 v_TexCoord0  : TEXCOORD0;
    float2 v_TexCoord1  : TEXCOORD1;
    float2 v_TexCoord2  : TEXCOORD2;
    float2 v_TexCoord3  : TEXCOORD3;
};

struct st_PixelOut
{
    float4 v_Color      : COLOR0;
};

#endif
)";

// st_TransformOut and st_PixelIn must keep matching semantics, since the stages are linked by
// semantic; only the position is left out on the pixel side. st_InstanceIn starts at TEXCOORD4 and
// uses COLOR1, so it can sit beside st_TransformIn, which takes TEXCOORD0 to 3 and COLOR0.
constexpr char kShaderIO_2_0[] = R"(// Input and output structures for shader models 2.0 and above: values
// pass between the stages in eight packed interpolators.
#ifndef SHADERIO_2_0_VSH
#define SHADERIO_2_0_VSH

struct st_TransformIn
{
    float4 v_Position   : POSITION;
    float3 v_Normal     : NORMAL;
    float3 v_Tangent    : TANGENT;
    float3 v_Binormal   : BINORMAL;
    float4 v_Color      : COLOR0;
    float2 v_TexCoord0  : TEXCOORD0;
    float2 v_TexCoord1  : TEXCOORD1;
    float2 v_TexCoord2  : TEXCOORD2;
    float2 v_TexCoord3  : TEXCOORD3;
};

struct st_SkinnedIn
{
    float4 v_Position   : POSITION;
    float4 v_Weights    : BLENDWEIGHT;
    float4 v_Indices    : BLENDINDICES;
    float3 v_Normal     : NORMAL;
    float3 v_Tangent    : TANGENT;
    float3 v_Binormal   : BINORMAL;
    float4 v_Color      : COLOR0;
    float2 v_TexCoord0  : TEXCOORD0;
    float2 v_TexCoord1  : TEXCOORD1;
};

struct st_InstanceIn
{
    float4 v_Row0       : TEXCOORD4;
    float4 v_Row1       : TEXCOORD5;
    float4 v_Row2       : TEXCOORD6;
    float4 v_Color      : COLOR1;
};

struct st_TransformOut
{
    float4 v_Position          : POSITION;
    float4 MainInterpolator00  : TEXCOORD0;
    float4 MainInterpolator01  : TEXCOORD1;
    float4 MainInterpolator02  : TEXCOORD2;
    float4 MainInterpolator03  : TEXCOORD3;
    float4 MainInterpolator04  : TEXCOORD4;
    float4 MainInterpolator05  : TEXCOORD5;
    float4 MainInterpolator06  : TEXCOORD6;
    float4 MainInterpolator07  : TEXCOORD7;
    float4 v_Diffuse           : COLOR0;
    float4 v_Specular          : COLOR1;
};

struct st_PixelIn
{
    float4 MainInterpolator00  : TEXCOORD0;
    float4 MainInterpolator01  : TEXCOORD1;
    float4 MainInterpolator02  : TEXCOORD2;
    float4 MainInterpolator03  : TEXCOORD3;
    float4 MainInterpolator04  : TEXCOORD4;
    float4 MainInterpolator05  : TEXCOORD5;
    float4 MainInterpolator06  : TEXCOORD6;
    float4 MainInterpolator07  : TEXCOORD7;
    float4 v_Diffuse           : COLOR0;
    float4 v_Specular          : COLOR1;
};

struct st_PixelOut
{
    float4 v_Color      : COLOR0;
};

#endif
)";

bool StartsWith(const char* sz, const char* szPrefix)
{
    return std::strncmp(sz, szPrefix, std::strlen(szPrefix)) == 0;
}

// The whole file into a new 16-byte aligned block; S_OK, E_FAIL on a short
// read, D3DERR_NOTFOUND when it does not open.
HRESULT ReadFile(const std::string& oPath, const void** ppData, UINT* pulBytes)
{
    Trov::FileSystem* pFs = Trov::GetFileSystem();
    Trov::File* pFile = pFs ? pFs->Open(oPath.c_str(), Trov::FileModeRead) : nullptr;
    if (!pFile)
        return D3DERR_NOTFOUND;
    u64 ullSize = 0;
    u8* pBlock = nullptr;
    u32 ulRead = 0;
    // The limit keeps the narrowing to 32 bits exact and the extra byte below from overflowing:
    // the largest size let through is 67108847 bytes.
    bool bOk = Trov::FileSystem::GetRemaining(pFile, &ullSize) && ullSize < 0x3FFFFF0ull;
    // The extra byte makes an empty file ask for 1 byte rather than 0; it is not counted in the
    // size handed back.
    if (bOk)
        pBlock = static_cast<u8*>(ENG_fn_pAlignedAlloc16(static_cast<u32>(ullSize) + 1));
    bOk = pBlock && Trov::FileSystem::Read(pFile, static_cast<u32>(ullSize), pBlock, &ulRead) && ulRead == ullSize;
    // Closed before the result is judged, so success and failure both leave no open file.
    pFs->Close(pFile);
    // E_FAIL, unlike D3DERR_NOTFOUND, stops the include handler from falling back to a built-in
    // source: a file that opens but cannot be read whole is an error.
    if (!bOk) {
        if (pBlock)
            ENG_fn_vAlignedFree16(pBlock);
        *ppData = nullptr;
        *pulBytes = 0;
        return E_FAIL;
    }
    *ppData = pBlock;
    *pulBytes = static_cast<UINT>(ullSize);
    return S_OK;
}

}  // namespace

// The text must be a character array, not a pointer, or sizeof would give the pointer's size. The
// 1 taken off is the terminating zero: "abc" has sizeof 4 and length 3.
#define KOVA_HLSL_SOURCE(name, text) {name, text, sizeof text - 1}

// Order matters: the lookup compares only as many characters as the requested name has, so a name
// that begins another must come first. "PsGlobal" would also match "PsGlobal_1_1" if that stood
// above it. The entries must fill the declared count, as a leftover one would have a null name,
// which the lookup would pass to strncmp.
const GDRV_st_HlslSource GDRV_C_astHlslSources[GDRV_C_ulHlslSourceCount] = {
    KOVA_HLSL_SOURCE("PsGlobal", GDRV_HlslLibrary::kPsGlobal),
    KOVA_HLSL_SOURCE("PsGlobal_1_1", GDRV_HlslLibrary::kPsGlobal_1_1),
    KOVA_HLSL_SOURCE("PsGlobal_2_0", GDRV_HlslLibrary::kPsGlobal_2_0),
    KOVA_HLSL_SOURCE("VsGlobal", GDRV_HlslLibrary::kVsGlobal),
    KOVA_HLSL_SOURCE("VsGlobal_1_1", GDRV_HlslLibrary::kVsGlobal_1_1),
    KOVA_HLSL_SOURCE("VsGlobal_2_0", GDRV_HlslLibrary::kVsGlobal_2_0),
    KOVA_HLSL_SOURCE("ShaderIO", kShaderIO),
    KOVA_HLSL_SOURCE("ShaderIO_1_1", kShaderIO_1_1),
    KOVA_HLSL_SOURCE("ShaderIO_2_0", kShaderIO_2_0),
    KOVA_HLSL_SOURCE("Transform", GDRV_HlslLibrary::kTransform),
    KOVA_HLSL_SOURCE("BasicLighting", GDRV_HlslLibrary::kBasicLighting),
    KOVA_HLSL_SOURCE("PsLighting", GDRV_HlslLibrary::kPsLighting),
    KOVA_HLSL_SOURCE("VsLighting", GDRV_HlslLibrary::kVsLighting),
    KOVA_HLSL_SOURCE("main_vs", GDRV_HlslLibrary::kMainVs),
    KOVA_HLSL_SOURCE("main_ps", GDRV_HlslLibrary::kMainPs),
    KOVA_HLSL_SOURCE("Particles", GDRV_HlslLibrary::kParticles),
    KOVA_HLSL_SOURCE("SimpleShaders", GDRV_HlslLibrary::kSimpleShaders),
};

#undef KOVA_HLSL_SOURCE

// Tries the disk first, then the built-in table, so a file on disk overrides the built-in text.
// The data returned is either a heap block or a pointer into the table, and it must go back
// through GDRV_fn_vCloseHlslInclude, which tells the two apart.
HRESULT GDRV_fn_lOpenHlslInclude(ID3DXInclude*, D3DXINCLUDE_TYPE eType, const char* szName, const void*,
                                 const void** ppData, UINT* pulBytes)
{
    if (eType == D3DXINC_SYSTEM || !ppData || !pulBytes || !szName)
        return E_INVALIDARG;
    std::string oPath = GDRV_C_szHlslFolder;
    // The including file's own folder is not consulted, so a name that steps upward gets a folder
    // to step out of: "../IO/ShaderIO_2_0.vsh" becomes "VS\../IO/ShaderIO_2_0.vsh", which leads to
    // IO beside VS.
    if (StartsWith(szName, ".."))
        oPath += "VS\\";
    oPath += szName;
    const HRESULT hResult = ReadFile(oPath, ppData, pulBytes);
    // Both a successful read and a failed one end here; only a file that did not open goes on to
    // the table.
    if (hResult != D3DERR_NOTFOUND)
        return hResult;
    // Not on disk: the built-in source of the same base name.
    const char* szBase = std::strrchr(szName, '/');
    // Backslashes are looked for only when the name has no forward slash.
    if (!szBase)
        szBase = std::strrchr(szName, '\\');
    szBase = szBase ? szBase + 1 : szName;
    // The base name ends at its first dot, or at the end of the string without one:
    // "../IO/ShaderIO_2_0.vsh" gives "ShaderIO_2_0", length 12.
    const size_t ulBaseLength = std::strcspn(szBase, ".");
    // A length of 0 would make strncmp equal for every entry and hand out the first source.
    if (ulBaseLength == 0)
        return D3DERR_NOTFOUND;
    for (const GDRV_st_HlslSource& stSource : GDRV_C_astHlslSources) {
        if (std::strncmp(stSource.m_szName, szBase, ulBaseLength) != 0)
            continue;
        *ppData = stSource.m_szText;
        *pulBytes = stSource.m_ulLength;
        // No copy is made: the caller gets the table's own constant text, which must not be freed.
        return S_OK;
    }
    return D3DERR_NOTFOUND;
}

void GDRV_fn_vCloseHlslInclude(ID3DXInclude*, const void* pData)
{
    if (!pData)
        return;
    // Built-in text is recognised by its address, not its content, so Open must hand out the
    // table's pointer unchanged.
    for (const GDRV_st_HlslSource& stSource : GDRV_C_astHlslSources)
        if (pData == stSource.m_szText)
            return;
    // What remains is a block from ReadFile, released by the counterpart of the aligned allocator
    // that made it.
    ENG_fn_vAlignedFree16(const_cast<void*>(pData));
}
