#pragma once
// Mesh vertex layouts: the nine codes meshes use, their vertex declarations
// in the driver's declaration array, the readers of the file records (64-byte
// float records, 32-byte compressed records whose packed normals are widened
// where the device cannot read DEC3N), and the decompression of compressed
// positions, coordinates and normals on the processor and in the shader
// constant.
#include "engine/graphicdxkit/gdrv_mesh.h"
#include "trov/core/trov_types.h"

class LOA_st_LoadBuffer;

// ---- vertex format codes (index into the driver's declaration array) ----
constexpr u8 GDRV_C_ucFormatFloat = 0;
constexpr u8 GDRV_C_ucFormatPackedDec3N = 5;
constexpr u8 GDRV_C_ucFormatPackedShort = 10;
constexpr u8 GDRV_C_ucFormatColour2Float = 15;
constexpr u8 GDRV_C_ucFormatColour2Dec3N = 21;
constexpr u8 GDRV_C_ucFormatColour2Short = 27;
constexpr u8 GDRV_C_ucFormatSkinnedFloat = 34;
constexpr u8 GDRV_C_ucFormatSkinnedDec3N = 40;
constexpr u8 GDRV_C_ucFormatSkinnedShort = 46;
// Terrain tiles: a FLOAT4 position, a colour (the channel mask) and a FLOAT3
// normal: 32 bytes.
constexpr u8 GDRV_C_ucFormatTerrain = 33;
constexpr u8 GDRV_C_ucTerrainStride = 32;
// A single FLOAT3 position.
constexpr u8 GDRV_C_ucFormatPosition = 52;
// The screen quads of the immediate presents and the overlay: the loading
// image (float4 position, float2 coordinates: 24 bytes), the busy icon
// (pretransformed float4 position, colour, float2 coordinates: 28 bytes)
// and the rasters overlay (float3 position, colour, 4 bytes unused: 20 bytes).
constexpr u8 GDRV_C_ucFormatImageQuad = 63;
constexpr u8 GDRV_C_ucFormatBusyIconQuad = 68;
constexpr u8 GDRV_C_ucFormatOverlay = 71;
// Entries of the driver's declaration array.
constexpr u32 GDRV_C_ulDeclarationCount = 84;

constexpr u8 GDRV_C_ucFloatStride = 64;
constexpr u8 GDRV_C_ucPackedStride = 32;
constexpr u8 GDRV_C_ucWidenedStride = 40;

// The float of bit pattern 0x30800200 (nearest 1 / 32767^2): the scale of a
// compressed position, on the CPU and in the shader constant alike.
f32 GDRV_fn_fDecompressK1();

// The code and stride of a mesh from its flags and the driver's DEC3N bit.
void GDRV_fn_pstSelectMeshVertexFormat(GDRV_st_Mesh* pstMesh);
// Whether compressed meshes keep their packed words (the device reads DEC3N).
bool GDRV_fn_bDeviceTakesDec3N();

// Makes the driver's declaration array (84 entries): the nine mesh layouts,
// each one's twin reading COLOR0 from stream 1, the position-only entry 52
// and the three screen-quad entries 63, 68 and 71. Entries this layer has no
// layout for stay empty. Nothing without a device.
void GDRV_fn_vCreateVertexDeclarations();

// ---- file records ----
// Reads ulCount vertices of a mesh's flags from the load buffer into pOut
// (stride bytes apart, the stride the flags and the device give).
void GDRV_fn_vReadVertices(LOA_st_LoadBuffer* pBuffer, u32 ulFlags, u8* pOut, u32 ulCount);
// Bytes one vertex takes in the file for these flags (64 or 32).
u32 GDRV_fn_ulFileVertexSize(u32 ulFlags);

// A coordinate pair packed into a colour: each wrapped into [0, 1], then
// a = (int)(u x 255) & 0xFF, b likewise, giving a << 24 | b << 16 | a << 8 | b.
u32 GDRV_fn_ulPackCoordinatePair(f32 fU, f32 fV);
// A packed 10:10:10 word widened to four 16-bit values (x, y, z, 0).
void GDRV_fn_vWidenPackedWord(u32 ulPacked, s16* pwOut);
// The packed word at offset 24 of a record as three floats (field / 511).
void GDRV_fn_vDecodePackedNormal(const u8* pucRecord, f32* pfOut);

// ---- decompression ----
// Centre and half extent of the mesh's box, kept while the processor works
// on one mesh.
void GDRV_fn_vSetDecompressFrame(const GDRV_st_Mesh* pstMesh);
// A compressed position (x, y, z, w) decoded with the current frame.
void GDRV_fn_vDecodePosition(const s16* pwPacked, f32* pfOut);
// Bounding box of the mesh's vertices into pfBox (min x, y, z, max x, y, z);
// the unit box around the origin without a vertex buffer or when the lock fails.
void GDRV_fn_vDecompressMeshPositions(f32* pfBox, GDRV_st_Mesh* pstMesh);
// The shader constant (cx, cy, cz, h x K1) of a compressed mesh (stride 63
// or less) at the vertex level's decompression register; nothing on a level
// without one.
void GDRV_fn_vSetMeshDecompressConstants(const GDRV_st_Mesh* pstMesh);
// The vertex-shader register of mesh decompression (-1 when the level has none).
s32 GDRV_fn_lDecompressRegister();
// Builds the mesh's CPU triangle list from its buffers (triangle lists only;
// not for skinned meshes or a mesh that has one); the number of triangles
// made (0 when nothing was done).
s32 GDRV_fn_lExpandMeshToCpu(GDRV_st_Mesh* pstMesh);
// Rewrites a compressed mesh as float vertices in a new buffer, clears the
// compressed flag and selects the format again. The mesh, or null when the
// new buffer cannot be made or either buffer locked (the mesh is unchanged).
GDRV_st_Mesh* GDRV_fn_pstExpandCompressedMesh(GDRV_st_Mesh* pstMesh);

// Size of a packed parameter entry of a material layer by bits 2-4 of byte 2:
// 0x04 8, 0x08 16, 0x0C 24, 0x10 32, others 16 x byte 3.
s32 GDRV_fn_lGetPackedEntrySize(const u8* pucEntry);
