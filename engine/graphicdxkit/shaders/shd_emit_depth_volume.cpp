// Surfaces against the scene depth already drawn (sampler s7): soft
// particles, particles and meshes drawn as volumes, the light a volume
// throws on what is behind it, and a view of the depth texture. The volume
// kinds move their projected vertex so that a volume around the camera is
// not clipped by the near plane.
#include "engine/graphicdxkit/shaders/shd_gen_internal.h"

namespace {

constexpr u32 kTypeVolumeAmbLight = 169;

// Pulls the projected vertex of a volume of half-size szSize toward the
// camera, keeping its depth at or beyond the near plane.
void WriteNearPlaneAdjustment(char* szVB, const char* szSize)
{
    // View depth is y here. For size 2, a vertex at depth 0 is shifted by 2 * saturate(2 / 4) = 1,
    // one at -2 by 2, and one at 2 or deeper not at all. The depth z is then taken one size nearer
    // and held at 0 or above, while x, y and w keep the shifted position. vViewPosition itself is
    // not changed, so callers can still pass on the true depth. szSize is pasted in five times
    // without brackets, so it must be a plain name: a sum would break 2.0f * size.
    SHD_fn_vPrintf(szVB,
                   "\t\tfloat4 vViewPositionAlt = vViewPosition;\n"
                   "\t\tvViewPositionAlt.y += %s * saturate((%s - vViewPosition.y) / (2.0f * %s));\n"
                   "\t\tvProjPosition.x = dot(vViewPositionAlt, g_mProjection[0]);\n"
                   "\t\tvProjPosition.y = dot(vViewPositionAlt, g_mProjection[1]);\n"
                   "\t\tvProjPosition.z = dot(vViewPositionAlt, g_mProjection[2]);\n"
                   "\t\tvProjPosition.w = dot(vViewPositionAlt, g_mProjection[3]);\n"
                   "\t\tif (vViewPosition.y > -%s)\n\t\t{\n"
                   "\t\t\tfloat4 vNearPosition = float4(vViewPosition.x, vViewPosition.y - %s, vViewPosition.z, "
                   "vViewPosition.w);\n"
                   "\t\t\tvProjPosition.z = max(0.0f, dot(vNearPosition, g_mProjection[2]));\n\t\t}\n"
                   "\t\tOutput.vPosition = vProjPosition;\n",
                   szSize, szSize, szSize, szSize, szSize);
}

// The volume information of the node through the context's record, read
// into "<name>_Info" in the pixel body. The vertex block keeps its
// temporaries to itself, so two volume nodes can share a shader.
void PassVolumeInfo(SHD_st_GenContext* pst, const SHD_cl_Node* po, const char* szInfoName)
{
    // The caller must have opened a block in the vertex body and declared szInfoName in it as a
    // float3. The interpolators are written before the brace closes, as the name goes out of scope
    // there. The pixel side copies the values into a variable named after the node's output, which
    // keeps two nodes apart.
    SHD_st_InterpSlots* pstRecord = &pst->m_astShared[SHD_eShared_VolumeInfo];
    SHD_fn_vTakeInterpolators(pst, pstRecord, 3);
    char* szVB = SHD_fn_pszStream(pst, SHD_eStream_VertexBody);
    SHD_fn_vWriteInterpolators(pstRecord, szVB, szInfoName);
    SHD_fn_vPrintf(szVB, "\t}\n");
    SHD_fn_vPrintf(SHD_fn_pszStream(pst, SHD_eStream_PixelBody), "\tfloat3 %s_Info = %s;\n", po->m_aszOutputNames[0],
                   SHD_fn_pszReadInterpolators(pstRecord));
}

}  // namespace

bool SHD_cl_ParticleColourNode::bEmit(SHD_st_GenContext* pst)
{
    SHD_cl_PoolMark oMark;
    SHD_fn_vWriteSectionHeader(pst, this);
    SHD_fn_vPrintf(SHD_fn_pszStream(pst, SHD_eStream_PixelBody), "    float4 %s = gv_SfxParticleColor;\n",
                   m_aszOutputNames[0]);
    return true;
}

bool SHD_cl_DepthAlphaNode::bEmit(SHD_st_GenContext* pst)
{
    SHD_cl_PoolMark oMark;
    char* szPB = SHD_fn_pszStream(pst, SHD_eStream_PixelBody);
    const char* szOut = m_aszOutputNames[0];
    // The output is still declared, as a constant 1, because later nodes refer to it by name. No
    // sampler or interpolator is requested on this path.
    if (pst->m_ulGenFlagsB & SHD_C_ulB_NoDepthFade) {
        SHD_fn_vPrintf(szPB, "\tfloat %s = 1.0f;\t\n", szOut);
        return true;
    }
    SHD_fn_vWriteSectionHeader(pst, this);
    SHD_fn_vDeclareSampler(pst, 7, false);
    SHD_fn_vProvideScreenPosition(pst, this);
    // The generated text divides w1 * w2 by abs(z1 * w2 - z2 * w1), which is one over the change
    // in projected depth per view unit. If z / w is 0.90 here and 0.92 one unit deeper, the factor
    // is 50, so a gap of 0.01 to the scene counts as 0.5 units and gives alpha 0.5 when input 0 is
    // 1. With a Z offset node in the context the gap is measured from Output.NewZ, which must then
    // be assigned earlier in the pixel body.
    SHD_fn_vProvideCustomProjPos(pst, this);
    // vCustomProjPos holds the projected depth and w of the point and of the
    // point one view unit deeper: their ratio turns projected depth back
    // into view units.
    SHD_fn_vPrintf(szPB,
                   "\tfloat %s;\n\t{\n"
                   "\t\tfloat4 fAbsolutes = abs(vCustomProjPos);\n"
                   "\t\tfloat fW1Mul2 = fAbsolutes.z * fAbsolutes.w;\n"
                   "\t\tfloat fDenom = abs(vCustomProjPos.x * fAbsolutes.w - vCustomProjPos.y * fAbsolutes.z);\n"
                   "\t\tfloat fOneOverDiff = fW1Mul2 / fDenom;\n"
                   "\t\tfloat fZProj1 = vCustomProjPos.x / fAbsolutes.z;\n"
                   "\t\tfloat BackDepth%s = tex2D(s7, vScreenPosition.xy / vScreenPosition.w + "
                   "float2(0.5f / 512.0f, 0.5f / 512.0f)).x;\n"
                   "\t\tBackDepth%s = abs(BackDepth%s - %s);\n"
                   "\t\t%s = saturate(BackDepth%s * %s * fOneOverDiff);\n\t}\n",
                   szOut, szOut, szOut, szOut, pst->m_poZOffset ? "Output.NewZ" : "fZProj1", szOut, szOut,
                   SHD_fn_pszInputFloat(SHD_fn_pstNodeInput(this, 0), 1.0f));
    return true;
}

bool SHD_cl_VolumeNode::bEmit(SHD_st_GenContext* pst)
{
    SHD_cl_PoolMark oMark;
    SHD_fn_vWriteSectionHeader(pst, this);
    // One type takes its size from v3Normal.z and yields a light intensity; any other takes the
    // size from input 3 and yields an opacity.
    const bool bAmbient = m_ulType == kTypeVolumeAmbLight;
    const char* szOut = m_aszOutputNames[0];
    char* szVB = SHD_fn_pszStream(pst, SHD_eStream_VertexBody);
    if (bAmbient) {
        // The block opened here, or in the other branch, is closed by PassVolumeInfo. The second
        // component is 1 / size, so a gap of one full size to the scene measures as distance 1.
        SHD_fn_vPrintf(szVB, "\t{\n");
        WriteNearPlaneAdjustment(szVB, "v3Normal.z");
        SHD_fn_vPrintf(szVB, "\t\tfloat3 vVolumeInfo = float3(v3Normal.z, 1.0f/v3Normal.z, vViewPosition.y);\n");
    } else {
        // The input's text may be a whole expression, so it is stored in a local first;
        // WriteNearPlaneAdjustment needs a plain name.
        SHD_fn_vPrintf(szVB, "\t{\n\t\tfloat fParticleSize = %s;\n",
                       SHD_fn_pszInputFloat(SHD_fn_pstNodeInput(this, 3), 1.0f));
        WriteNearPlaneAdjustment(szVB, "fParticleSize");
        // The factor is 0.5 / size because a ray through the full volume is two sizes long, which
        // makes its unit length 1.
        SHD_fn_vPrintf(szVB,
                       "\t\tfloat3 vVolumeInfo = float3(fParticleSize, 0.5f/fParticleSize, vViewPosition.y);\n");
    }
    PassVolumeInfo(pst, this, "vVolumeInfo");
    SHD_fn_vProvideScreenPosition(pst, this);
    // The text reads vScreenPosition, so that is provided first. It defines the <name>_BackDepth
    // variable used by both formulas below.
    SHD_fn_vWriteSceneDepth(pst, szOut);
    char* szPB = SHD_fn_pszStream(pst, SHD_eStream_PixelBody);
    if (bAmbient) {
        const char* szK = SHD_fn_pszInputFloat(SHD_fn_pstNodeInput(this, 0), 1.0f);
        // The intensity falls with the length of a vector whose first two parts are 1 - input 0
        // and whose third is the gap to the scene in sizes, capped at 1. With input 0 at 1, size 2
        // and a gap of 1, the vector is (0, 0, 0.5) and the intensity 0.5 before input 1 scales
        // it.
        SHD_fn_vPrintf(szPB,
                       "\tfloat3 %s_vDistance = float3(1.0f - %s, 1.0f - %s, saturate(abs((%s_BackDepth - %s_Info.z) * "
                       "%s_Info.y)));\n"
                       "\tfloat3 %s_vSqrDistance = %s_vDistance * %s_vDistance;\n"
                       "\tfloat %s_SatuatedIntensity = saturate((1.0f - sqrt(dot(%s_vSqrDistance, float3(1.0f, 1.0f, "
                       "1.0f)))) * %s);\n"
                       "\tfloat %s = %s_SatuatedIntensity;\n",
                       szOut, szK, szK, szOut, szOut, szOut, szOut, szOut, szOut, szOut, szOut,
                       SHD_fn_pszInputFloat(SHD_fn_pstNodeInput(this, 1), 1.0f), szOut, szOut);
        return true;
    }
    const char* szFront = SHD_fn_pszInputFloat(SHD_fn_pstNodeInput(this, 0), 1.0f);
    // With input 1 unconnected, the front thickness serves for the back too, so the volume is
    // symmetric.
    const char* szBack =
        SHD_fn_bInputConnected(this, 1) ? SHD_fn_pszInputFloat(SHD_fn_pstNodeInput(this, 1), 1.0f) : szFront;
    // The front is held at 0 so that a ray starts at the eye when the camera is inside the volume,
    // and the back stops at the scene. For size 2, thickness 1, depth 10 and scene depth 11, the
    // ray runs from 8 to 11 and gives 3 * 0.25 = 0.75. A scene surface in front of the volume
    // makes the length negative, which saturate turns into 0.
    SHD_fn_vPrintf(szPB,
                   "\tfloat2 %s_DepthOffsets = %s_Info.x * float2(%s, %s);\n"
                   "\tfloat %s_FrontSurfaceZ = max(0.0f, %s_Info.z - %s_DepthOffsets.x);\n"
                   "\tfloat %s_BackSurfaceZ = min(%s_Info.z + %s_DepthOffsets.y, %s_BackDepth);\n"
                   "\tfloat %s_UnitRayLength = (%s_BackSurfaceZ - %s_FrontSurfaceZ) * %s_Info.y;\n"
                   "\tfloat %s = saturate(%s_UnitRayLength * %s);\n",
                   szOut, szOut, szFront, szBack, szOut, szOut, szOut, szOut, szOut, szOut, szOut, szOut, szOut, szOut,
                   szOut, szOut, szOut, SHD_fn_pszInputFloat(SHD_fn_pstNodeInput(this, 2), 1.0f));
    return true;
}

namespace {

bool EmitScreenDepth(SHD_cl_Node* po, SHD_st_GenContext* pst)
{
    SHD_fn_vDeclareSampler(pst, 7, false);
    SHD_fn_vProvideScreenPosition(pst, po);
    const char* szOut = po->m_aszOutputNames[0];
    // The value is the depth as stored in the texture, not converted to view units as
    // SHD_fn_vWriteSceneDepth does. The section header comes from SHD_fn_bEmitOfType.
    SHD_fn_vPrintf(SHD_fn_pszStream(pst, SHD_eStream_PixelBody),
                   "\tfloat4 %s_tmp = vScreenPosition / vScreenPosition.w; \n"
                   "\tfloat %s = tex2D(s7, float2(%s_tmp.x,%s_tmp.y));\n",
                   szOut, szOut, szOut, szOut);
    return true;
}

bool EmitMeshVolumeAlpha(SHD_cl_Node* po, SHD_st_GenContext* pst)
{
    char* szVB = SHD_fn_pszStream(pst, SHD_eStream_VertexBody);
    SHD_fn_vPrintf(szVB, "\t{\n\t\tfloat fVolumeRadius = %s;\n",
                   SHD_fn_pszInputFloat(SHD_fn_pstNodeInput(po, 2), 0.0f));
    // It also opens the block's last part: the info vector below must be declared before
    // PassVolumeInfo closes the brace.
    WriteNearPlaneAdjustment(szVB, "fVolumeRadius");
    // g_mObjectToView[1].w is the view depth of the object's centre.
    SHD_fn_vPrintf(szVB, "\t\tfloat3 vTmpVolumeAlphaInfos = float3(min(vViewPosition.y, g_mObjectToView[1].w), "
                         "max(vViewPosition.y, g_mObjectToView[1].w), fVolumeRadius);\n");
    PassVolumeInfo(pst, po, "vTmpVolumeAlphaInfos");
    SHD_fn_vProvideNormal(pst, po);
    SHD_fn_vProvideScreenPosition(pst, po);
    const char* szOut = po->m_aszOutputNames[0];
    SHD_fn_vWriteSceneDepth(pst, szOut);
    // The mesh counts as filled from the nearer to the farther of surface and centre depth, with
    // the front shifted by radius times input 0. For depths 8 and 10, no shift and a scene at 9,
    // the length is 1; input 1 at 0.5 and a v3Normal.y of 1 or -1 give 0.5. Squaring v3Normal.y
    // drops its sign and fades the volume to nothing where that component reaches 0.
    SHD_fn_vPrintf(SHD_fn_pszStream(pst, SHD_eStream_PixelBody),
                   "\tfloat %s_FrontSurfaceZ = max(0.0f, %s_Info.x + %s_Info.z * %s);\n"
                   "\tfloat %s_BackSurfaceZ = min(%s_Info.y, %s_BackDepth);\n"
                   "\tfloat %s = saturate((%s_BackSurfaceZ - %s_FrontSurfaceZ) * %s * v3Normal.y * v3Normal.y);\n",
                   szOut, szOut, szOut, SHD_fn_pszInputFloat(SHD_fn_pstNodeInput(po, 0), 0.0f), szOut, szOut, szOut,
                   szOut, szOut, szOut, SHD_fn_pszInputFloat(SHD_fn_pstNodeInput(po, 1), 1.0f));
    return true;
}

}  // namespace

SHD_tdpfnEmit SHD_fn_pfnDepthVolumeEmit(u32 ulType)
{
    // A null result means the type is not handled by this table, and SHD_fn_bEmitOfType relies on
    // it to tell a miss from a match.
    switch (ulType) {
    case 105: return EmitScreenDepth;
    case 183: return EmitMeshVolumeAlpha;
    default: return nullptr;
    }
}
