// Render materials: the resource reader (flags, float blocks of every
// version, layers with their pairs, slots and parameter lists), refusal of
// what the record cannot hold, instance copies, parameter changes, the
// texture-coordinate matrix and the default material.
#include "engine/graphicdxkit/gdrv_buffer.h"
#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/shaders/mat_material.h"
#include "engine/graphicdxkit/shaders/shc_standard.h"
#include "engine/graphicdxkit/shaders/shd_graph.h"
#include "engine/graphicdxkit/tex_texture.h"
#include "engine/graphicdxkit/shaders/shc_connect.h"
#include "platform/d3d9/d3d9_machine.h"
#include "tests/common/full_count_cases.h"
#include "tests/engine/foundation/loa_big_fixture.h"
#include "tools/lib/graph_material_writer.h"
#include "tools/lib/material_writer.h"
#include "tools/lib/texture_writer.h"
#include "trov/core/trov_memory.h"

#include <cmath>
#include <cstring>
#include <functional>

namespace {

using namespace KovaTools;

// The keys lie 0x100 apart, so a test can put a further entry next to one of them, as the graph
// test does with kMaterial + 1.
constexpr BIG_Key kTexture = 0x100;
constexpr BIG_Key kBase = 0x200;
constexpr BIG_Key kMaterial = 0x300;
constexpr BIG_Key kGraph = 0x400;

Bytes SmallTexture()
{
    TextureResource t;
    t.width = t.height = 4;
    t.levelData = Bytes(64, 3);
    return MakeTextureResource(t);
}

// The one pair has state 7 and not the cull state 22, so the reader has no reason to reorder or
// translate it as the cull pair. Tests that need a valid layer but do not look into it use this
// one.
MaterialLayer OnePairLayer()
{
    MaterialLayer l;
    l.pairs = {{7, 1}};
    return l;
}

// Fixture with a fresh simulated device, both texture managers and the loaders for textures and
// materials. Materials put into m_apstMaterials are released once each in TearDown(), before the
// managers and the driver they depend on go away; a material that a test releases itself must
// therefore stay out of the list.
class MAT_Test : public kova_test::BigFileTest {
protected:
    void SetUp() override
    {
        SHC_fn_vConnect();  // the device layer reaches the materials and shaders through it
        BigFileTest::SetUp();
        D3D9_fn_vResetMachine();
        ASSERT_TRUE(GDRV_fn_bCreateDriver(reinterpret_cast<HWND>(std::uintptr_t(0x2000)), 640, 480, true));
        // Several tests overwrite this global to get the register layout of another shader level,
        // so the value found after the driver's creation is kept and put back in TearDown().
        m_lVertexLevel = GDRV_g_lVertexShaderLevel;
        TEX_fn_pstCreateTextureIdTable();
        TEX_fn_pstCreateTextureManager();
        // Each type number ties a loader to the entries written under it: 20705 is the number
        // every texture entry in these tests is added with.
        LOA_fn_lRegisterType(&TEX_fn_pstLoadTexture, 20705);
        LOA_fn_lRegisterType(&MAT_fn_pstLoadMaterial, MAT_C_uwTypeMaterial);
    }
    void TearDown() override
    {
        // Materials go first because their texture slots hold textures, which must be given back
        // while the texture manager still exists.
        for (MAT_st_Material* pst : m_apstMaterials)
            MAT_fn_lReleaseMaterial(pst);
        BigFileTest::TearDown();
        TEX_fn_vFreeTextureManager(TEX_fn_pstGetTextureManager());
        TEX_fn_vFreeTextureIdTable(TEX_fn_pstGetTextureIdTable());
        GDRV_g_lVertexShaderLevel = m_lVertexLevel;
        GDRV_fn_vDestroyDriver();
        // With the materials, the managers and the driver gone, no device object may be left; a
        // reference leaked by any test of this fixture shows up here.
        EXPECT_EQ(D3D9_fn_ulLiveObjects(), 0u);
        D3D9_fn_vResetMachine();
    }
    // Writes the base material, a texture and the material under test, and loads it.
    MAT_st_Material* LoadMaterial(const MaterialResource& m)
    {
        // The base is always in the file, but it is only reached when the material under test
        // names kBase. It names no base of its own, so the chain ends there.
        MaterialResource base;
        base.layers = {OnePairLayer()};
        BigFileWriter w;
        w.Add(kTexture, 20705, MakeEntry(SmallTexture()));
        w.Add(kBase, MAT_C_uwTypeMaterial, MakeMaterialEntry(base));
        w.Add(kMaterial, MAT_C_uwTypeMaterial, MakeMaterialEntry(m));
        if (!OpenMain(w))
            return nullptr;
        auto* pst = static_cast<MAT_st_Material*>(Load(kMaterial, 1));
        // A refused material comes back null and is not listed, which lets the refusal test call
        // this function without leaving anything to release.
        if (pst)
            m_apstMaterials.push_back(pst);
        return pst;
    }
    // Hands a material made outside LoadMaterial() over to TearDown(). Null passes straight
    // through, so the caller can wrap the call that makes the material and check the result
    // afterwards.
    MAT_st_Material* Keep(MAT_st_Material* pst)
    {
        if (pst)
            m_apstMaterials.push_back(pst);
        return pst;
    }

    std::vector<MAT_st_Material*> m_apstMaterials;
    s32 m_lVertexLevel = 0;
};

// With a flags byte of 0 the optional parts are absent, so the settings and float parameters must
// show the reader's own defaults. The slot and the second layer then prove that reading went on at
// the right byte.
TEST_F(MAT_Test, FlagsByteZeroReadsTheBaseTheFlagsByteAndTheLayersOnly)
{
    MaterialResource m;
    m.baseKey = kBase;
    m.flagsWord = 0xFFFFFFFF;  // not written: the flags byte does not announce it
    MaterialLayer l = OnePairLayer();
    MaterialSlot s;
    s.baseKey = kTexture;
    s.addressU = 5;
    s.addressV = 3;
    s.anisotropy = 4;
    l.slots = {s};
    m.layers = {l, OnePairLayer()};
    MAT_st_Material* pst = LoadMaterial(m);
    ASSERT_NE(pst, nullptr);
    EXPECT_EQ(pst->m_ucLayerCount, 2);
    EXPECT_EQ(pst->m_ulFlags, 0u);
    EXPECT_EQ(pst->m_ulKey, kMaterial);
    ASSERT_NE(pst->m_pstBase, nullptr);
    // The material must point at the very object the key manager holds for kBase, not at a second
    // copy of it.
    EXPECT_EQ(pst->m_pstBase, BIG_fn_poGetKeyManager()->pGetObject(BIG_fn_lKeyToIndex(kBase)));
    // The material under test is the base's only holder.
    EXPECT_EQ(pst->m_pstBase->m_uwRefCount, 1);
    EXPECT_EQ(pst->m_ucSetting, 8);
    EXPECT_FLOAT_EQ(pst->m_fSetting, 0.05f);
    EXPECT_FLOAT_EQ(pst->m_fSecondSetting, 96.0f / 255.0f);
    // A parameter that no float block writes reads 0.01; the float block test relies on the same
    // default.
    EXPECT_FLOAT_EQ(pst->m_afParams[27], 0.01f);
    const MAT_st_Layer& stLayer = pst->m_pstLayers[0];
    ASSERT_EQ(stLayer.m_ucSlotCount, 1);
    const MAT_st_TextureSlot& stSlot = stLayer.m_pstSlots[0];
    // One byte packs both address codes, U in bits 0 to 2 and V in bits 3 to 5. Here U 5 becomes 7
    // and V 3 stays 3, so the low six bits are 3 x 8 + 7 = 31.
    EXPECT_EQ(stSlot.m_ucAddress & 7, 7) << "address code 5 is stored as 7";
    EXPECT_EQ((stSlot.m_ucAddress >> 3) & 7, 3);
    // The resource's 4 reads back as 3, so the field does not hold the written number as it
    // stands.
    EXPECT_EQ(stSlot.m_ucAnisotropy, 3);
    EXPECT_EQ(stSlot.m_stHolder.m_pstBase, BIG_fn_poGetKeyManager()->pGetObject(BIG_fn_lKeyToIndex(kTexture)));
    EXPECT_EQ(pst->m_pstLayers[1].m_ucPairCount, 1);
}

// Materials whose bases lead back to one of them: each would hold the next
// for ever. Whichever way they lead, the last outside holder's release lets
// every one of them go, and each keeps the rest of what it reads.
TEST_F(MAT_Test, BasesThatLeadBackAllGoWithTheLastOutsideHolder)
{
    // The materials of a case have the keys first, first + 1 and so on. With ring set the last one
    // names the first as its base; without it the last one names none.
    struct Case {
        const char* name;
        BIG_Key first;
        u32 materials;
        bool ring;
    };
    static constexpr Case kCases[] = {{"a material naming itself", 0x1000, 1, true},
                                      {"two naming each other", 0x2000, 2, true},
                                      {"a ring of three", 0x3000, 3, true},
                                      {"a line of three", 0x4000, 3, false}};
    // All cases share one file. Their first keys are 0x1000 apart, so their materials never mix.
    BigFileWriter w;
    for (const Case& c : kCases)
        for (u32 i = 0; i < c.materials; ++i) {
            MaterialResource m;
            m.layers = {OnePairLayer(), OnePairLayer()};
            const bool last = i + 1 == c.materials;
            // For the ring of three, 0x3000 names 0x3001, 0x3001 names 0x3002 and 0x3002 names
            // 0x3000 again. With a single material the last is also the first, so 0x1000 names
            // itself.
            if (!last || c.ring)
                m.baseKey = c.first + (last ? 0 : i + 1);
            w.Add(c.first + i, MAT_C_uwTypeMaterial, MakeMaterialEntry(m));
        }
    ASSERT_TRUE(OpenMain(w));
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        auto* pst = static_cast<MAT_st_Material*>(Load(c.first, 1));
        ASSERT_NE(pst, nullptr);
        // Both layers are there, so a base that leads back does not stop the rest of the record
        // from being read.
        EXPECT_EQ(pst->m_ucLayerCount, 2);
        // Only the first material was handed out, so this is the only outside reference. It must
        // bring down the whole chain, including materials the test never saw. The pointer stays
        // out of m_apstMaterials, or TearDown() would release it again.
        MAT_fn_lReleaseMaterial(pst);
        u32 kept = 0;
        // Counts the keys that still have an object. A ring kept alive by its own references would
        // leave all its members here.
        for (u32 i = 0; i < c.materials; ++i)
            kept += BIG_fn_poGetKeyManager()->pGetObject(BIG_fn_lKeyToIndex(c.first + i)) != nullptr;
        EXPECT_EQ(kept, 0u);
    }
}

// The cull pair changes places with the first pair; the pairs between do not shift. The states 7,
// 14, 15, 22, 19 become 22, 14, 15, 7, 19, which is why index 3 is expected to hold 7.
TEST_F(MAT_Test, CullPairMovesFirstAndGivesTheCullMode)
{
    MaterialResource m;
    MaterialLayer l;
    l.pairs = {{7, 1}, {14, 0}, {15, 1}, {22, 3}, {19, 2}};
    m.layers = {l};
    MAT_st_Material* pst = LoadMaterial(m);
    ASSERT_NE(pst, nullptr);
    const MAT_st_Layer& st = pst->m_pstLayers[0];
    ASSERT_EQ(st.m_ucPairCount, 5);
    EXPECT_EQ(st.m_pstPairs[0].m_ulState, 22u);
    EXPECT_EQ(st.m_pstPairs[3].m_ulState, 7u);
    EXPECT_EQ(st.m_pstPairs[4].m_ulState, 19u);
    // The layer keeps the translated value, not the stored 3, and the pair itself is rewritten to
    // match, so both places agree.
    EXPECT_EQ(st.m_ulCullMode, static_cast<u32>(GDRV_fn_lTranslateRenderStateValue(22, 3)));
    EXPECT_EQ(st.m_pstPairs[0].m_ulValue, st.m_ulCullMode);
    EXPECT_TRUE(st.m_ucFlags & MAT_C_ucLayerCullValid);
}

TEST_F(MAT_Test, FloatBlocksOfEveryVersion)
{
    // Each expected pair is an index into m_afParams and its value. Parameters not listed are not
    // checked.
    struct Case {
        const char* name;
        u32 ulWord;
        u32 ulVersion;
        std::vector<float> block;
        std::vector<std::pair<u32, float>> expected;
    };
    std::vector<float> twelve;
    // The values 10 to 21 are all different, so a copied parameter tells which place in the block
    // it came from: 21 can only be the twelfth.
    for (int i = 0; i < 12; ++i)
        twelve.push_back(10.0f + i);
    // A quarter turn and a negative value are angles the reader does not keep: parameters 5 and 9
    // come back as 0.0872665 (5 degrees) and 0.0261799 (1.5 degrees) instead.
    std::vector<float> steep = twelve;
    steep[5] = 1.5707964f;
    steep[9] = -2.0f;
    // The version decides where a value lands. Under 0x80000, parameter 1 takes the block's third
    // value (12) in version 4 but its second (11) in version 5. That also settles the case with
    // both bits: 0xA0000 in version 4 gives 11, so the block was read as 0x20000 lays it out. Its
    // parameter 16 stays at 0.01, whereas version 3 fills it with 1.5.
    const Case aCases[] = {
        {"0x80000 version 4", 0x80000, 4, twelve,
         {{1, 12.0f}, {0, 1.5f}, {3, 1.5f}, {4, 0.1f}, {5, 0.0872665f}, {9, 0.0261799f}, {6, 1.7453293f},
          {10, 1.7453293f}, {2, 0.5f}, {7, 0.5f}, {8, 3.0f}, {11, 21.0f}}},
        {"0x80000 version 5, steep angles", 0x80000, 5, steep,
         {{1, 11.0f}, {2, 12.0f}, {5, 0.0872665f}, {9, 0.0261799f}, {8, 18.0f}}},
        {"0x20000 version 3", 0x20000, 3, twelve,
         {{0, 10.0f}, {16, 1.5f}, {14, 0.0261799f}, {15, 0.5235988f}, {17, 0.01f}}},
        {"0x20000 wins over 0x80000", 0xA0000, 4, twelve, {{1, 11.0f}, {16, 0.01f}}},
        {"0x40000 alone reads nothing", 0x40000, 4, {}, {{0, 0.01f}}},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.name);
        MaterialResource m;
        m.flagsByte = MAT_C_ucFlagsWordStored;
        m.flagsWord = c.ulWord;
        m.blockVersion = c.ulVersion;
        m.block = c.block;
        m.layers = {OnePairLayer()};
        MAT_st_Material* pst = LoadMaterial(m);
        ASSERT_NE(pst, nullptr);
        EXPECT_EQ(pst->m_ulFlags, c.ulWord);
        for (const auto& [i, f] : c.expected)
            EXPECT_FLOAT_EQ(pst->m_afParams[i], f) << "parameter " << i;
        // Each round opens a new file under the same keys, so the manager is closed before the
        // next one.
        BIG_fn_poGetKeyManager()->vClose(true);
    }
}

// The three settings differ from the defaults 8, 0.05 and 96/255 seen with a flags byte of 0, so
// they can only have come from the record. The word written is 0xC100 and the word kept is 0xC000.
TEST_F(MAT_Test, FlagsWordVersionAndSettings)
{
    MaterialResource m;
    m.flagsByte = MAT_C_ucFlagsWordStored;
    m.flagsWord = 0x8000 | 0x4000 | 0x100;
    m.version = 1;
    m.setting = 3;
    m.settingFloat = 0.25f;
    m.secondFloat = 0.75f;
    m.layers = {OnePairLayer()};
    MAT_st_Material* pst = LoadMaterial(m);
    ASSERT_NE(pst, nullptr);
    EXPECT_EQ(pst->m_ulFlags, 0xC000u) << "bit 0x100 is cleared";
    EXPECT_EQ(pst->m_ucSetting, 3);
    EXPECT_FLOAT_EQ(pst->m_fSetting, 0.25f);
    EXPECT_FLOAT_EQ(pst->m_fSecondSetting, 0.75f);
}

// Each case breaks one rule in an otherwise ordinary material, and the load must return null
// rather than a partly filled material.
TEST_F(MAT_Test, WhatTheRecordCannotHoldIsRefused)
{
    // One entry of four plain floats: a 4-byte header and 16 bytes of values, 20 bytes in the
    // list.
    MaterialParam raw;
    raw.id = 0;
    raw.type = 0xA0;
    raw.count = 1;
    raw.values = {1, 2, 3, 4};
    struct Case {
        const char* name;
        MaterialResource m;
    };
    std::vector<Case> cases;
    {
        MaterialResource m;
        m.flagsByte = MAT_C_ucFlagsWordStored;
        m.flagsWord = 0x20000;
        m.block = std::vector<float>(29, 1.0f);
        m.layers = {OnePairLayer()};
        cases.push_back({"a float block of 29 values", m});
    }
    {
        MaterialResource m;
        m.layers = std::vector<MaterialLayer>(5, OnePairLayer());
        cases.push_back({"five layers", m});
    }
    {
        MaterialResource m;
        m.flagsByte = MAT_C_ucFlagsWordStored;
        m.flagsWord = 0x8000;
        // Version 1 loads in the test before this one, so 2 is the first version refused.
        m.version = 2;
        m.layers = {OnePairLayer()};
        cases.push_back({"a record of version 2, newer than the reader", m});
    }
    // Both kinds of block have their own version check, so each bit is tried. The twelve values
    // are as many as the accepted blocks carry; only the version differs.
    for (u32 ulWord : {0x20000u, 0x80000u}) {
        MaterialResource m;
        m.flagsByte = MAT_C_ucFlagsWordStored;
        m.flagsWord = ulWord;
        m.blockVersion = 6;
        m.block = std::vector<float>(12, 1.0f);
        m.layers = {OnePairLayer()};
        cases.push_back({ulWord == 0x20000u ? "float block A of version 6" : "float block B of version 6", m});
    }
    {
        MaterialResource m;
        MaterialLayer l = OnePairLayer();
        l.vertexParams = {raw, raw};
        // The list header takes 4 bytes and the first entry 20, which leaves 19 for a second entry
        // that needs 20. The declared size is 43 where 44 would hold both, so the reader has to
        // check each entry's end and not just its start.
        l.vertexSize = 4 + 20 + 19;  // the second entry runs past it
        m.layers = {l};
        cases.push_back({"an entry past its list's size", m});
    }
    {
        MaterialResource m;
        m.layers = {OnePairLayer()};
        Bytes payload = MakeMaterialPayload(m);
        payload.pop_back();
        cases.push_back({"a layer cut short", m});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // LoadMaterial() writes complete records only, so the cut entry is built here. One byte
        // less is enough, and the references are still listed so that nothing but the length is
        // wrong.
        if (std::string(c.name) == "a layer cut short") {
            BigFileWriter w;
            Bytes payload = MakeMaterialPayload(c.m);
            payload.pop_back();
            EntryOptions o;
            o.references = MaterialReferences(c.m);
            w.Add(kMaterial, MAT_C_uwTypeMaterial, MakeEntry(payload, o));
            ASSERT_TRUE(OpenMain(w));
            EXPECT_EQ(Load(kMaterial, 1), nullptr);
        } else {
            EXPECT_EQ(LoadMaterial(c.m), nullptr);
        }
        BIG_fn_poGetKeyManager()->vClose(true);
    }
}

TEST_F(MAT_Test, ParameterListsTakeTheirRegistersAndAnimatedValues)
{
    MaterialResource m;
    MaterialLayer l = OnePairLayer();
    // Type bit 0x10 marks animated values, which take 8 bytes each in the loaded list instead of
    // 4. Raw values are read through m_pfRaw, animated ones through m_astValues.
    MaterialParam diffuse{0, 0xA0 | 0x10, 1, {0.5f, 0.25f, 0.125f, 1.0f}};
    MaterialParam matrix{4, 0xC0, 2, std::vector<float>(8, 2.0f)};
    MaterialParam pixel{6, 0x04, 1, {0.75f}};
    l.vertexParams = {diffuse, matrix};
    l.pixelParams = {pixel};
    m.layers = {l};
    // Set before the load because the register is worked out from this level and then stored in
    // the entry: at level 3 parameter 4 gets register 52.
    GDRV_g_lVertexShaderLevel = 3;
    MAT_st_Material* pst = LoadMaterial(m);
    ASSERT_NE(pst, nullptr);
    MAT_st_Layer* pstLayer = &pst->m_pstLayers[0];
    MAT_st_ParamEntry* pstDiffuse = MAT_fn_pstFindVSParam(pstLayer, 0);
    ASSERT_NE(pstDiffuse, nullptr);
    EXPECT_EQ(pstDiffuse->m_ucRegister, 8);
    EXPECT_FLOAT_EQ(pstDiffuse->m_astValues[2].m_fConstant, 0.125f);
    MAT_st_ParamEntry* pstMatrix = MAT_fn_pstFindVSParam(pstLayer, 4);
    ASSERT_NE(pstMatrix, nullptr);
    EXPECT_EQ(pstMatrix->m_ucRegister, 52);
    ASSERT_NE(pstMatrix->m_pfRaw, nullptr);
    EXPECT_FLOAT_EQ(pstMatrix->m_pfRaw[7], 2.0f);
    // The list header (4), the diffuse entry (4 + 4 animated values of 8 bytes) and the matrix
    // entry (4 + 8 floats of 4 bytes) make 76 bytes.
    EXPECT_EQ(pstLayer->m_pstVertexParams->m_uwSize, 4 + 4 + 32 + 4 + 32);
    EXPECT_NE(MAT_fn_pstFindPSParam(pstLayer, 6), nullptr);
    // Parameter 0 exists in the vertex list only; the two lists are searched separately.
    EXPECT_EQ(MAT_fn_pstFindPSParam(pstLayer, 0), nullptr);

    // Below vertex level 3 the texture matrices sit five registers lower.
    GDRV_g_lVertexShaderLevel = 2;
    // 52 - 5 = 47 and 54 - 5 = 49. The two matrices stay two registers apart at either level
    // because each one fills two registers.
    EXPECT_EQ(MAT_fn_ucParamRegister(4, MAT_C_ulVertexList), 47);
    EXPECT_EQ(MAT_fn_ucParamRegister(5, MAT_C_ulVertexList), 49);
    GDRV_g_lVertexShaderLevel = 3;
    EXPECT_EQ(MAT_fn_ucParamRegister(5, MAT_C_ulVertexList), 54);
    // A parameter without a place in the given list yields the marker value and not a usable
    // register number.
    EXPECT_EQ(MAT_fn_ucParamRegister(2, MAT_C_ulPixelList), MAT_C_ucNoRegister);
}

TEST_F(MAT_Test, SettingARawParameterWithAnAnimatedHeaderConvertsItAndKeepsItsClass)
{
    MAT_st_Material* pst = Keep(MAT_fn_pstCreateMaterial(1));
    ASSERT_NE(pst, nullptr);
    MAT_st_Layer* pstLayer = &pst->m_pstLayers[0];
    const f32 afRaw[4] = {1, 2, 3, 4};
    // The layer has no vertex list yet, so this call creates one with a single raw entry of type
    // 0xA0.
    MAT_fn_vSetDefaultVSParam(0, pstLayer, afRaw);
    MAT_st_ParamEntry* pstEntry = MAT_fn_pstFindVSParam(pstLayer, 0);
    ASSERT_NE(pstEntry, nullptr);
    EXPECT_EQ(pstEntry->m_ucType, 0xA0);
    EXPECT_EQ(pstLayer->m_pstVertexParams->m_uwSize, 4 + 4 + 16) << "a new list is the data and 8 bytes";

    const f32 afAnimated[4] = {5, 6, 7, 8};
    // The header reads id 0, register 8, type 0x10, count 1. It carries only the animated bit; the
    // 0xA0 of the existing entry has to survive, which gives 0xB0.
    ASSERT_EQ(MAT_fn_lSetLayerParam(pstLayer, MAT_C_ulVertexList, {0, 8, 0x10, 1}, afAnimated), 1);
    // The list grows from 24 to 40 bytes here, so the entry is looked up again instead of using
    // the pointer from before the change.
    pstEntry = MAT_fn_pstFindVSParam(pstLayer, 0);
    ASSERT_NE(pstEntry, nullptr);
    EXPECT_EQ(pstEntry->m_ucType, 0xA0 | 0x10);
    for (u32 i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(pstEntry->m_astValues[i].m_fConstant, afAnimated[i]);
    EXPECT_EQ(pstLayer->m_pstVertexParams->m_ucCount, 1);
    EXPECT_EQ(pstLayer->m_pstVertexParams->m_uwSize, 4 + 4 + 32);

    // Removing the last entry drops the whole list, so a layer has either a null list or one with
    // entries in it.
    MAT_fn_vRemoveLayerParam(0, pstLayer, MAT_C_ulVertexList);
    EXPECT_EQ(pstLayer->m_pstVertexParams, nullptr);
}

// A copy made from an instance copy attaches to the original material, not to the copy in between.
// Chains of instances therefore never grow deeper than one step.
TEST_F(MAT_Test, CloningAnInstanceCopyKeepsTheFirstBase)
{
    MAT_st_Material* pstSource = Keep(MAT_fn_pstCreateMaterial(2));
    ASSERT_NE(pstSource, nullptr);
    // Counts are set to 1 by hand so that the test stands as the one owner of each material and
    // the release in TearDown() matches it.
    pstSource->m_uwRefCount = 1;
    pstSource->m_ucFlags = MAT_C_ucAlternativeDepth;
    MAT_fn_vSetLayerCullMode(&pstSource->m_pstLayers[1], 3);
    MAT_st_Material* pstCopy = MAT_fn_pstCloneMaterial(pstSource);
    ASSERT_NE(pstCopy, nullptr);
    pstCopy->m_uwRefCount = 1;
    Keep(pstCopy);
    MAT_st_Material* pstCopyOfCopy = Keep(MAT_fn_pstCloneMaterial(pstCopy));
    ASSERT_NE(pstCopyOfCopy, nullptr);
    pstCopyOfCopy->m_uwRefCount = 1;
    EXPECT_EQ(pstCopy->m_pstBase, pstSource);
    EXPECT_EQ(pstCopyOfCopy->m_pstBase, pstSource);
    // The test's own reference and one for each of the two copies. TearDown() takes them off in
    // list order: 3 to 2 with the source, then 1 and 0 as the copies go.
    EXPECT_EQ(pstSource->m_uwRefCount, 3);
    EXPECT_TRUE(pstCopyOfCopy->m_ulFlags & MAT_C_ulInstanceCopy);
    EXPECT_EQ(pstCopyOfCopy->m_ucFlags, MAT_C_ucAlternativeDepth);
    ASSERT_EQ(pstCopyOfCopy->m_pstLayers[1].m_ucPairCount, 1);
    EXPECT_EQ(pstCopyOfCopy->m_pstLayers[1].m_pstPairs[0].m_ulState, MAT_C_ulCullState);
}

TEST_F(MAT_Test, UVTransformMapsAPointAsScaleRotationAndOffsetSay)
{
    MAT_st_Material* pst = Keep(MAT_fn_pstCreateMaterial(1));
    ASSERT_NE(pst, nullptr);
    MAT_st_Layer* pstLayer = &pst->m_pstLayers[0];
    MAT_fn_vSetUVScale(0, pstLayer, 2.0f, 2.0f);
    MAT_fn_vSetUVRotation(0, pstLayer, 90.0f);
    MAT_fn_vSetUVOffset(0, pstLayer, 0.25f, 0.0f);
    EXPECT_EQ(pstLayer->m_ucTransformCount, 1);
    EXPECT_TRUE(pstLayer->m_ulFlags & SHC_C_ulW0Tc0Animation);
    GDRV_g_lVertexShaderLevel = 3;
    EXPECT_EQ(MAT_fn_lUploadUVTransforms(pstLayer, 0.0f), 1);
    f32 af[8] = {};
    // Register 52 is where parameter 4 sits at level 3. The two registers read are the rows that
    // give u and v, each with its offset in the last component.
    ASSERT_EQ(GDRV_g_poDriver->m_pDevice->GetVertexShaderConstantF(52, af, 2), D3D_OK);
    // Sends the point (0.5, 0.5) through both rows. Scale and quarter turn leave this middle point
    // where it is, so only the offset shows: 0.5 + 0.25 = 0.75 for u, and v stays 0.5.
    const f32 u = af[0] * 0.5f + af[1] * 0.5f + af[3];
    const f32 v = af[4] * 0.5f + af[5] * 0.5f + af[7];
    EXPECT_NEAR(u, 0.75f, 1e-5f);
    EXPECT_NEAR(v, 0.5f, 1e-5f);

    // Set 1 alone keeps one record; switching set 0 off moves it down.
    MAT_fn_vSetUVOffset(1, pstLayer, 0.5f, 0.5f);
    EXPECT_EQ(pstLayer->m_ucTransformCount, 2);
    // Setting the scale to 1 takes away the whole record of set 0, although a rotation and an
    // offset had been given to it too.
    MAT_fn_vSetUVScale(0, pstLayer, 1.0f, 1.0f);
    EXPECT_EQ(pstLayer->m_ucTransformCount, 1);
    EXPECT_EQ(pstLayer->m_ulFlags & (SHC_C_ulW0Tc0Animation | SHC_C_ulW0Tc1Animation), SHC_C_ulW0Tc1Animation);
    // The record now at index 0 belongs to set 1, so an index into m_pstTransforms is not a set
    // number. The set is known from the layer's animation flags.
    EXPECT_EQ(pstLayer->m_pstTransforms[0].m_ucFlags, MAT_C_ucUVOffset);
}

TEST_F(MAT_Test, AMaterialHoldsTheGraphItNamesUntilItGoes)
{
    // The fixture registers textures and materials only; without this the graph entry would have
    // no loader.
    LOA_fn_lRegisterType(&SHD_fn_pstLoadGraphMaterial, SHD_C_uwTypeGraphMaterial);
    MaterialResource m;
    m.flagsByte = MAT_C_ucGraphStored;
    m.graphKey = kGraph;
    m.layers = {OnePairLayer()};
    // A key of another type names no graph (and loads nothing in its place).
    MaterialResource wrong = m;
    wrong.graphKey = kTexture;
    BigFileWriter w;
    w.Add(kTexture, 20705, MakeEntry(SmallTexture()));
    w.Add(kGraph, SHD_C_uwTypeGraphMaterial, MakeGraphMaterialEntry(MakeEmptyGraphMaterial(2)));
    w.Add(kMaterial, MAT_C_uwTypeMaterial, MakeMaterialEntry(m));
    w.Add(kMaterial + 1, MAT_C_uwTypeMaterial, MakeMaterialEntry(wrong));
    ASSERT_TRUE(OpenMain(w));
    auto* pst = static_cast<MAT_st_Material*>(Load(kMaterial, 1));
    ASSERT_NE(pst, nullptr);
    // The test never loads the graph itself. It is in the key manager because loading the material
    // brought it in.
    auto* pstGraph =
        static_cast<SHD_st_GraphMaterial*>(BIG_fn_poGetKeyManager()->pGetObject(BIG_fn_lKeyToIndex(kGraph)));
    ASSERT_NE(pstGraph, nullptr);
    EXPECT_EQ(pst->m_pstGraph, pstGraph);
    EXPECT_EQ(pstGraph->m_uwRefCount, 1);
    MAT_st_Material* pstWrong = Keep(static_cast<MAT_st_Material*>(Load(kMaterial + 1, 1)));
    ASSERT_NE(pstWrong, nullptr);
    EXPECT_EQ(pstWrong->m_pstGraph, nullptr);
    // The release returns the references left. At 0 the material goes and gives back the graph's
    // only reference, so the graph's key has no object afterwards.
    EXPECT_EQ(MAT_fn_lReleaseMaterial(pst), 0);
    EXPECT_EQ(BIG_fn_poGetKeyManager()->pGetObject(BIG_fn_lKeyToIndex(kGraph)), nullptr);
}

TEST_F(MAT_Test, DefaultMaterial)
{
    MAT_fn_vCreateDefaultMaterial();
    MAT_st_Material* pst = MAT_fn_pstGetDefaultMaterial();
    ASSERT_NE(pst, nullptr);
    EXPECT_EQ(pst->m_uwRefCount, 1);
    ASSERT_EQ(pst->m_ucLayerCount, 1);
    MAT_st_Layer* pstLayer = &pst->m_pstLayers[0];
    ASSERT_EQ(pstLayer->m_ucPairCount, 1);
    EXPECT_EQ(pstLayer->m_pstPairs[0].m_ulState, 22u);
    EXPECT_EQ(pstLayer->m_pstPairs[0].m_ulValue, 2u);
    MAT_st_ParamEntry* pstIncandescence = MAT_fn_pstFindVSParam(pstLayer, 2);
    ASSERT_NE(pstIncandescence, nullptr);
    ASSERT_NE(pstIncandescence->m_pfRaw, nullptr);
    // Red 0, green 1, blue 1: the same cyan that the texel 0xFF00FFFF below holds, read as alpha,
    // red, green and blue bytes.
    EXPECT_EQ(std::vector<f32>(pstIncandescence->m_pfRaw, pstIncandescence->m_pfRaw + 4),
              (std::vector<f32>{0, 1, 1, 0}));
    EXPECT_NE(MAT_fn_pstFindPSParam(pstLayer, 0), nullptr);
    MAT_st_TextureSlot* pstSlot = MAT_fn_pstFindLayerTexture(pstLayer, 0);
    ASSERT_NE(pstSlot, nullptr);
    // D3DTADDRESS_CLAMP is 3, so both codes together are 3 + 3 x 8 = 27. The mask leaves out the
    // two bits above them.
    EXPECT_EQ(pstSlot->m_ucAddress & 0x3F, D3DTADDRESS_CLAMP | D3DTADDRESS_CLAMP << 3);
    TEX_st_Texture* pstTexture = pstSlot->m_stHolder.m_pstBase;
    ASSERT_NE(pstTexture, nullptr);
    EXPECT_EQ(pstTexture->m_uwWidth, 1);
    auto* pTexture = static_cast<IDirect3DTexture9*>(pstTexture->m_pTexture);
    D3DLOCKED_RECT st;
    ASSERT_EQ(pTexture->LockRect(0, &st, nullptr, 0), D3D_OK);
    u32 ulTexel = 0;
    std::memcpy(&ulTexel, st.pBits, 4);
    pTexture->UnlockRect(0);
    EXPECT_EQ(ulTexel, 0xFF00FFFFu);
    // The default material's slot is the one texture holder, and the count must return to 0 when
    // the material is released.
    EXPECT_EQ(TEX_fn_pstGetTextureManager()->m_ulHolderCount, 1u);
    MAT_fn_vReleaseDefaultMaterial();
    EXPECT_EQ(MAT_fn_pstGetDefaultMaterial(), nullptr);
    EXPECT_EQ(TEX_fn_pstGetTextureManager()->m_ulHolderCount, 0u);
}

TEST(MAT_MaterialFlags, EachLayerFollowsTheBlendBitsOfTheFlagsByte)
{
    constexpr u8 kBlend = MAT_C_ucLayerBlended | MAT_C_ucLayerBlendAdd;
    // The second value is what both layers must end with. Forced blending sets the add bit only
    // together with MAT_C_ucBlended; alone it leaves both bits clear.
    const struct {
        u8 ucSet;
        u8 ucLayerBlend;  // the layer's bits 0 and 3 afterwards
    } cases[] = {
        {MAT_C_ucBlended | MAT_C_ucForceBlend, kBlend},
        {MAT_C_ucBlended, MAT_C_ucLayerBlended},
        {MAT_C_ucForceBlend, 0},
    };
    for (const auto& c : cases) {
        MAT_st_Material* m = MAT_fn_pstCreateMaterial(2);
        ASSERT_NE(m, nullptr);
        m->m_uwRefCount = 1;
        m->m_ucFlags = MAT_C_ucBlendStandard | MAT_C_ucOneSrcAlpha;
        // Layer 0 starts with the add bit set and layer 1 with neither, so the bits are seen being
        // cleared as well as set. The UV and cull flags must come through untouched.
        m->m_pstLayers[0].m_ucFlags = MAT_C_ucLayerUV0 | MAT_C_ucLayerBlendAdd;
        m->m_pstLayers[1].m_ucFlags = MAT_C_ucLayerCullValid;
        // The first argument is taken out of the flags byte and the last one is put in.
        // MAT_C_ucBlendStandard is in neither, so it has to stay.
        MAT_fn_vSetMaterialFlags(MAT_C_ucOneSrcAlpha, m, c.ucSet);
        EXPECT_EQ(m->m_ucFlags, MAT_C_ucBlendStandard | c.ucSet) << int(c.ucSet);
        EXPECT_EQ(m->m_pstLayers[0].m_ucFlags, MAT_C_ucLayerUV0 | c.ucLayerBlend) << int(c.ucSet);
        EXPECT_EQ(m->m_pstLayers[1].m_ucFlags, MAT_C_ucLayerCullValid | c.ucLayerBlend) << int(c.ucSet);
        MAT_fn_lReleaseMaterial(m);
    }
}

}  // namespace

namespace {

// Every holder takes its reference at one door. Rows: the count a material
// has, whether it is still made, and what a further holder finds.
TEST(MAT_References, AHolderIsRefusedAFullCountAndAFreedMaterial)
{
    struct Row {
        const char* szWhat;
        u16 uwCount;
        bool bFreed;
        bool bTaken;
        u16 uwAfter;
    };
    const Row kRows[] = {
        {"no holder yet (0)", 0, false, true, 1},
        {"one owner", 1, false, true, 2},
        {"one short of full", 0xFFFE, false, true, 0xFFFF},
        {"a full count", 0xFFFF, false, false, 0xFFFF},
        {"a freed material", 1, true, false, 0},
    };
    for (const Row& r : kRows) {
        MAT_st_Material* pst = MAT_fn_pstCreateMaterial(1);
        ASSERT_NE(pst, nullptr);
        pst->m_uwRefCount = r.uwCount;
        // The count is 1 in this row, so the release frees the material. From here on pst is only
        // an address to ask about; the continue below keeps its fields from being read.
        if (r.bFreed)
            MAT_fn_lReleaseMaterial(pst);
        EXPECT_EQ(MAT_fn_bHoldIfLive(pst), r.bTaken) << r.szWhat;
        if (r.bFreed)
            continue;
        EXPECT_EQ(pst->m_uwRefCount, r.uwAfter) << r.szWhat;
        // In the row that starts one short of full, the hold above has just brought the count to
        // 0xFFFF, so this further reference is refused although the first was granted.
        EXPECT_EQ(MAT_fn_bAddMaterialReference(pst), r.uwAfter != 0xFFFF) << r.szWhat;
        // An instance holds its base: a base whose count is full has none.
        pst->m_uwRefCount = r.uwCount;
        // The count was put back to the row's start, so the clone takes the next reference: 1
        // becomes 2. With a full count no clone is made and the count stays at 0xFFFF.
        MAT_st_Material* pstClone = MAT_fn_pstCloneMaterial(pst);
        EXPECT_EQ(pstClone != nullptr, r.uwCount != 0xFFFF) << r.szWhat;
        EXPECT_EQ(pst->m_uwRefCount, r.uwCount == 0xFFFF ? 0xFFFF : u16(r.uwCount + 1)) << r.szWhat;
        // Releasing the clone gives the base's reference back. A base that started at 0 went to 1
        // and now falls to 0, so it is freed along with its instance.
        MAT_fn_lReleaseMaterial(pstClone);
        // A base nobody else held goes with its instance, its one holder.
        EXPECT_EQ(MAT_fn_bIsLiveMaterial(pst), r.uwCount != 0) << r.szWhat;
        if (!MAT_fn_bIsLiveMaterial(pst))
            continue;
        EXPECT_EQ(pst->m_uwRefCount, r.uwCount) << r.szWhat;
        // One release must be enough to free it, whatever count the row began with.
        pst->m_uwRefCount = 1;
        MAT_fn_lReleaseMaterial(pst);
        EXPECT_FALSE(MAT_fn_bIsLiveMaterial(pst)) << r.szWhat;
    }
}

// A holder that finds a full count goes without: the count stays where it
// was (never 0, which the next release would free under every other holder)
// and the others keep what they hold.
TEST(MaterialHolders, AFullCountRefusesTheFurtherHolderAndTheOthersKeepIt)
{
    using kova_test::Case;
    using kova_test::Seen;
    // Each function builds an object with the given count, lets one more holder try to take it,
    // and reports the object, what the holder got, and the count before and after that holder
    // goes. The count is then set to 1 so that the last release frees the object.
    const Case cases[] = {
        {"a standard table's shader",
         [](u16 uwStart) {
             auto* pShader = ENG_fn_pNewZeroed16<GDRV_st_Shader>();
             pShader->m_uwRefCount = uwStart;
             SHC_st_ShaderTable* pTable = SHC_fn_pstCreateShaderTable();
             // A negative index means the table refused the shader.
             const s32 lIndex = SHC_fn_lAppendTableEntry(pTable, SHC_st_StandardKey{{7, 0, 0, 0}}, pShader);
             Seen st{pShader, lIndex >= 0 ? pTable->m_ppstShaders[lIndex] : nullptr, pShader->m_uwRefCount, 0};
             // A refused shader leaves no entry behind.
             EXPECT_EQ(pTable->m_uwCount, lIndex >= 0 ? 1 : 0);
             SHC_fn_vReleaseShaderTable(pTable);
             st.m_uwAfter = pShader->m_uwRefCount;
             pShader->m_uwRefCount = 1;
             GDRV_fn_vReleaseShader(pShader);  // the last holder frees it
             return st;
         }},
        {"a material copy's graph",
         [](u16 uwStart) {
             SHD_st_GraphMaterial* pGraph = SHD_fn_pstInitGraphMaterial();
             pGraph->m_uwRefCount = uwStart;
             MAT_st_Material* pSource = MAT_fn_pstCreateMaterial(1);
             MAT_st_Material* pCopy = MAT_fn_pstCreateMaterial(1);
             // The graph is put in by hand without taking a reference, so the source counts as one
             // of the holders in uwStart. That is the reference its own release gives back at the
             // end.
             pSource->m_pstGraph = pGraph;
             MAT_fn_vCopyMaterialSettings(pCopy, pSource);
             Seen st{pGraph, pCopy->m_pstGraph, pGraph->m_uwRefCount, 0};
             // A copy that was refused the graph must not give back a reference it never took, or
             // the count would drop below the number of real holders.
             MAT_fn_lReleaseMaterial(pCopy);
             st.m_uwAfter = pGraph->m_uwRefCount;
             pGraph->m_uwRefCount = 1;
             MAT_fn_lReleaseMaterial(pSource);  // the last holder frees it
             return st;
         }},
    };
    kova_test::CheckFullCounts(cases);
}

}  // namespace
