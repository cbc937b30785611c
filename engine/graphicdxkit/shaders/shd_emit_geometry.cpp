// The mesh's geometry in a graph: texture-coordinate channels (the terrain
// maps them from its positions), normals, positions in view, screen and
// projected space, the vertex colour and the baked vertex light colour.
#include "engine/graphicdxkit/shaders/shd_graph_nodes.h"

#include <cstdio>

namespace {

// Indexed by component number, 0 for x up to 3 for w. The UV channel code uses it both for the
// source component and for the packed position in the temporary.
constexpr char kComponents[] = "xyzw";
// Indexed by component count minus one, so a count of 0 must be dealt with before the lookup.
constexpr const char* kTypeNames[] = {"float", "float2", "float3", "float4"};

// Counts set bits by clearing the lowest one on each pass: 0xB becomes 0xA, then 0x8, then 0,
// which gives 3.
u32 BitCount(u32 ulMask)
{
    u32 n = 0;
    for (; ulMask; ulMask &= ulMask - 1)
        ++n;
    return n;
}

// The vertex colour, passed once to the pixel stage as "v4VertexColor".
void EmitVertexColour(SHD_st_GenContext* pst, SHD_cl_Node* po)
{
    // The name is set before the flag is tested, so a second vertex colour node also refers to the
    // variable the first one passed.
    SHD_fn_vSetOutputName(po, 0, "v4VertexColor");
    if (pst->m_ulGenFlagsA & SHD_C_ulA_VertexColour)
        return;
    pst->m_ulGenFlagsA |= SHD_C_ulA_VertexColour;
    const char* szOut = po->m_aszOutputNames[0];
    char* szVB = SHD_fn_pszStream(pst, SHD_eStream_VertexBody);
    SHD_fn_vPrintf(SHD_fn_pszStream(pst, SHD_eStream_VertexOut), "\tfloat4 %s : COLOR1;\n", szOut);
    SHD_fn_vPrintf(SHD_fn_pszStream(pst, SHD_eStream_PixelIn), "\tin float4 %s : COLOR1,\n", szOut);
    // The input has its own flag, separate from that of the output. When it is already set, both
    // the declaration and the trail scaling are skipped, so v4Color0 is not declared or multiplied
    // twice.
    if (!(pst->m_ulGenFlagsA & SHD_C_ulA_VertexColourInput)) {
        pst->m_ulGenFlagsA |= SHD_C_ulA_VertexColourInput;
        SHD_fn_vPrintf(SHD_fn_pszStream(pst, SHD_eStream_VertexIn), "\tfloat4 v4Color0 : COLOR0,\n");
        if (pst->m_ulGenFlagsB & SHD_C_ulB_Trails) {
            SHD_fn_vWriteOnce(pst, SHD_eStream_VertexDecl, "gf_TrailHDRI", "float gf_TrailHDRI : register(c119);\n");
            SHD_fn_vPrintf(szVB, "\tv4Color0.rgb *= gf_TrailHDRI;\n");
        }
    }
    // The grass tint has to change v4Color0 before it is copied to the output below. The
    // instance's w selects between the two model colours: 0 gives the first, 255 gives the second
    // and 127.5 the middle.
    if (pst->m_ulGenFlagsB & SHD_C_ulB_DetailGrass)
        SHD_fn_vPrintf(szVB,
                       "\tv4Color0.xyz *= lerp(g_vDGrassModelColor1.rgb, g_vDGrassModelColor2.rgb, "
                       "vInstanceDataRotAndColorSel.w / 255.0f);\n"
                       "\tv4Color0.xyz += g_vDGrassWindLightColor.rgb * fDGrassLightIntensity;\n"
                       "\tv4Color0.xyz *= fDGrassShadowIntensity;\n");
    SHD_fn_vPrintf(szVB, "\tOutput.%s = v4Color0;\n", szOut);
}

// The baked light colour of the vertex stream, passed once.
void EmitVertexLightColour(SHD_st_GenContext* pst, SHD_cl_Node* po)
{
    // As with the vertex colour, the shared name is set even when an earlier node has already
    // written the code.
    SHD_fn_vSetOutputName(po, 0, "vVertexLightColor");
    if (pst->m_ulGenFlagsB & SHD_C_ulB_VertexLight)
        return;
    pst->m_ulGenFlagsB |= SHD_C_ulB_VertexLight;
    SHD_fn_vPrintf(SHD_fn_pszStream(pst, SHD_eStream_VertexIn), "\tfloat4 _vVertexLightColor : COLOR1,\n");
    // Alpha acts as a multiplier with a range of 0 to 4: an alpha of 0.25 leaves rgb as stored,
    // and 1.0 makes it four times as bright.
    SHD_fn_vPrintf(SHD_fn_pszStream(pst, SHD_eStream_VertexBody),
                   "\tfloat3 vVertexLightColor = _vVertexLightColor.rgb * _vVertexLightColor.a * 4.0f;\n");
    SHD_fn_vPassToPixel(pst, &pst->m_astShared[SHD_eShared_VertexLightColour], 3, "vVertexLightColor",
                        "\thalf3 vVertexLightColor = %s;\n");
}

}  // namespace

bool SHD_cl_GeometryNode::bEmit(SHD_st_GenContext* pst)
{
    SHD_cl_PoolMark oMark;
    SHD_fn_vWriteSectionHeader(pst, this);
    const char* szOut = m_aszOutputNames[0];
    char* szVB = SHD_fn_pszStream(pst, SHD_eStream_VertexBody);
    char* szPB = SHD_fn_pszStream(pst, SHD_eStream_PixelBody);
    switch (m_ulType) {
    case 14:  // eSID_Normal
        SHD_fn_vProvideNormal(pst, this);
        return true;
    case 15:  // eSID_VertexNormal
        // Nothing is requested here, so vViewNormal must already stand in the vertex body when
        // this text is reached.
        SHD_fn_vPrintf(szVB, "    float3 %s = normalize(vViewNormal);\n", szOut);
        return true;
    case 113: {  // eSID_UntransformedNormal: the object-space normal, passed once
        SHD_st_InterpSlots* pstRecord = &pst->m_astShared[SHD_eShared_UntransformedNormal];
        // A count of 0 means that no node has passed the normal yet. Later nodes find the record
        // filled and read the same interpolators, each into a variable of its own name.
        if (pstRecord->m_ucCount == 0) {
            SHD_fn_vTakeInterpolators(pst, pstRecord, 3);
            SHD_fn_vWriteInterpolators(pstRecord, szVB, "v3Normal");
        }
        SHD_fn_vPrintf(szPB, "\tfloat3 %s = %s;\n", szOut, SHD_fn_pszReadInterpolators(pstRecord));
        return true;
    }
    case 175:  // eSID_VertexUntransformedNormal
        SHD_fn_vPrintf(szVB, "\tfloat3 %s = v3Normal;\n", szOut);
        return true;
    case 124:  // eSID_ViewPosition
        SHD_fn_vProvideViewPosition(pst, this);
        SHD_fn_vPrintf(szPB, "\tfloat4 %s = vViewPosition;\n", szOut);
        return true;
    case 95:  // eSID_Position
        SHD_fn_vProvideScreenPosition(pst, this);
        // The division by w is done in the pixel stage, after interpolation, so the vertex stage
        // must pass the undivided position.
        SHD_fn_vPrintf(szPB, "\tfloat4 %s = vScreenPosition / vScreenPosition.w; \n", szOut);
        return true;
    case 155:  // eSID_CustomProjPosition
        SHD_fn_vProvideCustomProjPos(pst, this);
        SHD_fn_vPrintf(szPB, "\tfloat4 %s = vCustomProjPos; \n", szOut);
        return true;
    case 96:  // eSID_PositionZOnly: its temporary carries its name, so two of them can stand in one shader
        SHD_fn_vProvideScreenPosition(pst, this);
        SHD_fn_vPrintf(szPB,
                       "\tfloat %s_fTempPosZ = vScreenPosition.z / vScreenPosition.w;\n"
                       "\tfloat4 %s = float4(%s_fTempPosZ, %s_fTempPosZ, %s_fTempPosZ, %s_fTempPosZ);\n",
                       szOut, szOut, szOut, szOut, szOut, szOut);
        return true;
    case 97:  // eSID_VertexScreenPosition
        // Either flag is taken to mean that vTempScreenPos is already in the vertex body. Writing
        // it again would declare the same variable twice in one shader.
        if (!(pst->m_ulGenFlagsA & (SHD_C_ulA_ScreenPosComputed | SHD_C_ulA_ScreenPosition))) {
            pst->m_ulGenFlagsA |= SHD_C_ulA_ScreenPosComputed;
            // With the position as a row vector this gives x' = 0.5x + 0.5w and y' = -0.5y + 0.5w,
            // leaving z and w alone. After the division by w, x = -w lands on 0 and x = w on 1,
            // while y = w lands on 0, the top.
            SHD_fn_vPrintf(szVB,
                           "\tfloat4x4 Mr = {0.5f, 0.0f, 0.0f, 0.0f,\n\t\t0.0f, -0.5f, 0.0f, 0.0f,\n"
                           "\t\t0.0f, 0.0f, 1.0f, 0.0f,\n\t\t0.5f, 0.5f, 0.0f, 1.0f};\n"
                           "\tfloat4 vTempScreenPos = mul(vProjPosition, Mr);\n");
        }
        SHD_fn_vPrintf(szVB, "    float4 %s = vTempScreenPos / vTempScreenPos.w; \n", szOut);
        return true;
    case 125:  // eSID_VertexWorldHeight: one value per shader, under one name
        SHD_fn_vSetOutputName(this, 0, "fVertexWorldHeight");
        // One flag covers both the register and the value, so a second node writes nothing and
        // relies on the shared name set above.
        if (pst->m_ulGenFlagsB & SHD_C_ulB_WorldMatrixZAxis)
            return true;
        pst->m_ulGenFlagsB |= SHD_C_ulB_WorldMatrixZAxis;
        SHD_fn_vPrintf(SHD_fn_pszStream(pst, SHD_eStream_VertexDecl),
                       "    float4 gv_WorldMatrixZAxis : register(c100);\n");
        SHD_fn_vPrintf(szVB, "    float %s = dot(gv_WorldMatrixZAxis, vPosition);\n", szOut);
        return true;
    case 91:  // eSID_VertexColor
        EmitVertexColour(pst, this);
        return true;
    case 92:  // eSID_VertexLightColor
        EmitVertexLightColour(pst, this);
        return true;
    // An unknown type reports failure, though its section header has already been written.
    default:
        return false;
    }
}

// ---- UV channels

bool SHD_cl_UVChannelNode::bEmit(SHD_st_GenContext* pst)
{
    SHD_cl_PoolMark oMark;
    SHD_fn_vWriteSectionHeader(pst, this);
    // Indexes the per-channel arrays below, so it must be a valid channel number.
    const u32 ulChannel = static_cast<u32>(lGetUVChannel());
    const char* szOut = m_aszOutputNames[0];
    // In the vertex stage the whole input is copied: no interpolators are taken and the component
    // mask is not consulted.
    if (bVertexStage()) {
        pst->m_aucUVUsed[ulChannel] = 1;
        SHD_fn_vPrintf(SHD_fn_pszStream(pst, SHD_eStream_VertexBody), "\tfloat4 %s = vUV%d;\n", szOut, ulChannel);
        return true;
    }
    char* szPB = SHD_fn_pszStream(pst, SHD_eStream_PixelBody);
    char* szVB = SHD_fn_pszStream(pst, SHD_eStream_VertexBody);
    // Each of the low four bits asks for one component in the pixel stage, bit 0 for x up to bit 3
    // for w.
    const u32 ulMask = pst->m_aucUVMask[ulChannel] & 0xF;
    const u32 n = BitCount(ulMask);
    // With no component asked for, a constant is enough. Returning here keeps the type lookup
    // below in range and leaves the channel unmarked and without interpolators.
    if (n == 0) {
        SHD_fn_vPrintf(szPB, "\tfloat4 %s = float4(0,0,0,0);\n", szOut);
        return true;
    }
    const char* szType = kTypeNames[n - 1];
    SHD_fn_vTakeInterpolators(pst, &m_stSlots, n);
    pst->m_aucUVUsed[ulChannel] = 1;
    if (pst->m_ulGenFlagsA & SHD_C_ulA_Terrain) {
        // Terrain maps its coordinates from the untransformed position over
        // the height map, whatever the channel holds.
        if (!(pst->m_ulGenFlagsB & SHD_C_ulB_HeightMapInfo)) {
            pst->m_ulGenFlagsB |= SHD_C_ulB_HeightMapInfo;
            SHD_fn_vPrintf(SHD_fn_pszStream(pst, SHD_eStream_VertexDecl),
                           "   float4  gav_HeightMapInfo   : register(c130);  \n");
        }
        // Only the components the record holds: a one-component read has
        // no second one to write.
        static const char kAxes[] = "xy";
        // Both axes are divided by the same gav_HeightMapInfo.x: a position of 64 with a value of
        // 128 gives 0.5.
        for (u32 k = 0; k < n && k < 2; ++k)
            SHD_fn_vPrintf(szVB, "Output.%s = (float) (vUntransPosition.%c / gav_HeightMapInfo.x); \n",
                           SHD_fn_pszInterpolatorComponent(&m_stSlots, k), kAxes[k]);
    } else {
        // Packs the wanted components side by side: mask 0x5 on channel 2 gives " float2(vUV2.x,
        // vUV2.z)". The longest text, four components of a one-digit channel, is about 40
        // characters, well within the buffer.
        char szExpression[96];
        int nLength = std::snprintf(szExpression, sizeof szExpression, " %s(", szType);
        bool bFirst = true;
        for (u32 c = 0; c < 4; ++c)
            if (ulMask & (1u << c)) {
                nLength += std::snprintf(szExpression + nLength, sizeof szExpression - nLength, "%svUV%u.%c",
                                         bFirst ? "" : ", ", ulChannel, kComponents[c]);
                bFirst = false;
            }
        std::snprintf(szExpression + nLength, sizeof szExpression - nLength, ")");
        SHD_fn_vWriteInterpolators(&m_stSlots, szVB, szExpression);
    }
    SHD_fn_vPrintf(szPB, "\t%s %s_tmp = %s;\n", szType, szOut, SHD_fn_pszReadInterpolators(&m_stSlots));
    SHD_fn_vPrintf(szPB, "\tfloat4 %s = float4(", szOut);
    u32 ulTaken = 0;
    // Undoes the packing. ulTaken advances only on set bits, so mask 0x5 gives float4(tmp.x, 0.0f,
    // tmp.y, 0.0f) and each component returns to its own place.
    for (u32 c = 0; c < 4; ++c) {
        if (ulMask & (1u << c))
            SHD_fn_vPrintf(szPB, "%s%s_tmp.%c", c ? ", " : "", szOut, kComponents[ulTaken++]);
        else
            SHD_fn_vPrintf(szPB, "%s0.0f", c ? ", " : "");
    }
    SHD_fn_vPrintf(szPB, "); \n");
    return true;
}
