// Compressed placement records: the record as stored by each file version,
// its refusals, and the matrix it expands into.
#include "engine/foundation/loa_load_buffer.h"
#include "engine/graphicdxkit/gdrv_compressed_transform.h"
#include "tests/common/error_log.h"
#include "tests/engine/foundation/load_entry.h"
#include "tests/fuzz_seeds.h"
#include "tools/lib/big_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using KovaTools::ByteWriter;
using KovaTools::Bytes;

namespace {

// A record as a file of a version stores it.
struct Stored {
    // The version decides the layout in Encode(): a record of kind 0 takes 31 bytes in version 0,
    // 33 in versions 1 and 2, and 49 from version 3. Kind 1 adds four bytes to each.
    u32 m_ulVersion = 1;
    u8 m_ucKind = 0;
    u16 m_auwValues[3] = {1, 2, 3};
    s16 m_swAngle = 0;
    s16 m_aswOffset[3] = {0, 0, 0};
    u8 m_aucKindBytes[4] = {9, 8, 7, 6};
    u16 m_uwScale = 0;  // the byte of version 0, else the short
    // Two axes of four shorts each, written only from version 3. A component of 32767 stands for
    // 1, and the fourth short is carried along without being part of the direction.
    s16 m_aswAxes[8] = {32767, 0, 0, 0, 0, 32767, 0, 0};
    u32 m_ulLast = 0xC0FFEE;

    // Writes the fields in file order, leaving out what the version or kind does not store. The
    // reader has to follow the same order, and the saved fuzz seeds depend on these exact bytes.
    Bytes Encode() const
    {
        ByteWriter w;
        w.U32(m_ulVersion).U8(m_ucKind).U32(0x11).U32(0x22);
        // Version 0 stores each value in one byte, so a larger value would lose its upper half
        // here; later versions store shorts.
        for (u16 uw : m_auwValues)
            m_ulVersion == 0 ? w.U8(static_cast<u8>(uw)) : w.U16(uw);
        w.U16(static_cast<u16>(m_swAngle));
        for (s16 sw : m_aswOffset)
            w.U16(static_cast<u16>(sw));
        if (m_ucKind == 1)
            for (u8 uc : m_aucKindBytes)
                w.U8(uc);
        // Version 0 has an extra short ahead of its one-byte scale. The reader has to step over it
        // to stay aligned with the last word.
        if (m_ulVersion == 0)
            w.U16(0xABCD).U8(static_cast<u8>(m_uwScale));
        else
            w.U16(m_uwScale);
        if (m_ulVersion >= 3)
            for (s16 sw : m_aswAxes)
                w.U16(static_cast<u16>(sw));
        w.U32(m_ulLast);
        return w.Take();
    }
};

// A load buffer over the bytes with a reference table of n keys.
struct Buffer : kova_test::LoadEntry {
    Buffer(const Bytes& aBytes, u32 ulReferences) : LoadEntry(aBytes, kova_test::KeysFrom(0x5000, ulReferences)) {}
};

// Reads one record and checks that all its bytes were consumed, whether or not the reader accepted
// it. Records of an unknown kind or version leave the buffer overrun, so their tests call the
// reader directly.
GDRV_st_CompressedTransform Read(const Stored& st, bool* pbRead, u32 ulReferences = 2)
{
    GDRV_st_CompressedTransform stRecord{};
    // A value other than 0 lets a test see that reading leaves the reference count alone.
    stRecord.m_uwRefCount = 1;
    Buffer oBuffer(st.Encode(), ulReferences);
    *pbRead = GDRV_fn_bReadCompressedTransformFrom(oBuffer.Get(), &stRecord);
    EXPECT_FALSE(LOA_fn_bIsOverrun(oBuffer.Get()));
    EXPECT_EQ(LOA_fn_ulRemaining(oBuffer.Get()), 0u);
    return stRecord;
}

// The axes are brought to unit length before scaling, so the length of a row is the scale factor
// itself.
f32 RowLength(const MTH_st_Matrix& m, u32 r)
{
    return std::sqrt(m.m[r][0] * m.m[r][0] + m.m[r][1] * m.m[r][1] + m.m[r][2] * m.m[r][2]);
}

}  // namespace

TEST(GDRV_Placement, VersionZeroBuildsItsAxesFromTheAngleAndWidensItsBytes)
{
    Stored st;
    st.m_ulVersion = 0;
    // The angle is in degrees. At 90 the first axis points along -y and the second along +x, each
    // with length 32767.
    st.m_swAngle = 90;
    st.m_aswOffset[0] = -250;
    bool bRead = false;
    const GDRV_st_CompressedTransform stRecord = Read(st, &bRead);
    ASSERT_TRUE(bRead);
    EXPECT_EQ(stRecord.m_aswAxis0[0], 0);
    EXPECT_EQ(stRecord.m_aswAxis0[1], -32767);
    EXPECT_EQ(stRecord.m_aswAxis0[2], 0);
    EXPECT_EQ(stRecord.m_aswAxis1[0], 32767);
    EXPECT_EQ(stRecord.m_aswAxis1[1], 0);
    EXPECT_EQ(stRecord.m_auwValues[2], 3);
    EXPECT_EQ(stRecord.m_aswOffset[0], -250);
    EXPECT_EQ(stRecord.m_aulValues[1], 0x22u);
    EXPECT_EQ(stRecord.m_ulLastValue, 0xC0FFEEu);
    EXPECT_EQ(stRecord.m_uwRefCount, 1);
    EXPECT_EQ(stRecord.m_pfBasePoint, nullptr);
}

TEST(GDRV_Placement, ScaleByteOfVersionZero)
{
    struct Case {
        u8 m_ucByte;
        s16 m_swScale;
        f32 m_fK;
    };
    // The byte is spread over the range of the short and truncated: 128 * 32767 / 255 = 16447.75
    // becomes 16447. The matrix scale is then 16447 * 3.051851e-5 + 0.5, about 1.0019, so the
    // factor runs from 0.5 to 1.5.
    for (const Case& c : {Case{255, 32767, 1.5f}, Case{0, 0, 0.5f}, Case{128, 16447, 1.0019f}}) {
        Stored st;
        st.m_ulVersion = 0;
        st.m_uwScale = c.m_ucByte;
        bool bRead = false;
        const GDRV_st_CompressedTransform stRecord = Read(st, &bRead);
        ASSERT_TRUE(bRead);
        EXPECT_EQ(stRecord.m_swScale, c.m_swScale) << int(c.m_ucByte);
        MTH_st_Matrix m;
        GDRV_fn_pstPlacementToMatrix(&stRecord, &m);
        for (u32 r = 0; r < 3; ++r)
            EXPECT_NEAR(RowLength(m, r), c.m_fK, 1e-4f) << int(c.m_ucByte) << " row " << r;
    }
}

TEST(GDRV_Placement, FieldsByVersionAndKind)
{
    Stored stKindOne;
    stKindOne.m_ucKind = 1;
    stKindOne.m_uwScale = 1000;
    // Too large for a byte, so it survives only if version 1 is read as shorts.
    stKindOne.m_auwValues[0] = 0x1234;
    bool bRead = false;
    GDRV_st_CompressedTransform st = Read(stKindOne, &bRead);
    ASSERT_TRUE(bRead);
    EXPECT_EQ(st.m_ulKind, 1u);
    EXPECT_EQ(st.m_aucKindBytes[3], 6);
    EXPECT_EQ(st.m_swScale, 1000);
    EXPECT_EQ(st.m_auwValues[0], 0x1234);
    // From version 3 the axes are stored and the angle only kept.
    Stored stThree;
    stThree.m_ulVersion = 3;
    stThree.m_swAngle = 45;
    // These axes do not match the 45 degrees above, so a reader that still built them from the
    // angle would be caught. They are not of unit length either and must be kept as stored.
    const s16 aswAxes[8] = {100, 200, 300, 7, -1, -2, -3, 8};
    std::copy(std::begin(aswAxes), std::end(aswAxes), stThree.m_aswAxes);
    st = Read(stThree, &bRead);
    ASSERT_TRUE(bRead);
    EXPECT_EQ(st.m_swAngle, 45);
    EXPECT_EQ(st.m_aswAxis0[2], 300);
    EXPECT_EQ(st.m_aswAxis0[3], 7);
    EXPECT_EQ(st.m_aswAxis1[0], -1);
}

TEST(GDRV_Placement, KindThreeFromVersionTwoIsReadWholeAndRefused)
{
    for (u32 ulVersion : {0u, 1u, 2u, 3u}) {
        Stored st;
        st.m_ulVersion = ulVersion;
        st.m_ucKind = 3;
        bool bRead = false;
        // Read() also checks that nothing is left over, so even a refused kind 3 must be consumed
        // to its end. That keeps a list in step, unlike an unknown kind.
        Read(st, &bRead);
        EXPECT_EQ(bRead, ulVersion < 2) << ulVersion;
    }
    // Version 2 takes a second key: without it the record is cut.
    Stored st;
    st.m_ulVersion = 2;
    GDRV_st_CompressedTransform stRecord{};
    Buffer oShort(st.Encode(), 1);
    GDRV_fn_bReadCompressedTransformFrom(oShort.Get(), &stRecord);
    EXPECT_TRUE(LOA_fn_bIsOverrun(oShort.Get()));
}

TEST(GDRV_Placement, AnUnknownKindRefusesTheRestOfTheList)
{
    Stored st;
    st.m_ucKind = 2;
    Bytes aTwo = st.Encode();
    st.m_ucKind = 0;
    const Bytes aGood = st.Encode();
    aTwo.insert(aTwo.end(), aGood.begin(), aGood.end());
    // Four keys are more than these two records need, so the overrun can only come from the
    // refusal and not from missing keys.
    Buffer oBuffer(aTwo, 4);
    GDRV_st_CompressedTransform stRecord{};
    EXPECT_FALSE(GDRV_fn_bReadCompressedTransformFrom(oBuffer.Get(), &stRecord));
    // Its layout is unknown: what follows cannot be read in step.
    EXPECT_TRUE(LOA_fn_bIsOverrun(oBuffer.Get()));
}

// A version newer than 3 may have any layout: refused like an unknown kind,
// with the refusal logged.
TEST(GDRV_Placement, ANewerVersionIsRefusedAndLogged)
{
    Stored st;
    // Encode() gives version 4 the layout of version 3, so the bytes themselves would be readable:
    // the version number alone causes the refusal.
    st.m_ulVersion = 4;
    Buffer oBuffer(st.Encode(), 2);
    GDRV_st_CompressedTransform stRecord{};
    kova_test::ErrorLog log;
    EXPECT_FALSE(GDRV_fn_bReadCompressedTransformFrom(oBuffer.Get(), &stRecord));
    EXPECT_TRUE(LOA_fn_bIsOverrun(oBuffer.Get()));
    EXPECT_EQ(log.Count("placement record of version 4 is newer than 3"), 1u);
}

TEST(GDRV_Placement, MatrixRowsAndTranslation)
{
    GDRV_st_CompressedTransform st{};
    st.m_ulKind = 0;
    st.m_swScale = 16383;  // k = 1.0
    // The axes have lengths 5000 and 20000, yet the rows must come out equally long. The 99 is the
    // fourth short and must not reach the matrix.
    const s16 aswA[4] = {0, 0, 5000, 99}, aswB[4] = {20000, 0, 0, 0};
    std::copy(std::begin(aswA), std::end(aswA), st.m_aswAxis0);
    std::copy(std::begin(aswB), std::end(aswB), st.m_aswAxis1);
    st.m_aswOffset[0] = 1500;
    st.m_aswOffset[2] = -2000;
    MTH_st_Matrix m;
    GDRV_fn_pstPlacementToMatrix(&st, &m);
    // Without a base point there is no translation.
    EXPECT_EQ(m.m[3][0], 0.0f);
    EXPECT_EQ(m.m[3][3], 1.0f);
    const f32 fK = 16383 * 3.051851e-5f + 0.5f;
    EXPECT_NEAR(m.m[0][2], fK, 1e-5f);  // a = +z
    EXPECT_NEAR(m.m[1][0], fK, 1e-5f);  // b = +x
    EXPECT_NEAR(m.m[2][1], fK, 1e-5f);  // c = a x b = +y
    for (u32 r = 0; r < 3; ++r)
        EXPECT_EQ(m.m[r][3], 0.0f);
    const f32 afBase[3] = {10.0f, 20.0f, 30.0f};
    // Offsets are in thousandths and are added to the base point: 10 + 1.5 = 11.5 and 30 - 2 = 28.
    // The same offsets were set before, but without a base point they had no effect.
    st.m_pfBasePoint = afBase;
    GDRV_fn_pstPlacementToMatrix(&st, &m);
    EXPECT_NEAR(m.m[3][0], 11.5f, 1e-5f);
    EXPECT_NEAR(m.m[3][1], 20.0f, 1e-5f);
    EXPECT_NEAR(m.m[3][2], 28.0f, 1e-5f);
    // A kind the engine does not draw keeps scale 1 and no translation.
    st.m_ulKind = 2;
    GDRV_fn_pstPlacementToMatrix(&st, &m);
    EXPECT_NEAR(RowLength(m, 0), 1.0f, 1e-5f);
    EXPECT_EQ(m.m[3][0], 0.0f);
    // A zero axis stays zero.
    st.m_ulKind = 0;
    // A zero length cannot be divided by. The third row is the cross product with this axis, so a
    // bad division would show up there as NaN.
    std::fill(std::begin(st.m_aswAxis1), std::end(st.m_aswAxis1), s16(0));
    GDRV_fn_pstPlacementToMatrix(&st, &m);
    EXPECT_EQ(m.m[1][0], 0.0f);
    EXPECT_FALSE(std::isnan(m.m[2][0]));
}

TEST(GDRV_Placement, SavedFuzzSeedsAreWhatTheWriterMakes)
{
    // The first byte is the number of reference keys, the records follow.
    auto Seed = [](u8 ucReferences, std::initializer_list<Stored> astRecords) {
        Bytes a(1, ucReferences);
        for (const Stored& st : astRecords) {
            const Bytes aRecord = st.Encode();
            a.insert(a.end(), aRecord.begin(), aRecord.end());
        }
        return a;
    };
    Stored stZero;
    stZero.m_ulVersion = 0;
    stZero.m_swAngle = 30;
    stZero.m_uwScale = 200;
    Stored stOne;
    stOne.m_ucKind = 1;
    stOne.m_uwScale = 20000;
    Stored stTwo;
    stTwo.m_ulVersion = 2;
    stTwo.m_ucKind = 3;
    Stored stThree;
    stThree.m_ulVersion = 3;
    stThree.m_ucKind = 1;
    Stored stUnknown;
    stUnknown.m_ucKind = 7;
    // The seeds cover both older layouts, a refused but fully read kind 3 with a record after it,
    // an unknown kind in the middle of a list, and two lists with too few keys. Version 2 and
    // later need two keys a record, hence 4 for the second seed.
    const std::vector<Bytes> aSeeds = {
        Seed(2, {stZero, stOne}),
        Seed(4, {stTwo, stThree}),
        Seed(3, {stThree, stUnknown, stZero}),
        Seed(1, {stTwo}),
        Seed(0, {stOne}),
    };
    // A change to Encode(), to the defaults of Stored or to the lists above makes the saved seeds
    // differ, so they have to be written anew along with it.
    kova_test::ExpectSavedSeeds(aSeeds, "gdrv_placement_fuzz", "bin");
}
