// The vertex deformations: each writes the two functions the vertex
// skeleton calls, TransformPosition on the object-space position before the
// view transform and TransformOutputPosition on the projected position
// after it. A graph has one deformation slot, so the pair is written once.
#include "engine/graphicdxkit/shaders/shd_gen_internal.h"

#include <initializer_list>

namespace {

// The ids are node type numbers compared with m_ulType. The three collisions and the sine each
// have a second id ending in NoNormal, which moves the vertex by the same formula but leaves the
// normal as it came in.
constexpr u32 kTypeSinus = 107;
constexpr u32 kTypePointCollision = 108;
constexpr u32 kTypeTreeCollision = 109;
constexpr u32 kTypeConeCollision = 110;
constexpr u32 kTypeSinusUV2 = 111;
constexpr u32 kTypeOutline = 112;
constexpr u32 kTypeWind = 147;
constexpr u32 kTypeFur = 148;
constexpr u32 kTypeFurDirection = 149;
constexpr u32 kTypeSinusNoNormal = 151;
constexpr u32 kTypePointNoNormal = 152;
constexpr u32 kTypeTreeNoNormal = 153;
constexpr u32 kTypeConeNoNormal = 154;
constexpr u32 kTypeEasyMorph = 157;
constexpr u32 kTypeParticleSinus = 184;

// The registers the renderer loads for the procedural effects: the point
// (P), tree (T) and cone (C) collisions share c248 to c254.
void DeclareEffectRegisters(SHD_st_GenContext* pst)
{
    // The flag in the context lets a second call return at once. Without it the same global names
    // would be declared twice in one shader.
    if (pst->m_ulGenFlagsB & SHD_C_ulB_EffectRegisters)
        return;
    pst->m_ulGenFlagsB |= SHD_C_ulB_EffectRegisters;
    char* szVD = SHD_fn_pszStream(pst, SHD_eStream_VertexDecl);
    // The three prefixes are three names for the same seven registers: gv_PFxParam1, gv_TFxParam1
    // and gv_CFxParam1 all sit in c249, and parameter 6 ends at c254. A formula may therefore mix
    // prefixes and still read the same values, but two effects cannot hold different values at
    // once.
    for (const char cKind : {'P', 'T', 'C'}) {
        SHD_fn_vPrintf(szVD, "float4 gv_%cFxTrigger : register(c248);\n", cKind);
        for (u32 i = 1; i <= 6; ++i)
            SHD_fn_vPrintf(szVD, "float4 gv_%cFxParam%u : register(c%u);\n", cKind, i, 248 + i);
    }
    SHD_fn_vPrintf(szVD, "\n");
}

// A twist about the z axis plus a bounce, gated by the one %s. fWeight compares the squared
// distance from the axis, so gv_PFxParam1.x and y are squared radii. At weight 0 the angle and the
// added offsets are all zero and p stays put. fAtt must be taken before step() clears fTime: a
// negative gv_PFxTrigger.y stops the oscillation but not the decay. fPlayerWeight scales the first
// two angle terms, while the gv_PFxParam6 sway is added after it and does not decay.
const char kPointCollision[] =
    "\tif (%s > 0)\n\t{\n"
    "\t\tfloat fTime = abs(gv_PFxTrigger.x - gv_PFxTrigger.z);\n"
    "\t\tfloat fAtt = exp(-gv_PFxParam1.z * fTime);\n"
    "\t\tfTime = fTime * step(0, gv_PFxTrigger.y);\n"
    "\t\tfloat fWeight = smoothstep(gv_PFxParam1.x, gv_PFxParam1.y, p.x * p.x + p.y * p.y);\n"
    "\t\tfloat fPlayerWeight = 1.0f - smoothstep(gv_PFxParam2.w, gv_PFxParam4.w, distance(p, gv_PFxParam4.xyz));\n"
    "\t\tfloat fTheta = gv_PFxParam1.w * fAtt * fAtt;\n"
    "\t\tfTheta += gv_PFxParam3.z * fAtt * cos(gv_PFxParam2.z * fTime + gv_PFxParam5.z);\n"
    "\t\tfTheta *= fPlayerWeight;\n"
    "\t\tfTheta += gv_PFxParam6.y * sin(gv_PFxParam6.x * fTime + gv_PFxParam5.w);\n"
    "\t\tfTheta *= fWeight;\n"
    "\t\tfloat fCosTheta = cos(fTheta);\n"
    "\t\tfloat fSinTheta = sin(fTheta);\n"
    "\t\tp.xy = float2(p.x * fCosTheta + p.y * fSinTheta, -p.x * fSinTheta + p.y * fCosTheta);\n"
    "\t\tp.z += fWeight * gv_PFxParam3.y * fAtt * cos(gv_PFxParam2.y * fTime + gv_PFxParam5.y);\n"
    "\t\tfloat fRate = fWeight * gv_PFxParam3.x * fAtt * cos(gv_PFxParam2.x * fTime + gv_PFxParam5.x);\n"
    "\t\tp.x += fRate;\n"
    "\t\tp.y += fRate;\n"
    "\t}\n";

// It has no trigger test and mixes the T and C names, which works because they share registers.
// The final blend reduces to _pPosIn + fWeight * vDeltaP, since q plus gv_CFxParam5.xyz is the
// input position again. fWeight is zero while fRho is below gv_CFxParam1.x, and it can go negative
// because it is multiplied by two sines.
const char kTreeCollision[] =
    "\tfloat3 q = _pPosIn - gv_CFxParam5.xyz;\n"
    "\tfloat fTime = gv_TFxTrigger.x;\n"
    "\tfloat3 vDeltaS = gv_CFxParam3.xyz * sin(gv_CFxParam2.xyz * fTime);\n"
    "\tfloat fRho2 = q.x * q.x + q.y * q.y;\n"
    "\tfloat fR = sqrt(fRho2 + q.z * q.z);\n"
    "\tfloat fRho = sqrt(fRho2);\n"
    "\tfloat fWeight = step(gv_CFxParam1.x, fRho) * smoothstep(gv_CFxParam1.x, gv_CFxParam1.y, fR);\n"
    "\tfloat fA = q.x * vDeltaS.x / fR;\n"
    "\tfloat fB = q.z * vDeltaS.y / fRho;\n"
    "\tfloat fH = sqrt(fR * fR - q.z * q.z);\n"
    "\tfloat3 vDeltaP;\n"
    "\tvDeltaP.x = fA + q.x * fB - q.y * vDeltaS.z;\n"
    "\tvDeltaP.y = fA + q.y * fB + q.x * vDeltaS.z;\n"
    "\tvDeltaP.z = q.z * vDeltaS.x / fR - fH * vDeltaS.y;\n"
    "\tfWeight *= sin(6.3f * gv_TFxParam4.x * fH / fR) * sin(6.3f * gv_TFxParam4.y * q.y / fRho);\n"
    "\tp = (1.0f - fWeight) * _pPosIn + fWeight * (q + vDeltaP + gv_CFxParam5.xyz);\n";

// Bends the point by an angle that grows with abs(p.z). As fAtt falls from 1 to 0, the frequency
// slides from gv_CFxParam2.w to gv_CFxParam3.w and the direction from gv_CFxParam2.xy to (1, 0),
// while the amplitude never drops below gv_CFxParam3.z. vTheta serves as a tangent, hence the 1 /
// sqrt(1 + fQ * fQ) for the cosine. The result is gathered in q and copied at the end, because
// every component still needs the old p.
const char kConeCollision[] =
    "\tif (gv_CFxTrigger.w > 0)\n\t{\n"
    "\t\tfloat fTime = abs(gv_CFxTrigger.x - gv_CFxTrigger.z);\n"
    "\t\tfloat fAtt = exp(-gv_CFxParam1.z * fTime);\n"
    "\t\tfTime *= step(0, gv_CFxTrigger.y);\n"
    "\t\tfloat fWeight = smoothstep(gv_CFxParam1.x, gv_CFxParam1.y, abs(p.z));\n"
    "\t\tfloat fFrequency = gv_CFxParam3.w - fAtt * (gv_CFxParam3.w - gv_CFxParam2.w);\n"
    "\t\tfloat2 vDirection = float2(1.0f - (1.0f - gv_CFxParam2.x) * fAtt, gv_CFxParam2.y * fAtt);\n"
    "\t\tfloat fA0 = max(gv_CFxParam2.z * fAtt, gv_CFxParam3.z);\n"
    "\t\tfloat2 vTheta = sin(fWeight * float2(fA0, fA0) * vDirection * sin(fFrequency * fTime + gv_CFxParam3.xy));\n"
    "\t\tfloat2 vDeltaQ = -p.z * vTheta;\n"
    "\t\tfloat fQ = length(vTheta);\n"
    "\t\tfloat fSinR = fQ / sqrt(1.0f + fQ * fQ);\n"
    "\t\tfloat fCosR = 1.0f / sqrt(1.0f + fQ * fQ);\n"
    "\t\tfloat fAlpha = atan2(vTheta.y, vTheta.x);\n"
    "\t\tfloat fCosAlpha = cos(fAlpha);\n"
    "\t\tfloat fSinAlpha = sin(fAlpha);\n"
    "\t\tfloat fR = p.x * fCosAlpha + p.y * fSinAlpha;\n"
    "\t\tfloat fM = p.x * fSinAlpha - p.y * fCosAlpha;\n"
    "\t\tfloat3 q;\n"
    "\t\tq.xy = vDeltaQ;\n"
    "\t\tq.z = p.z * fCosR + fR * fSinR;\n"
    "\t\tq.x += fR * fCosR * fCosAlpha + fM * fSinAlpha;\n"
    "\t\tq.y += fR * fCosR * fSinAlpha - fM * fCosAlpha;\n"
    "\t\tp = q;\n"
    "\t}\n";

// A colour channel of 0.5 means no movement on that axis. A channel of 1 with alpha 1 gives 0.5 *
// 25.5 = 12.75 units. The morph amount in g_vTimeAndInflate.w is clamped to 1 for the movement;
// above 1 it also sends each vertex that has a real delta to the origin, so triangles made wholly
// of such vertices lose their area and vanish.
const char kEasyMorph[] =
    "\tfloat3 vDelta = (v4Color0.xyz - 128.0f / 256.0f) * v4Color0.a * (0.1f * 255.0f);\n"
    "\tp = _pPosIn + vDelta * saturate(g_vTimeAndInflate.w);\n"
    "\tif (g_vTimeAndInflate.w > 1.0f && abs(vDelta.x) + abs(vDelta.y) + abs(vDelta.z) >= 0.001f)\n"
    "\t\tp = float3(0.0f, 0.0f, 0.0f);\n";

// Tilts the normal by the displacement, so it has to follow the code that sets p. With no
// displacement it just normalises the input normal.
const char kNormalUpdate[] = "\tv3NormalInOut = normalize(v3NormalInOut + p - _pPosIn);\n";

// The unused arguments keep the signature equal to the outline's, so the same call fits both. Each
// returns xyz and has no way to change w.
const char kOutputUnchanged[] =
    "float3 TransformOutputPosition(in float3 vViewNormal, in float4 vViewPosition, in float4 ProjPosition)\n{\n"
    "\treturn ProjPosition.xyz;\n}\n";

// The outline moves the projected position outward along the normal as the
// screen sees it, by the inflation distance in screen units.
const char kOutputOutline[] =
    "float3 TransformOutputPosition(in float3 vViewNormal, in float4 vViewPosition, in float4 ProjPosition)\n{\n"
    "\tfloat4 vInflated = vViewPosition;\n"
    "\tvInflated.xyz += vViewNormal;\n"
    "\tfloat4 q;\n"
    "\tq.x = dot(vInflated, g_mProjection[0]);\n"
    "\tq.y = dot(vInflated, g_mProjection[1]);\n"
    "\tq.z = dot(vInflated, g_mProjection[2]);\n"
    "\tq.w = dot(vInflated, g_mProjection[3]);\n"
    "\tfloat3 vDir = normalize((q / q.w).xyz - (ProjPosition / ProjPosition.w).xyz);\n"
    "\treturn ProjPosition.xyz + vDir * g_vTimeAndInflate.y * ProjPosition.w;\n}\n";

// Leaves the function's brace open; WriteTransformBody writes the return and closes it. Because p
// starts as the input, a type that adds no text yields an unchanged position.
const char kHeadThree[] =
    "float3 TransformPosition(inout float3 v3NormalInOut, in float3 _pPosIn, in float4 v4Color0)\n{\n"
    "\tfloat3 p = _pPosIn;\n";

// The three vectors of a sine node: pre-multiplier, speeds, amplitudes.
struct Sine {
    // The first vector goes into a dot product with the position, giving one phase shared by the
    // three axes. Speeds and amplitudes apply to each axis separately.
    f32 m_afP[3], m_afS[3], m_afA[3];
};

Sine SineOf(const SHD_cl_Node* po)
{
    // Node parameters 0 to 2, 3 to 5 and 6 to 8 fill the three vectors. A missing parameter reads
    // as 0, so a node without amplitudes does not move the vertex.
    Sine st{};
    for (u32 i = 0; i < 3; ++i) {
        st.m_afP[i] = SHD_fn_fNodeParam(po, i, 0.0f);
        st.m_afS[i] = SHD_fn_fNodeParam(po, 3 + i, 0.0f);
        st.m_afA[i] = SHD_fn_fNodeParam(po, 6 + i, 0.0f);
    }
    return st;
}

void WriteSineBody(char* szVD, const Sine& st, const char* szColour, bool bNormal)
{
    // szColour names the vertex colour channel that scales the wave, so a vertex with 0 there
    // stays still. The arguments must stay in the order phase, speed, amplitude to match the
    // placeholders.
    SHD_fn_vPrintf(szVD,
                   "\tfloat3 v = sin(dot(_pPosIn, float3(%f, %f, %f)) + g_vTimeAndInflate.x * float3(%f, %f, %f)) * "
                   "float3(%f, %f, %f) * %s;\n",
                   st.m_afP[0], st.m_afP[1], st.m_afP[2], st.m_afS[0], st.m_afS[1], st.m_afS[2], st.m_afA[0],
                   st.m_afA[1], st.m_afA[2], szColour);
    // The swizzle feeds each axis of the normal from another axis of the offset: v = (0.1, 0, 0)
    // adds (0, 0.1, 0) to the normal.
    if (bNormal)
        SHD_fn_vPrintf(szVD, "\tv3NormalInOut = normalize(v3NormalInOut + v.zxy);\n");
    SHD_fn_vPrintf(szVD, "\tp = _pPosIn + v;\n");
}

void WriteFurDirection(char* szVD, const SHD_cl_Node* po)
{
    // Parameters are read from index 1 upward, and each has its own fallback for a node that lacks
    // it.
    const f32 fDirection = SHD_fn_fNodeParam(po, 1, 1.0f);
    const f32 fWindPower = SHD_fn_fNodeParam(po, 2, 10.0f);
    const f32 fRandomness = SHD_fn_fNodeParam(po, 3, 0.25f);
    const f32 fSpeed = SHD_fn_fNodeParam(po, 4, 1.0f);
    const f32 fFurrow = SHD_fn_fNodeParam(po, 5, 50.0f);
    // This TransformPosition also takes the binormal and tangent, so it brings its own head and
    // return instead of using kHeadThree. Both terms of d carry the factor f.a * i and d is
    // normalised, so the vertex moves by the length of f.a * i whatever the wind does: alpha 0.75
    // and i = 2 give 0.5 * 2 = 1 unit. The factor's sign cancels, so alpha below 0.5 moves the
    // same way as alpha above it. The arguments follow the placeholders (speed, furrow,
    // randomness, wind, direction), not the parameter order.
    SHD_fn_vPrintf(szVD,
                   "float3 TransformPosition(inout float3 v3NormalInOut, in float3 _pPosIn, in float4 v4Color0, "
                   "in float3 vBiNormal, in float3 vTangent)\n{\n"
                   "\tfloat3 p = _pPosIn;\n"
                   "\tfloat t = g_vTimeAndInflate.x;\n"
                   "\tfloat i = g_vTimeAndInflate.y;\n"
                   "\tfloat fWind = sin(%f * -t + %f * dot(p, g_vCamUpVector.xyz) + sin(t * %f * (p.x + p.y + p.z)));\n"
                   "\tfloat4 f = 2.0f * v4Color0 - 1.0f;\n"
                   "\tfloat3 d = (v3NormalInOut + %f * fWind * fWind * g_vCamUpVector.xyz * i * v4Color0.b) * f.a * i;\n"
                   "\td += (vTangent * f.r + vBiNormal * f.g) * %f * f.a * i;\n"
                   "\treturn p + f.a * i * normalize(d);\n}\n",
                   fSpeed, fFurrow, fRandomness, fWindPower, fDirection);
}

// The particle sine moves the vertex after the skeleton's view transform,
// by inputs it reads in the vertex stage, and projects it again.
void WriteParticleSinus(SHD_st_GenContext* pst, const SHD_cl_Node* po)
{
    const Sine st = SineOf(po);
    // Inputs 0, 1 and 2 scale the phase, the speed and the amplitude in turn. An input that yields
    // no text is replaced by "1", which leaves the node's own parameter in force.
    const char* szK0 = SHD_fn_pszInputFloat3(SHD_fn_pstNodeInput(po, 0), 1, 1, 1);
    const char* szK1 = SHD_fn_pszInputFloat3(SHD_fn_pstNodeInput(po, 1), 1, 1, 1);
    const char* szK2 = SHD_fn_pszInputFloat3(SHD_fn_pstNodeInput(po, 2), 1, 1, 1);
    // This goes to the vertex body, not to a function, and changes vPosition itself.
    // Output.vPosition must be assigned after the repeated projection text, or the shader would
    // output the point from before the wave.
    SHD_fn_vPrintf(SHD_fn_pszStream(pst, SHD_eStream_VertexBody),
                   "\tvPosition.xyz += sin(dot(vPosition.xyz, float3(%f, %f, %f) * %s) + g_vTimeAndInflate.x * "
                   "float3(%f, %f, %f) * %s) * float3(%f, %f, %f) * %s;\n%s"
                   "\tOutput.vPosition = vProjPosition;\n",
                   st.m_afP[0], st.m_afP[1], st.m_afP[2], szK0 ? szK0 : "1", st.m_afS[0], st.m_afS[1], st.m_afS[2],
                   szK1 ? szK1 : "1", st.m_afA[0], st.m_afA[1], st.m_afA[2], szK2 ? szK2 : "1",
                   SHD_C_szViewAndProjection);
}

// The body of the three-argument TransformPosition, after "p = _pPosIn".
void WriteTransformBody(SHD_st_GenContext* pst, const SHD_cl_Node* po, u32 ulType)
{
    // Appends to the function kHeadThree has opened, so it must come straight after that text in
    // the same stream.
    char* szVD = SHD_fn_pszStream(pst, SHD_eStream_VertexDecl);
    switch (ulType) {
    case kTypeSinus: WriteSineBody(szVD, SineOf(po), "v4Color0.w", true); break;
    case kTypeSinusNoNormal: WriteSineBody(szVD, SineOf(po), "v4Color0.w", false); break;
    case kTypeSinusUV2: WriteSineBody(szVD, SineOf(po), "v4Color0.x", true); break;
    case kTypePointCollision:
    case kTypePointNoNormal:
        // Here the constant is itself the format, and its single %s becomes the value tested
        // against 0: the trigger's w, or gv_PFxParam1.w for the type that keeps the normal. A
        // literal percent sign added to that text would have to be doubled; the other bodies go
        // through "%s" and are copied as they are.
        SHD_fn_vPrintf(szVD, kPointCollision, ulType == kTypePointCollision ? "gv_PFxTrigger.w" : "gv_PFxParam1.w");
        break;
    case kTypeTreeCollision:
    case kTypeTreeNoNormal:
        SHD_fn_vPrintf(szVD, "%s", kTreeCollision);
        break;
    case kTypeConeCollision:
    case kTypeConeNoNormal:
        SHD_fn_vPrintf(szVD, "%s", kConeCollision);
        break;
    // No time is read here: the offset is the up vector times the red channel, so red 0 pins a
    // vertex.
    case kTypeWind: SHD_fn_vPrintf(szVD, "\tp = _pPosIn + g_vCamUpVector.xyz * v4Color0.x;\n"); break;
    case kTypeFur:
        // Alpha 0.5 means no offset, and lower values push the vertex the opposite way. Alpha 0.75
        // moves it by half of normal plus up vector, times g_vTimeAndInflate.y.
        SHD_fn_vPrintf(szVD, "\tp = _pPosIn + (v3NormalInOut + g_vCamUpVector.xyz) * (2.0f * v4Color0.a - 1.0f) * "
                             "g_vTimeAndInflate.y;\n");
        break;
    case kTypeEasyMorph: SHD_fn_vPrintf(szVD, "%s", kEasyMorph); break;
    default: break;  // the outline and the particle sine keep the position
    }
    // The sine types are absent because WriteSineBody has already tilted their normal. Adding them
    // here would tilt it twice.
    if (ulType == kTypePointCollision || ulType == kTypeTreeCollision || ulType == kTypeConeCollision)
        SHD_fn_vPrintf(szVD, "%s", kNormalUpdate);
    SHD_fn_vPrintf(szVD, "\treturn p;\n}\n");
}

}  // namespace

bool SHD_cl_DeformationNode::bEmit(SHD_st_GenContext* pst)
{
    // The texts go out in a fixed order: registers, TransformPosition, TransformOutputPosition,
    // then the extra vertex body of the particle sine. A second deformation node adds its section
    // header and nothing else, and still reports success.
    SHD_cl_PoolMark oMark;
    SHD_fn_vWriteSectionHeader(pst, this);
    // One deformation slot per graph; a second deformation node reached
    // some other way must not declare the functions again.
    if (!SHD_fn_bDeclareOnce(pst, SHD_eStream_VertexDecl, "TransformPosition"))
        return true;
    char* szVD = SHD_fn_pszStream(pst, SHD_eStream_VertexDecl);
    if (m_ulType == kTypeFurDirection) {
        WriteFurDirection(szVD, this);
    } else {
        // The collision registers go before the function that reads them.
        if (m_ulType == kTypePointCollision || m_ulType == kTypePointNoNormal || m_ulType == kTypeTreeCollision ||
            m_ulType == kTypeTreeNoNormal || m_ulType == kTypeConeCollision || m_ulType == kTypeConeNoNormal)
            DeclareEffectRegisters(pst);
        SHD_fn_vPrintf(szVD, "%s", kHeadThree);
        WriteTransformBody(pst, this, m_ulType);
    }
    // Every type needs one of the two versions, the fur direction included. The outline multiplies
    // its shift by w to cancel the later perspective divide: with w = 4 and an inflation of 0.01
    // it adds 0.04, which is 0.01 again after the divide, at any distance.
    SHD_fn_vPrintf(szVD, "%s", m_ulType == kTypeOutline ? kOutputOutline : kOutputUnchanged);
    if (m_ulType == kTypeParticleSinus)
        WriteParticleSinus(pst, this);
    return true;
}
