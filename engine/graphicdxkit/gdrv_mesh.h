#pragma once
// Meshes (resource type 13928): one vertex buffer, one 16-bit index buffer
// and a list of sub-meshes, each a run of indexed primitives with a material
// slot and a bone palette; optional morph position streams, a CPU triangle
// list with surface parameters, and a CPU-only auxiliary block for meshes
// without vertex data. Loaded by key, shared by reference count; terrain,
// physics debug shapes and pooled geometry build the same record through
// GDRV_fn_vInitMesh. The vertex layouts and their decoding are in
// gdrv_vertex_formats.h.
#include "engine/graphicdxkit/gdrv_buffer.h"
#include "trov/core/trov_types.h"

class LOA_st_LoadBuffer;

constexpr u16 GDRV_C_uwTypeMesh = 13928;

// ---- mesh flags ----
constexpr u32 GDRV_C_ulMeshSkinned = 0x1;
// Skinned meshes: COLOR0 holds a colour, not a packed coordinate pair (and,
// once the vertices are in their buffer, they are in memory form).
constexpr u32 GDRV_C_ulMeshRealColour = 0x2;
constexpr u32 GDRV_C_ulMeshCompressed = 0x4;
constexpr u32 GDRV_C_ulMeshNoVertices = 0x8;
constexpr u32 GDRV_C_ulMeshMorphs = 0x20;
constexpr u32 GDRV_C_ulMeshSecondColour = 0x100;
constexpr u32 GDRV_C_ulMeshSubMeshFlag = 0x200;
constexpr u32 GDRV_C_ulMeshAuxiliary = 0x10000;
constexpr u32 GDRV_C_ulMeshSkip28 = 0x20000;
constexpr u32 GDRV_C_ulMeshCloth = 0x80000;           // its positions are a cloth's, rewritten each frame
constexpr u32 GDRV_C_ulMeshSkip2 = 0x100000;
// Surface block follows; the draw paths take such a mesh for a text mesh, the
// depth passes for one not resident.
constexpr u32 GDRV_C_ulMeshSurface = 0x200000;
constexpr u32 GDRV_C_ulMeshZlib = 0x80000000;

// ---- sub-mesh flags ----
constexpr u16 GDRV_C_uwSubMeshFlag1 = 0x1;            // given by the mesh flag 0x200

// Shared bone palette: a count, the length L and L bone indices in one block.
struct GDRV_st_BonePalette {
    u8 m_ucRefCount;
    u8 m_ucLength;
    u8 m_aucBones[1];  // L entries (the block is allocated for them)
};

// Primitive types (Direct3D numbering).
constexpr u8 GDRV_C_ucPointList = 1;
constexpr u8 GDRV_C_ucLineList = 2;
constexpr u8 GDRV_C_ucLineStrip = 3;
constexpr u8 GDRV_C_ucTriangleList = 4;
constexpr u8 GDRV_C_ucTriangleStrip = 5;

struct GDRV_st_SubMesh {
    u16 m_uwMinVertex;
    u16 m_uwVertexCount;
    u16 m_uwStartIndex;
    u16 m_uwPrimitiveCount;
    u16 m_uwFlags;
    u8 m_ucPrimitiveType;
    u8 m_ucMaterial;
    GDRV_st_BonePalette* m_pstPalette;
};

// Morph position streams: f streams of v positions (three floats each) in
// one vertex buffer; stream i starts at byte i x v x 12.
struct GDRV_st_MorphStream {
    u32 m_ulId;  // -1 until read
    u32 m_ulOffset;
};
struct GDRV_st_MorphStreams {
    u16 m_uwRefCount;
    u16 m_uwVertexCount;
    u32 m_ulStreamCount;
    GDRV_st_Buffer* m_pstBuffer;  // null when f x v is 0
    GDRV_st_MorphStream* m_astStreams;
};

// The CPU-only block of a mesh without vertex data: stored in the order the
// file gives, counts and all; no code of this program reads its arrays.
struct GDRV_st_MeshAuxA {
    u16 m_uwFirst;
    u16 m_uwSecond;
    u8 m_ucThird;
};
struct GDRV_st_MeshAuxB {
    u32 m_ulFirst;
    u32 m_ulSecond;
};
struct GDRV_st_MeshAuxC {
    u16 m_auwValues[4];
    u32 m_ulValue;
    u32 m_ulZero;
};
struct GDRV_st_MeshAuxBlock {
    GDRV_st_MeshAuxA* m_astA;
    GDRV_st_MeshAuxB* m_astB;
    GDRV_st_MeshAuxC* m_astC;
    u32 m_ulACount;
    u8 m_ucBCount;
    u8 m_ucCCount;
    f32 m_fValue;  // -1.0 until set by its user
};

// One triangle of the CPU triangle list (136 bytes in the file): per corner
// a position in a 4-float slot, a colour as 4 floats, two texture
// coordinates and one word; then one word for the triangle.
struct GDRV_st_MeshTriangle {
    f32 m_afPositions[12];
    f32 m_afColours[12];
    f32 m_afCoordinates[6];
    u32 m_aulCornerValues[3];
    u32 m_ulValue;
};
static_assert(sizeof(GDRV_st_MeshTriangle) == 136);

struct GDRV_st_MeshSurface {
    u32 m_ulValue;  // 24 bits
    u32 m_aulValues[2];
    f32 m_afScales[2];  // 1.0 each by default
    f32 m_afHalves[2];  // 0.5 each by default
    f32 m_fThird;       // 0 by default
    u32 m_ulTriangleCount;
    void* m_pResource;  // a loaded resource held with one reference
    GDRV_st_MeshTriangle* m_astTriangles;
};

struct GDRV_st_Mesh {
    u16 m_uwRefCount;
    u8 m_ucSubMeshCount;
    u8 m_ucTrailing;  // 255 until read
    u32 m_ulFlags;
    f32 m_afBoxMin[3];
    f32 m_afBoxMax[3];
    u32 m_ulMeshWord;
    GDRV_st_Buffer* m_pstVertexBuffer;
    GDRV_st_Buffer* m_pstIndexBuffer;  // m_ulCapacity holds the index count
    GDRV_st_MorphStreams* m_pstMorphs;
    u8 m_ucVertexFormat;
    u8 m_ucStride;
    u16 m_uwVertexCount;
    GDRV_st_MeshAuxBlock* m_pstAux;
    GDRV_st_MeshSurface m_stSurface;
    // The surface resource was requested and may still arrive in its slot.
    u8 m_bResourceRequested;
    u32 m_ulSurfaceKey;  // the key the surface resource was requested by; 0 none
    // The n records, in the same allocation right after the header.
    GDRV_st_SubMesh* m_astSubMeshes;
};

// Bytes of a mesh record with n sub-meshes, and a zeroed one (16-byte
// aligned, free with GDRV_fn_vReleaseMesh once initialised); null when it
// cannot be had.
u32 GDRV_fn_ulMeshSize(u32 ulSubMeshes);
GDRV_st_Mesh* GDRV_fn_pstAllocMesh(u32 ulSubMeshes);
// n sub-meshes, each zero with a triangle list, material 0 and no palette;
// trailing byte 255; the surface block's defaults; no buffers. The record
// must hold n sub-mesh records.
void GDRV_fn_vInitMesh(GDRV_st_Mesh* pstMesh, u32 ulSubMeshes);

// Load callback of type 13928: null for an empty or damaged entry, or when
// a buffer cannot be made or locked.
void* GDRV_fn_pstLoadMesh(s32 lIndex, void* pData, u32, u32);
// Reads the entry opened for lIndex (the key manager's load buffer) into an
// initialised mesh whose sub-mesh count is set; the mesh, or null when the
// entry is damaged (a count that does not fit what is left, a short read) or
// a buffer cannot be made or locked. On null the mesh holds what was read
// and the caller releases it.
GDRV_st_Mesh* GDRV_fn_pstReadMesh(GDRV_st_Mesh* pstMesh, s32 lIndex);
// The same from any load buffer (lIndex names the entry: a surface resource
// that leads back to it is refused, with a line, and the mesh kept).
GDRV_st_Mesh* GDRV_fn_pstReadMeshFrom(GDRV_st_Mesh* pstMesh, LOA_st_LoadBuffer* pBuffer, s32 lIndex);
// One reference fewer; at zero the palettes, buffers, morph streams,
// auxiliary block, triangle list and surface resource go, the mesh leaves
// the loader's table and is freed.
void GDRV_fn_vReleaseMesh(GDRV_st_Mesh* pstMesh);
// One more holder; false when its count is full, the holder then going
// without it.
bool GDRV_fn_bHoldMesh(GDRV_st_Mesh* pstMesh);
bool GDRV_fn_bHoldMorphStreams(GDRV_st_MorphStreams* pstMorphs);
// The same for a bone palette, whose count is a byte (full at 255).
bool GDRV_fn_bHoldBonePalette(GDRV_st_BonePalette* pstPalette);
// The surface block's resource when the loader knows it as a mesh (the
// glyph mesh of a text mesh); null otherwise.
GDRV_st_Mesh* GDRV_fn_pstGetSurfaceMesh(const GDRV_st_Mesh* pstMesh);

// A 16-bit managed index buffer of ulCount indices (write-only; software
// processing when the device does not process vertices itself); its object
// records count x 2 bytes and the count. *ppstOut is null for 0 or a refusal.
void GDRV_fn_vCreateIndexBuffer16(GDRV_st_Buffer** ppstOut, u32 ulCount);
// A managed write-only vertex buffer of ulSize bytes (buffer flags 0x2).
void GDRV_fn_vCreateVertexBuffer(u32 ulSize, GDRV_st_Buffer** ppstOut);
// The first ulCount vertices locked for writing (*ppOut null without a
// buffer, when they do not fit it or when the lock fails); unlock with
// GDRV_fn_vUnlockMeshVertices.
void GDRV_fn_vLockMeshVertices(GDRV_st_Mesh* pstMesh, void** ppOut, u32 ulCount);
void GDRV_fn_vUnlockMeshVertices(GDRV_st_Mesh* pstMesh);

// Index count of a sub-mesh's primitives: point list p, line list 2p, line
// strip p + 1, triangle list 3p, triangle strip p + 2, other 0.
u32 GDRV_fn_lGetIndexCount(const GDRV_st_SubMesh* pstSubMesh);
// One indexed draw of the sub-mesh, its start index offset by ulFirst.
void GDRV_fn_vDrawSubMesh(const GDRV_st_SubMesh* pstSubMesh, u32 ulFirst);

// A morph stream set of f streams of v positions with reference count 1;
// null when it cannot be made.
GDRV_st_MorphStreams* GDRV_fn_pstCreateMorphStreams(u32 ulStreams, u32 ulVertices);
// One reference fewer; at zero the buffer is released and the set freed.
void GDRV_fn_vReleaseMorphStreams(GDRV_st_MorphStreams* pstMorphs);
