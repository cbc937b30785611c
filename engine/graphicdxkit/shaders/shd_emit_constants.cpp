// Constants typed in the graph, the material colours, and the engine values
// the shaders read from their registers.
#include "engine/graphicdxkit/shaders/shd_graph_nodes.h"

namespace {

// Sun and ambient declarations are shared by the single-colour nodes (types 3 and 4) and the
// combined node (type 5), so one text serves both.
constexpr char kSunColour[] = "float4 gv_SunLightColor        : register(ki_VS_SunLightColor);\n";
constexpr char kAmbientCube[] = "float4\tgv_AmbientCube : register(ki_VS_FloatAmbient);\n";

// Setting the flag again is harmless, and the write is keyed by the register name. A graph with
// both a type 3 and a type 5 node therefore declares gv_SunLightColor once.
void DeclareSunColour(SHD_st_GenContext* pst)
{
    pst->m_ulGenFlagsB |= SHD_C_ulB_SunColour;
    SHD_fn_vWriteOnce(pst, SHD_eStream_PixelDecl, "gv_SunLightColor", kSunColour);
}

void DeclareAmbientCube(SHD_st_GenContext* pst)
{
    pst->m_ulGenFlagsB |= SHD_C_ulB_AmbientCube;
    SHD_fn_vWriteOnce(pst, SHD_eStream_PixelDecl, "gv_AmbientCube", kAmbientCube);
}

// "static const float4 OUT = float4(a,b,c,d);" into a declaration stream.
void StaticFloat4(SHD_st_GenContext* pst, SHD_eStream eStream, const char* szName, const f32 (&af)[4])
{
    // The numbers become literals in the shader text, so changing a parameter of such a node means
    // generating the shader again.
    SHD_fn_vPrintf(SHD_fn_pszStream(pst, eStream), "\tstatic const float4 %s = float4(%f,%f,%f,%f);\n", szName, af[0],
                   af[1], af[2], af[3]);
}

// The five colour parameters: red, green and blue times the intensity, and
// alpha times it too when asked.
void Colour(const SHD_cl_Node* po, bool bScaleAlpha, f32 (&af)[4])
{
    // Parameter 4 is the intensity. Parameters (0.5, 0.25, 1, 0.8) with intensity 2 give (1, 0.5,
    // 2, 1.6) when alpha is scaled and (1, 0.5, 2, 0.8) when it is not. Nothing is clamped, so
    // results above 1 are kept.
    const f32 fIntensity = SHD_fn_fNodeParam(po, 4);
    for (u32 i = 0; i < 4; ++i)
        af[i] = SHD_fn_fNodeParam(po, i) * (i < 3 || bScaleAlpha ? fIntensity : 1.0f);
}

// Takes the four parameters as they are; vectors have no intensity.
void Vector(const SHD_cl_Node* po, f32 (&af)[4])
{
    for (u32 i = 0; i < 4; ++i)
        af[i] = SHD_fn_fNodeParam(po, i);
}

// A material colour: the name fixed code reads, and the colour the renderer
// loads into the sub-graph.
void MaterialColour(SHD_st_GenContext* pst, SHD_cl_Node* po, u32 ulSlot, const char* szName)
{
    // Types 187 to 189 pass null and keep their own output name, because they print a line that
    // declares it.
    if (szName)
        SHD_fn_vSetOutputName(po, 0, szName);
    f32 af[4];
    Colour(po, false, af);
    // Without a sub-graph there is nowhere to store the colour and it is dropped. Slots 0 to 2
    // hold emissive, diffuse and specular, slots 3 to 5 the three vertex colours.
    if (pst->m_pstGraph)
        for (u32 i = 0; i < 4; ++i)
            pst->m_pstGraph->m_aafColours[ulSlot][i] = af[i];
}

// A scalar or vector read from the engine's registers into the pixel body.
struct EngineValue {
    u32 m_ulType;
    // The stream must belong to the stage where the value named in the format can be read.
    SHD_eStream m_eStream;
    // The name is the one argument passed, so a format may hold a single %s and no other
    // conversion.
    const char* m_szFormat;  // %s: the output name
};
// Searched after the switch in bEmit, so a type that has a case there would never reach its row
// here. The row for type 144 folds the z value into a triangle wave: 0 gives 0, 0.25 gives 0.5,
// 0.5 gives 1, and 1 is back at 0.
constexpr EngineValue kEngineValues[] = {
    {127, SHD_eStream_VertexBody, "\tfloat3 %s = g_AverageColor.xyz;\n"},
    {180, SHD_eStream_VertexBody, "\tfloat %s = g_vTimeAndInflate.x;\n"},
    {166, SHD_eStream_PixelBody, "\tfloat %s = g_vTimeVector.x;\n"},
    {140, SHD_eStream_PixelBody, "\tfloat %s = g_vTimeVector.y;\n"},
    {142, SHD_eStream_PixelBody, "\tfloat %s = g_vTimeVector.z;\n"},
    {144, SHD_eStream_PixelBody, "\tfloat %s = 1.0f - 2.0f*abs(0.5f-g_vTimeVector.z);\n"},
    {156, SHD_eStream_PixelBody, "\tfloat %s = gav_OtherFlags.x;\n"},
    {64, SHD_eStream_PixelBody, "\tfloat %s = v4CubeAmbiant_LODDelta.a; \n"},
    {103, SHD_eStream_PixelBody, "\tfloat4 %s = v4CubeAmbiant_LODDelta; \n"},
    {133, SHD_eStream_PixelBody, "\tfloat3 %s = float3(fAmbientOcclusion,fAmbientOcclusion,fAmbientOcclusion);\n"},
    {134, SHD_eStream_PixelBody, "    float4 %s = float4(fAmbientOcclusionDiffuseMultiplier.xxx, 1.0);\n"},
};

}  // namespace

// Writes the section header, then tries the switch and after it the table of engine values. False
// means the type belongs to neither; by then the header is already in the stream.
bool SHD_cl_ConstantNode::bEmit(SHD_st_GenContext* pst)
{
    SHD_cl_PoolMark oMark;
    SHD_fn_vWriteSectionHeader(pst, this);
    const char* szOut = m_aszOutputNames[0];
    f32 af[4];
    switch (m_ulType) {
    case 2:    // eSID_ConstantColor
    case 87:   // eSID_MaterialInput
        Colour(this, true, af);
        StaticFloat4(pst, SHD_eStream_PixelDecl, szOut, af);
        return true;
    // A constant in the pixel declarations cannot be seen by the vertex stage, so vertex constants
    // repeat the same steps with the vertex stream.
    case 122:  // eSID_ConstantVertexColor
        Colour(this, true, af);
        StaticFloat4(pst, SHD_eStream_VertexDecl, szOut, af);
        return true;
    case 6:    // eSID_ConstantVector
    case 7:    // eSID_ConstantUVWQ
        Vector(this, af);
        StaticFloat4(pst, SHD_eStream_PixelDecl, szOut, af);
        return true;
    case 178:  // eSID_VertexConstUVWQ
        Vector(this, af);
        StaticFloat4(pst, SHD_eStream_VertexDecl, szOut, af);
        return true;
    case 3:    // eSID_SunColor
        DeclareSunColour(pst);
        SHD_fn_vPrintf(SHD_fn_pszStream(pst, SHD_eStream_PixelDecl), "\tstatic const float4 %s = gv_SunLightColor;\n",
                       szOut);
        return true;
    case 4:    // eSID_AmbientColor
        DeclareAmbientCube(pst);
        SHD_fn_vPrintf(SHD_fn_pszStream(pst, SHD_eStream_PixelDecl), "\tstatic const float4 %s = gv_AmbientCube;\n",
                       szOut);
        return true;
    case 5:    // eSID_SunAndAmbient
        DeclareSunColour(pst);
        DeclareAmbientCube(pst);
        // Colour and intensity scale the ambient part alone. With sun 1.0, ambient 0.4, a red of
        // 0.5 and intensity 2, red comes out as 1.0 + 0.4 * 1.0 = 1.4.
        Colour(this, true, af);
        SHD_fn_vPrintf(SHD_fn_pszStream(pst, SHD_eStream_PixelDecl),
                       "\tstatic const float4 %s = gv_SunLightColor + gv_AmbientCube * float4(%f, %f, %f, %f);\n",
                       szOut, af[0], af[1], af[2], af[3]);
        return true;
    case 44: {  // eSID_FurLayer
        const f32 fMin = SHD_fn_fNodeParam(this, 0);
        const f32 fMax = SHD_fn_fNodeParam(this, 1);
        char* szPD = SHD_fn_pszStream(pst, SHD_eStream_PixelDecl);
        // The register value blends from the first parameter to the second: 0.2 and 0.8 with a
        // value of 0.5 give 0.2 + 0.5 * 0.6 = 0.5. Equal ends need no blend, so a plain literal is
        // written and the register is not read.
        if (fMin != fMax)
            SHD_fn_vPrintf(szPD, "\tstatic const float %s = %f + gaf_AdditionnalFogParameters.z * %f;\n", szOut, fMin,
                           fMax - fMin);
        else
            SHD_fn_vPrintf(szPD, "\tstatic const float %s = %f; \n", szOut, fMin);
        return true;
    }
    // These three print no declaration; they rename the output and store the colour for the
    // renderer.
    case 84: MaterialColour(pst, this, 0, "MaterialEmissive"); return true;
    case 85: MaterialColour(pst, this, 1, "MaterialDiffuse"); return true;
    case 86: MaterialColour(pst, this, 2, "MaterialSpecular"); return true;
    case 187:
    case 188:
    case 189: {  // eSID_VertexMaterialColor1 to 3
        // Type 188 gives k = 1: slot 4 of the sub-graph's colours, but element 1 of
        // gav_MaterialColor in the shader.
        const u32 k = m_ulType - 187;
        MaterialColour(pst, this, 3 + k, nullptr);
        SHD_fn_vPrintf(SHD_fn_pszStream(pst, SHD_eStream_VertexBody), "\tfloat4 %s = gav_MaterialColor[%u];\n", szOut,
                       k);
        return true;
    }
    // The choice is made while the text is generated, so the wet flag must be set before this node
    // is emitted.
    case 161:  // eSID_WetCoefficient
        SHD_fn_vPrintf(SHD_fn_pszStream(pst, SHD_eStream_PixelBody),
                       (pst->m_ulGenFlagsA & SHD_C_ulA_Wet) ? "\tfloat %s = 1.0f;\n" : "\tfloat %s = 0.0f;\n", szOut);
        return true;
    case 104:  // eSID_GlowLimit: the brightest the scene was, from the luminance texture's centre
        // The limit never falls below 5: a decoded red of 0.4 gives max(5, 2) = 5, and 3 gives 15.
        // Red alone is used, copied to all three channels.
        SHD_fn_vDeclareSampler(pst, 7, false);
        SHD_fn_vPrintf(SHD_fn_pszStream(pst, SHD_eStream_PixelBody),
                       "\tfloat3 %s_vLum = DecodeRGBE8(tex2D(s7, float2(0.5f, 0.5f)));\n"
                       "\tfloat %s_thresh = max(5.0f, 5.0f * %s_vLum.r);\n"
                       "\tfloat3 %s = float3(%s_thresh, %s_thresh, %s_thresh);\n",
                       szOut, szOut, szOut, szOut, szOut, szOut, szOut);
        return true;
    default:
        break;
    }
    for (const EngineValue& st : kEngineValues)
        if (st.m_ulType == m_ulType) {
            SHD_fn_vPrintf(SHD_fn_pszStream(pst, st.m_eStream), st.m_szFormat, szOut);
            return true;
        }
    return false;
}
