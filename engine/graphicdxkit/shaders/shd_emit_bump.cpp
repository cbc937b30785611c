// Bump and normal maps in the pixel stage: tangent-space maps turned into
// view-space normals, conversions between tangent, world and view space,
// offset mapping along the view direction and the relief search of a
// height field.
#include "engine/graphicdxkit/shaders/shd_graph_nodes.h"

namespace {

using Node = SHD_cl_Node;
using Ctx = SHD_st_GenContext;

// SHD_fn_vPrintf adds to the end of the stream it is given, so the order of the calls in an
// emitter is the order of the statements in the shader. A variable must be printed before the line
// that reads it.
char* PB(Ctx* pst)
{
    return SHD_fn_pszStream(pst, SHD_eStream_PixelBody);
}

// Parameter 0 ends up in the shader text as the sampler number, so stage 3 is read through s3. The
// external offset node keeps a scale in parameter 0 and must not come through here.
u32 Stage(const Node* po)
{
    return SHD_fn_ulNodeParam(po, 0, 0);
}

// Input 0 as the mapping coordinates, (0.5, 0.5) when unconnected.
const char* Coordinates(const Node* po)
{
    return SHD_fn_pszInputFloat2(SHD_fn_pstNodeInput(po, 0), 0.5f, 0.5f);
}

// The compressed normal maps keep x in alpha; the per-stage switch exists
// from level 11.
void WriteCompressedTest(Ctx* pst, const char* szIndent, u32 ulStage, const char* szVar)
{
    // The callers have already expanded the sample with 2 * t - 1, so alpha is in the -1 to 1
    // range and can be copied straight over red. Below level 11 no test is written and x stays the
    // red channel.
    if (pst->m_lPixelShaderLevel >= 11)
        SHD_fn_vPrintf(PB(pst), "%sif (gab_CompressedNM_%u)\n%s\t%s.r = %s.a;\n", szIndent, ulStage, szIndent, szVar,
                       szVar);
}

bool EmitTexBump(Node* po, Ctx* pst)
{
    // The frame comes first because the last line written here reads vTangentSpaceToView0.
    SHD_fn_vProvideTangentFrame(pst, po);
    const u32 ulStage = Stage(po);
    SHD_fn_vDeclareSampler(pst, ulStage, false);
    const char* n = po->m_aszOutputNames[0];
    // SHD_fn_pszNamed puts the output name in place of @ and leaves %u and %s for SHD_fn_vPrintf.
    // With the name in the variable, two bump nodes can share one shader body. Stored channels go
    // from 0..1 to -1..1, so 0.5 becomes 0 and 0.75 becomes 0.5.
    SHD_fn_vPrintf(PB(pst), SHD_fn_pszNamed("\thalf4 tempbump_@ = 2 * tex2D(s%u, %s) - 1;\n", n), ulStage,
                   Coordinates(po));
    WriteCompressedTest(pst, "\t", ulStage, SHD_fn_pszNamed("tempbump_@", n));
    SHD_fn_vPrintf(PB(pst),
                   "%s", SHD_fn_pszNamed("\tfloat4 @ = float4(normalize((half3)mul(vTangentSpaceToView0, tempbump_@.xyz)), "
                                   "0);\n",
                                   n));
    return true;
}

// The result stays in tangent space, so no frame is requested and nothing is normalised;
// EmitTangent2Screen can turn it later. Terrain shaders get no alpha test and take x from red.
bool EmitTexBumpTangent(Node* po, Ctx* pst)
{
    const u32 ulStage = Stage(po);
    SHD_fn_vDeclareSampler(pst, ulStage, false);
    const char* n = po->m_aszOutputNames[0];
    SHD_fn_vPrintf(PB(pst), "    float4 %s = 2 * tex2D(s%u, %s) - 1;\n", n, ulStage, Coordinates(po));
    if (!(pst->m_ulGenFlagsA & SHD_C_ulA_Terrain))
        WriteCompressedTest(pst, "    ", ulStage, n);
    return true;
}

// Particles carry their own normal, packed into a colour at every level.
bool EmitParticleNormalMap(Node* po, Ctx* pst)
{
    // The flag guards the whole path of the normal: vertex output, pixel input, packing and
    // unpacking. A second particle node finds it set and reads the same v3Normal. The two halves
    // must stay inverse to one another: -0.6 is packed as 0.2 and unpacked as 2 * 0.2 - 1 = -0.6.
    if (!(pst->m_ulGenFlagsA & SHD_C_ulA_Normal)) {
        pst->m_ulGenFlagsA |= SHD_C_ulA_Normal;
        SHD_fn_vPrintf(SHD_fn_pszStream(pst, SHD_eStream_VertexOut), "\tfloat3 v3Normal : COLOR0;\n");
        SHD_fn_vPrintf(SHD_fn_pszStream(pst, SHD_eStream_PixelIn), "\tin float3 v3Normal_packed : COLOR0,\n");
        SHD_fn_vPrintf(SHD_fn_pszStream(pst, SHD_eStream_VertexBody),
                       "\tOutput.v3Normal = (v3Normal.xyz) * 0.5f + float3(0.5f,0.5f,0.5f);\n");
        SHD_fn_vPrintf(PB(pst), "\tfloat3 v3Normal = (2.0f * v3Normal_packed - (float3)1.0f);\n");
    }
    const u32 ulStage = Stage(po);
    SHD_fn_vDeclareSampler(pst, ulStage, false);
    const char* n = po->m_aszOutputNames[0];
    // The turn uses x and y of v3Normal, not z. A flat texel (0, 0, 1) gives (0, -1, 0) whatever
    // the particle's normal is; with a normal of (1, 0, 0) a texel (x, y, z) becomes (x, -z, -y)
    // before it is normalised.
    SHD_fn_vPrintf(PB(pst), SHD_fn_pszNamed("\tfloat4 @_t = 2 * tex2D(s%u, %s) - 1;\n", n), ulStage, Coordinates(po));
    WriteCompressedTest(pst, "\t", ulStage, SHD_fn_pszNamed("@_t", n));
    // The map turned around the particle's normal.
    SHD_fn_vPrintf(PB(pst), "%s", SHD_fn_pszNamed("\tfloat @_x2 = @_t.x * v3Normal.x - @_t.y * v3Normal.y;\n"
                                            "\tfloat @_y2 = -@_t.x * v3Normal.y - @_t.y * v3Normal.x;\n"
                                            "\tfloat4 @ = float4(normalize(float3(@_x2, -@_t.z, @_y2)), 0);\n",
                                            n));
    return true;
}

// An unconnected input gives (0, 0, 1), which in tangent space is the unperturbed normal.
const char* Direction(const Node* po)
{
    return SHD_fn_pszInputFloat4(SHD_fn_pstNodeInput(po, 0), 0, 0, 1, 0);
}

// Unlike EmitTexBump this does not normalise, so the length of the input carries through to the
// result.
bool EmitTangent2Screen(Node* po, Ctx* pst)
{
    SHD_fn_vProvideTangentFrame(pst, po);
    SHD_fn_vPrintf(PB(pst), "\tfloat4 %s = float4(mul(vTangentSpaceToView0, %s.xyz), 0.0f); \n",
                   po->m_aszOutputNames[0], Direction(po));
    return true;
}

bool EmitWorld2Screen(Node* po, Ctx* pst)
{
    SHD_fn_vProvideTangentFrame(pst, po);
    // The matrix name is also the key of the write, so several of these nodes in one graph share a
    // single declaration.
    SHD_fn_vWriteOnce(pst, SHD_eStream_PixelDecl, "gm_WorldToViewMat",
                      "\tfloat3x4 gm_WorldToViewMat : register(ki_VS_FloatWorldToViewMatrix);\n");
    SHD_fn_vPrintf(PB(pst), "\tfloat4 %s = float4(normalize(mul(gm_WorldToViewMat, %s.xyz)), 0.0f); \n",
                   po->m_aszOutputNames[0], Direction(po));
    return true;
}

// The kind decides where the height comes from and what scales the offset. Texture samples the
// height and scales by parameter 1; External takes the height from input 1 and has separate x and
// y scales in parameters 0 and 1; WithInput samples the height and takes the scale from input 1.
enum class Offset { Texture, External, WithInput };

// Shifts the coordinates of input 0 along the tangent-space view direction by height times scale.
// A height of 0.75 becomes 0.5; with a direction x of 0.6 and a scale of 0.1 the shift is 0.6 *
// 0.5 * 0.1 = 0.03. Heights under 0.5 shift the other way.
bool WriteOffsetBump(Node* po, Ctx* pst, Offset eKind)
{
    SHD_fn_vProvideViewPosition(pst, po);
    SHD_fn_vProvideTangentFrame(pst, po);
    const char* n = po->m_aszOutputNames[0];
    char* szPB = PB(pst);
    SHD_fn_vPrintf(szPB, "\t// Offset Bump mapping \n");
    // An unconnected height of 0.5 becomes 0, so the coordinates come out unshifted. No sampler is
    // declared on this path.
    if (eKind == Offset::External) {
        SHD_fn_vPrintf(szPB, SHD_fn_pszNamed("\tfloat fHeight_@ = %s * 2 - 1;\n", n),
                       SHD_fn_pszInputFloat(SHD_fn_pstNodeInput(po, 1), 0.5f));
    } else {
        const u32 ulStage = Stage(po);
        SHD_fn_vDeclareSampler(pst, ulStage, false);
        SHD_fn_vPrintf(szPB, SHD_fn_pszNamed("\tfloat fHeight_@ = tex2D(s%u, %s).x * 2 - 1;\n", n), ulStage,
                       Coordinates(po));
    }
    // Here the view vector is not negated before it is projected on the three axes, so the scale
    // carries the minus sign. The other branch negates the vector instead, and both shift the same
    // way for a positive scale.
    if (eKind == Offset::WithInput) {
        SHD_fn_vPrintf(szPB,
                       SHD_fn_pszNamed("\tfloat3 OBV_@ = float3(dot(vViewPosition.xyz, vTangent0.xyz), "
                                       "dot(vViewPosition.xyz, vBinormal0.xyz), dot(vViewPosition.xyz, "
                                       "v3Normal.xyz));\n"
                                       "\tfloat3 vOVTrs_@ = normalize(OBV_@);\n"
                                       "\tfloat2 offset_@ = vOVTrs_@.xy * fHeight_@ * (-%s);\n",
                                       n),
                       SHD_fn_pszInputFloat(SHD_fn_pstNodeInput(po, 1), 0.02f));
    } else {
        SHD_fn_vPrintf(szPB, "%s", SHD_fn_pszNamed("\tfloat3 OBV_@ = mul(-vViewPosition.xyz, vTangentSpaceToView0);\n"
                                             "\tfloat3 vOVTrs_@ = normalize(OBV_@);\n",
                                             n));
        if (eKind == Offset::Texture)
            SHD_fn_vPrintf(szPB, SHD_fn_pszNamed("\tfloat2 offset_@ = vOVTrs_@.xy * fHeight_@ * %f;\n", n),
                           SHD_fn_fNodeParam(po, 1, 0.1f));
        else
            SHD_fn_vPrintf(szPB, SHD_fn_pszNamed("\tfloat2 offset_@ = vOVTrs_@.xy * fHeight_@ * float2(%f, %f);\n", n),
                           SHD_fn_fNodeParam(po, 0, 0.1f), SHD_fn_fNodeParam(po, 1, 0.1f));
    }
    // The offset touches x and y alone; z and w of the input pass through. With input 0
    // unconnected the result is the bare offset.
    SHD_fn_vPrintf(szPB, SHD_fn_pszNamed("\tfloat4 @ = float4(offset_@, 0, 0) + %s;\n", n),
                   SHD_fn_pszInputFloat4(SHD_fn_pstNodeInput(po, 0), 0, 0, 0, 0));
    return true;
}

bool EmitOffsetBump(Node* po, Ctx* pst) { return WriteOffsetBump(po, pst, Offset::Texture); }
bool EmitOffsetBumpExt(Node* po, Ctx* pst) { return WriteOffsetBump(po, pst, Offset::External); }
bool EmitOffsetBumpWithInput(Node* po, Ctx* pst) { return WriteOffsetBump(po, pst, Offset::WithInput); }

// The relief search: a linear march to the first sample below the ray,
// then a binary refinement around it.
const char kRaySearch[] =
    "float ray_intersect_rm(in float2 dp, in float2 ds)\n{\n"
    "\tconst int linear_search_steps = %d;\n"
    "\tconst int binary_search_steps = %d;\n"
    "\tfloat size = 1.0 / linear_search_steps;\n"
    "\tfloat depth = 0.0;\n"
    "\tfloat best_depth = 1.0;\n"
    "\tfor (int i = 0; i < linear_search_steps - 1; i++)\n\t{\n"
    "\t\tdepth += size;\n"
    "\t\tfloat4 t = 1 - tex2D(s%u, dp + ds * depth);\n"
    "\t\tif (best_depth > 0.996)\n"
    "\t\t\tif (depth >= t.r)\n"
    "\t\t\t\tbest_depth = depth;\n"
    "\t}\n"
    "\tdepth = best_depth;\n"
    "\tfor (int j = 0; j < binary_search_steps; j++)\n\t{\n"
    "\t\tsize *= 0.5;\n"
    "\t\tfloat4 t = 1 - tex2D(s%u, dp + ds * depth);\n"
    "\t\tif (depth >= t.r)\n\t\t{\n"
    "\t\t\tbest_depth = depth;\n"
    "\t\t\tdepth -= 2 * size;\n"
    "\t\t}\n"
    "\t\tdepth += size;\n"
    "\t}\n"
    "\treturn best_depth;\n}\n";

// The search steps through depth from 0 to 1, where depth is one minus the texture's red. With 3
// linear and 5 binary steps it tests 1/3 and 2/3, and returns 1 as the starting depth if neither
// is below the surface. The 0.996 test keeps later samples from replacing the first hit. The
// refinement then halves the step: from a hit at 2/3 it goes back 1/6 to 1/2, and after a miss it
// goes forward by the same amount.
bool EmitReliefBump(Node* po, Ctx* pst)
{
    SHD_fn_vProvideViewPosition(pst, po);
    SHD_fn_vProvideTangentFrame(pst, po);
    const u32 ulStage = Stage(po);
    SHD_fn_vDeclareSampler(pst, ulStage, false);
    // Written once: a second relief node searches with the first one's
    // function rather than declare it again.
    if (SHD_fn_bDeclareOnce(pst, SHD_eStream_PixelDecl, "ray_intersect_rm"))
        SHD_fn_vPrintf(SHD_fn_pszStream(pst, SHD_eStream_PixelDecl), kRaySearch,
                       static_cast<s32>(SHD_fn_ulNodeParam(po, 3, 3)), static_cast<s32>(SHD_fn_ulNodeParam(po, 4, 5)),
                       ulStage, ulStage);
    const char* n = po->m_aszOutputNames[0];
    // Dividing by a_@, the cosine between normal and view, turns the view direction into the
    // coordinate shift for one unit of depth. The view factor flattens the relief as the normal
    // turns away from -y: -0.5 gives full relief, -0.1 gives 0.3 of it. Parameter 1 scales the
    // depth and parameter 2 the coordinates; the arguments must keep the order of the placeholders
    // in the text.
    SHD_fn_vPrintf(PB(pst),
                   SHD_fn_pszNamed("\tfloat3 p_@ = vViewPosition.xyz;\n"
                                   "\tfloat3 v_@ = normalize(p_@);\n"
                                   "\tfloat a_@ = dot(v3Normal.xyz, -v_@);\n"
                                   "\tfloat3 s_@ = normalize(float3(dot(v_@, vTangent0.xyz), dot(v_@, vBinormal0.xyz), "
                                   "a_@));\n"
                                   "\tfloat viewfactor_@ = saturate(-v3Normal.y * 3.0);\n"
                                   "\ts_@ = s_@ * viewfactor_@ * %f / a_@;\n"
                                   "\tfloat2 ds_@ = s_@.xy;\n"
                                   "\tfloat2 dp_@ = %s * %f;\n"
                                   "\tfloat d_@ = ray_intersect_rm(dp_@, ds_@);\n"
                                   "\tfloat2 uv_@ = dp_@ + ds_@ * d_@;\n"
                                   "\tfloat4 @ = float4(uv_@.x, uv_@.y, 0, 0);\n",
                                   n),
                   SHD_fn_fNodeParam(po, 1, 0.01f), Coordinates(po), SHD_fn_fNodeParam(po, 2, 0.01f));
    return true;
}

}  // namespace

// A null result means the type has no emitter here, so the caller has to test it before calling. A
// new emitter is reached once its node type has a case in this switch.
SHD_tdpfnEmit SHD_fn_pfnBumpEmit(u32 ulType)
{
    switch (ulType) {
    case 39: return EmitOffsetBump;
    case 40: return EmitTexBump;
    case 79: return EmitTangent2Screen;
    case 80: return EmitWorld2Screen;
    case 83: return EmitTexBumpTangent;
    case 93: return EmitParticleNormalMap;
    case 98: return EmitOffsetBumpWithInput;
    case 131: return EmitOffsetBumpExt;
    case 135: return EmitReliefBump;
    default: return nullptr;
    }
}
