// Images: TGA files and TGA bytes in memory read into top-down pixel rows,
// and their upload into a one-level texture.
#include "engine/graphicdxkit/tex_texture.h"

#include "engine/graphicdxkit/gdrv_driver.h"
#include "trov/core/trov_bytes.h"
#include "trov/core/trov_memory.h"
#include "trov/core/trov_log.h"
#include "trov/filesystem/trov_filesystem.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr u32 kHeaderSize = 18;
constexpr u8 kTypeTrueColour = 2;
constexpr u8 kTypeGrey = 3;
// Descriptor: low 4 bits the alpha bits.
// The largest image the magenta stand-in is made for (the device's largest texture).
constexpr u32 kLargestSide = 4096;

// The fields are unpacked one at a time from fixed byte offsets, so the struct's own padding does
// not matter. Bytes 3 to 7, which describe the colour map, are not kept.
struct TgaHeader {
    u8 m_ucIdLength;
    u8 m_ucColourMapType;
    u8 m_ucImageType;
    u16 m_uwXOrigin;
    u16 m_uwYOrigin;
    u16 m_uwWidth;
    u16 m_uwHeight;
    u8 m_ucBits;
    u8 m_ucDescriptor;
};

// Checks only that 18 bytes are there; judging the values is left to the callers. On false the
// struct stays unfilled, so a caller must return before it reads a field.
bool ReadHeader(const u8* pTga, u32 ulSize, TgaHeader* pstHeader)
{
    if (!pTga || ulSize < kHeaderSize)
        return false;
    pstHeader->m_ucIdLength = pTga[0];
    pstHeader->m_ucColourMapType = pTga[1];
    pstHeader->m_ucImageType = pTga[2];
    pstHeader->m_uwXOrigin = Trov::ReadU16Le(pTga + 8);
    pstHeader->m_uwYOrigin = Trov::ReadU16Le(pTga + 10);
    pstHeader->m_uwWidth = Trov::ReadU16Le(pTga + 12);
    pstHeader->m_uwHeight = Trov::ReadU16Le(pTga + 14);
    pstHeader->m_ucBits = pTga[16];
    pstHeader->m_ucDescriptor = pTga[17];
    return true;
}

// The pixel bytes after the header and the ID field, when the file holds all
// of them; null otherwise.
const u8* PixelData(const u8* pTga, u32 ulSize, const TgaHeader& stHeader, u32 ulBytesPerPixel)
{
    // Both sums are 64-bit because a header can announce 65535 x 65535 pixels of 4 bytes,
    // 17,179,344,900 bytes, which would wrap in 32 bits and pass the size test. With an ID field
    // of 10 bytes the pixels start at byte 28. A colour map is not counted in the start, as pixels
    // are read only from images without one.
    const u64 ullStart = kHeaderSize + u64(stHeader.m_ucIdLength);
    const u64 ullNeeded = u64(stHeader.m_uwWidth) * stHeader.m_uwHeight * ulBytesPerPixel;
    if (stHeader.m_uwWidth == 0 || stHeader.m_uwHeight == 0 || ullStart + ullNeeded > ulSize)
        return nullptr;
    return pTga + ullStart;
}

// Source row of a destination row: bottom-up rows are flipped.
u32 SourceRow(const TgaHeader& stHeader, bool bBottomUp, u32 ulRow)
{
    // With 4 bottom-up rows, destination row 0 takes source row 3 and row 3 takes row 0. The row
    // must be below the height, or the subtraction wraps.
    return bBottomUp ? stHeader.m_uwHeight - 1 - ulRow : ulRow;
}

// Row order of a file by its origin: (0, 0) is stored bottom-up, a y-origin
// of width - 1 (with x at 0) top-down, as the engine's own square images are
// written. No other origin tells an order: false.
bool FileRowOrder(const TgaHeader& stHeader, bool* pbBottomUp)
{
    if (stHeader.m_uwXOrigin != 0)
        return false;
    // Tested before the width rule, so an image one pixel wide, whose width - 1 is 0 as well,
    // counts as bottom-up.
    if (stHeader.m_uwYOrigin == 0) {
        *pbBottomUp = true;
        return true;
    }
    *pbBottomUp = false;
    // The y-origin is compared with the width, not the height: 256 x 256 with y-origin 255 is
    // top-down, while 256 x 128 with y-origin 127 is refused. A width of 0 wraps to 0xFFFFFFFF,
    // which no 16-bit origin equals.
    return stHeader.m_uwYOrigin == stHeader.m_uwWidth - 1u;
}

// Takes over pPixels, which must come from the 16-byte aligned allocator because that is how it is
// freed later. The readers call this as their last step, so an image they refuse keeps its earlier
// pixels.
void SetPixels(TEX_st_Image* pstImage, const TgaHeader& stHeader, u8 ucBytesPerPixel, u8 ucFormat, u8* pPixels,
               u32 ulLength)
{
    if (pstImage->m_pPixels)
        ENG_fn_vAlignedFree16(pstImage->m_pPixels);
    pstImage->m_uwWidth = stHeader.m_uwWidth;
    pstImage->m_uwHeight = stHeader.m_uwHeight;
    pstImage->m_ucBytesPerPixel = ucBytesPerPixel;
    pstImage->m_ucFormat = ucFormat;
    pstImage->m_pPixels = pPixels;
    pstImage->m_ulLength = ulLength;
}

// A refused image says why in the game's log: the reader only answers false.
bool Refuse(const char* szReader, const char* szWhy)
{
    Trov::LogF(Trov::LogError, "TEX: %s refused: %s\n", szReader, szWhy);
    return false;
}

u8 FormatOfAlpha(const TgaHeader& stHeader)
{
    // Only the low four bits count: a descriptor of 0x28 gives 8 and the format with alpha, 0x20
    // gives 0 and the one without.
    return (stHeader.m_ucDescriptor & 0xF) == 8 ? TEX_C_ucFormatA8R8G8B8 : TEX_C_ucFormatX8R8G8B8;
}

}  // namespace

TEX_st_Image* TEX_fn_pstCreateImage()
{
    auto* pst = static_cast<TEX_st_Image*>(ENG_fn_pAlignedAlloc16(sizeof(TEX_st_Image)));
    // The zeroed m_pPixels is what tells SetPixels and TEX_fn_vFreeImage that there is no buffer
    // to free yet.
    if (pst)
        std::memset(pst, 0, sizeof *pst);
    return pst;
}

void TEX_fn_vFreeImage(TEX_st_Image* pstImage)
{
    if (!pstImage)
        return;
    // The pixels go first, since the image holds the pointer to them.
    if (pstImage->m_pPixels)
        ENG_fn_vAlignedFree16(pstImage->m_pPixels);
    ENG_fn_vAlignedFree16(pstImage);
}

// The strict reader: it checks the header field by field, then copies the rows top-down and keeps
// 3 or 4 bytes per pixel as stored. The source bytes are not kept, so the caller may free them
// afterwards.
bool TEX_fn_bReadTgaBytes(TEX_st_Image* pstImage, const u8* pTga, u32 ulSize)
{
    constexpr const char* kReader = "TGA image";
    TgaHeader stHeader;
    if (!pstImage)
        return false;
    if (!ReadHeader(pTga, ulSize, &stHeader))
        return Refuse(kReader, "shorter than its 18-byte header");
    // Only uncompressed true-colour without a colour map: colour-mapped and
    // run-length files would be read as garbage.
    if (stHeader.m_ucColourMapType != 0)
        return Refuse(kReader, "it has a colour map");
    if (stHeader.m_ucImageType != kTypeTrueColour)
        return Refuse(kReader, "not uncompressed true colour (image type other than 2)");
    if (stHeader.m_ucBits != 24 && stHeader.m_ucBits != 32)
        return Refuse(kReader, "pixels of other than 24 or 32 bits");
    bool bBottomUp = true;
    if (!FileRowOrder(stHeader, &bBottomUp))
        return Refuse(kReader, "an origin that tells no row order");
    const u8 ucBytes = stHeader.m_ucBits / 8;
    // Asked separately because PixelData also answers null for an empty image, which would then be
    // logged as a file that is too short.
    if (stHeader.m_uwWidth == 0 || stHeader.m_uwHeight == 0)
        return Refuse(kReader, "a width or height of 0");
    const u8* pSource = PixelData(pTga, ulSize, stHeader, ucBytes);
    if (!pSource)
        return Refuse(kReader, "shorter than the pixels its header announces");
    const u32 ulRowBytes = u32(stHeader.m_uwWidth) * ucBytes;
    // Cannot wrap: PixelData has already shown that this many bytes fit within the 32-bit ulSize.
    const u32 ulLength = ulRowBytes * stHeader.m_uwHeight;
    auto* pPixels = static_cast<u8*>(ENG_fn_pAlignedAlloc16(ulLength));
    if (!pPixels)
        return Refuse(kReader, "no memory for its pixels");
    for (u32 r = 0; r < stHeader.m_uwHeight; ++r)
        std::memcpy(pPixels + r * ulRowBytes, pSource + SourceRow(stHeader, bBottomUp, r) * ulRowBytes, ulRowBytes);
    // A 24-bit image is labelled with a 32-bit format although its buffer holds 3 bytes per pixel.
    // TEX_fn_vUploadImage goes by m_ucBytesPerPixel and widens the pixels.
    SetPixels(pstImage, stHeader, ucBytes, ucBytes == 3 ? TEX_C_ucFormatX8R8G8B8 : FormatOfAlpha(stHeader), pPixels,
              ulLength);
    return true;
}

// Answers the caller's own image, filled, or null; it does not make one. The file is read whole
// into a temporary buffer that is freed on success and failure alike.
TEX_st_Image* TEX_fn_pstReadTgaFile(const char* szPath, TEX_st_Image* pstImage)
{
    Trov::FileSystem* pFs = Trov::GetFileSystem();
    if (!pstImage || !szPath || !pFs)
        return nullptr;
    Trov::File* pFile = pFs->Open(szPath, Trov::FileModeRead);
    if (!pFile) {
        Trov::LogF(Trov::LogError, "TEX: TGA file %s refused: it cannot be opened\n", szPath);
        return nullptr;
    }
    u64 ullSize = 0;
    u8* pBytes = nullptr;
    u32 ulRead = 0;
    // The upper limit keeps the casts to u32 from cutting the size. A size outside the range
    // leaves pBytes null, which counts as a failed read below.
    if (Trov::FileSystem::GetRemaining(pFile, &ullSize) && ullSize >= kHeaderSize && ullSize <= 0xFFFFFFF0ull)
        pBytes = static_cast<u8*>(ENG_fn_pAlignedAlloc16(static_cast<u32>(ullSize)));
    const bool bRead = pBytes && Trov::FileSystem::Read(pFile, static_cast<u32>(ullSize), pBytes, &ulRead) &&
                       ulRead == ullSize;
    pFs->Close(pFile);
    if (!bRead)
        Trov::LogF(Trov::LogError, "TEX: TGA file %s refused: shorter than a header or not read whole\n", szPath);
    const bool bOk = bRead && TEX_fn_bReadTgaBytes(pstImage, pBytes, static_cast<u32>(ullSize));
    if (pBytes)
        ENG_fn_vAlignedFree16(pBytes);
    return bOk ? pstImage : nullptr;
}

// The lenient counterpart of TEX_fn_bReadTgaBytes: the result has 4 bytes per pixel whatever the
// source had, grey is accepted, and kinds it cannot decode become a magenta image. A refusal is
// only logged and leaves the image as it was.
void TEX_fn_vConvertTgaImage(TEX_st_Image* pstImage, const u8* pTga, u32 ulSize)
{
    constexpr const char* kReader = "TGA bytes to convert";
    TgaHeader stHeader;
    if (!pstImage)
        return;
    if (!ReadHeader(pTga, ulSize, &stHeader)) {
        Refuse(kReader, "shorter than its 18-byte header");
        return;
    }
    if (stHeader.m_uwWidth == 0 || stHeader.m_uwHeight == 0) {
        Refuse(kReader, "a width or height of 0");
        return;
    }
    const bool bTrueColour = stHeader.m_ucImageType == kTypeTrueColour && stHeader.m_ucBits > 23;
    const bool bGrey = stHeader.m_ucImageType == kTypeGrey && (stHeader.m_ucBits == 8 || stHeader.m_ucBits > 23);
    // Together with the tests above, this narrows the depths to 24 or 32 bits for true colour and
    // 8, 24 or 32 for grey; 28 bits, for example, fails the division by 8.
    const bool bKnown = stHeader.m_ucColourMapType == 0 && (bTrueColour || bGrey) && stHeader.m_ucBits % 8 == 0 &&
                        stHeader.m_ucBits <= 32;
    const u32 ulSourceBytes = stHeader.m_ucBits / 8;
    const u8* pSource = bKnown ? PixelData(pTga, ulSize, stHeader, ulSourceBytes) : nullptr;
    // A known kind whose pixels are not all there is refused; an unknown kind
    // shows as magenta, but only when the file holds the bytes its header
    // announces: a bare header would have an image made for nothing.
    if (bKnown && !pSource) {
        Refuse(kReader, "shorter than the pixels its header announces");
        return;
    }
    if (!bKnown && (stHeader.m_uwWidth > kLargestSide || stHeader.m_uwHeight > kLargestSide)) {
        Refuse(kReader, "a kind it cannot show, wider or higher than 4096");
        return;
    }
    // The depth is rounded up to whole bytes, so 15 bits count as 2, and a depth of 0 counts as 1.
    // Run-length images are measured by their unpacked size too, so one packed smaller than that
    // is refused instead of shown magenta.
    if (!bKnown && !PixelData(pTga, ulSize, stHeader, (std::max<u32>(1, (stHeader.m_ucBits + 7u) / 8u)))) {
        Refuse(kReader, "a kind it cannot show, shorter than the pixels its header announces");
        return;
    }
    const u32 ulLength = u32(stHeader.m_uwWidth) * stHeader.m_uwHeight * 4;
    auto* pPixels = static_cast<u8*>(ENG_fn_pAlignedAlloc16(ulLength));
    if (!pPixels) {
        Refuse(kReader, "no memory for its pixels");
        return;
    }
    // Bytes in memory are flipped unless a y-origin says they are top-down.
    const bool bBottomUp = stHeader.m_uwYOrigin == 0;
    for (u32 r = 0; r < stHeader.m_uwHeight; ++r) {
        u8* pDest = pPixels + r * stHeader.m_uwWidth * 4;
        const u8* pRow =
            pSource ? pSource + u64(SourceRow(stHeader, bBottomUp, r)) * stHeader.m_uwWidth * ulSourceBytes : nullptr;
        for (u32 x = 0; x < stHeader.m_uwWidth; ++x, pDest += 4) {
            if (!pRow) {
                // The bytes lie in the order blue, green, red, fourth, so this is magenta.
                pDest[0] = 255, pDest[1] = 0, pDest[2] = 255, pDest[3] = 0;
                continue;
            }
            const u8* p = pRow + x * ulSourceBytes;
            // A grey byte is repeated in the three colours: 128 becomes 128, 128, 128, 0.
            if (ulSourceBytes == 1)
                pDest[0] = pDest[1] = pDest[2] = p[0], pDest[3] = 0;
            else
                pDest[0] = p[0], pDest[1] = p[1], pDest[2] = p[2], pDest[3] = ulSourceBytes == 4 ? p[3] : 0;
        }
    }
    SetPixels(pstImage, stHeader, 4, FormatOfAlpha(stHeader), pPixels, ulLength);
}

void TEX_fn_vUploadImage(const TEX_st_Image* pstImage, TEX_st_Texture* pstTexture)
{
    if (!pstImage || !pstTexture || !pstImage->m_pPixels || (pstTexture->m_uwFlags2 & TEX_C_uwFlags2Cube))
        return;
    // An image uploaded again replaces the texture the object holds.
    if (pstTexture->m_pTexture) {
        // Both tracking entries are removed while the pointer is still valid; after Release it may
        // no longer name a live texture.
        GDRV_fn_vForgetTrackedOwner(&pstTexture->m_pTexture);
        GDRV_fn_lUntrackResource(pstTexture->m_pTexture);
        pstTexture->m_pTexture->Release();
        pstTexture->m_pTexture = nullptr;
    }
    // Kept across TEX_fn_vCreateTexture so that the caller's flags survive whatever that call
    // stores there.
    const u8 ucFlags = pstTexture->m_ucFlags;
    TEX_fn_vCreateTexture(pstImage->m_ucFormat, pstTexture, pstImage->m_uwWidth, pstImage->m_uwHeight, 1, 0);
    pstTexture->m_ucFlags = ucFlags;
    auto* pTexture = static_cast<IDirect3DTexture9*>(pstTexture->m_pTexture);
    D3DLOCKED_RECT stRect;
    if (!pTexture || FAILED(pTexture->LockRect(0, &stRect, nullptr, 0)))
        return;
    const u32 ulBytes = pstImage->m_ucBytesPerPixel;
    const u32 ulRowBytes = u32(pstImage->m_uwWidth) * ulBytes;
    // Rows are limited to those the buffer really holds: with 1,024 bytes a row and 10,240 bytes
    // in all, 10 rows are copied even if the height says 16. A width of 0 gives no rows instead of
    // a division by zero.
    const u32 ulRows = std::min<u32>(pstImage->m_uwHeight, ulRowBytes ? pstImage->m_ulLength / ulRowBytes : 0);
    auto* pDest = static_cast<u8*>(stRect.pBits);
    // The destination advances by the pitch the lock reported, which may be larger than the bytes
    // of a row.
    for (u32 r = 0; r < ulRows; ++r, pDest += stRect.Pitch) {
        const u8* pRow = pstImage->m_pPixels + r * ulRowBytes;
        if (ulBytes == 3) {
            // 24-bit pixels go into a 32-bit texture: each gets an opaque fourth byte.
            for (u32 x = 0; x < pstImage->m_uwWidth; ++x) {
                // Pixel 2, for instance, is read from bytes 6 to 8 and written to bytes 8 to 11.
                pDest[4 * x] = pRow[3 * x];
                pDest[4 * x + 1] = pRow[3 * x + 1];
                pDest[4 * x + 2] = pRow[3 * x + 2];
                pDest[4 * x + 3] = 0xFF;
            }
        } else {
            std::memcpy(pDest, pRow, std::min<u32>(ulRowBytes, static_cast<u32>(stRect.Pitch)));
        }
    }
    pTexture->UnlockRect(0);
}
