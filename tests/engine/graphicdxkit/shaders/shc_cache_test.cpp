// The shader cache: key text, the open-addressed table (refusals, a full
// table, removals inside probe chains), the request paths, and device
// shaders per world group.
#include "engine/graphicdxkit/gdrv_buffer.h"
#include "engine/graphicdxkit/shaders/shc_cache_internal.h"
#include "engine/graphicdxkit/shaders/shc_shaders.h"
#include "engine/graphicdxkit/shaders/shc_connect.h"
#include "tests/common/full_count_cases.h"
#include "tests/engine/graphicdxkit/gdrv_fixture.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr u32 kVs30 = 5;
constexpr u32 kPs30 = 13;
constexpr char kVertexText[] = "float4 VertexShader_Main(float4 p : POSITION) : POSITION { return p; }\n";
constexpr char kOtherVertexText[] =
    "float4 VertexShader_Main(float4 p : POSITION) : POSITION { return p * 2.0; }\n";
constexpr char kPixelText[] = "float4 PixelShader_Main() : COLOR { return float4(1, 0, 0, 1); }\n";

SHC_st_CacheKey MakeKey(u32 ulWord0, u8 ucCategory, u8 ucKind, u8 ucGroup = 0, u32 ulWord1 = 0)
{
    SHC_st_CacheKey stKey = {};
    stKey.m_aulWords[0] = ulWord0;
    stKey.m_aulWords[1] = ulWord1;
    SHC_fn_vSetKeyByte(&stKey, SHC_C_ulKeyByteWorldGroup, ucGroup);
    SHC_fn_vSetKeyByte(&stKey, SHC_C_ulKeyByteCategory, ucCategory);
    SHC_fn_vSetKeyByte(&stKey, SHC_C_ulKeyByteKind, ucKind);
    return stKey;
}

// A cache of its own for table tests (no device needed).
struct CacheHolder {
    CacheHolder() : m_po(SHC_fn_poNewCache()) {}
    ~CacheHolder() { SHC_fn_vDeleteCache(m_po); }
    SHC_cl_ShaderCache* m_po;
};

s32 Insert(SHC_cl_ShaderCache* po, const SHC_st_CacheKey& stKey)
{
    const SHC_st_Slot stRecord = {stKey, nullptr};
    return SHC_fn_lInsertSlot(&stRecord, po);
}

}  // namespace

TEST(SHC_KeyText, FortyEightLowerCaseDigitsThatParseBack)
{
    SHC_st_CacheKey stKey = {};
    const u32 aulWords[6] = {0x0123ABCDu, 0xFEDCBA98u, 0x00000001u, 0xBEEF1234u, 0x00A0B0C0u, 0x0201FF7Fu};
    std::memcpy(stKey.m_aulWords, aulWords, sizeof aulWords);
    char szText[64];
    SHC_fn_vFormatKeyText(&stKey, szText, false);
    // Words 0-2, then the halves at 12, 14, 16, then bytes 18-23 one by one.
    EXPECT_STREQ(szText, "0123abcdfedcba98000000011234beefb0c0a0007fff0102");
    SHC_st_CacheKey stBack = {};
    SHC_fn_vParseKeyText(szText, &stBack);
    EXPECT_TRUE(SHC_fn_bKeysEqual(&stKey, &stBack));

    SHC_fn_vFormatKeyText(&stKey, szText, true);
    EXPECT_EQ(std::strlen(szText), 50u);
    EXPECT_EQ(std::string(szText + 48), "\r\n");

    // Text that is not hexadecimal gives the key that is never stored.
    std::string oBad(szText, 48);
    oBad[30] = 'g';
    SHC_fn_vParseKeyText(oBad.c_str(), &stBack);
    EXPECT_FALSE(SHC_fn_bKeyIsStorable(&stBack));
}

TEST(SHC_Table, KeysWithoutCategoryAndKindAreNeverStored)
{
    CacheHolder o;
    const SHC_st_CacheKey stEmpty = MakeKey(0x1234, 0, 0);
    EXPECT_LT(Insert(o.m_po, stEmpty), 0);
    EXPECT_EQ(SHC_fn_pstFindSlot(&stEmpty, o.m_po), nullptr);
    EXPECT_EQ(o.m_po->m_ulKeyCount, 0u);
    // Either byte alone makes a key.
    EXPECT_GE(Insert(o.m_po, MakeKey(0x1234, 0, 2)), 0);
    EXPECT_GE(Insert(o.m_po, MakeKey(0x1234, 6, 0)), 0);
    EXPECT_EQ(o.m_po->m_ulKeyCount, 2u);
}

TEST(SHC_Table, AFullTableRefusesNewKeysAndCountsOnlyNewSlots)
{
    CacheHolder o;
    for (u32 i = 0; i < SHC_C_ulSlotCount; ++i)
        ASSERT_GE(Insert(o.m_po, MakeKey(i, 1, 1)), 0) << i;
    EXPECT_EQ(o.m_po->m_ulKeyCount, SHC_C_ulSlotCount);
    EXPECT_LT(Insert(o.m_po, MakeKey(0, 1, 2)), 0);
    const SHC_st_CacheKey stRefused = MakeKey(0, 1, 2);
    EXPECT_EQ(SHC_fn_pstFindSlot(&stRefused, o.m_po), nullptr);
    // A key already present is found and takes its entry, without a count.
    const SHC_st_CacheKey stKey = MakeKey(77, 1, 1);
    const s32 lSlot = Insert(o.m_po, stKey);
    ASSERT_GE(lSlot, 0);
    EXPECT_EQ(&o.m_po->m_astSlots[lSlot], SHC_fn_pstFindSlot(&stKey, o.m_po));
    EXPECT_EQ(o.m_po->m_ulKeyCount, SHC_C_ulSlotCount);

    // Removing one makes room for exactly one new key.
    EXPECT_TRUE(SHC_fn_bRemoveSlot(&stKey, o.m_po));
    EXPECT_GE(Insert(o.m_po, MakeKey(0, 1, 2)), 0);
    EXPECT_LT(Insert(o.m_po, MakeKey(1, 1, 2)), 0);
}

TEST(SHC_Table, RepeatedInsertsDoNotCount)
{
    CacheHolder o;
    const SHC_st_CacheKey stKey = MakeKey(5, 6, 1);
    for (u32 i = 0; i < 3; ++i)
        EXPECT_GE(Insert(o.m_po, stKey), 0);
    EXPECT_EQ(o.m_po->m_ulKeyCount, 1u);
}

TEST(SHC_Table, AfterRemovalsInOneProbeChainEveryOtherKeyIsFound)
{
    // Keys whose words 0 and 1 are equal share one home slot (the hash starts
    // from the words' exclusive or). The second case starts the chain at the
    // last slot so that it wraps round to slot 0.
    u32 ulWrapWord3 = 0;
    for (u32 w = 0;; ++w) {
        SHC_st_CacheKey stProbe = MakeKey(0, 1, 1);
        stProbe.m_aulWords[3] = w;
        if (SHC_fn_ulHashKey(&stProbe) == SHC_C_ulSlotMask - 1) {
            ulWrapWord3 = w;
            break;
        }
    }
    for (const bool bWrap : {false, true}) {
        CacheHolder o;
        std::vector<SHC_st_CacheKey> aKeys;
        for (u32 i = 0; i < 8; ++i) {
            SHC_st_CacheKey stKey = MakeKey(0x100 + i, 1, 1, 0, 0x100 + i);
            if (bWrap)
                stKey.m_aulWords[3] = ulWrapWord3;
            aKeys.push_back(stKey);
        }
        const u32 ulHome = SHC_fn_ulHashKey(&aKeys[0]);
        // A key of another home inside the run, which must not move before its home.
        SHC_st_CacheKey stNeighbour = MakeKey(0, 1, 2);
        for (u32 w = 1;; ++w) {
            stNeighbour.m_aulWords[0] = w;
            if (SHC_fn_ulHashKey(&stNeighbour) == ((ulHome + 3) & SHC_C_ulSlotMask))
                break;
        }
        for (u32 i = 0; i < 3; ++i)
            ASSERT_GE(Insert(o.m_po, aKeys[i]), 0);
        ASSERT_GE(Insert(o.m_po, stNeighbour), 0);
        for (u32 i = 3; i < aKeys.size(); ++i)
            ASSERT_GE(Insert(o.m_po, aKeys[i]), 0);
        if (bWrap) {
            EXPECT_EQ(ulHome, SHC_C_ulSlotMask - 1);
        }

        EXPECT_TRUE(SHC_fn_bRemoveSlot(&aKeys[1], o.m_po));
        EXPECT_TRUE(SHC_fn_bRemoveSlot(&aKeys[4], o.m_po));
        EXPECT_TRUE(SHC_fn_bRemoveSlot(&aKeys[0], o.m_po));
        EXPECT_FALSE(SHC_fn_bRemoveSlot(&aKeys[0], o.m_po));
        for (u32 i : {2u, 3u, 5u, 6u, 7u})
            EXPECT_NE(SHC_fn_pstFindSlot(&aKeys[i], o.m_po), nullptr) << i << (bWrap ? " wrapped" : "");
        EXPECT_NE(SHC_fn_pstFindSlot(&stNeighbour, o.m_po), nullptr);
        for (u32 i : {0u, 1u, 4u})
            EXPECT_EQ(SHC_fn_pstFindSlot(&aKeys[i], o.m_po), nullptr);
        EXPECT_EQ(o.m_po->m_ulKeyCount, 6u);
    }
}

// ---- requests on a device ----

class SHC_Cache : public GDRV_Test {
protected:
    void SetUp() override
    {
        SHC_fn_vConnect();  // the device layer reaches the materials and shaders through it
        GDRV_Test::SetUp();
        ASSERT_TRUE(Create());
        m_po = SHC_fn_pstCreateCache(nullptr);
        ASSERT_NE(m_po, nullptr);
        ASSERT_EQ(SHC_fn_poGetCache(), m_po);
    }
    void TearDown() override
    {
        SHC_fn_vCloseCache(m_po);
        EXPECT_EQ(SHC_fn_poGetCache(), nullptr);
        GDRV_Test::TearDown();
    }
    static SHC_st_ShaderEntry* Request(const SHC_st_CacheKey& stKey, const char* szText, u32 ulProfile)
    {
        SHC_st_ShaderEntry* pst = SHC_fn_pstAllocShaderRequest();
        pst->m_stKey = stKey;
        pst->m_szSourceText = szText;
        pst->m_szEntryPoint = ulProfile == kVs30 ? "VertexShader_Main" : "PixelShader_Main";
        pst->m_ulProfile = ulProfile;
        return pst;
    }
    SHC_cl_ShaderCache* m_po = nullptr;
};

TEST_F(SHC_Cache, AListedKeyCompilesOnFirstRequestAndIsThenServedFromTheCache)
{
    const SHC_st_CacheKey stKey = MakeKey(1, SHC_C_ucCategoryStandard, SHC_C_ucKindVertex);
    ASSERT_GE(Insert(m_po, stKey), 0);  // as the list file leaves it
    SHC_st_ShaderEntry* pst = Request(stKey, kVertexText, kVs30);
    EXPECT_TRUE(SHC_fn_bRequestShader(&pst, false));
    SHC_st_Slot* pstSlot = SHC_fn_pstFindSlot(&stKey, m_po);
    ASSERT_NE(pstSlot, nullptr);
    EXPECT_EQ(pstSlot->m_pstEntry, pst);
    EXPECT_EQ(pst->m_ucState, SHC_C_ucStateStored);
    ASSERT_NE(pst->m_pstShader, nullptr);
    EXPECT_EQ(pst->m_uwRefCount, 1);
    EXPECT_GT(pst->m_ulBytecodeSize, 0u);
    EXPECT_EQ(pst->m_szSourceText, nullptr);
    EXPECT_EQ(m_po->m_ulKeyCount, 1u);

    // The second request is answered without compiling; nobody held it, so
    // it is freed (the sanitizer sees any leak).
    SHC_st_ShaderEntry* pstAgain = Request(stKey, kVertexText, kVs30);
    EXPECT_FALSE(SHC_fn_bRequestShader(&pstAgain, false));
    EXPECT_EQ(pstAgain, pst);
    EXPECT_EQ(pst->m_uwRefCount, 1);

    // A caller that holds its request keeps it.
    SHC_st_ShaderEntry* pstHeld = Request(stKey, kVertexText, kVs30);
    SHC_st_ShaderEntry* pstResult = pstHeld;
    ++pstHeld->m_uwRefCount;
    EXPECT_FALSE(SHC_fn_bRequestShader(&pstResult, false));
    EXPECT_EQ(pstResult, pst);
    EXPECT_EQ(pstHeld->m_uwRefCount, 1);
    SHC_fn_vReleaseShaderRequest(pstHeld);
}

TEST_F(SHC_Cache, IdenticalBytecodeOfOneCategoryAndKindSharesOneEntry)
{
    const SHC_st_CacheKey stA = MakeKey(1, SHC_C_ucCategoryStandard, SHC_C_ucKindVertex);
    const SHC_st_CacheKey stB = MakeKey(2, SHC_C_ucCategoryStandard, SHC_C_ucKindVertex);
    const SHC_st_CacheKey stOtherCategory = MakeKey(3, SHC_C_ucCategoryPostProcess, SHC_C_ucKindVertex);
    SHC_st_ShaderEntry* pstA = Request(stA, kVertexText, kVs30);
    SHC_st_ShaderEntry* pstB = Request(stB, kVertexText, kVs30);
    SHC_st_ShaderEntry* pstC = Request(stOtherCategory, kVertexText, kVs30);
    SHC_fn_bRequestShader(&pstA, false);
    SHC_fn_bRequestShader(&pstB, false);
    SHC_fn_bRequestShader(&pstC, false);
    EXPECT_EQ(pstA, pstB);
    EXPECT_EQ(pstA->m_uwRefCount, 2);
    ASSERT_NE(pstA->m_pstShader, nullptr);
    EXPECT_EQ(pstA->m_pstShader->m_uwRefCount, 1);
    EXPECT_EQ(SHC_fn_pstFindSlot(&stB, m_po)->m_pstEntry, pstA);
    // Another category has its own entry and device shader.
    EXPECT_NE(pstC, pstA);
    EXPECT_NE(pstC->m_pstShader, pstA->m_pstShader);
    EXPECT_EQ(m_po->m_ulKeyCount, 3u);
}

TEST_F(SHC_Cache, NothingToCompileEndsStoredWithoutShader)
{
    const SHC_st_CacheKey stKey = MakeKey(9, SHC_C_ucCategoryPostProcess, SHC_C_ucKindPixel);
    SHC_st_ShaderEntry* pst = SHC_fn_pstAllocShaderRequest();
    pst->m_stKey = stKey;
    EXPECT_FALSE(SHC_fn_bCompileRequest(m_po->m_pucScratch, pst, false));
    EXPECT_EQ(pst->m_ucState, SHC_C_ucStateCompiled);
    EXPECT_TRUE(SHC_fn_bRequestShader(&pst, false));
    EXPECT_EQ(pst->m_ucState, SHC_C_ucStateStored);
    EXPECT_EQ(pst->m_pstShader, nullptr);
    EXPECT_EQ(SHC_fn_pstFindSlot(&stKey, m_po)->m_pstEntry, pst);
}

TEST_F(SHC_Cache, AFailedCompileLeavesTheRequestWithTheCaller)
{
    const SHC_st_CacheKey stKey = MakeKey(4, SHC_C_ucCategoryStandard, SHC_C_ucKindPixel);
    SHC_st_ShaderEntry* pst = Request(stKey, "float4 PixelShader_Main( : COLOR {", kPs30);
    EXPECT_TRUE(SHC_fn_bRequestShader(&pst, false));
    EXPECT_EQ(pst->m_ucState, SHC_C_ucStateFailed);
    EXPECT_EQ(pst->m_pstShader, nullptr);
    EXPECT_EQ(SHC_fn_pstFindSlot(&stKey, m_po), nullptr);
    EXPECT_EQ(pst->m_uwRefCount, 0);
    SHC_fn_vReleaseShaderRequest(pst);
}

TEST_F(SHC_Cache, ForceRecompilesTheCachedEntry)
{
    const SHC_st_CacheKey stKey = MakeKey(5, SHC_C_ucCategoryStandard, SHC_C_ucKindVertex);
    SHC_st_ShaderEntry* pst = Request(stKey, kVertexText, kVs30);
    SHC_fn_bRequestShader(&pst, false);
    const u32 ulCrc = pst->m_ulCrc;
    SHC_st_ShaderEntry* pstNew = Request(stKey, kOtherVertexText, kVs30);
    EXPECT_TRUE(SHC_fn_bRequestShader(&pstNew, true));
    EXPECT_EQ(pstNew, pst);
    EXPECT_NE(pst->m_ulCrc, ulCrc);
    EXPECT_NE(pst->m_pstShader, nullptr);
    EXPECT_EQ(pst->m_uwRefCount, 1);
    EXPECT_EQ(m_po->m_ulKeyCount, 1u);
}

// A holder the cache would add to a full count goes without; the other
// holders keep theirs and the count never wraps to 0.
TEST_F(SHC_Cache, AFullCountRefusesTheCachesFurtherHolder)
{
    using kova_test::Case;
    using kova_test::Seen;
    const SHC_st_CacheKey stKey = MakeKey(1, SHC_C_ucCategoryStandard, SHC_C_ucKindVertex);
    const SHC_st_CacheKey stSame = MakeKey(2, SHC_C_ucCategoryStandard, SHC_C_ucKindVertex);
    const Case cases[] = {
        {"the slot of a key whose bytecode an entry has",
         [&](u16 uwStart) {
             SHC_st_ShaderEntry* pst = Request(stKey, kVertexText, kVs30);
             SHC_fn_bRequestShader(&pst, false);
             pst->m_uwRefCount = uwStart;  // the first slot and the other holders
             SHC_st_ShaderEntry* pstSame = Request(stSame, kVertexText, kVs30);
             SHC_fn_bRequestShader(&pstSame, false);
             EXPECT_EQ(pstSame, pst) << "the key is answered either way";
             const SHC_st_Slot* pstSlot = SHC_fn_pstFindSlot(&stSame, m_po);
             Seen st{pst, pstSlot ? pstSlot->m_pstEntry : nullptr, pst->m_uwRefCount, 0};
             SHC_fn_bRemoveSlot(&stSame, m_po);
             st.m_uwAfter = pst->m_uwRefCount;
             pst->m_uwRefCount = 1;
             SHC_fn_bRemoveSlot(&stKey, m_po);
             return st;
         }},
        {"a text shader the cache holds",
         [&](u16 uwStart) {
             SHC_st_ShaderEntry* pst = Request(stKey, kVertexText, kVs30);
             SHC_fn_bRequestShader(&pst, false);
             GDRV_st_Shader* pstShader = pst->m_pstShader;
             pstShader->m_uwRefCount = uwStart;  // the entry and the materials
             GDRV_st_Shader* pstGot = SHC_fn_pstRequestTextShader(&stKey, kVertexText, "VertexShader_Main", kVs30);
             Seen st{pstShader, pstGot, pstShader->m_uwRefCount, 0};
             GDRV_fn_vReleaseShader(pstGot);
             st.m_uwAfter = pstShader->m_uwRefCount;
             pstShader->m_uwRefCount = 1;
             SHC_fn_bRemoveSlot(&stKey, m_po);
             return st;
         }},
    };
    kova_test::CheckFullCounts(cases);
}

// A request the cache answers from an entry it has is let go of unless the
// caller holds it: a caller whose holders fill the count keeps it.
TEST_F(SHC_Cache, ARequestWhoseCountIsFullStaysItsHolders)
{
    const SHC_st_CacheKey stKey = MakeKey(1, SHC_C_ucCategoryStandard, SHC_C_ucKindVertex);
    SHC_st_ShaderEntry* pst = Request(stKey, kVertexText, kVs30);
    SHC_fn_bRequestShader(&pst, false);
    for (const u16 uwStart : {u16(0xFFFE), u16(0xFFFF)}) {
        SHC_st_ShaderEntry* pstRequest = Request(stKey, kVertexText, kVs30);
        pstRequest->m_uwRefCount = uwStart;
        SHC_st_ShaderEntry* pstResult = pstRequest;
        EXPECT_FALSE(SHC_fn_bRequestShader(&pstResult, false));
        EXPECT_EQ(pstResult, pst);
        EXPECT_EQ(pstRequest->m_uwRefCount, uwStart) << "never wrapped to 0 and freed";
        pstRequest->m_uwRefCount = 1;
        SHC_fn_vReleaseShaderRequest(pstRequest);
    }
    EXPECT_EQ(pst->m_uwRefCount, 1);
}

// ---- world groups ----

TEST_F(SHC_Cache, ReleasingAGroupKeepsAShaderAMaterialHolds)
{
    const SHC_st_CacheKey stHeld = MakeKey(1, SHC_C_ucCategoryGraph, SHC_C_ucKindVertex, 5);
    const SHC_st_CacheKey stFree = MakeKey(2, SHC_C_ucCategoryGraph, SHC_C_ucKindPixel, 5);
    const SHC_st_CacheKey stOther = MakeKey(3, SHC_C_ucCategoryGraph, SHC_C_ucKindVertex, 6, 1);
    SHC_st_ShaderEntry* pstHeld = Request(stHeld, kVertexText, kVs30);
    SHC_st_ShaderEntry* pstFree = Request(stFree, kPixelText, kPs30);
    SHC_st_ShaderEntry* pstOther = Request(stOther, kOtherVertexText, kVs30);
    SHC_fn_bRequestShader(&pstHeld, false);
    SHC_fn_bRequestShader(&pstFree, false);
    SHC_fn_bRequestShader(&pstOther, false);
    GDRV_st_Shader* pstMaterialShader = pstHeld->m_pstShader;
    ASSERT_NE(pstMaterialShader, nullptr);
    ++pstMaterialShader->m_uwRefCount;  // a material keeps it

    // The group took nothing of a shader a request made, so its release
    // takes nothing: the entry, still naming the shader, keeps its own hold
    // beside the material's (with one hold for both, the material's release
    // would free the shader under the entry).
    SHC_fn_vReleaseGroupShaders(Driver(), 5);
    EXPECT_EQ(pstHeld->m_ucState, SHC_C_ucStateStored);
    EXPECT_EQ(pstHeld->m_pstShader, pstMaterialShader);
    EXPECT_EQ(pstMaterialShader->m_uwRefCount, 2);
    EXPECT_EQ(pstFree->m_ucState, SHC_C_ucStateHeld);
    EXPECT_EQ(pstFree->m_pstShader, nullptr);
    EXPECT_NE(pstFree->m_pucBytecode, nullptr);
    EXPECT_NE(pstOther->m_pstShader, nullptr);  // another group

    // Bringing the group in again makes the device shader from the bytecode.
    EXPECT_EQ(SHC_fn_lCreatePendingShaders(0, 5, 0xFFFFFFFFu), -1);
    EXPECT_EQ(pstFree->m_ucState, SHC_C_ucStateStored);
    EXPECT_NE(pstFree->m_pstShader, nullptr);
    EXPECT_EQ(pstMaterialShader->m_uwRefCount, 3) << "the entry, the material and the group";
    GDRV_fn_vReleaseShader(pstMaterialShader);
}

// A group that brings in a stored shader whose count is full goes without
// it; its release when the world goes must not then take a holder from the
// materials that hold the shader.
TEST_F(SHC_Cache, AGroupRefusedByAFullShaderLeavesTheOtherHoldersTheirs)
{
    SHC_st_ShaderEntry* pst = Request(MakeKey(7, SHC_C_ucCategoryGraph, SHC_C_ucKindVertex, 4), kVertexText, kVs30);
    SHC_fn_bRequestShader(&pst, false);
    GDRV_st_Shader* pstShader = pst->m_pstShader;
    ASSERT_NE(pstShader, nullptr);
    pstShader->m_uwRefCount = 0xFFFF;  // the entry and 65,534 materials

    SHC_fn_lCreatePendingShaders(0, 4, 0xFFFFFFFFu);
    EXPECT_EQ(pstShader->m_uwRefCount, 0xFFFF);
    SHC_fn_vReleaseGroupShaders(Driver(), 4);
    EXPECT_EQ(pstShader->m_uwRefCount, 0xFFFF);
    EXPECT_EQ(pst->m_pstShader, pstShader);
    pstShader->m_uwRefCount = 1;  // the entry's own, for the cache's close
}

// A group holds the device shader it found stored; the entry is then
// compiled anew while the group is in. The group's release when its world
// goes must give back the hold it took, on the shader it took it on: the
// one made since is the entry's alone.
TEST_F(SHC_Cache, AShaderMadeAnewWhileItsGroupIsInLeavesNoHolderBehind)
{
    const SHC_st_CacheKey stKey = MakeKey(9, SHC_C_ucCategoryGraph, SHC_C_ucKindVertex, 4);
    SHC_st_ShaderEntry* pst = Request(stKey, kVertexText, kVs30);
    SHC_fn_bRequestShader(&pst, false);
    GDRV_st_Shader* pstOld = pst->m_pstShader;
    ASSERT_NE(pstOld, nullptr);
    ++pstOld->m_uwRefCount;  // a material, so the old shader can be watched
    SHC_fn_lCreatePendingShaders(0, 4, 0xFFFFFFFFu);
    ASSERT_EQ(pstOld->m_uwRefCount, 3) << "the entry, the material and the group";

    SHC_st_ShaderEntry* pstAgain = Request(stKey, kVertexText, kVs30);
    SHC_fn_bRequestShader(&pstAgain, true);
    ASSERT_NE(pst->m_pstShader, pstOld) << "made anew";
    SHC_fn_vReleaseGroupShaders(Driver(), 4);
    EXPECT_EQ(pstOld->m_uwRefCount, 1) << "the group's hold on the old shader was never given back";
    GDRV_fn_vReleaseShader(pstOld);
}

// Every way the key's entry lets go of the shader a group holds while the
// group is in: the group's hold goes with it (to the shader the key names
// now, or back), so the old shader keeps only the material's hold and the
// group's release takes only what the group took. Text that fails lets go
// of nothing: the key and its group keep the shader they had.
TEST_F(SHC_Cache, AGroupsHoldFollowsTheEntryThatLetsGoOfItsShader)
{
    const struct {
        const char* what;
        const char* szNewText;  // null: the key is taken out of the cache
        bool bShared;           // the new bytecode is another stored entry's
        bool bKept;             // the key keeps the shader it had
    } kCases[] = {
        {"made anew", kOtherVertexText, false, false},
        {"made anew into another key's entry", kOtherVertexText, true, false},
        {"made anew and failed", "float4 VertexShader_Main( : POSITION {", false, true},
        {"taken out of the cache", nullptr, false, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        const SHC_st_CacheKey stKey = MakeKey(9, SHC_C_ucCategoryGraph, SHC_C_ucKindVertex, 4);
        const SHC_st_CacheKey stOther = MakeKey(21, SHC_C_ucCategoryGraph, SHC_C_ucKindVertex, 6, 1);
        if (c.bShared) {
            SHC_st_ShaderEntry* pstOther = Request(stOther, kOtherVertexText, kVs30);
            SHC_fn_bRequestShader(&pstOther, false);
        }
        SHC_st_ShaderEntry* pst = Request(stKey, kVertexText, kVs30);
        SHC_fn_bRequestShader(&pst, false);
        GDRV_st_Shader* pstOld = pst->m_pstShader;
        ASSERT_NE(pstOld, nullptr);
        ++pstOld->m_uwRefCount;  // a material
        SHC_fn_lCreatePendingShaders(0, 4, 0xFFFFFFFFu);
        ASSERT_EQ(pstOld->m_uwRefCount, 3);

        if (c.szNewText) {
            SHC_st_ShaderEntry* pstAgain = Request(stKey, c.szNewText, kVs30);
            SHC_fn_bRequestShader(&pstAgain, true);
            if (pstAgain->m_uwRefCount == 0)
                SHC_fn_vReleaseShaderRequest(pstAgain);  // a failed request stays the caller's
        } else {
            ASSERT_TRUE(SHC_fn_bRemoveSlot(&stKey, m_po));
        }
        const SHC_st_ShaderEntry* pstNow = SHC_fn_pstFindEntry(&stKey);
        if (c.bKept) {
            EXPECT_EQ(pstOld->m_uwRefCount, 3) << "the entry, the material and the group";
            EXPECT_EQ(pstNow ? pstNow->m_pstShader : nullptr, pstOld) << "the key lost the shader it had";
            SHC_fn_vReleaseGroupShaders(Driver(), 4);
            EXPECT_EQ(pstOld->m_uwRefCount, 2) << "the entry and the material";
            SHC_fn_lReleaseAllEntries(m_po);
            EXPECT_EQ(pstOld->m_uwRefCount, 1);
            GDRV_fn_vReleaseShader(pstOld);
            continue;
        }
        EXPECT_EQ(pstOld->m_uwRefCount, 1) << "the material's alone";
        GDRV_st_Shader* pstNew = pstNow && pstNow->m_ucState == SHC_C_ucStateStored ? pstNow->m_pstShader : nullptr;
        EXPECT_EQ(pstNew != nullptr, c.szNewText == kOtherVertexText);
        if (c.bShared) {
            EXPECT_EQ(pstNow, SHC_fn_pstFindEntry(&stOther));
        }
        if (pstNew) {
            EXPECT_EQ(pstNew->m_uwRefCount, 2) << "the entry and the group";
            ++pstNew->m_uwRefCount;  // a material of the new shader
        }

        SHC_fn_vReleaseGroupShaders(Driver(), 4);
        if (pstNew) {
            EXPECT_EQ(pstNew->m_uwRefCount, 2) << "the entry and the material";
            if (pstNew->m_uwRefCount > 1)  // the entry still names it
                GDRV_fn_vReleaseShader(pstNew);
        }
        EXPECT_EQ(pstOld->m_uwRefCount, 1);
        GDRV_fn_vReleaseShader(pstOld);
        SHC_fn_lReleaseAllEntries(m_po);
    }
}

// A group whose hold the full shader refused goes without on the shader
// made anew too: its release leaves the new shader's holders theirs.
TEST_F(SHC_Cache, AGroupRefusedBeforeTheShaderIsMadeAnewTakesNothingFromTheNewOne)
{
    const SHC_st_CacheKey stKey = MakeKey(9, SHC_C_ucCategoryGraph, SHC_C_ucKindVertex, 4);
    SHC_st_ShaderEntry* pst = Request(stKey, kVertexText, kVs30);
    SHC_fn_bRequestShader(&pst, false);
    GDRV_st_Shader* pstOld = pst->m_pstShader;
    ASSERT_NE(pstOld, nullptr);
    pstOld->m_uwRefCount = 0xFFFF;  // the entry and 65,534 materials
    SHC_fn_lCreatePendingShaders(0, 4, 0xFFFFFFFFu);
    ASSERT_EQ(pstOld->m_uwRefCount, 0xFFFF);

    SHC_st_ShaderEntry* pstAgain = Request(stKey, kOtherVertexText, kVs30);
    SHC_fn_bRequestShader(&pstAgain, true);
    GDRV_st_Shader* pstNew = pst->m_pstShader;
    ASSERT_NE(pstNew, nullptr);
    ASSERT_NE(pstNew, pstOld);
    EXPECT_EQ(pstOld->m_uwRefCount, 0xFFFE) << "the materials'";
    ++pstNew->m_uwRefCount;  // a material of the new shader
    SHC_fn_vReleaseGroupShaders(Driver(), 4);
    EXPECT_EQ(pstNew->m_uwRefCount, 2) << "the entry and the material";
    EXPECT_EQ(pst->m_pstShader, pstNew);
    if (pstNew->m_uwRefCount > 1)  // the entry still names it
        GDRV_fn_vReleaseShader(pstNew);
    pstOld->m_uwRefCount = 1;
    GDRV_fn_vReleaseShader(pstOld);
}

TEST_F(SHC_Cache, PendingCreationWithMaximumOneGoesOneEntryAtATime)
{
    // Three held entries of group 2, one of group 3, in whatever slots
    // their keys hash to.
    std::vector<SHC_st_ShaderEntry*> apst;
    std::vector<std::string> aoTexts;
    for (u32 i = 0; i < 4; ++i)
        aoTexts.push_back("float4 VertexShader_Main(float4 p : POSITION) : POSITION { return p * " +
                          std::to_string(i + 2) + ".0; }\n");
    for (u32 i = 0; i < 4; ++i) {
        const u8 ucGroup = i == 3 ? 3 : 2;
        SHC_st_ShaderEntry* pst = Request(MakeKey(10 + i, SHC_C_ucCategoryGraph, SHC_C_ucKindVertex, ucGroup, i),
                                          aoTexts[i].c_str(), kVs30);
        SHC_fn_bRequestShader(&pst, false);
        apst.push_back(pst);
    }
    SHC_fn_vReleaseGroupShaders(Driver(), SHC_C_ucAllGroups);
    std::vector<u32> aulSlots;
    for (SHC_st_ShaderEntry* pst : apst) {
        ASSERT_EQ(pst->m_ucState, SHC_C_ucStateHeld);
        aulSlots.push_back(static_cast<u32>(SHC_fn_pstFindSlot(&pst->m_stKey, m_po) - m_po->m_astSlots));
    }
    std::vector<u32> aulGroup2(aulSlots.begin(), aulSlots.begin() + 3);
    std::sort(aulGroup2.begin(), aulGroup2.end());

    s32 lNext = 0;
    for (u32 i = 0; i < 3; ++i) {
        lNext = SHC_fn_lCreatePendingShaders(static_cast<u32>(lNext), 2, 1);
        EXPECT_EQ(lNext, static_cast<s32>(aulGroup2[i] + 1));
        ASSERT_GE(lNext, 0);
    }
    EXPECT_EQ(SHC_fn_lCreatePendingShaders(static_cast<u32>(lNext), 2, 1), -1);
    for (u32 i = 0; i < 3; ++i)
        EXPECT_NE(apst[i]->m_pstShader, nullptr);
    EXPECT_EQ(apst[3]->m_pstShader, nullptr);
    EXPECT_EQ(apst[3]->m_ucState, SHC_C_ucStateHeld);
}

TEST_F(SHC_Cache, TheCurrentGroupIsTheCaches)
{
    EXPECT_EQ(SHC_fn_lGetCurrentGroup(), -1);
    SHC_fn_vSetCurrentGroup(4);
    EXPECT_EQ(SHC_fn_lGetCurrentGroup(), 4);
    SHC_fn_vSetCurrentGroup(255);
    EXPECT_EQ(SHC_fn_lGetCurrentGroup(), -1);
}

// Two keys of two groups share one entry; the first key is made anew into a
// third key's entry. Each group's release must give back what its arrival
// took: the third entry's shader ends with its entry's hold and the
// material's, whichever slot a group releases through.
TEST_F(SHC_Cache, GroupsSharingAnEntryMadeAnewIntoAnotherGiveBackTheirHolds)
{
    const SHC_st_CacheKey stFirst = MakeKey(31, SHC_C_ucCategoryGraph, SHC_C_ucKindVertex, 4);
    const SHC_st_CacheKey stSecond = MakeKey(32, SHC_C_ucCategoryGraph, SHC_C_ucKindVertex, 6, 1);
    const SHC_st_CacheKey stThird = MakeKey(33, SHC_C_ucCategoryGraph, SHC_C_ucKindVertex, 7, 2);
    SHC_st_ShaderEntry* pstThird = Request(stThird, kOtherVertexText, kVs30);
    SHC_fn_bRequestShader(&pstThird, false);
    SHC_st_ShaderEntry* pstFirst = Request(stFirst, kVertexText, kVs30);
    SHC_fn_bRequestShader(&pstFirst, false);
    SHC_st_ShaderEntry* pstSecond = Request(stSecond, kVertexText, kVs30);
    SHC_fn_bRequestShader(&pstSecond, false);
    ASSERT_EQ(pstSecond, pstFirst) << "the second key shares the first key's bytecode";
    GDRV_st_Shader* pstThirdShader = pstThird->m_pstShader;
    ASSERT_NE(pstThirdShader, nullptr);
    ++pstThirdShader->m_uwRefCount;  // a material of the third shader

    SHC_fn_lCreatePendingShaders(0, 4, 0xFFFFFFFFu);
    SHC_fn_lCreatePendingShaders(0, 6, 0xFFFFFFFFu);
    SHC_st_ShaderEntry* pstAgain = Request(stFirst, kOtherVertexText, kVs30);
    SHC_fn_bRequestShader(&pstAgain, true);
    ASSERT_EQ(SHC_fn_pstFindEntry(&stFirst), pstThird) << "made anew into the third key's entry";

    SHC_fn_vReleaseGroupShaders(Driver(), 4);
    SHC_fn_vReleaseGroupShaders(Driver(), 6);
    EXPECT_EQ(pstThirdShader->m_uwRefCount, 2) << "the third entry's and the material's";
    GDRV_fn_vReleaseShader(pstThirdShader);
}

// A shader a group made from held bytecode, kept by a material past the
// group's release: the entry still names it, so the material's release must
// not free it under the entry, and the group's next arrival must find it
// alive.
TEST_F(SHC_Cache, AShaderAGroupMadeOutlivesAMaterialReleasedAfterTheGroup)
{
    const SHC_st_CacheKey stKey = MakeKey(41, SHC_C_ucCategoryGraph, SHC_C_ucKindVertex, 5);
    SHC_st_ShaderEntry* pst = Request(stKey, kVertexText, kVs30);
    SHC_fn_bRequestShader(&pst, false);
    SHC_fn_vReleaseGroupShaders(Driver(), 5);
    ASSERT_EQ(pst->m_ucState, SHC_C_ucStateHeld) << "the group's world went: only bytecode stays";
    SHC_fn_lCreatePendingShaders(0, 5, 0xFFFFFFFFu);
    GDRV_st_Shader* pstShader = pst->m_pstShader;
    ASSERT_NE(pstShader, nullptr);
    ++pstShader->m_uwRefCount;  // a material
    SHC_fn_vReleaseGroupShaders(Driver(), 5);
    const bool bStillNamed = pst->m_ucState == SHC_C_ucStateStored && pst->m_pstShader == pstShader;
    EXPECT_TRUE(!bStillNamed || pstShader->m_uwRefCount == 2) << "the entry's hold and the material's";
    GDRV_fn_vReleaseShader(pstShader);  // the material goes
    SHC_fn_lCreatePendingShaders(0, 5, 0xFFFFFFFFu);  // the group comes in again
    EXPECT_NE(pst->m_pstShader, nullptr);
}

// Two keys of two groups share one entry, both groups in; the first key is
// made anew with text no other key has. The second key keeps the bytecode
// and shader it had, and each group's release gives back only its own hold.
TEST_F(SHC_Cache, AKeyMadeAnewLeavesTheKeysSharingItsEntryTheirShader)
{
    const SHC_st_CacheKey stFirst = MakeKey(51, SHC_C_ucCategoryGraph, SHC_C_ucKindVertex, 4);
    const SHC_st_CacheKey stSecond = MakeKey(52, SHC_C_ucCategoryGraph, SHC_C_ucKindVertex, 6, 1);
    SHC_st_ShaderEntry* pstFirst = Request(stFirst, kVertexText, kVs30);
    SHC_fn_bRequestShader(&pstFirst, false);
    SHC_st_ShaderEntry* pstSecond = Request(stSecond, kVertexText, kVs30);
    SHC_fn_bRequestShader(&pstSecond, false);
    ASSERT_EQ(pstSecond, pstFirst);
    GDRV_st_Shader* pstShared = pstFirst->m_pstShader;
    ASSERT_NE(pstShared, nullptr);
    const u32 ulCrc = pstFirst->m_ulCrc;
    SHC_fn_lCreatePendingShaders(0, 4, 0xFFFFFFFFu);
    SHC_fn_lCreatePendingShaders(0, 6, 0xFFFFFFFFu);
    ASSERT_EQ(pstShared->m_uwRefCount, 3) << "the entry and both groups";

    SHC_st_ShaderEntry* pstAgain = Request(stFirst, kOtherVertexText, kVs30);
    SHC_fn_bRequestShader(&pstAgain, true);
    const SHC_st_ShaderEntry* pstNowFirst = SHC_fn_pstFindEntry(&stFirst);
    const SHC_st_ShaderEntry* pstNowSecond = SHC_fn_pstFindEntry(&stSecond);
    ASSERT_NE(pstNowFirst, nullptr);
    ASSERT_NE(pstNowSecond, nullptr);
    EXPECT_NE(pstNowFirst, pstNowSecond);
    EXPECT_EQ(pstNowSecond->m_ulCrc, ulCrc) << "the second key's bytecode is as it was";
    EXPECT_EQ(pstNowSecond->m_pstShader, pstShared);
    EXPECT_EQ(pstShared->m_uwRefCount, 2) << "the entry and the second group";
    GDRV_st_Shader* pstNew = pstNowFirst->m_pstShader;
    ASSERT_NE(pstNew, nullptr);
    EXPECT_NE(pstNew, pstShared);
    EXPECT_EQ(pstNew->m_uwRefCount, 2) << "the new entry and the first group";

    // Both groups go: no device shader is left held by a group.
    SHC_fn_vReleaseGroupShaders(Driver(), 4);
    SHC_fn_vReleaseGroupShaders(Driver(), 6);
    EXPECT_EQ(pstNowFirst->m_ucState, SHC_C_ucStateHeld);
    EXPECT_EQ(pstNowSecond->m_ucState, SHC_C_ucStateHeld);
}

// Three keys of three groups share one entry; the groups come in and go in
// every order. Whatever the order, the shader lives while a group is in, and
// once all three went it is no longer made and no device object is left
// (the fixture counts them).
TEST_F(SHC_Cache, ThreeGroupsSharingOneEntryGoInEveryOrder)
{
    const u8 aucGroups[3] = {4, 6, 9};
    const u8 aucOrders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    SHC_st_ShaderEntry* pstShared = nullptr;
    for (u32 i = 0; i < 3; ++i) {
        SHC_st_ShaderEntry* pst = Request(MakeKey(61 + i, SHC_C_ucCategoryGraph, SHC_C_ucKindVertex, aucGroups[i], i),
                                          kVertexText, kVs30);
        SHC_fn_bRequestShader(&pst, false);
        ASSERT_TRUE(!pstShared || pst == pstShared) << "one entry for the three keys";
        pstShared = pst;
    }
    for (const auto& aucIn : aucOrders)
        for (const auto& aucOut : aucOrders) {
            SCOPED_TRACE(testing::Message() << "in " << int(aucIn[0]) << int(aucIn[1]) << int(aucIn[2]) << ", out "
                                            << int(aucOut[0]) << int(aucOut[1]) << int(aucOut[2]));
            for (const u8 uc : aucIn)
                SHC_fn_lCreatePendingShaders(0, aucGroups[uc], 0xFFFFFFFFu);
            ASSERT_NE(pstShared->m_pstShader, nullptr);
            GDRV_st_Shader* pstShader = pstShared->m_pstShader;
            EXPECT_EQ(pstShader->m_uwRefCount, 4) << "the entry and the three groups";
            for (u32 i = 0; i < 3; ++i) {
                SHC_fn_vReleaseGroupShaders(Driver(), aucGroups[aucOut[i]]);
                if (i < 2) {
                    ASSERT_EQ(pstShared->m_pstShader, pstShader) << "a group is still in";
                }
            }
            EXPECT_EQ(pstShared->m_ucState, SHC_C_ucStateHeld);
            EXPECT_EQ(pstShared->m_pstShader, nullptr);
        }
}

// A key sharing another group's entry made anew with text that does not
// compile: both keys keep the shader and their groups' holds (a world still
// in draws with it), and nothing is left behind once both groups went.
TEST_F(SHC_Cache, AKeyMadeAnewFromTextThatFailsLeavesItsSharerWhole)
{
    const SHC_st_CacheKey stFirst = MakeKey(71, SHC_C_ucCategoryGraph, SHC_C_ucKindVertex, 4);
    const SHC_st_CacheKey stSecond = MakeKey(72, SHC_C_ucCategoryGraph, SHC_C_ucKindVertex, 6, 1);
    SHC_st_ShaderEntry* pstFirst = Request(stFirst, kVertexText, kVs30);
    SHC_fn_bRequestShader(&pstFirst, false);
    SHC_st_ShaderEntry* pstSecond = Request(stSecond, kVertexText, kVs30);
    SHC_fn_bRequestShader(&pstSecond, false);
    ASSERT_EQ(pstSecond, pstFirst);
    SHC_fn_lCreatePendingShaders(0, 4, 0xFFFFFFFFu);
    SHC_fn_lCreatePendingShaders(0, 6, 0xFFFFFFFFu);
    GDRV_st_Shader* pstShader = pstFirst->m_pstShader;
    ASSERT_EQ(pstShader->m_uwRefCount, 3);

    SHC_st_ShaderEntry* pstAgain = Request(stFirst, "this is not a shader", kVs30);
    SHC_fn_bRequestShader(&pstAgain, true);
    EXPECT_EQ(SHC_fn_pstFindEntry(&stSecond), pstSecond);
    EXPECT_EQ(pstSecond->m_pstShader, pstShader);
    EXPECT_EQ(pstShader->m_uwRefCount, 3) << "the entry and both groups: the key kept its group's hold";
    const SHC_st_ShaderEntry* pstNow = SHC_fn_pstFindEntry(&stFirst);
    EXPECT_TRUE(pstNow && pstNow->m_pstShader) << "the key made anew lost the shader it had";
    EXPECT_EQ(pstAgain->m_pstShader, nullptr) << "the failed text answered with a shader";
    if (pstAgain != pstNow && pstAgain != pstSecond)
        SHC_fn_vReleaseShaderRequest(pstAgain);  // a failed request stays the caller's
    SHC_fn_vReleaseGroupShaders(Driver(), 4);
    SHC_fn_vReleaseGroupShaders(Driver(), 6);
    EXPECT_EQ(pstSecond->m_pstShader, nullptr);
}

// A key of its own made anew with text that does not compile, asked with a
// new request or with its own entry: the key keeps the bytecode and shader
// it had, and its group's hold on it (a world still in draws with it).
TEST_F(SHC_Cache, AKeyOfItsOwnMadeAnewFromTextThatFailsKeepsItsBytecode)
{
    for (const bool bOwnEntry : {false, true}) {
        SCOPED_TRACE(bOwnEntry ? "asked with its own entry" : "asked with a new request");
        const SHC_st_CacheKey stKey = MakeKey(81, SHC_C_ucCategoryGraph, SHC_C_ucKindVertex, 4);
        SHC_st_ShaderEntry* pst = Request(stKey, kVertexText, kVs30);
        SHC_fn_bRequestShader(&pst, false);
        SHC_fn_lCreatePendingShaders(0, 4, 0xFFFFFFFFu);
        GDRV_st_Shader* pstShader = pst->m_pstShader;
        ASSERT_NE(pstShader, nullptr);
        const u32 ulCrc = pst->m_ulCrc;
        const u32 ulSize = pst->m_ulBytecodeSize;
        ASSERT_EQ(pstShader->m_uwRefCount, 2) << "the entry and the group";

        SHC_st_ShaderEntry* pstAgain = pst;
        if (bOwnEntry) {
            pst->m_szSourceText = "this is not a shader";
            pst->m_szEntryPoint = "VertexShader_Main";
        } else {
            pstAgain = Request(stKey, "this is not a shader", kVs30);
        }
        SHC_fn_bRequestShader(&pstAgain, true);
        const SHC_st_ShaderEntry* pstNow = SHC_fn_pstFindEntry(&stKey);
        ASSERT_EQ(pstNow, pst);
        EXPECT_EQ(pstNow->m_ulBytecodeSize, ulSize) << "the key lost its bytecode";
        EXPECT_EQ(pstNow->m_ulCrc, ulCrc);
        EXPECT_EQ(pstNow->m_pstShader, pstShader) << "the key lost the shader it had";
        EXPECT_EQ(pstShader->m_uwRefCount, 2) << "the entry and the group";
        EXPECT_EQ(pstNow->m_szSourceText, nullptr) << "the caller's text left in the entry";
        if (!bOwnEntry) {
            EXPECT_EQ(pstAgain->m_pstShader, nullptr) << "the failed text answered with a shader";
            EXPECT_EQ(pstAgain->m_ucState, SHC_C_ucStateFailed);
            SHC_fn_vReleaseShaderRequest(pstAgain);  // a failed request stays the caller's
        }
        SHC_fn_vReleaseGroupShaders(Driver(), 4);
        ASSERT_TRUE(SHC_fn_bRemoveSlot(&stKey, m_po));
    }
}
