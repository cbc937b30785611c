// Reads C++ source as tokens to find the tables a library lets another fill:
// a struct whose every member is a pointer, handed to a function that keeps
// it (its setter, whatever its name), and every place that calls such a
// setter. Comments and literals are left out first, so a setter named only in
// a comment or a string is no call. The wiring map's completeness test runs
// it over the whole tree.
#pragma once

#include <cctype>
#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace kova_test {

// Source text with comments and string and character literals blanked out;
// line breaks stay, so nothing else moves.
inline std::string StripCommentsAndLiterals(const std::string& szText)
{
    std::string s = szText;
    const std::size_t n = s.size();
    std::size_t i = 0;
    auto blank = [&s](std::size_t at) {
        if (s[at] != '\n')
            s[at] = ' ';
    };
    while (i < n) {
        if (s[i] == '/' && i + 1 < n && s[i + 1] == '/') {
            while (i < n && s[i] != '\n')
                blank(i++);
        } else if (s[i] == '/' && i + 1 < n && s[i + 1] == '*') {
            blank(i++);
            blank(i++);
            while (i < n && !(s[i] == '*' && i + 1 < n && s[i + 1] == '/'))
                blank(i++);
            for (int k = 0; k < 2 && i < n; ++k)
                blank(i++);
        } else if (s[i] == '"' || s[i] == '\'') {
            // A raw string R"(…)" has no escapes; an ordinary literal does.
            const char cQuote = s[i];
            if (cQuote == '"' && i > 0 && s[i - 1] == 'R') {
                const std::size_t open = s.find('(', i);
                const std::string szEnd = ")" + s.substr(i + 1, open == std::string::npos ? 0 : open - i - 1) + "\"";
                const std::size_t close = open == std::string::npos ? std::string::npos : s.find(szEnd, open);
                const std::size_t end = close == std::string::npos ? n : close + szEnd.size();
                while (i < end)
                    blank(i++);
                continue;
            }
            blank(i++);
            while (i < n && s[i] != cQuote && s[i] != '\n') {
                if (s[i] == '\\' && i + 1 < n)
                    blank(i++);
                blank(i++);
            }
            if (i < n && s[i] == cQuote)
                blank(i++);
        } else {
            ++i;
        }
    }
    return s;
}

// Identifiers and numbers as one token each, every other visible character
// as a token of its own.
inline std::vector<std::string> Tokens(const std::string& szCode)
{
    std::vector<std::string> a;
    const std::size_t n = szCode.size();
    std::size_t i = 0;
    auto word = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; };
    while (i < n) {
        const char c = szCode[i];
        if (word(c)) {
            const std::size_t from = i;
            while (i < n && word(szCode[i]))
                ++i;
            a.push_back(szCode.substr(from, i - from));
        } else {
            if (c > ' ')
                a.emplace_back(1, c);
            ++i;
        }
    }
    return a;
}

// The index past the bracket that closes the one at `open`, or the end.
inline std::size_t PastClose(const std::vector<std::string>& t, std::size_t open)
{
    const std::string& szOpen = t[open];
    const std::string szClose = szOpen == "{" ? "}" : szOpen == "(" ? ")" : "]";
    int depth = 0;
    for (std::size_t i = open; i < t.size(); ++i) {
        if (t[i] == szOpen)
            ++depth;
        else if (t[i] == szClose && --depth == 0)
            return i + 1;
    }
    return t.size();
}

struct SetterScan {
    // Struct types whose every member is a pointer (function or data): a
// member with a star, or one whose name says it is a pointer (m_p…, as a
// member of a function-pointer type is named).
    std::set<std::string> m_aPointerStructs;
    // Setter -> the table type it keeps.
    std::map<std::string, std::string> m_aSetters;
    // Setter -> the files that call it.
    std::map<std::string, std::set<std::string>> m_aCallers;
    std::size_t m_ulCallsRead = 0;
};

// Scans the files (path -> text) in two passes: the tables and their setters
// first, wherever they are declared, then the calls.
inline SetterScan ScanSetters(const std::map<std::string, std::string>& aFiles)
{
    SetterScan r;
    std::map<std::string, std::vector<std::string>> aTokens;
    for (const auto& [szPath, szText] : aFiles)
        aTokens[szPath] = Tokens(StripCommentsAndLiterals(szText));

    for (const auto& [szPath, t] : aTokens) {
        for (std::size_t i = 0; i + 2 < t.size(); ++i) {
            if (t[i] != "struct" || t[i + 2] != "{")
                continue;
            const std::size_t end = PastClose(t, i + 2);
            bool bAllPointers = true;
            bool bAny = false;
            bool bStar = false;
            std::string szName;  // the member's name: its last identifier before an initialiser
            bool bInitialiser = false;
            for (std::size_t k = i + 3; k + 1 < end; ++k) {
                if (t[k] == "{" || t[k] == "(") {
                    // A member's own braces or parameter list count as part of it.
                    for (std::size_t e = PastClose(t, k); k + 1 < e; ++k)
                        bStar = bStar || t[k] == "*";
                    continue;
                }
                if (t[k] == "*")
                    bStar = true;
                if (t[k] == "=")
                    bInitialiser = true;
                else if (!bInitialiser && !t[k].empty() && (std::isalpha(static_cast<unsigned char>(t[k][0])) || t[k][0] == '_'))
                    szName = t[k];
                if (t[k] == ";") {
                    bAny = true;
                    bAllPointers = bAllPointers && (bStar || szName.rfind("m_p", 0) == 0);
                    bStar = false;
                    bInitialiser = false;
                    szName.clear();
                }
            }
            if (bAny && bAllPointers)
                r.m_aPointerStructs.insert(t[i + 1]);
        }
    }

    // void F(const T* p) { … } that keeps what p points at (or p itself).
    for (const auto& [szPath, t] : aTokens) {
        for (std::size_t i = 0; i + 8 < t.size(); ++i) {
            if (t[i] != "void" || t[i + 2] != "(" || t[i + 3] != "const" || t[i + 5] != "*" || t[i + 7] != ")" ||
                t[i + 8] != "{" || !r.m_aPointerStructs.count(t[i + 4]))
                continue;
            const std::string& szArg = t[i + 6];
            const std::size_t end = PastClose(t, i + 8);
            bool bKeeps = false;
            for (std::size_t k = i + 9; k + 1 < end && !bKeeps; ++k) {
                const bool bAfterStore = t[k - 1] == "=" || t[k - 1] == "?" || t[k - 1] == ":";
                bKeeps = bAfterStore && ((t[k] == "*" && t[k + 1] == szArg) || (t[k] == szArg && t[k - 1] == "="));
            }
            if (bKeeps)
                r.m_aSetters[t[i + 1]] = t[i + 4];
        }
    }

    for (const auto& [szPath, t] : aTokens) {
        for (std::size_t i = 1; i + 1 < t.size(); ++i) {
            if (t[i + 1] != "(" || !r.m_aSetters.count(t[i]) || t[i - 1] == "void")
                continue;
            r.m_aCallers[t[i]].insert(szPath);
            ++r.m_ulCallsRead;
        }
    }
    return r;
}

}  // namespace kova_test
