// What the effect nodes' emit operations share: their parameters and
// inputs read with fallbacks, and the scene depth at the pixel.
#include "engine/graphicdxkit/shaders/shd_gen_internal.h"

#include <initializer_list>

f32 SHD_fn_fNodeParam(const SHD_cl_Node* poNode, u32 ulIndex, f32 fFallback)
{
    // The return value decides, so the fallback comes back even if a failed read has altered f.
    f32 f = fFallback;
    return SHD_fn_bGetNodeParamFloat(poNode, ulIndex, &f) ? f : fFallback;
}

u32 SHD_fn_ulNodeParam(const SHD_cl_Node* poNode, u32 ulIndex, u32 ulFallback)
{
    u32 ul = ulFallback;
    return SHD_fn_bGetNodeParamUInt(poNode, ulIndex, &ul) ? ul : ulFallback;
}

bool SHD_fn_bInputConnected(const SHD_cl_Node* poNode, u32 ulInput)
{
    // An input without a source node counts as unconnected, as does a missing input entry.
    const SHD_st_NodeInput* pst = SHD_fn_pstNodeInput(poNode, ulInput);
    return pst && pst->m_poSource;
}

void SHD_fn_vWriteSceneDepth(SHD_st_GenContext* pst, const char* szName)
{
    // vScreenPosition must already be provided. The formula is w / (y - depth * z): with y = 100,
    // z = 99 and w = 100, stored depth 0 becomes 1 and depth 1 becomes 100. A repeated szName
    // would declare the variables twice.
    SHD_fn_vDeclareSampler(pst, 7, false);
    SHD_fn_vPrintf(SHD_fn_pszStream(pst, SHD_eStream_PixelBody),
                   "\tfloat %s_BackNOLDepth = tex2D(s7, vScreenPosition.xy / vScreenPosition.w).x;\n"
                   "\tfloat %s_BackDepth = gaf_ZNearFarParameters.w / (gaf_ZNearFarParameters.y - %s_BackNOLDepth * "
                   "gaf_ZNearFarParameters.z);\n",
                   szName, szName, szName);
}

// ---- emit operations by type

bool SHD_fn_bEmitOfType(SHD_cl_Node* poNode, SHD_st_GenContext* pst)
{
    const u32 ulType = SHD_fn_ulNodeType(poNode);
    SHD_tdpfnEmit pfn = nullptr;
    // The families are asked in this order and the first match wins.
    for (SHD_tdpfnEmit (*pfnFamily)(u32) : {SHD_fn_pfnArithmeticEmit, SHD_fn_pfnBumpEmit, SHD_fn_pfnCubeEmit,
                                            SHD_fn_pfnMappingEmit, SHD_fn_pfnDepthVolumeEmit})
        if (!pfn)
            pfn = pfnFamily(ulType);
    // Leaving before the header is written means an unknown type adds no text here.
    if (!pfn)
        return false;
    SHD_cl_PoolMark oMark;
    SHD_fn_vWriteSectionHeader(pst, poNode);
    return pfn(poNode, pst);
}

bool SHD_fn_bEmitSplitOfType(SHD_cl_Node* poNode, SHD_st_GenContext* pst)
{
    // Types without a split part have nothing to write, which counts as success.
    return SHD_fn_ulNodeType(poNode) == 158 ? SHD_fn_bEmitCondMulOpen(poNode, pst) : true;
}

bool SHD_cl_TableNode::bEmit(SHD_st_GenContext* pst)
{
    return SHD_fn_bEmitOfType(this, pst);
}

bool SHD_cl_TableNode::bEmitSplit(SHD_st_GenContext* pst)
{
    return SHD_fn_bEmitSplitOfType(this, pst);
}

const char* SHD_fn_pszNamed(const char* szTemplate, const char* szName)
{
    // The result lives in a chunk of the text pool, and an exhausted pool gives an empty string.
    // Each '@' becomes the name, so "@_tmp" with "n3" gives "n3_tmp".
    char* psz = SHD_fn_pszNextTextChunk(SHD_g_pstTextPool);
    if (!psz)
        return "";
    u32 n = 0;
    for (const char* pc = szTemplate; *pc; ++pc) {
        const char* szPiece = *pc == '@' ? szName : nullptr;
        if (!szPiece) {
            // One place stays reserved for the terminator. Text that does not fit is cut and the
            // global flag raised, so the overflow can be noticed later.
            if (n + 1 >= SHD_C_ulTextChunkSize) {
                SHD_g_bTextOverflow = 1;
                break;
            }
            // A percent sign in the template is kept, so it can still carry conversions into a
            // later format.
            psz[n++] = *pc;
            continue;
        }
        for (; *szPiece; ++szPiece) {
            if (n + 1 >= SHD_C_ulTextChunkSize) {
                SHD_g_bTextOverflow = 1;
                break;
            }
            // A name is text, never a conversion of the format it goes into.
            psz[n++] = *szPiece == '%' ? '_' : *szPiece;
        }
    }
    psz[n] = '\0';
    return psz;
}
