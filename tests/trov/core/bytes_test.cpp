#include "trov/core/trov_bytes.h"

#include <gtest/gtest.h>

namespace {

TEST(Bytes, FieldsAreLittleEndianWhateverTheirAlignment)
{
    // One byte of padding in front, so that every field sits on an odd address.
    const u8 raw[] = {0xEE, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
    const u8* p = raw + 1;
    EXPECT_EQ(Trov::ReadU16Le(p), 0x0201u);
    EXPECT_EQ(Trov::ReadU32Le(p), 0x04030201u);
    EXPECT_EQ(Trov::ReadU64Le(p), 0x0807060504030201ull);

    const u8 negative[] = {0xFE, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(Trov::ReadS16Le(negative), -2);
    EXPECT_EQ(Trov::ReadS32Le(negative), -2);
    const u8 one[] = {0x00, 0x00, 0x80, 0x3F};
    EXPECT_EQ(Trov::ReadF32Le(one), 1.0f);
}

TEST(Bytes, WritersProduceWhatTheReadersRead)
{
    u8 buffer[8] = {};
    Trov::WriteU16Le(buffer, 0xBEEF);
    EXPECT_EQ(buffer[0], 0xEF);
    EXPECT_EQ(buffer[1], 0xBE);
    Trov::WriteU32Le(buffer, 0x12345678u);
    EXPECT_EQ(Trov::ReadU32Le(buffer), 0x12345678u);
    EXPECT_EQ(buffer[0], 0x78);
    Trov::WriteU64Le(buffer, 0x0123456789ABCDEFull);
    EXPECT_EQ(Trov::ReadU64Le(buffer), 0x0123456789ABCDEFull);
    Trov::WriteF32Le(buffer, -2.5f);
    EXPECT_EQ(Trov::ReadF32Le(buffer), -2.5f);
}

TEST(ByteReader, ReadsFieldsInOrderUpToTheLastByte)
{
    const u8 raw[] = {0x07, 0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 'a', 'b', 0, 0xAA};
    Trov::ByteReader reader(raw, sizeof raw);
    u8 uc = 0;
    u16 uw = 0;
    u32 ul = 0;
    const char* sz = nullptr;
    ASSERT_TRUE(reader.ReadU8(&uc));
    ASSERT_TRUE(reader.ReadU16(&uw));
    ASSERT_TRUE(reader.ReadU32(&ul));
    ASSERT_TRUE(reader.ReadString(&sz));
    EXPECT_EQ(uc, 0x07);
    EXPECT_EQ(uw, 0x1234);
    EXPECT_EQ(ul, 0x12345678u);
    EXPECT_STREQ(sz, "ab");
    EXPECT_EQ(reader.GetRemaining(), 1u);
    const u8* p = reader.Take(1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(*p, 0xAA);
    EXPECT_EQ(reader.GetRemaining(), 0u);
    EXPECT_FALSE(reader.HasFailed());
}

// A field cut by the end of the bytes is never read: the read fails, the
// value and the cursor stay as they were, and the reader stays failed.
TEST(ByteReader, AShortReadFailsWithoutReadingPastTheEnd)
{
    struct Case {
        const char* m_szName;
        u32 m_ulSize;  // bytes the reader may see of the buffer below
        bool (*m_pfnRead)(Trov::ByteReader&);
    };
    static const Case cases[] = {
        {"u16 of 1 byte", 1, [](Trov::ByteReader& r) { u16 v = 0x5A5A; return r.ReadU16(&v) || v != 0x5A5A; }},
        {"u32 of 3 bytes", 3, [](Trov::ByteReader& r) { u32 v = 7; return r.ReadU32(&v) || v != 7; }},
        {"u64 of 7 bytes", 7, [](Trov::ByteReader& r) { u64 v = 7; return r.ReadU64(&v) || v != 7; }},
        {"f32 of 2 bytes", 2, [](Trov::ByteReader& r) { f32 v = 1.0f; return r.ReadF32(&v) || v != 1.0f; }},
        {"take beyond", 4, [](Trov::ByteReader& r) { return r.Take(5) != nullptr; }},
        {"string without NUL", 4, [](Trov::ByteReader& r) {
             const char* sz = nullptr;
             return r.ReadString(&sz) || sz != nullptr;
         }},
        {"nothing left", 0, [](Trov::ByteReader& r) { u8 v = 3; return r.ReadU8(&v) || v != 3; }},
    };
    // Bytes past the visible size are there, so that a read beyond the end
    // would succeed silently instead of crashing.
    const u8 raw[16] = {'x', 'y', 'z', 'w', 1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_szName);
        Trov::ByteReader reader(raw, c.m_ulSize);
        EXPECT_FALSE(c.m_pfnRead(reader));
        EXPECT_TRUE(reader.HasFailed());
        EXPECT_EQ(reader.GetPosition(), 0u);
        u8 uc = 0;
        EXPECT_FALSE(reader.ReadU8(&uc)) << "a failed reader reads nothing more";
    }
}

TEST(ByteReader, NoDataMeansNothingToRead)
{
    Trov::ByteReader reader(nullptr, 100);
    EXPECT_EQ(reader.GetRemaining(), 0u);
    u32 ul = 0;
    EXPECT_FALSE(reader.ReadU32(&ul));
    EXPECT_TRUE(reader.HasFailed());
}

}  // namespace
