// Compressed transform lists (type 22768): the list object, its release, and
// refusal of entries whose count cannot be what they hold.
#include "tests/engine/foundation/restypes_fixture.h"

using KovaTools::BigFileWriter;
using KovaTools::ByteWriter;
using KovaTools::Bytes;
using KovaTools::MakeEntry;
using KovaTools::TransformListPayload;
using kova_test::ResTypesTest;

namespace {

class TransformListTest : public ResTypesTest {
protected:
    void SetUp() override
    {
        ResTypesTest::SetUp();
        GDRV_fn_vRegisterTransformListType();
    }
};

TEST_F(TransformListTest, ListIsMadeAndReleasedAtItsLastReference)
{
    BigFileWriter w;
    // Three placement records of version 1, each taking one reference key:
    // two of kind 0 and, between them, one of kind 3, which the reader
    // refuses only from version 2 on.
    Bytes records;
    for (std::uint8_t kind : {0, 3, 0}) {
        const Bytes record = ByteWriter()
                                 .U32(1)
                                 .U8(kind)
                                 .U32(0)
                                 .U32(0)
                                 .U16(1).U16(2).U16(3)  // colour-like values
                                 .U16(90)               // angle
                                 .U16(0).U16(0).U16(0)  // offsets
                                 .U16(16383)            // scale
                                 .U32(0xDEAD)
                                 .Take();
        records.insert(records.end(), record.begin(), record.end());
    }
    KovaTools::EntryOptions options;
    options.references = {0x10, 0x11, 0x12};
    w.Add(0x100, LOA_C_uwTypeTransformList, MakeEntry(TransformListPayload(3, records), options));
    w.Add(0x101, LOA_C_uwTypeTransformList, MakeEntry(TransformListPayload(0, {})));
    ASSERT_TRUE(OpenMain(w));

    auto* list = static_cast<LOA_st_TransformList*>(Load(0x100, 1));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->m_uwRefCount, 1);
    EXPECT_EQ(list->m_stTransforms.m_ulCount, 3u);
    EXPECT_TRUE(Errors().empty());
    // A second holder, then both let go: only the last release frees it.
    Load(0x100, 1);
    LOA_fn_vReleaseInstanceList(list);
    EXPECT_EQ(ObjectOf(0x100), list);
    LOA_fn_vReleaseInstanceList(list);
    EXPECT_EQ(ObjectOf(0x100), nullptr);

    auto* empty = static_cast<LOA_st_TransformList*>(Load(0x101));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->m_stTransforms.m_ulCount, 0u);
    LOA_fn_vReleaseInstanceList(empty);
}

TEST_F(TransformListTest, EntriesWithoutDataOrWithImpossibleCountsGiveNoList)
{
    const struct {
        const char* name;
        Bytes payload;
        bool reported;
    } cases[] = {
        {"no data", {}, false},
        {"no count", ByteWriter().U32(0).U16(1).Take(), true},
        {"more records than bytes", TransformListPayload(100, Bytes(10, 0)), true},
        {"count of four billion", TransformListPayload(0xFFFFFFFFu, Bytes(64, 0)), true},
    };
    BigFileWriter w;
    BIG_Key key = 0x200;
    for (const auto& c : cases)
        w.Add(key++, LOA_C_uwTypeTransformList, MakeEntry(c.payload));
    ASSERT_TRUE(OpenMain(w));
    key = 0x200;
    for (const auto& c : cases) {
        Errors().clear();
        EXPECT_EQ(Load(key), nullptr) << c.name;
        EXPECT_EQ(ObjectOf(key), nullptr) << c.name;
        EXPECT_EQ(Errors().size(), c.reported ? 1u : 0u) << c.name;
        ++key;
    }
}

}  // namespace
