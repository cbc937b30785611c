// The renderer's 84 vertex declarations, held in the driver's object array
// and addressed by index wherever geometry is drawn.
#include "engine/graphicdxkit/render/ren_render.h"

#include "engine/graphicdxkit/gdrv_driver.h"

#include <vector>

namespace {

using Elements = std::vector<D3DVERTEXELEMENT9>;

// Builds one element with the default method, narrowing the enumerators to the bytes the structure
// stores. For example E(0, 12, F2, TC, 1) reads two floats at byte 12 of stream 0 as TEXCOORD1.
D3DVERTEXELEMENT9 E(u8 ucStream, u16 uwOffset, D3DDECLTYPE eType, D3DDECLUSAGE eUsage, u8 ucIndex = 0)
{
    return D3DVERTEXELEMENT9{ucStream, uwOffset, static_cast<u8>(eType), D3DDECLMETHOD_DEFAULT, static_cast<u8>(eUsage),
                             ucIndex};
}

constexpr auto F2 = D3DDECLTYPE_FLOAT2;
constexpr auto F3 = D3DDECLTYPE_FLOAT3;
constexpr auto F4 = D3DDECLTYPE_FLOAT4;
constexpr auto COL = D3DDECLTYPE_D3DCOLOR;
constexpr auto S2 = D3DDECLTYPE_SHORT2;
constexpr auto S4 = D3DDECLTYPE_SHORT4;
constexpr auto UB4 = D3DDECLTYPE_UBYTE4;
constexpr auto POS = D3DDECLUSAGE_POSITION;
// POSITIONT marks positions already transformed to screen space, which bypass the vertex shader;
// entries 63 to 71 use it.
constexpr auto POST = D3DDECLUSAGE_POSITIONT;
constexpr auto TC = D3DDECLUSAGE_TEXCOORD;
constexpr auto COLOR = D3DDECLUSAGE_COLOR;
constexpr auto NORMAL = D3DDECLUSAGE_NORMAL;
constexpr auto TANGENT = D3DDECLUSAGE_TANGENT;

void Add(Elements& a, std::initializer_list<D3DVERTEXELEMENT9> l)
{
    // Element by element: GCC 12 reads the inlined range insert into an
    // empty vector as a copy into no room (-Wstringop-overflow) that is none.
    a.reserve(a.size() + l.size());
    for (const D3DVERTEXELEMENT9& st : l)
        a.push_back(st);
}

// The second streams of entries 2, 3 and 4 (0 for none).
void SecondStream(Elements& a, u32 ulKind)
{
    // Kinds 2 and 3 share four SHORT4 coordinates, 32 bytes. Kind 3 appends a UBYTE4 at byte 32,
    // making 36, and kind 4 is a separate layout of 16 bytes. Kinds 0 and 1 add nothing.
    if (ulKind == 2 || ulKind == 3)
        Add(a, {E(1, 0, S4, TC, 3), E(1, 8, S4, TC, 4), E(1, 16, S4, TC, 5), E(1, 24, S4, TC, 6)});
    if (ulKind == 3)
        Add(a, {E(1, 32, UB4, TC, 7)});
    if (ulKind == 4)
        Add(a, {E(1, 0, S4, TC, 3), E(1, 8, UB4, TC, 4), E(1, 12, UB4, TC, 5)});
}

// Entries 0 to 14: the float layout, its packed twins with DEC3N or SHORT4N
// normals; v the variant 0 to 4 (plain, COLOR0 in stream 1, second streams).
Elements Family0(u32 ulPacking, u32 v)
{
    Elements a;
    // Variant 1 reads COLOR0 from the start of stream 1. The colour's place in stream 0 stays as a
    // gap, so the normal and tangent keep their offsets in every variant.
    const u8 ucColourStream = v == 1 ? 1 : 0;
    if (ulPacking == 0) {
        Add(a, {E(0, 0, F3, POS), E(0, 12, F2, TC, 0), E(0, 20, F2, TC, 1), E(0, 28, F2, TC, 2),
                E(ucColourStream, ucColourStream ? 0 : 36, COL, COLOR, 0), E(0, 40, F3, NORMAL), E(0, 52, F3, TANGENT)});
    } else {
        // A DEC3N takes 4 bytes and a SHORT4N takes 8, so the tangent after the normal at 24
        // starts at 28 or 32, and the vertex is 32 or 40 bytes long.
        const auto eNormal = ulPacking == 1 ? D3DDECLTYPE_DEC3N : D3DDECLTYPE_SHORT4N;
        Add(a, {E(0, 0, S4, POS), E(0, 8, S2, TC, 0), E(0, 12, S2, TC, 1), E(0, 16, S2, TC, 2),
                E(ucColourStream, ucColourStream ? 0 : 20, COL, COLOR, 0), E(0, 24, eNormal, NORMAL),
                E(0, ulPacking == 1 ? 28 : 32, eNormal, TANGENT)});
    }
    // The variant number doubles as the stream kind, which works because kinds 0 and 1 add no
    // elements.
    SecondStream(a, v);
    return a;
}

// Entries 15 to 32: TEXCOORD2 replaced by COLOR1; v 0 to 5 (plain, COLOR0 in
// s1, COLOR1 in s2, both, the second streams of 2 and of 3).
Elements Family15(u32 ulPacking, u32 v)
{
    Elements a;
    // Variant 3 satisfies both tests and moves both colours out: COLOR0 to stream 1 and COLOR1 to
    // stream 2, each at offset 0.
    const u8 ucColour0 = (v == 1 || v == 3) ? 1 : 0;
    const u8 ucColour1 = (v == 2 || v == 3) ? 2 : 0;
    if (ulPacking == 0) {
        Add(a, {E(0, 0, F3, POS), E(0, 12, F2, TC, 0), E(0, 20, F2, TC, 1), E(ucColour1, ucColour1 ? 0 : 28, COL, COLOR, 1),
                E(ucColour0, ucColour0 ? 0 : 36, COL, COLOR, 0), E(0, 40, F3, NORMAL), E(0, 52, F3, TANGENT)});
    } else {
        const auto eNormal = ulPacking == 1 ? D3DDECLTYPE_DEC3N : D3DDECLTYPE_SHORT4N;
        Add(a, {E(0, 0, S4, POS), E(0, 8, S2, TC, 0), E(0, 12, S2, TC, 1), E(ucColour1, ucColour1 ? 0 : 16, COL, COLOR, 1),
                E(ucColour0, ucColour0 ? 0 : 20, COL, COLOR, 0), E(0, 24, eNormal, NORMAL),
                E(0, ulPacking == 1 ? 28 : 32, eNormal, TANGENT)});
    }
    // Variants 4 and 5 must be mapped to kinds 2 and 3: passing 4 straight through would select
    // the 16-byte layout instead.
    SecondStream(a, v == 4 ? 2 : v == 5 ? 3 : 0);
    return a;
}

// Entries 34 to 51: skinned; v 0 plain, 1 to 4 with 2, 4, 6, 8 extra
// streams of one FLOAT3 coordinate each (TEXCOORD3 upward), 5 COLOR1 in s1.
Elements FamilySkinned(u32 ulPacking, u32 v)
{
    Elements a;
    // In the float form bytes 24 to 27 are not read: the colour ends at 24 and the blend weights
    // start at 28. The vertex is 60 bytes long.
    if (ulPacking == 0) {
        Add(a, {E(0, 0, F3, POS), E(0, 12, F2, TC, 0), E(0, 20, COL, COLOR, 0), E(0, 28, COL, D3DDECLUSAGE_BLENDWEIGHT),
                E(0, 32, UB4, D3DDECLUSAGE_BLENDINDICES), E(0, 36, F3, NORMAL), E(0, 48, F3, TANGENT)});
    } else {
        const auto eNormal = ulPacking == 1 ? D3DDECLTYPE_DEC3N : D3DDECLTYPE_SHORT4N;
        Add(a, {E(0, 0, S4, POS), E(0, 8, S2, TC, 0), E(0, 12, COL, COLOR, 0), E(0, 16, COL, D3DDECLUSAGE_BLENDWEIGHT),
                E(0, 20, UB4, D3DDECLUSAGE_BLENDINDICES), E(0, 24, eNormal, NORMAL),
                E(0, ulPacking == 1 ? 28 : 32, eNormal, TANGENT)});
    }
    // Variant v adds 2 x v streams. Variant 1 fills streams 1 and 2 as TEXCOORD3 and 4; variant 4
    // runs to stream 8 and TEXCOORD10.
    if (v >= 1 && v <= 4)
        for (u32 i = 0; i < 2 * v; ++i)
            a.push_back(E(static_cast<u8>(1 + i), 0, F3, TC, static_cast<u8>(3 + i)));
    if (v == 5)
        a.push_back(E(1, 0, COL, COLOR, 1));
    return a;
}

// Turns an entry number into its element list, without the end marker, which the caller appends.
// In the three families the quotient selects the packing (0 float, 1 DEC3N, 2 SHORT4N) and the
// remainder the variant: entry 22 is 7 past 15, so packing 1, variant 1. Entry numbers are fixed,
// since drawing code such as the decal pass addresses them directly.
Elements Layout(u32 ulEntry)
{
    Elements a;
    if (ulEntry < 15)
        return Family0(ulEntry / 5, ulEntry % 5);
    if (ulEntry < 33) {
        const u32 i = ulEntry - 15;
        return Family15(i / 6, i % 6);
    }
    if (ulEntry >= 34 && ulEntry < 52) {
        const u32 i = ulEntry - 34;
        return FamilySkinned(i / 6, i % 6);
    }
    switch (ulEntry) {
    case 33:
    case 81:
        // The terrain's normal sits in the record's last 12 bytes.
        Add(a, {E(0, 0, F4, POS), E(0, 16, COL, COLOR, 0), E(0, 20, F3, NORMAL)});
        break;
    case 52:
    case 57:
    case 58:
    case 59:
    case 60:
        Add(a, {E(0, 0, F3, POS)});
        break;
    case 53:
    case 54:
    case 55:
        // The three entries build on each other: 53 stops at 32 bytes, 55 adds a coordinate at 32,
        // and 54 adds that and a SHORT2 at 36, for 40 bytes.
        Add(a, {E(0, 0, F4, POS), E(0, 16, COL, COLOR, 0), E(0, 20, COL, COLOR, 1), E(0, 24, COL, TC, 0),
                E(0, 28, COL, TC, 1)});
        if (ulEntry != 53)
            Add(a, {E(0, 32, COL, TC, 2)});
        if (ulEntry == 54)
            Add(a, {E(0, 36, S2, TC, 3)});
        break;
    case 56:
        Add(a, {E(0, 0, F3, POS), E(0, 12, COL, COLOR, 0), E(0, 16, F2, TC, 0)});
        break;
    case 61:
        Add(a, {E(0, 0, F3, POS), E(0, 12, COL, COLOR, 0)});
        break;
    case 62:
        Add(a, {E(0, 0, F3, POS), E(0, 12, F3, NORMAL), E(0, 24, COL, COLOR, 0)});
        // Seven four-byte coordinates at offsets 28, 32 and so on to 52.
        for (u8 i = 0; i < 7; ++i)
            a.push_back(E(0, static_cast<u16>(28 + 4 * i), COL, TC, i));
        break;
    case 63:
        Add(a, {E(0, 0, F4, POST), E(0, 16, F2, TC, 0)});
        break;
    case 64:
        Add(a, {E(0, 0, F4, POST), E(0, 16, F4, TC, 0)});
        break;
    case 65:
        Add(a, {E(0, 0, F4, POST), E(0, 16, F4, TC, 0), E(0, 32, F2, TC, 1)});
        break;
    case 66:
        Add(a, {E(0, 0, F4, POST), E(0, 16, F2, TC, 0), E(0, 24, F2, TC, 1)});
        break;
    case 67:
        Add(a, {E(0, 0, F4, POST)});
        for (u8 i = 0; i < 7; ++i)
            a.push_back(E(0, static_cast<u16>(16 + 8 * i), F2, TC, i));
        break;
    case 68:
        Add(a, {E(0, 0, F4, POST), E(0, 16, COL, COLOR, 0), E(0, 20, F2, TC, 0)});
        break;
    case 69:
        Add(a, {E(0, 0, F4, POST), E(0, 16, COL, COLOR, 0), E(0, 20, COL, COLOR, 1), E(0, 24, F2, TC, 0)});
        break;
    case 70:
        Add(a, {E(0, 0, F4, POST), E(0, 16, COL, COLOR, 0), E(0, 20, F2, TC, 0), E(0, 28, F2, TC, 1)});
        break;
    case 71:
        Add(a, {E(0, 0, F4, POST), E(0, 16, COL, COLOR, 0)});
        break;
    case 72:
    case 73:
    case 74:
        Add(a, {E(0, 0, F3, POS)});
        // Entry 72 gets one coordinate, 73 two and 74 three, at offsets 12, 20 and 28.
        for (u8 i = 0; i < ulEntry - 71; ++i)
            a.push_back(E(0, static_cast<u16>(12 + 8 * i), F2, TC, i));
        break;
    case 75:
        Add(a, {E(0, 0, F3, POS), E(0, 12, F3, NORMAL), E(0, 24, F4, TC, 0), E(0, 40, F4, TC, 1)});
        break;
    case 76:
        Add(a, {E(0, 0, S2, POS), E(0, 4, S2, TC, 0)});
        break;
    case 77:
        // The decal pass draws with this entry, so its vertices must be written in this order and
        // at these offsets.
        Add(a, {E(0, 0, F3, POS), E(0, 12, COL, COLOR, 0), E(0, 16, F2, TC, 0), E(0, 24, F3, NORMAL),
                E(0, 36, F3, TANGENT)});
        break;
    case 78:
        Add(a, {E(0, 0, S4, POS), E(0, 8, S4, NORMAL), E(0, 16, S4, TC, 0), E(0, 24, S2, TC, 1)});
        break;
    case 79:
        // Stream 0 holds only texture coordinates; position and normal come from stream 1, so the
        // two can be supplied from separate buffers.
        Add(a, {E(0, 0, S4, TC, 0), E(0, 8, S2, TC, 1), E(1, 0, S4, POS), E(1, 8, S4, NORMAL), E(1, 16, S2, TC, 2)});
        break;
    case 80:
        Add(a, {E(0, 0, F3, POS), E(0, 12, F2, TC, 0), E(1, 0, F3, NORMAL), E(1, 12, F3, TANGENT)});
        break;
    case 82:
        Add(a, {E(0, 0, F4, POS), E(0, 16, COL, COLOR, 0), E(0, 20, F2, TC, 0)});
        break;
    case 83:
        Add(a, {E(0, 0, S4, POS), E(0, 8, COL, COLOR, 0), E(0, 12, S2, TC, 0)});
        break;
    // Entries 0 to 83 are all handled above, so only a larger number gets here and yields an empty
    // list.
    default:
        break;
    }
    return a;
}

// These ranges are the packing 1 blocks of the three families, which start at 0, 15 and 34. They
// must move with the family bounds in Layout.
bool CarriesDec3N(u32 ulEntry)
{
    return (ulEntry >= 5 && ulEntry <= 9) || (ulEntry >= 21 && ulEntry <= 26) || (ulEntry >= 40 && ulEntry <= 45);
}

}  // namespace

void REN_fn_vCreateVertexDeclarations()
{
    GDRV_cl_Driver* poDriver = GDRV_g_poDriver;
    if (!poDriver || !poDriver->m_pDevice)
        return;
    // The array has to be sized before the loop, which takes its bound from the driver's count and
    // indexes the slots directly.
    poDriver->vResizeComArray(REN_C_ulVertexDeclarations);
    const bool bDec3N = (poDriver->m_ulCapsFlags & GDRV_C_ulCapsDec3N) != 0;
    for (u32 ulEntry = 0; ulEntry < poDriver->m_uwDeclarationCount; ++ulEntry) {
        // Without DEC3N the packed families read SHORT4N normals instead.
        const u32 ulSource = (!bDec3N && CarriesDec3N(ulEntry)) ? ulEntry + (ulEntry < 10 ? 5 : 6) : ulEntry;
        Elements astElements = Layout(ulSource);
        // CreateVertexDeclaration takes no element count and reads up to this marker.
        astElements.push_back(D3DDECL_END());
        IDirect3DVertexDeclaration9*& pSlot = poDriver->m_ppDeclarations[ulEntry];
        // Lets the function run again: the old declaration's reference is released before the slot
        // is refilled. Clearing the slot also means that a failed creation leaves null there, not
        // a released pointer.
        if (pSlot) {
            pSlot->Release();
            pSlot = nullptr;
        }
        IDirect3DVertexDeclaration9* pDeclaration = nullptr;
        // The slot takes over the reference that creation returns; a failure affects this entry
        // alone and the loop goes on.
        if (SUCCEEDED(poDriver->m_pDevice->CreateVertexDeclaration(astElements.data(), &pDeclaration)))
            pSlot = pDeclaration;
    }
}
