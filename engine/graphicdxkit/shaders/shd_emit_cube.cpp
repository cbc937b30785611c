// Cube maps of the environment the renderer binds for the object: the
// specular reflection, the diffuse lookup bent toward each cube's capture
// point, a plain lookup and the fixed "fake" cube map. Up to two cubes sit
// on s8 and s9, each tinted by its colour; lookups swap y and z because the
// world is Z-up.
#include "engine/graphicdxkit/shaders/shd_gen_internal.h"

namespace {

using Node = SHD_cl_Node;
using Ctx = SHD_st_GenContext;

// Node type that the specular emitter looks for behind its normal input before it moves the
// reflection to the vertex stage.
constexpr u32 kTypeNormal = 14;
// The count takes the low six bits of the pass flags and kCapture is the next bit up, so the two
// never mix: 0x42 means two cubes and capturing.
constexpr u32 kCubeCountMask = 0x3F;
constexpr u32 kCapture = 0x40;
// Set in m_ulGenFlagsA once the cube centres are declared. The next two constants are bits of
// m_ulGenFlagsB, a different word, so the values must not be tested against the wrong one.
constexpr u32 kACubeCentres = 0x20000;
constexpr u32 kBFakeMatrix = 0x1;
constexpr u32 kBVertexSpecular = 0x4;

char* PB(Ctx* pst)
{
    return SHD_fn_pszStream(pst, SHD_eStream_PixelBody);
}

// Cube maps the pass binds (the nodes use two at most).
u32 CubeCount(const Ctx* pst)
{
    const u32 ul = pst->m_ulPassFlags & kCubeCountMask;
    // A pass that binds five cubes is treated as having two, which keeps the samplers within s8
    // and s9.
    return ul > 2 ? 2 : ul;
}

// The specular, diffuse and simple emitters write black when this holds; the fake cube map does
// not ask.
bool Capturing(const Ctx* pst)
{
    return (pst->m_ulPassFlags & kCapture) != 0;
}

// The bias is the fourth component of texCUBEbias and is added to the mip level the hardware
// picks. An input 1 that is connected replaces the caller's default.
const char* Bias(const Node* po, f32 fDefault)
{
    return SHD_fn_pszInputFloat(SHD_fn_pstNodeInput(po, 1), fDefault);
}

// No cube to read: the result is black.
bool WriteBlack(const Node* po, Ctx* pst)
{
    // The output is still declared, because nodes further down the graph read it by name.
    SHD_fn_vPrintf(PB(pst), "\tfloat4 %s = float4(0,0,0,0); \n", po->m_aszOutputNames[0]);
    return true;
}

// Specular and diffuse nodes share these declarations, and the first to arrive writes them.
void DeclareCubeCentres(Ctx* pst, const char* szCentres, const char* szMatrix)
{
    if (pst->m_ulGenFlagsA & kACubeCentres)
        return;
    pst->m_ulGenFlagsA |= kACubeCentres;
    char* szPD = SHD_fn_pszStream(pst, SHD_eStream_PixelDecl);
    SHD_fn_vPrintf(szPD, "%s", szCentres);
    // The fake cube map declares the same matrix under its own flag. This test and the opposite
    // one in EmitFakeCubeMap leave one declaration of it whichever node comes first.
    if (!(pst->m_ulGenFlagsB & kBFakeMatrix))
        SHD_fn_vPrintf(szPD, "%s", szMatrix);
}

// Adds each cube's lookup in the direction szDirection (the components of
// a float4 before the bias, y and z already swapped) to the result.
void AddCubeLookups(const Node* po, Ctx* pst, const char* szDirection, const char* szBias)
{
    // The lines written here add to the output with +=, so the caller must already have declared
    // it and set it to zero.
    const char* n = po->m_aszOutputNames[0];
    // The first cube reads s8 with gav_CubeMapColor1, the second s9 with gav_CubeMapColor2. The
    // result variables carry the node's name, so several cube nodes fit in one body.
    for (u32 i = 0; i < CubeCount(pst); ++i)
        SHD_fn_vPrintf(PB(pst),
                       SHD_fn_pszNamed("\tfloat4 fvCubeMapResult@%u = texCUBEbias(s%u, float4(%s, %s)) * "
                                       "gav_CubeMapColor%u;\n\t@ += fvCubeMapResult@%u;\n",
                                       n),
                       i + 1, 8 + i, szDirection, szBias, i + 1, i + 1);
}

// Uses the same clamped count as the lookups, so a sampler is declared for each cube they read.
void DeclareCubeSamplers(Ctx* pst)
{
    for (u32 i = 0; i < CubeCount(pst); ++i)
        SHD_fn_vDeclareSampler(pst, 8 + i, true);
}

// Reflects the view vector about the normal and turns it to world space, either in the vertex
// stage for the interpolated normal or in the pixel stage for any other. Both paths end in
// AddCubeLookups.
bool EmitSpecularCubeMap(Node* po, Ctx* pst)
{
    if (Capturing(pst) || CubeCount(pst) == 0)
        return WriteBlack(po, pst);
    DeclareCubeSamplers(pst);
    const char* n = po->m_aszOutputNames[0];
    const char* szBias = Bias(po, 0.0f);
    const SHD_st_NodeInput* pstNormal = SHD_fn_pstNodeInput(po, 0);
    // The reflection moves to the vertex stage when the first run showed
    // room for it and the normal is the plain interpolated one.
    if (pst->m_ulSecondRun && pst->m_ulFreeComponents > 3 && pstNormal && pstNormal->m_poSource &&
        SHD_fn_ulNodeType(pstNormal->m_poSource) == kTypeNormal && !(pst->m_ulGenFlagsB & kBVertexSpecular)) {
        // One node per shader may take this path, because vTempNormalSpec and WorldSpecularVector
        // carry no node name and a second copy would declare them twice. A later specular node
        // finds the flag set and goes on to the pixel path. Three components are taken, out of at
        // least four that are free.
        pst->m_ulGenFlagsB |= kBVertexSpecular;
        SHD_st_InterpSlots* pstRecord = &pst->m_astShared[SHD_eShared_WorldSpecular];
        char* szVB = SHD_fn_pszStream(pst, SHD_eStream_VertexBody);
        SHD_fn_vPrintf(szVB, "\tfloat3 vTempNormalSpec = reflect(vViewPosition.xyz, vViewNormal.xyz);\n"
                             "\tfloat3 WorldSpecularVector = float3(dot(vTempNormalSpec, gmViewToWorldMatrix[0].xyz), "
                             "dot(vTempNormalSpec, gmViewToWorldMatrix[1].xyz), dot(vTempNormalSpec, "
                             "gmViewToWorldMatrix[2].xyz));\n");
        // The record has to be filled before the other two calls use it: one stores the vector in
        // its slots, the other gives the pixel stage the expression that reads them back.
        SHD_fn_vTakeInterpolators(pst, pstRecord, 3);
        SHD_fn_vWriteInterpolators(pstRecord, szVB, "WorldSpecularVector");
        SHD_fn_vPrintf(PB(pst), "\tfloat3 WorldSpecularVector = %s;\n\tfloat4 %s = float4(0,0,0,0); \n",
                       SHD_fn_pszReadInterpolators(pstRecord), n);
        AddCubeLookups(po, pst, "WorldSpecularVector.x, WorldSpecularVector.z, WorldSpecularVector.y", szBias);
        return true;
    }
    SHD_fn_vProvideViewPosition(pst, po);
    DeclareCubeCentres(pst, "float4\tgvViewCubeCenter[2]    : register(c4);\n",
                       "float3 gmViewToWorldMatrix[3] : register(c27);\n");
    // The view vector is not normalised, since a cube lookup depends on the direction and not on
    // the length. The three dot products with the rows of gmViewToWorldMatrix turn the reflection
    // from view to world space.
    SHD_fn_vPrintf(PB(pst),
                   SHD_fn_pszNamed("\tfloat3 ViewVector_@ = vViewPosition.xyz;\n"
                                   "\tfloat3 vReflect_@ = reflect(ViewVector_@, %s);\n"
                                   "\tfloat3 WorldSpecularVector_@ = float3(dot(vReflect_@, gmViewToWorldMatrix[0]), "
                                   "dot(vReflect_@, gmViewToWorldMatrix[1]), dot(vReflect_@, gmViewToWorldMatrix[2]));\n"
                                   "\tfloat4 @ = float4(0,0,0,0); \n",
                                   n),
                   SHD_fn_pszInputFloat3(pstNormal, 0, 0, 1));
    // The .xzy swizzle gives the same order as the components spelled out on the vertex path.
    AddCubeLookups(po, pst, SHD_fn_pszNamed("WorldSpecularVector_@.xzy", n), szBias);
    return true;
}

bool EmitDiffuseCubeMap(Node* po, Ctx* pst)
{
    if (Capturing(pst) || CubeCount(pst) == 0)
        return WriteBlack(po, pst);
    DeclareCubeSamplers(pst);
    SHD_fn_vProvideViewPosition(pst, po);
    DeclareCubeCentres(pst, "float4\tgvViewCubeCenter[2]     : register(c4);\n",
                       "float3 gmViewToWorldMatrix[3]  : register(c27);\n");
    const char* n = po->m_aszOutputNames[0];
    // A default bias of 150 goes far past the last mip level, so the lookup lands on the smallest
    // one, where the cube is blurred the most. That stands in for diffuse light.
    const char* szBias = Bias(po, 150.0f);
    // The normal's expression is pasted three times, once for each row of the matrix.
    SHD_fn_vPrintf(PB(pst),
                   SHD_fn_pszNamed("\tfloat4 @ = float4(0,0,0,0); \n"
                                   "\tfloat3 v3WorldNormal_@ = float3(dot(%s, gmViewToWorldMatrix[0]), dot(%s, "
                                   "gmViewToWorldMatrix[1]), dot(%s, gmViewToWorldMatrix[2]));\n",
                                   n),
                   SHD_fn_pszInputFloat3(SHD_fn_pstNodeInput(po, 0), 0, 0, 1),
                   SHD_fn_pszInputFloat3(SHD_fn_pstNodeInput(po, 0), 0, 0, 1),
                   SHD_fn_pszInputFloat3(SHD_fn_pstNodeInput(po, 0), 0, 0, 1));
    // AddCubeLookups cannot be used because the direction differs for each cube. The vector from
    // the surface to the cube's centre is turned to world space, its z doubled, cut to length 0.5
    // and subtracted from the normal. With a centre straight above, a normal of (1, 0, 0) becomes
    // (1, 0, -0.5) before the swap. The arguments are ten copies of i, then the bias, then the
    // cube's numbers, and must follow the placeholders exactly.
    for (u32 i = 0; i < CubeCount(pst); ++i)
        SHD_fn_vPrintf(PB(pst),
                       SHD_fn_pszNamed("\tfloat3 v3TempDistance_@_%u = gvViewCubeCenter[%u].xyz - vViewPosition.xyz;\n"
                                       "\tfloat3 v3WorldDiffVector_@_%u = float3(dot(v3TempDistance_@_%u, "
                                       "gmViewToWorldMatrix[0]), dot(v3TempDistance_@_%u, gmViewToWorldMatrix[1]), "
                                       "dot(v3TempDistance_@_%u, gmViewToWorldMatrix[2]));\n"
                                       "\tfloat3 v3WorldPerturbation_@_%u = 0.5 * normalize(float3(1.0, 1.0, 2.0) * "
                                       "v3WorldDiffVector_@_%u);\n"
                                       "\tfloat4 v4WorldNormal_@_%u = float4((v3WorldNormal_@ - "
                                       "v3WorldPerturbation_@_%u).xzy, %s);\n"
                                       "\tfloat4 fvCubeMapResult@%u = texCUBEbias(s%u, v4WorldNormal_@_%u) * "
                                       "gav_CubeMapColor%u;\n"
                                       "\t@ += fvCubeMapResult@%u;\n",
                                       n),
                       i, i, i, i, i, i, i, i, i, i, szBias, i + 1, 8 + i, i, i + 1, i + 1);
    return true;
}

bool EmitSimpleCubeMap(Node* po, Ctx* pst)
{
    if (Capturing(pst))
        return WriteBlack(po, pst);
    // The number of bound cubes is not consulted here: s8 is declared and read whenever the pass
    // is not capturing.
    SHD_fn_vDeclareSampler(pst, 8, true);
    const char* szNormal = SHD_fn_pszInputFloat3(SHD_fn_pstNodeInput(po, 0), 0, 0, 1);
    // The input is taken as the lookup direction in x, y, z order, with no turn to world space and
    // no tint. RGB16_MAX scales the stored value up.
    SHD_fn_vPrintf(PB(pst),
                   SHD_fn_pszNamed("\tfloat fHDRMultiplier@ = RGB16_MAX; \n"
                                   "float4 @ = fHDRMultiplier@ * texCUBEbias(s8, float4(%s.x, %s.y, %s.z, 0.0f)); \n",
                                   po->m_aszOutputNames[0]),
                   szNormal, szNormal, szNormal);
    return true;
}

bool EmitFakeCubeMap(Node* po, Ctx* pst)
{
    // Declared with the first fake cube map; a second one reads the same.
    if (!(pst->m_ulGenFlagsB & kBFakeMatrix)) {
        pst->m_ulGenFlagsB |= kBFakeMatrix;
        char* szPD = SHD_fn_pszStream(pst, SHD_eStream_PixelDecl);
        // The matrix is left out if a specular or diffuse node has already declared it together
        // with the cube centres.
        if (!(pst->m_ulGenFlagsA & kACubeCentres))
            SHD_fn_vPrintf(szPD, "float3 gmViewToWorldMatrix[3]  : register(ki_VS_FloatViewToWorldMatrix);\n");
        SHD_fn_vPrintf(szPD, "samplerCUBE gs_FakeCubeMap : register(s11);\n");
    }
    const char* n = po->m_aszOutputNames[0];
    // The braces keep vViewNormal, vReflect and fHDRMultiplier local, so a second fake node can
    // use the same names, while the output is declared outside for later nodes. The view direction
    // is fixed at (0, 1, 0), so no view position is needed: a normal of (0, -1, 0) reflects it to
    // (0, -1, 0), and one at 45 degrees, (0.707, -0.707, 0), to (1, 0, 0).
    SHD_fn_vPrintf(PB(pst),
                   "\tfloat4 %s;\n\t{\n"
                   "\t\tfloat3 vViewNormal = %s;\n"
                   "\t\tfloat3 vReflect = reflect(float3(0.0f, 1.0f, 0.0f), vViewNormal);\n"
                   "\t\tvReflect = float3(dot(vReflect, gmViewToWorldMatrix[0]), dot(vReflect, gmViewToWorldMatrix[1]), "
                   "dot(vReflect, gmViewToWorldMatrix[2])).xzy;\n"
                   "\t\tfloat fHDRMultiplier = RGB16_MAX;\n"
                   "\t\t%s = fHDRMultiplier * texCUBE(gs_FakeCubeMap, vReflect);\n\t}\n",
                   n, SHD_fn_pszInputFloat3(SHD_fn_pstNodeInput(po, 0), 0, 1, 0), n);
    return true;
}

}  // namespace

// Returns null for a type that is not a cube map node, which the caller must check before the
// call.
SHD_tdpfnEmit SHD_fn_pfnCubeEmit(u32 ulType)
{
    switch (ulType) {
    case 88: return EmitSpecularCubeMap;
    case 89: return EmitDiffuseCubeMap;
    case 90: return EmitFakeCubeMap;
    case 132: return EmitSimpleCubeMap;
    default: return nullptr;
    }
}
