// The HLSL compiler over glslang: profiles, defines, the caller's include
// handler, the error text and the microcode buffer.
#include "platform/base/plt_log.h"
#include "platform/base/plt_regular_file.h"
#include "platform/d3dx9/d3dx9_internal.h"

// Debian's glslang is built with its HLSL front end; its headers show the
// HLSL-only settings (the semantics kept in the module) only when told so.
#ifndef ENABLE_HLSL
#define ENABLE_HLSL 1
#endif
#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <sstream>
#include <vector>

namespace D3DX9 {
namespace {

// ---- profiles ----
struct Profile {
    std::string_view m_sName;
    EShLanguage m_eStage;
};

constexpr Profile kProfiles[] = {
    {"vs_1_1", EShLangVertex},   {"vs_2_0", EShLangVertex},   {"vs_2_a", EShLangVertex},
    {"vs_2_sw", EShLangVertex},  {"vs_3_0", EShLangVertex},   {"vs_3_sw", EShLangVertex},
    {"ps_1_1", EShLangFragment}, {"ps_1_2", EShLangFragment}, {"ps_1_3", EShLangFragment},
    {"ps_1_4", EShLangFragment}, {"ps_2_0", EShLangFragment}, {"ps_2_a", EShLangFragment},
    {"ps_2_b", EShLangFragment}, {"ps_2_sw", EShLangFragment}, {"ps_3_0", EShLangFragment},
    {"ps_3_sw", EShLangFragment},
};

const Profile* FindProfile(const char* pszProfile)
{
    for (const Profile& st : kProfiles)
        if (st.m_sName == pszProfile)
            return &st;
    return nullptr;
}

// ---- the error table ----
// The error numbers of the text: glslang's messages that have a number of
// their own, every other error being X3000.
struct ErrorNumber {
    std::string_view m_sGlslangText;  // part of glslang's message
    u32 m_ulNumber;
};
constexpr u32 kCannotOpen = 1507;
constexpr u32 kOtherError = 3000;
constexpr ErrorNumber kErrorNumbers[] = {
    {"Could not process include directive", kCannotOpen},
};

std::string ErrorLine(const std::string& sFile, s32 lLine, u32 ulNumber, const std::string& sMessage)
{
    // Appended piece by piece: GCC 12 reads the inlined concatenation of a
    // literal and a temporary as an overlapping copy (-Wrestrict) that is none.
    std::string s = sFile;
    if (lLine >= 0) {
        s += '(';
        s += std::to_string(lLine);
        s += ')';
    }
    s += ": error X";
    s += std::to_string(ulNumber);
    s += ": ";
    s += sMessage;
    s += '\n';
    return s;
}

std::string Trimmed(const std::string& s)
{
    std::size_t ulEnd = s.size();
    while (ulEnd > 0 && std::isspace(static_cast<unsigned char>(s[ulEnd - 1])))
        --ulEnd;
    return s.substr(0, ulEnd);
}

// Where "name:line: " ends in a glslang location, and its parts; false
// when the text holds none.
bool SplitLocation(const std::string& s, std::string* psName, s32* plLine, std::string* psRest)
{
    for (std::size_t i = s.find(':'); i != std::string::npos; i = s.find(':', i + 1)) {
        std::size_t j = i + 1;
        while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j])))
            ++j;
        if (j > i + 1 && j + 1 < s.size() && s[j] == ':' && s[j + 1] == ' ' && j - i < 10) {
            *psName = s.substr(0, i);
            *plLine = std::stoi(s.substr(i + 1, j - i - 1));
            *psRest = s.substr(j + 2);
            return true;
        }
    }
    return false;
}

// glslang's log as our error lines: "ERROR: name:line: message" gives
// "name(line): error X<n>: message"; "name(line): error at column c, HLSL
// parsing failed." a syntax error at that column; warnings and the closing
// count are left out.
std::string ErrorText(const std::string& sLog, const std::string& sName)
{
    constexpr std::string_view kError = "ERROR: ";
    constexpr std::string_view kColumn = "): error at column ";
    constexpr std::string_view kHeader = "header name: ";
    std::string sText;
    std::istringstream oLog(sLog);
    std::string sLine;
    while (std::getline(oLog, sLine)) {
        sLine = Trimmed(sLine);
        std::string sFile, sMessage;
        s32 lLine = 0;
        if (sLine.rfind(kError, 0) == 0) {
            const std::string sRest = sLine.substr(kError.size());
            if (!SplitLocation(sRest, &sFile, &lLine, &sMessage)) {
                if (sRest.find(" compilation errors.") == std::string::npos)
                    sText += ErrorLine(sName, -1, kOtherError, sRest);
                continue;
            }
            u32 ulNumber = kOtherError;
            for (const ErrorNumber& st : kErrorNumbers)
                if (sMessage.find(st.m_sGlslangText) != std::string::npos)
                    ulNumber = st.m_ulNumber;
            const std::size_t ulHeader = sMessage.find(kHeader);
            if (ulNumber == kCannotOpen && ulHeader != std::string::npos)
                sMessage = "failed to open source file: '" + sMessage.substr(ulHeader + kHeader.size()) + "'";
            sText += ErrorLine(sFile, lLine, ulNumber, Trimmed(sMessage));
            continue;
        }
        const std::size_t ulColumn = sLine.find(kColumn);
        const std::size_t ulOpen = ulColumn == std::string::npos ? ulColumn : sLine.rfind('(', ulColumn);
        if (ulOpen != std::string::npos && ulOpen + 1 < ulColumn) {
            const std::string sNumber = sLine.substr(ulOpen + 1, ulColumn - ulOpen - 1);
            if (sNumber.size() < 10 && std::all_of(sNumber.begin(), sNumber.end(), [](char c) {
                    return std::isdigit(static_cast<unsigned char>(c));
                })) {
                const std::size_t ulAfter = ulColumn + kColumn.size();
                const std::string sAt = sLine.substr(ulAfter, sLine.find(',', ulAfter) - ulAfter);
                sText += ErrorLine(sLine.substr(0, ulOpen), std::stoi(sNumber), kOtherError,
                                   "syntax error at column " + sAt);
            }
        }
    }
    return sText;
}

// ---- defines ----
bool IsName(const char* psz)
{
    if (!psz || !(std::isalpha(static_cast<unsigned char>(*psz)) || *psz == '_'))
        return false;
    for (; *psz; ++psz)
        if (!std::isalnum(static_cast<unsigned char>(*psz)) && *psz != '_')
            return false;
    return true;
}

// The defines as lines in front of the text (glslang counts the text's lines
// from 1 all the same); false for a define that is no name, or whose value
// would run onto another line.
bool Preamble(const D3DXMACRO* pDefines, DWORD ulFlags, std::string* psPreamble)
{
    if (ulFlags & D3DXSHADER_PACKMATRIX_ROWMAJOR)
        *psPreamble += "#pragma pack_matrix(row_major)\n";
    for (const D3DXMACRO* p = pDefines; p && (p->Name || p->Definition); ++p) {
        if (!IsName(p->Name))
            return false;
        const std::string_view sValue = p->Definition ? p->Definition : "";
        if (sValue.find_first_of("\r\n") != std::string_view::npos)
            return false;
        *psPreamble += "#define " + std::string(p->Name) + " " + std::string(sValue) + "\n";
    }
    return true;
}

// ---- includes ----
// Hands glslang's include requests to the caller's handler, rewriting what
// it gives; each text goes back to the handler's Close once glslang is done
// with it.
class Includer final : public glslang::TShader::Includer {
public:
    Includer(ID3DXInclude* pHandler, std::string sTopName, const void* pTopText)
        : m_pHandler(pHandler), m_sTopName(std::move(sTopName)), m_pTopText(pTopText)
    {
    }
    Includer(const Includer&) = delete;
    Includer& operator=(const Includer&) = delete;
    ~Includer() override
    {
        // Texts glslang never gave back (a parse that stopped early).
        for (Opened* p : m_apOpen) {
            m_pHandler->Close(p->m_pData);
            delete p;
        }
    }

    IncludeResult* includeLocal(const char* pszName, const char* pszIncluder, size_t) override
    {
        IncludeResult* p = Open(D3DXINC_LOCAL, pszName, pszIncluder);
        // glslang tries a failed "name" again as <name>: the handler has
        // already answered for this include.
        m_sRefusedLocal = p ? std::string() : std::string(pszName) + '\n' + pszIncluder;
        return p;
    }

    IncludeResult* includeSystem(const char* pszName, const char* pszIncluder, size_t) override
    {
        if (!m_sRefusedLocal.empty() && m_sRefusedLocal == std::string(pszName) + '\n' + pszIncluder) {
            m_sRefusedLocal.clear();
            return nullptr;
        }
        return Open(D3DXINC_SYSTEM, pszName, pszIncluder);
    }

    void releaseInclude(IncludeResult* pResult) override
    {
        if (!pResult)
            return;
        auto* p = static_cast<Opened*>(pResult->userData);
        m_apOpen.erase(p);
        m_pHandler->Close(p->m_pData);
        delete p;
        delete pResult;
    }

private:
    struct Opened {
        const void* m_pData;  // what the handler gave, for Close
        std::string m_sText;  // rewritten, for glslang
    };

    IncludeResult* Open(D3DXINCLUDE_TYPE eType, const char* pszName, const char* pszIncluder)
    {
        if (!m_pHandler)
            return nullptr;
        const void* pParent = m_pTopText;
        if (m_sTopName != pszIncluder) {
            const auto it = m_mParents.find(pszIncluder);
            pParent = it != m_mParents.end() ? it->second : nullptr;
        }
        const void* pData = nullptr;
        UINT ulBytes = 0;
        if (FAILED(m_pHandler->Open(eType, pszName, pParent, &pData, &ulBytes)))
            return nullptr;
        if (!pData && ulBytes) {
            m_pHandler->Close(pData);
            return nullptr;
        }
        auto* p = new Opened{pData, RewriteForGlslang(
                                        std::string_view(static_cast<const char*>(pData), pData ? ulBytes : 0))};
        m_apOpen.insert(p);
        m_mParents[pszName] = pData;
        return new IncludeResult(pszName, p->m_sText.data(), p->m_sText.size(), p);
    }

    ID3DXInclude* m_pHandler;
    std::string m_sTopName;
    const void* m_pTopText;
    std::map<std::string, const void*> m_mParents;  // by name, for the includes they make
    std::set<Opened*> m_apOpen;
    std::string m_sRefusedLocal;
};

// ---- the compile ----
struct Result {
    bool m_bCompiled = false;
    std::vector<u32> m_aulCode;
    std::string m_sErrors;
};

std::mutex& CompilerLock()
{
    // glslang's process-wide tables are set up once; compiles take turns.
    static std::mutex s_oLock;
    return s_oLock;
}

// One compile, under the compiler's lock, once glslang is set up.
Result CompileLocked(std::string_view sText, const std::string& sName, const std::string& sPreamble,
                     ID3DXInclude* pInclude, const char* pszEntry, EShLanguage eStage)
{
    Result st;
    const std::string sRewritten = RewriteForGlslang(sText);
    const char* pszText = sRewritten.c_str();
    const int lLength = static_cast<int>(sRewritten.size());
    const char* pszName = sName.c_str();

    Includer oIncluder(pInclude, sName, sText.data());
    glslang::TShader oShader(eStage);
    oShader.setStringsWithLengthsAndNames(&pszText, &lLength, &pszName, 1);
    oShader.setPreamble(sPreamble.c_str());
    oShader.setEntryPoint(pszEntry);
    oShader.setEnvInput(glslang::EShSourceHlsl, eStage, glslang::EShClientVulkan, 100);
    oShader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_0);
    oShader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
    // Keep the HLSL semantics in the module: the device binds vertex inputs
    // and links the stages by them.
    oShader.setEnvTargetHlslFunctionality1();
    const auto eMessages = static_cast<EShMessages>(EShMsgSpvRules | EShMsgVulkanRules | EShMsgReadHlsl |
                                                    EShMsgHlslDX9Compatible);
    if (!oShader.parse(GetDefaultResources(), 100, false, eMessages, oIncluder)) {
        st.m_sErrors = ErrorText(oShader.getInfoLog(), sName);
        if (st.m_sErrors.empty())
            st.m_sErrors = ErrorLine(sName, -1, kOtherError, "compilation failed");
        return st;
    }

    glslang::TProgram oProgram;
    oProgram.addShader(&oShader);
    const bool bLinked = oProgram.link(eMessages);
    const std::string sLinkLog = oProgram.getInfoLog();
    // glslang only warns when the entry point is missing; a compiler of
    // shaders must fail.
    if (!bLinked || sLinkLog.find("Entry point not found") != std::string::npos) {
        st.m_sErrors = bLinked ? ErrorLine(sName, -1, kOtherError,
                                           std::string("entry point '") + pszEntry + "' not found")
                               : ErrorText(sLinkLog, sName);
        if (st.m_sErrors.empty())
            st.m_sErrors = ErrorLine(sName, -1, kOtherError, "link failed");
        return st;
    }

    glslang::SpvOptions stOptions;
    stOptions.disableOptimizer = false;  // HLSL needs glslang's legalisation passes
    spv::SpvBuildLogger oLogger;
    std::vector<unsigned int> aulWords;
    glslang::GlslangToSpv(*oProgram.getIntermediate(eStage), aulWords, &oLogger, &stOptions);
    if (aulWords.empty()) {
        st.m_sErrors = ErrorLine(sName, -1, kOtherError, "no code was generated: " + oLogger.getAllMessages());
        return st;
    }
    st.m_aulCode.assign(aulWords.begin(), aulWords.end());
    st.m_aulCode.push_back(D3DSHADER_END);
    st.m_bCompiled = true;
    return st;
}

// glslang makes its process-wide tables (its keywords, the built-in symbols
// of each stage) on first use and cannot be unwound out of that: memory that
// runs out there leaves tables that crash a later compile. They are made once
// for both stages before the first compile; memory running out while they
// are made leaves a compiler that answers every compile with out of memory.
enum class Setup { NotYet, Ready, Broken };

bool bSetUp()
{
    static Setup s_eSetup = Setup::NotYet;
    if (s_eSetup == Setup::NotYet) {
        try {
            s_eSetup = glslang::InitializeProcess() ? Setup::Ready : Setup::Broken;
            const std::string sName = "setup";
            if (s_eSetup == Setup::Ready) {
                CompileLocked("float4 main(float4 v : POSITION) : POSITION { return v; }", sName, std::string(),
                              nullptr, "main", EShLangVertex);
                CompileLocked("float4 main(float4 v : TEXCOORD0) : COLOR0 { return v; }", sName, std::string(),
                              nullptr, "main", EShLangFragment);
            }
        } catch (const std::bad_alloc&) {
            s_eSetup = Setup::Broken;
        }
        if (s_eSetup == Setup::Broken)
            PLT_fn_vLogF(PLT_C_ulLogError, "D3DX: the shader compiler could not set itself up: no shader compiles\n");
    }
    return s_eSetup == Setup::Ready;
}

Result CompileText(std::string_view sText, const std::string& sName, const std::string& sPreamble,
                   ID3DXInclude* pInclude, const char* pszEntry, EShLanguage eStage)
{
    std::lock_guard<std::mutex> oGuard(CompilerLock());
    if (!bSetUp())
        throw std::bad_alloc();
    return CompileLocked(sText, sName, sPreamble, pInclude, pszEntry, eStage);
}

HRESULT Compile(std::string_view sText, const std::string& sName, const D3DXMACRO* pDefines, ID3DXInclude* pInclude,
                const char* pszEntry, const char* pszProfile, DWORD ulFlags, bool bOpened, ID3DXBuffer** ppShader,
                ID3DXBuffer** ppErrorMsgs, ID3DXConstantTable** ppConstantTable)
{
    if (ppErrorMsgs)
        *ppErrorMsgs = nullptr;
    if (ppShader)
        *ppShader = nullptr;
    if (ppConstantTable) {
        *ppConstantTable = nullptr;
        return D3DERR_NOTAVAILABLE;
    }
    if (!pszEntry || !pszProfile || !ppShader)
        return D3DERR_INVALIDCALL;
    std::string sPreamble;
    if (!Preamble(pDefines, ulFlags, &sPreamble))
        return D3DERR_INVALIDCALL;

    Result st;
    const Profile* pstProfile = FindProfile(pszProfile);
    if (!bOpened)
        st.m_sErrors = ErrorLine(sName, -1, kCannotOpen, "failed to open source file: '" + sName + "'");
    else if (!pstProfile)
        st.m_sErrors = ErrorLine(sName, -1, kOtherError, std::string("invalid profile '") + pszProfile + "'");
    else
        st = CompileText(sText, sName, sPreamble, pInclude, pszEntry, pstProfile->m_eStage);

    if (!st.m_bCompiled) {
        // The text with its terminating zero, as callers read it.
        if (ppErrorMsgs)
            *ppErrorMsgs = NewBuffer(st.m_sErrors.c_str(), static_cast<DWORD>(st.m_sErrors.size() + 1));
        return E_FAIL;
    }
    *ppShader = NewBuffer(st.m_aulCode.data(), static_cast<DWORD>(st.m_aulCode.size() * sizeof(u32)));
    return *ppShader ? D3D_OK : E_OUTOFMEMORY;
}

// The compiler and the text it works on live in standard containers: memory
// that runs out inside them is this interface's out-of-memory answer, with
// nothing handed out, as a failed compile is (the callers have their
// fallbacks for both).
template <class F>
HRESULT OutOfMemoryAnswered(ID3DXBuffer** ppShader, ID3DXBuffer** ppErrorMsgs, F&& fnCompile)
{
    try {
        return fnCompile();
    } catch (const std::bad_alloc&) {
        if (ppShader && *ppShader) {
            (*ppShader)->Release();
            *ppShader = nullptr;
        }
        if (ppErrorMsgs && *ppErrorMsgs) {
            (*ppErrorMsgs)->Release();
            *ppErrorMsgs = nullptr;
        }
        return E_OUTOFMEMORY;
    }
}

}  // namespace
}  // namespace D3DX9

HRESULT D3DXCompileShader(const char* pSrcData, UINT SrcDataLen, const D3DXMACRO* pDefines, ID3DXInclude* pInclude,
                          const char* pFunctionName, const char* pProfile, DWORD Flags, ID3DXBuffer** ppShader,
                          ID3DXBuffer** ppErrorMsgs, ID3DXConstantTable** ppConstantTable)
{
    if (!pSrcData) {
        if (ppShader)
            *ppShader = nullptr;
        if (ppErrorMsgs)
            *ppErrorMsgs = nullptr;
        return D3DERR_INVALIDCALL;
    }
    // A length that counts the text's terminating zero reads the same text.
    std::string_view sText(pSrcData, SrcDataLen);
    while (!sText.empty() && sText.back() == '\0')
        sText.remove_suffix(1);
    return D3DX9::OutOfMemoryAnswered(ppShader, ppErrorMsgs, [&] {
        return D3DX9::Compile(sText, "memory", pDefines, pInclude, pFunctionName, pProfile, Flags, true, ppShader,
                              ppErrorMsgs, ppConstantTable);
    });
}

HRESULT D3DXCompileShaderFromFileA(const char* pSrcFile, const D3DXMACRO* pDefines, ID3DXInclude* pInclude,
                                   const char* pFunctionName, const char* pProfile, DWORD Flags,
                                   ID3DXBuffer** ppShader, ID3DXBuffer** ppErrorMsgs,
                                   ID3DXConstantTable** ppConstantTable)
{
    if (!pSrcFile) {
        if (ppShader)
            *ppShader = nullptr;
        if (ppErrorMsgs)
            *ppErrorMsgs = nullptr;
        return D3DERR_INVALIDCALL;
    }
    if (ppShader)
        *ppShader = nullptr;
    if (ppErrorMsgs)
        *ppErrorMsgs = nullptr;
    return D3DX9::OutOfMemoryAnswered(ppShader, ppErrorMsgs, [&] {
        // Windows names separate folders with backslashes.
        std::string sPath = pSrcFile;
        for (char& c : sPath)
            if (c == '\\')
                c = '/';
        std::string sText;
        bool bOpened = false;
        if (pInclude) {
            // As the Windows compiler does, a caller's include handler opens the
            // file itself too, so that the sources it serves compile by name.
            const void* pData = nullptr;
            UINT ulBytes = 0;
            if (SUCCEEDED(pInclude->Open(D3DXINC_LOCAL, pSrcFile, nullptr, &pData, &ulBytes)) && pData) {
                try {
                    sText.assign(static_cast<const char*>(pData), ulBytes);
                } catch (const std::bad_alloc&) {
                    pInclude->Close(pData);
                    throw;
                }
                while (!sText.empty() && sText.back() == '\0')
                    sText.pop_back();
                bOpened = true;
                pInclude->Close(pData);
            }
        } else if (std::unique_ptr<std::FILE, int (*)(std::FILE*)> pFile{PLT_fn_pOpenRegularStream(sPath.c_str(), "rb"), &std::fclose};
                   pFile) {
            char acChunk[4096];
            std::size_t ulRead;
            while ((ulRead = std::fread(acChunk, 1, sizeof acChunk, pFile.get())) > 0)
                sText.append(acChunk, ulRead);
            bOpened = !std::ferror(pFile.get());
        }
        return D3DX9::Compile(sText, pSrcFile, pDefines, pInclude, pFunctionName, pProfile, Flags, bOpened, ppShader,
                              ppErrorMsgs, ppConstantTable);
    });
}
