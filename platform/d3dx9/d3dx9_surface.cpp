// Loading one surface from another: rectangles, format conversion, the point
// and box filters, and compressed surfaces read and written by block rows.
#include "platform/d3dx9/d3dx9_internal.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace D3DX9 {
namespace {

enum class Filter : u8 { Point, Box };

// A false result makes Load fail with D3DERR_INVALIDCALL, so the linear and triangle filters are
// refused, not approximated. D3DX_DEFAULT has to be tested before the mask: it is all ones, and
// its low byte 0xFF would match none of the cases below.
bool FilterOf(DWORD ulFilter, Filter* peFilter)
{
    // The flags above the low byte (mirroring, dithering, sRGB) change
    // nothing here; the default is the box.
    const DWORD ulType = ulFilter == D3DX_DEFAULT ? D3DX_FILTER_BOX : (ulFilter & 0xFF);
    if (ulType == D3DX_FILTER_NONE || ulType == D3DX_FILTER_POINT) {
        *peFilter = Filter::Point;
        return true;
    }
    if (ulType == D3DX_FILTER_BOX) {
        *peFilter = Filter::Box;
        return true;
    }
    return false;
}

// A null pRect selects the whole surface. An empty or inverted rectangle, or one that reaches
// outside the surface, gives false; FilterRow relies on this, since it divides by the destination
// size and subtracts 1 from the source size. The signed tests come first, so right and bottom are
// known to be positive when they are cast to unsigned.
bool RectOf(const RECT* pRect, const D3DSURFACE_DESC& stDesc, RECT* pstOut)
{
    if (!pRect) {
        *pstOut = {0, 0, static_cast<LONG>(stDesc.Width), static_cast<LONG>(stDesc.Height)};
        return true;
    }
    *pstOut = *pRect;
    return pRect->left >= 0 && pRect->top >= 0 && pRect->left < pRect->right && pRect->top < pRect->bottom &&
           static_cast<u32>(pRect->right) <= stDesc.Width && static_cast<u32>(pRect->bottom) <= stDesc.Height;
}

u32 ColourKeyOf(const Colour& st)
{
    // NaN becomes 0 first because std::clamp would let it through, and converting NaN to an
    // integer is undefined. Adding 0.5 rounds to nearest: 0.5 gives 127.5 + 0.5 = 128.
    auto Byte = [](float f) { return static_cast<u32>(std::clamp(std::isnan(f) ? 0.0f : f, 0.0f, 1.0f) * 255.0f + 0.5f); };
    // Packed as 0xAARRGGBB, the layout of a D3DCOLOR, so the result compares directly with the
    // caller's key.
    return (Byte(st.a) << 24) | (Byte(st.r) << 16) | (Byte(st.g) << 8) | Byte(st.b);
}

// The rows of the source rectangle, decoded on demand (compressed surfaces a
// block row at a time).
class SourceRows {
public:
    SourceRows(const D3DLOCKED_RECT& stLocked, D3DFORMAT eFormat, const RECT& stRect, D3DCOLOR ulColourKey)
        : m_pucBits(static_cast<const u8*>(stLocked.pBits)),
          m_ulPitch(static_cast<u32>(stLocked.Pitch)),
          m_eFormat(eFormat),
          m_stRect(stRect),
          m_ulColourKey(ulColourKey),
          m_bCompressed(D3D9_fn_bIsBlockCompressed(eFormat)),
          m_ulBlockLeft(static_cast<u32>(stRect.left) / 4)
    {
        const u32 ulWidth = static_cast<u32>(stRect.right - stRect.left);
        if (m_bCompressed) {
            // Counts the blocks the rectangle touches, partly covered ones included. Columns 5 to
            // 8 (left 5, right 9) start in block 1 and end before block (9 + 3) / 4 = 3, which
            // makes 2 blocks, or 32 colours: four rows of 8.
            const u32 ulBlocks = (static_cast<u32>(stRect.right) + 3) / 4 - m_ulBlockLeft;
            m_astRows.resize(std::size_t(ulBlocks) * 16);
        } else {
            m_astRows.resize(ulWidth);
        }
    }

    // Row y of the rectangle (0 is its top row), one colour per column.
    const Colour* Row(u32 ulY)
    {
        const u32 ulRow = static_cast<u32>(m_stRect.top) + ulY;
        if (!m_bCompressed) {
            const u32 ulBytes = D3D9_fn_ulBitsPerPixel(m_eFormat) / 8;
            const u8* pucPixel = m_pucBits + std::size_t(ulRow) * m_ulPitch + std::size_t(m_stRect.left) * ulBytes;
            for (Colour& st : m_astRows) {
                st = Keyed(DecodePixel(m_eFormat, pucPixel));
                pucPixel += ulBytes;
            }
            return m_astRows.data();
        }
        // The pitch of a compressed surface spans one row of blocks, that is four pixel rows, so
        // the row number is divided by 4 before it is multiplied by the pitch.
        const u32 ulBlockRow = ulRow / 4;
        const u32 ulBlocks = static_cast<u32>(m_astRows.size() / 16);
        // Neighbouring rows mostly fall in the same block row, so a decoded block row is kept and
        // the next three rows cost no decoding.
        if (ulBlockRow != m_ulCachedBlockRow) {
            const u32 ulBlockBytes = m_eFormat == D3DFMT_DXT1 ? 8 : 16;
            const u8* pucBlock =
                m_pucBits + std::size_t(ulBlockRow) * m_ulPitch + std::size_t(m_ulBlockLeft) * ulBlockBytes;
            for (u32 b = 0; b < ulBlocks; ++b, pucBlock += ulBlockBytes) {
                Colour ast[16];
                DecodeBlock(m_eFormat, pucBlock, ast);
                // A decoded block holds its 16 pixels row by row; here they are spread so that
                // each pixel row runs unbroken across all the blocks. With 2 blocks, pixel 6 of
                // block 1 goes to 1 * 8 + 4 + 2 = 14, which is row 1, column 6.
                for (u32 i = 0; i < 16; ++i)
                    m_astRows[std::size_t(i / 4) * ulBlocks * 4 + b * 4 + i % 4] = Keyed(ast[i]);
            }
            m_ulCachedBlockRow = ulBlockRow;
        }
        // The buffer starts at a block edge, not at the rectangle, so the columns left of the
        // rectangle are skipped. With left = 5 the first block is 1, and the row starts 5 - 4 = 1
        // colour in.
        return &m_astRows[std::size_t(ulRow % 4) * ulBlocks * 4 + (static_cast<u32>(m_stRect.left) - m_ulBlockLeft * 4)];
    }

private:
    Colour Keyed(const Colour& st) const
    {
        // A key of 0 turns keying off. Otherwise a pixel whose 8-bit value equals the key, alpha
        // included, becomes transparent black. This happens before filtering, so keyed pixels
        // enter a box mean as zeros.
        return m_ulColourKey && ColourKeyOf(st) == m_ulColourKey ? Colour{0.0f, 0.0f, 0.0f, 0.0f} : st;
    }

    // Points into the locked surface, which therefore has to stay locked as long as this object
    // reads rows.
    const u8* m_pucBits;
    u32 m_ulPitch;
    D3DFORMAT m_eFormat;
    RECT m_stRect;
    D3DCOLOR m_ulColourKey;
    bool m_bCompressed;
    u32 m_ulBlockLeft;
    // The start value can't equal a real block row, since a 32-bit row number divided by 4 stays
    // far below it. The first call thus decodes.
    u32 m_ulCachedBlockRow = ~0u;
    std::vector<Colour> m_astRows;  // one row, or the four rows of a block row
};

// Destination row y (of the rectangle) from the source, through the filter.
void FilterRow(SourceRows& oSource, Filter eFilter, u32 ulSrcWidth, u32 ulSrcHeight, u32 ulDstWidth,
               u32 ulDstHeight, u32 ulY, Colour* pstOut)
{
    // Working in doubled coordinates keeps the pixel centres whole numbers. Shrinking 4 rows to 2
    // takes rows 1 * 4 / 4 = 1 and 3 * 4 / 4 = 3; growing 2 rows to 4 takes 0, 0, 1, 1. The
    // products are 64-bit so that large sizes don't overflow.
    if (eFilter == Filter::Point) {
        // The source pixel under the centre of the destination pixel.
        const u32 ulSrcY = std::min<u32>(static_cast<u32>((2 * u64(ulY) + 1) * ulSrcHeight / (2 * u64(ulDstHeight))),
                                         ulSrcHeight - 1);
        const Colour* pstRow = oSource.Row(ulSrcY);
        for (u32 x = 0; x < ulDstWidth; ++x) {
            const u32 ulSrcX = std::min<u32>(
                static_cast<u32>((2 * u64(x) + 1) * ulSrcWidth / (2 * u64(ulDstWidth))), ulSrcWidth - 1);
            pstOut[x] = pstRow[ulSrcX];
        }
        return;
    }
    // Box: the mean of the source pixels the destination pixel covers.
    auto Span = [](u32 i, u32 ulSrc, u32 ulDst, u32* pulFirst, u32* pulEnd) {
        *pulFirst = static_cast<u32>(u64(i) * ulSrc / ulDst);
        *pulEnd = std::max(*pulFirst + 1, static_cast<u32>(((u64(i) + 1) * ulSrc + ulDst - 1) / ulDst));
    };
    u32 ulY0, ulY1;
    // The first index is rounded down and the end rounded up, so a partly covered source pixel
    // counts in full, and may count for two neighbours. Shrinking 5 to 2 gives the spans 0 to 2
    // and 2 to 4, which share pixel 2. When growing, a span still holds at least one pixel.
    Span(ulY, ulSrcHeight, ulDstHeight, &ulY0, &ulY1);
    // The caller reuses this buffer from row to row, so the sums must start from zero.
    std::fill(pstOut, pstOut + ulDstWidth, Colour{0.0f, 0.0f, 0.0f, 0.0f});
    for (u32 ulSrcY = ulY0; ulSrcY < ulY1; ++ulSrcY) {
        const Colour* pstRow = oSource.Row(ulSrcY);
        for (u32 x = 0; x < ulDstWidth; ++x) {
            u32 ulX0, ulX1;
            Span(x, ulSrcWidth, ulDstWidth, &ulX0, &ulX1);
            for (u32 ulSrcX = ulX0; ulSrcX < ulX1; ++ulSrcX) {
                pstOut[x].r += pstRow[ulSrcX].r;
                pstOut[x].g += pstRow[ulSrcX].g;
                pstOut[x].b += pstRow[ulSrcX].b;
                pstOut[x].a += pstRow[ulSrcX].a;
            }
        }
    }
    for (u32 x = 0; x < ulDstWidth; ++x) {
        u32 ulX0, ulX1;
        Span(x, ulSrcWidth, ulDstWidth, &ulX0, &ulX1);
        // Uses the same spans as the summing loop, so the divisor is exactly the number of pixels
        // added. It is at least 1 because no span is empty.
        const float fCount = static_cast<float>((ulX1 - ulX0) * (ulY1 - ulY0));
        pstOut[x] = {pstOut[x].r / fCount, pstOut[x].g / fCount, pstOut[x].b / fCount, pstOut[x].a / fCount};
    }
}

// Holds a surface lock for the length of a scope, so each return path of Load unlocks what it has
// locked.
struct Locked {
    IDirect3DSurface9* m_pSurface = nullptr;
    D3DLOCKED_RECT m_st = {};
    ~Locked()
    {
        if (m_pSurface)
            m_pSurface->UnlockRect();
    }
    HRESULT Lock(IDirect3DSurface9* pSurface, DWORD ulFlags)
    {
        // The whole surface is locked, not just the rectangle, so the offsets computed later count
        // from the surface's top left corner.
        const HRESULT hr = pSurface->LockRect(&m_st, nullptr, ulFlags);
        // The surface is remembered only after a successful lock; the destructor must not unlock
        // one that was never locked.
        if (SUCCEEDED(hr))
            m_pSurface = pSurface;
        return hr;
    }
};

// All arguments are checked before anything is locked or written, so a refused call leaves the
// destination as it was. Pixels then go one destination row at a time from SourceRows through
// FilterRow into astRow, and from there into the destination format.
HRESULT Load(IDirect3DSurface9* pDest, const RECT* pDestRect, IDirect3DSurface9* pSrc, const RECT* pSrcRect,
             DWORD ulFilter, D3DCOLOR ulColourKey)
{
    Filter eFilter;
    D3DSURFACE_DESC stSrc, stDst;
    if (!pDest || !pSrc || !FilterOf(ulFilter, &eFilter) || FAILED(pSrc->GetDesc(&stSrc)) ||
        FAILED(pDest->GetDesc(&stDst)))
        return D3DERR_INVALIDCALL;
    RECT stSrcRect, stDstRect;
    if (!RectOf(pSrcRect, stSrc, &stSrcRect) || !RectOf(pDestRect, stDst, &stDstRect))
        return D3DERR_INVALIDCALL;
    // Both formats have to belong to the same class, and a format without a class is refused.
    const FormatClass eSrcClass = ClassOf(stSrc.Format);
    if (eSrcClass == FormatClass::None || eSrcClass != ClassOf(stDst.Format))
        return D3DERR_INVALIDCALL;

    Locked oSrcLock, oDstLock;
    // If the second lock fails, the destructor of oSrcLock releases the first.
    if (FAILED(oSrcLock.Lock(pSrc, D3DLOCK_READONLY)) || FAILED(oDstLock.Lock(pDest, 0)))
        return D3DERR_INVALIDCALL;

    const u32 ulSrcWidth = static_cast<u32>(stSrcRect.right - stSrcRect.left);
    const u32 ulSrcHeight = static_cast<u32>(stSrcRect.bottom - stSrcRect.top);
    const u32 ulDstWidth = static_cast<u32>(stDstRect.right - stDstRect.left);
    const u32 ulDstHeight = static_cast<u32>(stDstRect.bottom - stDstRect.top);
    SourceRows oSource(oSrcLock.m_st, stSrc.Format, stSrcRect, ulColourKey);
    std::vector<Colour> astRow(ulDstWidth);
    u8* pucDst = static_cast<u8*>(oDstLock.m_st.pBits);
    const u32 ulDstPitch = static_cast<u32>(oDstLock.m_st.Pitch);

    if (!D3D9_fn_bIsBlockCompressed(stDst.Format)) {
        const u32 ulBytes = D3D9_fn_ulBitsPerPixel(stDst.Format) / 8;
        for (u32 y = 0; y < ulDstHeight; ++y) {
            FilterRow(oSource, eFilter, ulSrcWidth, ulSrcHeight, ulDstWidth, ulDstHeight, y, astRow.data());
            u8* pucPixel = pucDst + std::size_t(stDstRect.top + y) * ulDstPitch + std::size_t(stDstRect.left) * ulBytes;
            for (u32 x = 0; x < ulDstWidth; ++x, pucPixel += ulBytes)
                EncodePixel(stDst.Format, astRow[x], pucPixel);
        }
        return D3D_OK;
    }

    // Compressed destination: each block row the rectangle touches is
    // decoded, its pixels inside the rectangle replaced, and its blocks
    // encoded again, so pixels outside the rectangle keep their values.
    const u32 ulBlockBytes = stDst.Format == D3DFMT_DXT1 ? 8 : 16;
    const u32 ulBlockLeft = static_cast<u32>(stDstRect.left) / 4;
    // One past the last block touched, rounded up so that a block covered only in part is
    // included.
    const u32 ulBlockRight = (static_cast<u32>(stDstRect.right) + 3) / 4;
    const u32 ulBlocks = ulBlockRight - ulBlockLeft;
    std::vector<Colour> astBlocks(std::size_t(ulBlocks) * 16);
    for (u32 ulBlockRow = static_cast<u32>(stDstRect.top) / 4; ulBlockRow * 4 < static_cast<u32>(stDstRect.bottom);
         ++ulBlockRow) {
        u8* pucBlocks = pucDst + std::size_t(ulBlockRow) * ulDstPitch + std::size_t(ulBlockLeft) * ulBlockBytes;
        for (u32 b = 0; b < ulBlocks; ++b)
            DecodeBlock(stDst.Format, pucBlocks + b * ulBlockBytes, &astBlocks[b * 16]);
        for (u32 i = 0; i < 4; ++i) {
            const u32 ulRow = ulBlockRow * 4 + i;
            // The first and last block rows may stick out of the rectangle; their outer rows keep
            // the decoded colours.
            if (ulRow < static_cast<u32>(stDstRect.top) || ulRow >= static_cast<u32>(stDstRect.bottom))
                continue;
            FilterRow(oSource, eFilter, ulSrcWidth, ulSrcHeight, ulDstWidth, ulDstHeight,
                      ulRow - static_cast<u32>(stDstRect.top), astRow.data());
            for (u32 x = 0; x < ulDstWidth; ++x) {
                // Column counted from the left edge of the first block. With left = 6 and x = 3 it
                // is 6 + 3 - 4 = 5, which is block 1, column 1; in row i = 2 that is index 16 + 8
                // + 1 = 25.
                const u32 ulColumn = static_cast<u32>(stDstRect.left) + x - ulBlockLeft * 4;
                astBlocks[(ulColumn / 4) * 16 + i * 4 + ulColumn % 4] = astRow[x];
            }
        }
        for (u32 b = 0; b < ulBlocks; ++b) {
            // Only the pixels inside the surface count in the fit.
            u32 ulUsed = 0;
            // Bit i stands for pixel i, row by row. On a surface 6 wide, the second block has two
            // real columns, so a block of full height gets the mask 0x3333.
            for (u32 i = 0; i < 16; ++i)
                if ((ulBlockLeft + b) * 4 + i % 4 < stDst.Width && ulBlockRow * 4 + i / 4 < stDst.Height)
                    ulUsed |= 1u << i;
            EncodeBlock(stDst.Format, &astBlocks[b * 16], ulUsed, pucBlocks + b * ulBlockBytes);
        }
    }
    return D3D_OK;
}

}  // namespace
}  // namespace D3DX9

// The two palettes are accepted but not used.
HRESULT D3DXLoadSurfaceFromSurface(IDirect3DSurface9* pDestSurface, const PALETTEENTRY*, const RECT* pDestRect,
                                   IDirect3DSurface9* pSrcSurface, const PALETTEENTRY*, const RECT* pSrcRect,
                                   DWORD Filter, D3DCOLOR ColorKey)
{
    return D3DX9::Load(pDestSurface, pDestRect, pSrcSurface, pSrcRect, Filter, ColorKey);
}
