// Images: TGA files read strictly (uncompressed true colour only, every size
// checked), TGA bytes converted to 32-bit images, and their upload.
#include "engine/graphicdxkit/gdrv_loading.h"
#include "tests/common/error_log.h"
#include "tests/engine/graphicdxkit/tex_fixture.h"
#include "trov/filesystem/trov_disk_device.h"
#include "trov/filesystem/trov_filesystem.h"
#include "tools/lib/foundation_writer.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

using namespace KovaTools;

namespace {

struct ImageDeleter {
    // A failed ASSERT leaves the test at once, and the image is still freed this way. unique_ptr
    // does not call the deleter for a null pointer.
    void operator()(TEX_st_Image* p) const { TEX_fn_vFreeImage(p); }
};
using Image = std::unique_ptr<TEX_st_Image, ImageDeleter>;

// A 3 x 2 image whose pixel (x, row r as stored) has bytes {10r + x, ...}.
TgaFile Tga(u8 ucBits, u8 ucDescriptor = 0)
{
    TgaFile t;
    t.width = 3;
    t.height = 2;
    t.bits = ucBits;
    t.descriptor = ucDescriptor;
    // Each byte names its row, column and channel: row 1, x 2, channel 1 is 10 + 2 + 100 = 112.
    // The fourth byte passes 255 and wraps, so row 1, x 1 gives 311 - 256 = 55.
    for (u32 r = 0; r < 2; ++r)
        for (u32 x = 0; x < 3; ++x)
            for (u32 b = 0; b < ucBits / 8u; ++b)
                t.pixels.push_back(static_cast<u8>(10 * r + x + 100 * b));
    return t;
}

bool ReadBytes(TEX_st_Image* p, const Bytes& b)
{
    return TEX_fn_bReadTgaBytes(p, b.data(), static_cast<u32>(b.size()));
}

TEST(TEX_Tga, TrueColourFilesGiveTopDownImages)
{
    struct Case {
        u8 m_ucBits;
        u8 m_ucDescriptor;
        u8 m_ucFormat;
    };
    // The low descriptor bits give the number of alpha bits: 32-bit pixels become code 5 with 8 of
    // them and code 4 with none. A 24-bit image also gets code 4 but keeps three bytes per pixel,
    // so the pixel size must be taken from m_ucBytesPerPixel, not from the format.
    for (const Case& c : {Case{24, 0, 4}, Case{32, 8, 5}, Case{32, 0, 4}}) {
        Image image(TEX_fn_pstCreateImage());
        ASSERT_TRUE(ReadBytes(image.get(), MakeTga(Tga(c.m_ucBits, c.m_ucDescriptor))));
        EXPECT_EQ(image->m_ucFormat, c.m_ucFormat);
        EXPECT_EQ(image->m_ucBytesPerPixel, c.m_ucBits / 8);
        EXPECT_EQ(image->m_uwWidth, 3);
        EXPECT_EQ(image->m_uwHeight, 2);
        // Rows follow each other without padding: 18 bytes for 24-bit pixels and 24 for 32-bit
        // ones.
        EXPECT_EQ(image->m_ulLength, 3u * 2 * c.m_ucBits / 8);
        // Stored bottom-up: the last stored row comes first.
        EXPECT_EQ(image->m_pPixels[0], 10);
        EXPECT_EQ(image->m_pPixels[3 * c.m_ucBits / 8], 0);
    }
}

TEST(TEX_Tga, RowOrderFollowsTheOrigin)
{
    // The 3 x 2 image's first stored row starts with byte 0, its second with 10.
    enum Order { kFlipped, kStored, kRefused };
    struct Case {
        u16 m_uwX;
        u16 m_uwY;
        u8 m_ucDescriptor;
        Order m_eOrder;
    };
    const Case cases[] = {
        {0, 0, 0, kFlipped},
        {0, 0, 0x20, kFlipped},  // the descriptor's order bit is not what decides
        {0, 2, 0, kStored},      // y-origin = width - 1
        {0, 2, 0x20, kStored},
        {0, 1, 0x20, kRefused},  // no known order: nothing is made up
        {0, 3, 0, kRefused},
        {7, 0, 0, kRefused},  // a non-zero x-origin
        {1, 2, 0x20, kRefused},
    };
    for (const Case& c : cases) {
        TgaFile t = Tga(24, c.m_ucDescriptor);
        t.xOrigin = c.m_uwX;
        t.yOrigin = c.m_uwY;
        t.id = {'k', 'o', 'v', 'a'};  // skipped
        Image image(TEX_fn_pstCreateImage());
        // 77 is a marker no file here contains; finding it again after a refusal shows that the
        // header was not copied into the image before the checks were through.
        image->m_uwWidth = 77;
        const bool bRead = ReadBytes(image.get(), MakeTga(t));
        const std::string what = std::to_string(c.m_uwX) + "," + std::to_string(c.m_uwY);
        if (c.m_eOrder == kRefused) {
            EXPECT_FALSE(bRead) << what;
            EXPECT_EQ(image->m_uwWidth, 77) << what;
            EXPECT_EQ(image->m_pPixels, nullptr) << what;
            continue;
        }
        ASSERT_TRUE(bRead) << what;
        EXPECT_EQ(image->m_pPixels[0], c.m_eOrder == kFlipped ? 10 : 0) << what;
        // The second byte of the first pixel tells a flip of rows from a reversal of all bytes:
        // channels keep their order in both cases. Index 9 below is the start of the second row, 3
        // pixels x 3 bytes.
        EXPECT_EQ(image->m_pPixels[1], c.m_eOrder == kFlipped ? 110 : 100) << what;
        EXPECT_EQ(image->m_pPixels[9], c.m_eOrder == kFlipped ? 0 : 10) << what;
    }
}

TEST(TEX_Tga, OtherKindsAndShortFilesLeaveTheImageUntouched)
{
    // What was refused and why, in the log: the reader answers only false.
    struct Case {
        const char* what;
        Bytes bytes;
        const char* why;
    };
    std::vector<Case> cases;
    const Bytes good = MakeTga(Tga(24));
    cases.push_back(
        {"truncated pixels", Bytes(good.begin(), good.end() - 1), "shorter than the pixels its header announces"});
    cases.push_back({"truncated header", Bytes(good.begin(), good.begin() + 17), "shorter than its 18-byte header"});
    TgaFile t = Tga(24);
    // The pixel bytes remain those of a valid file, so the image type alone causes the refusal.
    t.imageType = 10;
    cases.push_back({"run-length", MakeTga(t), "not uncompressed true colour (image type other than 2)"});
    t = Tga(24);
    // This file has both a wrong image type and a colour map, and the log names the map: that
    // check comes before the one for the type.
    t.imageType = 1;
    t.colourMapType = 1;
    t.colourMap = Bytes(6, 0x55);
    cases.push_back({"colour-mapped", MakeTga(t), "it has a colour map"});
    t = Tga(16);
    cases.push_back({"16 bits", MakeTga(t), "pixels of other than 24 or 32 bits"});
    t = Tga(24);
    // The file is 18 + 40 + 17 = 75 bytes long, well over the 36 that header and pixels need. Only
    // a check that counts the ID field notices the missing byte.
    t.id = Bytes(40, 1);
    t.pixels.pop_back();
    cases.push_back(
        {"ID field pushes the pixels past the end", MakeTga(t), "shorter than the pixels its header announces"});
    // Both type and depth are unsuitable here, and the type is the reason given, so it is checked
    // before the bits per pixel.
    t = Tga(8);
    t.imageType = 3;
    cases.push_back(
        {"grey (the converter's kind)", MakeTga(t), "not uncompressed true colour (image type other than 2)"});
    // A header of no rows announces no pixels, so none are missing: still no image.
    t = Tga(24);
    t.height = 0;
    t.pixels.clear();
    cases.push_back({"no rows", MakeTga(t), "a width or height of 0"});
    for (const auto& [szWhat, bytes, szWhy] : cases) {
        Image image(TEX_fn_pstCreateImage());
        image->m_uwWidth = 77;
        // A heap block of exactly the file's size puts a read past the end outside the allocation,
        // where a memory checker can catch it.
        auto copy = std::make_unique<u8[]>(bytes.size());
        std::memcpy(copy.get(), bytes.data(), bytes.size());
        // The log is opened anew for each case. Comparing the whole list then demands exactly one
        // line per refusal, neither silence nor a second reason.
        kova_test::ErrorLog log;
        EXPECT_FALSE(TEX_fn_bReadTgaBytes(image.get(), copy.get(), static_cast<u32>(bytes.size()))) << szWhat;
        EXPECT_EQ(log.Errors(), std::vector<std::string>{std::string("TEX: TGA image refused: ") + szWhy + "\n"})
            << szWhat;
        EXPECT_EQ(image->m_uwWidth, 77) << szWhat;
        EXPECT_EQ(image->m_pPixels, nullptr) << szWhat;
    }
}

TEST(TEX_Tga, FilesAreReadThroughTheFileSystem)
{
    // mkdtemp writes the generated name over the X characters, so this has to be a writable array
    // and not a pointer to a literal.
    char pattern[] = "/tmp/kova-tga-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string root = pattern;
    std::filesystem::create_directories(root + "/C/img");
    ASSERT_TRUE(Trov::MountFileSystem());
    // The written zero and the one the compiler appends give two zero bytes at the end, which
    // close the list of prefixes.
    static const char prefixes[] = "C:\\\0";
    auto* pDisk = new Trov::DiskDevice(prefixes, root.c_str());
    ASSERT_TRUE(WriteFileBytes(root + "/C/img/a.tga", MakeTga(Tga(32, 8))));
    Image image(TEX_fn_pstCreateImage());
    // A missing file gives null and leaves the image as it was, so the same image can be used for
    // the next read. On success the function returns the image it was given.
    EXPECT_EQ(TEX_fn_pstReadTgaFile("C:\\img\\missing.tga", image.get()), nullptr);
    EXPECT_EQ(image->m_pPixels, nullptr);
    EXPECT_EQ(TEX_fn_pstReadTgaFile("C:\\img\\a.tga", image.get()), image.get());
    EXPECT_EQ(image->m_ucFormat, 5);
    EXPECT_EQ(image->m_uwWidth, 3);
    // The device goes while the file system is still mounted, and the directory is removed last,
    // when nothing reads from it any more.
    delete pDisk;
    Trov::UnmountFileSystem();
    std::filesystem::remove_all(root);
}

TEST(TEX_Tga, ConverterMakesThirtyTwoBitImages)
{
    // Grey of 8 bits: B = G = R = the grey, alpha 0.
    TgaFile t = Tga(8, 0x08);
    // Type 3 is grey, which the strict reader refuses and the converter takes.
    t.imageType = 3;
    Image image(TEX_fn_pstCreateImage());
    Bytes bytes = MakeTga(t);
    TEX_fn_vConvertTgaImage(image.get(), bytes.data(), static_cast<u32>(bytes.size()));
    ASSERT_NE(image->m_pPixels, nullptr);
    EXPECT_EQ(image->m_ucBytesPerPixel, 4);
    EXPECT_EQ(image->m_ucFormat, 5);
    const u8 aucFirst[4] = {10, 10, 10, 0};
    EXPECT_EQ(std::memcmp(image->m_pPixels, aucFirst, 4), 0);
    // 32-bit true colour keeps its alpha.
    bytes = MakeTga(Tga(32, 8));
    TEX_fn_vConvertTgaImage(image.get(), bytes.data(), static_cast<u32>(bytes.size()));
    // Rows are flipped, so offset 4 is the second pixel of stored row 1: 11, 111, 211 and the
    // wrapped alpha 55.
    const u8 aucColour[4] = {11, 111, 211, 255 & (11 + 300)};
    EXPECT_EQ(std::memcmp(image->m_pPixels + 4, aucColour, 4), 0);
    // A non-zero y-origin keeps the stored order; the descriptor bit does not.
    t = Tga(32, 0x28);
    bytes = MakeTga(t);
    TEX_fn_vConvertTgaImage(image.get(), bytes.data(), static_cast<u32>(bytes.size()));
    EXPECT_EQ(image->m_pPixels[0], 10);
    // Any y-origin but 0 will do here, whereas the strict reader refuses 1. The second row starts
    // at byte 12, 3 pixels x 4 bytes.
    t.yOrigin = 1;
    bytes = MakeTga(t);
    TEX_fn_vConvertTgaImage(image.get(), bytes.data(), static_cast<u32>(bytes.size()));
    EXPECT_EQ(image->m_pPixels[0], 0);
    EXPECT_EQ(image->m_pPixels[12], 10);
    // Kinds it does not take become magenta.
    t = Tga(16);
    bytes = MakeTga(t);
    TEX_fn_vConvertTgaImage(image.get(), bytes.data(), static_cast<u32>(bytes.size()));
    const u8 aucMagenta[4] = {255, 0, 255, 0};
    // Byte 20 is the last of the six pixels, so the magenta has to fill the image to its end.
    EXPECT_EQ(std::memcmp(image->m_pPixels + 20, aucMagenta, 4), 0);
    // A TGA shorter than its pixels changes nothing, whatever its kind: a
    // bare header of an unknown kind makes no image.
    Image untouched(TEX_fn_pstCreateImage());
    for (u8 ucBits : {u8(24), u8(16)}) {
        bytes = MakeTga(Tga(ucBits));
        TEX_fn_vConvertTgaImage(untouched.get(), bytes.data(), static_cast<u32>(bytes.size() - 1));
        EXPECT_EQ(untouched->m_pPixels, nullptr) << int(ucBits);
    }
    // The magenta image would take 4096 x 4096 x 4 bytes, 64 MiB, for a file of 18 bytes.
    // Comparing the announced pixels with the length first prevents that allocation.
    TgaFile huge = Tga(16);
    huge.width = huge.height = 4096;
    bytes = MakeTga(huge);
    TEX_fn_vConvertTgaImage(untouched.get(), bytes.data(), 18);
    EXPECT_EQ(untouched->m_pPixels, nullptr);
}

TEST(TEX_Tga, TheConverterSaysWhyItLeavesAnImageUntouched)
{
    const Bytes good = MakeTga(Tga(24));
    TgaFile unknown = Tga(16);
    const Bytes unknownBytes = MakeTga(unknown);
    TgaFile wide = Tga(16);
    // One more than the limit. The pixels are far too few for this width as well, yet the log
    // names the width, so for an unknown kind the size limit is checked before the length.
    wide.width = 4097;
    TgaFile empty = Tga(24);
    empty.height = 0;
    empty.pixels.clear();
    const struct {
        const char* what;
        Bytes bytes;
        const char* why;
    } cases[] = {
        {"a header cut short", Bytes(good.begin(), good.begin() + 17), "shorter than its 18-byte header"},
        {"no rows", MakeTga(empty), "a width or height of 0"},
        {"a known kind cut short", Bytes(good.begin(), good.end() - 1),
         "shorter than the pixels its header announces"},
        {"an unknown kind cut short", Bytes(unknownBytes.begin(), unknownBytes.end() - 1),
         "a kind it cannot show, shorter than the pixels its header announces"},
        {"an unknown kind too wide", MakeTga(wide), "a kind it cannot show, wider or higher than 4096"},
    };
    for (const auto& c : cases) {
        Image image(TEX_fn_pstCreateImage());
        kova_test::ErrorLog log;
        // The converter returns nothing, so m_pPixels and the log are the only ways to learn of a
        // refusal. Its line starts differently from the strict reader's, which tells the two apart
        // in a log.
        TEX_fn_vConvertTgaImage(image.get(), c.bytes.data(), static_cast<u32>(c.bytes.size()));
        EXPECT_EQ(image->m_pPixels, nullptr) << c.what;
        const std::string line = std::string("TEX: TGA bytes to convert refused: ") + c.why + "\n";
        EXPECT_EQ(log.Errors(), std::vector<std::string>{line}) << c.what;
    }
}

using TEX_ImageUpload = TEX_Test;

TEST_F(TEX_ImageUpload, ImagesBecomeOneLevelTextures)
{
    ASSERT_TRUE(Create());
    Image image(TEX_fn_pstCreateImage());
    ASSERT_TRUE(ReadBytes(image.get(), MakeTga(Tga(24))));
    // The upload fills a texture object that already exists, so an empty one is made first and put
    // in the fixture's list before anything can fail.
    TEX_st_Texture* pst = TEX_fn_pstCreateEmptyTexture();
    m_apstTextures.push_back(pst);
    TEX_fn_vUploadImage(image.get(), pst);
    ASSERT_NE(pst->m_pTexture, nullptr);
    EXPECT_EQ(pst->m_ucLevelCount, 1);
    EXPECT_EQ(pst->m_ucFormat, 4);
    u32 ulPitch = 0;
    const std::vector<u8> level = Level(pst, 0, -1, &ulPitch);
    // 24-bit pixels get an opaque fourth byte in the 32-bit texture.
    EXPECT_EQ(Texel32(level, 4), 0xFF000000u | 211u << 16 | 111u << 8 | 11u);
    // The image's rows are 9 bytes long, the texture's rows a pitch apart, so the upload has to
    // copy row by row. The second row is stored row 0, whose first pixel is 0, 100, 200 in blue,
    // green, red order.
    EXPECT_EQ(Texel32(level, ulPitch), 0xFF000000u | 200u << 16 | 100u << 8 | 0u);
}

}  // namespace
