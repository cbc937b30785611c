// Memory descriptors, stored instances, typed values and name tables.
#include "engine/ai/ai_fixture.h"
#include "engine/ai/ai_names.h"

#include <cstring>

namespace kova_test {
namespace {

using KovaTools::AiField;
using KovaTools::AiModel;

u32 Word(const u8* memory, u32 offset)
{
    u32 v;
    std::memcpy(&v, memory + offset, 4);
    return v;
}

class Descriptors : public AiLoadTest {
protected:
    void LoadAll()
    {
        Open();
        for (u32 key : m_Keys)
            m_Models.push_back(LoadModel(key));
    }
    void TearDown() override
    {
        for (AI_st_Model* m : m_Models)
            AI_fn_vReleaseModel(m);
        AiLoadTest::TearDown();
    }
    std::vector<u32> m_Keys;
    std::vector<AI_st_Model*> m_Models;
};

// A field of level n is reset by the levels below 4 - n and kept by the
// others; a field without initial value is zeroed.
TEST_F(Descriptors, ResetLevelsDecideWhatIsKept)
{
    AiModel m;
    m.objectSize = 20;
    m.objectFields = {
        {1, 4, 0, 0x0001, 0x10},   // level 0
        {2, 4, 4, 0x4001, 0x11},   // level 1
        {3, 4, 8, 0x8001, 0x12},   // level 2
        {4, 4, 12, 0xC001, 0x13},  // level 3
        {5, 4, 16, 0x0000},        // level 0, no initial value
    };
    AddModel(0x100, m);
    m_Keys = {0x100};
    LoadAll();
    const AI_st_MemoryDescriptor* d = m_Models[0]->m_pstObjectDescriptor;
    ASSERT_NE(d, nullptr);
    const u32 kept = 0xEEEEEEEEu;
    struct Case {
        u32 level;
        u32 expected[5];
    };
    const Case cases[] = {
        {0, {0x10, 0x11, 0x12, 0x13, 0}},
        {1, {0x10, 0x11, 0x12, kept, 0}},
        {2, {0x10, 0x11, kept, kept, 0}},
        {3, {0x10, kept, kept, kept, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        u8 memory[20];
        std::memset(memory, 0xEE, sizeof memory);
        AI_fn_lResetMemory(d, memory, sizeof memory, c.level);
        for (u32 f = 0; f < 5; ++f)
            EXPECT_EQ(Word(memory, 4 * f), c.expected[f]) << f;
    }
    // A memory shorter than the descriptor keeps what lies beyond it.
    u8 shorter[12];
    std::memset(shorter, 0xEE, sizeof shorter);
    AI_fn_lResetMemory(d, shorter, 10, 0);
    EXPECT_EQ(Word(shorter, 4), 0x11u);
    EXPECT_EQ(Word(shorter, 8), kept);
}

// A string slot is a cell: a descriptor with one off a cell's boundary is
// refused with its model (a slot at 4 is kept).
TEST_F(Descriptors, AStringSlotOffACellBoundaryRefusesTheModel)
{
    for (const u32 offset : {4u, 2u, 5u}) {
        SCOPED_TRACE(offset);
        AiModel m;
        m.objectSize = 12;
        m.objectFields = {{1, 4, offset, AI_C_uwFieldString}};
        AddModel(0x100 + offset, m);
        m_Keys.push_back(0x100 + offset);
    }
    LoadAll();
    EXPECT_NE(m_Models[0], nullptr);
    EXPECT_EQ(m_Models[1], nullptr);
    EXPECT_EQ(m_Models[2], nullptr);
}

// Reference fields: the key -1 gives null, a key its resource's cell (the
// counted types with a reference, dropped with the descriptor), the world
// flag the current world's key; larger fields hold several.
TEST_F(Descriptors, ReferenceFieldsHoldCells)
{
    AddThing(0x40);
    AddThing(0x41, AI_C_uwTypeMaterial);
    AiModel m;
    m.objectSize = 32;
    m.objectFields = {
        {1, 4, 0, 0x81, 0, {}, {0xFFFFFFFFu}},
        {2, 4, 4, 0x81, 0, {}, {0x40}},
        {3, 4, 8, 0x181},                                  // the current world: none
        {4, 12, 12, 0x81, 0, {}, {0x41, 0xFFFFFFFFu, 0x40}},
        {5, 6, 24, 0x01, 0, {1, 2, 3, 4, 5, 6}},           // a buffer
    };
    AddModel(0x100, m);
    m_Keys = {0x100};
    LoadAll();
    Thing* thing = LoadedThing(0x40);
    Thing* material = LoadedThing(0x41);
    ASSERT_TRUE(thing && material);
    EXPECT_EQ(thing->m_uwRefCount, 0);
    EXPECT_EQ(material->m_uwRefCount, 1);
    u8 memory[32];
    std::memset(memory, 0xEE, sizeof memory);
    AI_fn_lResetMemory(m_Models[0]->m_pstObjectDescriptor, memory, sizeof memory, 0);
    EXPECT_EQ(Word(memory, 0), 0u);
    EXPECT_EQ(Word(memory, 4), Trov::PointerToCell(thing));
    EXPECT_EQ(Word(memory, 8), 0u);
    EXPECT_EQ(Word(memory, 12), Trov::PointerToCell(material));
    EXPECT_EQ(Word(memory, 16), 0u);
    EXPECT_EQ(Word(memory, 20), Trov::PointerToCell(thing));
    const u8 buffer[] = {1, 2, 3, 4, 5, 6, 0xEE, 0xEE};
    EXPECT_EQ(std::memcmp(memory + 24, buffer, 8), 0);

    AI_fn_vReleaseModel(m_Models[0]);
    m_Models.clear();
    EXPECT_EQ(Released(), std::vector<u32>{0x41});
}

// A structure field resets each of its elements through the descriptor of
// the model that lays it out; a size that is not whole elements is left.
TEST_F(Descriptors, StructureFieldsResetTheirElements)
{
    AiModel element;
    element.objectSize = 6;  // elements of 8 bytes
    element.objectFields = {{1, 4, 0, 0x01, 0x77}, {2, 2, 4, 0x00}};
    AiModel m;
    m.objectSize = 28;
    m.objectFields = {{1, 16, 0, 0x40, 0x200}, {2, 12, 16, 0x40, 0x200}};
    AddModel(0x200, element);
    AddModel(0x100, m);
    m_Keys = {0x200, 0x100};
    LoadAll();
    u8 memory[28];
    std::memset(memory, 0xEE, sizeof memory);
    AI_fn_lResetMemory(m_Models[1]->m_pstObjectDescriptor, memory, sizeof memory, 0);
    EXPECT_EQ(Word(memory, 0), 0x77u);
    EXPECT_EQ(Word(memory, 4), 0xEEEE0000u);  // the 2-byte field zeroed, the padding kept
    EXPECT_EQ(Word(memory, 8), 0x77u);
    EXPECT_EQ(Word(memory, 16), 0xEEEEEEEEu);  // 12 bytes: not whole elements
}

// The 513th entry of an instance is refused.
TEST_F(Descriptors, AnInstanceHolds512Entries)
{
    std::vector<AiField> fields;
    for (u32 i = 0; i < 513; ++i)
        fields.push_back({i, 4, 4 * i, 0x02});
    AiModel m;
    m.objectSize = 4 * 513;
    m.objectFields = fields;
    AddModel(0x100, m);
    m_Keys = {0x100};
    LoadAll();
    const AI_st_MemoryDescriptor* d = m_Models[0]->m_pstObjectDescriptor;
    AI_st_StoredMemory empty{};
    AI_st_StoredMemory* instance = AI_fn_pCloneStoredMemory(&empty, d);
    ASSERT_NE(instance, nullptr);
    for (u32 i = 0; i < 512; ++i) {
        AI_st_StoredEntry* e = AI_fn_pStoredMemoryEntry(instance, i, d);
        ASSERT_NE(e, nullptr) << i;
        e->m_unValue.m_ulBytes = i;
    }
    EXPECT_EQ(AI_fn_pStoredMemoryEntry(instance, 512, d), nullptr);
    EXPECT_EQ(AI_fn_pStoredMemoryEntry(instance, 7, d)->m_unValue.m_ulBytes, 7u);  // found, not added
    EXPECT_EQ(AI_fn_pStoredMemoryEntry(instance, 513, d), nullptr);  // not a field
    EXPECT_EQ(instance->m_ulCount, 512u);
    AI_fn_vFreeStoredMemory(instance, d);
}

TEST(TypedValues, ReadAndWriteAtTheirWidths)
{
    struct Case {
        u32 type;
        u8 bytes[4];
        s32 read;
    };
    const Case reads[] = {
        {1, {0x20, 0, 0, 0}, 1},       {2, {0xFF, 0, 0, 0}, -1},          {3, {0xFF, 0, 0, 0}, 255},
        {4, {0xFE, 0xFF, 0, 0}, -2},   {5, {0xFE, 0xFF, 0, 0}, 0xFFFE},   {6, {1, 2, 3, 0x80}, s32(0x80030201u)},
        {7, {1, 2, 3, 4}, 0x04030201}, {9, {1, 2, 3, 4}, 0},
    };
    for (const Case& c : reads)
        EXPECT_EQ(AI_fn_lReadTypedValue(c.type, c.bytes), c.read) << c.type;

    struct Write {
        u32 type;
        s32 value;
        u8 bytes[4];
    };
    const Write writes[] = {
        {1, -5, {1, 0xEE, 0xEE, 0xEE}},    {1, 0, {0, 0xEE, 0xEE, 0xEE}},       {2, -1, {0xFF, 0xEE, 0xEE, 0xEE}},
        {5, 0x12345, {0x45, 0x23, 0xEE, 0xEE}}, {7, -2, {0xFE, 0xFF, 0xFF, 0xFF}}, {0, 5, {0xEE, 0xEE, 0xEE, 0xEE}},
    };
    for (const Write& w : writes) {
        u8 bytes[4] = {0xEE, 0xEE, 0xEE, 0xEE};
        AI_fn_vWriteTypedValue(w.value, bytes, w.type);
        EXPECT_EQ(std::memcmp(bytes, w.bytes, 4), 0) << w.type << " " << w.value;
    }
}

// Names are found through their hash and must then match exactly; the name
// of a value comes from the last matching entry of rows 0 to 20.
TEST_F(Descriptors, NameTablesFindExactNames)
{
    AiModel m;
    m.hasNameTable = true;
    m.nameRows.resize(22);
    m.nameRows[0] = {1, {{"speed", 3}, {"size", 4}, {"pace", 3}}};
    m.nameRows[2] = {2, {{"Speed", 8}}};
    m.nameRows[21] = {0, {{"late", 1}}};
    AddModel(0x100, m);
    m_Keys = {0x100};
    LoadAll();
    const AI_st_NameTable* t = m_Models[0]->m_pstNameTable;
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->m_ulRowCount, 22u);
    u32 count = 0;
    u32 row = 99;
    const AI_st_NameEntry* e = AI_fn_pFindName(t, "Speed", &count, &row);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->m_ulValue, 8u);
    EXPECT_EQ(row, 2u);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(AI_fn_pFindName(t, "speed", &count, nullptr)->m_ulValue, 3u);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(AI_fn_pFindName(t, "spee", &count, &row), nullptr);
    EXPECT_EQ(AI_fn_pFindName(t, "speed ", nullptr, nullptr), nullptr);
    EXPECT_EQ(count, 2u);

    EXPECT_STREQ(AI_fn_szNameOfValue(0, 3, t), "pace");
    EXPECT_STREQ(AI_fn_szNameOfValue(0, 9, t), "");
    EXPECT_STREQ(AI_fn_szNameOfValue(1, 3, t), "");   // an empty row
    EXPECT_STREQ(AI_fn_szNameOfValue(21, 1, t), "");  // beyond row 20
    EXPECT_STREQ(AI_fn_szNameOfValue(40, 1, t), "");
}

}  // namespace
}  // namespace kova_test
