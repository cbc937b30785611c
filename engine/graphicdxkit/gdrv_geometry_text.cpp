// Text objects: one-element geometries whose mesh holds a laid-out string.
#include "engine/graphicdxkit/gdrv_font.h"
#include "engine/graphicdxkit/gdrv_geometry.h"
#include "engine/graphicdxkit/gdrv_geometry_materials.h"
#include "engine/graphicdxkit/gdrv_mesh.h"

namespace {

constexpr u8 kGlyphStride = 64;

// The element's one material slot, emptied.
void EmptyMaterialSlot(GDRV_st_GeometryElement* pst)
{
    if (pst->m_ucMaterialCount != 1)
        GDRV_fn_vResizeElementMaterials(pst, 1);
    if (pst->m_ucMaterialCount == 1) {
        MAT_st_Material* pstOld = pst->m_ppstMaterials[0];
        pst->m_ppstMaterials[0] = nullptr;
        GDRV_fn_vReleaseMaterial(pstOld);
    }
}

// One more holder of the buffer for the slot, unless the slot has it already.
bool Hold(const GDRV_st_Buffer* pstSlot, GDRV_st_Buffer* pstBuffer)
{
    return pstSlot == pstBuffer || GDRV_fn_bHoldBuffer(pstBuffer);
}

// The mesh holds both of the entry's buffers or neither: with only one, it
// would draw the new indices over the vertices of another layout. A buffer
// whose count is full is not taken.
bool HoldBoth(const GDRV_st_Mesh* pstMesh, const GDRV_st_GlyphCacheEntry* pstEntry)
{
    if (!Hold(pstMesh->m_pstVertexBuffer, pstEntry->m_pstVertices))
        return false;
    if (Hold(pstMesh->m_pstIndexBuffer, pstEntry->m_pstIndices))
        return true;
    if (pstMesh->m_pstVertexBuffer != pstEntry->m_pstVertices)
        GDRV_fn_vReleaseBuffer(pstEntry->m_pstVertices);
    return false;
}

// The slot takes the buffer (held for it already), dropping the one it had.
void Take(GDRV_st_Buffer*& pstSlot, GDRV_st_Buffer* pstBuffer)
{
    if (pstSlot == pstBuffer)
        return;
    GDRV_fn_vReleaseBuffer(pstSlot);
    pstSlot = pstBuffer;
}

}  // namespace

void GDRV_fn_vDrawString(GDRV_st_TextContext* pstContext, GDRV_st_Mesh* pstMesh, const char* szText, f32 fBoxWidth,
                         f32 fBoxHeight)
{
    if (!pstContext || !pstMesh || pstMesh->m_ucSubMeshCount == 0)
        return;
    // The entry of the last layout goes back before a new one is taken:
    // every text keeps one entry, however often it changes.
    GDRV_fn_vGiveBackGlyphEntry(pstContext, pstMesh->m_pstVertexBuffer);
    GDRV_st_SubMesh& stSub = pstMesh->m_astSubMeshes[0];
    GDRV_st_TextLayout stLayout{};
    const bool bLaidOut = GDRV_fn_bLayOutString(pstContext, szText, fBoxWidth, fBoxHeight, &stLayout);
    if (!bLaidOut || !HoldBoth(pstMesh, stLayout.m_pstEntry)) {
        // Nothing to draw: the buffers may now serve another text, the
        // entry too when its buffers could not be held.
        if (bLaidOut)
            GDRV_fn_vGiveBackGlyphEntry(pstContext, stLayout.m_pstEntry->m_pstVertices);
        stSub.m_uwVertexCount = 0;
        stSub.m_uwPrimitiveCount = 0;
        Take(pstMesh->m_pstVertexBuffer, nullptr);
        Take(pstMesh->m_pstIndexBuffer, nullptr);
        pstMesh->m_uwVertexCount = 0;
        return;
    }
    const u32 ulIndices = stLayout.m_ulCharacters * 6;
    stSub.m_uwStartIndex = 0;
    stSub.m_uwMinVertex = 0;
    stSub.m_uwVertexCount = static_cast<u16>(4 * stLayout.m_ulCharacters);
    stSub.m_uwPrimitiveCount = static_cast<u16>(ulIndices / 3);
    stSub.m_ucPrimitiveType = GDRV_C_ucTriangleList;
    Take(pstMesh->m_pstVertexBuffer, stLayout.m_pstEntry->m_pstVertices);
    Take(pstMesh->m_pstIndexBuffer, stLayout.m_pstEntry->m_pstIndices);
    pstMesh->m_uwVertexCount = static_cast<u16>(4 * stLayout.m_pstEntry->m_uwCapacity);
    pstMesh->m_ucStride = kGlyphStride;
    f32 fWidth = stLayout.m_fWidth, fHeight = stLayout.m_fHeight;
    if (fWidth == 0.0f)
        fWidth = fHeight;
    else if (fHeight == 0.0f)
        fHeight = fWidth;
    pstMesh->m_afBoxMin[0] = -fWidth * 0.5f;
    pstMesh->m_afBoxMax[0] = fWidth * 0.5f;
    pstMesh->m_afBoxMin[1] = pstMesh->m_afBoxMax[1] = 0.0f;
    pstMesh->m_afBoxMin[2] = -fHeight * 0.5f;
    pstMesh->m_afBoxMax[2] = fHeight * 0.5f;
}

GDRV_st_Geometry* GDRV_fn_pstCreateTextObject(const char* szText, f32 fBoxWidth, f32 fBoxHeight)
{
    GDRV_st_Geometry* pst = GDRV_fn_pstAllocGeometry(1, 1);
    if (!pst)
        return nullptr;
    pst->m_uwRefCount = 1;
    GDRV_st_Mesh* pstMesh = GDRV_fn_pstAllocMesh(1);
    if (!pstMesh) {
        GDRV_fn_sReleaseGeometry(pst);
        return nullptr;
    }
    GDRV_fn_vInitMesh(pstMesh, 1);
    pstMesh->m_uwRefCount = 1;
    pst->m_astElements[0].m_pstMesh = pstMesh;
    EmptyMaterialSlot(&pst->m_astElements[0]);
    GDRV_fn_vDrawString(GDRV_g_pstTextContext, pstMesh, szText, fBoxWidth, fBoxHeight);
    return pst;
}

void GDRV_fn_vSetTextString(GDRV_st_Geometry* pst, const char* szText, f32 fBoxWidth, f32 fBoxHeight)
{
    if (!pst || pst->m_ucRecordCount == 0)
        return;
    EmptyMaterialSlot(&pst->m_astElements[0]);
    GDRV_fn_vDrawString(GDRV_g_pstTextContext, pst->m_astElements[0].m_pstMesh, szText, fBoxWidth, fBoxHeight);
}
