#pragma once
// The effect particles' shader variants: one program ("Particles/" +
// "Particles.hlsl") compiled per 32-bit flags word, kept in sorted tables of
// vertex and pixel variants that live from graphics start-up to close
// (PAR_fn_pstCreateShaderTable, PAR_fn_vReleaseShaderTable). The particle
// passes bind a variant by its flags word and learn its vertex stride.
#include "platform/d3dx9/d3dx9.h"
#include "trov/core/trov_types.h"

#include <vector>

struct GDRV_st_Shader;

// Flags-word bits the program reads (others only tell cache entries apart).
constexpr u32 PAR_C_ulShaderLightMask = 0x1;
constexpr u32 PAR_C_ulShaderSunLight = 0x2;
constexpr u32 PAR_C_ulShaderAmbient = 0x4;
constexpr u32 PAR_C_ulShaderCubeMapShift = 3;  // bits 3 and 4: 0 to 3
constexpr u32 PAR_C_ulShaderRotation = 0x20;
constexpr u32 PAR_C_ulShaderUvAnimation = 0x40;
constexpr u32 PAR_C_ulShaderPointSprite = 0x1000000;
constexpr u32 PAR_C_ulShaderLinearFog = 0x4000000;
constexpr u32 PAR_C_ulShaderExpFog = 0x8000000;
constexpr u32 PAR_C_ulShaderBlackFog = 0x10000000;

// Vertex layouts of the three forms: the driver's declaration and stride.
constexpr u16 PAR_C_uwDeclarationPoints = 53;
constexpr u16 PAR_C_uwDeclarationQuads = 54;
constexpr u16 PAR_C_uwDeclarationRotatedQuads = 55;
constexpr u16 PAR_C_uwStridePoints = 32;
constexpr u16 PAR_C_uwStrideQuads = 40;
constexpr u16 PAR_C_uwStrideRotatedQuads = 36;

// The defines of one variant: eleven pairs and the null pair that ends them.
constexpr u32 PAR_C_ulShaderDefinePairs = 17;

struct PAR_st_VertexShaderEntry {
    GDRV_st_Shader* m_pstShader;  // one reference; null when it did not compile
    u16 m_uwDeclaration;          // 0 until first selected
    u16 m_uwStride;
};

struct PAR_st_ShaderTable {
    // The define list of the variant being compiled; empty (first name null)
    // until a compilation fills it for the flags word being selected.
    D3DXMACRO m_apszDefines[PAR_C_ulShaderDefinePairs];
    u32 m_bValid;
    // Flags words of the variants, ascending, with their entries beside.
    std::vector<u32> m_st_VSKeys;
    std::vector<u32> m_st_PSKeys;
    std::vector<PAR_st_VertexShaderEntry> m_st_VSEntries;
    std::vector<GDRV_st_Shader*> m_st_PSEntries;  // one reference each
};

// Looks up, making on first use, the vertex and pixel variants of a flags
// word on the table made at start-up; binds the pixel shader, the vertex
// shader and the vertex declaration, and answers the vertex stride. 0, with
// nothing bound, when there is no table or either variant did not compile.
u32 PAR_fn_ulBindParticleShader(u32 ulFlags);
// The variant of a flags word in a table's vertex (or pixel) arrays, made
// when missing; its index.
u32 PAR_fn_vCompileVertexShader(PAR_st_ShaderTable* pstTable, u32 ulFlags);
u32 PAR_fn_vCompilePixelShader(PAR_st_ShaderTable* pstTable, u32 ulFlags);
// Bisection over ascending keys: true on a match; *pulIndex the match or
// where the key would be inserted.
bool PAR_fn_bFindShaderKey(const std::vector<u32>& vKeys, u32 ulFlags, u32* pulIndex);
// The eleven defines of a flags word ("0" to "3"), ended by a null pair.
void PAR_fn_vBuildDefines(D3DXMACRO* pstDefines, u32 ulFlags);
