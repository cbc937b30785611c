// Shaders for GL: the SPIR-V microcode becomes GLSL 4.50 through
// SPIRV-Cross, with what Direct3D 9 does around a shader added in GLSL:
//   - stage inputs and outputs meet by HLSL semantic (COLOR0, TEXCOORD3),
//     as Direct3D links them, not by declaration order as glslang numbers
//     them: every varying gets a location from its semantic;
//   - the POSITION output becomes gl_Position, moved by half a pixel
//     (Direct3D 9 puts pixel centres on whole coordinates, GL half-way), and
//     the user clip planes are measured against it;
//   - the alpha test, which Direct3D 9 applies after the pixel shader, is
//     done at the end of the pixel shader;
//   - the register block and the samplers get the bindings the back end
//     fills (vertex samplers move past the pixel samplers' units).
#include "platform/d3d9/gl/gl_internal.h"

#include <spirv-tools/libspirv.h>
#include <spirv_cross/spirv_cross_c.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>

namespace D3D9::GL {
namespace {

struct Semantic {
    u8 m_ucUsage;
    u8 m_ucIndex;
    bool m_bValid;
};

struct UsageName {
    const char* m_pszName;
    u8 m_ucUsage;
};
constexpr UsageName kUsageNames[] = {
    {"POSITIONT", kUsagePositionT}, {"POSITION", kUsagePosition}, {"SV_POSITION", kUsagePosition},
    {"BLENDWEIGHT", kUsageBlendWeight}, {"BLENDINDICES", kUsageBlendIndices}, {"NORMAL", kUsageNormal},
    {"PSIZE", kUsagePSize}, {"TEXCOORD", kUsageTexcoord}, {"TANGENT", kUsageTangent}, {"BINORMAL", kUsageBinormal},
    {"COLOR", kUsageColour}, {"SV_TARGET", kUsageColour}, {"FOG", kUsageFog}, {"DEPTH", kUsageDepth},
    {"VPOS", kUsageVPos}, {"VFACE", kUsageVFace},
};

// "TEXCOORD3" -> (TEXCOORD, 3); a name without digits has index 0.
Semantic ParseSemantic(const char* psz)
{
    if (!psz || !*psz)
        return {0, 0, false};
    std::string s(psz);
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::size_t ulDigits = s.size();
    while (ulDigits > 0 && std::isdigit(static_cast<unsigned char>(s[ulDigits - 1])))
        --ulDigits;
    const u32 ulIndex = ulDigits < s.size() && s.size() - ulDigits <= 2 ? std::stoul(s.substr(ulDigits)) : 0;
    const std::string sName = s.substr(0, ulDigits);
    for (const UsageName& st : kUsageNames)
        if (sName == st.m_pszName)
            return {st.m_ucUsage, static_cast<u8>(ulIndex), ulIndex < 16};
    return {0, 0, false};
}

// Where a varying of this semantic lives between the stages; -1 for one GL
// cannot carry. Position 0 is the vertex position, handed on as gl_Position.
s32 VaryingLocation(const Semantic& st)
{
    switch (st.m_ucUsage) {
    case kUsageTexcoord:
        return st.m_ucIndex;
    case kUsageColour:
        return st.m_ucIndex < 4 ? 16 + st.m_ucIndex : -1;
    case kUsageFog:
        return st.m_ucIndex == 0 ? 20 : -1;
    case kUsagePSize:
        return st.m_ucIndex == 0 ? 21 : -1;
    case kUsageNormal:
        return st.m_ucIndex < 2 ? 22 + st.m_ucIndex : -1;
    case kUsageTangent:
        return st.m_ucIndex == 0 ? 24 : -1;
    case kUsageBinormal:
        return st.m_ucIndex == 0 ? 25 : -1;
    case kUsageBlendWeight:
        return st.m_ucIndex == 0 ? 26 : -1;
    case kUsageBlendIndices:
        return st.m_ucIndex == 0 ? 27 : -1;
    case kUsagePosition:
        return st.m_ucIndex == 0 ? 31 : (st.m_ucIndex < 3 ? 27 + st.m_ucIndex : -1);
    case kUsageDepth:
        return st.m_ucIndex == 0 ? 30 : -1;
    default:
        return -1;
    }
}

struct ContextDeleter {
    void operator()(spvc_context p) const { spvc_context_destroy(p); }
};

using ResourceList = std::pair<const spvc_reflected_resource*, std::size_t>;

ResourceList Resources(spvc_resources pResources, spvc_resource_type eType)
{
    const spvc_reflected_resource* pList = nullptr;
    std::size_t ulCount = 0;
    if (spvc_resources_get_resource_list_for_type(pResources, eType, &pList, &ulCount) != SPVC_SUCCESS)
        return {nullptr, 0};
    return {pList, ulCount};
}

// Reads the register block: its size, and where its integer and boolean
// constants lie. Float constants need nothing: glslang places a constant
// of register cN at byte N * 16, so the float register file is the block.
bool ReadBlock(spvc_compiler pCompiler, const spvc_reflected_resource& stBlock, ShaderInfo* pstInfo,
               std::string* psReason)
{
    const spvc_type pType = spvc_compiler_get_type_handle(pCompiler, stBlock.base_type_id);
    std::size_t ulSize = 0;
    if (spvc_compiler_get_declared_struct_size(pCompiler, pType, &ulSize) != SPVC_SUCCESS) {
        *psReason = "the constant block has no size";
        return false;
    }
    pstInfo->m_ulBlockSize = static_cast<u32>(ulSize);
    // Integer and boolean registers are numbered in declaration order, as the
    // HLSL compiler numbers constants without a register of their own;
    // glslang keeps no i or b register.
    u32 ulNextInt = 0, ulNextBool = 0;
    const unsigned ulMembers = spvc_type_get_num_member_types(pType);
    for (unsigned i = 0; i < ulMembers; ++i) {
        const spvc_type pMember = spvc_compiler_get_type_handle(pCompiler, spvc_type_get_member_type(pType, i));
        const spvc_basetype eBase = spvc_type_get_basetype(pMember);
        if (eBase == SPVC_BASETYPE_FP32 || eBase == SPVC_BASETYPE_FP16)
            continue;
        if (eBase != SPVC_BASETYPE_INT32 && eBase != SPVC_BASETYPE_UINT32 && eBase != SPVC_BASETYPE_BOOLEAN) {
            *psReason = "a constant of a type Direct3D 9 has no registers for";
            return false;
        }
        unsigned ulOffset = 0;
        spvc_compiler_type_struct_member_offset(pCompiler, pType, i, &ulOffset);
        IntegerConstant st = {};
        st.m_ulOffset = ulOffset;
        st.m_ulComponents = spvc_type_get_vector_size(pMember);
        st.m_ulElements = 1;
        st.m_ulStride = 16;
        if (spvc_type_get_num_array_dimensions(pMember) > 0) {
            st.m_ulElements = spvc_type_get_array_dimension(pMember, 0);
            unsigned ulStride = 16;
            spvc_compiler_type_struct_member_array_stride(pCompiler, pType, i, &ulStride);
            st.m_ulStride = ulStride;
        }
        st.m_bBool = eBase != SPVC_BASETYPE_INT32;
        u32& ulNext = st.m_bBool ? ulNextBool : ulNextInt;
        st.m_ulRegister = ulNext;
        ulNext += st.m_ulElements;
        if (ulNext > 16) {
            *psReason = "more integer or boolean constants than registers";
            return false;
        }
        pstInfo->m_astIntegers.push_back(st);
    }
    return true;
}

constexpr const char* kTypes[] = {"float", "float", "vec2", "vec3", "vec4"};

constexpr const char* kVertexFixupBlock =
    "layout(binding = 2, std140) uniform KovaVertexFixup\n"
    "{\n"
    "    vec4 kova_halfpixel;\n"
    "    vec4 kova_clip[6];\n"
    "    vec4 kova_screen;\n"
    "    vec4 kova_depth;\n"
    "};\n";

constexpr const char* kPixelFixupBlock =
    "layout(binding = 3, std140) uniform KovaPixelFixup\n"
    "{\n"
    "    ivec4 kova_alphatest;\n"
    "    ivec4 kova_sprite;\n"
    "};\n";

std::string VertexEpilogue(const std::string& sPosition, bool bPointSize)
{
    std::string s = kVertexFixupBlock;
    s += "void main()\n{\n    kova_main();\n    vec4 kova_p = " + sPosition + ";\n";
    for (int i = 0; i < 6; ++i)
        s += "    gl_ClipDistance[" + std::to_string(i) + "] = dot(kova_p, kova_clip[" + std::to_string(i) + "]);\n";
    s += "    gl_Position = vec4(kova_p.xy + kova_halfpixel.xy * kova_p.w, kova_p.zw);\n";
    if (bPointSize)
        s += "    gl_PointSize = kova_pointsize;\n";
    return s + "}\n";
}

// What a TEXCOORD input of n components reads on a point sprite: the
// sprite's coordinate from (0, 0) at its top left to (1, 1).
std::string SpriteCoordinate(u32 n)
{
    switch (n) {
    case 1: return "gl_PointCoord.x";
    case 2: return "gl_PointCoord";
    case 3: return "vec3(gl_PointCoord, 0.0)";
    default: return "vec4(gl_PointCoord, 0.0, 1.0)";
    }
}

std::string PixelEpilogue(bool bColour, bool bDepth, u32 ulVPos, u32 ulVFace, const std::vector<PixelInput>& astInputs)
{
    std::string s = kPixelFixupBlock;
    s += "void main()\n{\n";
    // A TEXCOORD input in kova_sprite's mask is the point sprite's
    // coordinate; any other is the varying as the vertex stage wrote it.
    for (const PixelInput& st : astInputs) {
        if (st.m_ucUsage != kUsageTexcoord)
            continue;
        const std::string sN = std::to_string(st.m_ulLocation);
        s += "    kova_tc" + sN + " = (kova_sprite.x & " + std::to_string(1u << st.m_ulLocation) + ") != 0 ? " +
             SpriteCoordinate(st.m_ulComponents) + " : kova_v" + sN + ";\n";
    }
    // VPOS is the pixel's position from the top left, on whole numbers;
    // VFACE is positive on front (clockwise) faces.
    if (ulVPos)
        s += std::string("    kova_vpos = ") + kTypes[ulVPos < 5 ? ulVPos : 4] + "(" +
             (ulVPos == 1 ? "gl_FragCoord.x - 0.5" : ulVPos == 2 ? "gl_FragCoord.xy - 0.5"
                                                                 : "gl_FragCoord.xy - 0.5, 0.0") +
             (ulVPos == 4 ? ", 0.0" : "") + ");\n";
    if (ulVFace)
        s += std::string("    kova_vface = ") + kTypes[ulVFace < 5 ? ulVFace : 4] +
             "(gl_FrontFacing ? 1.0 : -1.0);\n";
    s += "    kova_main();\n";
    if (bDepth)
        s += "    gl_FragDepth = kova_depthout;\n";
    if (bColour)
        s += "    if (kova_alphatest.x != 0)\n"
             "    {\n"
             "        int a = int(floor(clamp(kova_colour0.a, 0.0, 1.0) * 255.0 + 0.5));\n"
             "        int r = kova_alphatest.z;\n"
             "        bool pass = true;\n"
             "        switch (kova_alphatest.y)\n"
             "        {\n"
             "            case 1: pass = false; break;\n"
             "            case 2: pass = a < r; break;\n"
             "            case 3: pass = a == r; break;\n"
             "            case 4: pass = a <= r; break;\n"
             "            case 5: pass = a > r; break;\n"
             "            case 6: pass = a != r; break;\n"
             "            case 7: pass = a >= r; break;\n"
             "            default: pass = true; break;\n"
             "        }\n"
             "        if (!pass)\n"
             "            discard;\n"
             "    }\n";
    return s + "}\n";
}

// Members of the register block that share registers with a member of a
// lower offset: Direct3D allows it (two names for one register), a GL block
// does not. The first member to reach a register keeps it.
std::vector<std::string> AliasedMembers(spvc_compiler pCompiler, const spvc_reflected_resource& stBlock)
{
    const spvc_type pType = spvc_compiler_get_type_handle(pCompiler, stBlock.base_type_id);
    struct Member {
        unsigned m_ulOffset;
        std::size_t m_ulSize;
        unsigned m_ulIndex;
    };
    std::vector<Member> aMembers;
    const unsigned ulMembers = spvc_type_get_num_member_types(pType);
    for (unsigned i = 0; i < ulMembers; ++i) {
        Member st = {0, 0, i};
        spvc_compiler_type_struct_member_offset(pCompiler, pType, i, &st.m_ulOffset);
        spvc_compiler_get_declared_struct_member_size(pCompiler, pType, i, &st.m_ulSize);
        aMembers.push_back(st);
    }
    std::stable_sort(aMembers.begin(), aMembers.end(),
                     [](const Member& a, const Member& b) { return a.m_ulOffset < b.m_ulOffset; });
    std::vector<std::string> asAliased;
    std::size_t ulEnd = 0;
    for (const Member& st : aMembers) {
        if (st.m_ulOffset < ulEnd) {
            const char* psz = spvc_compiler_get_member_name(pCompiler, stBlock.base_type_id, st.m_ulIndex);
            asAliased.emplace_back(psz ? psz : "");
            continue;
        }
        ulEnd = st.m_ulOffset + st.m_ulSize;
    }
    return asAliased;
}

// The name a member line declares: "layout(offset = 16) vec4 name[3];".
std::string MemberName(const std::string& sLine)
{
    std::size_t ulEnd = sLine.find_first_of("[;");
    if (ulEnd == std::string::npos)
        return {};
    while (ulEnd > 0 && sLine[ulEnd - 1] == ' ')
        --ulEnd;
    std::size_t ulStart = ulEnd;
    while (ulStart > 0 && (std::isalnum(static_cast<unsigned char>(sLine[ulStart - 1])) || sLine[ulStart - 1] == '_'))
        --ulStart;
    return sLine.substr(ulStart, ulEnd - ulStart);
}

constexpr const char* kRegisterBlock = "kova_registers";

// GLSL wants a block's members in the order of their offsets, which is not
// the order of declaration when registers place the constants: the member
// lines of the register block are sorted by offset. A member that shares
// registers with another moves to a block of its own at ulAliasBinding on,
// which the back end binds to the same registers.
bool RewriteRegisterBlock(std::string* psGlsl, u32 ulBinding, const std::vector<std::string>& asAliased,
                          u32 ulAliasBinding, ShaderInfo* pstInfo, std::string* psReason)
{
    const std::string sHead = "layout(binding = " + std::to_string(ulBinding) + ", std140) uniform ";
    const std::size_t ulHead = psGlsl->find(sHead);
    if (ulHead == std::string::npos)
        return true;
    const std::size_t ulOpen = psGlsl->find("{\n", ulHead);
    const std::size_t ulClose = ulOpen == std::string::npos ? ulOpen : psGlsl->find("\n}", ulOpen);
    if (ulOpen == std::string::npos || ulClose == std::string::npos) {
        *psReason = "the constant block is not written as expected";
        return false;
    }
    std::vector<std::pair<u32, std::string>> aMembers;
    std::vector<std::string> asMoved;
    std::size_t i = ulOpen + 2;
    while (i <= ulClose) {
        const std::size_t ulEnd = psGlsl->find('\n', i);
        const std::string sLine = psGlsl->substr(i, ulEnd - i);
        const std::size_t ulOffset = sLine.find("offset = ");
        // SPIRV-Cross writes offsets only for a block that std140 does not
        // lay out by itself; such a block is in order already and has no
        // two members on one register.
        if (ulOffset == std::string::npos)
            return true;
        if (std::find(asAliased.begin(), asAliased.end(), MemberName(sLine)) != asAliased.end())
            asMoved.push_back(sLine);
        else
            aMembers.emplace_back(std::stoul(sLine.substr(ulOffset + 9)), sLine);
        i = ulEnd + 1;
    }
    if (asMoved.size() > kMaxAliasBlocks) {
        *psReason = "more constants sharing registers than the back end has blocks for";
        return false;
    }
    std::stable_sort(aMembers.begin(), aMembers.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string sMembers;
    for (const auto& [ulOffset, sLine] : aMembers)
        sMembers += sLine + "\n";
    psGlsl->replace(ulOpen + 2, ulClose + 1 - (ulOpen + 2), sMembers);
    if (asMoved.empty())
        return true;

    const std::size_t ulBlockEnd = psGlsl->find("};\n", ulOpen);
    const std::string sInstance = std::string(" ") + kRegisterBlock + ";\n";
    const std::size_t ulAfter = psGlsl->find(sInstance, ulOpen);
    const std::size_t ulInsert = ulAfter != std::string::npos ? ulAfter + sInstance.size()
                                 : ulBlockEnd != std::string::npos ? ulBlockEnd + 3
                                                                   : std::string::npos;
    if (ulInsert == std::string::npos) {
        *psReason = "the constant block is not written as expected";
        return false;
    }
    std::string sBlocks;
    for (u32 k = 0; k < asMoved.size(); ++k) {
        // GL matches blocks of one name across the stages: each stage names its own.
        const std::string sAlias = std::string(ulBinding == kPixelRegisters ? "kova_ps_alias" : "kova_vs_alias") +
                                   std::to_string(k);
        sBlocks += "layout(binding = " + std::to_string(ulAliasBinding + k) + ", std140) uniform " + sAlias +
                   "_block\n{\n" + asMoved[k] + "\n} " + sAlias + ";\n";
        // Every use of the member now reads it through its own block.
        const std::string sFrom = std::string(kRegisterBlock) + "." + MemberName(asMoved[k]);
        const std::string sTo = sAlias + "." + MemberName(asMoved[k]);
        for (std::size_t at = psGlsl->find(sFrom); at != std::string::npos; at = psGlsl->find(sFrom, at)) {
            const char c = at + sFrom.size() < psGlsl->size() ? (*psGlsl)[at + sFrom.size()] : ' ';
            if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
                at += sFrom.size();
                continue;
            }
            psGlsl->replace(at, sFrom.size(), sTo);
            at += sTo.size();
        }
    }
    psGlsl->insert(ulInsert, sBlocks);
    pstInfo->m_ulAliasBlocks = static_cast<u32>(asMoved.size());
    return true;
}

// SPIRV-Cross trusts the module it parses (an id past the module's bound
// indexes past its tables): the validator reads it first, whole.
bool Validate(const u32* pulWords, u32 ulWords, std::string* psReason)
{
    spv_context pValidator = spvContextCreate(SPV_ENV_UNIVERSAL_1_6);
    if (!pValidator) {
        *psReason = "the SPIR-V validator cannot start";
        return false;
    }
    spv_const_binary_t stBinary{pulWords, ulWords};
    spv_diagnostic pDiagnostic = nullptr;
    const bool bValid = spvValidate(pValidator, &stBinary, &pDiagnostic) == SPV_SUCCESS;
    if (!bValid)
        *psReason = std::string("invalid SPIR-V: ") +
                    (pDiagnostic && pDiagnostic->error ? pDiagnostic->error : "refused by the validator");
    spvDiagnosticDestroy(pDiagnostic);
    spvContextDestroy(pValidator);
    return bValid;
}

}  // namespace

bool Translate(const u32* pulWords, u32 ulWords, bool bPixel, ShaderInfo* pstInfo, std::string* psReason)
{
    pstInfo->m_bPixel = bPixel;
    if (!Validate(pulWords, ulWords, psReason))
        return false;
    spvc_context pRaw = nullptr;
    if (spvc_context_create(&pRaw) != SPVC_SUCCESS) {
        *psReason = "SPIRV-Cross cannot start";
        return false;
    }
    std::unique_ptr<spvc_context_s, ContextDeleter> pContext(pRaw);
    spvc_parsed_ir pIr = nullptr;
    spvc_compiler pCompiler = nullptr;
    if (spvc_context_parse_spirv(pRaw, pulWords, ulWords, &pIr) != SPVC_SUCCESS ||
        spvc_context_create_compiler(pRaw, SPVC_BACKEND_GLSL, pIr, SPVC_CAPTURE_MODE_TAKE_OWNERSHIP, &pCompiler) !=
            SPVC_SUCCESS) {
        *psReason = spvc_context_get_last_error_string(pRaw);
        return false;
    }
    spvc_resources pResources = nullptr;
    if (spvc_compiler_create_shader_resources(pCompiler, &pResources) != SPVC_SUCCESS) {
        *psReason = spvc_context_get_last_error_string(pRaw);
        return false;
    }

    const ResourceList stBlocks = Resources(pResources, SPVC_RESOURCE_TYPE_UNIFORM_BUFFER);
    if (stBlocks.second > 1) {
        *psReason = "more than one constant block";
        return false;
    }
    std::vector<std::string> asAliased;
    if (stBlocks.second == 1) {
        if (!ReadBlock(pCompiler, stBlocks.first[0], pstInfo, psReason))
            return false;
        asAliased = AliasedMembers(pCompiler, stBlocks.first[0]);
        // A known name, so that uses of a member that moves to a block of
        // its own can be found.
        spvc_compiler_set_name(pCompiler, stBlocks.first[0].id, kRegisterBlock);
        // GL matches blocks of one name across the stages, and the two
        // stages' register files differ.
        spvc_compiler_set_name(pCompiler, stBlocks.first[0].base_type_id,
                               bPixel ? "kova_ps_registers" : "kova_vs_registers");
        spvc_compiler_set_decoration(pCompiler, stBlocks.first[0].id, SpvDecorationBinding,
                                     bPixel ? kPixelRegisters : kVertexRegisters);
    }

    const ResourceList stSamplers = Resources(pResources, SPVC_RESOURCE_TYPE_SAMPLED_IMAGE);
    for (std::size_t i = 0; i < stSamplers.second; ++i) {
        const spvc_reflected_resource& st = stSamplers.first[i];
        u32 ulUnit = spvc_compiler_get_decoration(pCompiler, st.id, SpvDecorationBinding);
        if (!bPixel)
            ulUnit += kVertexSamplerUnit;
        if (ulUnit >= (bPixel ? 16u : kVertexSamplerUnit + 4)) {
            *psReason = "a sampler register beyond the stage's samplers";
            return false;
        }
        spvc_compiler_set_decoration(pCompiler, st.id, SpvDecorationBinding, ulUnit);
        const spvc_type pType = spvc_compiler_get_type_handle(pCompiler, st.type_id);
        const SpvDim eDim = spvc_type_get_image_dimension(pType);
        pstInfo->m_ulSamplers |= 1u << ulUnit;
        pstInfo->m_abCube[ulUnit] = eDim == SpvDimCube;
        pstInfo->m_abVolume[ulUnit] = eDim == SpvDim3D;
    }

    u32 ulVPos = 0, ulVFace = 0;  // components of the VPOS and VFACE inputs
    // Stage inputs: a vertex shader's are bound to the declaration by
    // semantic; a pixel shader's are varyings.
    const ResourceList stInputs = Resources(pResources, SPVC_RESOURCE_TYPE_STAGE_INPUT);
    for (std::size_t i = 0; i < stInputs.second; ++i) {
        const spvc_reflected_resource& st = stInputs.first[i];
        if (spvc_compiler_has_decoration(pCompiler, st.id, SpvDecorationBuiltIn))
            continue;  // gl_FragCoord, gl_FrontFacing, gl_VertexID
        const Semantic stSemantic =
            ParseSemantic(spvc_compiler_get_decoration_string(pCompiler, st.id, SpvDecorationUserSemantic));
        if (!stSemantic.m_bValid) {
            *psReason = std::string("an input without a semantic GL can carry: ") + st.name;
            return false;
        }
        if (!bPixel) {
            pstInfo->m_astInputs.push_back({spvc_compiler_get_decoration(pCompiler, st.id, SpvDecorationLocation),
                                            stSemantic.m_ucUsage, stSemantic.m_ucIndex});
            continue;
        }
        if (stSemantic.m_ucUsage == kUsageVPos || stSemantic.m_ucUsage == kUsageVFace) {
            // No varying: filled from gl_FragCoord or gl_FrontFacing before
            // the shader runs (the declaration becomes a plain global).
            const bool bPos = stSemantic.m_ucUsage == kUsageVPos;
            spvc_compiler_set_decoration(pCompiler, st.id, SpvDecorationLocation, bPos ? 29 : 30);
            spvc_compiler_set_name(pCompiler, st.id, bPos ? "kova_vpos" : "kova_vface");
            const spvc_type pType = spvc_compiler_get_type_handle(pCompiler, st.type_id);
            (bPos ? ulVPos : ulVFace) = spvc_type_get_vector_size(pType);
            continue;
        }
        const s32 lLocation = VaryingLocation(stSemantic);
        if (lLocation < 0 || lLocation == 31) {
            *psReason = std::string("a pixel input GL cannot carry: ") + st.name;
            return false;
        }
        spvc_compiler_set_decoration(pCompiler, st.id, SpvDecorationLocation, static_cast<u32>(lLocation));
        const spvc_type pType = spvc_compiler_get_type_handle(pCompiler, st.type_id);
        if (stSemantic.m_ucUsage == kUsageTexcoord) {
            // A known name: the declaration becomes a plain global that the
            // epilogue fills from the varying or the point sprite.
            spvc_compiler_set_name(pCompiler, st.id, ("kova_tc" + std::to_string(lLocation)).c_str());
            pstInfo->m_ulTexcoords |= 1u << lLocation;
        }
        pstInfo->m_astPixelInputs.push_back({static_cast<u32>(lLocation), spvc_type_get_vector_size(pType),
                                             stSemantic.m_ucUsage, stSemantic.m_ucIndex});
    }

    std::string sPosition;
    bool bPointSize = false, bColour0 = false, bDepth = false;
    const ResourceList stOutputs = Resources(pResources, SPVC_RESOURCE_TYPE_STAGE_OUTPUT);
    for (std::size_t i = 0; i < stOutputs.second; ++i) {
        const spvc_reflected_resource& st = stOutputs.first[i];
        if (spvc_compiler_has_decoration(pCompiler, st.id, SpvDecorationBuiltIn))
            continue;  // gl_Position or gl_FragDepth already
        const Semantic stSemantic =
            ParseSemantic(spvc_compiler_get_decoration_string(pCompiler, st.id, SpvDecorationUserSemantic));
        if (!stSemantic.m_bValid) {
            *psReason = std::string("an output without a semantic GL can carry: ") + st.name;
            return false;
        }
        if (bPixel) {
            // Colour n goes to render target n; depth to gl_FragDepth.
            if (stSemantic.m_ucUsage == kUsageDepth && stSemantic.m_ucIndex == 0) {
                spvc_compiler_set_decoration(pCompiler, st.id, SpvDecorationLocation, 7);
                spvc_compiler_set_name(pCompiler, st.id, "kova_depthout");
                bDepth = true;
                continue;
            }
            if (stSemantic.m_ucUsage != kUsageColour || stSemantic.m_ucIndex >= 4) {
                *psReason = std::string("a pixel output that is no colour: ") + st.name;
                return false;
            }
            spvc_compiler_set_decoration(pCompiler, st.id, SpvDecorationLocation, stSemantic.m_ucIndex);
            if (stSemantic.m_ucIndex == 0) {
                spvc_compiler_set_name(pCompiler, st.id, "kova_colour0");
                bColour0 = true;
            }
            continue;
        }
        const s32 lLocation = VaryingLocation(stSemantic);
        if (lLocation < 0) {
            *psReason = std::string("a vertex output GL cannot carry: ") + st.name;
            return false;
        }
        spvc_compiler_set_decoration(pCompiler, st.id, SpvDecorationLocation, static_cast<u32>(lLocation));
        pstInfo->m_ulOutputs |= 1u << lLocation;
        if (lLocation == 31) {
            spvc_compiler_set_name(pCompiler, st.id, "kova_position");
            sPosition = "kova_position";
        } else if (stSemantic.m_ucUsage == kUsagePSize) {
            spvc_compiler_set_name(pCompiler, st.id, "kova_pointsize");
            bPointSize = true;
        }
    }
    if (!bPixel && sPosition.empty())
        sPosition = "gl_Position";  // SV_Position: glslang's gl_Position already

    spvc_compiler_options pOptions = nullptr;
    spvc_compiler_create_compiler_options(pCompiler, &pOptions);
    spvc_compiler_options_set_uint(pOptions, SPVC_COMPILER_OPTION_GLSL_VERSION, 450);
    spvc_compiler_options_set_bool(pOptions, SPVC_COMPILER_OPTION_GLSL_ES, SPVC_FALSE);
    spvc_compiler_install_compiler_options(pCompiler, pOptions);
    const char* pszSource = nullptr;
    if (spvc_compiler_compile(pCompiler, &pszSource) != SPVC_SUCCESS || !pszSource) {
        *psReason = spvc_context_get_last_error_string(pRaw);
        return false;
    }
    std::string sGlsl = pszSource;
    const std::size_t ulMain = sGlsl.find("void main()");
    if (ulMain == std::string::npos) {
        *psReason = "SPIRV-Cross wrote no main function";
        return false;
    }
    sGlsl.replace(ulMain, std::strlen("void main()"), "void kova_main()");
    if (!RewriteRegisterBlock(&sGlsl, bPixel ? kPixelRegisters : kVertexRegisters, asAliased,
                              bPixel ? kPixelAliases : kVertexAliases, pstInfo, psReason))
        return false;
    for (const auto& [sName, ulWidth] : {std::pair<std::string, u32>{"kova_vpos", ulVPos}, {"kova_vface", ulVFace}}) {
        if (!ulWidth)
            continue;
        const std::string sDeclared = "in " + std::string(kTypes[ulWidth < 5 ? ulWidth : 4]) + " " + sName + ";";
        const std::size_t ulLine = sGlsl.find(sDeclared);
        const std::size_t ulStart = ulLine == std::string::npos ? ulLine : sGlsl.rfind('\n', ulLine);
        if (ulLine == std::string::npos || ulStart == std::string::npos) {
            *psReason = "the VPOS or VFACE input is not written as expected";
            return false;
        }
        sGlsl.replace(ulStart + 1, ulLine + 3 - (ulStart + 1), "");
    }
    for (const PixelInput& st : pstInfo->m_astPixelInputs) {
        if (st.m_ucUsage != kUsageTexcoord)
            continue;
        const std::string sN = std::to_string(st.m_ulLocation);
        const std::string sType = kTypes[st.m_ulComponents < 5 ? st.m_ulComponents : 4];
        const std::string sDeclared = "in " + sType + " kova_tc" + sN + ";";
        const std::size_t ulLine = sGlsl.find(sDeclared);
        if (ulLine == std::string::npos) {
            *psReason = "a TEXCOORD input is not written as expected";
            return false;
        }
        sGlsl.replace(ulLine, sDeclared.size(), "in " + sType + " kova_v" + sN + ";\n" + sType + " kova_tc" + sN + ";");
    }
    if (!bPixel) {
        // Two programs drawing the same vertices (a depth pre-pass, then the
        // colour pass testing LESSEQUAL) must reach the same depths.
        const std::size_t ulVersion = sGlsl.find('\n');
        sGlsl.insert(ulVersion == std::string::npos ? 0 : ulVersion + 1, "invariant gl_Position;\n");
    }
    sGlsl += bPixel ? PixelEpilogue(bColour0, bDepth, ulVPos, ulVFace, pstInfo->m_astPixelInputs)
                    : VertexEpilogue(sPosition, bPointSize);
    pstInfo->m_sGlsl = std::move(sGlsl);
    return true;
}

std::string VertexWithVaryings(const ShaderInfo& stVertex, const ShaderInfo& stPixel, u32 ulMissing)
{
    std::string sGlsl = stVertex.m_sGlsl;
    const std::string sMain = "void main()\n{\n    kova_main();\n";
    const std::size_t ulMain = sGlsl.rfind(sMain);
    if (ulMain == std::string::npos)
        return {};
    std::string sDeclarations, sWrites;
    for (const PixelInput& st : stPixel.m_astPixelInputs) {
        if (!((ulMissing >> st.m_ulLocation) & 1u))
            continue;
        const std::string sType = kTypes[st.m_ulComponents < 5 ? st.m_ulComponents : 4];
        const std::string sName = "kova_unwritten" + std::to_string(st.m_ulLocation);
        sDeclarations += "layout(location = " + std::to_string(st.m_ulLocation) + ") out " + sType + " " + sName + ";\n";
        sWrites += "    " + sName + " = " + sType + "(0.0);\n";
    }
    sGlsl.insert(ulMain + sMain.size(), sWrites);
    sGlsl.insert(ulMain, sDeclarations);
    return sGlsl;
}

s32 PretransformedLocation(u8 ucUsage, u8 ucIndex)
{
    if ((ucUsage == kUsagePositionT || ucUsage == kUsagePosition) && ucIndex == 0)
        return 0;
    if (ucUsage == kUsageColour && ucIndex < 2)
        return 1 + ucIndex;
    if (ucUsage == kUsageTexcoord && ucIndex < 8)
        return 3 + ucIndex;
    return -1;
}

std::string PretransformedVertexShader(const ShaderInfo& stPixel)
{
    std::string s = "#version 450\n";
    s += "invariant gl_Position;\n";
    s += "layout(location = 0) in vec4 kova_positiont;\n";
    for (int i = 1; i < 11; ++i)
        s += "layout(location = " + std::to_string(i) + ") in vec4 kova_in" + std::to_string(i) + ";\n";
    s += kVertexFixupBlock;
    static const char* const kSwizzles[] = {".x", ".x", ".xy", ".xyz", ""};
    std::string sBody;
    for (const PixelInput& st : stPixel.m_astPixelInputs) {
        const u32 n = st.m_ulComponents < 5 ? st.m_ulComponents : 4;
        const std::string sName = "kova_out" + std::to_string(st.m_ulLocation);
        s += "layout(location = " + std::to_string(st.m_ulLocation) + ") out " + kTypes[n] + " " + sName + ";\n";
        const s32 lFrom = PretransformedLocation(st.m_ucUsage, st.m_ucIndex);
        if (lFrom > 0)
            sBody += "    " + sName + " = kova_in" + std::to_string(lFrom) + kSwizzles[n] + ";\n";
        else
            sBody += "    " + sName + " = " + kTypes[n] + "(0.0);\n";
    }
    s += "void main()\n{\n"
         "    float w = kova_positiont.w != 0.0 ? 1.0 / kova_positiont.w : 1.0;\n"
         "    vec2 ndc = vec2((kova_positiont.x - kova_screen.x) * 2.0 / kova_screen.z - 1.0,\n"
         "                    1.0 - (kova_positiont.y - kova_screen.y) * 2.0 / kova_screen.w);\n"
         "    float z = kova_depth.y != 0.0 ? (kova_positiont.z - kova_depth.x) / kova_depth.y : 0.0;\n"
         "    vec4 p = vec4(ndc, z, 1.0) * w;\n"
         "    gl_Position = vec4(p.xy + kova_halfpixel.xy * p.w, p.zw);\n";
    return s + sBody + "}\n";
}

}  // namespace D3D9::GL
