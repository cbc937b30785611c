// Reads C++ source as tokens to find the tables a library lets another fill:
// a struct whose every member is a pointer, handed to a function that keeps
// it (its setter, whatever its name, answer or qualifiers, by pointer or by
// reference), and every place that calls such a setter. Comments and literals are left out first, so a setter named only in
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

inline bool IsIdentifier(const std::string& s)
{
    return !s.empty() && (std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_');
}

// `=` at `at` stores (it is no part of `==`, `!=`, `<=`, `>=` or `+=`).
inline bool IsAssignment(const std::vector<std::string>& t, std::size_t at)
{
    static const std::string kJoined = "=!<>+-*/%&|^";
    return t[at] == "=" && (at == 0 || t[at - 1].size() != 1 || kJoined.find(t[at - 1][0]) == std::string::npos) &&
           (at + 1 >= t.size() || t[at + 1] != "=");
}

// `:` at `at` is a conditional's other branch (not a scope, a label or a
// range-for): a `?` stands before it in the same statement.
inline bool IsElse(const std::vector<std::string>& t, std::size_t at)
{
    if (t[at] != ":" || (at > 0 && t[at - 1] == ":") || (at + 1 < t.size() && t[at + 1] == ":"))
        return false;
    for (std::size_t k = at; k-- > 0 && t[k] != ";" && t[k] != "{" && t[k] != "}";)
        if (t[k] == "?")
            return true;
    return false;
}

// Words followed by a parenthesis and a brace that open no function.
inline bool IsStatementWord(const std::string& s)
{
    return s == "if" || s == "while" || s == "for" || s == "switch" || s == "catch" || s == "return" ||
           s == "sizeof" || s == "decltype" || s == "alignof" || s == "noexcept" || s == "constexpr";
}

// The first parameter between `from` and `to` (the tokens inside a
// definition's parentheses) whose type is a table handed by pointer or by
// reference, with its name; an empty type when there is none.
struct TableParameter {
    std::string m_szType;
    std::string m_szName;
    bool m_bPointer = false;
};
inline TableParameter FindTableParameter(const std::vector<std::string>& t, std::size_t from, std::size_t to,
                                         const std::set<std::string>& aTables)
{
    std::size_t begin = from;
    int depth = 0;
    for (std::size_t k = from; k <= to && k < t.size(); ++k) {
        if (t[k] == "(" || t[k] == "<" || t[k] == "[" || t[k] == "{")
            ++depth;
        else if (t[k] == ")" || t[k] == ">" || t[k] == "]" || t[k] == "}")
            --depth;
        const bool bLast = k == to || k + 1 >= t.size();
        if (!(depth == 0 && t[k] == ",") && !bLast)
            continue;
        const std::size_t stop = (depth == 0 && t[k] == ",") ? k : k + 1;
        // Only a table at the parameter's own level counts (not one inside a
        // template's brackets); its name is the identifier after the star or
        // ampersand, before any default value.
        TableParameter p;
        bool bHanded = false;
        int inner = 0;
        for (std::size_t m = begin; m < stop && t[m] != "="; ++m) {
            if (t[m] == "<" || t[m] == "(" || t[m] == "[")
                ++inner;
            else if (t[m] == ">" || t[m] == ")" || t[m] == "]")
                --inner;
            else if (inner == 0 && p.m_szType.empty() && aTables.count(t[m]))
                p.m_szType = t[m];
            else if (inner == 0 && !p.m_szType.empty() && (t[m] == "*" || t[m] == "&")) {
                bHanded = true;
                p.m_bPointer = p.m_bPointer || t[m] == "*";
            } else if (inner == 0 && bHanded && IsIdentifier(t[m]) && t[m] != "const")
                p.m_szName = t[m];
        }
        if (!p.m_szName.empty())
            return p;
        begin = k + 1;
    }
    return {};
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
            // A table holds calls, or pointers named as what they point at
            // (m_pul…, m_apb…): a record of links or texts a library keeps
            // for itself (a label's text and cache) is no table.
            bool bAnyCall = false;
            bool bAllNamedPointers = true;
            bool bStar = false;
            std::string szName;  // the member's name: its last identifier before an initialiser
            bool bInitialiser = false;
            for (std::size_t k = i + 3; k + 1 < end; ++k) {
                if (t[k] == "(" && t[k + 1] == "*")
                    bAnyCall = true;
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
                    bAnyCall = bAnyCall || szName.rfind("m_pfn", 0) == 0;
                    bAllNamedPointers = bAllNamedPointers && (szName.rfind("m_p", 0) == 0 || szName.rfind("m_ap", 0) == 0);
                    bStar = false;
                    bInitialiser = false;
                    szName.clear();
                }
            }
            if (bAny && bAllPointers && (bAnyCall || bAllNamedPointers))
                r.m_aPointerStructs.insert(t[i + 1]);
        }
    }

    // The scan reads names, not scopes: a struct name that a class also has
    // (a nested record beside a library's class) names no table.
    for (const auto& [szPath, t] : aTokens)
        for (std::size_t i = 0; i + 2 < t.size(); ++i)
            if (t[i] == "class" && (t[i + 2] == "{" || t[i + 2] == ":" || t[i + 2] == "final"))
                r.m_aPointerStructs.erase(t[i + 1]);

    // A function defined with a table among its parameters — by pointer or
    // by reference, const or not, whatever it answers and however it is
    // qualified (noexcept, const) — that keeps what it was handed (or the
    // pointer itself) in its body.
    for (const auto& [szPath, t] : aTokens) {
        for (std::size_t i = 1; i + 1 < t.size(); ++i) {
            if (t[i + 1] != "(" || !IsIdentifier(t[i]) || IsStatementWord(t[i]))
                continue;
            const std::size_t close = PastClose(t, i + 1);
            std::size_t body = close;
            while (body < t.size() && (t[body] == "const" || t[body] == "noexcept" || t[body] == "override" ||
                                       t[body] == "final")) {
                ++body;
                if (body < t.size() && t[body] == "(" && t[body - 1] == "noexcept")
                    body = PastClose(t, body);
            }
            if (body >= t.size() || t[body] != "{")
                continue;
            const TableParameter param = FindTableParameter(t, i + 2, close - 1, r.m_aPointerStructs);
            if (param.m_szType.empty())
                continue;
            const std::string& szArg = param.m_szName;
            const std::size_t end = PastClose(t, body);
            bool bKeeps = false;
            for (std::size_t k = body + 1; k + 1 < end && !bKeeps; ++k) {
                // A local made from the argument (`Page* pAt = pPage;`) keeps
                // nothing past the call.
                const bool bLocal = t[k - 1] == "=" && k >= body + 3 && IsIdentifier(t[k - 2]) &&
                                    (t[k - 3] == "*" || t[k - 3] == "&" || t[k - 3] == ">" ||
                                     (IsIdentifier(t[k - 3]) && t[k - 3] != "return" && t[k - 3] != "else"));
                const bool bAfterStore = !bLocal && (IsAssignment(t, k - 1) || t[k - 1] == "?" || IsElse(t, k - 1));
                // Kept whole (`= *p`, `? *p : …`), the pointer or reference
                // itself (`= p;`), or entry by entry (`s.m_pfnA = r.m_pfnA`).
                const bool bWhole = k + 1 < end && t[k + 1] != "." && t[k + 1] != "-" && t[k + 1] != "[";
                const bool bEntry = k >= 3 && k + 2 < end && (t[k + 1] == "." || t[k + 1] == "-") &&
                                    t[k - 2] == t[k + (t[k + 1] == "-" ? 3 : 2)] &&
                                    (t[k - 3] == "." || t[k - 3] == ">");
                bKeeps = bAfterStore && ((param.m_bPointer && t[k] == "*" && t[k + 1] == szArg) ||
                                         (t[k] == szArg && IsAssignment(t, k - 1) && (bWhole || bEntry)));
            }
            if (bKeeps)
                r.m_aSetters[t[i]] = param.m_szType;
        }
    }

    for (const auto& [szPath, t] : aTokens) {
        for (std::size_t i = 1; i + 1 < t.size(); ++i) {
            // A type word before the name makes it a declaration or the
            // definition, whatever the setter answers.
            const bool bDeclared = IsIdentifier(t[i - 1]) && t[i - 1] != "return" && t[i - 1] != "else" &&
                                   t[i - 1] != "do" && t[i - 1] != "case" && t[i - 1] != "throw";
            if (t[i + 1] != "(" || !r.m_aSetters.count(t[i]) || bDeclared)
                continue;
            r.m_aCallers[t[i]].insert(szPath);
            ++r.m_ulCallsRead;
        }
    }
    return r;
}

}  // namespace kova_test
