// The renderer's own graphs: the error graph a failed pass falls back to,
// the default surface, and the fixed looks the renderer draws depth,
// outlines, emissive and detail blends with. Each fills sub-graph 0 of an
// empty graph material; its nodes belong to that sub-graph.
#include "engine/graphicdxkit/shaders/shd_gen_internal.h"

#include <initializer_list>

namespace {

// Fills sub-graph 0 of a graph material with one of a fixed set of small node graphs, picked by
// index. A Builder makes the main output node first, since the looks all end by linking into its
// inputs, and then creates, sets and links the nodes a build function asks for. Failures are
// gathered in one flag of the Builder, so the build functions chain calls without checking them.
// Build reads that flag at the end and returns the node count, or frees the sub-graph and returns
// 0.
constexpr u32 kTypeConstantColour = 2;
constexpr u32 kTypeUVSource = 8;
constexpr u32 kTypeNormal = 14;
constexpr u32 kTypeMul2X = 33;
constexpr u32 kTypeTex2D = 38;
constexpr u32 kTypeBlender = 42;
constexpr u32 kTypeUV2RGB = 49;
constexpr u32 kTypeVertexToPixel = 60;
constexpr u32 kTypeLinearFresnel = 61;
constexpr u32 kTypeClamp = 63;
constexpr u32 kTypeLuminance = 68;
constexpr u32 kTypeEmissive = 84;
constexpr u32 kTypeScreenPosition = 97;
constexpr u32 kTypeMipmapColour = 101;
constexpr u32 kTypeInflateForOutline = 112;

const SHD_eSelector XYZW = SHD_eSelector_XYZW;
const SHD_eSelector XYZ = SHD_eSelector_XYZ;
const SHD_eSelector XY = SHD_eSelector_XY;
const SHD_eSelector X = SHD_eSelector_X;

// Builds into one sub-graph; any node that cannot be made fails the build.
class Builder {
public:
    explicit Builder(SHD_st_SubGraph* pstGraph) : m_pstGraph(pstGraph)
    {
        m_pstGraph->m_poMainNode = Node(SHD_C_ulTypeMainOutput);
    }

    // Returns null when the node cannot be made; the null may be passed straight on to Link, Main
    // or Texture, which take it and leave the build failed.
    SHD_cl_Node* Node(u32 ulType)
    {
        SHD_cl_Node* po = SHD_fn_pstCreateNode(ulType, m_pstGraph);
        if (!po)
            m_bFailed = true;
        return po;
    }
    SHD_cl_Node* Colour(f32 r, f32 g, f32 b, f32 a, f32 fIntensity = 1.0f)
    {
        SHD_cl_Node* po = SHD_fn_poNewConstantColour(m_pstGraph, r, g, b, a, fIntensity);
        if (!po)
            m_bFailed = true;
        return po;
    }
    SHD_cl_Node* UV(u32 ulChannel)
    {
        SHD_cl_Node* po = Node(kTypeUVSource);
        if (po)
            SHD_fn_bSetNodeParamUInt(po, 0, ulChannel);
        return po;
    }
    // A texture of a stage read at a selection of a UV source.
    SHD_cl_Node* Texture(SHD_cl_Node* poUV, SHD_eSelector eSelector = XY, u32 ulStage = 0)
    {
        SHD_cl_Node* po = Node(kTypeTex2D);
        if (po)
            SHD_fn_bSetNodeParamUInt(po, 0, ulStage);
        // Stands outside the null test because Link itself turns a missing node into a failed
        // build.
        Link(po, 0, poUV, eSelector);
        return po;
    }
    void Link(SHD_cl_Node* poNode, u32 ulInput, SHD_cl_Node* poSource, SHD_eSelector eSelector, u32 ulOutput = 0)
    {
        // The null tests come first, so bConnect is reached only with both nodes present; a
        // connection it refuses fails the build as a missing node does.
        if (!poNode || !poSource || !poNode->bConnect(ulInput, poSource, eSelector, ulOutput))
            m_bFailed = true;
    }
    void Main(u32 ulInput, SHD_cl_Node* poSource, SHD_eSelector eSelector = XYZW)
    {
        Link(m_pstGraph->m_poMainNode, ulInput, poSource, eSelector);
    }
    // Diffuse, ambient and specular black: the graph's colour is its emissive.
    void BlackLighting(std::initializer_list<u32> aulInputs, SHD_eSelector eSelector = XYZW)
    {
        // One black node, alpha 0 as well, serves the whole list of inputs.
        SHD_cl_Node* poBlack = Colour(0, 0, 0, 0);
        for (u32 m : aulInputs)
            Main(m, poBlack, eSelector);
    }
    // Zero means failure here, so a successful build must leave at least one node counted in the
    // sub-graph.
    s32 Result() const { return m_bFailed ? 0 : static_cast<s32>(m_pstGraph->m_ulNodeCount); }

private:
    SHD_st_SubGraph* m_pstGraph;
    bool m_bFailed = false;
};

void BuildError(Builder& b)
{
    // The default surface with a luminance node between the texture and input 2, so the texture
    // shows in grey.
    SHD_cl_Node* poLuminance = b.Node(kTypeLuminance);
    b.Link(poLuminance, 0, b.Texture(b.UV(0)), XYZ);
    b.Main(2, poLuminance, XYZ);
    b.Main(0, b.Node(kTypeNormal), XYZ);
}

void BuildDefault(Builder& b)
{
    b.Main(2, b.Texture(b.UV(0)), XYZ);
    b.Main(0, b.Node(kTypeNormal), XYZ);
}

void BuildTextureEmissive(Builder& b)
{
    // A single texture node gives its colour to input 5 and its W to input 11.
    SHD_cl_Node* poTexture = b.Texture(b.UV(0));
    b.Main(5, poTexture, XYZ);
    b.BlackLighting({2, 4, 6});
    b.Main(11, poTexture, SHD_eSelector_W);
}

void BuildBlendEmissive(Builder& b)
{
    SHD_cl_Node* poBlender = b.Node(kTypeBlender);
    b.Link(poBlender, 0, b.Texture(b.UV(0)), XYZW);
    b.Link(poBlender, 1, b.Node(kTypeEmissive), XYZW);
    // The blender's third input is its weight. Only X of this colour is read, so the weight is 0.8
    // and the three zeros play no part.
    b.Link(poBlender, 2, b.Colour(0.8f, 0, 0, 0), X);
    b.Main(5, poBlender);
    b.Main(11, poBlender, SHD_eSelector_W);
    b.BlackLighting({2, 4, 6});
}

void BuildMipmapColour(Builder& b)
{
    SHD_cl_Node* poMipmap = b.Node(kTypeMipmapColour);
    SHD_cl_Node* poEmissive = b.Node(kTypeEmissive);
    // The mipmap node takes four scalars: width factor, height factor, highest level and flash
    // value. They come from X, Y, Z and W of the one emissive value, in that order.
    static const SHD_eSelector kComponents[] = {SHD_eSelector_X, SHD_eSelector_Y, SHD_eSelector_Z, SHD_eSelector_W};
    for (u32 i = 0; i < 4; ++i)
        b.Link(poMipmap, i, poEmissive, kComponents[i]);
    b.Link(poMipmap, 4, b.UV(0), XY);
    b.Main(5, poMipmap);
    b.Main(11, poMipmap, SHD_eSelector_W);
    b.BlackLighting({2, 4, 6});
}

// The view depth as the colour. The vertex stage's screen position reaches
// the pixel stage through a bridge: read directly it names a vertex value.
void BuildDepth(Builder& b, bool bAlpha)
{
    SHD_cl_Node* poBridge = b.Node(kTypeVertexToPixel);
    b.Link(poBridge, 0, b.Node(kTypeScreenPosition), XYZW);
    SHD_cl_Node* poDepth = b.Node(kTypeUV2RGB);
    b.Link(poDepth, 0, poBridge, SHD_eSelector_Z);
    b.Main(5, poDepth, SHD_eSelector_Z);
    // With alpha, inputs 2 and 3 get black of alpha 1 and the texture's W feeds input 11; without
    // it, input 11 stays unlinked and no texture is read.
    if (bAlpha) {
        SHD_cl_Node* poOpaqueBlack = b.Colour(0, 0, 0, 1);
        b.Main(2, poOpaqueBlack);
        b.Main(3, poOpaqueBlack);
        b.BlackLighting({4, 6}, X);
        b.Main(11, b.Texture(b.UV(0)), SHD_eSelector_W);
    } else {
        b.BlackLighting({2, 3, 4, 6}, X);
    }
}

void BuildOutline(Builder& b)
{
    SHD_cl_Node* poEmissive = b.Node(kTypeEmissive);
    // Both the colour and its intensity are zero.
    b.Main(4, b.Colour(0, 0, 0, 0, 0));
    b.Main(5, poEmissive);
    b.Main(15, b.Node(kTypeInflateForOutline), X);
    b.Main(11, poEmissive, SHD_eSelector_W);
}

void BuildEmissive(Builder& b)
{
    SHD_cl_Node* poEmissive = b.Node(kTypeEmissive);
    b.Main(4, b.Colour(0, 0, 0, 1));
    b.Main(5, poEmissive);
    b.Main(11, poEmissive, SHD_eSelector_W);
}

// Two textures on the second channel blended over grey by the first.
void BuildDetailBlend(Builder& b)
{
    SHD_cl_Node* poChannel0 = b.UV(0);
    SHD_cl_Node* poChannel1 = b.UV(1);
    // One UV source carries two coordinate pairs: stage 0 is read at XY and stage 1 at ZW.
    SHD_cl_Node* poTexture0 = b.Texture(poChannel1, XY, 0);
    SHD_cl_Node* poTexture1 = b.Texture(poChannel1, SHD_eSelector_ZW, 1);
    // The doubled product keeps mid-grey neutral: 0.5 times 1 doubled is 1, and 0.5 times 0.5
    // doubled is 0.5. Bright texels overshoot, as 0.8 times 0.8 doubled is 1.28, hence the clamp
    // before the blend.
    SHD_cl_Node* poMul = b.Node(kTypeMul2X);
    b.Link(poMul, 0, poTexture0, XYZW);
    b.Link(poMul, 1, poTexture1, XYZW);
    SHD_cl_Node* poClamp = b.Node(kTypeClamp);
    b.Link(poClamp, 0, poMul, XYZW);
    SHD_cl_Node* poBlender = b.Node(kTypeBlender);
    b.Link(poBlender, 0, b.Colour(0.5f, 0.5f, 0.5f, 0.5f), XYZW);
    b.Link(poBlender, 1, poClamp, XYZW);
    // X of the first channel is used as the blend weight, not as a texture coordinate.
    b.Link(poBlender, 2, poChannel0, X);
    b.Main(5, poBlender, XYZ);
    b.BlackLighting({2, 4, 6});
    b.Main(11, poTexture0, SHD_eSelector_W);
}

void BuildWhite(Builder& b)
{
    // The default surface with constant white in place of the texture.
    b.Main(2, b.Colour(1, 1, 1, 1), XYZ);
    b.Main(0, b.Node(kTypeNormal), XYZ);
}

void BuildFresnel(Builder& b)
{
    b.BlackLighting({2, 3, 4, 6});
    b.Main(5, b.Colour(0, 0, 0.8f, 1));
    // The node yields one minus the absolute Y of the normal, so input 11 gets 0 for (0,1,0) and 1
    // for (1,0,0).
    SHD_cl_Node* poFresnel = b.Node(kTypeLinearFresnel);
    b.Link(poFresnel, 0, b.Node(kTypeNormal), XYZ);
    b.Main(11, poFresnel, X);
}

using BuildFn = void (*)(Builder&);

s32 Build(SHD_st_GraphMaterial* pstMaterial, BuildFn pfnBuild)
{
    // A null build function is a table entry without a graph, and returns 0 without touching the
    // material.
    if (!pstMaterial || !pfnBuild)
        return 0;
    SHD_st_SubGraph* pstGraph = &pstMaterial->m_astSubGraphs[0];
    // A graph already built is not built over.
    if (pstGraph->m_ulNodeCount)
        return 0;
    Builder oBuilder(pstGraph);
    pfnBuild(oBuilder);
    const s32 lNodes = oBuilder.Result();
    // Frees the nodes made before the failure, so the material does not keep a half-linked graph.
    if (lNodes == 0)
        SHD_fn_vFreeSubGraph(pstGraph);
    return lNodes;
}

}  // namespace

// Parameters 0 to 3 are the colour and 4 its intensity. A node that could not be made skips the
// loop and comes back as null.
SHD_cl_Node* SHD_fn_poNewConstantColour(SHD_st_SubGraph* pstGraph, f32 r, f32 g, f32 b, f32 a, f32 fIntensity)
{
    SHD_cl_Node* po = SHD_fn_pstCreateNode(kTypeConstantColour, pstGraph);
    const f32 af[] = {r, g, b, a, fIntensity};
    for (u32 i = 0; po && i < 5; ++i)
        SHD_fn_bSetNodeParamFloat(po, i, af[i]);
    return po;
}

s32 SHD_fn_lBuildDefaultGraph(SHD_st_GraphMaterial* pstMaterial)
{
    return Build(pstMaterial, BuildDefault);
}

s32 SHD_fn_lBuildBuiltinGraph(SHD_st_GraphMaterial* pstMaterial, u32 ulEntry)
{
    // By the renderer's table: entry 12 holds no graph; 13 is the fresnel.
    static const BuildFn kBuilders[] = {
        BuildError,
        BuildDefault,
        BuildTextureEmissive,
        BuildBlendEmissive,
        BuildMipmapColour,
        [](Builder& b) { BuildDepth(b, false); },
        [](Builder& b) { BuildDepth(b, true); },
        BuildOutline,
        BuildEmissive,
        BuildDetailBlend,
        BuildWhite,
        BuildDefault,
        nullptr,
        BuildFresnel,
    };
    // The table has 14 entries, so index 14 and above return 0; entries 1 and 11 both build the
    // default surface.
    return ulEntry < sizeof kBuilders / sizeof kBuilders[0] ? Build(pstMaterial, kBuilders[ulEntry]) : 0;
}
