// Pass variants, shadow terms and light curves.
#include "shd_gen_fixture.h"

#include <cctype>
#include <map>

using namespace shd_test;

namespace {

// The area comes from the engine's 16-byte aligned allocator and has to go back through its
// matching free, which the default delete of unique_ptr would not do.
struct AreaDeleter {
    void operator()(SHD_st_TextArea* p) const { ENG_fn_vAlignedFree16(p); }
};
using AreaPtr = std::unique_ptr<SHD_st_TextArea, AreaDeleter>;

// No constructor runs on this block, so its texts are to be read after a generation has written
// them.
AreaPtr NewArea()
{
    return AreaPtr(static_cast<SHD_st_TextArea*>(ENG_fn_pAlignedAlloc16(sizeof(SHD_st_TextArea))));
}

constexpr u32 kElements[] = {4, 1, 2, 16, 16};

// A constant colour of the test's own on a material input.
SHD_cl_Node* ConstantOn(Pass& oPass, u32 ulInput, f32 fValue)
{
    SHD_cl_Node* po = oPass.Node(2);
    for (u32 i = 0; i < 4; ++i)
        SHD_fn_bSetNodeParamFloat(po, i, fValue);
    Connect(oPass.m_pstGraph->m_poMainNode, ulInput, po, SHD_eSelector_XYZW);
    return po;
}

// The shape of a value in a pixel text: the sums and products that make it,
// down to their sources, each source shown by its label when the test gave
// it one, else by its type ("0" for an unconnected operand).
class Shape {
public:
    Shape(std::string sText, std::map<std::string, std::string> mLabels)
        : m_sText(std::move(sText)), m_mLabels(std::move(mLabels))
    {
    }

    // Resolves one name in a fixed order. A label wins first, so a material constant is shown as
    // "M4" and not opened further. Next comes an assignment of the form "float4 name = (", which
    // is opened if it is a product or a sum. Failing both, the name itself decides.
    std::string Of(const std::string& sName) const
    {
        if (auto it = m_mLabels.find(sName); it != m_mLabels.end())
            return it->second;
        const std::string sHead = "\tfloat4 " + sName + " = (";
        if (size_t n = m_sText.find(sHead); n != std::string::npos) {
            const size_t nStart = n + sHead.size();
            const size_t nEnd = m_sText.find(";\n", nStart);
            const std::string sLine = m_sText.substr(nStart, nEnd - nStart);
            // The head already took the opening bracket, so a line reads "a)*(b)": the left part
            // is "a" and the right part "b)". The bracket left on the right does no harm, because
            // Operand picks out just the name. The middle character of the separator tells product
            // from sum.
            for (const char* szOp : {")*(", ")+("}) {
                if (size_t nOp = sLine.find(szOp); nOp != std::string::npos)
                    return std::string(szOp[1] == '*' ? "MUL(" : "ADD(") + Operand(sLine.substr(0, nOp)) + "," +
                           Operand(sLine.substr(nOp + 3)) + ")";
            }
        }
        // The type stands between the first two underscores: "var_Clamp_12" gives "Clamp". A name
        // without the prefix, such as v4SpecularResult, is returned whole.
        if (sName.rfind("var_", 0) == 0)
            return sName.substr(4, sName.find('_', 4) - 4);
        return sName;
    }

    // The value the pass writes into FinalColor.
    std::string Colour() const
    {
        // The 20 is the length of the searched text, so the operand starts right after the equals
        // sign. "none" makes a missing colour fail as a plain mismatch.
        const size_t n = m_sText.find("float4 FinalColor = ");
        return n == std::string::npos ? "none" : Operand(m_sText.substr(n + 20, m_sText.find(';', n) - n - 20));
    }

private:
    std::string Operand(const std::string& s) const
    {
        // Finds the first known name in the operand and follows it through letters, digits and
        // underscores, which drops casts before it and swizzles after it: "var_Clamp_12.xyz)"
        // becomes var_Clamp_12. An operand with no such name, such as a literal, counts as
        // unconnected.
        for (size_t i = 0; i < s.size(); ++i) {
            for (const char* szFixed : {"var_", "v4SpecularResult", "v3LightAmount"}) {
                if (s.compare(i, std::strlen(szFixed), szFixed) != 0)
                    continue;
                size_t j = i;
                while (j < s.size() && (std::isalnum(static_cast<unsigned char>(s[j])) || s[j] == '_'))
                    ++j;
                return Of(s.substr(i, j - i));
            }
        }
        return "0";
    }

    std::string m_sText;
    std::map<std::string, std::string> m_mLabels;
};

// A material with a constant on each input the test names, generated into
// every pass kind.
struct Material {
    // The constants differ by input, 0.05 for input 4 and 0.06 for input 5, and the label is
    // stored under the node's output name, the name Shape meets in the text.
    explicit Material(std::initializer_list<u32> aulInputs)
    {
        for (u32 m : aulInputs) {
            SHD_cl_Node* po = ConstantOn(m_oPass, m, 0.01f * static_cast<f32>(m + 1));
            m_mLabels[po->m_aszOutputNames[0]] = "M" + std::to_string(m);
        }
    }
    // Seeds and pass flags in m_oPass.m_stPass have to be set before this call, since it reads
    // them. Just the first word of m_aulFlags is set here; the second stays 0. The results are
    // then read by kind through Pixel, Vertex and Colour.
    bool Generate(u32 ulPassFlags = 0, s32 lLevel = 13)
    {
        LevelScope oLevel(lLevel);
        m_aulFlags[0] = ulPassFlags;
        return SHD_fn_bGenerateGraphVariants(m_oPass.m_pstGraph, m_pArea.get(), kElements, &m_oPass.m_stPass,
                                             m_aulFlags);
    }
    std::string Pixel(u32 ulKind) const { return m_pArea->m_aaszPixel[ulKind]; }
    std::string Vertex(u32 ulKind) const { return m_pArea->m_aaszVertex[ulKind]; }
    std::string Colour(u32 ulKind) const { return Shape(Pixel(ulKind), m_mLabels).Colour(); }
    SHD_cl_Node* Main() { return m_oPass.m_pstGraph->m_poMainNode; }

    Pass m_oPass;
    AreaPtr m_pArea = NewArea();
    u32 m_aulFlags[2] = {};
    std::map<std::string, std::string> m_mLabels;
};

}  // namespace

// ---- variants

TEST(SHD_Variants, UnlitColourIsAmbientTimesDiffusePlusEmissiveAndTheWetColour)
{
    struct Case {
        u32 m_ulW2;
        const char* m_szColour;
    };
    // The same five inputs are connected in each row, so the seed word alone decides. With 0 the
    // place of the wet colour holds "0"; 0x800000 puts input 19 there and 0x1000000 puts input 20.
    // The last "0" is the place of the specular result, which needs a normal on input 1.
    const Case kCases[] = {
        {0, "ADD(MUL(M4,M2),ADD(ADD(M5,0),0))"},
        {0x800000, "ADD(MUL(M4,M2),ADD(ADD(M5,M19),0))"},
        {0x1000000, "ADD(MUL(M4,M2),ADD(ADD(M5,M20),0))"},
    };
    for (const Case& c : kCases) {
        Material o({2, 4, 5, 19, 20});
        o.m_oPass.m_stPass.m_aulSeed[2] = c.m_ulW2;
        ASSERT_TRUE(o.Generate());
        EXPECT_EQ(o.Colour(0), c.m_szColour) << std::hex << c.m_ulW2;
    }
}

TEST(SHD_Variants, BothNormalsShareOneDiffuseAndSpecularNode)
{
    Material o({0, 1, 2, 5});
    ASSERT_TRUE(o.Generate(Lights(2, 0)));
    const std::string sPixel = o.Pixel(0);
    // The lighting takes the place of the ambient colour as the factor of M2, and the specular
    // part fills the last place. The zero counts below show that no separate diffuse or specular
    // node was made beside the shared one.
    EXPECT_EQ(o.Colour(0), "ADD(MUL(DiffuseAndSpecularLighting,M2),ADD(ADD(M5,0),v4SpecularResult))");
    EXPECT_EQ(Count(sPixel, "// ---- eSID_DiffuseAndSpecularLighting ----"), 2u);
    EXPECT_EQ(Count(sPixel, "eSID_DiffuseLighting ----"), 0u);
    EXPECT_EQ(Count(sPixel, "eSID_SpecularLighting ----"), 0u);
}

TEST(SHD_Variants, OneNormalGetsItsOwnLightingNode)
{
    Material oDiffuse({0, 2});
    ASSERT_TRUE(oDiffuse.Generate());
    EXPECT_EQ(oDiffuse.Colour(0), "ADD(MUL(DiffuseLighting,M2),ADD(ADD(0,0),0))");
    // With input 1 alone there is no diffuse lighting, so the constant on input 4 stays the factor
    // of M2 and just the specular place changes.
    Material oSpecular({1, 2, 4});
    ASSERT_TRUE(oSpecular.Generate());
    EXPECT_EQ(oSpecular.Colour(0), "ADD(MUL(M4,M2),ADD(ADD(0,0),v4SpecularResult))");
}

TEST(SHD_Variants, VelocityPassKeepsOnlyTheNormalAndTheDepthOffset)
{
    Material o({0, 2, 4, 5, 10, 11});
    o.m_oPass.m_stPass.m_ucPassFlags = 0x20;
    ASSERT_TRUE(o.Generate());
    const std::string sPixel = o.Pixel(0);
    EXPECT_EQ(o.Colour(0), "ADD(MUL(DiffuseLighting,0),ADD(ADD(0,0),0))");
    EXPECT_NE(sPixel.find("eSID_ZOffset"), std::string::npos);
    // The map runs from node name to label, so finding a label's node means a search by value. M0
    // and M10 are not in this list because the pass keeps them.
    for (const char* szLabel : {"M2", "M4", "M5", "M11"}) {
        for (const auto& [sName, sLabel] : o.m_mLabels) {
            if (sLabel == szLabel) {
                EXPECT_EQ(sPixel.find(sName), std::string::npos) << szLabel;
            }
        }
    }
}

TEST(SHD_Variants, ShadowMapKindsGiveIdenticalTextsAndTheOutputNodeIsRestored)
{
    Material o({0, 1, 2, 4, 5, 8, 10, 12});
    o.m_oPass.m_stPass.m_aulSeed[2] = 0x200000;  // precomputed lighting rewires input 4
    SHD_cl_Node* poMain = o.Main();
    // Generation changes the output node's inputs while it runs. The copy taken here shows that
    // they are put back, without which a second generation of the same graph would start from the
    // wrong connections.
    std::vector<SHD_st_NodeInput> aSaved(poMain->m_pstInputs, poMain->m_pstInputs + poMain->m_ulInputCount);
    ASSERT_TRUE(o.Generate(Lights(1, 1) | 0x200000));
    EXPECT_EQ(o.Pixel(4), o.Pixel(5));
    EXPECT_EQ(o.Vertex(4), o.Vertex(5));
    EXPECT_EQ(0, std::memcmp(aSaved.data(), poMain->m_pstInputs, aSaved.size() * sizeof aSaved[0]));
    for (u32 k = 0; k < SHD_C_ulPassKinds; ++k)
        EXPECT_FALSE(o.Pixel(k).empty()) << k;
    // Precomputed lighting stands for the ambient colour; the normals go.
    EXPECT_EQ(o.Colour(0), "ADD(MUL(UsePrecalcLighting,M2),ADD(ADD(M5,0),0))");
}

TEST(SHD_Variants, OneCurveNodeOnBothSlotsWritesBothCurves)
{
    Material o({0, 1, 2});
    SHD_cl_Node* poCurve = o.m_oPass.Node(54);  // the ramp
    SHD_cl_Node* poMain = o.Main();
    // The two inputs are filled in field by field so that they carry the light curve attribute.
    // Both name the same node and output, the case in which one node has to write both functions.
    for (u32 m : {8u, 9u})
        poMain->m_pstInputs[m] = {poCurve, 0, SHD_eSelector_X, SHD_eValueType_Float1, SHD_eAttribute_LightCurve};
    // A stale bit from an earlier use. The expected 3 below, and not 0x13, shows that generation
    // sets the flags afresh instead of adding to them.
    static_cast<SHD_cl_LightCurveNode*>(poCurve)->m_ulCurveFlags = 0x10;
    ASSERT_TRUE(o.Generate(Lights(1, 0)));
    EXPECT_EQ(static_cast<SHD_cl_LightCurveNode*>(poCurve)->m_ulCurveFlags, 3u);
    for (u32 k : {0u, 1u, 2u, 3u, 7u, 8u}) {
        const std::string sPixel = o.Pixel(k);
        EXPECT_EQ(Count(sPixel, "float4 CustomDotProductCurve(float _originalDot)"), 1u) << k;
        EXPECT_EQ(Count(sPixel, "float CustomDotProductCurveSpec(float _originalDot)"), 1u) << k;
        // Two, because the ramp writes its comparison once in the diffuse function and once in the
        // specular one.
        EXPECT_EQ(Count(sPixel, "_originalDot > 0.8f"), 2u) << k;
    }
    // The passes without lighting keep the linear forms.
    EXPECT_EQ(Count(o.Pixel(6), "_originalDot > 0.8f"), 0u);
}

TEST(SHD_Variants, PassFlagsByKind)
{
    constexpr u32 kExp = 0x200000, kLinear = 0x400000, kDarken = 0x40000000, kOther = 0x1234;
    struct Case {
        u32 m_ulKind;
        u32 m_ulIn;
        u32 m_ulOut;
    };
    // Each row is kind, flags in, flags out. Kinds 0 and 8 keep their fog bit and kind 0 drops
    // darkening; kind 6 keeps both fog bits. Kinds 2 and 3 trade the exponential bit for darkening
    // and drop the linear bit with nothing in its place. Kinds 4 and 5 lose all three. The bits of
    // kOther pass through in the rows that set them.
    const Case kCases[] = {
        {0, kExp | kDarken | kOther, kExp | kOther},    {8, kLinear | kOther, kLinear | kOther},
        {6, kExp | kLinear, kExp | kLinear},            {2, kExp | kOther, kDarken | kOther},
        {3, kExp | kLinear, kDarken},                   {2, kLinear | kOther, kOther},
        {4, kExp | kLinear | kDarken | kOther, kOther}, {5, kExp, 0},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(SHD_fn_ulVariantPassFlags(c.m_ulIn, c.m_ulKind), c.m_ulOut) << c.m_ulKind << std::hex << c.m_ulIn;
}

TEST(SHD_Variants, AdditiveLightKindsDarkenByTheFog)
{
    Material o({0, 2});
    ASSERT_TRUE(o.Generate(0x200000));
    EXPECT_NE(o.Pixel(0).find("lerp(gaf_FogParameters.rgb"), std::string::npos);
    // The light of these kinds is added to a picture that already holds the fog colour, so
    // blending towards that colour again would add it once more per light. Scaling is enough: at a
    // fog amount of 0.25 the light keeps 0.75 of its strength.
    for (u32 k : {2u, 3u}) {
        EXPECT_EQ(o.Pixel(k).find("lerp(gaf_FogParameters.rgb"), std::string::npos) << k;
        EXPECT_NE(o.Pixel(k).find("FinalColor.rgb = FinalColor.xyz * (1.0f - fFogLF);"), std::string::npos) << k;
    }
    EXPECT_EQ(o.Pixel(4).find("fFogLF"), std::string::npos);
}

TEST(SHD_Variants, LightKindsShadowThroughTheirTerms)
{
    Material o({0, 1, 2});
    ASSERT_TRUE(o.Generate(Lights(1, 0)));
    // Diffuse and specular are both multiplied by the light amount, and neither ambient nor
    // emissive colour appears: repeated for each added light, those would pile up.
    EXPECT_EQ(o.Colour(2), "ADD(MUL(MUL(v3LightAmount,DiffuseLighting),M2),MUL(v3LightAmount,v4SpecularResult))");
    EXPECT_EQ(o.Colour(3), "ADD(MUL(MUL(ConstantColor,DiffuseLighting),M2),MUL(ConstantColor,v4SpecularResult))");
    EXPECT_NE(o.Pixel(3).find("eSID_ShadowTermLocal"), std::string::npos);
    EXPECT_EQ(o.Colour(8), "ADD(MUL(ADD(DiffuseSunLightingWithoutShadow,DiffuseLighting),M2),ADD(0,ADD("
                           "SpecularSunLighting,v4SpecularResult)))");
    // The shadow amount multiplies the sun's part before the other lights are added, so a shadowed
    // sun leaves them at full strength. Kind 8 above has the same sum without that factor.
    EXPECT_EQ(o.Colour(1), "ADD(MUL(ADD(MUL(DiffuseSunLighting,v3LightAmount),DiffuseLighting),M2),ADD(ADD(0,0),ADD("
                           "MUL(SpecularSunLighting,v3LightAmount),v4SpecularResult)))");
    EXPECT_EQ(o.Colour(6), "ADD(MUL(AmbientSelfIllum,M2),ADD(ADD(0,0),0))");
}

TEST(SHD_Variants, DetailGrassAddsItsShadowToItsAmbient)
{
    Material o({2, 4, 5});
    o.m_oPass.m_stPass.m_aulSeed[3] = 0x400;
    ASSERT_TRUE(o.Generate());
    // Clamp is neither a sum nor a product in the text, so Shape stops there and the shadow inside
    // it stays hidden. The two searches below make up for this by looking for the term itself.
    for (u32 k : {1u, 7u})
        EXPECT_EQ(o.Colour(k), "MUL(M5,Clamp)") << k;
    // The dashes belong to the search: the one-map heading begins with the same name, so without
    // them its text would match here too.
    EXPECT_NE(o.Pixel(1).find("eSID_DGShadowTermSunLight ----"), std::string::npos);
    EXPECT_NE(o.Pixel(7).find("eSID_DGShadowTermSunLightOneSM ----"), std::string::npos);
}

TEST(SHD_Variants, EveryKindCompilesAtEveryLevel)
{
    for (const Profiles& stLevel : kLevels) {
        // A new material per level keeps the node and flag state of one level out of the next.
        // Inputs 8 and 9 are left open, so the curves are the built-in linear ones.
        Material o({0, 1, 2, 3, 4, 5, 6, 7, 11});
        ASSERT_TRUE(o.Generate(Lights(2, 1) | 0x200000, stLevel.m_lLevel)) << stLevel.m_lLevel;
        for (u32 k = 0; k < SHD_C_ulPassKinds; ++k) {
            EXPECT_EQ(CompileErrors(o.Vertex(k), "VertexShader_Main", stLevel.m_szVertex), "")
                << "kind " << k << " level " << stLevel.m_lLevel;
            EXPECT_EQ(CompileErrors(o.Pixel(k), "PixelShader_Main", stLevel.m_szPixel), "")
                << "kind " << k << " level " << stLevel.m_lLevel << "\n"
                << o.Pixel(k);
        }
    }
}

// ---- shadow terms

namespace {

// A pass whose colour is one shadow term (or two), generated at a level.
struct ShadowPass {
    // The filter type is spread over two bits of the seed word: 1 sets 0x100000, 2 sets 0x200000,
    // 3 sets both and 0 sets neither. Other bits, such as the comparison bit 0x2000000, come in
    // through ulW3.
    explicit ShadowPass(u32 ulType, u32 ulFilter, u32 ulW3 = 0, u32 ulSecondType = 0)
    {
        m_oPass.m_stPass.m_aulSeed[3] = ulW3 | (ulFilter & 1 ? 0x100000 : 0) | (ulFilter & 2 ? 0x200000 : 0);
        m_poTerm = static_cast<SHD_cl_ShadowTermNode*>(m_oPass.Node(ulType));
        // The output's colour input holds one connection, so two terms are joined by node 34 to
        // bring both into the same pass.
        if (ulSecondType) {
            SHD_cl_Node* poAdd = m_oPass.Node(34);
            Connect(poAdd, 0, m_poTerm, SHD_eSelector_XYZ);
            Connect(poAdd, 1, m_oPass.Node(ulSecondType), SHD_eSelector_XYZ);
            Connect(m_oPass.m_poOutput, 1, poAdd);
        } else {
            Connect(m_oPass.m_poOutput, 1, m_poTerm, SHD_eSelector_XYZ);
        }
    }
    Pass m_oPass;
    SHD_cl_ShadowTermNode* m_poTerm;
};

constexpr u32 kShadowTypes[] = {22, 23, 24, 25, 26, 27, 28, 29};

}  // namespace

TEST(SHD_ShadowTerms, FilterTypeZeroIsFullLightExceptForDetailGrass)
{
    for (u32 ulType : kShadowTypes) {
        ShadowPass o(ulType, 0);
        ASSERT_TRUE(o.m_oPass.Generate(13)) << ulType;
        // Types 26 and 27 still sample the map at filter type zero. Comparing the search result
        // with this flag checks both sides: the text has to be there for one group and absent for
        // the other.
        const bool bGrass = ulType == 26 || ulType == 27;
        EXPECT_EQ(o.m_oPass.m_sPixel.find("v3LightAmount = float3(1.0f, 1.0f, 1.0f);") != std::string::npos, !bGrass)
            << ulType;
        EXPECT_EQ(o.m_oPass.m_sPixel.find("fComputeShadowPCF1(vScreenPos, vPos1.xy") != std::string::npos, bGrass)
            << ulType;
        // The name stays the same even at full light, so nodes that read the term need no case of
        // their own.
        EXPECT_EQ(std::string(o.m_poTerm->m_aszOutputNames[0]), "v3LightAmount");
        EXPECT_EQ(o.m_oPass.CompileAt(kLevels[0]), "") << ulType;
    }
}

TEST(SHD_ShadowTerms, EveryKindFilterAndComparisonCompilesAtLevel13)
{
    for (u32 ulType : kShadowTypes)
        for (u32 ulFilter = 1; ulFilter <= 3; ++ulFilter)
            for (u32 ulCompare : {0u, 0x2000000u}) {
                ShadowPass o(ulType, ulFilter, ulCompare);
                // These types also read viewport bytes. Tying the first to the low bit of the
                // filter and, for type 24, the second to the comparison bit runs that type through
                // the four combinations of its two bytes.
                if (ulType == 24) {
                    o.m_poTerm->m_aucViewportBytes[0] = ulFilter & 1;
                    o.m_poTerm->m_aucViewportBytes[1] = ulCompare ? 1 : 0;
                }
                if (ulType == 25)
                    o.m_poTerm->m_aucViewportBytes[0] = ulFilter & 1;
                EXPECT_EQ(o.m_oPass.CompileAt(kLevels[0]), "") << ulType << " filter " << ulFilter;
                EXPECT_EQ(o.m_oPass.m_sPixel.find("tex2Dproj(gs_ShadowMap") != std::string::npos, ulCompare != 0);
            }
}

TEST(SHD_ShadowTerms, TwoViewportSunFiltersNearAndFarByType)
{
    struct Case {
        u32 m_ulFilter;
        u32 m_ulW3;
        const char* m_szFar;
        const char* m_szNear;
    };
    // The far filter takes at least as many samples as the near one: type 1 pairs 4 with 1 and
    // type 2 pairs 9 with 4. The 0x400 bit overrides the type, bringing both down to 1 even at
    // type 3.
    const Case kCases[] = {
        {1, 0, "fComputeShadowPCF4", "fComputeShadowPCF1"},
        {2, 0, "fComputeShadowPCF9", "fComputeShadowPCF4"},
        {3, 0, "fComputeShadowPCF9", "fComputeShadowPCF9"},
        {3, 0x400, "fComputeShadowPCF1", "fComputeShadowPCF1"},  // detail grass
    };
    for (const Case& c : kCases) {
        ShadowPass o(24, c.m_ulFilter, c.m_ulW3);
        ASSERT_TRUE(o.m_oPass.Generate(13));
        // The far viewport is the first argument of lerp and the near one the second, so swapped
        // filters would not match. The text stops after the near coordinates and leaves the rest
        // of that call open.
        const std::string sLerp = std::string("lerp(") + c.m_szFar + "(float2(0.0f, 0.0f), vDstSLShadow.xy, "
                                  "vDstSLShadow.z), " + c.m_szNear + "(float2(0.0f, 0.0f), vSrcSLShadow.xy";
        EXPECT_NE(o.m_oPass.m_sPixel.find(sLerp), std::string::npos) << c.m_ulFilter << "\n" << o.m_oPass.m_sPixel;
    }
}

TEST(SHD_ShadowTerms, ScreenPositionFromVposAtLevel13ElseFromTwoComponents)
{
    for (u32 ulType : {22u, 23u, 26u, 27u, 28u, 29u}) {
        ShadowPass o(ulType, 1);
        ASSERT_TRUE(o.m_oPass.Generate(13));
        EXPECT_NE(o.m_oPass.m_sPixel.find(": VPOS,"), std::string::npos) << ulType;
        EXPECT_EQ(o.m_oPass.m_sVertex.find("v2DPos_Temp"), std::string::npos) << ulType;
        EXPECT_NE(o.m_oPass.m_sVertex.find("gm_ViewportMatrix[2]      : register(c104);"), std::string::npos);
        // The same graph is generated again and the texts are replaced. Without VPOS the vertex
        // shader has to pass the position on, divided by w, and the pixel shader rounds it with
        // floor.
        ASSERT_TRUE(o.m_oPass.Generate(12));
        EXPECT_EQ(o.m_oPass.m_sPixel.find("VPOS"), std::string::npos) << ulType;
        EXPECT_NE(o.m_oPass.m_sVertex.find("float2 v2DPos_Temp = vClipPos / vProjPosition.w;"), std::string::npos);
        EXPECT_NE(o.m_oPass.m_sPixel.find("0.5f * floor(float2("), std::string::npos) << ulType;
    }
}

TEST(SHD_ShadowTerms, SecondOneMapTermFailsThePassButTwoViewportTermsShare)
{
    for (u32 ulType : {22u, 23u, 26u, 27u, 28u, 29u}) {
        // Type 23 is paired with itself and the others with a different type, so the failure does
        // not depend on the two terms being alike.
        ShadowPass o(ulType, 1, 0, ulType == 28 ? 29 : 23);
        EXPECT_FALSE(o.m_oPass.Generate(13)) << ulType;
    }
    ShadowPass oShared(24, 1, 0, 25);
    EXPECT_TRUE(oShared.m_oPass.Generate(13));
}

TEST(SHD_ShadowTerms, ComparisonBitPicksTheLibraryText)
{
    ShadowPass oFour(28, 2);
    ASSERT_TRUE(oFour.m_oPass.Generate(13));
    EXPECT_NE(oFour.m_oPass.m_sPixel.find("(float4)(fDepth < tex2D(gs_ShadowMap, vTap0))"), std::string::npos);
    EXPECT_EQ(oFour.m_oPass.m_sPixel.find("tex2Dproj"), std::string::npos);
    // Same type and filter as above, so the comparison bit alone explains the difference: the
    // shader compares depths itself without it, and leaves that to tex2Dproj with it.
    ShadowPass oHardware(28, 2, 0x2000000);
    ASSERT_TRUE(oHardware.m_oPass.Generate(13));
    EXPECT_NE(oHardware.m_oPass.m_sPixel.find("tex2Dproj(gs_ShadowMap, float4(vTap0, fDepth, 1.0f)).x"),
              std::string::npos);
    EXPECT_EQ(oHardware.m_oPass.m_sPixel.find("fDepth < tex2D"), std::string::npos);
    for (const ShadowPass* po : {&oFour, &oHardware}) {
        EXPECT_EQ(Count(po->m_oPass.m_sPixel, "sampler2D gs_ShadowMap : register(s15);"), 1u);
        EXPECT_NE(po->m_oPass.m_sPixel.find("#define PARALLEL_SHADOW 1"), std::string::npos);
    }
}

// ---- light curves

TEST(SHD_LightCurves, FunctionsByTypeAndAFirstWrittenCurveStays)
{
    struct Case {
        u32 m_ulType;
        const char* m_szDiffuse;
        const char* m_szSpecular;
    };
    const Case kCases[] = {
        {53, "return float4(_originalDot, _originalDot, _originalDot, _originalDot);", "return _originalDot;"},
        {54, "_originalDot > 0.8f ? float4(1.0f, 1.0f, 1.0f, 1.0f)", "_originalDot > 0.8f ? 1.0f : 0.0f"},
        {138, "v = fBackLightingCoefficient * v * -1.0f;", "fBackLightingCoefficient.y * (-_originalDot)"},
        {102, "saturate(float4((_originalDot + 0.000000) / (0.000000 + 1.0f)", "return _originalDot;"},
    };
    for (const Case& c : kCases) {
        Pass oPass;
        auto* poCurve = static_cast<SHD_cl_LightCurveNode*>(oPass.Node(c.m_ulType));
        // The later curve has another type than the first, 54 or, when the first is 54, 138. Their
        // functions differ, so text from the wrong curve would not pass for the first one's.
        auto* poLater = static_cast<SHD_cl_LightCurveNode*>(oPass.Node(c.m_ulType == 54 ? 138 : 54));
        // Both curves ask for both functions. The counts of 1 below show that the second request
        // was dropped; two definitions of the same function would not compile.
        poCurve->m_ulCurveFlags = poLater->m_ulCurveFlags = 3;
        oPass.m_aulPassFlags[0] = Lights(1, 1);
        LevelScope oLevel(13);
        // The generator writes through plain pointers, so the strings need their full size
        // beforehand. They are cut to the written length afterwards, or the compiler would be
        // given the zeros behind the text.
        oPass.m_sVertex.assign(SHD_C_ulGraphTextSize, '\0');
        oPass.m_sPixel.assign(SHD_C_ulGraphTextSize, '\0');
        ASSERT_TRUE(SHD_fn_lGenerateGraphHLSL(oPass.m_pstGraph, &oPass.m_stPass, oPass.m_poOutput,
                                              oPass.m_aulElements.data(), oPass.m_sVertex.data(),
                                              oPass.m_sPixel.data(), poCurve, poLater, nullptr, oPass.m_aulPassFlags));
        oPass.m_sPixel.resize(std::strlen(oPass.m_sPixel.c_str()));
        oPass.m_sVertex.resize(std::strlen(oPass.m_sVertex.c_str()));
        const std::string& s = oPass.m_sPixel;
        EXPECT_NE(s.find(c.m_szDiffuse), std::string::npos) << c.m_ulType;
        EXPECT_NE(s.find(c.m_szSpecular), std::string::npos) << c.m_ulType;
        EXPECT_EQ(Count(s, "CustomDotProductCurve(float _originalDot)"), 1u) << c.m_ulType;
        EXPECT_EQ(Count(s, "CustomDotProductCurveSpec(float _originalDot)"), 1u) << c.m_ulType;
        EXPECT_EQ(CompileErrors(s, "PixelShader_Main", "ps_3_0"), "") << c.m_ulType;
    }
}

TEST(SHD_LightCurves, OverlapOfZeroIsTheClampedLinearCurve)
{
    Pass oPass;
    auto* poCurve = static_cast<SHD_cl_LightCurveNode*>(oPass.Node(102));
    poCurve->m_ulCurveFlags = SHD_C_ulCurveDiffuse;
    // Component 0 keeps its overlap of 0 and component 1 gets 0.5. At a dot product of -0.25 the
    // first clamps to 0, while the second gives 0.25 / 1.5, about 0.17, so light reaches past the
    // edge.
    SHD_fn_bSetNodeParamFloat(poCurve, 1, 0.5f);
    ContextPtr pst = NewContext();
    ASSERT_TRUE(poCurve->bEmit(pst.get()));
    const std::string s = SHD_fn_pszStream(pst.get(), SHD_eStream_PixelDecl);
    EXPECT_NE(s.find("(_originalDot + 0.000000) / (0.000000 + 1.0f), (_originalDot + 0.500000) / (0.500000 + 1.0f)"),
              std::string::npos)
        << s;
    EXPECT_EQ(s.find("CustomDotProductCurveSpec"), std::string::npos);
    // The context remembers the two functions separately. Only the diffuse bit was set, so the
    // specular entry stays 0 and another curve could still write that function.
    EXPECT_EQ(pst->m_aucCurveDeclared[0], 1);
    EXPECT_EQ(pst->m_aucCurveDeclared[1], 0);
}

TEST(SHD_Variants, TextsDoNotDependOnWhatASharedContextHeldBefore)
{
    // A small material alone, then the same after a large one in the same
    // generation session (whose context and text pool the runs share).
    Material oAlone({2, 4, 5});
    // Generated before the session opens, so this text cannot have picked up anything from the
    // large material.
    ASSERT_TRUE(oAlone.Generate(Lights(1, 1)));
    Material oLarge({0, 1, 2, 3, 4, 5, 6, 7, 10, 11, 12, 17, 18, 19, 20});
    Material oAfter({2, 4, 5});
    SHD_fn_vBeginGenerationSession();
    // These two checks do not stop the test on failure, so the session is closed in any case;
    // leaving early would keep it open for the tests that follow.
    EXPECT_TRUE(oLarge.Generate(Lights(3, 2) | 0x200000));
    EXPECT_TRUE(oAfter.Generate(Lights(1, 1)));
    SHD_fn_vEndGenerationSession();
    EXPECT_EQ(SHD_g_pstTextPool, nullptr);
    // Node names carry a count of the nodes made so far: they are left out.
    const auto Text = [](const std::string& s) {
        std::string out;
        for (size_t i = 0; i < s.size(); ++i) {
            size_t j = i + 1;
            while (s[i] == '_' && j < s.size() && std::isdigit(static_cast<unsigned char>(s[j])))
                ++j;
            // Replaces a number between two underscores: "var_Clamp_12_0" becomes "var_Clamp_N_0".
            // Setting i to the closing underscore skips it, as "_N_" already holds one. A number
            // at the end of a name has no closing underscore and stays.
            if (j > i + 1 && j < s.size() && s[j] == '_') {
                out += "_N_";
                i = j;
            } else {
                out += s[i];
            }
        }
        return out;
    };
    for (u32 k = 0; k < SHD_C_ulPassKinds; ++k) {
        // Without this, two empty texts would pass as equal.
        EXPECT_FALSE(oAfter.Pixel(k).empty()) << k;
        EXPECT_EQ(Text(oAfter.Pixel(k)), Text(oAlone.Pixel(k))) << k;
        EXPECT_EQ(Text(oAfter.Vertex(k)), Text(oAlone.Vertex(k))) << k;
    }
}
