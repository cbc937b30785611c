// The mesh resource: its record, reader, buffers and release.
#include "engine/graphicdxkit/gdrv_mesh.h"

#include "engine/foundation/big_key_manager.h"
#include "engine/foundation/eng_holder_count.h"
#include "engine/foundation/loa_load_buffer.h"
#include "engine/foundation/loa_loader.h"
#include "engine/foundation/loa_types.h"
#include "engine/graphicdxkit/gdrv_buffer.h"
#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/gdrv_geometry_materials.h"
#include "engine/graphicdxkit/gdrv_skeleton.h"
#include "engine/graphicdxkit/gdrv_vertex_formats.h"
#include "engine/graphicdxkit/tex_texture.h"
#include "trov/core/trov_log.h"
#include "trov/core/trov_memory.h"

#include <cstring>

namespace {

constexpr u16 kTypeVertexStream = 23299;
constexpr u16 kSurfaceMaterialType = 13364;

// Bytes of the file forms: a sub-mesh without its palette, an auxiliary
// entry of each array, a morph stream's identifier, a triangle.
constexpr u32 kSubMeshBytes = 11;
// Two shorts and a byte an A entry, two integers a B entry, four shorts and an integer a C entry,
// as ReadAux reads them.
constexpr u32 kAuxABytes = 5;
constexpr u32 kAuxBBytes = 8;
constexpr u32 kAuxCBytes = 12;
// Three corners of 4 + 4 + 2 floats and an integer (44 bytes each, 132 together), then one integer
// for the triangle.
constexpr u32 kTriangleBytes = 136;
constexpr u32 kNewestSurfaceVersion = 4;  // of the surface block

// Takes the palette off the sub-mesh before its reference goes, so a second call on the same
// sub-mesh does nothing. A count already at 0 frees at once; counting it down would wrap round and
// keep the palette.
void DropPalette(GDRV_st_SubMesh* pstSubMesh)
{
    GDRV_st_BonePalette* pst = pstSubMesh->m_pstPalette;
    pstSubMesh->m_pstPalette = nullptr;
    if (pst && (pst->m_ucRefCount == 0 || --pst->m_ucRefCount == 0))
        ENG_fn_vAlignedFree16(pst);
}

// ReadAux hangs the block on the mesh before its arrays exist, so a block may arrive here with
// arrays missing. The mesh's own pointer is not cleared: the caller replaces it or frees the
// record.
void FreeAux(GDRV_st_MeshAuxBlock* pstAux)
{
    if (!pstAux)
        return;
    ENG_fn_vAlignedFree16(pstAux->m_astA);
    ENG_fn_vAlignedFree16(pstAux->m_astB);
    ENG_fn_vAlignedFree16(pstAux->m_astC);
    ENG_fn_vAlignedFree16(pstAux);
}

// The loader's type of a loaded resource; 0 when it does not know it.
u16 ResourceType(const void* pResource)
{
    const BIG_cl_KeyManager* poKeys = BIG_fn_poGetKeyManager();
    return pResource && poKeys ? poKeys->uwGetObjectType(pResource) : 0;
}

// The surface resource is held with one reference; its type says how that
// reference goes. A type this layer cannot release keeps the loader's hold
// and loses only the mesh's count.
void ReleaseSurfaceResource(void* pResource)
{
    if (!pResource)
        return;
    switch (ResourceType(pResource)) {
    case TEX_C_uwTypeTexture:
    case TEX_C_uwTypeCubeTexture:
        TEX_fn_vReleaseTexture(static_cast<TEX_st_Texture*>(pResource));
        return;
    case GDRV_C_uwTypeMesh:
        GDRV_fn_vReleaseMesh(static_cast<GDRV_st_Mesh*>(pResource));
        return;
    case kTypeVertexStream:
        GDRV_fn_vReleaseBuffer(static_cast<GDRV_st_Buffer*>(pResource));
        return;
    case GDRV_C_uwTypeSkeleton:
        GDRV_fn_vReleaseSkeleton(static_cast<GDRV_st_Skeleton*>(pResource));
        return;
    // Draw holds materials on its own task: the reference goes back through
    // the material's lock, and its last holder frees it.
    case kSurfaceMaterialType:
        GDRV_fn_vReleaseMaterial(static_cast<MAT_st_Material*>(pResource));
        return;
    default: {
        // The first 16 bits are taken as the reference count. It goes from 2 to 1 but stays at 1,
        // and nothing is freed here. A resource the loader does not know (type 0) ends here too.
        auto* puwCount = static_cast<u16*>(pResource);
        if (*puwCount > 1)
            --*puwCount;
        return;
    }
    }
}

// Loaded meshes a surface reference may lead through: only the glyph mesh
// of a text mesh is drawn from a surface, so a real line is one or two long.
constexpr u32 kSurfaceLine = 64;

// Why the mesh of the key may not hold the surface resource of the other
// key: a mesh whose references lead back to itself holds its own count up
// for ever. Null when it may. The walk goes over the loaded meshes only, so
// the mesh that closes a ring is the one refused, whichever loads first.
const char* SurfaceRefusal(BIG_Key ulOwn, BIG_Key ulKey)
{
    // Say B is loaded and its surface key names A. When A asks for B, step 0 compares B with A,
    // follows B's key, and step 1 finds A. The step limit also ends a walk caught in a ring that A
    // is no part of.
    for (u32 ulSteps = 0; ulSteps <= kSurfaceLine; ++ulSteps) {
        if (ulKey == ulOwn)
            return ulSteps ? "its surface meshes lead back to it" : "it names itself";
        // A key with no loaded mesh behind it, such as that of a texture or of a mesh not yet
        // loaded, ends the line and allows the surface.
        const auto* pstNext = static_cast<const GDRV_st_Mesh*>(BIG_fn_pGetObjectOfKey(ulKey, GDRV_C_uwTypeMesh));
        if (!pstNext || pstNext->m_ulSurfaceKey == 0 || pstNext->m_ulSurfaceKey == BIG_C_ulNoKey)
            return nullptr;
        ulKey = pstNext->m_ulSurfaceKey;
    }
    return "its surface meshes run past 64 meshes";
}

// The last step of a release: the surface resource and the record.
void FreeMeshRecord(void* pObject)
{
    // Takes a plain pointer because the loader may call it later, once it is idle. The resource is
    // read from the record only now, so one that arrived after the mesh's release is let go as
    // well.
    auto* pstMesh = static_cast<GDRV_st_Mesh*>(pObject);
    ReleaseSurfaceResource(pstMesh->m_stSurface.m_pResource);
    ENG_fn_vAlignedFree16(pstMesh);
}

// Fills the sub-mesh array that GDRV_fn_vInitMesh laid out; the count comes from there and not
// from this block. On a failure the palettes read so far stay on the mesh, and its release drops
// them.
bool ReadSubMeshes(GDRV_st_Mesh* pstMesh, LOA_st_LoadBuffer* pBuffer)
{
    for (u32 i = 0; i < pstMesh->m_ucSubMeshCount; ++i) {
        if (!LOA_fn_bFits(pBuffer, kSubMeshBytes))
            return false;
        GDRV_st_SubMesh& st = pstMesh->m_astSubMeshes[i];
        st.m_uwMinVertex = LOA_fn_uwReadShort(pBuffer);
        st.m_uwVertexCount = LOA_fn_uwReadShort(pBuffer);
        st.m_uwStartIndex = LOA_fn_uwReadShort(pBuffer);
        st.m_uwPrimitiveCount = LOA_fn_uwReadShort(pBuffer);
        const u8 ucType = LOA_fn_ucReadByte(pBuffer);
        // An unknown type is drawn as a triangle list, so the index count and the draw call meet
        // only types they know.
        st.m_ucPrimitiveType = (ucType >= GDRV_C_ucPointList && ucType <= GDRV_C_ucTriangleStrip) ? ucType
                                                                                                  : GDRV_C_ucTriangleList;
        st.m_ucMaterial = LOA_fn_ucReadByte(pBuffer);
        st.m_uwFlags = 0;
        const u8 ucLength = LOA_fn_ucReadByte(pBuffer);
        // Done before the length is looked at, so a sub-mesh without a palette does not keep one
        // from an earlier read.
        DropPalette(&st);
        if (ucLength == 0)
            continue;
        if (!LOA_fn_bFits(pBuffer, ucLength))
            return false;
        // The two bytes in front are the reference count and the length; the bones follow in the
        // same block.
        auto* pstPalette = static_cast<GDRV_st_BonePalette*>(ENG_fn_pAlignedAlloc16(2u + ucLength));
        if (!pstPalette)
            return false;
        pstPalette->m_ucRefCount = 1;
        pstPalette->m_ucLength = ucLength;
        LOA_fn_vReadBytes(pBuffer, pstPalette->m_aucBones, ucLength);
        st.m_pstPalette = pstPalette;
    }
    // One flag of the mesh stands for all its sub-meshes and is copied to each, as their own flags
    // were cleared above.
    if (pstMesh->m_ulFlags & GDRV_C_ulMeshSubMeshFlag)
        for (u32 i = 0; i < pstMesh->m_ucSubMeshCount; ++i)
            pstMesh->m_astSubMeshes[i].m_uwFlags |= GDRV_C_uwSubMeshFlag1;
    return true;
}

// Two strides are at work: the file's, which must match the record size of the flags, and the
// buffer's, which may be wider. The new buffer replaces the old one only when it is filled, so a
// failure leaves the mesh's buffer and count as they were.
bool ReadVertexBlock(GDRV_st_Mesh* pstMesh, LOA_st_LoadBuffer* pBuffer)
{
    const u32 ulFlags = pstMesh->m_ulFlags;
    const u8 ucFileStride = LOA_fn_ucReadByte(pBuffer);
    const u32 ulCount = LOA_fn_uwReadShort(pBuffer);
    const u32 ulFileSize = GDRV_fn_ulFileVertexSize(ulFlags);
    // The stride must be the one the records have: the buffer is filled by them.
    if (ucFileStride != ulFileSize || !LOA_fn_bFits(pBuffer, u64(ulCount) * ulFileSize))
        return false;
    // Compressed vertices keep the file's stride only on a device that takes their packed normals;
    // for others each record is written wider, and the buffer must be sized for that.
    const u8 ucStride = (ulFlags & GDRV_C_ulMeshCompressed) && !GDRV_fn_bDeviceTakesDec3N() ? GDRV_C_ucWidenedStride
                                                                                              : ucFileStride;
    // Stays null for a count of 0. The mesh then has no vertex buffer and a vertex count of 0, so
    // ReadIndices refuses any index list that is not empty.
    GDRV_st_Buffer* pstBuffer = nullptr;
    if (ulCount) {
        GDRV_fn_vCreateVertexBuffer(ulCount * ucStride, &pstBuffer);
        void* pData = nullptr;
        if (!pstBuffer || !GDRV_fn_bLockBuffer(pstBuffer, &pData, 0, ulCount * ucStride, 0)) {
            GDRV_fn_vReleaseBuffer(pstBuffer);
            return false;
        }
        GDRV_fn_vReadVertices(pBuffer, ulFlags, static_cast<u8*>(pData), ulCount);
        GDRV_fn_vUnlockBuffer(pstBuffer);
    }
    GDRV_fn_vReleaseBuffer(pstMesh->m_pstVertexBuffer);
    pstMesh->m_pstVertexBuffer = pstBuffer;
    pstMesh->m_uwVertexCount = static_cast<u16>(ulCount);
    // The stride of the buffer, not of the file: GDRV_fn_vLockMeshVertices computes its sizes from
    // it.
    pstMesh->m_ucStride = ucStride;
    pstMesh->m_ulFlags |= GDRV_C_ulMeshRealColour;
    return true;
}

// Must run after ReadVertexBlock, whose vertex count limits the indices: a mesh of 4 vertices may
// use 0 to 3. The highest index is gathered while copying and tested once, before the buffer
// reaches the mesh.
bool ReadIndices(GDRV_st_Mesh* pstMesh, LOA_st_LoadBuffer* pBuffer)
{
    const u32 ulCount = LOA_fn_ulReadInt(pBuffer);
    // A count of 0 is a valid mesh without an index buffer, but not when it was read past the
    // entry's end.
    if (ulCount == 0)
        return !LOA_fn_bIsOverrun(pBuffer);
    // Multiplied in 64 bits: a count of 0x80000000 doubled in 32 bits would be 0 and pass the
    // test.
    if (!LOA_fn_bFits(pBuffer, u64(ulCount) * 2))
        return false;
    const u32 ulFlags = pstMesh->m_ulFlags;
    // An auxiliary mesh with its own vertices gets no index buffer. Its indices are still stepped
    // over, because the bounding box follows them in the entry.
    if ((ulFlags & GDRV_C_ulMeshAuxiliary) && !(ulFlags & GDRV_C_ulMeshNoVertices)) {
        LOA_fn_vSkip(pBuffer, ulCount * 2);
        return true;
    }
    GDRV_st_Buffer* pstBuffer = nullptr;
    GDRV_fn_vCreateIndexBuffer16(&pstBuffer, ulCount);
    void* pData = nullptr;
    if (!pstBuffer || !GDRV_fn_bLockBuffer(pstBuffer, &pData, 0, ulCount * 2, 0)) {
        GDRV_fn_vReleaseBuffer(pstBuffer);
        return false;
    }
    auto* pucOut = static_cast<u8*>(pData);
    u16 uwHighest = 0;
    for (u32 i = 0; i < ulCount; ++i) {
        const u16 uw = LOA_fn_uwReadShort(pBuffer);
        std::memcpy(pucOut + 2 * i, &uw, 2);
        uwHighest = uw > uwHighest ? uw : uwHighest;
    }
    GDRV_fn_vUnlockBuffer(pstBuffer);
    // A draw would read the vertex an index names: each must be in the
    // mesh's own buffer (a mesh without one draws from elsewhere).
    if (!(ulFlags & GDRV_C_ulMeshNoVertices) && uwHighest >= pstMesh->m_uwVertexCount) {
        GDRV_fn_vReleaseBuffer(pstBuffer);
        return false;
    }
    // Only a checked list gets here, so a refused one leaves the mesh's former buffer in place.
    GDRV_fn_vReleaseBuffer(pstMesh->m_pstIndexBuffer);
    pstMesh->m_pstIndexBuffer = pstBuffer;
    return true;
}

// Reads three arrays whose counts come first, so one test covers them all: 2, 1 and 1 entries need
// 10 + 8 + 12 = 30 bytes. Called only for an auxiliary mesh without vertices of its own.
bool ReadAux(GDRV_st_Mesh* pstMesh, LOA_st_LoadBuffer* pBuffer)
{
    LOA_fn_vSkip(pBuffer, 1);
    const u32 ulA = LOA_fn_ulReadInt(pBuffer);
    const u8 ucB = LOA_fn_ucReadByte(pBuffer);
    const u8 ucC = LOA_fn_ucReadByte(pBuffer);
    if (!LOA_fn_bFits(pBuffer, u64(ulA) * kAuxABytes + u64(ucB) * kAuxBBytes + u64(ucC) * kAuxCBytes))
        return false;
    auto* pstAux = ENG_fn_pNewZeroed16<GDRV_st_MeshAuxBlock>(1);
    if (!pstAux)
        return false;
    // The mesh owns the new block from here on. When an array below cannot be made, the mesh's
    // release frees the block with what it has.
    FreeAux(pstMesh->m_pstAux);
    pstMesh->m_pstAux = pstAux;
    pstAux->m_fValue = -1.0f;
    pstAux->m_astA = ENG_fn_pNewZeroed16<GDRV_st_MeshAuxA>(ulA);
    pstAux->m_astB = ENG_fn_pNewZeroed16<GDRV_st_MeshAuxB>(ucB);
    pstAux->m_astC = ENG_fn_pNewZeroed16<GDRV_st_MeshAuxC>(ucC);
    if ((ulA && !pstAux->m_astA) || (ucB && !pstAux->m_astB) || (ucC && !pstAux->m_astC))
        return false;
    // The counts are set only when all three arrays exist, so a block left by a failed allocation
    // counts 0 entries.
    pstAux->m_ulACount = ulA;
    pstAux->m_ucBCount = ucB;
    pstAux->m_ucCCount = ucC;
    for (u32 i = 0; i < ulA; ++i) {
        pstAux->m_astA[i].m_uwFirst = LOA_fn_uwReadShort(pBuffer);
        pstAux->m_astA[i].m_uwSecond = LOA_fn_uwReadShort(pBuffer);
        pstAux->m_astA[i].m_ucThird = LOA_fn_ucReadByte(pBuffer);
    }
    for (u32 i = 0; i < ucB; ++i) {
        pstAux->m_astB[i].m_ulFirst = LOA_fn_ulReadInt(pBuffer);
        pstAux->m_astB[i].m_ulSecond = LOA_fn_ulReadInt(pBuffer);
    }
    for (u32 i = 0; i < ucC; ++i) {
        GDRV_st_MeshAuxC& st = pstAux->m_astC[i];
        // The values of each pair change places: 10, 20, 30, 40 in the file are stored as 20, 10,
        // 40, 30.
        st.m_auwValues[1] = LOA_fn_uwReadShort(pBuffer);
        st.m_auwValues[0] = LOA_fn_uwReadShort(pBuffer);
        st.m_auwValues[3] = LOA_fn_uwReadShort(pBuffer);
        st.m_auwValues[2] = LOA_fn_uwReadShort(pBuffer);
        st.m_ulValue = LOA_fn_ulReadInt(pBuffer);
        st.m_ulZero = 0;
    }
    return true;
}

// Reads the surface block by its version and hands back the key of its resource without asking for
// it. The caller's key stays untouched when the version is below 3 or the reference table has none
// left. The request waits until the whole mesh is accepted.
bool ReadSurface(GDRV_st_Mesh* pstMesh, LOA_st_LoadBuffer* pBuffer, BIG_Key* pulResourceKey)
{
    GDRV_st_MeshSurface& st = pstMesh->m_stSurface;
    const u32 ulWord = LOA_fn_ulReadInt(pBuffer);
    // The top byte is the version and the low 24 bits a value: 0x03000010 is version 3 with value
    // 16.
    const u32 ulVersion = ulWord >> 24;
    if (ulVersion > kNewestSurfaceVersion) {
        LOA_fn_vReportNewerVersion("mesh surface block", ulVersion, kNewestSurfaceVersion);
        return false;
    }
    st.m_ulValue = ulWord & 0xFFFFFF;
    st.m_aulValues[0] = LOA_fn_ulReadInt(pBuffer);
    st.m_aulValues[1] = LOA_fn_ulReadInt(pBuffer);
    st.m_afHalves[0] = LOA_fn_fReadFloat(pBuffer);
    st.m_afHalves[1] = LOA_fn_fReadFloat(pBuffer);
    st.m_fThird = LOA_fn_fReadFloat(pBuffer);
    // Versions 0 and 1 carry no scales, and the 1.0 that GDRV_fn_vInitMesh set stays.
    if (ulVersion > 1) {
        st.m_afScales[0] = LOA_fn_fReadFloat(pBuffer);
        st.m_afScales[1] = LOA_fn_fReadFloat(pBuffer);
    }
    // The triangle list comes with version 4; older blocks leave the mesh without one.
    if (ulVersion > 3) {
        const u32 ulTriangles = LOA_fn_ulReadInt(pBuffer);
        if (ulTriangles) {
            if (!LOA_fn_bFits(pBuffer, u64(ulTriangles) * kTriangleBytes))
                return false;
            auto* pstTriangles = ENG_fn_pNewZeroed16<GDRV_st_MeshTriangle>(ulTriangles);
            if (!pstTriangles)
                return false;
            // The list belongs to the mesh before it is filled, and the mesh's release frees it.
            ENG_fn_vAlignedFree16(st.m_astTriangles);
            st.m_astTriangles = pstTriangles;
            st.m_ulTriangleCount = ulTriangles;
            for (u32 t = 0; t < ulTriangles; ++t) {
                GDRV_st_MeshTriangle& stTriangle = pstTriangles[t];
                // Each corner is read whole, position, colour, coordinates and value, but stored
                // in separate arrays. Corner 2 goes to positions 8 to 11, colours 8 to 11,
                // coordinates 4 and 5 and corner value 2.
                for (u32 c = 0; c < 3; ++c) {
                    for (u32 i = 0; i < 4; ++i)
                        stTriangle.m_afPositions[4 * c + i] = LOA_fn_fReadFloat(pBuffer);
                    for (u32 i = 0; i < 4; ++i)
                        stTriangle.m_afColours[4 * c + i] = LOA_fn_fReadFloat(pBuffer);
                    stTriangle.m_afCoordinates[2 * c] = LOA_fn_fReadFloat(pBuffer);
                    stTriangle.m_afCoordinates[2 * c + 1] = LOA_fn_fReadFloat(pBuffer);
                    stTriangle.m_aulCornerValues[c] = LOA_fn_ulReadInt(pBuffer);
                }
                stTriangle.m_ulValue = LOA_fn_ulReadInt(pBuffer);
            }
        }
    }
    // The key of the block's resource, when the entry's table has one left.
    if (ulVersion > 2 && pBuffer->m_lReferenceCursor >= 0 &&
        u32(pBuffer->m_lReferenceCursor) < LOA_fn_ulReferenceCount(pBuffer))
        *pulResourceKey = LOA_fn_ulReadReference(pBuffer);
    return true;
}

// Each stream is an identifier and three floats a vertex, so 2 streams of 100 vertices take 2 x (4
// + 1200) = 2408 bytes. The streams share one buffer, each at the offset
// GDRV_fn_pstCreateMorphStreams gave it.
bool ReadMorphs(GDRV_st_Mesh* pstMesh, LOA_st_LoadBuffer* pBuffer)
{
    const u32 ulStreams = LOA_fn_ucReadByte(pBuffer);
    const u32 ulVertices = LOA_fn_uwReadShort(pBuffer);
    if (!LOA_fn_bFits(pBuffer, u64(ulStreams) * (4 + u64(ulVertices) * 12)))
        return false;
    GDRV_st_MorphStreams* pstMorphs = GDRV_fn_pstCreateMorphStreams(ulStreams, ulVertices);
    if (!pstMorphs)
        return false;
    // The new streams go to the mesh before they are filled; when a lock fails below, the mesh's
    // release frees them.
    GDRV_fn_vReleaseMorphStreams(pstMesh->m_pstMorphs);
    pstMesh->m_pstMorphs = pstMorphs;
    const u32 ulBytes = ulVertices * 12;
    for (u32 i = 0; i < ulStreams; ++i) {
        pstMorphs->m_astStreams[i].m_ulId = LOA_fn_ulReadInt(pBuffer);
        // Without vertices there is no buffer to lock, yet the identifiers of the remaining
        // streams must still be read.
        if (!ulBytes)
            continue;
        void* pData = nullptr;
        if (!GDRV_fn_bLockBuffer(pstMorphs->m_pstBuffer, &pData, pstMorphs->m_astStreams[i].m_ulOffset, ulBytes,
                                 GDRV_C_ulLockNoOverwrite))
            return false;
        auto* pucOut = static_cast<u8*>(pData);
        for (u32 f = 0; f < ulVertices * 3; ++f) {
            const f32 fValue = LOA_fn_fReadFloat(pBuffer);
            std::memcpy(pucOut + 4 * f, &fValue, 4);
        }
        GDRV_fn_vUnlockBuffer(pstMorphs->m_pstBuffer);
    }
    return true;
}

// Every sub-mesh inside the buffers it draws from.
bool SubMeshesFit(const GDRV_st_Mesh* pstMesh)
{
    // Run once the buffers and sub-meshes are both known. A list of 10 triangles from index 30
    // needs a capacity of 60. The sums are made in 32 bits, so 65000 + 1000 is 66000 and does not
    // wrap. A range whose buffer the mesh lacks is not tested, as it draws from elsewhere.
    for (u32 i = 0; i < pstMesh->m_ucSubMeshCount; ++i) {
        const GDRV_st_SubMesh& st = pstMesh->m_astSubMeshes[i];
        if (pstMesh->m_pstVertexBuffer && u32(st.m_uwMinVertex) + st.m_uwVertexCount > pstMesh->m_uwVertexCount)
            return false;
        if (pstMesh->m_pstIndexBuffer &&
            u32(st.m_uwStartIndex) + GDRV_fn_lGetIndexCount(&st) > pstMesh->m_pstIndexBuffer->m_ulCapacity)
            return false;
    }
    return true;
}

}  // namespace

u32 GDRV_fn_ulMeshSize(u32 ulSubMeshes)
{
    // The record and its sub-mesh array are one allocation, so freeing the record frees both.
    return static_cast<u32>(sizeof(GDRV_st_Mesh) + ulSubMeshes * sizeof(GDRV_st_SubMesh));
}

// Gives zeroed memory only: the sub-mesh pointer is null until GDRV_fn_vInitMesh runs with the
// same count. The reference count starts at 0, so whoever keeps the mesh takes its own hold.
GDRV_st_Mesh* GDRV_fn_pstAllocMesh(u32 ulSubMeshes)
{
    const u32 ulSize = GDRV_fn_ulMeshSize(ulSubMeshes);
    auto* pstMesh = static_cast<GDRV_st_Mesh*>(ENG_fn_pAlignedAlloc16(ulSize));
    if (pstMesh)
        std::memset(static_cast<void*>(pstMesh), 0, ulSize);
    return pstMesh;
}

// For a fresh record only: it clears the pointers without releasing what they held. The count must
// be the one the record was allocated for and at most 255, since it is kept in a byte.
void GDRV_fn_vInitMesh(GDRV_st_Mesh* pstMesh, u32 ulSubMeshes)
{
    pstMesh->m_ucSubMeshCount = static_cast<u8>(ulSubMeshes);
    pstMesh->m_ucTrailing = 255;
    pstMesh->m_pstVertexBuffer = nullptr;
    pstMesh->m_pstIndexBuffer = nullptr;
    pstMesh->m_pstMorphs = nullptr;
    pstMesh->m_pstAux = nullptr;
    pstMesh->m_bResourceRequested = 0;
    pstMesh->m_ulSurfaceKey = 0;
    // The array begins right behind the record, in the space GDRV_fn_ulMeshSize added.
    pstMesh->m_astSubMeshes = reinterpret_cast<GDRV_st_SubMesh*>(pstMesh + 1);
    for (u32 i = 0; i < ulSubMeshes; ++i) {
        GDRV_st_SubMesh& st = pstMesh->m_astSubMeshes[i];
        std::memset(static_cast<void*>(&st), 0, sizeof st);
        st.m_ucPrimitiveType = GDRV_C_ucTriangleList;
    }
    GDRV_st_MeshSurface& stSurface = pstMesh->m_stSurface;
    std::memset(static_cast<void*>(&stSurface), 0, sizeof stSurface);
    // These values stand for a mesh without a surface block; the scales also for a block too old
    // to carry them.
    stSurface.m_afScales[0] = stSurface.m_afScales[1] = 1.0f;
    stSurface.m_afHalves[0] = stSurface.m_afHalves[1] = 0.5f;
}

// The loader's entry point for a mesh. The first byte, the number of sub-meshes, is read here
// because it decides the size of the allocation; GDRV_fn_pstReadMeshFrom goes on from the byte
// after it.
void* GDRV_fn_pstLoadMesh(s32 lIndex, void*, u32, u32)
{
    if (!BIG_fn_ulOpenEntry(lIndex))
        return nullptr;
    LOA_st_LoadBuffer* pBuffer = BIG_fn_pGetLoadBuffer();
    const u8 ucSubMeshes = LOA_fn_ucReadByte(pBuffer);
    GDRV_st_Mesh* pstMesh = GDRV_fn_pstAllocMesh(ucSubMeshes);
    if (!pstMesh)
        return nullptr;
    GDRV_fn_vInitMesh(pstMesh, ucSubMeshes);
    if (!GDRV_fn_pstReadMesh(pstMesh, lIndex)) {
        // Nobody holds the mesh yet. Its count is 0, which the release treats as the last
        // reference, so all that was read so far goes with it.
        GDRV_fn_vReleaseMesh(pstMesh);
        LOA_fn_vReportDamagedEntry(lIndex, GDRV_C_uwTypeMesh);
        return nullptr;
    }
    return pstMesh;
}

GDRV_st_Mesh* GDRV_fn_pstReadMesh(GDRV_st_Mesh* pstMesh, s32 lIndex)
{
    return GDRV_fn_pstReadMeshFrom(pstMesh, BIG_fn_pGetLoadBuffer(), lIndex);
}

// Reads the entry in its fixed order after the sub-mesh count; each part must use up exactly its
// bytes or the next starts in the wrong place. Needs a record from GDRV_fn_vInitMesh. On a refusal
// it returns null and the caller still owns the half-read mesh and must release it.
GDRV_st_Mesh* GDRV_fn_pstReadMeshFrom(GDRV_st_Mesh* pstMesh, LOA_st_LoadBuffer* pBuffer, s32 lIndex)
{
    // A negative index means the mesh has no key. BIG_C_ulNoKey then stands for it, a value
    // SurfaceRefusal never compares as a surface key, so no ring is found by mistake.
    const BIG_Key ulOwn = lIndex >= 0 ? BIG_fn_ulIndexToKey(lIndex) : BIG_C_ulNoKey;
    // The loader reports the entry as damaged; only here is it known which
    // part of the mesh was.
    const auto Refuse = [ulOwn](const char* szWhy) -> GDRV_st_Mesh* {
        Trov::LogF(Trov::LogError, "GDRV: mesh 0x%08X refused: %s\n", ulOwn, szWhy);
        return nullptr;
    };
    pstMesh->m_ulMeshWord = LOA_fn_ulReadInt(pBuffer);
    u32 ulFlags = LOA_fn_ulReadInt(pBuffer);
    // This flag and the next describe only how the entry is stored. They are dropped once acted on
    // and do not reach the mesh.
    if (ulFlags & GDRV_C_ulMeshSkip2) {
        LOA_fn_vSkip(pBuffer, 2);
        ulFlags &= ~GDRV_C_ulMeshSkip2;
    }
    if (ulFlags & GDRV_C_ulMeshZlib) {
        ulFlags &= ~GDRV_C_ulMeshZlib;
        LOA_fn_vReadCompressedBlob(pBuffer);
    }
    // Stored before the parts are read, because the readers below take the flags from the mesh.
    pstMesh->m_ulFlags = ulFlags;
    if (LOA_fn_bIsOverrun(pBuffer))
        return Refuse("its entry ends inside its head");
    if (!ReadSubMeshes(pstMesh, pBuffer))
        return Refuse("its sub-meshes cannot be read");
    if (!(ulFlags & GDRV_C_ulMeshNoVertices) && !ReadVertexBlock(pstMesh, pBuffer))
        return Refuse("its vertices cannot be read");
    if (!ReadIndices(pstMesh, pBuffer))
        return Refuse("its indices cannot be read");
    for (u32 i = 0; i < 3; ++i)
        pstMesh->m_afBoxMin[i] = LOA_fn_fReadFloat(pBuffer);
    for (u32 i = 0; i < 3; ++i)
        pstMesh->m_afBoxMax[i] = LOA_fn_fReadFloat(pBuffer);
    LOA_fn_vSkip(pBuffer, 4);
    // Needs both flags. With vertices of its own, an auxiliary mesh has no such block here.
    if ((ulFlags & GDRV_C_ulMeshAuxiliary) && (ulFlags & GDRV_C_ulMeshNoVertices) && !ReadAux(pstMesh, pBuffer))
        return Refuse("its auxiliary data cannot be read");
    if (ulFlags & GDRV_C_ulMeshSkip28)
        LOA_fn_vSkip(pBuffer, 28);
    BIG_Key ulResourceKey = BIG_C_ulNoKey;
    if ((ulFlags & GDRV_C_ulMeshSurface) && !ReadSurface(pstMesh, pBuffer, &ulResourceKey))
        return Refuse("its surface cannot be read");
    if (!(ulFlags & GDRV_C_ulMeshNoVertices) && (ulFlags & GDRV_C_ulMeshMorphs) && !ReadMorphs(pstMesh, pBuffer))
        return Refuse("its morphs cannot be read");
    pstMesh->m_ucTrailing = LOA_fn_ucReadByte(pBuffer);
    if (LOA_fn_bIsOverrun(pBuffer))
        return Refuse("its entry ends before its last byte");
    // Waits until sub-meshes, vertices and indices are all in: the sub-meshes come first in the
    // entry, before the counts they must respect.
    if (!SubMeshesFit(pstMesh))
        return Refuse("a sub-mesh reaches past its vertices or indices");
    GDRV_fn_pstSelectMeshVertexFormat(pstMesh);
    // A driver without the created bit, or a vertex level with no register
    // for the decompression constant, cannot decode on the device.
    const bool bCpuOnly = !GDRV_g_poDriver || !(GDRV_g_poDriver->m_ulCapsFlags & GDRV_C_ulCapsCreated) ||
                          GDRV_fn_lDecompressRegister() < 0;
    if (!(pstMesh->m_ulFlags & GDRV_C_ulMeshNoVertices) && (pstMesh->m_ulFlags & GDRV_C_ulMeshCompressed) &&
        bCpuOnly && !GDRV_fn_pstExpandCompressedMesh(pstMesh))
        return Refuse("its compressed vertices cannot be expanded");
    // Requested last, when nothing can refuse the mesh any more: the request
    // may complete later and writes into the mesh.
    if (ulResourceKey != BIG_C_ulNoKey && ulResourceKey != 0) {
        if (const char* szWhy = SurfaceRefusal(ulOwn, ulResourceKey)) {
            Trov::LogF(Trov::LogError, "GDRV: mesh 0x%08X does not hold its surface resource 0x%08X: %s\n", ulOwn,
                       ulResourceKey, szWhy);
            // Only the surface is given up. The mesh itself is sound and loads without it, with no
            // surface key kept.
            return pstMesh;
        }
        // Kept even when the resource cannot be requested or has not arrived, so that
        // SurfaceRefusal can follow this link for meshes loaded later.
        pstMesh->m_ulSurfaceKey = ulResourceKey;
        const s32 lResource = BIG_fn_lKeyToIndex(ulResourceKey);
        LOA_cl_Loader* poLoader = LOA_fn_pGetLoader();
        // The loader is given the address inside the record, so the record must stay where it is
        // until the resource arrives; GDRV_fn_vReleaseMesh checks for this.
        if (lResource >= 0 && poLoader)
            pstMesh->m_bResourceRequested = poLoader->bLoadIndex(lResource, 1, nullptr, &pstMesh->m_stSurface.m_pResource);
    }
    return pstMesh;
}

// Null as long as the resource has not arrived, and when it is something other than a mesh. No
// reference is taken: the result lasts only while the outer mesh holds it.
GDRV_st_Mesh* GDRV_fn_pstGetSurfaceMesh(const GDRV_st_Mesh* pstMesh)
{
    void* pResource = pstMesh ? pstMesh->m_stSurface.m_pResource : nullptr;
    return ResourceType(pResource) == GDRV_C_uwTypeMesh ? static_cast<GDRV_st_Mesh*>(pResource) : nullptr;
}

// True when a reference was taken, to be given back through GDRV_fn_vReleaseMesh. After false,
// null included, the caller holds nothing and must not release. The two functions below work the
// same way for their own records.
bool GDRV_fn_bHoldMesh(GDRV_st_Mesh* pst)
{
    static ENG_st_HolderKind s_stKind("GDRV: mesh");
    return pst && ENG_fn_bTakeHolder(&pst->m_uwRefCount, &s_stKind);
}

bool GDRV_fn_bHoldMorphStreams(GDRV_st_MorphStreams* pst)
{
    static ENG_st_HolderKind s_stKind("GDRV: morph streams");
    return pst && ENG_fn_bTakeHolder(&pst->m_uwRefCount, &s_stKind);
}

bool GDRV_fn_bHoldBonePalette(GDRV_st_BonePalette* pst)
{
    static ENG_st_HolderKind s_stKind("GDRV: bone palette");
    return pst && ENG_fn_bTakeHolder(&pst->m_ucRefCount, &s_stKind);
}

// Drops one reference and takes the mesh apart at the last. The parts go at once, but the record
// itself may have to wait for the loader.
void GDRV_fn_vReleaseMesh(GDRV_st_Mesh* pstMesh)
{
    if (!pstMesh)
        return;
    // A count of 2 becomes 1 and the mesh stays; 1 becomes 0 and it goes. A mesh never held, at 0,
    // goes straight away.
    if (pstMesh->m_uwRefCount > 0 && --pstMesh->m_uwRefCount != 0)
        return;
    for (u32 i = pstMesh->m_ucSubMeshCount; i-- > 0;) {
        GDRV_st_SubMesh& st = pstMesh->m_astSubMeshes[i];
        DropPalette(&st);
        st.m_uwVertexCount = 0;
        st.m_uwPrimitiveCount = 0;
    }
    GDRV_fn_vReleaseBuffer(pstMesh->m_pstVertexBuffer);
    GDRV_fn_vReleaseBuffer(pstMesh->m_pstIndexBuffer);
    GDRV_fn_vReleaseMorphStreams(pstMesh->m_pstMorphs);
    FreeAux(pstMesh->m_pstAux);
    // The triangle list and the surface resource belong to the mesh too.
    ENG_fn_vAlignedFree16(pstMesh->m_stSurface.m_astTriangles);
    // Cleared because the record can outlive this call.
    pstMesh->m_stSurface.m_astTriangles = nullptr;
    // The key manager must forget the mesh before its memory goes, or a lookup by key could still
    // hand it out.
    BIG_fn_bForgetObject(pstMesh);
    // A resource still on its way writes into the record when it arrives:
    // the record goes once the loader is idle.
    if (pstMesh->m_bResourceRequested && !pstMesh->m_stSurface.m_pResource && LOA_fn_bIsBusy()) {
        // The record is left to the loader with its surface pointer still in place. Freeing it
        // here would let the arriving resource be written into freed memory.
        LOA_fn_vDisposeWhenIdle(&FreeMeshRecord, pstMesh);
        return;
    }
    FreeMeshRecord(pstMesh);
}

// Counts in indices, not bytes. The output is null after any failure, which is the only sign the
// caller gets; on success it holds one reference.
void GDRV_fn_vCreateIndexBuffer16(GDRV_st_Buffer** ppstOut, u32 ulCount)
{
    *ppstOut = nullptr;
    GDRV_cl_Driver* poDriver = GDRV_g_poDriver;
    // The upper limit keeps the byte size within 32 bits: 0x7FFFFFFF indices make 0xFFFFFFFE
    // bytes.
    if (!poDriver || !poDriver->m_pDevice || ulCount == 0 || ulCount > 0x7FFFFFFF)
        return;
    DWORD ulUsage = D3DUSAGE_WRITEONLY;
    // Direct3D 9 wants this usage on buffers that are drawn with software vertex processing.
    if (!(poDriver->m_ulCapsFlags & GDRV_C_ulCapsHardwareVertexProcessing))
        ulUsage |= D3DUSAGE_SOFTWAREPROCESSING;
    IDirect3DIndexBuffer9* pBuffer = nullptr;
    // Direct3D restores managed buffers itself after a device reset, so the indices need not be
    // read again.
    if (FAILED(poDriver->m_pDevice->CreateIndexBuffer(ulCount * 2, ulUsage, D3DFMT_INDEX16, D3DPOOL_MANAGED, &pBuffer,
                                                      nullptr)))
        return;
    auto* pst = static_cast<GDRV_st_Buffer*>(ENG_fn_pAlignedAlloc16(sizeof(GDRV_st_Buffer)));
    if (!pst) {
        // Without a record nothing would own the Direct3D buffer, so its reference goes here.
        pBuffer->Release();
        return;
    }
    std::memset(pst, 0, sizeof *pst);
    pst->m_uwRefCount = 1;
    pst->m_ucFlags = GDRV_C_ucBufferShared;
    pst->m_pBuffer = pBuffer;
    // The size is in bytes and the capacity in indices; SubMeshesFit compares against the
    // capacity.
    pst->m_ulSize = ulCount * 2;
    pst->m_ulCapacity = ulCount;
    *ppstOut = pst;
}

void GDRV_fn_vCreateVertexBuffer(u32 ulSize, GDRV_st_Buffer** ppstOut)
{
    *ppstOut = nullptr;
    GDRV_cl_Driver* poDriver = GDRV_g_poDriver;
    if (!poDriver || !poDriver->m_pDevice || ulSize == 0)
        return;
    *ppstOut = GDRV_fn_pstNewVertexBufferObject(poDriver->hCreateVertexBuffer(GDRV_C_ulVertexWriteOnly, ulSize), ulSize,
                                                GDRV_C_ucBufferShared);
}

// The output pointer is the only result: null for a count of 0, a mesh without a buffer or more
// vertices than it holds. What is written must follow the mesh's stride, which can be wider than
// the file's.
void GDRV_fn_vLockMeshVertices(GDRV_st_Mesh* pstMesh, void** ppOut, u32 ulCount)
{
    *ppOut = nullptr;
    GDRV_st_Buffer* pstBuffer = pstMesh->m_pstVertexBuffer;
    if (!pstBuffer || u64(ulCount) * pstMesh->m_ucStride > pstBuffer->m_ulSize || ulCount == 0)
        return;
    GDRV_fn_bLockBuffer(pstBuffer, ppOut, 0, ulCount * pstMesh->m_ucStride, GDRV_C_ulLockNoOverwrite);
}

// Call it only after a lock that gave a pointer; it tests for a buffer, not for whether it is
// locked.
void GDRV_fn_vUnlockMeshVertices(GDRV_st_Mesh* pstMesh)
{
    if (pstMesh->m_pstVertexBuffer && pstMesh->m_pstVertexBuffer->m_pBuffer)
        GDRV_fn_vUnlockBuffer(pstMesh->m_pstVertexBuffer);
}

// Ten triangles take 30 indices as a list and 12 as a strip. A strip of no primitives still counts
// its lead-in, 2 for triangles and 1 for lines. An unknown type counts 0.
u32 GDRV_fn_lGetIndexCount(const GDRV_st_SubMesh* pstSubMesh)
{
    const u32 ulP = pstSubMesh->m_uwPrimitiveCount;
    switch (pstSubMesh->m_ucPrimitiveType) {
    case GDRV_C_ucPointList:
        return ulP;
    case GDRV_C_ucLineList:
        return 2 * ulP;
    case GDRV_C_ucLineStrip:
        return ulP + 1;
    case GDRV_C_ucTriangleList:
        return 3 * ulP;
    case GDRV_C_ucTriangleStrip:
        return ulP + 2;
    default:
        return 0;
    }
}

// The caller must have set the vertex stream, the indices and the shaders, and there must be a
// device. The type is passed on as Direct3D's own number. ulFirst shifts the start in the index
// buffer; SubMeshesFit tested the range without it, so the caller answers for the shift.
void GDRV_fn_vDrawSubMesh(const GDRV_st_SubMesh* pstSubMesh, u32 ulFirst)
{
    GDRV_g_poDriver->m_pDevice->DrawIndexedPrimitive(static_cast<D3DPRIMITIVETYPE>(pstSubMesh->m_ucPrimitiveType), 0,
                                                     pstSubMesh->m_uwMinVertex, pstSubMesh->m_uwVertexCount,
                                                     ulFirst + pstSubMesh->m_uwStartIndex,
                                                     pstSubMesh->m_uwPrimitiveCount);
}

// Makes the record with one reference and a single buffer for all streams, 12 bytes a vertex. It
// returns either a complete record or null. With no streams or no vertices the record is valid
// without a buffer.
GDRV_st_MorphStreams* GDRV_fn_pstCreateMorphStreams(u32 ulStreams, u32 ulVertices)
{
    auto* pstMorphs = ENG_fn_pNewZeroed16<GDRV_st_MorphStreams>(1);
    if (!pstMorphs)
        return nullptr;
    pstMorphs->m_uwRefCount = 1;
    pstMorphs->m_uwVertexCount = static_cast<u16>(ulVertices);
    pstMorphs->m_ulStreamCount = ulStreams;
    if (ulStreams) {
        pstMorphs->m_astStreams = ENG_fn_pNewZeroed16<GDRV_st_MorphStream>(ulStreams);
        if (!pstMorphs->m_astStreams) {
            GDRV_fn_vReleaseMorphStreams(pstMorphs);
            return nullptr;
        }
    }
    for (u32 i = 0; i < ulStreams; ++i) {
        pstMorphs->m_astStreams[i].m_ulId = 0xFFFFFFFF;
        // With 100 vertices the third stream starts at byte 2400. A product too large for 32 bits
        // does no harm, as the 64-bit size test below turns such a record away.
        pstMorphs->m_astStreams[i].m_ulOffset = i * ulVertices * 12;
    }
    const u64 ullBytes = u64(ulStreams) * ulVertices * 12;
    if (ullBytes && GDRV_g_poDriver && ullBytes <= 0x7FFFFFFF) {
        const u32 ulBytes = static_cast<u32>(ullBytes);
        pstMorphs->m_pstBuffer =
            GDRV_fn_pstNewVertexBufferObject(GDRV_g_poDriver->hCreateVertexBuffer(0, ulBytes), ulBytes, 0);
    }
    // Reached without a driver, with too large a size or after a failed creation. The release
    // takes the count from 1 to 0 and frees what was made.
    if (ullBytes && !pstMorphs->m_pstBuffer) {
        GDRV_fn_vReleaseMorphStreams(pstMorphs);
        return nullptr;
    }
    return pstMorphs;
}

void GDRV_fn_vReleaseMorphStreams(GDRV_st_MorphStreams* pstMorphs)
{
    if (!pstMorphs)
        return;
    if (pstMorphs->m_uwRefCount > 0 && --pstMorphs->m_uwRefCount != 0)
        return;
    GDRV_fn_vReleaseBuffer(pstMorphs->m_pstBuffer);
    ENG_fn_vAlignedFree16(pstMorphs->m_astStreams);
    ENG_fn_vAlignedFree16(pstMorphs);
}
