// The record a generation run writes into: its flags from the pass, the
// declarations written once, the interpolators between the stages, the
// conversion of an input into an expression of a width, and the values the
// pixel stage shares.
#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/ren_renderer_state.h"
#include "engine/graphicdxkit/shaders/shd_gen_internal.h"

#include <cstdio>
#include <cstring>

// Collects the HLSL text of a vertex and a pixel shader in the streams of one context while graph
// nodes emit their fragments. The flags are set from the pass first, replacing both flag words;
// after that each shared value is written on first request and recorded by a flag bit. A value
// crossing the stages takes components in the interpolator map, is written in the vertex body and
// is read back in the pixel body. Interpolators are declared from that map, so their declaration
// has to follow the last allocation. Input expressions and interpolator reads are scratch strings
// from the shared text pool, usable only until the pool position is given back.
u32 SHD_g_ulGraphLightMode = 0;

// ---- declarations written once

bool SHD_fn_bDeclareOnce(SHD_st_GenContext* pst, SHD_eStream eStream, const char* szName)
{
    // The stream index leads the key, so one name can be declared once per stream: s3 in the pixel
    // declarations becomes "5:s3". Keys are cut at 63 characters, so names that differ only after
    // their 61st character count as the same.
    char szKey[SHD_C_ulOnceNameSize];
    std::snprintf(szKey, sizeof szKey, "%u:%s", static_cast<u32>(eStream), szName);
    for (u32 i = 0; i < pst->m_ulOnceCount; ++i)
        if (std::strcmp(pst->m_aaszOnce[i], szKey) == 0)
            return false;
    // Tested after the search, so a name already in a full set still returns false without raising
    // the flag.
    if (pst->m_ulOnceCount >= SHD_C_ulOnceCapacity) {
        SHD_g_bTextOverflow = 1;
        return false;
    }
    std::memcpy(pst->m_aaszOnce[pst->m_ulOnceCount++], szKey, sizeof szKey);
    return true;
}

void SHD_fn_vDeclareSampler(SHD_st_GenContext* pst, u32 ulStage, bool bCube)
{
    // The bound protects the 16-entry array. The first request for a register settles its form: a
    // later one with the other bCube writes nothing.
    if (ulStage >= 16 || pst->m_aucSamplerDeclared[ulStage])
        return;
    pst->m_aucSamplerDeclared[ulStage] = 1;
    char szName[16];
    std::snprintf(szName, sizeof szName, "s%u", ulStage);
    // The name also goes through the shared set, so a register already entered there as "s3" is
    // not declared a second time here.
    if (!SHD_fn_bDeclareOnce(pst, SHD_eStream_PixelDecl, szName))
        return;
    SHD_fn_vPrintf(SHD_fn_pszStream(pst, SHD_eStream_PixelDecl),
                   bCube ? "\tsamplerCUBE s%d : register(s%d);\n" : "\tsampler s%d : register(s%d);\n", ulStage,
                   ulStage);
}

// ---- interpolators

void SHD_fn_vAllocInterpolators(SHD_st_InterpSlots* pstRecord, u8 (*paaucMap)[4], u8* pucOverflow, u32 ulCount)
{
    // A count outside 1 to 4 leaves the record, the map and the overflow flag untouched.
    if (ulCount < 1 || ulCount > 4)
        return;
    pstRecord->m_ucCount = static_cast<u8>(ulCount);
    // First fit: the value goes whole into the lowest interpolator with enough free components.
    // With three components of interpolator 0 taken, a two-component value lands in 1.x and 1.y,
    // and a later single one fills 0.w.
    for (u32 i = 0; i < 8; ++i) {
        u32 ulFree = 0;
        for (u32 c = 0; c < 4; ++c)
            ulFree += paaucMap[i][c] == 0;
        if (ulFree < ulCount)
            continue;
        u32 k = 0;
        // Taking the lowest free component first keeps the used ones a run starting at x.
        // SHD_fn_vDeclareInterpolators depends on it, as it derives the declared width from the
        // number used.
        for (u32 c = 0; c < 4 && k < ulCount; ++c)
            if (!paaucMap[i][c]) {
                paaucMap[i][c] = 1;
                pstRecord->m_aaucSlots[k][0] = static_cast<u8>(i);
                pstRecord->m_aaucSlots[k][1] = static_cast<u8>(c);
                ++k;
            }
        return;
    }
    // No interpolator has room for the whole value: one component at a time.
    for (u32 k = 0; k < ulCount; ++k) {
        // Each component searches from interpolator 0 again. After eight three-component values
        // only the w components are free, so a two-component value is split over 0.w and 1.w.
        bool bFound = false;
        for (u32 i = 0; i < 8 && !bFound; ++i)
            for (u32 c = 0; c < 4 && !bFound; ++c)
                if (!paaucMap[i][c]) {
                    paaucMap[i][c] = 1;
                    pstRecord->m_aaucSlots[k][0] = static_cast<u8>(i);
                    pstRecord->m_aaucSlots[k][1] = static_cast<u8>(c);
                    bFound = true;
                }
        if (!bFound) {
            *pucOverflow = 1;
            // With all 32 components taken the slot still gets valid indices, pointing at 0.x,
            // which belongs to another value. The overflow flag is the only sign of this.
            pstRecord->m_aaucSlots[k][0] = 0;
            pstRecord->m_aaucSlots[k][1] = 0;
        }
    }
}

void SHD_fn_vTakeInterpolators(SHD_st_GenContext* pst, SHD_st_InterpSlots* pstRecord, u32 ulCount)
{
    // A nonzero count means the record already has its components. They are kept, and ulCount is
    // then ignored even if it differs from the first request.
    if (pstRecord->m_ucCount == 0)
        SHD_fn_vAllocInterpolators(pstRecord, pst->m_aaucInterpolators, &pst->m_ucInterpolatorOverflow, ulCount);
}

void SHD_fn_vPassToPixel(SHD_st_GenContext* pst, SHD_st_InterpSlots* pstRecord, u32 ulCount, const char* szValue,
                         const char* szPixelFormat)
{
    // Gives back the scratch string of the read below. Strings taken before this call, szValue
    // possibly among them, lie before the mark and stay in use.
    SHD_cl_PoolMark oMark;
    // Has to come before the write and the read, as both loop over the record's component count.
    SHD_fn_vTakeInterpolators(pst, pstRecord, ulCount);
    SHD_fn_vWriteInterpolators(pstRecord, SHD_fn_pszStream(pst, SHD_eStream_VertexBody), szValue);
    // szPixelFormat is a real format string with a single string argument: it needs one "%s", and
    // any other percent sign in it would be taken as a conversion.
    SHD_fn_vPrintf(SHD_fn_pszStream(pst, SHD_eStream_PixelBody), szPixelFormat,
                   SHD_fn_pszReadInterpolators(pstRecord));
}

namespace {

constexpr char kComponents[] = "xyzw";

}  // namespace

void SHD_fn_vWriteInterpolators(const SHD_st_InterpSlots* pstRecord, char* szStream, const char* szExpression)
{
    // Component k of the value goes to slot k, wherever that lies: a first slot of {2, 3} gives
    // "Output.MainInterpolator02.w = (value).x;". The brackets make the swizzle apply to the whole
    // expression, which is repeated for each component.
    for (u32 k = 0; k < pstRecord->m_ucCount; ++k)
        SHD_fn_vPrintf(szStream, "\tOutput.MainInterpolator%02d.%c = (%s).%c;\n", pstRecord->m_aaucSlots[k][0],
                       kComponents[pstRecord->m_aaucSlots[k][1] & 3], szExpression, kComponents[k]);
}

const char* SHD_fn_pszReadInterpolators(const SHD_st_InterpSlots* pstRecord)
{
    // Builds a constructor that gathers the slots in value order, undoing any split: slots 0.w and
    // 1.w read as "float2(MainInterpolator00.w,MainInterpolator01.w)". When the pool is out, the
    // result is an empty string rather than null.
    char* psz = SHD_fn_pszNextTextChunk(SHD_g_pstTextPool);
    if (!psz)
        return "";
    psz[0] = '\0';
    if (pstRecord->m_ucCount <= 1)
        SHD_fn_vSprintf(psz, "float(");
    else
        SHD_fn_vSprintf(psz, "float%1d(", pstRecord->m_ucCount);
    for (u32 k = 0; k < pstRecord->m_ucCount; ++k)
        SHD_fn_vPrintf(psz, "%sMainInterpolator%02d.%c", k ? "," : "", pstRecord->m_aaucSlots[k][0],
                       kComponents[pstRecord->m_aaucSlots[k][1] & 3]);
    SHD_fn_vPrintf(psz, ")");
    return psz;
}

const char* SHD_fn_pszInterpolatorComponent(const SHD_st_InterpSlots* pstRecord, u32 ulComponent)
{
    char* psz = SHD_fn_pszNextTextChunk(SHD_g_pstTextPool);
    if (!psz)
        return "";
    // Keeps the index inside the four slots but does not compare it with the record's count, so
    // callers ask only for components that were allocated.
    ulComponent &= 3;
    SHD_fn_vSprintf(psz, "MainInterpolator%02d.%c", pstRecord->m_aaucSlots[ulComponent][0],
                    kComponents[pstRecord->m_aaucSlots[ulComponent][1] & 3]);
    return psz;
}

void SHD_fn_vDeclareInterpolators(SHD_st_GenContext* pst)
{
    // Indexed by the number of used components less one.
    static const char* const kTypes[] = {"float", "float2", "float3", "float4"};
    for (u32 i = 0; i < 8; ++i) {
        // The width is that of the final map: three used components declare a float3. A component
        // allocated after this call would be missing from the declaration.
        u32 ulUsed = 0;
        for (u32 c = 0; c < 4; ++c)
            ulUsed += pst->m_aaucInterpolators[i][c] != 0;
        if (!ulUsed)
            continue;
        SHD_fn_vPrintf(SHD_fn_pszStream(pst, SHD_eStream_VertexOut), "\t%s MainInterpolator%02d : TEXCOORD%d;\n",
                       kTypes[ulUsed - 1], i, i);
        // The same type and semantic as in the vertex output, so the stages match. Here it is a
        // function parameter ending in a comma, there a struct member ending in a semicolon.
        SHD_fn_vPrintf(SHD_fn_pszStream(pst, SHD_eStream_PixelIn), "\tin %s MainInterpolator%02d : TEXCOORD%d,\n",
                       kTypes[ulUsed - 1], i, i);
    }
}

// ---- input expressions

namespace {

// The pattern for a connected input: %s stands for the source's name.
const char* ConnectedFloat4(SHD_eValueType eType, u32 ulSel)
{
    static const char* const kRepeat[] = {"float4(%s.x,%s.x,%s.x,%s.x)", "float4(%s.y,%s.y,%s.y,%s.y)",
                                          "float4(%s.z,%s.z,%s.z,%s.z)", "float4(%s.w,%s.w,%s.w,%s.w)"};
    // As the patterns show, selector 1 takes xyz, 2 takes xy, 3 takes zw and 4 to 7 take x, y, z
    // or w alone. Missing components are filled with 1.0.
    switch (eType) {
    case SHD_eValueType_Float2:
        if (ulSel <= 2)
            return "float4(%s.x, %s.y,1.0f,1.0f)";
        if (ulSel == 3)
            return "float4(%s.z, %s.w,1.0f,1.0f)";
        if (ulSel == 4)
            return "float4(%s.x, 1.0f,1.0f,1.0f)";
        if (ulSel == 5)
            return "float4(%s.y, 1.0f,1.0f,1.0f)";
        // A pattern without "%s" is still a result: the input becomes all ones and the caller's
        // default is not used.
        return "float4(1.0f, 1.0f, 1.0f,1.0f)";
    case SHD_eValueType_Float3:
    case SHD_eValueType_Float4:
        // Selector 0 means the whole value. A Float3 needs its w filled in, while a Float4 falls
        // through to the bare name at the end.
        if (ulSel == 1 || (ulSel == 0 && eType == SHD_eValueType_Float3))
            return "float4(%s.x,%s.y,%s.z,1.0f)";
        if (ulSel == 2)
            return "float4(%s.x,%s.y,1.0f,1.0f)";
        if (ulSel == 3)
            return "float4(%s.z,%s.w,1.0f,1.0f)";
        if (ulSel >= 4 && ulSel <= 7)
            return kRepeat[ulSel - 4];
        return "%s";
    case SHD_eValueType_Float1:
        // A scalar is spread over all components whatever the selector.
        return "float4(%s, %s, %s, %s)";
    default:
        // Null makes the caller write its default literal instead.
        return nullptr;
    }
}

// Differs from the float4 patterns in two ways. A single component goes into x with ones behind it
// instead of being repeated: selector 5 of a Float4 gives "float3(name.y, 1.0f, 1.0f)". Selections
// without a pattern, such as selector 0 of a Float2, return null, so the input falls back to its
// default although it is connected.
const char* ConnectedFloat3(SHD_eValueType eType, u32 ulSel)
{
    static const char* const kOne[] = {"float3(%s.x, 1.0f, 1.0f)", "float3(%s.y, 1.0f, 1.0f)",
                                       "float3(%s.z, 1.0f, 1.0f)", "float3(%s.w, 1.0f, 1.0f)"};
    switch (eType) {
    case SHD_eValueType_Float2:
        if (ulSel == 2)
            return "float3(%s.x, %s.y, 1.0f)";
        if (ulSel == 4)
            return kOne[0];
        if (ulSel == 5)
            return kOne[1];
        return nullptr;
    case SHD_eValueType_Float3:
        if (ulSel == 0)
            return "float3(%s.x, %s.y, %s.z)";
        // The source already has the right width, so its name is used as it stands.
        if (ulSel == 1)
            return "%s";
        if (ulSel == 2)
            return "float3(%s.x, %s.y, 1.0f)";
        if (ulSel == 3)
            return "float3(%s.z, %s.w, 1.0f)";
        // Stops at 6 because a Float3 has no w; the Float4 case below goes on to 7.
        if (ulSel >= 4 && ulSel <= 6)
            return kOne[ulSel - 4];
        return nullptr;
    case SHD_eValueType_Float4:
        if (ulSel <= 1)
            return "float3(%s.x, %s.y, %s.z)";
        if (ulSel == 2)
            return "float3(%s.x, %s.y, 1.0f)";
        if (ulSel == 3)
            return "float3(%s.z, %s.w, 1.0f)";
        if (ulSel >= 4 && ulSel <= 7)
            return kOne[ulSel - 4];
        return nullptr;
    case SHD_eValueType_Float1:
        return "float3(%s, %s, %s)";
    default:
        return nullptr;
    }
}

// Every selector of the four value types has a pattern here, so a connected input of those types
// never falls back to its default.
const char* ConnectedFloat2(SHD_eValueType eType, u32 ulSel)
{
    static const char* const kRepeat[] = {"float2(%s.x, %s.x)", "float2(%s.y, %s.y)", "float2(%s.z, %s.z)",
                                          "float2(%s.w, %s.w)"};
    switch (eType) {
    case SHD_eValueType_Float2:
        return "(%s).xy";
    case SHD_eValueType_Float3:
    case SHD_eValueType_Float4:
        if (ulSel <= 2)
            return "float2(%s.x, %s.y)";
        if (ulSel == 3)
            return "float2(%s.z, %s.w)";
        // Selectors up to 3 have returned already, so the subtraction cannot go below zero.
        if (ulSel <= 7)
            return kRepeat[ulSel - 4];
        return "float2(1.0f,1.0f)";
    case SHD_eValueType_Float1:
        return "float2(%s, %s)";
    default:
        return nullptr;
    }
}

// Picks one component; a selector naming a group mostly gives the group's first, so 3 on a Float4
// gives z. Selector 0 gives x of a Float4, but null, and so the default, for a Float2 or Float3.
const char* ConnectedFloat(SHD_eValueType eType, u32 ulSel)
{
    switch (eType) {
    case SHD_eValueType_Float2:
        if (ulSel == 2 || ulSel == 4)
            return "%s.x";
        if (ulSel == 3)
            return "%s.z";
        if (ulSel == 5)
            return "%s.y";
        return nullptr;
    case SHD_eValueType_Float3:
        if (ulSel >= 1 && ulSel <= 4)
            return "%s.x";
        if (ulSel == 5)
            return "%s.y";
        if (ulSel == 6)
            return "%s.z";
        return nullptr;
    case SHD_eValueType_Float4:
        if (ulSel <= 2 || ulSel == 4)
            return "%s.x";
        if (ulSel == 3 || ulSel == 6)
            return "%s.z";
        if (ulSel == 5)
            return "%s.y";
        if (ulSel == 7)
            return "%s.w";
        return nullptr;
    case SHD_eValueType_Float1:
        return "%s";
    default:
        return nullptr;
    }
}

// The pattern of a connected input, its "%s" replaced by the source's name.
const char* Expression(const SHD_st_NodeInput* pstInput, const char* (*pfnPattern)(SHD_eValueType, u32),
                       char* pszOut)
{
    if (!pstInput || !pstInput->m_poSource)
        return nullptr;
    const SHD_cl_Node* poSource = pstInput->m_poSource;
    // Keeps the index within four outputs for both the type query and the name.
    const u32 ulOutput = pstInput->m_ulSourceOutput & 3;
    // The type of the connected output and the input's selector together choose the pattern; the
    // function passed in fixes the width of the result.
    const char* szPattern = pfnPattern(poSource->eGetOutputType(ulOutput, 0), pstInput->m_eSelector);
    if (!szPattern)
        return nullptr;
    const char* szName = poSource->m_aszOutputNames[ulOutput];
    char* pszEnd = pszOut;
    // Replaced by hand because patterns hold from none to four "%s", all standing for the same
    // name: "float2(%s, %s)" with the name fA gives "float2(fA, fA)". The output is not
    // bounds-checked, so pszOut must be a full text chunk.
    for (const char* p = szPattern; *p; ++p) {
        if (p[0] == '%' && p[1] == 's') {
            // The bound covers a name that fills its array without a terminator.
            const size_t n = strnlen(szName, SHD_C_ulOutputNameSize);
            std::memcpy(pszEnd, szName, n);
            pszEnd += n;
            ++p;
        } else {
            *pszEnd++ = *p;
        }
    }
    *pszEnd = '\0';
    return pszOut;
}

// Takes a chunk of the text pool as an empty string, or null when the pool is out.
char* Scratch()
{
    char* psz = SHD_fn_pszNextTextChunk(SHD_g_pstTextPool);
    if (psz)
        psz[0] = '\0';
    return psz;
}

}  // namespace

const char* SHD_fn_pszInputFloat(const SHD_st_NodeInput* pstInput, f32 fDefault)
{
    char* psz = Scratch();
    // Without a chunk the result is a literal zero of the right width, not null, and the default
    // is ignored.
    if (!psz)
        return "0";
    // Expression writes nothing when it returns null, so the default fills the chunk from the
    // start. "%f" keeps six decimals: 0.5 becomes 0.500000, and 0.0000001 becomes zero.
    if (!Expression(pstInput, ConnectedFloat, psz))
        SHD_fn_vSprintf(psz, "%f", fDefault);
    return psz;
}

const char* SHD_fn_pszInputFloat2(const SHD_st_NodeInput* pstInput, f32 d0, f32 d1)
{
    char* psz = Scratch();
    if (!psz)
        return "float2(0,0)";
    if (!Expression(pstInput, ConnectedFloat2, psz))
        SHD_fn_vSprintf(psz, "float2(%f,%f)", d0, d1);
    return psz;
}

const char* SHD_fn_pszInputFloat3(const SHD_st_NodeInput* pstInput, f32 d0, f32 d1, f32 d2)
{
    char* psz = Scratch();
    if (!psz)
        return "float3(0,0,0)";
    // The defaults also serve a connected input whose selection has no float3 pattern, not just an
    // unconnected one.
    if (!Expression(pstInput, ConnectedFloat3, psz))
        SHD_fn_vSprintf(psz, "float3(%f,%f,%f)", d0, d1, d2);
    return psz;
}

const char* SHD_fn_pszInputFloat4(const SHD_st_NodeInput* pstInput, f32 d0, f32 d1, f32 d2, f32 d3)
{
    char* psz = Scratch();
    if (!psz)
        return "float4(0,0,0,0)";
    // ConnectedFloat4 answers every selector of the four value types, so the defaults appear only
    // for an unconnected input or another type.
    if (!Expression(pstInput, ConnectedFloat4, psz))
        SHD_fn_vSprintf(psz, "float4(%f,%f,%f,%f)", d0, d1, d2, d3);
    return psz;
}

// ---- the frame of an emit operation

void SHD_fn_vWriteSectionHeader(SHD_st_GenContext* pst, const SHD_cl_Node* poNode)
{
    // A null node still gets its header, with an empty name.
    const char* szSid = poNode ? poNode->pstGetDescriptor()->m_szSid : "";
    SHD_fn_vPrintf(SHD_fn_pszStream(pst, SHD_eStream_PixelBody), "\n\t// ---- %s ----\n", szSid);
    SHD_fn_vPrintf(SHD_fn_pszStream(pst, SHD_eStream_VertexBody), "\n\t// ---- %s ----\n", szSid);
}

// ---- shared pixel-stage values

namespace {

// Tests and sets a bit of flag word A: true on the first request only. This is what lets the
// providers below be called by any number of nodes while their text is written once.
bool TakeBit(SHD_st_GenContext* pst, u32 ulBit)
{
    if (pst->m_ulGenFlagsA & ulBit)
        return false;
    pst->m_ulGenFlagsA |= ulBit;
    return true;
}

}  // namespace

void SHD_fn_vProvideNormal(SHD_st_GenContext* pst, const SHD_cl_Node* poCaller)
{
    // The bit is taken last, so for terrain and detail grass nothing is written and the normal is
    // not marked as provided.
    if ((pst->m_ulGenFlagsA & SHD_C_ulA_Terrain) || (pst->m_ulGenFlagsB & SHD_C_ulB_DetailGrass) ||
        !TakeBit(pst, SHD_C_ulA_Normal))
        return;
    SHD_fn_vWriteSectionHeader(pst, poCaller);
    // The normal travels in COLOR0, outside the MainInterpolator map, so it uses up none of the 32
    // components.
    SHD_fn_vPrintf(SHD_fn_pszStream(pst, SHD_eStream_VertexOut), "\tfloat3 v3Normal : COLOR0;\n");
    SHD_fn_vPrintf(SHD_fn_pszStream(pst, SHD_eStream_PixelIn), "\tin float3 v3Normal_packed : COLOR0,\n");
    // A stream without normals (trails) faces the camera.
    const char* szViewNormal = pst->m_bVertexNormal ? "vViewNormal.xyz" : "float3(0.0f, 0.0f, -1.0f)";
    // From level 13 on the signed normal is passed as it is. Below that it is packed into the 0 to
    // 1 range of a colour and unpacked in the pixel stage: -1 travels as 0, 0 as 0.5 and 1 as 1.
    // Both branches normalize in the pixel stage, because interpolation shortens the vector.
    if (pst->m_lPixelShaderLevel >= 13) {
        SHD_fn_vPrintf(SHD_fn_pszStream(pst, SHD_eStream_VertexBody), "\tOutput.v3Normal = /*normalize*/(%s);\n",
                       szViewNormal);
        SHD_fn_vPrintf(SHD_fn_pszStream(pst, SHD_eStream_PixelBody),
                       "\tfloat3 v3Normal = normalize(v3Normal_packed);\n");
    } else {
        SHD_fn_vPrintf(SHD_fn_pszStream(pst, SHD_eStream_VertexBody),
                       "\tOutput.v3Normal = normalize(%s) * 0.5f + float3(0.5f,0.5f,0.5f);\n", szViewNormal);
        SHD_fn_vPrintf(SHD_fn_pszStream(pst, SHD_eStream_PixelBody),
                       "\tfloat3 v3Normal = normalize(2.0f * v3Normal_packed - (float3)1.0f);\n");
    }
}

void SHD_fn_vProvideTangentFrame(SHD_st_GenContext* pst, const SHD_cl_Node* poCaller)
{
    if ((pst->m_ulGenFlagsA & (SHD_C_ulA_Terrain | SHD_C_ulA_TangentFrame)) ||
        (pst->m_ulGenFlagsB & SHD_C_ulB_DetailGrass))
        return;
    // Comes first because the pixel text below uses v3Normal, which has to be declared ahead of it
    // in the same stream.
    SHD_fn_vProvideNormal(pst, poCaller);
    pst->m_ulGenFlagsA |= SHD_C_ulA_TangentFrame;
    SHD_fn_vWriteSectionHeader(pst, poCaller);
    // The handedness rides in w beside the tangent, so the frame costs four components and no
    // separate binormal.
    SHD_fn_vPrintf(SHD_fn_pszStream(pst, SHD_eStream_VertexBody),
                   "\tfloat4 vTangent0_tmp = vObjectTangentView0;\n\tvTangent0_tmp.w = fTangentHandiness;\n");
    // Only xyz is normalized, leaving w to scale the cross product that rebuilds the binormal. The
    // transpose serves as the way back to view space, which holds as far as the three axes are
    // orthonormal.
    SHD_fn_vPassToPixel(pst, &pst->m_astShared[SHD_eShared_Tangent], 4, "vTangent0_tmp",
                   "\tfloat4\tvTangent0 = %s;\n"
                   "\tvTangent0.xyz = normalize(vTangent0.xyz);\n"
                   "\tfloat3 vBinormal0 = cross(v3Normal.xyz, vTangent0.xyz)*vTangent0.w;\n"
                   "\tfloat3x3 vViewToTangentSpace0 = float3x3(vTangent0.xyz, vBinormal0, v3Normal.xyz);\n"
                   "\tfloat3x3 vTangentSpaceToView0 = transpose(vViewToTangentSpace0);\n");
}

void SHD_fn_vProvideViewPosition(SHD_st_GenContext* pst, const SHD_cl_Node* poCaller)
{
    if (!TakeBit(pst, SHD_C_ulA_ViewPosition))
        return;
    SHD_fn_vWriteSectionHeader(pst, poCaller);
    SHD_fn_vPassToPixel(pst, &pst->m_astShared[SHD_eShared_ViewPosition], 4, "vViewPosition",
                        "\tfloat4 vViewPosition = %s;\n");
}

void SHD_fn_vProvideCustomProjPos(SHD_st_GenContext* pst, const SHD_cl_Node* poCaller)
{
    if (!TakeBit(pst, SHD_C_ulA_CustomProjPos))
        return;
    SHD_fn_vWriteSectionHeader(pst, poCaller);
    char* szVB = SHD_fn_pszStream(pst, SHD_eStream_VertexBody);
    // Projects the view position and a point one unit above it in view space, then packs both
    // depths as (z1, z2, w1, w2). The divisions are left to the pixel stage: x/z gives the first
    // depth and y/w the second.
    SHD_fn_vPrintf(szVB,
                   "\tfloat4 vCustomViewPos1 = vViewPosition;\n"
                   "\tfloat4 vCustomViewPos2 = vViewPosition + float4(0.0f, 1.0f, 0.0f, 0.0f);\n"
                   "\tfloat4 vCustomProj1 = mul(vCustomViewPos1, float4x4(g_mProjection[0], g_mProjection[1], "
                   "g_mProjection[2], g_mProjection[3]));\n"
                   "\tfloat4 vCustomProj2 = mul(vCustomViewPos2, float4x4(g_mProjection[0], g_mProjection[1], "
                   "g_mProjection[2], g_mProjection[3]));\n"
                   "\tfloat4 ProjPosition1 = float4(vCustomProj1.z, vCustomProj2.z, vCustomProj1.w, "
                   "vCustomProj2.w);\n");
    SHD_fn_vPassToPixel(pst, &pst->m_astShared[SHD_eShared_CustomProjPos], 4, "ProjPosition1",
                        "\tfloat4 vCustomProjPos = %s;\n");
}

void SHD_fn_vProvideScreenPosition(SHD_st_GenContext* pst, const SHD_cl_Node* poCaller)
{
    if (!TakeBit(pst, SHD_C_ulA_ScreenPosition))
        return;
    SHD_fn_vWriteSectionHeader(pst, poCaller);
    char* szVB = SHD_fn_pszStream(pst, SHD_eStream_VertexBody);
    // The vertex-side value has its own bit, so vTempScreenPos is not declared again when it has
    // been computed without being passed to the pixel stage.
    if (!(pst->m_ulGenFlagsA & SHD_C_ulA_ScreenPosComputed)) {
        pst->m_ulGenFlagsA |= SHD_C_ulA_ScreenPosComputed;
        // With the position as a row vector this gives x' = 0.5x + 0.5w and y' = -0.5y + 0.5w,
        // with z and w kept. After division by w, the clip range -1 to 1 becomes 0 to 1 with y
        // pointing down: (-1, 1) maps to (0, 0). The pixel stage still has to divide.
        SHD_fn_vPrintf(szVB,
                       "\tfloat4x4 Mr = {0.5f, 0.0f, 0.0f, 0.0f,\n\t\t0.0f, -0.5f, 0.0f, 0.0f,\n"
                       "\t\t0.0f, 0.0f, 1.0f, 0.0f,\n\t\t0.5f, 0.5f, 0.0f, 1.0f};\n"
                       "\tfloat4 vTempScreenPos = mul(vProjPosition, Mr);\n");
    }
    SHD_fn_vPassToPixel(pst, &pst->m_astShared[SHD_eShared_ScreenPosition], 4, "vTempScreenPos",
                        "\tfloat4 vScreenPosition = %s;\n");
}

// ---- flags from the pass

void SHD_fn_vSetFlagsFromPass(SHD_st_GenContext* pst, const REN_st_DrawContext* pstPass, u32 ulL)
{
    // Without a pass both words end up zero, and the bits of ulL are not looked at either.
    u32 a = 0, b = 0;
    if (pstPass) {
        const u32 w2 = pstPass->m_aulSeed[2];
        const u32 w3 = pstPass->m_aulSeed[3];
        const u32 f = pstPass->m_ucPassFlags;
        struct Map {
            u32 m_ulSource;
            u32 m_ulWord;  // 2: W2, 3: W3, 4: F
            u32 m_ulA;
            u32 m_ulB;
        };
        // Each row turns one source bit into one context bit: a W2 of 0x210 sets Skinned and
        // Compressed. The rows giving 0x2000000 and 0x4000000 set the two bits that together make
        // up SHD_C_ulB_ShadowFilter.
        static const Map kMaps[] = {
            {0x10, 2, SHD_C_ulA_Skinned, 0},
            {0x200, 2, SHD_C_ulA_Compressed, 0},
            {0x2000, 2, SHD_C_ulA_UV1, 0},
            {0x4, 2, SHD_C_ulA_NoTangent, 0},
            {0x2000000, 2, SHD_C_ulA_Vegetation, 0},
            {0x4000000, 2, SHD_C_ulA_VegetationAtlas, 0},
            {0x4, 4, SHD_C_ulA_Particles, 0},
            {0x8, 4, SHD_C_ulA_Terrain, 0},
            {0x80000, 2, 0, SHD_C_ulB_AlphaBlendTest},
            {0x20, 4, 0, SHD_C_ulB_Velocity},
            {0x8000000, 2, 0, SHD_C_ulB_Trails},
            {0x20000000, 2, 0, SHD_C_ulB_VertexLight},
            {0x10000000, 2, 0, SHD_C_ulB_PrepassTexkill},
            {0x8000, 3, 0, SHD_C_ulB_PrepassDepth},
            {0x400, 3, 0, SHD_C_ulB_DetailGrass},
            {0x40, 4, 0, SHD_C_ulB_ParticleStraight},
            {0x2000, 3, 0, SHD_C_ulB_FinalColour},
            {0x4000, 3, 0, SHD_C_ulB_DuDvDepth},
            {0x80000, 3, 0, SHD_C_ulB_Disturbers},
            {0x100000, 3, 0, 0x2000000},
            {0x200000, 3, 0, 0x4000000},
            {0x1000000, 3, 0, SHD_C_ulB_NoDepthFade},
            {0x2000000, 3, 0, SHD_C_ulB_HardwareShadow},
        };
        for (const Map& m : kMaps) {
            const u32 ulWord = m.m_ulWord == 2 ? w2 : m.m_ulWord == 3 ? w3 : f;
            if (ulWord & m.m_ulSource) {
                a |= m.m_ulA;
                b |= m.m_ulB;
            }
        }
        // One of the three bits is enough.
        if (w2 & 0xE0)
            a |= SHD_C_ulA_Morph;
        // The second channel counts only together with the first.
        if ((w2 & 0x4000) && (w2 & 0x2000))
            a |= SHD_C_ulA_UV2;
        if (w2 & (0x800000 | 0x1000000))
            a |= SHD_C_ulA_Wet;
        // Both bits are required: 0x10 alone sets only Skinned through the table, while 0x18 sets
        // Skinned and DoubleSkinning.
        if ((w2 & 0x18) == 0x18)
            b |= SHD_C_ulB_DoubleSkinning;
        if (ulL & SHD_C_ulL_ShadowTexture)
            a |= SHD_C_ulA_AOTexture;
        if (ulL & SHD_C_ulL_FogDarkens)
            a |= SHD_C_ulA_FogDarkens;
        // This bit and the next lie just above the spot light count, which fills bits 16 to 20 of
        // the pass-flags word.
        if (ulL & 0x200000)
            a |= SHD_C_ulA_FogExp2;
        if (ulL & 0x400000)
            a |= SHD_C_ulA_FogLinear;
        if (ulL & SHD_C_ulL_RGB16)
            a |= SHD_C_ulA_RGB16;
    }
    // Assigned, not merged: bits taken by the providers would be lost, so this has to run before
    // any node emits.
    pst->m_ulGenFlagsA = a;
    pst->m_ulGenFlagsB = b;
}

void SHD_fn_vMarkStagesAndChannels(SHD_st_GenContext* pst, SHD_cl_Node* poNode)
{
    if (!poNode || poNode->m_bVisited)
        return;
    // Set before the recursion, so a node shared by several inputs is handled once and a loop in
    // the graph ends. The mark is not cleared here; a node still marked from an earlier walk is
    // skipped together with everything behind it.
    poNode->m_bVisited = 1;
    const s32 lStage = poNode->lGetSampler();
    // Values outside 0 to 15, negative ones included, mark nothing and keep the write inside the
    // array; the channel below is treated the same way.
    if (lStage >= 0 && lStage < 16)
        pst->m_aucStageUsed[lStage] = 1;
    const s32 lChannel = poNode->lGetUVChannel();
    if (lChannel >= 0 && lChannel < 16)
        pst->m_aucUVUsed[lChannel] = 1;
    // An unconnected input passes a null source, which returns at once.
    for (u32 i = 0; poNode->m_pstInputs && i < poNode->m_ulInputCount; ++i)
        SHD_fn_vMarkStagesAndChannels(pst, poNode->m_pstInputs[i].m_poSource);
}
