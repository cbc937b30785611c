// The shader assembler: the instruction subset of the renderer's stored
// pixel-shader programs, translated to the equivalent HLSL and compiled
// through the same glslang path as every other shader. This is the one place
// that says what the assembler accepts and how each construct translates.
//
// Accepted, one instruction a line ("//" and ";" start a comment, blank
// lines and tabs are ignored):
//   ps_1_1, ps_3_0            the version, first; sets the profile
//   def cN, a, b, c, d        cN becomes a constant of these four values
//   dcl_texcoord[n] vN[.mask] vN is the input of semantic TEXCOORDn (ps_3_0)
//   dcl_2d sN                 sN is a 2D sampler (ps_3_0)
//   texld d, coord, sN        d = tex2D(sN, coord.xy) (ps_3_0)
//   mov d, a                  d = a
//   add d, a, b               d = a + b
//   mul d, a, b               d = a * b
//   mad d, a, b, c            d = a * b + c
//   max d, a, b               d = max(a, b)
//   lrp d, a, b, c            d = lerp(c, b, a), i.e. a * (b - c) + c
// Registers: cN (a constant the application sets, unless a def gave it),
// rN (temporaries, 0 until written), vN (inputs: in ps_1_1 v0 and v1 are the
// diffuse and specular colours COLOR0 and COLOR1; in ps_3_0 what dcl_texcoord
// declared), sN (samplers), oC0 (the ps_3_0 colour output; ps_1_1 writes its
// colour to r0). Sources take a negation "-" and a swizzle of 1 to 4 of
// xyzw or rgba (fewer than four repeat the last); destinations a write mask.
// Anything else (another opcode, modifier or register) is an "error X"
// diagnostic and no shader: a program the assembler does not understand must
// not become a shader that draws something else. The stored programs use
// no preprocessor: defines and the include handler are not used.
#include "platform/d3dx9/d3dx9_internal.h"

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace D3DX9 {
namespace {

constexpr u32 kUnknownInstruction = 2000;
constexpr u32 kBadOperand = 2001;
constexpr u32 kNoVersion = 2002;

struct Operand {
    char m_cFile = 0;  // 'c', 'r', 'v', 's', 'o'
    u32 m_ulIndex = 0;
    bool m_bNegate = false;
    std::string m_sSwizzle;  // four of xyzw for sources; the mask for destinations
};

struct Program {
    std::string m_sProfile;
    bool m_bVersion1 = false;
    std::map<u32, std::string> m_mDefs;       // cN -> "float4(...)"
    std::map<u32, u32> m_mTexcoordInputs;      // vN -> semantic index
    std::set<u32> m_aulSamplers;
    std::set<u32> m_aulConstants;
    std::set<u32> m_aulTemps;
    std::set<u32> m_aulInputs;
    std::vector<std::string> m_asBody;
};

std::string Trim(const std::string& s)
{
    std::size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b])))
        ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1])))
        --e;
    return s.substr(b, e - b);
}

std::vector<std::string> SplitOperands(const std::string& s)
{
    std::vector<std::string> a;
    std::string sPart;
    std::istringstream o(s);
    while (std::getline(o, sPart, ','))
        a.push_back(Trim(sPart));
    return a;
}

// "xy" -> "xy", "rgba" -> "xyzw"; false for any other letter or length.
bool Components(const std::string& s, std::string* psOut)
{
    if (s.empty() || s.size() > 4)
        return false;
    psOut->clear();
    for (char c : s) {
        switch (c) {
        case 'x': case 'r': *psOut += 'x'; break;
        case 'y': case 'g': *psOut += 'y'; break;
        case 'z': case 'b': *psOut += 'z'; break;
        case 'w': case 'a': *psOut += 'w'; break;
        default: return false;
        }
    }
    return true;
}

bool ParseRegister(const std::string& s, Operand* pst)
{
    if (s == "oC0") {
        pst->m_cFile = 'o';
        pst->m_ulIndex = 0;
        return true;
    }
    if (s.size() < 2 || s.size() > 4 || std::string("crvs").find(s[0]) == std::string::npos)
        return false;
    for (std::size_t i = 1; i < s.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(s[i])))
            return false;
    pst->m_cFile = s[0];
    pst->m_ulIndex = static_cast<u32>(std::stoul(s.substr(1)));
    return pst->m_ulIndex < 256;
}

bool ParseSource(const std::string& sText, Operand* pst)
{
    std::string s = sText;
    if (!s.empty() && s[0] == '-') {
        pst->m_bNegate = true;
        s = Trim(s.substr(1));
    }
    const std::size_t ulDot = s.find('.');
    std::string sSwizzle = "xyzw";
    if (ulDot != std::string::npos) {
        if (!Components(s.substr(ulDot + 1), &sSwizzle))
            return false;
        while (sSwizzle.size() < 4)
            sSwizzle += sSwizzle.back();
        s = s.substr(0, ulDot);
    }
    pst->m_sSwizzle = sSwizzle;
    return ParseRegister(s, pst) && pst->m_cFile != 'o' && pst->m_cFile != 's';
}

bool ParseDestination(const std::string& sText, Operand* pst)
{
    std::string s = sText;
    const std::size_t ulDot = s.find('.');
    std::string sMask = "xyzw";
    if (ulDot != std::string::npos) {
        if (!Components(s.substr(ulDot + 1), &sMask))
            return false;
        // A write mask names components once and in order.
        const std::string_view sOrder = "xyzw";
        for (std::size_t i = 1; i < sMask.size(); ++i)
            if (sOrder.find(sMask[i]) <= sOrder.find(sMask[i - 1]))
                return false;
        s = s.substr(0, ulDot);
    }
    pst->m_sSwizzle = sMask;
    return ParseRegister(s, pst) && (pst->m_cFile == 'r' || pst->m_cFile == 'o');
}

std::string Name(const Operand& st)
{
    if (st.m_cFile == 'o')
        return "oC0";
    return std::string(1, st.m_cFile) + std::to_string(st.m_ulIndex);
}

class Translator {
public:
    bool Line(const std::string& sRaw, u32 ulLine)
    {
        m_ulLine = ulLine;
        std::string s = sRaw;
        for (const char* pszComment : {"//", ";"})
            if (const std::size_t ul = s.find(pszComment); ul != std::string::npos)
                s = s.substr(0, ul);
        s = Trim(s);
        if (s.empty())
            return true;
        std::size_t ulSpace = 0;
        while (ulSpace < s.size() && !std::isspace(static_cast<unsigned char>(s[ulSpace])))
            ++ulSpace;
        const std::string sOpcode = s.substr(0, ulSpace);
        const std::vector<std::string> asArgs = SplitOperands(Trim(s.substr(ulSpace)));
        if (m_st.m_sProfile.empty()) {
            if (sOpcode == "ps_1_1" || sOpcode == "ps_3_0") {
                m_st.m_sProfile = sOpcode;
                m_st.m_bVersion1 = sOpcode == "ps_1_1";
                return true;
            }
            return Fail(kNoVersion, "the program must start with its version (ps_1_1 or ps_3_0), not '" + sOpcode + "'");
        }
        if (sOpcode == "def")
            return Def(asArgs);
        if (sOpcode.rfind("dcl_texcoord", 0) == 0)
            return DclTexcoord(sOpcode, asArgs);
        if (sOpcode == "dcl_2d")
            return Dcl2d(asArgs);
        struct Arith {
            const char* m_pszOpcode;
            u32 m_ulSources;
        };
        static const Arith kArith[] = {{"mov", 1}, {"add", 2}, {"mul", 2}, {"mad", 3}, {"max", 2}, {"lrp", 3},
                                       {"texld", 2}};
        for (const Arith& st : kArith)
            if (sOpcode == st.m_pszOpcode && !(sOpcode == "texld" && m_st.m_bVersion1))
                return Instruction(sOpcode, asArgs, st.m_ulSources);
        return Fail(kUnknownInstruction, "unknown instruction '" + sOpcode + "'");
    }

    const Program& Result() const { return m_st; }
    const std::string& Errors() const { return m_sErrors; }

private:
    bool Fail(u32 ulNumber, const std::string& sMessage)
    {
        m_sErrors += "memory(" + std::to_string(m_ulLine) + "): error X" + std::to_string(ulNumber) + ": " + sMessage +
                     "\n";
        return false;
    }

    bool Def(const std::vector<std::string>& a)
    {
        Operand st;
        if (a.size() != 5 || !ParseRegister(a[0], &st) || st.m_cFile != 'c')
            return Fail(kBadOperand, "def takes a constant register and four numbers");
        std::string sValue = "float4(";
        for (u32 i = 1; i < 5; ++i) {
            char* pEnd = nullptr;
            std::strtof(a[i].c_str(), &pEnd);
            if (a[i].empty() || *pEnd)
                return Fail(kBadOperand, "'" + a[i] + "' is not a number");
            sValue += a[i] + (i < 4 ? ", " : ")");
        }
        m_st.m_mDefs[st.m_ulIndex] = sValue;
        return true;
    }

    bool DclTexcoord(const std::string& sOpcode, const std::vector<std::string>& a)
    {
        const std::string sIndex = sOpcode.substr(std::string("dcl_texcoord").size());
        Operand st;
        std::string sRegister = a.empty() ? "" : a[0].substr(0, a[0].find('.'));
        if (m_st.m_bVersion1 || a.size() != 1 || !ParseRegister(sRegister, &st) || st.m_cFile != 'v' ||
            (!sIndex.empty() && (sIndex.size() > 1 || !std::isdigit(static_cast<unsigned char>(sIndex[0])))))
            return Fail(kBadOperand, "dcl_texcoord takes one input register (ps_3_0)");
        m_st.m_mTexcoordInputs[st.m_ulIndex] = sIndex.empty() ? 0 : static_cast<u32>(sIndex[0] - '0');
        return true;
    }

    bool Dcl2d(const std::vector<std::string>& a)
    {
        Operand st;
        if (m_st.m_bVersion1 || a.size() != 1 || !ParseRegister(a[0], &st) || st.m_cFile != 's')
            return Fail(kBadOperand, "dcl_2d takes one sampler register (ps_3_0)");
        m_st.m_aulSamplers.insert(st.m_ulIndex);
        return true;
    }

    bool Use(const Operand& st)
    {
        switch (st.m_cFile) {
        case 'c':
            if (!m_st.m_mDefs.count(st.m_ulIndex))
                m_st.m_aulConstants.insert(st.m_ulIndex);
            return true;
        case 'r':
            m_st.m_aulTemps.insert(st.m_ulIndex);
            return true;
        case 'v':
            if (m_st.m_bVersion1 ? st.m_ulIndex > 1 : !m_st.m_mTexcoordInputs.count(st.m_ulIndex))
                return Fail(kBadOperand, "input register v" + std::to_string(st.m_ulIndex) + " is not declared");
            m_st.m_aulInputs.insert(st.m_ulIndex);
            return true;
        case 'o':
            if (m_st.m_bVersion1)
                return Fail(kBadOperand, "oC0 is a ps_3_0 register; ps_1_1 writes its colour to r0");
            return true;
        default:
            return true;
        }
    }

    std::string Source(const Operand& st)
    {
        return std::string(st.m_bNegate ? "(-" : "(") + Name(st) + "." + st.m_sSwizzle + ")";
    }

    bool Instruction(const std::string& sOpcode, const std::vector<std::string>& a, u32 ulSources)
    {
        if (a.size() != ulSources + 1)
            return Fail(kBadOperand, sOpcode + " takes " + std::to_string(ulSources + 1) + " operands");
        Operand stDest;
        if (!ParseDestination(a[0], &stDest))
            return Fail(kBadOperand, "'" + a[0] + "' is not a destination register");
        std::vector<Operand> astSources(ulSources);
        std::string sSampler;
        for (u32 i = 0; i < ulSources; ++i) {
            if (sOpcode == "texld" && i == 1) {
                Operand stSampler;
                if (!ParseRegister(a[2], &stSampler) || stSampler.m_cFile != 's' ||
                    (!m_st.m_bVersion1 && !m_st.m_aulSamplers.count(stSampler.m_ulIndex)))
                    return Fail(kBadOperand, "'" + a[2] + "' is not a declared sampler");
                m_st.m_aulSamplers.insert(stSampler.m_ulIndex);
                sSampler = Name(stSampler);
                continue;
            }
            if (!ParseSource(a[i + 1], &astSources[i]))
                return Fail(kBadOperand, "'" + a[i + 1] + "' is not a source register");
            if (!Use(astSources[i]))
                return false;
        }
        if (!Use(stDest))
            return false;
        std::string sValue;
        if (sOpcode == "mov")
            sValue = Source(astSources[0]);
        else if (sOpcode == "add")
            sValue = Source(astSources[0]) + " + " + Source(astSources[1]);
        else if (sOpcode == "mul")
            sValue = Source(astSources[0]) + " * " + Source(astSources[1]);
        else if (sOpcode == "mad")
            sValue = Source(astSources[0]) + " * " + Source(astSources[1]) + " + " + Source(astSources[2]);
        else if (sOpcode == "max")
            sValue = "max(" + Source(astSources[0]) + ", " + Source(astSources[1]) + ")";
        else if (sOpcode == "lrp")
            sValue = "lerp(" + Source(astSources[2]) + ", " + Source(astSources[1]) + ", " + Source(astSources[0]) + ")";
        else
            sValue = "tex2D(" + sSampler + ", " + Source(astSources[0]) + ".xy)";
        m_st.m_asBody.push_back("    " + Name(stDest) + "." + stDest.m_sSwizzle + " = (" + sValue + ")." +
                                stDest.m_sSwizzle + ";");
        return true;
    }

    Program m_st;
    std::string m_sErrors;
    u32 m_ulLine = 0;
};

std::string Hlsl(const Program& st)
{
    std::string s = "// translated from " + st.m_sProfile + " assembly\n";
    for (u32 n : st.m_aulSamplers)
        s += "sampler2D s" + std::to_string(n) + " : register(s" + std::to_string(n) + ");\n";
    for (u32 n : st.m_aulConstants)
        s += "float4 c" + std::to_string(n) + " : register(c" + std::to_string(n) + ");\n";
    for (const auto& [n, sValue] : st.m_mDefs)
        s += "static const float4 c" + std::to_string(n) + " = " + sValue + ";\n";
    if (st.m_aulInputs.empty()) {
        s += "float4 main() : COLOR0\n{\n";
    } else {
        s += "struct PS_INPUT {\n";
        for (u32 n : st.m_aulInputs) {
            const std::string sSemantic = st.m_bVersion1 ? "COLOR" + std::to_string(n)
                                                         : "TEXCOORD" + std::to_string(st.m_mTexcoordInputs.at(n));
            s += "    float4 v" + std::to_string(n) + " : " + sSemantic + ";\n";
        }
        s += "};\nfloat4 main(PS_INPUT i) : COLOR0\n{\n";
    }
    for (u32 n : st.m_aulInputs)
        s += "    float4 v" + std::to_string(n) + " = i.v" + std::to_string(n) + ";\n";
    for (u32 n : st.m_aulTemps)
        s += "    float4 r" + std::to_string(n) + " = float4(0, 0, 0, 0);\n";
    if (!st.m_bVersion1)
        s += "    float4 oC0 = float4(0, 0, 0, 0);\n";
    for (const std::string& sLine : st.m_asBody)
        s += sLine + "\n";
    s += st.m_bVersion1 ? "    return r0;\n}\n" : "    return oC0;\n}\n";
    return s;
}

}  // namespace

bool TranslateAssembly(std::string_view sText, std::string* psHlsl, std::string* psProfile, std::string* psErrors)
{
    Translator o;
    std::istringstream oLines{std::string(sText)};
    std::string sLine;
    u32 ulLine = 0;
    bool bOk = true;
    while (std::getline(oLines, sLine))
        bOk = o.Line(sLine, ++ulLine) && bOk;
    if (bOk && o.Result().m_sProfile.empty()) {
        *psErrors = "memory: error X" + std::to_string(kNoVersion) + ": the program has no version line\n";
        return false;
    }
    if (!bOk) {
        *psErrors = o.Errors();
        return false;
    }
    // ps_1_1 writes r0 as its colour: a program that never does is no shader.
    if (o.Result().m_bVersion1 && !o.Result().m_aulTemps.count(0)) {
        *psErrors = "memory: error X" + std::to_string(kBadOperand) + ": a ps_1_1 program must write r0\n";
        return false;
    }
    *psHlsl = Hlsl(o.Result());
    *psProfile = o.Result().m_sProfile;
    return true;
}

}  // namespace D3DX9

namespace {
std::atomic<bool> s_bRefuseAssembly{false};
}  // namespace

void D3DX9_fn_vRefuseAssembly(bool bRefuse)
{
    s_bRefuseAssembly = bRefuse;
}

HRESULT D3DXAssembleShader(const char* pSrcData, UINT SrcDataLen, const D3DXMACRO*, ID3DXInclude*,
                           DWORD Flags, ID3DXBuffer** ppShader, ID3DXBuffer** ppErrorMsgs)
{
    if (ppShader)
        *ppShader = nullptr;
    if (ppErrorMsgs)
        *ppErrorMsgs = nullptr;
    if (!pSrcData || !ppShader)
        return D3DERR_INVALIDCALL;
    if (s_bRefuseAssembly) {
        static constexpr char kRefused[] = "memory(1): error X2000: assembly refused";
        if (ppErrorMsgs)
            *ppErrorMsgs = D3DX9::NewBuffer(kRefused, sizeof kRefused);
        return E_FAIL;
    }
    std::string_view sText(pSrcData, SrcDataLen);
    while (!sText.empty() && sText.back() == '\0')
        sText.remove_suffix(1);
    std::string sHlsl, sProfile, sErrors;
    if (!D3DX9::TranslateAssembly(sText, &sHlsl, &sProfile, &sErrors)) {
        if (ppErrorMsgs)
            *ppErrorMsgs = D3DX9::NewBuffer(sErrors.c_str(), static_cast<DWORD>(sErrors.size() + 1));
        return E_FAIL;
    }
    return D3DXCompileShader(sHlsl.data(), static_cast<UINT>(sHlsl.size()), nullptr, nullptr, "main",
                             sProfile.c_str(), Flags, ppShader, ppErrorMsgs, nullptr);
}
