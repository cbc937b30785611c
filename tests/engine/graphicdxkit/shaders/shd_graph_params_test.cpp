// Node parameters: the binary records by version, their limits, the text
// lines, the section search, and the round trip of every parameter class.
#include "engine/graphicdxkit/shaders/shd_graph_internal.h"
#include "tools/lib/graph_material_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using KovaTools::Bytes;

// Exercises node parameters in their two stored forms, binary records read at a version and
// name=value text lines. Nodes are made without a graph and owned by a NodePtr. Float and UInt
// read one parameter back by index, Consumed feeds a record and returns how far the cursor moved,
// and Record captures what a node writes, so that two nodes can be compared byte for byte. The
// text tests fill a SHD_st_ParamTextFile and set where the section starts before a node reads it.
struct NodeDeleter {
    void operator()(SHD_cl_Node* po) const { SHD_fn_vDestroyNode(po); }
};
using NodePtr = std::unique_ptr<SHD_cl_Node, NodeDeleter>;

NodePtr Make(u32 ulType)
{
    return NodePtr(SHD_fn_pstCreateNode(ulType, nullptr));
}

f32 Float(const SHD_cl_Node* po, u32 ulIndex)
{
    // Starts at a value no test expects, so a getter that reports success without storing anything
    // fails the caller's comparison.
    f32 f = -12345.0f;
    EXPECT_TRUE(SHD_fn_bGetNodeParamFloat(po, ulIndex, &f));
    return f;
}

u32 UInt(const SHD_cl_Node* po, u32 ulIndex)
{
    u32 ul = 12345;
    EXPECT_TRUE(SHD_fn_bGetNodeParamUInt(po, ulIndex, &ul));
    return ul;
}

// Reads a record at a version from bytes followed by a marker.
u32 Consumed(SHD_cl_Node* po, const Bytes& record, u32 ulVersion)
{
    Bytes b = record;
    // With eight bytes to spare, a read that runs past its record shows up as too large a cursor
    // instead of being refused for lack of data.
    b.resize(b.size() + 8, 0xEE);
    u32 ulCursor = 0;
    EXPECT_TRUE(po->bReadParams(b.data(), static_cast<u32>(b.size()), &ulCursor, ulVersion));
    return ulCursor;
}

Bytes Cat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(SHD_ParamsBinary, RecordSizesByVersion)
{
    struct Case {
        u32 ulType;
        u32 ulVersion;
        u32 ulConsumed;
    };
    // Sizes grow with the version. Type 149 reads three, four and then six floats: 12, 16, 24.
    // Type 84 goes from five floats, 20 bytes, to those plus five texts of 128 bytes: 20 + 640 =
    // 660. Type 38 gains a 320-byte block at version 5: 4 + 320 = 324.
    const Case kCases[] = {
        {38, 5, 324}, {38, 4, 4},    {39, 6, 328},  {135, 4, 20},  {149, 6, 12},  {149, 7, 16},
        {149, 8, 24}, {84, 2, 20},   {84, 3, 660},  {108, 8, 48},  {109, 8, 56},  {191, 8, 64},
        {194, 1, 64}, {107, 1, 36},  {70, 1, 48},   {32, 8, 0},    {162, 1, 16},  {2, 8, 20},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << "type " << c.ulType << " version " << c.ulVersion);
        NodePtr po = Make(c.ulType);
        // Zeros are acceptable in every field of these records, indices included, so only the
        // length is under test.
        EXPECT_EQ(Consumed(po.get(), Bytes(c.ulConsumed, 0), c.ulVersion), c.ulConsumed);
    }
}

TEST(SHD_ParamsBinary, OlderVersionsKeepTheDefaults)
{
    NodePtr poFur = Make(149);  // eSID_InflateForFurDirection
    const f32 kDefaults[6] = {0.0f, 1.0f, 10.0f, 0.25f, 1.0f, 50.0f};
    for (u32 i = 0; i < 6; ++i)
        EXPECT_FLOAT_EQ(Float(poFur.get(), i), kDefaults[i]);
    // Version 6 holds three floats for this type, so parameters 3 to 5 must come through the read
    // with their defaults.
    Consumed(poFur.get(), KovaTools::FloatParams({7, 8, 9}), 6);
    const f32 kRead[6] = {7, 8, 9, 0.25f, 1.0f, 50.0f};
    for (u32 i = 0; i < 6; ++i)
        EXPECT_FLOAT_EQ(Float(poFur.get(), i), kRead[i]);

    NodePtr poColour = Make(188);  // eSID_VertexMaterialColor2
    EXPECT_STREQ(SHD_fn_szGetNodeParamText(poColour.get(), 5), "Vertex Material Input 2");
    EXPECT_STREQ(SHD_fn_szGetNodeParamText(poColour.get(), 9), "Alpha");
    // The record given holds the five floats only, so the texts from parameter 5 on must stay as
    // creation set them.
    Consumed(poColour.get(), KovaTools::FloatParams({0.5f, 0.25f, 0.125f, 0.75f, 2.0f}), 2);
    EXPECT_FLOAT_EQ(Float(poColour.get(), 4), 2.0f);
    EXPECT_STREQ(SHD_fn_szGetNodeParamText(poColour.get(), 5), "Vertex Material Input 2");
    EXPECT_STREQ(SHD_fn_szGetNodeParamText(poColour.get(), 6), "Red");

    // The extra block of newer texture records stands right after the stage.
    NodePtr poBump = Make(39);  // eSID_OffsetBump
    // Stage 3 takes 4 bytes, the block 320 and the float 4, 328 in all. The 0x77 filler makes a
    // float taken from inside the block differ from 0.5.
    Bytes bump = KovaTools::UIntParams({3});
    bump.resize(4 + 320, 0x77);
    bump = Cat(bump, KovaTools::FloatParams({0.5f}));
    EXPECT_EQ(Consumed(poBump.get(), bump, 5), 328u);
    EXPECT_EQ(UInt(poBump.get(), 0), 3u);
    EXPECT_FLOAT_EQ(Float(poBump.get(), 1), 0.5f);

    // The sine vectors are stored by component.
    NodePtr poSine = Make(107);
    Consumed(poSine.get(), KovaTools::FloatParams({1, 2, 3, 4, 5, 6, 7, 8, 9}), 1);
    // Parameter i comes from record position (i % 3) * 3 + i / 3. Parameter 5 is at 2 * 3 + 1 = 7,
    // counted from zero, which holds 8.
    const f32 kByName[9] = {1, 4, 7, 2, 5, 8, 3, 6, 9};
    for (u32 i = 0; i < 9; ++i)
        EXPECT_FLOAT_EQ(Float(poSine.get(), i), kByName[i]);
}

TEST(SHD_ParamsBinary, DamagedRecordsAreRefused)
{
    // Short records: nothing read, the cursor stays.
    struct Case {
        u32 ulType, ulVersion, ulSize;
    };
    // Most rows are one byte short of the full size, such as 323 of 324. Type 149 lacks its whole
    // last float, 20 of 24, and type 108 gets no bytes at all.
    const Case kCases[] = {{38, 5, 323}, {38, 4, 3}, {84, 3, 659}, {149, 8, 20}, {191, 1, 63}, {108, 1, 0}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.ulType);
        NodePtr po = Make(c.ulType);
        const Bytes b(c.ulSize, 0x11);
        u32 ulCursor = 0;
        EXPECT_FALSE(po->bReadParams(b.data(), c.ulSize, &ulCursor, c.ulVersion));
        EXPECT_EQ(ulCursor, 0u);
    }
    // A cursor already beyond the block.
    NodePtr poTex = Make(38);
    const Bytes b(8, 0);
    // The remaining size must not be taken as a plain unsigned 8 - 9, which would wrap to a huge
    // number and let the read go ahead.
    u32 ulCursor = 9;
    EXPECT_FALSE(poTex->bReadParams(b.data(), 8, &ulCursor, 4));

    // Stages and UV channels index 16-entry tables.
    struct Index {
        u32 ulType;
        Bytes record;
    };
    // 16 is the first index outside the tables. The last row puts it in the second field behind a
    // valid 0, so a check of the first field alone would not be enough.
    const Index kIndices[] = {{38, KovaTools::UIntParams({16})},
                              {62, Cat(KovaTools::UIntParams({1}), KovaTools::FloatParams({0.5f}))},
                              {8, KovaTools::UIntParams({0xFFFFFFFFu})},
                              {162, KovaTools::UIntParams({0, 16, 0, 0})}};
    for (const Index& c : kIndices) {
        SCOPED_TRACE(c.ulType);
        NodePtr po = Make(c.ulType);
        Bytes record = c.record;
        // The record becomes stage 1, float 0.5 and index 99. The stage is in range, and the
        // refusal has to come from the last field.
        if (c.ulType == 62)
            record = Cat(record, KovaTools::UIntParams({99}));
        u32 ulAt = 0;
        EXPECT_FALSE(po->bReadParams(record.data(), static_cast<u32>(record.size()), &ulAt, 4));
        // For type 62 this also shows that the valid stage 1, standing before the bad index, is
        // not kept from a refused record.
        EXPECT_EQ(UInt(po.get(), 0), 0u);
    }
    NodePtr poStage = Make(38);
    // 15 is the highest index a 16-entry table allows, so the limit must not refuse it.
    const Bytes stage15 = KovaTools::UIntParams({15});
    u32 ulAt = 0;
    EXPECT_TRUE(poStage->bReadParams(stage15.data(), 4, &ulAt, 4));
    EXPECT_EQ(UInt(poStage.get(), 0), 15u);

    // A text without its zero ends inside its block.
    NodePtr poColour = Make(84);
    // Each of the five 128-byte texts is filled to its last byte with no zero. A length of 127
    // means the last byte was turned into the terminator; otherwise the string would run on into
    // the next text.
    Bytes full = KovaTools::FloatParams({1, 1, 1, 1, 1});
    full.resize(full.size() + 5 * 128, 'x');
    u32 ulText = 0;
    ASSERT_TRUE(poColour->bReadParams(full.data(), static_cast<u32>(full.size()), &ulText, 3));
    EXPECT_EQ(std::strlen(SHD_fn_szGetNodeParamText(poColour.get(), 5)), 127u);
}

// Distinct values for every parameter a node keeps.
void Fill(SHD_cl_Node* po, const SHD_st_ParamSet* pstSet)
{
    // Values of i + 0.5 are exact both in binary and in decimal text, so the round trips can
    // demand identical records. Integers start at 3, which differs from the 0 a fresh stage holds.
    // Texts keep their defaults.
    for (u32 i = 0; i < pstSet->m_ulCount; ++i) {
        if (pstSet->m_pstDefs[i].m_eKind == SHD_eParam_Float)
            SHD_fn_bSetNodeParamFloat(po, i, 0.5f + static_cast<f32>(i));
        else if (pstSet->m_pstDefs[i].m_eKind != SHD_eParam_Text)
            SHD_fn_bSetNodeParamUInt(po, i, 3 + i);
    }
}

Bytes Record(SHD_cl_Node* po)
{
    // The buffer exceeds the largest record read here, 660 bytes, and is cut to the cursor
    // afterwards. Its 0xCD filler keeps a gap left by the writer from passing for zeros.
    Bytes b(1024, 0xCD);
    u32 ulCursor = 0;
    EXPECT_TRUE(po->bWriteParams(b.data(), static_cast<u32>(b.size()), &ulCursor));
    b.resize(ulCursor);
    return b;
}

TEST(SHD_ParamsBinary, EveryParameterClassReadsBackWhatItWrote)
{
    u32 ulClasses = 0;
    for (u32 ulType = 0; ulType < SHD_C_ulNodeTypeCount; ++ulType) {
        const SHD_st_ParamSet* pstSet = SHD_fn_pstParamSet(ulType);
        if (!pstSet)
            continue;
        SCOPED_TRACE(SHD_C_astNodeDescriptors[ulType].m_szSid);
        ++ulClasses;
        NodePtr poWritten = Make(ulType);
        Fill(poWritten.get(), pstSet);
        const Bytes written = Record(poWritten.get());

        // The writer writes the newest form; the version-4 form for stages.
        NodePtr poRead = Make(ulType);
        u32 ulCursor = 0;
        // A stage record read at version 5 or later would expect the 320-byte block, which the
        // writer leaves out.
        const u32 ulVersion = pstSet->m_eRecord == SHD_eRecord_Stage ? 4 : 8;
        // This kind writes no bytes, so there is nothing to read back and both round trips are
        // skipped.
        if (pstSet->m_eRecord == SHD_eRecord_TerrainDetail) {
            EXPECT_TRUE(written.empty());
            continue;
        }
        ASSERT_TRUE(poRead->bReadParams(written.data(), static_cast<u32>(written.size()), &ulCursor, ulVersion));
        EXPECT_EQ(ulCursor, written.size());
        // Writing the read node out again compares all stored values at once, without naming the
        // parameters of each class.
        EXPECT_EQ(Record(poRead.get()), written);

        // And the text form.
        SHD_st_ParamTextFile oText;
        poWritten->vWriteParamsText(&oText);
        NodePtr poFromText = Make(ulType);
        poFromText->vReadParamsText(&oText);
        // Material colours are compared by parameter 4 alone after the text trip; the other
        // classes must reproduce the whole record.
        if (pstSet->m_eRecord != SHD_eRecord_MaterialColour)
            EXPECT_EQ(Record(poFromText.get()), written) << oText.szText();
        else
            EXPECT_EQ(Float(poFromText.get(), 4), Float(poWritten.get(), 4));
    }
    // Keeps the test from passing when the loop finds no parameter set and checks nothing.
    EXPECT_GT(ulClasses, 0u);
}

TEST(SHD_ParamsBinary, CollisionClassesKeepNoValues)
{
    NodePtr poPoint = Make(108);
    const Bytes written = Record(poPoint.get());
    // The record keeps its full 48 bytes, all zero, so a reader that skips by size stays aligned
    // although no values are held.
    EXPECT_EQ(written, Bytes(48, 0));
    SHD_st_ParamTextFile oText;
    poPoint->vWriteParamsText(&oText);
    EXPECT_NE(std::string(oText.szText()).find("m_collisionRmax=0.000000\n"), std::string::npos);
    f32 f = 0.0f;
    EXPECT_FALSE(SHD_fn_bGetNodeParamFloat(poPoint.get(), 0, &f));
}

// ---- text

// A node section: the lines between the header and its "[End]".
void SetSection(SHD_st_ParamTextFile* pst, const std::string& before, const std::string& section)
{
    const std::string text = before + section;
    ASSERT_TRUE(pst->bSetText(text.data(), static_cast<u32>(text.size())));
    // Reading has to begin here and not at the top of the text, so the lines in front must have no
    // effect.
    pst->m_ulSectionPosition = static_cast<u32>(before.size());
}

TEST(SHD_ParamsText, LinesAndValues)
{
    struct Case {
        const char* szSection;
        f32 fRed;  // 1.0: kept its default
    };
    // A # ends the line, blanks and tabs vanish even inside a name, and names must match whole and
    // in case. A value that is no number changes nothing. A nested section is skipped up to its
    // own [End], and the outer [End], or the end of the text, stops the reading.
    const Case kCases[] = {
        {"fR = 0.5\n[End]\n", 0.5f},
        {"fR=0.5 # red\r\n[End]\n", 0.5f},
        {"\tfG=0.25\n\n\nfR=\t0.75\n", 0.75f},
        {"fR=abc\n[End]\n", 1.0f},
        {"fR\n[End]\n", 1.0f},
        {"[Child]\nfR=0.5\n[End]\n[End]\n", 1.0f},
        {"[End]\nfR=0.5\n", 1.0f},
        {"#fR=0.5\n[End]\n", 1.0f},
        {"fRed=0.5\nFR=0.5\n[End]\n", 1.0f},
        {"f R=0.5\n[End]\n", 0.5f},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.szSection);
        NodePtr po = Make(2);  // eSID_ConstantColor
        SHD_st_ParamTextFile oText;
        // The fR=0.125 in front is a value no row expects, so reading from the wrong place cannot
        // go unnoticed.
        SetSection(&oText, "[Node]\nfR=0.125\n", c.szSection);
        po->vReadParamsText(&oText);
        EXPECT_FLOAT_EQ(Float(po.get(), 0), c.fRed);
    }
}

TEST(SHD_ParamsText, CommentCutLooksOnlyAtTheLineRead)
{
    SHD_st_ParamTextFile oText;
    // The first line is cut at the first of its two # signs. The second is much shorter, so
    // characters left in the buffers by the first must not reach it.
    const std::string text = "aaaaaaaaaaaaaaa#b#c\nx=yz\n";
    ASSERT_TRUE(oText.bSetText(text.data(), static_cast<u32>(text.size())));
    static char szLine[SHD_C_ulParamLineSize], szValue[SHD_C_ulParamLineSize];
    ASSERT_TRUE(SHD_fn_bReadNodeParamText(&oText, szLine, szValue));
    EXPECT_STREQ(szLine, "aaaaaaaaaaaaaaa");
    ASSERT_TRUE(SHD_fn_bReadNodeParamText(&oText, szLine, szValue));
    EXPECT_STREQ(szLine, "x");
    EXPECT_STREQ(szValue, "yz");
    EXPECT_FALSE(SHD_fn_bReadNodeParamText(&oText, szLine, szValue));
}

TEST(SHD_ParamsText, LongLinesAndTextsAreCut)
{
    SHD_st_ParamTextFile oText;
    const std::string longValue(40000, 'v');
    const std::string text = "m_NodeName=" + longValue + "\nfI=2\n[End]\n";
    SetSection(&oText, "", text);
    static char szLine[SHD_C_ulParamLineSize], szValue[SHD_C_ulParamLineSize];
    ASSERT_TRUE(SHD_fn_bReadNodeParamText(&oText, szLine, szValue));
    // Name, equals sign and value together fill the buffer but for the terminating zero. The name
    // has 10 characters, so the value keeps SHD_C_ulParamLineSize - 12.
    EXPECT_EQ(std::strlen(szLine) + 1 + std::strlen(szValue), SHD_C_ulParamLineSize - 1);
    // The next line is still found whole.
    ASSERT_TRUE(SHD_fn_bReadNodeParamText(&oText, szLine, szValue));
    EXPECT_STREQ(szLine, "fI");

    NodePtr po = Make(84);
    // The direct reads above have already passed these lines; the node finds them because it
    // starts again at the section position.
    po->vReadParamsText(&oText);
    EXPECT_EQ(std::string(SHD_fn_szGetNodeParamText(po.get(), 5)), std::string(127, 'v'));
    EXPECT_FLOAT_EQ(Float(po.get(), 4), 2.0f);
}

TEST(SHD_ParamsText, WritesWithThePrefix)
{
    NodePtr po = Make(100);  // eSID_ColorSelector
    SHD_st_ParamTextFile oText;
    std::strcpy(oText.m_szPrefix, "\t\t");
    po->vWriteParamsText(&oText);
    EXPECT_STREQ(oText.szText(), "\t\tm_Range0=219\n\t\tm_Range1=220\n");
    NodePtr poStage = Make(38);
    SHD_st_ParamTextFile oStage;
    SetSection(&oStage, "", "m_uiTextureStage=16\n[End]\n");
    // Text input keeps the same limit as the binary record: 16 is refused and the stage stays 0,
    // while 7 below is taken.
    poStage->vReadParamsText(&oStage);
    EXPECT_EQ(UInt(poStage.get(), 0), 0u);
    SetSection(&oStage, "", "m_uiTextureStage=7\n[End]\n");
    poStage->vReadParamsText(&oStage);
    EXPECT_EQ(UInt(poStage.get(), 0), 7u);
}

}  // namespace
