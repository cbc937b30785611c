// The rewrites a DX9 HLSL text goes through before glslang sees it: the one
// place that lists them. Each keeps the text's lines where they are, so that
// error lines still point at the caller's text.
//
// 1. Names that later shader models made keywords are renamed.
//    DX9 HLSL leaves "line", "point", "triangle", "lineadj", "triangleadj",
//    "linear", "centroid", "nointerpolation", "noperspective", "precise",
//    "groupshared", "snorm", "unorm", "globallycoherent", "cbuffer",
//    "tbuffer", "packoffset" and the object types of later models ("Buffer",
//    "Texture2D", "SamplerState", ...) free as names; glslang, which reads
//    every shader model at once, refuses them. Each such name becomes
//    "_dx9_" + name everywhere it appears (directives included, except the
//    directive's own name and the lines of #include, #pragma, #line, #error).
//
// 2. A global "const" without "static" and without initial value loses its
//    "const". In DX9 HLSL every global is a constant the application sets,
//    and "const" only forbids the shader to write it; glslang instead makes
//    such a variable a compile-time constant and sets it to zero, so the
//    shader would read 0 where the application set a value. Globals with an
//    initial value keep their "const" (glslang then folds the initial value,
//    which is what the shader sees unless the application sets it).
#include "platform/d3dx9/d3dx9_internal.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <vector>

namespace D3DX9 {
namespace {

constexpr std::string_view kLaterKeywords[] = {
    "line",          "point",           "triangle",      "lineadj",
    "triangleadj",   "linear",          "centroid",      "nointerpolation",
    "noperspective", "precise",         "groupshared",   "snorm",
    "unorm",         "globallycoherent", "cbuffer",      "tbuffer",
    "packoffset",    "Buffer",          "SamplerState",  "SamplerComparisonState",
    "Texture1D",     "Texture1DArray",  "Texture2D",     "Texture2DArray",
    "Texture2DMS",   "Texture2DMSArray", "Texture3D",    "TextureCube",
    "TextureCubeArray", "RWBuffer",     "RWTexture1D",   "RWTexture1DArray",
    "RWTexture2D",   "RWTexture2DArray", "RWTexture3D",  "StructuredBuffer",
    "RWStructuredBuffer", "ByteAddressBuffer", "RWByteAddressBuffer",
    "AppendStructuredBuffer", "ConsumeStructuredBuffer",
};
constexpr std::string_view kRenamePrefix = "_dx9_";

// Directives whose lines hold no HLSL names.
constexpr std::string_view kOpaqueDirectives[] = {"include", "pragma", "line", "error", "warning"};

enum class Kind : u8 { Name, Punct, Other };

struct Token {
    std::string_view m_sText;
    Kind m_eKind;
    bool m_bDirective;  // on a preprocessor line
};

bool IsNameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Splits the text into names, punctuation and the rest (spaces, comments,
// literals), marking the tokens of preprocessor lines. Lines of the opaque
// directives are one token of their own.
std::vector<Token> Tokenize(std::string_view s)
{
    std::vector<Token> aTokens;
    std::size_t i = 0;
    bool bLineStart = true;   // only spaces since the last line end
    bool bDirective = false;  // inside a preprocessor line
    auto Push = [&](std::size_t ulStart, Kind eKind) {
        aTokens.push_back({s.substr(ulStart, i - ulStart), eKind, bDirective});
    };
    while (i < s.size()) {
        const std::size_t ulStart = i;
        const char c = s[i];
        if (c == '\n') {
            ++i;
            // A backslash before the line end continues a directive.
            const bool bContinued = bDirective && ulStart > 0 && s[ulStart - 1] == '\\';
            Push(ulStart, Kind::Other);
            bDirective = bContinued;
            bLineStart = true;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
            while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\f' || s[i] == '\v'))
                ++i;
            Push(ulStart, Kind::Other);
            continue;
        }
        if (c == '/' && i + 1 < s.size() && s[i + 1] == '/') {
            while (i < s.size() && s[i] != '\n')
                ++i;
            Push(ulStart, Kind::Other);
            continue;
        }
        if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
            const std::size_t ulEnd = s.find("*/", i + 2);
            i = ulEnd == std::string_view::npos ? s.size() : ulEnd + 2;
            Push(ulStart, Kind::Other);
            continue;
        }
        if (c == '"' || c == '\'') {
            ++i;
            while (i < s.size() && s[i] != c && s[i] != '\n')
                i += (s[i] == '\\' && i + 1 < s.size()) ? 2 : 1;
            if (i < s.size() && s[i] == c)
                ++i;
            Push(ulStart, Kind::Other);
            bLineStart = false;
            continue;
        }
        if (c == '#' && bLineStart) {
            // The directive's name stays as it is; opaque directives take
            // their whole line.
            ++i;
            while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
                ++i;
            const std::size_t ulName = i;
            while (i < s.size() && IsNameChar(s[i]))
                ++i;
            const std::string_view sName = s.substr(ulName, i - ulName);
            bDirective = true;
            if (std::find(std::begin(kOpaqueDirectives), std::end(kOpaqueDirectives), sName) !=
                std::end(kOpaqueDirectives)) {
                while (i < s.size() && !(s[i] == '\n' && s[i - 1] != '\\'))
                    ++i;
            }
            Push(ulStart, Kind::Other);
            bLineStart = false;
            continue;
        }
        bLineStart = false;
        if (IsNameStart(c)) {
            while (i < s.size() && IsNameChar(s[i]))
                ++i;
            Push(ulStart, Kind::Name);
            continue;
        }
        if (std::isdigit(static_cast<unsigned char>(c)) ||
            (c == '.' && i + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
            // Numbers with their suffixes and exponents ("1.0e-3f", "0x1Fu").
            while (i < s.size() && (IsNameChar(s[i]) || s[i] == '.' ||
                                    ((s[i] == '+' || s[i] == '-') && (s[i - 1] == 'e' || s[i - 1] == 'E'))))
                ++i;
            Push(ulStart, Kind::Other);
            continue;
        }
        ++i;
        Push(ulStart, Kind::Punct);
    }
    return aTokens;
}

bool IsLaterKeyword(std::string_view sName)
{
    return std::find(std::begin(kLaterKeywords), std::end(kLaterKeywords), sName) != std::end(kLaterKeywords);
}

// Indexes of the global "const" tokens that rewrite 2 drops.
std::vector<std::size_t> UninitialisedGlobalConsts(const std::vector<Token>& aTokens)
{
    std::vector<std::size_t> aulDropped;
    int lDepth = 0;
    std::size_t ulStatement = 0;  // first token of the global statement being read
    for (std::size_t i = 0; i < aTokens.size(); ++i) {
        const Token& t = aTokens[i];
        if (t.m_bDirective || t.m_eKind != Kind::Punct)
            continue;
        const char c = t.m_sText[0];
        if (c == '{' || c == '(' || c == '[') {
            ++lDepth;
            continue;
        }
        if (c == '}' || c == ')' || c == ']') {
            lDepth = std::max(0, lDepth - 1);
            if (c == '}' && lDepth == 0)
                ulStatement = i + 1;  // a function or structure body ended
            continue;
        }
        if (c != ';' || lDepth != 0)
            continue;
        // One global statement, tokens [ulStatement, i): a declaration with
        // "const", without "static", without "=", that is no function.
        std::size_t ulConst = aTokens.size();
        bool bStatic = false;
        bool bInitialised = false;
        bool bFunction = false;
        bool bSemantic = false;  // after ':' come the semantic and register(...)
        int lInner = 0;
        for (std::size_t j = ulStatement; j < i; ++j) {
            const Token& u = aTokens[j];
            if (u.m_bDirective)
                continue;
            if (u.m_eKind == Kind::Name && u.m_sText == "const" && lInner == 0)
                ulConst = j;
            else if (u.m_eKind == Kind::Name && u.m_sText == "static")
                bStatic = true;
            else if (u.m_eKind == Kind::Punct) {
                const char d = u.m_sText[0];
                if (d == '(' || d == '{' || d == '[')
                    ++lInner;
                else if (d == ')' || d == '}' || d == ']')
                    --lInner;
                if (d == ':' && lInner == 0)
                    bSemantic = true;
                if (d == '(' && lInner == 1 && !bSemantic)
                    bFunction = true;
                if (d == '=' && lInner == 0)
                    bInitialised = true;
            }
        }
        if (ulConst < aTokens.size() && !bStatic && !bInitialised && !bFunction)
            aulDropped.push_back(ulConst);
        ulStatement = i + 1;
    }
    return aulDropped;
}

}  // namespace

std::string RewriteForGlslang(std::string_view sText)
{
    const std::vector<Token> aTokens = Tokenize(sText);
    const std::vector<std::size_t> aulDropped = UninitialisedGlobalConsts(aTokens);
    std::string sOut;
    sOut.reserve(sText.size() + 64);
    for (std::size_t i = 0; i < aTokens.size(); ++i) {
        const Token& t = aTokens[i];
        if (std::binary_search(aulDropped.begin(), aulDropped.end(), i)) {
            sOut.append(t.m_sText.size(), ' ');
            continue;
        }
        if (t.m_eKind == Kind::Name && IsLaterKeyword(t.m_sText))
            sOut += kRenamePrefix;
        sOut += t.m_sText;
    }
    return sOut;
}

}  // namespace D3DX9
