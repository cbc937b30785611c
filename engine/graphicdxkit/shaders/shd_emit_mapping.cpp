// Mapping-coordinate operations: scrolling and rotation by time, offsets
// by other coordinates, arithmetic in the vertex stage, flip-books through
// a grid of sub-images and the bridge from the vertex to the pixel stage.
// The pixel kinds take time from g_vTimeVector.x, the vertex kinds from
// g_vTimeAndInflate.x, the particle kinds from an input.
#include "engine/graphicdxkit/shaders/shd_gen_internal.h"
#include "engine/graphicdxkit/shaders/shd_graph_nodes.h"

namespace {

using Node = SHD_cl_Node;
using Ctx = SHD_st_GenContext;

// Speeds are stored in ten-thousandths of a unit per second.
constexpr f32 kSpeedScale = 0.0001f;

char* Body(Ctx* pst, bool bVertex)
{
    return SHD_fn_pszStream(pst, bVertex ? SHD_eStream_VertexBody : SHD_eStream_PixelBody);
}

// The one default d is handed over for all four components.
const char* Input4(const Node* po, u32 i, f32 d)
{
    return SHD_fn_pszInputFloat4(SHD_fn_pstNodeInput(po, i), d, d, d, d);
}

const char* Scalar(const Node* po, u32 i, f32 d)
{
    return SHD_fn_pszInputFloat(SHD_fn_pstNodeInput(po, i), d);
}

// A stored 2500 becomes 0.25 units per second; the default of 0 means no movement.
f32 Speed(const Node* po, u32 i)
{
    return SHD_fn_fNodeParam(po, i, 0.0f) * kSpeedScale;
}

// "<name>_in": input 0 as a float4, the coordinates every kind reads.
void WriteIn(const Node* po, Ctx* pst, bool bVertex)
{
    // Text that mentions "<name>_in" must follow this line in the same stage's body.
    SHD_fn_vPrintf(Body(pst, bVertex), "\tfloat4 %s_in = %s;\n", po->m_aszOutputNames[0], Input4(po, 0, 0.0f));
}

// SHD_fn_pszNamed puts the output name in place of each "@" first, and the result then serves as
// the format for the speeds and the time. With a stored speed of 2500 and a time of 2, x moves by
// 0.5.
bool WriteScroll(Node* po, Ctx* pst, const char* szTime)
{
    WriteIn(po, pst, false);
    SHD_fn_vPrintf(Body(pst, false),
                   SHD_fn_pszNamed("\tfloat4 @ = float4(@_in.x + %f * %s, @_in.y + %f * %s, @_in.z + %f * %s, "
                                   "@_in.w + %f * %s);\n",
                                   po->m_aszOutputNames[0]),
                   Speed(po, 0), szTime, Speed(po, 1), szTime, Speed(po, 2), szTime, Speed(po, 3), szTime);
    return true;
}
bool EmitUVScroll(Node* po, Ctx* pst) { return WriteScroll(po, pst, "g_vTimeVector.x"); }
// Time is input 1 here. Its default is 0, which leaves the coordinates where they are.
bool EmitParticleUVScroll(Node* po, Ctx* pst) { return WriteScroll(po, pst, Scalar(po, 1, 0.0f)); }

bool EmitVertexUVScroll(Node* po, Ctx* pst)
{
    WriteIn(po, pst, true);
    const char* n = po->m_aszOutputNames[0];
    // Input 1 adds a speed per component. The output is declared without a value because the loop
    // fills it one component at a time.
    SHD_fn_vPrintf(Body(pst, true), "\tfloat4 %s_v = %s;\n\tfloat4 %s;\n", n, Input4(po, 1, 0.0f), n);
    for (u32 c = 0; c < 4; ++c) {
        const char cC = "xyzw"[c];
        // The parameter was scaled by Speed already, while the input arrives in the shader
        // unscaled and takes its 0.0001 there. A parameter of 2500 and an input of 500 give 0.25 +
        // 0.05 = 0.3 units per second.
        SHD_fn_vPrintf(Body(pst, true),
                       SHD_fn_pszNamed("\t@.%c = @_in.%c + ((%f) + (@_v.%c) * 0.0001f) * g_vTimeAndInflate.x;\n", n),
                       cC, cC, Speed(po, c), cC);
    }
    return true;
}

// The view kinds slow down with the distance, measured against the
// particle's size.
const char kDistanceScale[] =
    "(1.0f - saturate(dot(vViewPosition.xyz, vViewPosition.xyz) * 0.5f / dot(v3Normal.z, v3Normal.z)))";

// Scrolls along the object's orientation in view: x and z follow g_mObjectToView[1].y, y and w
// follow g_mObjectToView[1].z. A positive speed is subtracted.
bool EmitVertexUVViewScroll(Node* po, Ctx* pst)
{
    WriteIn(po, pst, true);
    const char* n = po->m_aszOutputNames[0];
    // The scale falls with the squared distance: with v3Normal.z at 10, a squared distance of 100
    // gives 0.5 and 200 or more gives 0, which stops the movement. vViewPosition and v3Normal must
    // already exist in the vertex body. The name suffix lets several such nodes share one shader.
    SHD_fn_vPrintf(Body(pst, true),
                   SHD_fn_pszNamed("\tfloat fDistanceScale_@ = %s;\n"
                                   "\tfloat4 @ = float4("
                                   "@_in.x - %f * g_vTimeAndInflate.x * g_mObjectToView[1].y * fDistanceScale_@, "
                                   "@_in.y - %f * g_vTimeAndInflate.x * g_mObjectToView[1].z * fDistanceScale_@, "
                                   "@_in.z - %f * g_vTimeAndInflate.x * g_mObjectToView[1].y * fDistanceScale_@, "
                                   "@_in.w - %f * g_vTimeAndInflate.x * g_mObjectToView[1].z * fDistanceScale_@);\n",
                                   n),
                   kDistanceScale, Speed(po, 0), Speed(po, 1), Speed(po, 2), Speed(po, 3));
    return true;
}

// Turns the coordinates about the rotation centre by "fAngle_<name>",
// which the caller has written.
void WriteRotation(const Node* po, Ctx* pst, bool bVertex, bool bSinCos)
{
    const char* n = po->m_aszOutputNames[0];
    // Parameters 1 and 2 are the rotation centre; parameter 0 belongs to the caller, which uses it
    // for the angle.
    const f32 fU = SHD_fn_fNodeParam(po, 1, 0.0f);
    const f32 fV = SHD_fn_fNodeParam(po, 2, 0.0f);
    char* sz = Body(pst, bVertex);
    // Both forms leave the same two variables, c1_ and s1_, so the text below does not depend on
    // the choice.
    if (bSinCos)
        SHD_fn_vPrintf(sz, "%s", SHD_fn_pszNamed("\tfloat c1_@, s1_@;\n\tsincos(fAngle_@, s1_@, c1_@);\n", n));
    else
        SHD_fn_vPrintf(sz, "%s", SHD_fn_pszNamed("\tfloat c1_@ = cos(fAngle_@);\n\tfloat s1_@ = sin(fAngle_@);\n", n));
    // The centre is subtracted first and added back at the end, which is why it appears twice in
    // the arguments. With centre (0.5, 0.5) and a quarter turn, cosine 0 and sine 1, the point
    // (0.75, 0.5) goes to (0.5, 0.75). z and w pass through unchanged.
    SHD_fn_vPrintf(sz,
                   SHD_fn_pszNamed("\tfloat x1_@ = @_in.x - %f;\n\tfloat y1_@ = @_in.y - %f;\n"
                                   "\tfloat x2_@ = x1_@ * c1_@ + y1_@ * s1_@;\n"
                                   "\tfloat y2_@ = x1_@ * s1_@ - y1_@ * c1_@;\n"
                                   "\tfloat4 @ = float4(x2_@ + %f, y2_@ + %f, @_in.z, @_in.w);\n",
                                   n),
                   fU, fV, fU, fV);
}

// szAngleFormat must declare "fAngle_@" and take a string and then a number, in that order,
// because szArgument and parameter 0 are passed to it that way.
bool WriteRotate(Node* po, Ctx* pst, bool bVertex, const char* szAngleFormat, const char* szArgument,
                 bool bSinCos = false)
{
    char* sz = Body(pst, bVertex);
    SHD_fn_vPrintf(sz, "\n\t// Generating rotation on UVs\n");
    WriteIn(po, pst, bVertex);
    SHD_fn_vPrintf(sz, SHD_fn_pszNamed(szAngleFormat, po->m_aszOutputNames[0]), szArgument,
                   SHD_fn_fNodeParam(po, 0, 0.0f));
    WriteRotation(po, pst, bVertex, bSinCos);
    return true;
}

bool EmitUVRotate(Node* po, Ctx* pst)
{
    // Parameter 0 is used as it is, without kSpeedScale. It multiplies time into an angle for sine
    // and cosine, so it is in radians per unit of time.
    return WriteRotate(po, pst, false, "\tfloat fAngle_@ = %s * %f;\n", "g_vTimeVector.x");
}
bool EmitParticleUVRotate(Node* po, Ctx* pst)
{
    return WriteRotate(po, pst, false, "\tfloat fAngle_@ = %s * %f;\n", Scalar(po, 1, 0.0f));
}
bool EmitVertexUVRotate(Node* po, Ctx* pst)
{
    // The steps of WriteRotate are written out here because the angle has two sources, parameter 0
    // plus input 1, and its format takes them in another order.
    SHD_fn_vPrintf(Body(pst, true), "\n\t// Generating rotation on UVs\n");
    WriteIn(po, pst, true);
    SHD_fn_vPrintf(Body(pst, true),
                   SHD_fn_pszNamed("\tfloat fAngle_@ = g_vTimeAndInflate.x * ((%f) + (%s));\n", po->m_aszOutputNames[0]),
                   SHD_fn_fNodeParam(po, 0, 0.0f), Scalar(po, 1, 0.0f));
    WriteRotation(po, pst, true, true);
    return true;
}
bool EmitVertexUVViewRotate(Node* po, Ctx* pst)
{
    SHD_fn_vPrintf(Body(pst, true), "\n\t// Generating rotation on UVs\n");
    WriteIn(po, pst, true);
    // The angle does not depend on time: it follows the object's orientation in view and shrinks
    // with distance through kDistanceScale. The factor is 0.2 when the parameter is absent.
    SHD_fn_vPrintf(Body(pst, true),
                   SHD_fn_pszNamed("\tfloat fSpeed_@ = %f;\n\tfloat fAngle_@ = fSpeed_@ * g_mObjectToView[0].y * %s;\n",
                                   po->m_aszOutputNames[0]),
                   SHD_fn_fNodeParam(po, 0, 0.2f), kDistanceScale);
    WriteRotation(po, pst, true, false);
    return true;
}

bool EmitDuDv(Node* po, Ctx* pst)
{
    const SHD_st_NodeInput* pst1 = SHD_fn_pstNodeInput(po, 1);
    const SHD_st_NodeInput* pst2 = SHD_fn_pstNodeInput(po, 2);
    const char* szIn0 = SHD_fn_pszInputFloat2(SHD_fn_pstNodeInput(po, 0), 1, 1);
    const f32 fX = SHD_fn_fNodeParam(po, 0, 0.15f), fY = SHD_fn_fNodeParam(po, 1, 0.15f);
    const char* n = po->m_aszOutputNames[0];
    // With both offsets connected, each has its own pair of factors: parameters 0 and 1 for input
    // 1, parameters 2 and 3 for input 2. A base x of 0.5 with a first offset of 0.2, a second of
    // 0.1 and the default factors gives 0.5 + 0.03 + 0.03 = 0.56.
    if (SHD_fn_bInputConnected(po, 1) && SHD_fn_bInputConnected(po, 2)) {
        SHD_fn_vPrintf(Body(pst, false),
                       "\tfloat4 %s = float4(%s + %s * float2(%f, %f) + %s * float2(%f, %f), 0.0f, 0.0f);\n", n, szIn0,
                       SHD_fn_pszInputFloat2(pst1, 0, 0), fX, fY, SHD_fn_pszInputFloat2(pst2, 0, 0),
                       SHD_fn_fNodeParam(po, 2, 0.3f), SHD_fn_fNodeParam(po, 3, 0.3f));
        return true;
    }
    // One offset: input 1 when it is connected, else input 2.
    const SHD_st_NodeInput* pstOffset = SHD_fn_bInputConnected(po, 1) ? pst1 : pst2;
    // A lone offset uses parameters 0 and 1 even when it comes from input 2. With neither
    // connected the offset falls back to its default of 0 and the base coordinates remain.
    SHD_fn_vPrintf(Body(pst, false), "\tfloat4 %s = float4(%s + %s * float2(%f, %f), 0.0f, 0.0f);\n", n, szIn0,
                   SHD_fn_pszInputFloat2(pstOffset, 0, 0), fX, fY);
    return true;
}

// The input and the factors default to 1, so an absent factor leaves its component unchanged.
bool EmitVertexUVConstantMul(Node* po, Ctx* pst)
{
    SHD_fn_vPrintf(Body(pst, true), "\tfloat4 %s = (%s)*float4(%f, %f,%f,%f);\n", po->m_aszOutputNames[0],
                   Input4(po, 0, 1.0f), SHD_fn_fNodeParam(po, 0, 1), SHD_fn_fNodeParam(po, 1, 1),
                   SHD_fn_fNodeParam(po, 2, 1), SHD_fn_fNodeParam(po, 3, 1));
    return true;
}

// szFormat takes three strings: the output name, input 0 and input 1. fDefault serves both inputs:
// 1 for the doubled product, so an unconnected factor has no effect, and 0 for the other three,
// where an unconnected factor makes the plain product 0.
bool WriteVertexBinary(Node* po, Ctx* pst, const char* szFormat, f32 fDefault)
{
    SHD_fn_vPrintf(Body(pst, true), szFormat, po->m_aszOutputNames[0], Input4(po, 0, fDefault),
                   Input4(po, 1, fDefault));
    return true;
}
bool EmitVertexUVMul2x(Node* po, Ctx* pst) { return WriteVertexBinary(po, pst, "\tfloat4 %s = 2*((%s)*(%s));\n", 1); }
bool EmitVertexUVAdd(Node* po, Ctx* pst) { return WriteVertexBinary(po, pst, "\tfloat4 %s = (%s)+(%s);\n", 0); }
bool EmitVertexUVMul(Node* po, Ctx* pst) { return WriteVertexBinary(po, pst, "\tfloat4 %s = (%s)*(%s);\n", 0); }
bool EmitVertexUVSub(Node* po, Ctx* pst) { return WriteVertexBinary(po, pst, "\tfloat4 %s = (%s)-(%s);\n", 0); }

// Single writes one output. Blend and PingPong write two, the current frame and the next one, with
// the blend weight in z of the first; PingPong also runs the frames back again.
enum class FlipBook { Single, Blend, PingPong };

// A flip-book through a grid of X by X sub-images holding N frames; rows
// count from the bottom of the image.
bool WriteFlipBook(Node* po, Ctx* pst, FlipBook eKind)
{
    const f32 fAnimTime = SHD_fn_fNodeParam(po, 0, 2.0f);
    const f32 fDesync = SHD_fn_fNodeParam(po, 1, 0.0f);
    // The frame count and the grid width are read as integers and turned into floats for the
    // shader text. The grid width is divided by below, so it must not be 0.
    const f32 fN = static_cast<f32>(static_cast<s32>(SHD_fn_ulNodeParam(po, 2, 16)));
    const f32 fX = static_cast<f32>(static_cast<s32>(SHD_fn_ulNodeParam(po, 3, 4)));
    const f32 fInvX = 1.0f / fX;
    const f32 fLastRow = fX - 1.0f;
    const char* szOut0 = po->m_aszOutputNames[0];
    const char* szOut1 = po->m_aszOutputNames[1];
    char* sz = Body(pst, true);
    // The outputs are declared before the brace that the next text opens, so they outlive the
    // block. The block keeps vIn, fTimeToUse and the other fixed names local, which lets several
    // flip-books stand in one shader.
    if (eKind == FlipBook::Single)
        SHD_fn_vPrintf(sz, "\tfloat4 %s;\n", szOut0);
    else
        SHD_fn_vPrintf(sz, "\tfloat4 %s;\n\tfloat4 %s;\n", szOut0, szOut1);
    // fTimeToUse runs from 0 up to 1 once per cycle. At time 3 with a cycle of 2 and no offset it
    // is frac(1.5) = 0.5. The cycle is parameter 0 plus input 1, and that sum must not be 0.
    SHD_fn_vPrintf(sz,
                   "\t{\n\t\tfloat4 vIn = %s;\n"
                   "\t\tfloat fTimeToUse = frac((g_vTimeAndInflate.x + %f + %s) / ((%f) + (%s)));\n",
                   Input4(po, 0, 0.0f), fDesync, Scalar(po, 2, 0.0f), fAnimTime, Scalar(po, 1, 0.0f));
    if (eKind == FlipBook::Single) {
        SHD_fn_vPrintf(sz,
                       "\t\tfloat fFrame = floor(fTimeToUse * %f);\n"
                       "\t\tfloat fLine = floor(fFrame / %f);\n"
                       "\t\tfloat fColumn = floor(fFrame - fLine * %f);\n"
                       "\t\t%s = vIn * float4(%f, %f, 0.0f, 0.0f) + float4(fColumn * %f, (%f - fLine) * %f, 0.0f, "
                       "0.0f);\n\t}\n",
                       fN, fX, fX, szOut0, fInvX, fInvX, fInvX, fLastRow, fInvX);
        return true;
    }
    // The ping-pong runs the frames forward and back: 2N - 2 steps.
    const f32 fSteps = eKind == FlipBook::PingPong ? 2.0f * fN - 2.0f : fN;
    SHD_fn_vPrintf(sz,
                   "\t\tfloat fFrame = floor(fTimeToUse * %f);\n"
                   "\t\tfloat fNextFrame = fFrame + 1.0f;\n"
                   "\t\tif (fNextFrame > %f)\n\t\t\tfNextFrame = 0.0f;\n"
                   "\t\tfloat fAlpha = 1.0f - frac(fTimeToUse * %f);\n",
                   fSteps, fSteps, fN);
    // Folds the steps past the last frame back down. With 4 frames there are 6 steps, shown as
    // frames 0, 1, 2, 3, 2, 1; after step 5 the next step, 6, folds to frame 0. The next frame is
    // folded separately from the current one.
    if (eKind == FlipBook::PingPong)
        SHD_fn_vPrintf(sz,
                       "\t\tif (fNextFrame >= %f)\n\t\t\tfNextFrame = %f - fNextFrame;\n"
                       "\t\tif (fFrame >= %f)\n\t\t\tfFrame = %f - fFrame;\n",
                       fN, fSteps, fN, fSteps);
    // The input's z and w are multiplied by 0, so z of the first output carries fAlpha alone. In
    // the blend kind, with 16 frames and a cycle position of 0.6, fAlpha is 1 - 0.6 = 0.4; it
    // falls from 1 towards 0 while a frame runs.
    SHD_fn_vPrintf(sz,
                   "\t\tfloat fLine = floor(fFrame / %f);\n"
                   "\t\tfloat fColumn = floor(fFrame - fLine * %f);\n"
                   "\t\tfloat fLine2 = floor(fNextFrame / %f);\n"
                   "\t\tfloat fColumn2 = floor(fNextFrame - fLine * %f);\n"
                   "\t\t%s = vIn * float4(%f, %f, 0.0f, 0.0f) + float4(fColumn * %f, (%f - fLine) * %f, fAlpha, "
                   "0.0f);\n"
                   "\t\t%s = vIn * float4(%f, %f, 0.0f, 0.0f) + float4(fColumn2 * %f, (%f - fLine2) * %f, 0.0f, "
                   "0.0f);\n\t}\n",
                   fX, fX, fX, fX, szOut0, fInvX, fInvX, fInvX, fLastRow, fInvX, szOut1, fInvX, fInvX, fInvX,
                   fLastRow, fInvX);
    return true;
}
bool EmitBoxAnim(Node* po, Ctx* pst) { return WriteFlipBook(po, pst, FlipBook::Single); }
bool EmitBoxAnimBlend(Node* po, Ctx* pst) { return WriteFlipBook(po, pst, FlipBook::Blend); }
bool EmitBoxAnimPingPong(Node* po, Ctx* pst) { return WriteFlipBook(po, pst, FlipBook::PingPong); }

// The width of a value type in components.
u32 Width(SHD_eValueType eType)
{
    // Any type not named here counts as four components wide.
    switch (eType) {
    case SHD_eValueType_Float1: return 1;
    case SHD_eValueType_Float2: return 2;
    case SHD_eValueType_Float3: return 3;
    default: return 4;
    }
}

// Hands a vertex value to the pixel stage in as many components as the
// pixel stage reads, and no more than the value has.
bool EmitVertexUVToPixelUV(Node* po, Ctx* pst)
{
    // The used mask and the interpolator record are members of the bridge class, so a node of
    // another class is refused.
    auto* poBridge = dynamic_cast<SHD_cl_VertexUVToPixelNode*>(po);
    if (!poBridge)
        return false;
    const u8 ucMask = poBridge->m_ucUsedMask;
    // A read of z or w asks for all four components; otherwise the low two bits are counted, so
    // 0x3 gives 2 and 0x4 gives 4.
    u32 ulCount = (ucMask & 0xC) ? 4 : ((ucMask & 0x1) != 0) + ((ucMask & 0x2) != 0);
    const SHD_st_NodeInput* pstIn = SHD_fn_pstNodeInput(po, 0);
    if (pstIn && pstIn->m_poSource) {
        // The source may be narrower than what is read. Mask 0x4 on a three-component source drops
        // from 4 to 3, which is the one way a count of 3 comes about.
        const u32 ulWidth = Width(pstIn->m_poSource->eGetOutputType(pstIn->m_ulSourceOutput, 0));
        ulCount = ulCount < ulWidth ? ulCount : ulWidth;
    }
    if (ulCount < 1 || ulCount > 4)
        return true;  // nobody reads it: nothing to pass
    const char* n = po->m_aszOutputNames[0];
    SHD_fn_vTakeInterpolators(pst, &poBridge->m_stSlots, ulCount);
    // The input is first widened to a float4 under a name of its own, so the interpolators are
    // written from a plain variable and not from the input expression.
    SHD_fn_vPrintf(Body(pst, true), "\tfloat4 TMP_%s = %s;\n", n, Input4(po, 0, 0.0f));
    SHD_fn_vWriteInterpolators(&poBridge->m_stSlots, Body(pst, true), SHD_fn_pszNamed("TMP_@", n));
    const char* szRead = SHD_fn_pszReadInterpolators(&poBridge->m_stSlots);
    // One component read: the output is a scalar (its type says so to its
    // consumers), not the float4 of one component repeated.
    static const char* const kFormats[] = {"float %s = %s;\n", "float4 %s = float4(%s,0,0);\n",
                                           "float4 %s = float4(%s,0);\n", "float4 %s = %s;\n"};
    // The count is known to be 1 to 4 here, so the index stays in range. Two or three components
    // are filled up to a float4 with zeros.
    SHD_fn_vPrintf(Body(pst, false), kFormats[ulCount - 1], n, szRead);
    return true;
}

}  // namespace

// Maps a node type to its writer. The writers share one signature and find their settings in the
// node, so adding a kind means adding a case.
SHD_tdpfnEmit SHD_fn_pfnMappingEmit(u32 ulType)
{
    switch (ulType) {
    case 55: return EmitUVScroll;
    case 56: return EmitUVRotate;
    case 58: return EmitVertexUVScroll;
    case 59: return EmitVertexUVRotate;
    case 60: return EmitVertexUVToPixelUV;
    case 73: return EmitParticleUVScroll;
    case 74: return EmitParticleUVRotate;
    case 114: return EmitVertexUVConstantMul;
    case 115: return EmitVertexUVMul;
    case 116: return EmitVertexUVMul2x;
    case 117: return EmitVertexUVAdd;
    case 136: return EmitBoxAnim;
    case 137: return EmitBoxAnimBlend;
    case 139: return EmitBoxAnimPingPong;
    case 170: return EmitDuDv;
    case 171: return EmitVertexUVViewRotate;
    case 172: return EmitVertexUVViewScroll;
    case 177: return EmitVertexUVSub;
    // A null result tells the caller that the type is not a mapping operation; it has to be tested
    // before the call.
    default: return nullptr;
    }
}
