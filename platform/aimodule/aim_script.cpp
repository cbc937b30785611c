/*
 * Turns a small text script into a list of steps and plays it one frame at a time. Parsing
 * resolves function names against the caller's table and stores pointers into it, so that table
 * must outlive the parsed steps. Loading a file reads the whole text and hands it to the parser,
 * which starts the script from its first step. The stepping call then moves a cursor and a frame
 * counter through the list, running actions as their triggers come due.
 */
#include "platform/aimodule/aim_script.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/base/plt_log.h"

namespace {

std::string Trim(const std::string& s)
{
    // Carriage returns count as blanks because lines are split at line feeds only, so a file with
    // CRLF endings parses the same.
    const size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos)
        return {};
    const size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

std::vector<std::string> Words(const std::string& s)
{
    std::vector<std::string> words;
    std::istringstream in(s);
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

// A whole-word number in C syntax that fits in 32 bits; negative numbers
// wrap as the engine functions' u32 arguments expect.
bool ParseNumber(const std::string& text, s64 lMin, s64 lMax, s64* plValue)
{
    if (text.empty())
        return false;
    // strtoll sets errno on overflow but never clears it, so an old ERANGE would refuse a good
    // number. Base 0 also reads a leading zero as octal: 010 is 8.
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 0);
    if (*end || errno == ERANGE || v < lMin || v > lMax)
        return false;
    *plValue = v;
    return true;
}

}  // namespace

bool AIM_cl_Script::bParse(const std::string& strText, const AIM_st_Function* astFunctions, u32 ulCount,
                           std::string* pstrError)
{
    m_astSteps.clear();
    m_ulNext = 0;
    m_ulFramesWaited = 0;
    // Steps gather in a local list and reach the member only after the last line parses, so a
    // failure leaves the script empty.
    std::vector<Step> steps;
    std::string error;

    auto parseCall = [&](const std::vector<std::string>& words, size_t first, size_t last, Call* pstCall) {
        if (first >= last) {
            error = "a call is missing";
            return false;
        }
        const AIM_st_Function* fn = nullptr;
        // The scan doesn't stop at a match, so of two entries with the same name the later one is
        // used.
        for (u32 i = 0; i < ulCount; ++i)
            if (words[first] == astFunctions[i].szName)
                fn = &astFunctions[i];
        if (!fn) {
            error = "unknown function \"" + words[first] + "\"";
            return false;
        }
        const size_t args = last - first - 1;
        // The second test keeps the argument loop inside aulArgs, whatever count the table
        // declares.
        if (args != fn->ulArgCount || args > AIM_C_ulMaxArgs) {
            error = "\"" + words[first] + "\" takes " + std::to_string(fn->ulArgCount) + " arguments, not " +
                    std::to_string(args);
            return false;
        }
        for (size_t i = 0; i < args; ++i) {
            s64 v = 0;
            // The range spans signed and unsigned 32-bit values: -1 and 0xFFFFFFFF both store the
            // same argument.
            if (!ParseNumber(words[first + 1 + i], INT32_MIN, UINT32_MAX, &v)) {
                error = "bad number \"" + words[first + 1 + i] + "\"";
                return false;
            }
            pstCall->aulArgs[i] = static_cast<u32>(v);
        }
        pstCall->pstFunction = fn;
        return true;
    };

    std::istringstream in(strText);
    u32 ulLine = 0;
    for (std::string raw; std::getline(in, raw);) {
        // Blank and comment lines count too, so the number in a message matches the file.
        ++ulLine;
        const size_t hash = raw.find('#');
        const std::string line = Trim(hash == std::string::npos ? raw : raw.substr(0, hash));
        if (line.empty())
            continue;
        const size_t colon = line.find(':');
        bool ok = colon != std::string::npos;
        if (!ok)
            error = "a step is \"<trigger>: <call>\"";
        Step step;
        step.ulLine = ulLine;
        if (ok) {
            const std::vector<std::string> trigger = Words(line.substr(0, colon));
            const std::vector<std::string> action = Words(line.substr(colon + 1));
            if (trigger.size() == 2 && trigger[0] == "after") {
                s64 v = 0;
                ok = ParseNumber(trigger[1], 0, UINT32_MAX, &v);
                if (!ok)
                    error = "bad frame count \"" + trigger[1] + "\"";
                step.ulAfterFrames = static_cast<u32>(v);
            } else if (trigger.size() >= 4 && trigger[0] == "when" && trigger[trigger.size() - 2] == "=") {
                step.bWhen = true;
                s64 v = 0;
                ok = parseCall(trigger, 1, trigger.size() - 2, &step.stCondition);
                // The expected value is compared with a signed result, so it must fit s32: -1 is
                // accepted, 0xFFFFFFFF refused.
                if (ok && !(ok = ParseNumber(trigger.back(), INT32_MIN, INT32_MAX, &v)))
                    error = "bad value \"" + trigger.back() + "\"";
                step.lExpected = static_cast<s32>(v);
            } else {
                ok = false;
                error = "a trigger is \"after <frames>\" or \"when <call> = <value>\"";
            }
            // The action is parsed only after a good trigger, which keeps the trigger's error
            // message from being overwritten.
            ok = ok && parseCall(action, 0, action.size(), &step.stAction);
        }
        if (!ok) {
            if (pstrError)
                *pstrError = "line " + std::to_string(ulLine) + ": " + error;
            return false;
        }
        steps.push_back(step);
    }
    m_astSteps = std::move(steps);
    return true;
}

bool AIM_cl_Script::bLoadFile(const char* szPath, const AIM_st_Function* astFunctions, u32 ulCount,
                              std::string* pstrError)
{
    m_astSteps.clear();
    m_ulNext = 0;
    std::ifstream file(szPath ? szPath : "", std::ios::binary);
    if (!file) {
        if (pstrError)
            *pstrError = std::string("cannot read \"") + (szPath ? szPath : "") + "\": " + std::strerror(errno);
        return false;
    }
    std::ostringstream text;
    // An empty file yields an empty text, which parses as a script of no steps, finished at once.
    text << file.rdbuf();
    if (!bParse(text.str(), astFunctions, ulCount, pstrError)) {
        if (pstrError)
            *pstrError = std::string(szPath) + ": " + *pstrError;
        return false;
    }
    return true;
}

s32 AIM_cl_Script::lRun(const Call& stCall)
{
    const s32 lResult = stCall.pstFunction->pfnCall(stCall.aulArgs);
    std::string args;
    char word[16];
    for (u32 i = 0; i < stCall.pstFunction->ulArgCount; ++i) {
        std::snprintf(word, sizeof(word), i ? " 0x%X" : "0x%X", stCall.aulArgs[i]);
        args += word;
    }
    PLT_fn_vLogF(PLT_C_ulLogInfo, "kova: ai script: %s(%s) = %d\n", stCall.pstFunction->szName, args.c_str(), lResult);
    return lResult;
}

u32 AIM_cl_Script::ulStep()
{
    u32 ulRun = 0;
    // Several steps can run in one frame: after one runs, the next is tested at once with the
    // counter at 0, so "after 0" follows immediately.
    while (m_ulNext < m_astSteps.size()) {
        const Step& step = m_astSteps[m_ulNext];
        // A condition is asked once per frame and not logged: it may wait long.
        const bool bDue = step.bWhen ? step.stCondition.pstFunction->pfnCall(step.stCondition.aulArgs) == step.lExpected
                                     : m_ulFramesWaited >= step.ulAfterFrames;
        if (!bDue)
            break;
        lRun(step.stAction);
        ++ulRun;
        ++m_ulNext;
        m_ulFramesWaited = 0;
    }
    // Counted after the tests, so a step's own frame is frame 0. With "after 2" the counter reads
    // 1 on the next call and 2 on the one after, when the step runs.
    ++m_ulFramesWaited;
    return ulRun;
}
