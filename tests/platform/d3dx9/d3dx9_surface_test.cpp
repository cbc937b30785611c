// Surface loading: filters, format conversion, rectangles and DXT blocks.
#include "platform/d3d9/d3d9_fixture.h"
#include "platform/d3dx9/d3dx9.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Loads one surface into another with D3DXLoadSurfaceFromSurface and compares what arrives with
// values worked out by hand. The fixture's Surface makes a scratch surface, fills it and keeps the
// pointer in m_apSurfaces for TearDown to release; Bytes reads a surface back without row padding,
// and Texels turns those bytes into DWORDs. A test therefore fills a source, loads it into a
// destination and checks the read-back, going through an A8R8G8B8 surface where the result is
// compressed. The tests at the end need no device: they check the plane transform, the half-float
// conversions and the reference-counted buffer.
class D3DX9_Surface : public D3D9_Test {
protected:
    void SetUp() override
    {
        D3D9_Test::SetUp();
        CreateDefault();
    }
    void TearDown() override
    {
        // The fixture gives back its surfaces before the base tear-down runs, so a test must not
        // release a pointer it got from Surface.
        for (IDirect3DSurface9* p : m_apSurfaces)
            p->Release();
        D3D9_Test::TearDown();
    }

    // A lockable surface of any format (the scratch pool asks the adapter
    // nothing), filled with the bytes when given.
    IDirect3DSurface9* Surface(UINT ulWidth, UINT ulHeight, D3DFORMAT eFormat, const void* pBytes = nullptr)
    {
        IDirect3DSurface9* p = nullptr;
        EXPECT_EQ(m_pDevice->CreateOffscreenPlainSurface(ulWidth, ulHeight, eFormat, D3DPOOL_SCRATCH, &p, nullptr),
                  D3D_OK);
        // From here the fixture owns the reference, whether or not the surface is filled below.
        m_apSurfaces.push_back(p);
        if (pBytes) {
            D3DLOCKED_RECT st;
            EXPECT_EQ(p->LockRect(&st, nullptr, 0), D3D_OK);
            // The caller's bytes are packed with no gap between rows, while the locked rows lie
            // st.Pitch apart, so the copy goes row by row with two different strides. For DXT
            // formats a row is a row of blocks: a 4 x 4 DXT1 surface takes one row of 8 bytes.
            const u32 ulRow = D3D9_fn_ulPitch(eFormat, ulWidth);
            for (u32 y = 0; y < D3D9_fn_ulRows(eFormat, ulHeight); ++y)
                std::memcpy(static_cast<u8*>(st.pBits) + y * st.Pitch, static_cast<const u8*>(pBytes) + y * ulRow,
                            ulRow);
            p->UnlockRect();
        }
        return p;
    }

    // Takes format and size from the surface itself and joins the rows without their padding, so
    // the result compares directly with a plain list. A 2 x 1 R5G6B5 surface gives 4 bytes,
    // whatever its pitch.
    std::vector<u8> Bytes(IDirect3DSurface9* p)
    {
        D3DSURFACE_DESC stDesc;
        p->GetDesc(&stDesc);
        D3DLOCKED_RECT st;
        EXPECT_EQ(p->LockRect(&st, nullptr, D3DLOCK_READONLY), D3D_OK);
        const u32 ulRow = D3D9_fn_ulPitch(stDesc.Format, stDesc.Width);
        std::vector<u8> auc;
        for (u32 y = 0; y < D3D9_fn_ulRows(stDesc.Format, stDesc.Height); ++y)
            auc.insert(auc.end(), static_cast<const u8*>(st.pBits) + y * st.Pitch,
                       static_cast<const u8*>(st.pBits) + y * st.Pitch + ulRow);
        p->UnlockRect();
        return auc;
    }

    // For 32-bit formats: the byte count has to be a multiple of 4, since the whole of it is
    // copied into size() / 4 DWORDs. Texel (x, y) is then at y * width + x.
    std::vector<DWORD> Texels(IDirect3DSurface9* p)
    {
        const std::vector<u8> auc = Bytes(p);
        std::vector<DWORD> aul(auc.size() / 4);
        std::memcpy(aul.data(), auc.data(), auc.size());
        return aul;
    }

    // Holds one reference for each entry. A surface obtained elsewhere, such as the back buffer,
    // may be added to have it released in the same way.
    std::vector<IDirect3DSurface9*> m_apSurfaces;
};

// Packs in the bit order of D3DFMT_A8R8G8B8. Arguments must stay within 0 to 255, as nothing is
// masked and a larger one would spill into the channel above. Argb(255, 50, 100, 0) is 0xFF326400.
DWORD Argb(u32 a, u32 r, u32 g, u32 b) { return (a << 24) | (r << 16) | (g << 8) | b; }

TEST_F(D3DX9_Surface, BoxAveragesAndPointPicks)
{
    // A 4 x 4 level whose 2 x 2 quarters average to known values.
    const DWORD aulLevel[16] = {
        Argb(255, 0, 0, 0),   Argb(255, 100, 0, 0), Argb(0, 0, 0, 0),     Argb(0, 0, 0, 40),
        Argb(255, 0, 200, 0), Argb(255, 100, 200, 0), Argb(0, 0, 0, 40),  Argb(0, 0, 0, 0),
        Argb(128, 8, 8, 8),   Argb(128, 8, 8, 8),   Argb(4, 1, 2, 3),     Argb(8, 5, 6, 7),
        Argb(128, 8, 8, 8),   Argb(128, 8, 8, 8),   Argb(12, 9, 10, 11),  Argb(16, 13, 14, 15),
    };
    IDirect3DSurface9* pSource = Surface(4, 4, D3DFMT_A8R8G8B8, aulLevel);
    IDirect3DSurface9* pBox = Surface(2, 2, D3DFMT_A8R8G8B8);
    // Null rectangles mean the whole surface on both sides, so each destination pixel covers a 2 x
    // 2 quarter. The final 0 turns colour keying off.
    ASSERT_EQ(D3DXLoadSurfaceFromSurface(pBox, nullptr, nullptr, pSource, nullptr, nullptr, D3DX_FILTER_BOX, 0),
              D3D_OK);
    // The sums divide evenly, so rounding plays no part: red in the first quarter is (0 + 100 + 0
    // + 100) / 4 = 50, and alpha in the last is (4 + 8 + 12 + 16) / 4 = 10. The second quarter
    // keeps its blue of 80 / 4 = 20 although its alpha is 0, so colour is not weighted by alpha.
    EXPECT_EQ(Texels(pBox), (std::vector<DWORD>{Argb(255, 50, 100, 0), Argb(0, 0, 0, 20), Argb(128, 8, 8, 8),
                                                Argb(10, 7, 8, 9)}));

    // The point filter takes the pixel under each centre: (1, 1), (3, 1), (1, 3), (3, 3).
    IDirect3DSurface9* pPoint = Surface(2, 2, D3DFMT_A8R8G8B8);
    ASSERT_EQ(D3DXLoadSurfaceFromSurface(pPoint, nullptr, nullptr, pSource, nullptr, nullptr, D3DX_FILTER_POINT, 0),
              D3D_OK);
    // A destination centre at 0.5 scales to 1.0 in the source, the border between pixels 0 and 1,
    // and the higher one is taken; 1.5 scales to 3.0 and gives pixel 3. Pixel (1, 1) is index 1 *
    // 4 + 1 = 5.
    EXPECT_EQ(Texels(pPoint), (std::vector<DWORD>{aulLevel[5], aulLevel[7], aulLevel[13], aulLevel[15]}));
}

TEST_F(D3DX9_Surface, RectanglesChooseWhatIsReadAndWhatIsWritten)
{
    std::vector<DWORD> aulSource(16);
    // The grey level equals the index, so a wrong texel in a failure shows where it was read from.
    for (u32 i = 0; i < 16; ++i)
        aulSource[i] = Argb(255, i, i, i);
    IDirect3DSurface9* pSource = Surface(4, 4, D3DFMT_A8R8G8B8, aulSource.data());
    // The destination starts at zero, alpha included, while source texels have alpha 255. A pixel
    // written by mistake can thus be told from one left alone.
    const std::vector<DWORD> aulZero(9, 0);
    IDirect3DSurface9* pDest = Surface(3, 3, D3DFMT_A8R8G8B8, aulZero.data());
    // The source's bottom-right 2 x 2 into the destination's top-right 2 x 2.
    const RECT stFrom = {2, 2, 4, 4};
    // Right and bottom are exclusive: this covers columns 1 and 2 of rows 0 and 1, which are
    // indices 1, 2, 4 and 5 of the 3 x 3 destination. The source rectangle covers indices 10, 11,
    // 14 and 15.
    const RECT stTo = {1, 0, 3, 2};
    ASSERT_EQ(D3DXLoadSurfaceFromSurface(pDest, nullptr, &stTo, pSource, nullptr, &stFrom, D3DX_FILTER_POINT, 0),
              D3D_OK);
    EXPECT_EQ(Texels(pDest), (std::vector<DWORD>{0, aulSource[10], aulSource[11], 0, aulSource[14], aulSource[15], 0,
                                                 0, 0}));

    // The right edge of 5 passes the source width of 4; such a rectangle is refused, not clipped.
    const RECT stOutside = {2, 2, 5, 4};
    // Left equals right, so the width is 0 although the height is 1. An empty rectangle is an
    // error, not a load that does nothing.
    const RECT stEmpty = {1, 1, 1, 2};
    EXPECT_EQ(D3DXLoadSurfaceFromSurface(pDest, nullptr, nullptr, pSource, nullptr, &stOutside, D3DX_FILTER_POINT, 0),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXLoadSurfaceFromSurface(pDest, nullptr, &stEmpty, pSource, nullptr, nullptr, D3DX_FILTER_POINT, 0),
              D3DERR_INVALIDCALL);
}

TEST_F(D3DX9_Surface, FormatsConvertThroughTheirChannels)
{
    const u8 aucGrey[4] = {0x00, 0x40, 0x80, 0xFF};
    IDirect3DSurface9* pL8 = Surface(2, 2, D3DFMT_L8, aucGrey);
    IDirect3DSurface9* pX8 = Surface(2, 2, D3DFMT_X8R8G8B8);
    ASSERT_EQ(D3DXLoadSurfaceFromSurface(pX8, nullptr, nullptr, pL8, nullptr, nullptr, D3DX_FILTER_POINT, 0), D3D_OK);
    // The single grey value goes to red, green and blue alike, and the unused top byte is written
    // as 0xFF.
    EXPECT_EQ(Texels(pX8), (std::vector<DWORD>{0xFF000000u, 0xFF404040u, 0xFF808080u, 0xFFFFFFFFu}));

    // A8R8G8B8 to R5G6B5 and A4R4G4B4 keep what those bits hold.
    const DWORD aulColours[2] = {Argb(0xFF, 0xFF, 0x00, 0xFF), Argb(0x80, 0x00, 0xFF, 0x00)};
    IDirect3DSurface9* pArgb = Surface(2, 1, D3DFMT_A8R8G8B8, aulColours);
    IDirect3DSurface9* p565 = Surface(2, 1, D3DFMT_R5G6B5);
    IDirect3DSurface9* p4444 = Surface(2, 1, D3DFMT_A4R4G4B4);
    ASSERT_EQ(D3DXLoadSurfaceFromSurface(p565, nullptr, nullptr, pArgb, nullptr, nullptr, D3DX_FILTER_POINT, 0), D3D_OK);
    ASSERT_EQ(D3DXLoadSurfaceFromSurface(p4444, nullptr, nullptr, pArgb, nullptr, nullptr, D3DX_FILTER_POINT, 0),
              D3D_OK);
    // Little-endian words: magenta is 0xF81F, with 31 in both red and blue, and green is 0x07E0,
    // with 63 in its six bits.
    EXPECT_EQ(Bytes(p565), (std::vector<u8>{0x1F, 0xF8, 0xE0, 0x07}));
    // Magenta becomes 0xFF0F. Green with alpha 0x80 becomes 0x80F0, since 128 of 255 comes to 8 in
    // four bits.
    EXPECT_EQ(Bytes(p4444), (std::vector<u8>{0x0F, 0xFF, 0xF0, 0x80}));
    // And into half floats and back.
    IDirect3DSurface9* pHalf = Surface(2, 1, D3DFMT_A16B16G16R16F);
    IDirect3DSurface9* pBack = Surface(2, 1, D3DFMT_A8R8G8B8);
    ASSERT_EQ(D3DXLoadSurfaceFromSurface(pHalf, nullptr, nullptr, pArgb, nullptr, nullptr, D3DX_FILTER_POINT, 0),
              D3D_OK);
    ASSERT_EQ(D3DXLoadSurfaceFromSurface(pBack, nullptr, nullptr, pHalf, nullptr, nullptr, D3DX_FILTER_POINT, 0),
              D3D_OK);
    // The round trip is exact because half floats are much finer than 8 bits: just above 0.5 they
    // step by about 0.0005, against 1/255, or about 0.004, between two channel values.
    EXPECT_EQ(Texels(pBack), (std::vector<DWORD>{aulColours[0], aulColours[1]}));

    // A colour key makes its colour transparent black.
    IDirect3DSurface9* pKeyed = Surface(2, 1, D3DFMT_A8R8G8B8);
    // The key is a full ARGB value, with alpha 0xFF here. The first pixel matches it and becomes
    // 0; the second differs and passes through unchanged.
    ASSERT_EQ(D3DXLoadSurfaceFromSurface(pKeyed, nullptr, nullptr, pArgb, nullptr, nullptr, D3DX_FILTER_POINT,
                                         aulColours[0]),
              D3D_OK);
    EXPECT_EQ(Texels(pKeyed), (std::vector<DWORD>{0, aulColours[1]}));
}

TEST_F(D3DX9_Surface, WhatCannotBeConvertedIsRefused)
{
    IDirect3DSurface9* pArgb = Surface(4, 4, D3DFMT_A8R8G8B8);
    IDirect3DSurface9* pV8U8 = Surface(4, 4, D3DFMT_V8U8);
    IDirect3DSurface9* pYuy2 = Surface(4, 4, D3DFMT_YUY2);
    IDirect3DSurface9* pOther = Surface(4, 4, D3DFMT_A8R8G8B8);
    // Sizes and filter are ones the loader accepts elsewhere, so the refusal comes from the source
    // format alone: signed V8U8 here, packed YUY2 in the next call.
    EXPECT_EQ(D3DXLoadSurfaceFromSurface(pArgb, nullptr, nullptr, pV8U8, nullptr, nullptr, D3DX_FILTER_POINT, 0),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXLoadSurfaceFromSurface(pArgb, nullptr, nullptr, pYuy2, nullptr, nullptr, D3DX_FILTER_POINT, 0),
              D3DERR_INVALIDCALL);
    // Both formats are convertible here, which leaves the triangle filter as the reason for the
    // refusal.
    EXPECT_EQ(D3DXLoadSurfaceFromSurface(pArgb, nullptr, nullptr, pOther, nullptr, nullptr, D3DX_FILTER_TRIANGLE, 0),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXLoadSurfaceFromSurface(nullptr, nullptr, nullptr, pOther, nullptr, nullptr, D3DX_FILTER_BOX, 0),
              D3DERR_INVALIDCALL);
    // Surfaces that cannot be locked cannot be loaded.
    IDirect3DSurface9* pBack = nullptr;
    ASSERT_EQ(m_pDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &pBack), D3D_OK);
    // GetBackBuffer adds a reference for the caller, so the pointer joins the list that TearDown
    // releases.
    m_apSurfaces.push_back(pBack);
    EXPECT_EQ(D3DXLoadSurfaceFromSurface(pBack, nullptr, nullptr, pOther, nullptr, nullptr, D3DX_FILTER_BOX, 0),
              D3DERR_INVALIDCALL);
}

TEST_F(D3DX9_Surface, AKnownDxt1BlockDecodesToItsFourColours)
{
    // c0 red 0xF800 > c1 blue 0x001F: four colours; indices 0, 1, 2, 3 along each row.
    const u8 aucBlock[8] = {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0xE4, 0xE4, 0xE4};
    // One block covers the whole surface. Each index byte 0xE4 is 11 10 01 00 in binary and is
    // read from the lowest bits up, giving 0, 1, 2, 3 from left to right.
    IDirect3DSurface9* pDxt = Surface(4, 4, D3DFMT_DXT1, aucBlock);
    IDirect3DSurface9* pArgb = Surface(4, 4, D3DFMT_A8R8G8B8);
    ASSERT_EQ(D3DXLoadSurfaceFromSurface(pArgb, nullptr, nullptr, pDxt, nullptr, nullptr, D3DX_FILTER_POINT, 0), D3D_OK);
    // Index 2 is two thirds c0 and one third c1: red 170 (0xAA) and blue 85 (0x55). Index 3 swaps
    // the shares.
    const std::vector<DWORD> aulRow = {0xFFFF0000u, 0xFF0000FFu, 0xFFAA0055u, 0xFF5500AAu};
    const std::vector<DWORD> aul = Texels(pArgb);
    for (u32 y = 0; y < 4; ++y)
        EXPECT_EQ(std::vector<DWORD>(aul.begin() + y * 4, aul.begin() + y * 4 + 4), aulRow) << y;

    // With c0 <= c1 the block has three colours and transparent black.
    const u8 aucThree[8] = {0x1F, 0x00, 0x00, 0xF8, 0xE4, 0xE4, 0xE4, 0xE4};
    IDirect3DSurface9* pThree = Surface(4, 4, D3DFMT_DXT1, aucThree);
    ASSERT_EQ(D3DXLoadSurfaceFromSurface(pArgb, nullptr, nullptr, pThree, nullptr, nullptr, D3DX_FILTER_POINT, 0),
              D3D_OK);
    const std::vector<DWORD> aulThree = Texels(pArgb);
    // Index 2 is now the midpoint, 127.5 rounded up to 0x80 in red and blue, and index 3 has alpha
    // 0 as well as no colour. One row is enough, as the four index bytes are equal.
    EXPECT_EQ(std::vector<DWORD>(aulThree.begin(), aulThree.begin() + 4),
              (std::vector<DWORD>{0xFF0000FFu, 0xFFFF0000u, 0xFF800080u, 0x00000000u}));
}

// The channel of a texel, 0 to 255.
int Channel(DWORD ul, u32 ulShift) { return static_cast<int>((ul >> ulShift) & 0xFF); }

TEST_F(D3DX9_Surface, ARegeneratedDxt5LevelStaysNearTheBoxAverageOfItsParent)
{
    // An 8 x 8 parent with a smooth diagonal colour and alpha ramp,
    // compressed by the loader itself, then its 4 x 4 child made from it
    // with the box filter, as mip levels are regenerated.
    std::vector<DWORD> aulPicture(64);
    // x + y reaches 14 at most, so no channel leaves its range: alpha falls from 255 to 87, red
    // rises to 84 and green falls to 171.
    for (u32 y = 0; y < 8; ++y)
        for (u32 x = 0; x < 8; ++x)
            aulPicture[y * 8 + x] = Argb(255 - (x + y) * 12, (x + y) * 6, 255 - (x + y) * 6, 128);
    IDirect3DSurface9* pPicture = Surface(8, 8, D3DFMT_A8R8G8B8, aulPicture.data());
    IDirect3DSurface9* pParent = Surface(8, 8, D3DFMT_DXT5);
    ASSERT_EQ(D3DXLoadSurfaceFromSurface(pParent, nullptr, nullptr, pPicture, nullptr, nullptr, D3DX_FILTER_POINT, 0),
              D3D_OK);
    IDirect3DSurface9* pChild = Surface(4, 4, D3DFMT_DXT5);
    // The source is the compressed parent and not the picture, so this load decodes, averages and
    // compresses again.
    ASSERT_EQ(D3DXLoadSurfaceFromSurface(pChild, nullptr, nullptr, pParent, nullptr, nullptr, D3DX_FILTER_BOX, 0),
              D3D_OK);

    // DXT5 bytes cannot be compared channel by channel, so both levels are decoded at their own
    // size; the point filter then mixes no pixels.
    IDirect3DSurface9* pParentDecoded = Surface(8, 8, D3DFMT_A8R8G8B8);
    IDirect3DSurface9* pChildDecoded = Surface(4, 4, D3DFMT_A8R8G8B8);
    ASSERT_EQ(D3DXLoadSurfaceFromSurface(pParentDecoded, nullptr, nullptr, pParent, nullptr, nullptr,
                                         D3DX_FILTER_POINT, 0),
              D3D_OK);
    ASSERT_EQ(D3DXLoadSurfaceFromSurface(pChildDecoded, nullptr, nullptr, pChild, nullptr, nullptr, D3DX_FILTER_POINT,
                                         0),
              D3D_OK);
    const std::vector<DWORD> aulParent = Texels(pParentDecoded);
    const std::vector<DWORD> aulChild = Texels(pChildDecoded);
    // The compressed parent itself stays near the picture.
    for (u32 i = 0; i < 64; ++i)
        for (u32 ulShift : {0u, 8u, 16u, 24u})
            EXPECT_NEAR(Channel(aulParent[i], ulShift), Channel(aulPicture[i], ulShift), 12) << i << " " << ulShift;
    // Tolerance 16 of 255: half a step between the four colours of a block
    // (its values span 72 here) and one step of a 5-bit endpoint.
    for (u32 y = 0; y < 4; ++y)
        for (u32 x = 0; x < 4; ++x)
            for (u32 ulShift : {0u, 8u, 16u, 24u}) {
                // Sums the 2 x 2 parent pixels under child pixel (x, y), with i / 2 as the row
                // step and i % 2 as the column step. For x = 1, y = 2 these are indices 34, 35, 42
                // and 43.
                int lSum = 0;
                for (u32 i = 0; i < 4; ++i)
                    lSum += Channel(aulParent[(2 * y + i / 2) * 8 + 2 * x + i % 2], ulShift);
                // The average comes from the decoded parent, so the loss from compressing the
                // parent is not counted against the child. Dividing by 4.0 keeps the fraction.
                EXPECT_NEAR(Channel(aulChild[y * 4 + x], ulShift), lSum / 4.0, 16) << x << "," << y << " " << ulShift;
            }
}

TEST_F(D3DX9_Surface, CompressedSurfacesSmallerThanABlockUseOnlyTheirPixels)
{
    // A 2 x 2 DXT1 level: one block, of which only the top-left quarter counts.
    const DWORD aulPicture[4] = {0xFFFF0000u, 0xFFFF0000u, 0xFF0000FFu, 0xFF0000FFu};
    IDirect3DSurface9* pPicture = Surface(2, 2, D3DFMT_A8R8G8B8, aulPicture);
    IDirect3DSurface9* pDxt = Surface(2, 2, D3DFMT_DXT1);
    ASSERT_EQ(D3DXLoadSurfaceFromSurface(pDxt, nullptr, nullptr, pPicture, nullptr, nullptr, D3DX_FILTER_POINT, 0),
              D3D_OK);
    IDirect3DSurface9* pBack = Surface(2, 2, D3DFMT_A8R8G8B8);
    ASSERT_EQ(D3DXLoadSurfaceFromSurface(pBack, nullptr, nullptr, pDxt, nullptr, nullptr, D3DX_FILTER_POINT, 0), D3D_OK);
    // The two pointers are an iterator range, so the vector holds the four texels. Exact equality
    // is possible because pure red and pure blue are both exact as 5:6:5 endpoints and no blended
    // colour is needed.
    EXPECT_EQ(Texels(pBack), (std::vector<DWORD>{aulPicture, aulPicture + 4}));
}

TEST(D3DX9_Math, APlaneFollowsATranslation)
{
    // The plane z = 0 moved up by 5: the plane goes through the transposed
    // inverse of the translation.
    const D3DXMATRIX stInverseTransposed = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, -5}, {0, 0, 0, 1}}};
    const D3DXPLANE stPlane = {0, 0, 1, 0};
    D3DXPLANE stOut;
    // The function returns its output pointer. The plane (0, 0, 1, 0) selects the third row, (0,
    // 0, 1, -5), which reads z - 5 = 0, the plane at z = 5.
    EXPECT_EQ(D3DXPlaneTransform(&stOut, &stPlane, &stInverseTransposed), &stOut);
    EXPECT_FLOAT_EQ(stOut.a, 0.0f);
    EXPECT_FLOAT_EQ(stOut.b, 0.0f);
    EXPECT_FLOAT_EQ(stOut.c, 1.0f);
    EXPECT_FLOAT_EQ(stOut.d, -5.0f);
    // Row vector times matrix: every row contributes.
    const D3DXMATRIX stAny = {{{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}}};
    const D3DXPLANE stOnes = {1, 1, 1, 1};
    D3DXPlaneTransform(&stOut, &stOnes, &stAny);
    // With ones in the plane each result is a column sum: 1 + 5 + 9 + 13 = 28 for a, and 4 + 8 +
    // 12 + 16 = 40 for d.
    EXPECT_FLOAT_EQ(stOut.a, 28.0f);
    EXPECT_FLOAT_EQ(stOut.d, 40.0f);
}

TEST(D3DX9_Math, HalfFloatsRoundTrip)
{
    struct Case {
        float m_f;
        WORD m_uwHalf;
    };
    // The edges of the format: 65504 is the largest finite half and 1e6 overflows to infinity with
    // its sign kept. 5.9604645e-8 is 2^-24, the smallest subnormal, and 6.1035156e-5 is 2^-14, the
    // smallest normal value.
    const Case astCases[] = {
        {1.0f, 0x3C00},      {-1.0f, 0xBC00},      {0.0f, 0x0000},        {-0.0f, 0x8000},
        {65504.0f, 0x7BFF},  {1e6f, 0x7C00},       {-1e6f, 0xFC00},       {5.9604645e-8f, 0x0001},
        {6.1035156e-5f, 0x0400},
    };
    for (const Case& c : astCases) {
        D3DXFLOAT16 st;
        D3DXFloat32To16Array(&st, &c.m_f, 1);
        // Compares bits and not floats, because -0.0f == 0.0f would hide a lost sign.
        EXPECT_EQ(st.value, c.m_uwHalf) << c.m_f;
    }
    const float afIn[3] = {1.0f, -1.0f, 0.005f};
    D3DXFLOAT16 ast[3];
    float afOut[3];
    EXPECT_EQ(D3DXFloat32To16Array(ast, afIn, 3), ast);
    EXPECT_EQ(D3DXFloat16To32Array(afOut, ast, 3), afOut);
    // 1 and -1 are exact in half precision, so these come back equal; 0.005 is not and needs the
    // tolerance below.
    EXPECT_EQ(afOut[0], 1.0f);
    EXPECT_EQ(afOut[1], -1.0f);
    // Half precision: 11 significant bits.
    EXPECT_NEAR(afOut[2], 0.005f, 0.005f / 2048.0f);
    const D3DXFLOAT16 stInfinity = {0x7C00};
    D3DXFloat16To32Array(afOut, &stInfinity, 1);
    EXPECT_TRUE(std::isinf(afOut[0]));
}

TEST(D3DX9_Buffer, ABufferHoldsItsBytesUntilItsLastRelease)
{
    ID3DXBuffer* p = nullptr;
    ASSERT_EQ(D3DXCreateBuffer(12, &p), D3D_OK);
    EXPECT_EQ(p->GetBufferSize(), 12u);
    const u8* puc = static_cast<const u8*>(p->GetBufferPointer());
    ASSERT_NE(puc, nullptr);
    // A new buffer is zero-filled, so a caller may read it before writing.
    EXPECT_TRUE(std::all_of(puc, puc + 12, [](u8 uc) { return uc == 0; }));
    // Creation leaves a count of 1, and AddRef and Release return the new count. The buffer is
    // gone when Release returns 0, and p must not be used until it is set again.
    EXPECT_EQ(p->AddRef(), 2u);
    EXPECT_EQ(p->Release(), 1u);
    EXPECT_EQ(p->Release(), 0u);
    ASSERT_EQ(D3DXCreateBuffer(0, &p), D3D_OK);
    // An empty buffer still has a non-null pointer, so the pointer cannot serve as a test for
    // emptiness; the size can.
    EXPECT_NE(p->GetBufferPointer(), nullptr);
    EXPECT_EQ(p->GetBufferSize(), 0u);
    p->Release();
    EXPECT_EQ(D3DXCreateBuffer(4, nullptr), D3DERR_INVALIDCALL);
}

}  // namespace
