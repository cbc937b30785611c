// Texture reads of the pixel stage: 2D, YUV and cube samples on a material
// stage, the five-tap sample, the mirror's reflection, the precomputed
// lighting, the extrusion by a height texture, the alpha selector and the
// terrain detail blends.
#include "engine/graphicdxkit/shaders/shd_graph_nodes.h"

#include <cstdio>

namespace {

// Generates HLSL text for texture nodes of a material graph: each bEmit prints statements into the
// shared generator context's streams and names its results after the node's output names, which is
// how later nodes refer to them. Two helpers write the longer pixel blocks for the sample node.
// Nodes that need per-vertex data first take interpolator slots, then fill them in the vertex body
// and read them back in the pixel body. Declarations that several nodes may share go through
// write-once calls or flags in the context, so emission order decides which node writes them. The
// terrain normal node also reads variables that the terrain detail node printed, so the detail
// must come earlier in the pixel body.
constexpr u32 kTypeTex2D = 38;
constexpr u32 kTypeExtrusion = 62;
constexpr u32 kTypeFiveTaps = 128;
constexpr u32 kTypeYuv = 129;
constexpr u32 kTypeCube = 195;

// The five-tap filter fetches with texel offsets through an inline fetch
// instruction; no compiler of this engine takes it, so a graph that uses it
// fails its compile and falls back to the error shaders.
constexpr char kFiveTapFetch[] =
    "float4 tex2DOffset(sampler ss, float2 uv, float2 offset)\n{\n"
    "\tfloat4 result;\n"
    "\tfloat offsetX = offset.x;\n"
    "\tfloat offsetY = offset.y;\n"
    "\tasm {\n"
    "\t\ttfetch2D result, uv, ss, OffsetX=offsetX, OffsetY=offsetY\n"
    "\t};\n"
    "\treturn result;\n}\n";

// Sums the centre texel and its four diagonal neighbours, then scales the sum into the output. The
// text szUV is printed five times, so it must stay valid through the whole function.
void EmitFiveTaps(SHD_st_GenContext* pst, const SHD_cl_Node* po, u32 ulStage, const char* szUV)
{
    SHD_fn_vWriteOnce(pst, SHD_eStream_PixelDecl, "tex2DOffset", kFiveTapFetch);
    const char* szOut = po->m_aszOutputNames[0];
    char* szPB = SHD_fn_pszStream(pst, SHD_eStream_PixelBody);
    SHD_fn_vPrintf(szPB, "\tfloat4 %s_vTempTruc = tex2DOffset(s%u, %s, float2(0.0f, 0.0f));\n", szOut, ulStage, szUV);
    static const char* const kOffsets[] = {"-1.0f, -1.0f", "-1.0f, 1.0f", "1.0f, -1.0f", "1.0f, 1.0f"};
    for (const char* szOffset : kOffsets)
        SHD_fn_vPrintf(szPB, "\t%s_vTempTruc += tex2DOffset(s%u, %s, float2(%s));\n", szOut, ulStage, szUV, szOffset);
    // The factor 256/5 is the average of the five taps times 256, so an average of 1/256 already
    // saturates to 1. The blue test runs after the saturate: a blue of 1 becomes 0, while one of
    // 0.5 stays.
    SHD_fn_vPrintf(szPB,
                   "\t%s_vTempTruc = saturate(%s_vTempTruc * (256.0f / 5.0f));\n"
                   "\tif (%s_vTempTruc.b > 0.96f)\n\t\t%s_vTempTruc.b = 0.0f;\n"
                   "\tfloat4 %s = %s_vTempTruc;\n",
                   szOut, szOut, szOut, szOut, szOut, szOut);
}

// The colour moves along the view by the height of the stage's texture;
// where there is height the replacement texture shows and the normal
// follows the height's slopes.
void EmitExtrusion(SHD_st_GenContext* pst, const SHD_cl_Node* po, u32 ulStage)
{
    // Starts at zero so that the sampler index is defined even if the parameter read leaves it
    // alone.
    u32 ulReplacement = 0;
    SHD_fn_bGetNodeParamUInt(po, 2, &ulReplacement);
    // Keeps the index within samplers 0 to 15; a parameter of 18 gives sampler 2.
    ulReplacement &= 0xF;
    const f32 fIntensity = SHD_fn_fNodeParam(po, 1);
    // The text printed below uses v3Normal, vTangent0, vBinormal0, vTangentSpaceToView0 and
    // vViewPosition by name, so these calls have to come before it.
    SHD_fn_vProvideNormal(pst, po);
    SHD_fn_vProvideTangentFrame(pst, po);
    SHD_fn_vProvideViewPosition(pst, po);
    SHD_fn_vDeclareSampler(pst, ulStage, false);
    SHD_fn_vDeclareSampler(pst, ulReplacement, false);
    const char* szColour = po->m_aszOutputNames[0];
    const char* szNormal = po->m_aszOutputNames[1];
    char* szPB = SHD_fn_pszStream(pst, SHD_eStream_PixelBody);
    // The height is stored negated: a texel of 0.5 gives -0.5. The offset therefore runs against
    // the view direction, and adding this value further down subtracts the height.
    SHD_fn_vPrintf(szPB, "\tfloat fHeight_%s = -(tex2D(s%u, %s).x);\n", szColour, ulStage,
                   SHD_fn_pszInputFloat2(SHD_fn_pstNodeInput(po, 0), 0.5f, 0.5f));
    // The three dot products express the view position in the tangent frame, and the normalised xy
    // gives the direction of the shift. The intensity is baked into the text by %f with six
    // decimals, so changing it means generating the shader again, and a value such as 0.0000001
    // prints as zero.
    SHD_fn_vPrintf(szPB,
                   "\tfloat3 OBV_%s = float3(dot(vViewPosition.xyz, vTangent0.xyz), dot(vViewPosition.xyz, "
                   "vBinormal0.xyz), dot(vViewPosition.xyz, v3Normal.xyz));\n"
                   "\tfloat3 vOVTrs_%s = normalize(OBV_%s);\n"
                   "\tfloat2 offset_%s = vOVTrs_%s.xy * fHeight_%s * %f;\n",
                   szColour, szColour, szColour, szColour, szColour, szColour, fIntensity);
    SHD_fn_vPrintf(szPB, "\tfloat4 %s_UVs = float4(offset_%s, 0.0f, 0.0f) + %s;\n", szColour, szColour,
                   SHD_fn_pszInputFloat4(SHD_fn_pstNodeInput(po, 0), 0, 0, 0, 0));
    // Both outputs are declared with their pass-through inputs outside the branch, because HLSL
    // scopes a variable to its block and later nodes need them. Where the height is exactly zero
    // these values stand.
    SHD_fn_vPrintf(szPB, "\tfloat4 %s = %s;\n", szColour, SHD_fn_pszInputFloat4(SHD_fn_pstNodeInput(po, 1), 0, 0, 0, 0));
    SHD_fn_vPrintf(szPB, "\tfloat4 %s = %s;\n", szNormal, SHD_fn_pszInputFloat4(SHD_fn_pstNodeInput(po, 3), 0, 0, 0, 0));
    // The replacement colour is fetched at the shifted coordinates and gets alpha 0. Each slope is
    // a neighbouring height minus this one: a neighbour of 0.7 against a height of 0.5 gives 0.7 +
    // (-0.5) = 0.2. Equal heights give (0, 0, 1), the plain tangent-space normal, which the matrix
    // then turns into view space.
    SHD_fn_vPrintf(szPB,
                   "\tif (fHeight_%s != 0.0f)\n\t{\n"
                   "\t\t%s = float4(tex2D(s%u, %s_UVs.xy).xyz, 0.0f);\n"
                   "\t\tfloat %s_tmpx = tex2D(s%u, float2(%s.x - 0.02f, %s.y)).x;\n"
                   "\t\tfloat %s_tmpy = tex2D(s%u, float2(%s.x, %s.y - 0.02f)).x;\n"
                   "\t\tfloat4 %s_newnorm = float4(%s_tmpx + fHeight_%s, %s_tmpy + fHeight_%s, 1.0f, 0.0f);\n"
                   "\t\t%s = float4(normalize(mul(vTangentSpaceToView0, %s_newnorm.xyz)), 0.0f);\n\t}\n",
                   szColour, szColour, ulReplacement, szColour, szNormal, ulStage, szNormal, szNormal, szNormal,
                   ulStage, szNormal, szNormal, szNormal, szNormal, szColour, szNormal, szColour, szNormal, szNormal);
}

}  // namespace

// Chooses the fetch by node type and declares the sampler as 2D or cube to match. A type without a
// case returns false, although the section header call has already run by then.
bool SHD_cl_SampleNode::bEmit(SHD_st_GenContext* pst)
{
    SHD_cl_PoolMark oMark;
    SHD_fn_vWriteSectionHeader(pst, this);
    const u32 ulSampler = ulStage();
    const char* szOut = m_aszOutputNames[0];
    char* szPB = SHD_fn_pszStream(pst, SHD_eStream_PixelBody);
    switch (m_ulType) {
    case kTypeTex2D:
    case kTypeYuv:
        SHD_fn_vDeclareSampler(pst, ulSampler, false);
        SHD_fn_vPrintf(szPB, "\tfloat4 %s = tex2D(s%u, %s);\n", szOut, ulSampler,
                       SHD_fn_pszInputFloat2(SHD_fn_pstNodeInput(this, 0), 0.5f, 0.5f));
        // Centres the two chroma channels around zero for later colour conversion. Green moves
        // from 0..1 to -0.5..0.5; blue is scaled by 1.13 and shifted, so 0 becomes -0.515 and 1
        // becomes 0.615.
        if (m_ulType == kTypeYuv)
            SHD_fn_vPrintf(szPB, "\t%s.g -= 0.5;\n\t%s.b = (%s.b *(0.615f+0.515f) ) - 0.515f;\n", szOut, szOut, szOut);
        return true;
    case kTypeCube:
        SHD_fn_vDeclareSampler(pst, ulSampler, true);
        SHD_fn_vPrintf(szPB, "\tfloat4 %s = texCUBE(s%u, %s);\n", szOut, ulSampler,
                       SHD_fn_pszInputFloat3(SHD_fn_pstNodeInput(this, 0), 0.5f, 0.5f, 0.5f));
        return true;
    case kTypeFiveTaps:
        SHD_fn_vDeclareSampler(pst, ulSampler, false);
        EmitFiveTaps(pst, this, ulSampler, SHD_fn_pszInputFloat2(SHD_fn_pstNodeInput(this, 0), 0.5f, 0.5f));
        return true;
    case kTypeExtrusion:
        EmitExtrusion(pst, this, ulSampler);
        return true;
    default:
        return false;
    }
}

// Reads the reflection from fixed sampler 10 and multiplies rgb by RGB16_MAX to restore the stored
// range; alpha is left as sampled.
bool SHD_cl_MirrorTextureNode::bEmit(SHD_st_GenContext* pst)
{
    SHD_cl_PoolMark oMark;
    SHD_fn_vWriteSectionHeader(pst, this);
    constexpr u32 kReflection = 10;
    // The sampler has its own name, s10_Reflection, so it is declared by hand. Setting the shared
    // flag keeps a second mirror node from declaring the same global again, which HLSL rejects.
    if (!pst->m_aucSamplerDeclared[kReflection]) {
        pst->m_aucSamplerDeclared[kReflection] = 1;
        SHD_fn_vPrintf(SHD_fn_pszStream(pst, SHD_eStream_PixelDecl), "sampler s%d_Reflection : register(s%d);\n",
                       kReflection, kReflection);
    }
    const char* szOut = m_aszOutputNames[0];
    SHD_fn_vPrintf(SHD_fn_pszStream(pst, SHD_eStream_PixelBody),
                   "\tfloat4 %s = tex2D(s%u_Reflection, %s);\n\t%s.rgb *= RGB16_MAX;\n", szOut, kReflection,
                   SHD_fn_pszInputFloat2(SHD_fn_pstNodeInput(this, 0), 0, 0), szOut);
    return true;
}

// Projects the vertex into the light's space in the vertex body, passes the result through four
// interpolator components and samples the lighting with a projective fetch in the pixel body.
bool SHD_cl_PrecalcLightingNode::bEmit(SHD_st_GenContext* pst)
{
    SHD_cl_PoolMark oMark;
    SHD_fn_vWriteSectionHeader(pst, this);
    // The stage is fixed here, before the sampler is declared, and the pixel text below reads the
    // same member.
    m_ulStage = 6;
    SHD_fn_vDeclareSampler(pst, m_ulStage, false);
    // The light's matrices ride in the skin registers; a pass without skin
    // matrices declares them here.
    if (!(pst->m_ulGenFlagsA & SHD_C_ulA_Skinned) && !(pst->m_ulGenFlagsB & SHD_C_ulB_DoubleSkinning))
        SHD_fn_vWriteOnce(pst, SHD_eStream_VertexDecl, "gam_BlendMatrices",
                          "float4   gam_BlendMatrices[8]     : register(c119);  // light view and projection\n");
    const char* szOut = m_aszOutputNames[0];
    // Leaves room for the four-character prefix and the terminator on top of a full-length output
    // name.
    char szProjected[SHD_C_ulOutputNameSize + 8];
    std::snprintf(szProjected, sizeof szProjected, "TMP_%s", szOut);
    // Rows 0 to 3 take the position to light view and rows 4 to 7 project it. After the divide, x
    // and y go from -1..1 to 0..1 with y flipped, and everything is multiplied by w again so that
    // tex2Dproj divides per pixel and the interpolation stays perspective correct. For a projected
    // x = 1, y = 1, w = 2: the divide gives 0.5, 0.5, the remap 0.75, 0.25, and (1.5, 0.5, 0, 2)
    // is passed on.
    SHD_fn_vPrintf(SHD_fn_pszStream(pst, SHD_eStream_VertexBody),
                   "\tfloat4 %s_vLightViewPosition = float4(dot(vUntransPosition, gam_BlendMatrices[0]), "
                   "dot(vUntransPosition, gam_BlendMatrices[1]), dot(vUntransPosition, gam_BlendMatrices[2]), "
                   "dot(vUntransPosition, gam_BlendMatrices[3]));\n"
                   "\tfloat4 %s_vProjLightPosition = float4(dot(%s_vLightViewPosition, gam_BlendMatrices[4]), "
                   "dot(%s_vLightViewPosition, gam_BlendMatrices[5]), dot(%s_vLightViewPosition, "
                   "gam_BlendMatrices[6]), dot(%s_vLightViewPosition, gam_BlendMatrices[7]));\n"
                   "\tfloat %s_fLightW = %s_vProjLightPosition.w;\n"
                   "\t%s_vProjLightPosition /= %s_fLightW;\n"
                   "\t%s_vProjLightPosition.xyz = 0.5f + 0.5f * float3(%s_vProjLightPosition.x, "
                   "-%s_vProjLightPosition.y, %s_vProjLightPosition.z);\n"
                   "\t%s_vProjLightPosition.z = 0.0f;\n\t%s_vProjLightPosition.w = 1.0f;\n"
                   "\tfloat4 %s = %s_vProjLightPosition * %s_fLightW;\n",
                   szOut, szOut, szOut, szOut, szOut, szOut, szOut, szOut, szOut, szOut, szOut, szOut, szOut, szOut,
                   szOut, szOut, szProjected, szOut, szOut);
    // The slots must be taken before the write and the read below, since both use m_stSlots to
    // find the same components.
    SHD_fn_vTakeInterpolators(pst, &m_stSlots, 4);
    SHD_fn_vWriteInterpolators(&m_stSlots, SHD_fn_pszStream(pst, SHD_eStream_VertexBody), szProjected);
    SHD_fn_vPrintf(SHD_fn_pszStream(pst, SHD_eStream_PixelBody),
                   "\tfloat4 %s_vLightingUVs = %s;\n\tfloat4 %s = RGB16_MAX * tex2Dproj(s%u, %s_vLightingUVs);\n",
                   szOut, SHD_fn_pszReadInterpolators(&m_stSlots), szOut, m_ulStage, szOut);
    return true;
}

// Blends two scalar inputs by a constant: 0 gives input 0 and 1 gives input 1. The selector is a
// float4, but the result is assigned to a float, so only its x component counts.
bool SHD_cl_AlphaSelectorNode::bEmit(SHD_st_GenContext* pst)
{
    SHD_cl_PoolMark oMark;
    SHD_fn_vWriteSectionHeader(pst, this);
    SHD_fn_vWriteOnce(pst, SHD_eStream_PixelDecl, "g_vTextureAlphaSelector",
                      "float4 g_vTextureAlphaSelector          : register(ki_VS_TextureAlphaSelector);\t // Alpha "
                      "switch - only hold alpha value. Should be either 0 or 1.\n");
    SHD_fn_vPrintf(SHD_fn_pszStream(pst, SHD_eStream_PixelBody), "\tfloat %s = lerp(%s,%s, g_vTextureAlphaSelector);\n",
                   m_aszOutputNames[0], SHD_fn_pszInputFloat(SHD_fn_pstNodeInput(this, 0), 0),
                   SHD_fn_pszInputFloat(SHD_fn_pstNodeInput(this, 1), 0));
    return true;
}

// ---- terrain details

bool SHD_cl_TerrainDetailNode::bEmit(SHD_st_GenContext* pst)
{
    SHD_cl_PoolMark oMark;
    SHD_fn_vWriteSectionHeader(pst, this);
    // Ten interpolator components in all: four for the blend weights and two for each of three
    // planar projections.
    SHD_fn_vTakeInterpolators(pst, &m_astSlots[SHD_C_ulDetailWeights], 4);
    for (u32 j = 0; j < 3; ++j)
        SHD_fn_vTakeInterpolators(pst, &m_astSlots[SHD_C_ulDetailProjections + j], 2);
    // Six constants in registers c124 to c129, used in pairs: projection j takes its u from
    // constant 2j and its v from 2j + 1, so projection 2 uses constants 4 and 5.
    for (u32 i = 0; i < 6; ++i) {
        char szName[32], szLine[96];
        std::snprintf(szName, sizeof szName, "gav_UVMappingConst%u", i);
        std::snprintf(szLine, sizeof szLine, "   float4  gav_UVMappingConst%u : register(c%u);\n", i, 124 + i);
        SHD_fn_vWriteOnce(pst, SHD_eStream_VertexDecl, szName, szLine);
    }
    // The flag records that the vertex input already has v4Color0, so the parameter is added once
    // however many nodes need it.
    if (!(pst->m_ulGenFlagsA & SHD_C_ulA_VertexColourInput)) {
        pst->m_ulGenFlagsA |= SHD_C_ulA_VertexColourInput;
        // With its comma like every parameter: the assembler takes the last one away.
        SHD_fn_vPrintf(SHD_fn_pszStream(pst, SHD_eStream_VertexIn), "   float4 v4Color0 : COLOR0,\n");
    }
    char* szVB = SHD_fn_pszStream(pst, SHD_eStream_VertexBody);
    SHD_fn_vWriteInterpolators(&m_astSlots[SHD_C_ulDetailWeights], szVB, "v4Color0");
    for (u32 j = 0; j < 3; ++j) {
        char szExpression[128];
        std::snprintf(szExpression, sizeof szExpression,
                      "float2(dot(vUntransPosition, gav_UVMappingConst%u), dot(vUntransPosition, gav_UVMappingConst%u))",
                      2 * j, 2 * j + 1);
        SHD_fn_vWriteInterpolators(&m_astSlots[SHD_C_ulDetailProjections + j], szVB, szExpression);
    }
    SHD_fn_vWriteOnce(pst, SHD_eStream_PixelDecl, "gav_DetailTilingX",
                      "float4 gav_DetailTilingX : register(ki_VS_DetailTextureTilingX);\n");
    SHD_fn_vWriteOnce(pst, SHD_eStream_PixelDecl, "gav_DetailTilingY",
                      "float4 gav_DetailTilingY : register(ki_VS_DetailTextureTilingY);\n");
    SHD_fn_vWriteOnce(pst, SHD_eStream_PixelDecl, "gav_DetailUVIndex",
                      "float4 gav_DetailUVIndex : register(ki_VS_UVMappingIndex);\n");
    // Sample i reads sampler 2 + i, so samples 0 to 3 use s2 to s5.
    for (u32 s = 2; s <= 5; ++s)
        SHD_fn_vDeclareSampler(pst, s, false);

    const char* szOut = m_aszOutputNames[0];
    char* szPB = SHD_fn_pszStream(pst, SHD_eStream_PixelBody);
    SHD_fn_vPrintf(szPB, "\tfloat4 %s_vWeights = %s;\n", szOut,
                   SHD_fn_pszReadInterpolators(&m_astSlots[SHD_C_ulDetailWeights]));
    // The projections go into an array because the shader picks one at run time through
    // gav_DetailUVIndex, whose entries must lie between 0 and 2.
    SHD_fn_vPrintf(szPB, "\tfloat2 f_DetailUVMap_%s[3];\n", szOut);
    for (u32 j = 0; j < 3; ++j)
        SHD_fn_vPrintf(szPB, "\tf_DetailUVMap_%s[%u] = %s;\n", szOut, j,
                       SHD_fn_pszReadInterpolators(&m_astSlots[SHD_C_ulDetailProjections + j]));
    // The normal detail reads sample 0 as its normal map.
    const bool bNormalDetail = pst->m_ulGenFlagsB & SHD_C_ulB_TerrainNormalDetail;
    // The count must be from 1 to 3. There are four weights and four samplers, with index 0 kept
    // for the normal detail, and with a count of 0 the sum below would have no last term and the
    // shader would not compile.
    const u32 k = ulSamples();
    // Each sample has its own tiling and projection index. A weight of zero or less replaces the
    // fetched texel with zero. The names end in _00 to _03, and the normal detail node relies on
    // _00 and on the _vWeights variable.
    for (u32 i = bNormalDetail ? 0 : 1; i <= k; ++i)
        SHD_fn_vPrintf(szPB,
                       "\tfloat4 %s_0%u = lerp(float4(0,0,0,0), tex2D(s%u, float2(gav_DetailTilingX[%u] * "
                       "f_DetailUVMap_%s[gav_DetailUVIndex[%u]].x, gav_DetailTilingY[%u] * "
                       "f_DetailUVMap_%s[gav_DetailUVIndex[%u]].y)), (float)(%s_vWeights[%u] > 0.0f));\n",
                       szOut, i, 2 + i, i, szOut, i, i, szOut, i, szOut, i);
    SHD_fn_vPrintf(szPB, "\tfloat4 %s = ", szOut);
    // Sample 0 keeps a normal in its xy, so only its blue is used as a grey colour, with its
    // alpha. With two samples the finished line is w[0] * _00.bbba + w[1] * _01 + w[2] * _02; the
    // weights are not normalised here.
    if (bNormalDetail)
        SHD_fn_vPrintf(szPB, "%s_vWeights[0] * %s_00.bbba + ", szOut, szOut);
    for (u32 i = 1; i <= k; ++i)
        SHD_fn_vPrintf(szPB, "%s%s_vWeights[%u] * %s_0%u", i > 1 ? " + " : "", szOut, i, szOut, i);
    SHD_fn_vPrintf(szPB, ";\n");
    return true;
}

// Publishes the base normal, the detail normal, its weight and a distance ratio as fixed-name
// pixel variables, and returns the base normal as its own output.
bool SHD_cl_TerrainNormalDetailNode::bEmit(SHD_st_GenContext* pst)
{
    SHD_cl_PoolMark oMark;
    SHD_fn_vWriteSectionHeader(pst, this);
    SHD_fn_vProvideViewPosition(pst, this);
    SHD_fn_vWriteOnce(pst, SHD_eStream_PixelDecl, "gav_NormalMapInfo",
                      "   \n   float4  gav_NormalMapInfo : register(ki_VS_DetailNormalMapInfo);  \n   \n");
    const char* szOut = m_aszOutputNames[0];
    char* szPB = SHD_fn_pszStream(pst, SHD_eStream_PixelBody);
    // The lighting reads the normal detail's values by their own names: one
    // set per shader.
    if (!SHD_fn_bDeclareOnce(pst, SHD_eStream_PixelBody, "vBaseNormal")) {
        SHD_fn_vPrintf(szPB, "\tfloat4 %s = vBaseNormal;\n", szOut);
        return true;
    }
    SHD_fn_vPrintf(szPB, "\tfloat4 vBaseNormal = %s;\n\tfloat4 %s = vBaseNormal;\n",
                   SHD_fn_pszInputFloat4(SHD_fn_pstNodeInput(this, 0), 0, 0, 1, 0), szOut);
    // The ratio follows the squared view distance, linearly from y at the eye to x + y once the
    // product reaches 1. With x = -1, y = 1 and w = 0.01, a distance of 5 gives 1 - 0.25 = 0.75,
    // and 10 or more gives 0.
    SHD_fn_vPrintf(szPB,
                   "\tfloat fDetailNormalRatio = gav_NormalMapInfo.x * saturate(dot(vViewPosition.xyz, "
                   "vViewPosition.xyz) * gav_NormalMapInfo.w) + gav_NormalMapInfo.y;\n");
    // The detail's sample 0 exists only when the material's normal is the
    // normal detail (the generator then sets the flag before emission).
    const SHD_st_NodeInput* pstDetail = SHD_fn_pstNodeInput(this, 1);
    // The cast gives null when input 1 comes from another kind of node, which leads to the
    // fallback below.
    const auto* poDetail =
        pstDetail ? dynamic_cast<const SHD_cl_TerrainDetailNode*>(pstDetail->m_poSource) : nullptr;
    if (poDetail && (pst->m_ulGenFlagsB & SHD_C_ulB_TerrainNormalDetail)) {
        SHD_fn_vWriteOnce(pst, SHD_eStream_PixelDecl, "gm_WorldToViewMat",
                          "float4x4 gm_WorldToViewMat : register(ki_VS_FloatWorldToViewMatrix);\n");
        const char* szDetail = poDetail->m_aszOutputNames[0];
        // Only x and y are stored, so z is rebuilt from unit length: a texel of (0.8, 0.5) unpacks
        // to (0.6, 0) and z becomes 0.8. The weight of sample 0 becomes the index that goes with
        // this normal.
        SHD_fn_vPrintf(szPB,
                       "\tfloat2 vDetailNormalXY = %s_00.xy * 2.0f - 1.0f;\n"
                       "\tfloat3 vDetailNormal = float3(vDetailNormalXY, sqrt(1.0f - dot(vDetailNormalXY, "
                       "vDetailNormalXY)));\n"
                       "\tfloat4 vScreenDetailNormal = float4(normalize(mul(gm_WorldToViewMat, float4(vDetailNormal, "
                       "1.0f)).xyz), 0.0f);\n"
                       "\tfloat fDetailNormalIndex = %s_vWeights.x;\n",
                       szDetail, szDetail);
    } else {
        // No detail to read: the base normal stands.
        SHD_fn_vPrintf(szPB, "\tfloat4 vScreenDetailNormal = vBaseNormal;\n\tfloat fDetailNormalIndex = 0.0f;\n");
    }
    return true;
}
