// The decal pass's shaders: two vertex shaders (with and without a normal
// map) and eight pixel shaders (normal map, linear fog, additive), asked for
// through the shader cache when the manager is made. They read what the
// renderer's decal pass sets: the view-projection (transposed, c0 to c3),
// the decal light rows (c10 zero, c11 half the sun direction, c12 the camera
// position), the overbright scale (pixel c4), the colour texture on sampler
// 0 and the normal map on sampler 1, and the manager's 48-byte vertex
// (position, colour word, coordinates, normal, tangent).
//
// The colour word arrives as COLOR0: blue the random byte v, green
// (v >> shift) + 32, red the decal's own opacity, alpha the drawn alpha.
// Multiplying decals are blended as destination x source x 2, so grey is
// "no change" and the drawn alpha fades them toward grey; additive decals
// are blended by their alpha. The pass sets no fog constants: a linear-fog
// variant draws as its fogless twin, which keeps every variant the pass can
// ask for available.
#include "engine/effects/env_decal_manager.h"

#include <string>

#include "engine/graphicdxkit/gdrv_buffer.h"
#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/shaders/shc_cache.h"

namespace {

// The profiles: vs_2_0 and ps_2_0.
constexpr u32 kVertexProfile = 3;
constexpr u32 kPixelProfile = 10;

constexpr const char* kVertexSource = R"(float4 g_avViewProjection[4] : register(c0);
float4 g_avDecalLight[3] : register(c10);
struct VS_INPUT {
    float3 vPosition : POSITION;
    float4 vColour : COLOR0;
    float2 vUV : TEXCOORD0;
    float3 vNormal : NORMAL;
    float3 vTangent : TANGENT;
};
struct VS_OUTPUT {
    float4 vPosition : POSITION;
    float4 vColour : COLOR0;
    float2 vUV : TEXCOORD0;
    float3 vLight : TEXCOORD1;
};
VS_OUTPUT VertexShader_Main(VS_INPUT i)
{
    VS_OUTPUT o;
    float4 p = float4(i.vPosition, 1.0);
    o.vPosition = float4(dot(p, g_avViewProjection[0]), dot(p, g_avViewProjection[1]),
                         dot(p, g_avViewProjection[2]), dot(p, g_avViewProjection[3]));
    o.vColour = i.vColour;
    o.vUV = i.vUV;
#ifdef NORMAL_MAP
    // The sun in the decal's tangent frame, from 0 to 1 on each axis.
    float3 l = -2.0 * g_avDecalLight[1].xyz;
    float3 b = cross(i.vNormal, i.vTangent);
    o.vLight = 0.5 + 0.5 * float3(dot(l, i.vTangent), dot(l, b), dot(l, i.vNormal));
#else
    o.vLight = float3(0.5, 0.5, 1.0);
#endif
    return o;
}
)";

constexpr const char* kPixelSource = R"(sampler2D s0 : register(s0);
sampler2D s1 : register(s1);
float4 g_vOverbright : register(c4);
struct PS_INPUT {
    float4 vColour : COLOR0;
    float2 vUV : TEXCOORD0;
    float3 vLight : TEXCOORD1;
};
float4 PixelShader_Main(PS_INPUT i) : COLOR0
{
    float4 c = tex2D(s0, i.vUV);
#ifdef NORMAL_MAP
    float3 n = 2.0 * tex2D(s1, i.vUV).xyz - 1.0;
    float3 l = 2.0 * i.vLight - 1.0;
    c.rgb *= 0.5 + 0.5 * saturate(dot(n, l));
    c.rgb *= i.vColour.b * 2.0;
#endif
    float a = c.a * i.vColour.a;
#ifdef ADDITIVE
    return float4(c.rgb * g_vOverbright.rgb, a);
#else
    return float4(lerp(float3(0.5, 0.5, 0.5), c.rgb, a), a);
#endif
}
)";

// Word 0 the variant, byte 22 the decal category, byte 23 the kind.
GDRV_st_Shader* Request(u32 ulVariant, u8 ucKind, const char* szSource, const char* szEntry, u32 ulProfile,
                        bool bNormalMap, bool bAdditive)
{
    std::string text;
    if (bNormalMap)
        text += "#define NORMAL_MAP 1\n";
    if (bAdditive)
        text += "#define ADDITIVE 1\n";
    text += szSource;
    SHC_st_CacheKey stKey = {};
    stKey.m_aulWords[0] = ulVariant;
    SHC_fn_vSetKeyByte(&stKey, SHC_C_ulKeyByteCategory, SHC_C_ucCategoryDecals);
    SHC_fn_vSetKeyByte(&stKey, SHC_C_ulKeyByteKind, ucKind);
    return SHC_fn_pstRequestTextShader(&stKey, text.c_str(), szEntry, ulProfile);
}

}  // namespace

void ENV_fn_vCompileDecalShaders(ENV_st_DecalManager* m)
{
    if (!m || !GDRV_g_poDriver || !GDRV_g_poDriver->m_pDevice)
        return;
    ENV_fn_vReleaseDecalShaders(m);
    PAR_st_ImpactManager& v = m->m_stView;
    for (u32 n = 0; n < 2; ++n) {
        v.m_apstVertexShaders[n] =
            Request(n, SHC_C_ucKindVertex, kVertexSource, "VertexShader_Main", kVertexProfile, n != 0, false);
        for (u32 f = 0; f < 2; ++f)
            for (u32 a = 0; a < 2; ++a) {
                // The fog variant shares its fogless twin's shader, or asks for
                // its own when the twin's count is full.
                GDRV_st_Shader*& pst = v.m_apstPixelShaders[n][f][a];
                if (f == 1 && GDRV_fn_bHoldShader(v.m_apstPixelShaders[n][0][a]))
                    pst = v.m_apstPixelShaders[n][0][a];
                else
                    pst = Request(n * 2 + a, SHC_C_ucKindPixel, kPixelSource, "PixelShader_Main", kPixelProfile,
                                  n != 0, a != 0);
            }
    }
}

void ENV_fn_vReleaseDecalShaders(ENV_st_DecalManager* m)
{
    if (!m)
        return;
    PAR_st_ImpactManager& v = m->m_stView;
    for (GDRV_st_Shader*& pst : v.m_apstVertexShaders) {
        GDRV_fn_vReleaseShader(pst);
        pst = nullptr;
    }
    for (auto& aFog : v.m_apstPixelShaders)
        for (auto& aAdd : aFog)
            for (GDRV_st_Shader*& pst : aAdd) {
                GDRV_fn_vReleaseShader(pst);
                pst = nullptr;
            }
}
