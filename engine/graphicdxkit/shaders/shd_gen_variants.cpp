// The pass variants of a graph. A material graph offers only the
// ingredients of its surface on its definition node; for each of the nine
// pass kinds the lighting of that pass is built around them from helper
// nodes, ending in an output node, and generated into the kind's pair of
// text slots. One run fills all nine, so any pass of the sub-graph can then
// be compiled from its slot.
#include "engine/graphicdxkit/ren_renderer_state.h"
#include "engine/graphicdxkit/shaders/shd_gen_internal.h"

#include <cstring>
#include <initializer_list>

namespace {

constexpr u32 kTypeDiffuse = 16;
constexpr u32 kTypeSpecular = 17;
constexpr u32 kTypeDiffuseSun = 18;
constexpr u32 kTypeDiffuseSunNoShadow = 19;
constexpr u32 kTypeSpecularSun = 20;
constexpr u32 kTypeAmbient = 21;
constexpr u32 kTypeSunShadow = 22;
constexpr u32 kTypeSunShadowOneSM = 23;
constexpr u32 kTypeSunShadow2VP = 24;
constexpr u32 kTypeSunShadowOneSM2VP = 25;
constexpr u32 kTypeGrassShadow = 26;
constexpr u32 kTypeGrassShadowOneSM = 27;
constexpr u32 kTypeParallelShadow = 28;
constexpr u32 kTypeLocalShadow = 29;
constexpr u32 kTypeParallelShadowMap = 30;
constexpr u32 kTypeMul = 32;
constexpr u32 kTypeAdd = 34;
constexpr u32 kTypeClamp = 63;
constexpr u32 kTypeZOffset = 76;
constexpr u32 kTypeDiffuseAndSpecular = 99;
constexpr u32 kTypeAODiffuseMultiplier = 134;
constexpr u32 kTypePrecalcLighting = 150;

constexpr u32 kMainInputs = 22;
constexpr u32 kFogBits = 0x200000 | 0x400000;

const SHD_eSelector XYZW = SHD_eSelector_XYZW;
const SHD_eSelector XYZ = SHD_eSelector_XYZ;

bool IsCurve(const SHD_cl_Node* po)
{
    if (!po)
        return false;
    const u32 ulType = SHD_fn_ulNodeType(po);
    return ulType == 52 || ulType == 53 || ulType == 54 || ulType == 102 || ulType == 138;
}

SHD_cl_LightCurveNode* Curve(SHD_cl_Node* po)
{
    return IsCurve(po) ? static_cast<SHD_cl_LightCurveNode*>(po) : nullptr;
}

// What one variant generates with: the material's inputs after the pass's
// removals, the helpers it made (all destroyed with it) and the run's words.
class Variant {
public:
    Variant(SHD_st_SubGraph* pstGraph, SHD_st_TextArea* pstArea, const u32* pulElements,
            const REN_st_DrawContext* pstPass, SHD_cl_Node* poCurve1, SHD_cl_Node* poCurve2, const u32* pulPassFlags)
        : m_pstGraph(pstGraph), m_pstArea(pstArea), m_pulElements(pulElements), m_pstPass(pstPass),
          m_poCurve1(poCurve1), m_poCurve2(poCurve2)
    {
        if (pulPassFlags) {
            m_aulPassFlags[0] = pulPassFlags[0];
            m_aulPassFlags[1] = pulPassFlags[1];
        }
        m_poMain = pstGraph ? pstGraph->m_poMainNode : nullptr;
    }
    ~Variant()
    {
        for (u32 i = 0; i < m_ulNodes; ++i)
            SHD_fn_vDestroyNode(m_apoNodes[i]);
        if (m_pstArea)
            m_pstArea->m_poZOffset = nullptr;
    }
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;

    // A helper node; null (and the variant failed) when none can be made.
    SHD_cl_Node* Make(u32 ulType) { return Keep(SHD_fn_pstCreateNode(ulType, nullptr)); }
    // Takes a new helper into the variant's keeping.
    SHD_cl_Node* Keep(SHD_cl_Node* po)
    {
        if (!po || m_ulNodes >= kMaxNodes) {
            SHD_fn_vDestroyNode(po);
            m_bFailed = true;
            return nullptr;
        }
        m_apoNodes[m_ulNodes++] = po;
        return po;
    }
    SHD_cl_Node* Colour(f32 r, f32 g, f32 b, f32 a)
    {
        return Keep(SHD_fn_poNewConstantColour(nullptr, r, g, b, a, 1.0f));
    }

    const SHD_st_NodeInput* M(u32 i) const
    {
        return m_poMain && m_poMain->m_pstInputs && i < m_poMain->m_ulInputCount ? &m_poMain->m_pstInputs[i] : nullptr;
    }
    bool Has(u32 i) const { return M(i) && M(i)->m_poSource; }
    SHD_cl_Node* Source(u32 i) const { return Has(i) ? M(i)->m_poSource : nullptr; }

    // Input i of a helper from another helper.
    void Link(SHD_cl_Node* poNode, u32 ulInput, SHD_cl_Node* poSource, SHD_eSelector eSelector = XYZW, u32 ulOutput = 0)
    {
        if (poNode && poSource && ulInput < poNode->m_ulInputCount)
            poNode->bConnect(ulInput, poSource, eSelector, ulOutput);
    }
    // Input i of a helper from the material's input m, with its own
    // selector and output.
    void LinkM(SHD_cl_Node* poNode, u32 ulInput, u32 m)
    {
        if (const SHD_st_NodeInput* pst = M(m); pst && pst->m_poSource)
            Link(poNode, ulInput, pst->m_poSource, pst->m_eSelector, pst->m_ulSourceOutput);
    }
    // The selection of the main input 12 keeps its selector, output 0.
    void LinkSel(SHD_cl_Node* poNode, u32 ulInput, u32 m)
    {
        if (const SHD_st_NodeInput* pst = M(m); pst && pst->m_poSource)
            Link(poNode, ulInput, pst->m_poSource, pst->m_eSelector, 0);
    }
    // The shadow terms' third input takes no connection; the reader's way.
    void WriteShadowNormal(SHD_cl_Node* poShadow)
    {
        const SHD_st_NodeInput* pst = M(0);
        if (!poShadow || !pst || !pst->m_poSource || poShadow->m_ulInputCount < 3)
            return;
        SHD_st_NodeInput& stInput = poShadow->m_pstInputs[2];
        stInput.m_poSource = pst->m_poSource;
        stInput.m_ulSourceOutput = pst->m_ulSourceOutput;
        stInput.m_eSelector = pst->m_eSelector;
    }

    // The output node with its alpha, pixel condition and depth offset.
    SHD_cl_Node* Output()
    {
        SHD_cl_Node* po = Make(SHD_C_ulTypeOutput);
        if (!po)
            return nullptr;
        LinkM(po, 2, 11);
        SHD_fn_vInsertPreNZCondition(po, m_poMain);
        if (po->m_pstInputs && po->m_pstInputs[0].m_poSource && m_ulNodes < kMaxNodes)
            m_apoNodes[m_ulNodes++] = po->m_pstInputs[0].m_poSource;
        if (Has(10)) {
            m_poZOffset = Make(kTypeZOffset);
            LinkM(m_poZOffset, 0, 10);
        }
        return po;
    }

    // The diffuse coefficient: input 3, darkened by the occlusion when the
    // pass asks for it outside terrain.
    void LinkCoefficient(SHD_cl_Node* poNode, u32 ulInput)
    {
        const u32 f = m_pstPass ? m_pstPass->m_ucPassFlags : 0;
        if ((m_aulPassFlags[0] & SHD_C_ulL_ShadowTexture) && !(f & 0x8) && Has(3)) {
            SHD_cl_Node* poMul = Make(kTypeMul);
            LinkM(poMul, 0, 3);
            Link(poMul, 1, Make(kTypeAODiffuseMultiplier));
            Link(poNode, ulInput, poMul);
        } else {
            LinkM(poNode, ulInput, 3);
        }
    }

    // ADD3: input 5 plus the wet colour the pass selects.
    SHD_cl_Node* EmissiveSum()
    {
        SHD_cl_Node* po = Make(kTypeAdd);
        LinkM(po, 0, 5);
        const u32 w2 = m_pstPass ? m_pstPass->m_aulSeed[2] : 0;
        if (w2 & 0x800000)
            LinkM(po, 1, 19);
        else if (w2 & 0x1000000)
            LinkM(po, 1, 20);
        return po;
    }

    SHD_cl_Node* Diffuse()
    {
        SHD_cl_Node* po = Make(kTypeDiffuse);
        LinkM(po, 0, 0);
        LinkSel(po, 1, 12);
        LinkCoefficient(po, 2);
        LinkM(po, 3, 4);
        return po;
    }
    SHD_cl_Node* Specular()
    {
        SHD_cl_Node* po = Make(kTypeSpecular);
        LinkM(po, 0, 1);
        LinkM(po, 1, 6);
        LinkM(po, 2, 7);
        return po;
    }

    // Generates the output into the slot of a kind.
    bool Generate(SHD_cl_Node* poOutput, u32 ulKind, bool bCurves)
    {
        if (m_bFailed || !poOutput)
            return false;
        m_pstArea->m_poZOffset = m_poZOffset;
        char* szVertex = m_pstArea->m_szScratchVertex;
        char* szPixel = m_pstArea->m_szScratchPixel;
        szVertex[0] = szPixel[0] = '\0';
        if (!SHD_fn_lGenerateGraphHLSL(m_pstGraph, m_pstPass, poOutput, m_pulElements, szVertex, szPixel,
                                       bCurves ? m_poCurve1 : nullptr, bCurves ? m_poCurve2 : nullptr, m_poZOffset,
                                       m_aulPassFlags))
            return false;
        const size_t nVertex = std::strlen(szVertex), nPixel = std::strlen(szPixel);
        // A text that outgrows its slot would be cut: the pass fails instead.
        if (nVertex >= SHD_C_ulTextSlotSize || nPixel >= SHD_C_ulTextSlotSize)
            return false;
        std::memcpy(m_pstArea->m_aaszVertex[ulKind], szVertex, nVertex + 1);
        std::memcpy(m_pstArea->m_aaszPixel[ulKind], szPixel, nPixel + 1);
        return true;
    }

    u32 W2() const { return m_pstPass ? m_pstPass->m_aulSeed[2] : 0; }
    u32 W3() const { return m_pstPass ? m_pstPass->m_aulSeed[3] : 0; }

private:
    static constexpr u32 kMaxNodes = 40;
    SHD_st_SubGraph* m_pstGraph;
    SHD_st_TextArea* m_pstArea;
    const u32* m_pulElements;
    const REN_st_DrawContext* m_pstPass;
    SHD_cl_Node* m_poCurve1;
    SHD_cl_Node* m_poCurve2;
    u32 m_aulPassFlags[2] = {};
    SHD_cl_Node* m_poMain = nullptr;
    SHD_cl_Node* m_apoNodes[kMaxNodes] = {};
    u32 m_ulNodes = 0;
    SHD_cl_Node* m_poZOffset = nullptr;
    bool m_bFailed = false;
};

// The frame of the lit kinds: the output's colour is MUL1 + ADD2, MUL1
// being its diffuse input times input 2; the caller links MUL1's input 0 and
// ADD2's two inputs.
struct LitNodes {
    SHD_cl_Node* m_poOutput;
    SHD_cl_Node* m_poMul1;
    SHD_cl_Node* m_poAdd2;
};
LitNodes LitFrame(Variant& v)
{
    SHD_cl_Node* poOutput = v.Output();
    SHD_cl_Node* poAdd1 = v.Make(kTypeAdd);
    SHD_cl_Node* poMul1 = v.Make(kTypeMul);
    SHD_cl_Node* poAdd2 = v.Make(kTypeAdd);
    v.Link(poOutput, 1, poAdd1);
    v.Link(poAdd1, 0, poMul1);
    v.Link(poAdd1, 1, poAdd2);
    v.LinkM(poMul1, 1, 2);
    return {poOutput, poMul1, poAdd2};
}

// Kind 0: point and spot lights.
bool GenerateBase(Variant& v)
{
    const auto [poOutput, poMul1, poAdd2] = LitFrame(v);
    v.Link(poAdd2, 0, v.EmissiveSum());
    if (v.Has(0) && v.Has(1)) {
        // One node lights both, with one walk over the lights.
        SHD_cl_Node* poBoth = v.Make(kTypeDiffuseAndSpecular);
        v.LinkM(poBoth, 0, 0);
        v.LinkSel(poBoth, 1, 12);
        v.LinkCoefficient(poBoth, 2);
        v.LinkM(poBoth, 3, 4);
        v.LinkM(poBoth, 4, 6);
        v.LinkM(poBoth, 5, 7);
        v.LinkM(poBoth, 6, 1);
        v.Link(poMul1, 0, poBoth, XYZW, 0);
        v.Link(poAdd2, 1, poBoth, XYZW, 1);
    } else {
        if (v.Has(0))
            v.Link(poMul1, 0, v.Diffuse());
        else
            v.Link(poMul1, 0, v.Source(4));
        if (v.Has(1))
            v.Link(poAdd2, 1, v.Specular());
    }
    return v.Generate(poOutput, 0, true);
}

// Kinds 8 and (shadowed) 1 and 7: the sun, with the point lights.
bool GenerateSunWith(Variant& v, u32 ulKind, SHD_cl_Node* poShadow)
{
    const auto [poOutput, poMul1, poAdd2] = LitFrame(v);
    if (poShadow)
        v.Link(poAdd2, 0, v.EmissiveSum());
    else
        v.LinkM(poAdd2, 0, 5);
    // A sun term, shadowed through a MUL when the variant has a shadow term.
    auto Shadowed = [&](SHD_cl_Node* poTerm) {
        if (!poShadow)
            return poTerm;
        SHD_cl_Node* poMul = v.Make(kTypeMul);
        v.Link(poMul, 0, poTerm);
        v.Link(poMul, 1, poShadow, XYZ);
        return poMul;
    };
    if (v.Has(0)) {
        SHD_cl_Node* poSun = v.Make(poShadow ? kTypeDiffuseSun : kTypeDiffuseSunNoShadow);
        v.LinkM(poSun, 0, 0);
        v.LinkCoefficient(poSun, 1);
        SHD_cl_Node* poAdd = v.Make(kTypeAdd);
        v.Link(poAdd, 0, Shadowed(poSun));
        v.Link(poAdd, 1, v.Diffuse());
        v.Link(poMul1, 0, poAdd);
    } else {
        v.Link(poMul1, 0, v.Source(4));
    }
    if (v.Has(1)) {
        SHD_cl_Node* poSun = v.Make(kTypeSpecularSun);
        v.LinkM(poSun, 0, 1);
        v.LinkM(poSun, 1, 6);
        v.LinkM(poSun, 2, 7);
        SHD_cl_Node* poAdd = v.Make(kTypeAdd);
        v.Link(poAdd, 0, Shadowed(poSun));
        v.Link(poAdd, 1, v.Specular());
        v.Link(poAdd2, 1, poAdd);
    }
    return v.Generate(poOutput, ulKind, true);
}

// Kinds 1 (the full sun shadow) and 7 (one shadow map).
bool GenerateSunShadowKind(Variant& v, u32 ulKind)
{
    const bool bTwoViewports = v.W3() & 0x400000;
    const bool bFull = ulKind == 1;
    if (v.W3() & 0x400) {
        // Detail grass: its own light, the shadow added to its ambient.
        SHD_cl_Node* poShadow = nullptr;
        if (bTwoViewports) {
            poShadow = v.Make(bFull ? kTypeSunShadow2VP : kTypeSunShadowOneSM2VP);
            if (auto* po = static_cast<SHD_cl_ShadowTermNode*>(poShadow)) {
                po->m_aucViewportBytes[0] = bFull ? 1 : 0;
                po->m_aucViewportBytes[1] = 0;
            }
        } else {
            poShadow = v.Make(bFull ? kTypeGrassShadow : kTypeGrassShadowOneSM);
        }
        SHD_cl_Node* poOutput = v.Output();
        SHD_cl_Node* poMul = v.Make(kTypeMul);
        SHD_cl_Node* poClamp = v.Make(kTypeClamp);
        SHD_cl_Node* poAdd = v.Make(kTypeAdd);
        SHD_cl_Node* poAmbient = v.Make(kTypeAmbient);
        v.LinkSel(poAmbient, 0, 12);
        v.LinkM(poAmbient, 1, 4);
        v.Link(poAdd, 0, poShadow, XYZ);
        v.Link(poAdd, 1, poAmbient, XYZ);
        v.Link(poClamp, 0, poAdd, XYZ);
        v.LinkM(poMul, 0, 5);
        v.Link(poMul, 1, poClamp, XYZ);
        v.Link(poOutput, 1, poMul);
        return v.Generate(poOutput, ulKind, true);
    }
    SHD_cl_Node* poShadow = nullptr;
    if (bTwoViewports) {
        poShadow = v.Make(bFull ? kTypeSunShadow2VP : kTypeSunShadowOneSM2VP);
        if (auto* po = static_cast<SHD_cl_ShadowTermNode*>(poShadow)) {
            po->m_aucViewportBytes[0] = bFull ? 0 : 1;
            po->m_aucViewportBytes[1] = bFull ? 1 : 0;
        }
    } else {
        poShadow = v.Make(bFull ? kTypeSunShadow : kTypeSunShadowOneSM);
    }
    v.WriteShadowNormal(poShadow);
    return GenerateSunWith(v, ulKind, poShadow);
}

// Kinds 2 (a directional light) and 3 (a spot light): the light's own
// colour, shadowed, added over the other passes; no ambient.
bool GenerateLightKind(Variant& v, u32 ulKind)
{
    SHD_cl_Node* poOutput = v.Output();
    SHD_cl_Node* poAdd1 = v.Make(kTypeAdd);
    SHD_cl_Node* poMul1 = v.Make(kTypeMul);
    v.Link(poOutput, 1, poAdd1);
    v.Link(poAdd1, 0, poMul1);
    v.LinkM(poMul1, 1, 2);
    SHD_cl_Node* poBlack = v.Colour(0, 0, 0, 0);
    SHD_cl_Node* poDiffuse = v.Make(kTypeDiffuse);
    v.LinkM(poDiffuse, 0, 0);
    v.Link(poDiffuse, 1, poBlack);
    v.LinkCoefficient(poDiffuse, 2);
    v.Link(poDiffuse, 3, poBlack);
    SHD_cl_Node* poSpecular = v.Specular();
    // The parallel term multiplies both; a spot light's term goes into the
    // lighting's spot factor and the multipliers take white.
    SHD_cl_Node* poFactor = nullptr;
    if (ulKind == 2) {
        poFactor = v.Make(kTypeParallelShadow);
    } else {
        poFactor = v.Colour(1, 1, 1, 1);
        SHD_cl_Node* poLocal = v.Make(kTypeLocalShadow);
        v.Link(poSpecular, 3, poLocal, SHD_eSelector_X);
        v.Link(poDiffuse, 4, poLocal, SHD_eSelector_X);
    }
    if (v.Has(0)) {
        SHD_cl_Node* poMul = v.Make(kTypeMul);
        v.Link(poMul, 0, poFactor, XYZ);
        v.Link(poMul, 1, poDiffuse);
        v.Link(poMul1, 0, poMul);
    } else {
        v.Link(poMul1, 0, poBlack);
    }
    if (v.Has(1)) {
        SHD_cl_Node* poMul = v.Make(kTypeMul);
        v.Link(poMul, 0, poFactor, XYZ);
        v.Link(poMul, 1, poSpecular);
        v.Link(poAdd1, 1, poMul);
    }
    return v.Generate(poOutput, ulKind, true);
}

// Kinds 4 and 5: the depth into the shadow map.
bool GenerateShadowMapKind(Variant& v, u32 ulKind)
{
    SHD_cl_Node* poOutput = v.Output();
    v.Link(poOutput, 1, v.Make(kTypeParallelShadowMap), SHD_eSelector_X);
    return v.Generate(poOutput, ulKind, false);
}

// Kind 6: ambient and self-illumination only.
bool GenerateAmbientKind(Variant& v)
{
    SHD_cl_Node* poOutput = v.Output();
    SHD_cl_Node* poAdd1 = v.Make(kTypeAdd);
    SHD_cl_Node* poMul = v.Make(kTypeMul);
    SHD_cl_Node* poAdd2 = v.Make(kTypeAdd);
    SHD_cl_Node* poAmbient = v.Make(kTypeAmbient);
    v.LinkSel(poAmbient, 0, 12);
    v.LinkM(poAmbient, 1, 4);
    v.Link(poMul, 0, poAmbient);
    v.LinkM(poMul, 1, 2);
    v.Link(poAdd2, 0, v.EmissiveSum());
    v.Link(poAdd1, 0, poMul);
    v.Link(poAdd1, 1, poAdd2);
    v.Link(poOutput, 1, poAdd1);
    return v.Generate(poOutput, 6, false);
}

void ClearInputs(SHD_cl_Node* poMain, std::initializer_list<u32> aulFirstLast)
{
    const u32* pul = aulFirstLast.begin();
    for (size_t i = 0; i + 1 < aulFirstLast.size(); i += 2)
        for (u32 m = pul[i]; m <= pul[i + 1] && m < poMain->m_ulInputCount; ++m)
            poMain->m_pstInputs[m].m_poSource = nullptr;
}

// The inputs a pass does without.
void RemoveInputsForPass(SHD_cl_Node* poMain, const REN_st_DrawContext* pstPass, SHD_cl_Node* poPrecalc)
{
    const u32 w2 = pstPass->m_aulSeed[2], w3 = pstPass->m_aulSeed[3], f = pstPass->m_ucPassFlags;
    if (w2 & 0x200000) {
        ClearInputs(poMain, {0, 1, 12, 12});
        if (poMain->m_ulInputCount > 4 && poMain->m_pstInputs[4].m_poSource)
            poMain->m_pstInputs[4].m_poSource = poPrecalc;
    } else if (w2 & 0x100000) {
        ClearInputs(poMain, {1, 2});
    }
    if ((w2 & 0x4) || (w2 & 0x8000) || (w3 & 0x8000))
        ClearInputs(poMain, {0, 9, 12, 14, 17, 20});
    if (f & 0x20)
        ClearInputs(poMain, {1, 9, 11, 21});
}

}  // namespace

u32 SHD_fn_ulVariantPassFlags(u32 ulL, u32 ulKind)
{
    if (ulKind == 2 || ulKind == 3) {
        const bool bExp = ulL & 0x200000;
        ulL &= ~(kFogBits | SHD_C_ulL_FogDarkens);
        return bExp ? ulL | SHD_C_ulL_FogDarkens : ulL;
    }
    if (ulKind == 4 || ulKind == 5)
        return ulL & ~(kFogBits | SHD_C_ulL_FogDarkens);
    return ulL & ~SHD_C_ulL_FogDarkens;
}

void SHD_fn_vInitTextArea(SHD_st_TextArea* pstArea)
{
    pstArea->m_aulReserved[0] = pstArea->m_aulReserved[1] = pstArea->m_aulReserved[2] = 0;
    pstArea->m_poZOffset = nullptr;
    for (u32 k = 0; k < SHD_C_ulPassKinds; ++k)
        pstArea->m_aaszVertex[k][0] = pstArea->m_aaszPixel[k][0] = '\0';
}

bool SHD_fn_bGenerateGraphVariants(SHD_st_SubGraph* pstGraph, SHD_st_TextArea* pstArea, const u32* pulElements,
                                   const REN_st_DrawContext* pstPass, const u32* pulPassFlags)
{
    if (!pstGraph || !pstArea)
        return false;
    SHD_fn_vInitTextArea(pstArea);
    SHD_cl_Node* poMain = pstGraph->m_poMainNode;
    if (!poMain || !poMain->m_pstInputs || poMain->m_ulInputCount < kMainInputs)
        return false;
    SHD_st_NodeInput astSaved[kMainInputs];
    std::memcpy(astSaved, poMain->m_pstInputs, sizeof astSaved);
    SHD_cl_Node* poPrecalc = SHD_fn_pstCreateNode(kTypePrecalcLighting, nullptr);
    if (!poPrecalc)
        return false;
    if (pstPass)
        RemoveInputsForPass(poMain, pstPass, poPrecalc);
    // The curve nodes: the one on input 8 is the diffuse curve, the one on
    // input 9 the specular; one node on both is both.
    SHD_cl_Node* poCurve1 = poMain->m_pstInputs[8].m_poSource;
    SHD_cl_Node* poCurve2 = poMain->m_pstInputs[9].m_poSource;
    for (SHD_cl_Node* po : {poCurve1, poCurve2})
        if (SHD_cl_LightCurveNode* poCurve = Curve(po))
            poCurve->m_ulCurveFlags = 0;
    if (SHD_cl_LightCurveNode* poCurve = Curve(poCurve1))
        poCurve->m_ulCurveFlags |= SHD_C_ulCurveDiffuse;
    if (SHD_cl_LightCurveNode* poCurve = Curve(poCurve2))
        poCurve->m_ulCurveFlags |= SHD_C_ulCurveSpecular;

    const u32 ulL = pulPassFlags ? pulPassFlags[0] : 0;
    const u32 ulL2 = pulPassFlags ? pulPassFlags[1] : 0;
    static const u32 kOrder[] = {0, 8, 1, 7, 2, 3, 4, 5, 6};
    bool bResult = true;
    // The eighteen generation runs share one context.
    SHD_fn_vBeginGenerationSession();
    for (u32 ulKind : kOrder) {
        const u32 aulFlags[2] = {SHD_fn_ulVariantPassFlags(ulL, ulKind), ulL2};
        Variant v(pstGraph, pstArea, pulElements, pstPass, Curve(poCurve1), Curve(poCurve2), aulFlags);
        switch (ulKind) {
        case 0:
            bResult = GenerateBase(v);
            break;
        case 8:
            bResult = GenerateSunWith(v, 8, nullptr);
            break;
        case 1:
        case 7:
            bResult = GenerateSunShadowKind(v, ulKind);
            break;
        case 2:
        case 3:
            bResult = GenerateLightKind(v, ulKind);
            break;
        case 4:
        case 5:
            bResult = GenerateShadowMapKind(v, ulKind);
            break;
        default:
            bResult = GenerateAmbientKind(v);
            break;
        }
        if (!bResult)
            break;
    }
    SHD_fn_vEndGenerationSession();
    std::memcpy(poMain->m_pstInputs, astSaved, sizeof astSaved);
    SHD_fn_vDestroyNode(poPrecalc);
    return bResult;
}
