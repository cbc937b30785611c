// Mesh vertex layouts, their declarations, the file-record readers and the
// decompression of compressed vertices.
#include "engine/graphicdxkit/gdrv_vertex_formats.h"

#include "engine/foundation/loa_load_buffer.h"
#include "engine/graphicdxkit/gdrv_driver.h"
#include "trov/core/trov_memory.h"

#include <bit>
#include <cmath>
#include <cstring>
#include "trov/core/trov_float_cast.h"

namespace {

// Position of the mesh-decompression register in the vertex constant map.
constexpr u32 kDecompressSlot = 44;

// The frame of the mesh being decoded: centre and half extent.
f32 s_afCentre[3] = {};
// Half the longest side of the box, one scale for all three axes. This and the centre belong to
// the last mesh given to GDRV_fn_vSetDecompressFrame, so every decode must set the frame first and
// two meshes cannot be decoded in turns.
f32 s_fHalfExtent = 0.0f;

// Copies bytes instead of casting the pointer, because a field in a record need not be aligned for
// its type. The helpers below do the same for their types.
u32 Word(const u8* p)
{
    u32 ul;
    std::memcpy(&ul, p, 4);
    return ul;
}
s16 Short(const u8* p)
{
    s16 w;
    std::memcpy(&w, p, 2);
    return w;
}
void PutWord(u8* p, u32 ul) { std::memcpy(p, &ul, 4); }
void PutFloat(u8* p, f32 f) { std::memcpy(p, &f, 4); }
f32 Float(const u8* p)
{
    f32 f;
    std::memcpy(&f, p, 4);
    return f;
}

// A signed 10-bit field of a packed word.
s32 Field(u32 ulPacked, u32 ulShift)
{
    // The left shift puts the field's sign bit at bit 31 and drops what lies above; the signed
    // right shift then extends the sign. With ulShift 10, bits 10 to 19 move to 22 to 31: a field
    // of 0x1FF gives 511 and 0x3FF gives -1.
    return static_cast<s32>(ulPacked << (22 - ulShift)) >> 22;
}

// Into [0, 1] by whole steps: 1.0 stays 1.0, -0.25 gives 0.75. Done in
// closed form so that a huge or non-finite value cannot spin.
f32 Wrap(f32 f)
{
    if (!std::isfinite(f))
        return 0.0f;
    // 2.25 loses ceil(1.25) = 2 and gives 0.25. The ends differ: 2.0 loses 1 and gives 1.0, while
    // -1.0 gains 1 and gives 0.0.
    if (f > 1.0f)
        f -= std::ceil(f - 1.0f);
    else if (f < 0.0f)
        f += std::ceil(-f);
    // Keeps a rounding error from leaving the range, since the caller scales the result to a byte.
    return f < 0.0f ? 0.0f : f > 1.0f ? 1.0f : f;
}

// True for the layouts that begin with a SHORT4 position and a SHORT2 coordinate. Position and
// Coordinate choose their reading by it; a code not named here is read as floats.
bool IsPacked(u8 ucFormat)
{
    switch (ucFormat) {
    case GDRV_C_ucFormatPackedDec3N:
    case GDRV_C_ucFormatColour2Dec3N:
    case GDRV_C_ucFormatSkinnedDec3N:
    case GDRV_C_ucFormatPackedShort:
    case GDRV_C_ucFormatColour2Short:
    case GDRV_C_ucFormatSkinnedShort:
        return true;
    default:
        return false;
    }
}
// True when normal and tangent take one 32-bit word each. It is false for the float layouts as
// well, so it tells the two packed kinds apart only once IsPacked holds.
bool IsDec3N(u8 ucFormat)
{
    return ucFormat == GDRV_C_ucFormatPackedDec3N || ucFormat == GDRV_C_ucFormatColour2Dec3N ||
           ucFormat == GDRV_C_ucFormatSkinnedDec3N;
}

// Offsets of COLOR0 and TEXCOORD0 in a record of a layout.
u32 ColourOffset(u8 ucFormat)
{
    // These numbers repeat the COLOR0 entries of the table in Layouts and must change with them.
    // The default serves the four unskinned packed layouts, which have COLOR0 at byte 20.
    switch (ucFormat) {
    case GDRV_C_ucFormatFloat:
    case GDRV_C_ucFormatColour2Float:
        return 36;
    case GDRV_C_ucFormatSkinnedFloat:
        return 20;
    case GDRV_C_ucFormatSkinnedDec3N:
    case GDRV_C_ucFormatSkinnedShort:
        return 12;
    default:
        return 20;
    }
}

// A packed position is decoded against the current frame, so GDRV_fn_vSetDecompressFrame must have
// run for this mesh. Float positions are taken as stored.
void Position(const u8* pucRecord, u8 ucFormat, f32* pf)
{
    if (IsPacked(ucFormat)) {
        const s16 aw[4] = {Short(pucRecord), Short(pucRecord + 2), Short(pucRecord + 4), Short(pucRecord + 6)};
        GDRV_fn_vDecodePosition(aw, pf);
    } else {
        for (u32 i = 0; i < 3; ++i)
            pf[i] = Float(pucRecord + 4 * i);
    }
}

void Coordinate(const u8* pucRecord, u8 ucFormat, f32* pf)
{
    if (IsPacked(ucFormat)) {
        // The factor is 1/1024: a stored 512 gives 0.5 and 1024 gives 1.0, so a short spans -32 to
        // just under 32.
        pf[0] = Short(pucRecord + 8) * 0.0009765625f;
        pf[1] = Short(pucRecord + 10) * 0.0009765625f;
    } else {
        pf[0] = Float(pucRecord + 12);
        pf[1] = Float(pucRecord + 16);
    }
}

// ---- readers of one file record ----

// The 24-byte head of a compressed record into pOut; a skinned head whose
// COLOR0 is a coordinate pair packs the pair.
void ReadPackedHead(LOA_st_LoadBuffer* pBuffer, u32 ulFlags, u8* pOut)
{
    // Both branches take 24 bytes from the buffer, so the normal and tangent words follow at the
    // same place. In this one it is 12 + 2 + 2 + 4 + 4.
    if ((ulFlags & GDRV_C_ulMeshSkinned) && !(ulFlags & GDRV_C_ulMeshRealColour)) {
        // Position (8 bytes) and TEXCOORD0 (4 bytes) already have their final form.
        LOA_fn_vReadBytes(pBuffer, pOut, 12);
        const s16 wS = static_cast<s16>(LOA_fn_uwReadShort(pBuffer));
        const s16 wT = static_cast<s16>(LOA_fn_uwReadShort(pBuffer));
        PutWord(pOut + 12, GDRV_fn_ulPackCoordinatePair(wS * 0.0009765625f, wT * 0.0009765625f));
        // These two words land where the packed skinned layouts have blend weights (16) and blend
        // indices (20).
        PutWord(pOut + 16, LOA_fn_ulReadInt(pBuffer));
        PutWord(pOut + 20, LOA_fn_ulReadInt(pBuffer));
    } else {
        LOA_fn_vReadBytes(pBuffer, pOut, 24);
    }
}

// Turns one 32-byte file record into one vertex of 32 bytes, or of 40 when the device does not
// take DEC3N. The caller must step pOut by the matching stride.
void ReadPackedRecord(LOA_st_LoadBuffer* pBuffer, u32 ulFlags, bool bDec3N, u8* pOut)
{
    ReadPackedHead(pBuffer, ulFlags, pOut);
    const u32 ulNormal = LOA_fn_ulReadInt(pBuffer);
    const u32 ulTangent = LOA_fn_ulReadInt(pBuffer);
    // The device reads the packed words itself, so they are stored unchanged.
    if (bDec3N) {
        PutWord(pOut + 24, ulNormal);
        PutWord(pOut + 28, ulTangent);
        return;
    }
    s16 aw[4];
    // Each word grows to four shorts: the normal fills bytes 24 to 31 and the tangent 32 to 39, as
    // the SHORT4N layouts declare.
    GDRV_fn_vWidenPackedWord(ulNormal, aw);
    std::memcpy(pOut + 24, aw, 8);
    GDRV_fn_vWidenPackedWord(ulTangent, aw);
    std::memcpy(pOut + 32, aw, 8);
}

// Takes 64 bytes from the buffer and writes 64 on either path. Without a real colour the file has
// a second coordinate pair of two floats, which is squeezed into the four bytes of COLOR0; the
// fields behind it therefore move.
void ReadSkinnedFloatRecord(LOA_st_LoadBuffer* pBuffer, u32 ulFlags, u8* pOut)
{
    if (ulFlags & GDRV_C_ulMeshRealColour) {
        LOA_fn_vReadBytes(pBuffer, pOut, 64);
    } else {
        // Bytes 24 to 27 and 60 to 63 belong to no element of this layout and are not written
        // below, so they are cleared here.
        std::memset(pOut, 0, 64);
        LOA_fn_vReadBytes(pBuffer, pOut, 12);
        PutWord(pOut + 12, LOA_fn_ulReadInt(pBuffer));
        PutWord(pOut + 16, LOA_fn_ulReadInt(pBuffer));
        const f32 fU = LOA_fn_fReadFloat(pBuffer);
        const f32 fV = LOA_fn_fReadFloat(pBuffer);
        PutWord(pOut + 20, GDRV_fn_ulPackCoordinatePair(fU, fV));
        // The four bytes are stored in reverse: the first one read goes to 31, the last to 28. The
        // next loop does the same for the blend indices at 32 to 35.
        for (u32 i = 0; i < 4; ++i)
            pOut[31 - i] = LOA_fn_ucReadByte(pBuffer);
        for (u32 i = 0; i < 4; ++i)
            pOut[35 - i] = LOA_fn_ucReadByte(pBuffer);
        LOA_fn_vReadBytes(pBuffer, pOut + 36, 24);
        // Skips the last word of the file record: 12 + 8 + 8 + 4 + 4 + 24 + 4 = 64. Without it the
        // next record would be read four bytes early.
        LOA_fn_ulReadInt(pBuffer);
    }
    // Three weights and indices at most reach the shader.
    pOut[31] = 0;
    // Bytes 31 and 35 are the w components of the weights and the indices. On the reordered path
    // they held the first file byte of each group.
    pOut[35] = 0;
}

// ---- declarations ----

D3DVERTEXELEMENT9 Element(u8 ucStream, u16 uwOffset, D3DDECLTYPE eType, D3DDECLUSAGE eUsage, u8 ucIndex = 0)
{
    return D3DVERTEXELEMENT9{ucStream, uwOffset, static_cast<u8>(eType), D3DDECLMETHOD_DEFAULT,
                             static_cast<u8>(eUsage), ucIndex};
}

// One mesh layout and its index in the driver's declaration table. Every layout below fills seven
// of the nine elements and ends with end markers, so the array can be handed to the device as it
// stands.
struct Layout {
    u8 m_ucCode;
    D3DVERTEXELEMENT9 m_astElements[9];
};

// The nine mesh layouts (the declaration end is added when they are made).
const Layout* Layouts(u32* pulCount)
{
    using E = D3DVERTEXELEMENT9;
    constexpr E kEnd = D3DDECL_END();
    // Within a packed family the DEC3N and SHORT4N layouts agree up to byte 24 and differ only in
    // normal and tangent. The readers, ColourOffset, Coordinate and
    // GDRV_fn_pstExpandCompressedMesh use these offsets as plain numbers, so an offset changed
    // here has to change there too.
    static const Layout kLayouts[] = {
        {GDRV_C_ucFormatFloat,
         {Element(0, 0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION), Element(0, 12, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, 0),
          Element(0, 20, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, 1), Element(0, 28, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, 2),
          Element(0, 36, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0), Element(0, 40, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL),
          Element(0, 52, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_TANGENT), kEnd, kEnd}},
        {GDRV_C_ucFormatPackedDec3N,
         {Element(0, 0, D3DDECLTYPE_SHORT4, D3DDECLUSAGE_POSITION), Element(0, 8, D3DDECLTYPE_SHORT2, D3DDECLUSAGE_TEXCOORD, 0),
          Element(0, 12, D3DDECLTYPE_SHORT2, D3DDECLUSAGE_TEXCOORD, 1), Element(0, 16, D3DDECLTYPE_SHORT2, D3DDECLUSAGE_TEXCOORD, 2),
          Element(0, 20, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0), Element(0, 24, D3DDECLTYPE_DEC3N, D3DDECLUSAGE_NORMAL),
          Element(0, 28, D3DDECLTYPE_DEC3N, D3DDECLUSAGE_TANGENT), kEnd, kEnd}},
        {GDRV_C_ucFormatPackedShort,
         {Element(0, 0, D3DDECLTYPE_SHORT4, D3DDECLUSAGE_POSITION), Element(0, 8, D3DDECLTYPE_SHORT2, D3DDECLUSAGE_TEXCOORD, 0),
          Element(0, 12, D3DDECLTYPE_SHORT2, D3DDECLUSAGE_TEXCOORD, 1), Element(0, 16, D3DDECLTYPE_SHORT2, D3DDECLUSAGE_TEXCOORD, 2),
          Element(0, 20, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0), Element(0, 24, D3DDECLTYPE_SHORT4N, D3DDECLUSAGE_NORMAL),
          Element(0, 32, D3DDECLTYPE_SHORT4N, D3DDECLUSAGE_TANGENT), kEnd, kEnd}},
        {GDRV_C_ucFormatColour2Float,
         {Element(0, 0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION), Element(0, 12, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, 0),
          Element(0, 20, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, 1), Element(0, 28, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 1),
          Element(0, 36, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0), Element(0, 40, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL),
          Element(0, 52, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_TANGENT), kEnd, kEnd}},
        {GDRV_C_ucFormatColour2Dec3N,
         {Element(0, 0, D3DDECLTYPE_SHORT4, D3DDECLUSAGE_POSITION), Element(0, 8, D3DDECLTYPE_SHORT2, D3DDECLUSAGE_TEXCOORD, 0),
          Element(0, 12, D3DDECLTYPE_SHORT2, D3DDECLUSAGE_TEXCOORD, 1), Element(0, 16, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 1),
          Element(0, 20, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0), Element(0, 24, D3DDECLTYPE_DEC3N, D3DDECLUSAGE_NORMAL),
          Element(0, 28, D3DDECLTYPE_DEC3N, D3DDECLUSAGE_TANGENT), kEnd, kEnd}},
        {GDRV_C_ucFormatColour2Short,
         {Element(0, 0, D3DDECLTYPE_SHORT4, D3DDECLUSAGE_POSITION), Element(0, 8, D3DDECLTYPE_SHORT2, D3DDECLUSAGE_TEXCOORD, 0),
          Element(0, 12, D3DDECLTYPE_SHORT2, D3DDECLUSAGE_TEXCOORD, 1), Element(0, 16, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 1),
          Element(0, 20, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0), Element(0, 24, D3DDECLTYPE_SHORT4N, D3DDECLUSAGE_NORMAL),
          Element(0, 32, D3DDECLTYPE_SHORT4N, D3DDECLUSAGE_TANGENT), kEnd, kEnd}},
        {GDRV_C_ucFormatSkinnedFloat,
         {Element(0, 0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION), Element(0, 12, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, 0),
          Element(0, 20, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0),
          Element(0, 28, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_BLENDWEIGHT),
          Element(0, 32, D3DDECLTYPE_UBYTE4, D3DDECLUSAGE_BLENDINDICES), Element(0, 36, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL),
          Element(0, 48, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_TANGENT), kEnd, kEnd}},
        {GDRV_C_ucFormatSkinnedDec3N,
         {Element(0, 0, D3DDECLTYPE_SHORT4, D3DDECLUSAGE_POSITION), Element(0, 8, D3DDECLTYPE_SHORT2, D3DDECLUSAGE_TEXCOORD, 0),
          Element(0, 12, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0),
          Element(0, 16, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_BLENDWEIGHT),
          Element(0, 20, D3DDECLTYPE_UBYTE4, D3DDECLUSAGE_BLENDINDICES), Element(0, 24, D3DDECLTYPE_DEC3N, D3DDECLUSAGE_NORMAL),
          Element(0, 28, D3DDECLTYPE_DEC3N, D3DDECLUSAGE_TANGENT), kEnd, kEnd}},
        {GDRV_C_ucFormatSkinnedShort,
         {Element(0, 0, D3DDECLTYPE_SHORT4, D3DDECLUSAGE_POSITION), Element(0, 8, D3DDECLTYPE_SHORT2, D3DDECLUSAGE_TEXCOORD, 0),
          Element(0, 12, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0),
          Element(0, 16, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_BLENDWEIGHT),
          Element(0, 20, D3DDECLTYPE_UBYTE4, D3DDECLUSAGE_BLENDINDICES), Element(0, 24, D3DDECLTYPE_SHORT4N, D3DDECLUSAGE_NORMAL),
          Element(0, 32, D3DDECLTYPE_SHORT4N, D3DDECLUSAGE_TANGENT), kEnd, kEnd}},
    };
    *pulCount = sizeof kLayouts / sizeof kLayouts[0];
    return kLayouts;
}

// Fills one slot of the driver's table; an entry beyond the table is ignored.
void MakeDeclaration(GDRV_cl_Driver* poDriver, u32 ulEntry, const D3DVERTEXELEMENT9* pstElements)
{
    if (ulEntry >= poDriver->m_uwDeclarationCount)
        return;
    IDirect3DVertexDeclaration9*& pSlot = poDriver->m_ppDeclarations[ulEntry];
    // The old declaration is released first, so making the set again leaks none. If the creation
    // below fails, the slot stays null.
    if (pSlot) {
        pSlot->Release();
        pSlot = nullptr;
    }
    IDirect3DVertexDeclaration9* pDeclaration = nullptr;
    if (SUCCEEDED(poDriver->m_pDevice->CreateVertexDeclaration(pstElements, &pDeclaration)))
        pSlot = pDeclaration;
}

}  // namespace

f32 GDRV_fn_fDecompressK1()
{
    // The bits are the float 2^-30 * (1 + 2^-14), very nearly 1 / (32767 * 32767). With a packed
    // component and its scale both at 32767, GDRV_fn_vDecodePosition thus moves one half extent
    // from the centre. Giving the bits fixes the value exactly.
    return std::bit_cast<f32>(u32(0x30800200));
}

bool GDRV_fn_bDeviceTakesDec3N()
{
    // False without a driver. The readers and the format choice both ask this, and they must get
    // the same answer for a mesh, or its stride would not fit the records written.
    return GDRV_g_poDriver && (GDRV_g_poDriver->m_ulCapsFlags & GDRV_C_ulCapsDec3N);
}

// Sets layout code and stride together from the mesh flags and the device's DEC3N support.
// GDRV_fn_pstExpandCompressedMesh calls it a second time, after it has cleared the compressed
// flag.
void GDRV_fn_pstSelectMeshVertexFormat(GDRV_st_Mesh* pstMesh)
{
    const u32 ulFlags = pstMesh->m_ulFlags;
    const bool bCompressed = (ulFlags & GDRV_C_ulMeshCompressed) != 0;
    const bool bDec3N = GDRV_fn_bDeviceTakesDec3N();
    u8 ucBase;
    // Skinning is tested first, so a mesh with both flags gets the skinned layout, which has no
    // COLOR1.
    if (ulFlags & GDRV_C_ulMeshSkinned)
        ucBase = GDRV_C_ucFormatSkinnedFloat;
    else if (ulFlags & GDRV_C_ulMeshSecondColour)
        ucBase = GDRV_C_ucFormatColour2Float;
    else
        ucBase = GDRV_C_ucFormatFloat;
    if (!bCompressed) {
        pstMesh->m_ucVertexFormat = ucBase;
        pstMesh->m_ucStride = GDRV_C_ucFloatStride;
        return;
    }
    // The packed pair of each family sits 6 (skinned, second colour) or 5
    // codes after its float layout, DEC3N first.
    const u8 ucPacked = ucBase == GDRV_C_ucFormatFloat ? GDRV_C_ucFormatPackedDec3N : u8(ucBase + 6);
    // From the DEC3N code the widened one is 5 further in the plain family and 6 in the others: a
    // skinned mesh gets ucBase + 6 with DEC3N and ucBase + 12 without. The layout codes must keep
    // these distances.
    pstMesh->m_ucVertexFormat = bDec3N ? ucPacked : u8(ucPacked + (ucBase == GDRV_C_ucFormatFloat ? 5 : 6));
    pstMesh->m_ucStride = bDec3N ? GDRV_C_ucPackedStride : GDRV_C_ucWidenedStride;
}

void GDRV_fn_vCreateVertexDeclarations()
{
    GDRV_cl_Driver* poDriver = GDRV_g_poDriver;
    if (!poDriver || !poDriver->m_pDevice)
        return;
    // Comes before the first MakeDeclaration, which drops entries not below the table's count.
    poDriver->vResizeComArray(GDRV_C_ulDeclarationCount);
    u32 ulCount = 0;
    const Layout* pstLayouts = Layouts(&ulCount);
    for (u32 i = 0; i < ulCount; ++i) {
        const Layout& stLayout = pstLayouts[i];
        MakeDeclaration(poDriver, stLayout.m_ucCode, stLayout.m_astElements);
        // The twin reads COLOR0 from stream 1 (per-instance or per-object colours).
        D3DVERTEXELEMENT9 astTwin[9];
        // Changes are made on a copy, since the table is shared and constant. The twin takes the
        // next code, so the code after each mesh layout must stay free for it.
        std::memcpy(astTwin, stLayout.m_astElements, sizeof astTwin);
        for (D3DVERTEXELEMENT9& st : astTwin)
            if (st.Stream == 0 && st.Usage == D3DDECLUSAGE_COLOR && st.UsageIndex == 0) {
                // Only COLOR0 moves: COLOR1 has usage index 1, and the end markers carry stream
                // 0xFF, so neither matches. The colour stream holds nothing else, hence offset 0.
                st.Stream = 1;
                st.Offset = 0;
            }
        MakeDeclaration(poDriver, stLayout.m_ucCode + 1u, astTwin);
    }
    const D3DVERTEXELEMENT9 astPosition[] = {Element(0, 0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION), D3DDECL_END()};
    MakeDeclaration(poDriver, GDRV_C_ucFormatPosition, astPosition);
    // Without these the loading screen's, the busy icon's and the rasters'
    // draws would be refused for want of a declaration.
    const D3DVERTEXELEMENT9 astImage[] = {Element(0, 0, D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITION),
                                          Element(0, 16, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, 0), D3DDECL_END()};
    MakeDeclaration(poDriver, GDRV_C_ucFormatImageQuad, astImage);
    // POSITIONT marks positions already in screen space, which skip the vertex transform, unlike
    // the image quad's POSITION above.
    const D3DVERTEXELEMENT9 astBusyIcon[] = {Element(0, 0, D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITIONT),
                                             Element(0, 16, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0),
                                             Element(0, 20, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, 0), D3DDECL_END()};
    MakeDeclaration(poDriver, GDRV_C_ucFormatBusyIconQuad, astBusyIcon);
    const D3DVERTEXELEMENT9 astOverlay[] = {Element(0, 0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION),
                                            Element(0, 12, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0), D3DDECL_END()};
    MakeDeclaration(poDriver, GDRV_C_ucFormatOverlay, astOverlay);
}

u32 GDRV_fn_ulFileVertexSize(u32 ulFlags)
{
    // The size in the file, not in memory: a compressed record of 32 bytes can grow to 40 when it
    // is read.
    return (ulFlags & GDRV_C_ulMeshCompressed) ? 32 : 64;
}

// Reads ulCount file records into the layout that GDRV_fn_pstSelectMeshVertexFormat picks for the
// same flags. pOut must have room for ulCount times that layout's stride, which can be more than
// the bytes read.
void GDRV_fn_vReadVertices(LOA_st_LoadBuffer* pBuffer, u32 ulFlags, u8* pOut, u32 ulCount)
{
    const bool bDec3N = GDRV_fn_bDeviceTakesDec3N();
    if (ulFlags & GDRV_C_ulMeshCompressed) {
        // An unskinned record is already in the DEC3N layout, so all of them go over in one copy.
        // Skinned ones take the loop because their COLOR0 may need packing.
        if (bDec3N && !(ulFlags & GDRV_C_ulMeshSkinned)) {
            LOA_fn_vReadBytes(pBuffer, pOut, ulCount * 32);
            return;
        }
        const u32 ulStride = bDec3N ? GDRV_C_ucPackedStride : GDRV_C_ucWidenedStride;
        for (u32 i = 0; i < ulCount; ++i)
            ReadPackedRecord(pBuffer, ulFlags, bDec3N, pOut + i * ulStride);
        return;
    }
    if (ulFlags & GDRV_C_ulMeshSkinned) {
        for (u32 i = 0; i < ulCount; ++i)
            ReadSkinnedFloatRecord(pBuffer, ulFlags, pOut + i * 64);
        return;
    }
    // Unskinned float records have the same 64 bytes in the file and in memory.
    LOA_fn_vReadBytes(pBuffer, pOut, ulCount * 64);
}

// Each coordinate is wrapped into [0, 1], reduced to a byte and stored twice. Read as a D3DCOLOR,
// alpha and green hold U while red and blue hold V: U 1.0 with V 0.0 gives 0xFF00FF00.
u32 GDRV_fn_ulPackCoordinatePair(f32 fU, f32 fV)
{
    const u32 ulA = static_cast<u32>(Trov::FloatToInt<s32>(Wrap(fU) * 255.0f)) & 0xFF;
    const u32 ulB = static_cast<u32>(Trov::FloatToInt<s32>(Wrap(fV) * 255.0f)) & 0xFF;
    return ulA << 24 | ulB << 16 | ulA << 8 | ulB;
}

void GDRV_fn_vWidenPackedWord(u32 ulPacked, s16* pwOut)
{
    // Rescales a 10-bit field from a full scale of 511 to the 32767 of SHORT4N: 511 gives 32767
    // and -511 gives -32767.
    constexpr f32 kInverse = 1.0f / 511.0f;
    for (u32 i = 0; i < 3; ++i) {
        const f32 f = static_cast<f32>(Field(ulPacked, 10 * i)) * kInverse * 32767.0f;
        // The cast drops the fraction towards zero: a field of 1 is 64.12 and is stored as 64, a
        // field of -1 as -64.
        pwOut[i] = static_cast<s16>(static_cast<s32>(f));
    }
    // The word's top two bits are not carried over; the fourth short is just filled.
    pwOut[3] = 0;
}

// Expects a DEC3N record, where the normal is the word at byte 24. A field of 511 gives 1.0.
void GDRV_fn_vDecodePackedNormal(const u8* pucRecord, f32* pfOut)
{
    const u32 ulPacked = Word(pucRecord + 24);
    for (u32 i = 0; i < 3; ++i)
        pfOut[i] = static_cast<f32>(Field(ulPacked, 10 * i)) / 511.0f;
}

// Must precede each use of GDRV_fn_vDecodePosition. A box from (0, 0, 0) to (4, 2, 10) gives the
// centre (2, 1, 5) and a half extent of 5, from its longest side.
void GDRV_fn_vSetDecompressFrame(const GDRV_st_Mesh* pstMesh)
{
    // Starts at zero, so a box with no positive side gives a half extent of 0 and every packed
    // position falls on the centre.
    f32 fLargest = 0.0f;
    for (u32 i = 0; i < 3; ++i) {
        s_afCentre[i] = (pstMesh->m_afBoxMin[i] + pstMesh->m_afBoxMax[i]) * 0.5f;
        const f32 fSide = pstMesh->m_afBoxMax[i] - pstMesh->m_afBoxMin[i];
        if (fSide > fLargest)
            fLargest = fSide;
    }
    s_fHalfExtent = 0.5f * fLargest;
}

void GDRV_fn_vDecodePosition(const s16* pwPacked, f32* pfOut)
{
    // The fourth short is a scale of the vertex's own, applied to all three axes. With half extent
    // 5, a scale of 32767 and a component of 16384, the offset is about 0.5 * 5 = 2.5 from the
    // centre.
    const f32 fK = static_cast<f32>(pwPacked[3]) * s_fHalfExtent * GDRV_fn_fDecompressK1();
    for (u32 i = 0; i < 3; ++i)
        pfOut[i] = static_cast<f32>(pwPacked[i]) * fK + s_afCentre[i];
}

void GDRV_fn_vDecompressMeshPositions(f32* pfBox, GDRV_st_Mesh* pstMesh)
{
    // The box from -0.5 to 0.5 is what the caller gets when there is nothing to measure or the
    // buffer cannot be locked.
    for (u32 i = 0; i < 3; ++i) {
        pfBox[i] = -0.5f;
        pfBox[3 + i] = 0.5f;
    }
    if (!pstMesh || !pstMesh->m_pstVertexBuffer || !pstMesh->m_ucStride)
        return;
    // Up to the end of the sub-mesh that starts last (the last of equals).
    u32 ulScan = 0;
    u32 ulLargestFirst = 0;
    for (u32 i = 0; i < pstMesh->m_ucSubMeshCount; ++i) {
        const GDRV_st_SubMesh& st = pstMesh->m_astSubMeshes[i];
        // Sub-meshes starting at 0 with 100 vertices and at 80 with 40 give a scan of 80 + 40 =
        // 120 vertices, counted from vertex 0.
        if (i == 0 || st.m_uwMinVertex >= ulLargestFirst) {
            ulLargestFirst = st.m_uwMinVertex;
            ulScan = u32(st.m_uwMinVertex) + st.m_uwVertexCount;
        }
    }
    // Never past the buffer.
    const u32 ulInBuffer = pstMesh->m_pstVertexBuffer->m_ulSize / pstMesh->m_ucStride;
    if (ulScan > ulInBuffer)
        ulScan = ulInBuffer;
    void* pData = nullptr;
    if (ulScan == 0 || !GDRV_fn_bLockBuffer(pstMesh->m_pstVertexBuffer, &pData, 0, 0, 0))
        return;
    // The frame comes from the box stored in the mesh, whereas the result goes to pfBox and tells
    // where the decoded vertices really lie.
    GDRV_fn_vSetDecompressFrame(pstMesh);
    const auto* pucData = static_cast<const u8*>(pData);
    for (u32 v = 0; v < ulScan; ++v) {
        f32 af[3];
        Position(pucData + v * pstMesh->m_ucStride, pstMesh->m_ucVertexFormat, af);
        for (u32 i = 0; i < 3; ++i) {
            // The first vertex replaces the default box; otherwise a mesh that lies away from the
            // origin would have the default's corners in its bounds.
            if (v == 0 || af[i] < pfBox[i])
                pfBox[i] = af[i];
            if (v == 0 || af[i] > pfBox[3 + i])
                pfBox[3 + i] = af[i];
        }
    }
    static_cast<IDirect3DVertexBuffer9*>(pstMesh->m_pstVertexBuffer->m_pBuffer)->Unlock();
}

s32 GDRV_fn_lDecompressRegister()
{
    // Negative when the constant map gives no register.
    return GDRV_g_alVertexConstantMap[kDecompressSlot];
}

void GDRV_fn_vSetMeshDecompressConstants(const GDRV_st_Mesh* pstMesh)
{
    // Float records are 64 bytes and hold plain positions, so they need no constants.
    if (!pstMesh || pstMesh->m_ucStride > 63 || !GDRV_g_poDriver)
        return;
    // A level without the register has no shader that reads it: its
    // compressed meshes were expanded to floats when they loaded.
    const s32 lRegister = GDRV_fn_lDecompressRegister();
    if (lRegister < 0)
        return;
    GDRV_fn_vSetDecompressFrame(pstMesh);
    // The shaders scale by the same factor as the CPU decode: the box, which
    // the CPU decode built, is where the mesh must draw.
    const f32 af[4] = {s_afCentre[0], s_afCentre[1], s_afCentre[2], s_fHalfExtent * GDRV_fn_fDecompressK1()};
    // One register holds it all: the centre in x, y and z, the scale in w. The vertex's own fourth
    // short is still to be multiplied in.
    GDRV_fn_vSetVertexShaderConstants(static_cast<u32>(lRegister), af, 1);
}

// Copies the triangles of the first sub-mesh into a list the CPU can read and returns their
// number. It returns 0 when it makes no list, which includes a mesh that already has one.
s32 GDRV_fn_lExpandMeshToCpu(GDRV_st_Mesh* pstMesh)
{
    if (!pstMesh || pstMesh->m_stSurface.m_astTriangles || !pstMesh->m_pstVertexBuffer ||
        !pstMesh->m_pstIndexBuffer || (pstMesh->m_ulFlags & GDRV_C_ulMeshSkinned) || !pstMesh->m_ucSubMeshCount ||
        !pstMesh->m_ucStride)
        return 0;
    const GDRV_st_SubMesh& stFirst = pstMesh->m_astSubMeshes[0];
    // Only a triangle list has three indices of its own for each triangle, as the loop below
    // assumes.
    if (stFirst.m_ucPrimitiveType != GDRV_C_ucTriangleList || stFirst.m_uwPrimitiveCount == 0)
        return 0;
    const u32 ulTriangles = stFirst.m_uwPrimitiveCount;
    const u32 ulIndexCount = pstMesh->m_pstIndexBuffer->m_ulCapacity;
    const u32 ulVertexCount = pstMesh->m_pstVertexBuffer->m_ulSize / pstMesh->m_ucStride;
    // Indices beyond the buffer, or naming a vertex beyond it, give no list.
    if (u32(stFirst.m_uwStartIndex) + 3 * ulTriangles > ulIndexCount)
        return 0;
    auto* pstTriangles =
        static_cast<GDRV_st_MeshTriangle*>(ENG_fn_pAlignedAlloc16(ulTriangles * u32(sizeof(GDRV_st_MeshTriangle))));
    if (!pstTriangles)
        return 0;
    // Position writes three floats of each group of four, so the fourth stays at this zero.
    std::memset(pstTriangles, 0, ulTriangles * sizeof(GDRV_st_MeshTriangle));
    void* pVertices = nullptr;
    void* pIndices = nullptr;
    bool bWhole = GDRV_fn_bLockBuffer(pstMesh->m_pstVertexBuffer, &pVertices, 0, 0, GDRV_C_ulLockReadOnly);
    // From here both locks are held or neither is: when the index buffer fails, the vertex lock is
    // given back at once.
    if (bWhole && !GDRV_fn_bLockBuffer(pstMesh->m_pstIndexBuffer, &pIndices, 0, 0, GDRV_C_ulLockReadOnly)) {
        static_cast<IDirect3DVertexBuffer9*>(pstMesh->m_pstVertexBuffer->m_pBuffer)->Unlock();
        bWhole = false;
    }
    if (!bWhole) {
        ENG_fn_vAlignedFree16(pstTriangles);
        return 0;
    }
    GDRV_fn_vSetDecompressFrame(pstMesh);
    const auto* pucVertices = static_cast<const u8*>(pVertices);
    // Indices are 16 bits wide, hence two bytes for each one skipped.
    const auto* pucIndices = static_cast<const u8*>(pIndices) + 2u * stFirst.m_uwStartIndex;
    const u8 ucFormat = pstMesh->m_ucVertexFormat;
    const u32 ulColour = ColourOffset(ucFormat);
    for (u32 t = 0; t < ulTriangles && bWhole; ++t) {
        GDRV_st_MeshTriangle& st = pstTriangles[t];
        for (u32 c = 0; c < 3; ++c) {
            u16 uwIndex;
            std::memcpy(&uwIndex, pucIndices + 2 * (3 * t + c), 2);
            // Clearing bWhole ends the outer loop as well. The code then still passes both unlocks
            // before the unfinished list is freed.
            if (uwIndex >= ulVertexCount) {
                bWhole = false;
                break;
            }
            const u8* pucRecord = pucVertices + u32(uwIndex) * pstMesh->m_ucStride;
            Position(pucRecord, ucFormat, &st.m_afPositions[4 * c]);
            const u32 ulRgba = Word(pucRecord + ulColour);
            // A D3DCOLOR word is alpha, red, green, blue from the top byte down, while the list
            // stores red, green, blue, alpha. The factor is about 1/255: 0xFF800000 gives red
            // 0.502, green and blue 0 and alpha 1.
            st.m_afColours[4 * c + 0] = ((ulRgba >> 16) & 0xFF) * 0.003921569f;
            st.m_afColours[4 * c + 1] = ((ulRgba >> 8) & 0xFF) * 0.003921569f;
            st.m_afColours[4 * c + 2] = (ulRgba & 0xFF) * 0.003921569f;
            st.m_afColours[4 * c + 3] = ((ulRgba >> 24) & 0xFF) * 0.003921569f;
            Coordinate(pucRecord, ucFormat, &st.m_afCoordinates[2 * c]);
        }
    }
    static_cast<IDirect3DIndexBuffer9*>(pstMesh->m_pstIndexBuffer->m_pBuffer)->Unlock();
    static_cast<IDirect3DVertexBuffer9*>(pstMesh->m_pstVertexBuffer->m_pBuffer)->Unlock();
    if (!bWhole) {
        ENG_fn_vAlignedFree16(pstTriangles);
        return 0;
    }
    // The mesh gets the list only once it is complete, so no one can find a partly filled one
    // there.
    pstMesh->m_stSurface.m_astTriangles = pstTriangles;
    pstMesh->m_stSurface.m_ulTriangleCount = ulTriangles;
    return static_cast<s32>(ulTriangles);
}

// Rewrites a packed vertex buffer as 64-byte float records. A mesh with nothing to expand comes
// back as it is; null means failure, and the mesh then still has its old buffer, flags and format.
GDRV_st_Mesh* GDRV_fn_pstExpandCompressedMesh(GDRV_st_Mesh* pstMesh)
{
    if (!pstMesh || !(pstMesh->m_ulFlags & GDRV_C_ulMeshCompressed) || !pstMesh->m_pstVertexBuffer ||
        !IsPacked(pstMesh->m_ucVertexFormat))
        return pstMesh;
    const u32 ulCount = pstMesh->m_uwVertexCount;
    const u8 ucFormat = pstMesh->m_ucVertexFormat;
    const u8 ucStride = pstMesh->m_ucStride;
    // The product is taken in 64 bits so that it cannot wrap and pass the test against the buffer
    // size.
    if (ulCount == 0 || u64(ulCount) * ucStride > pstMesh->m_pstVertexBuffer->m_ulSize)
        return nullptr;
    GDRV_st_Buffer* pstNew = nullptr;
    GDRV_fn_vCreateVertexBuffer(ulCount * 64, &pstNew);
    if (!pstNew)
        return nullptr;
    void* pOld = nullptr;
    void* pOut = nullptr;
    if (!GDRV_fn_bLockBuffer(pstMesh->m_pstVertexBuffer, &pOld, 0, 0, GDRV_C_ulLockReadOnly)) {
        GDRV_fn_vReleaseBuffer(pstNew);
        return nullptr;
    }
    if (!GDRV_fn_bLockBuffer(pstNew, &pOut, 0, 0, 0)) {
        // Undoes both earlier steps: the old buffer's lock and the new buffer.
        static_cast<IDirect3DVertexBuffer9*>(pstMesh->m_pstVertexBuffer->m_pBuffer)->Unlock();
        GDRV_fn_vReleaseBuffer(pstNew);
        return nullptr;
    }
    // Position below decodes against this frame.
    GDRV_fn_vSetDecompressFrame(pstMesh);
    const bool bDec3N = IsDec3N(ucFormat);
    const bool bSkinned = ucFormat == GDRV_C_ucFormatSkinnedDec3N || ucFormat == GDRV_C_ucFormatSkinnedShort;
    const bool bColour2 = ucFormat == GDRV_C_ucFormatColour2Dec3N || ucFormat == GDRV_C_ucFormatColour2Short;
    for (u32 v = 0; v < ulCount; ++v) {
        const u8* pucIn = static_cast<const u8*>(pOld) + v * ucStride;
        u8* pucOut = static_cast<u8*>(pOut) + v * 64;
        // Clears the bytes that the float layout does not declare, such as 24 to 27 of a skinned
        // record.
        std::memset(pucOut, 0, 64);
        f32 afPosition[3];
        Position(pucIn, ucFormat, afPosition);
        for (u32 i = 0; i < 3; ++i)
            PutFloat(pucOut + 4 * i, afPosition[i]);
        // Normal and tangent as three floats each.
        f32 afNormals[6];
        // Word 0 is the normal and word 1 the tangent, at bytes 24 and 28. In the widened layouts
        // they stand at 24 and 32 instead, eight bytes apart.
        if (bDec3N) {
            for (u32 w = 0; w < 2; ++w)
                for (u32 i = 0; i < 3; ++i)
                    afNormals[3 * w + i] = static_cast<f32>(Field(Word(pucIn + 24 + 4 * w), 10 * i)) / 511.0f;
        } else {
            // SHORT4N values: full scale is 32767.
            for (u32 w = 0; w < 2; ++w)
                for (u32 i = 0; i < 3; ++i)
                    afNormals[3 * w + i] = static_cast<f32>(Short(pucIn + 24 + 8 * w + 2 * i)) / 32767.0f;
        }
        // The tangent follows twelve bytes behind the normal, at 48 or 52, as the float layouts
        // declare.
        const u32 ulNormalAt = bSkinned ? 36 : 40;
        for (u32 i = 0; i < 6; ++i)
            PutFloat(pucOut + ulNormalAt + 4 * i, afNormals[i]);
        // The number of coordinate pairs in the family. They lie next to each other from byte 8
        // when packed and from byte 12 as floats, so one loop converts them: the second U goes
        // from byte 12 to byte 20.
        const u32 ulCoordinates = bSkinned ? 1 : bColour2 ? 2 : 3;
        for (u32 i = 0; i < 2 * ulCoordinates; ++i)
            PutFloat(pucOut + 12 + 4 * i, Short(pucIn + 8 + 2 * i) * 0.0009765625f);
        if (bSkinned) {
            // Colour, blend weights and blend indices have the same form in both layouts and only
            // change place.
            PutWord(pucOut + 20, Word(pucIn + 12));
            PutWord(pucOut + 28, Word(pucIn + 16));
            PutWord(pucOut + 32, Word(pucIn + 20));
        } else {
            // In this family bytes 16 to 19 are COLOR1 and no third coordinate pair, so they are
            // copied as a word and not scaled.
            if (bColour2)
                PutWord(pucOut + 28, Word(pucIn + 16));
            PutWord(pucOut + 36, Word(pucIn + 20));
        }
    }
    static_cast<IDirect3DVertexBuffer9*>(pstNew->m_pBuffer)->Unlock();
    static_cast<IDirect3DVertexBuffer9*>(pstMesh->m_pstVertexBuffer->m_pBuffer)->Unlock();
    // The old buffer goes only now, when every vertex is converted and both locks are released.
    GDRV_fn_vReleaseBuffer(pstMesh->m_pstVertexBuffer);
    pstMesh->m_pstVertexBuffer = pstNew;
    // Must be cleared before the format is chosen, or the packed layout and its stride would be
    // picked again for a buffer of floats.
    pstMesh->m_ulFlags &= ~GDRV_C_ulMeshCompressed;
    GDRV_fn_pstSelectMeshVertexFormat(pstMesh);
    return pstMesh;
}

// Bits 2 to 4 of byte 2 select the size: 1 to 4 give 8, 16, 24 or 32. For any other value byte 3
// counts units of 16, so a byte 3 of 5 gives 80. The entry needs four readable bytes.
s32 GDRV_fn_lGetPackedEntrySize(const u8* pucEntry)
{
    switch (pucEntry[2] & 0x1C) {
    case 0x04:
        return 8;
    case 0x08:
        return 16;
    case 0x0C:
        return 24;
    case 0x10:
        return 32;
    default:
        return 16 * pucEntry[3];
    }
}
