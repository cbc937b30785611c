#pragma once
// Keeps the lines the platform stand-ins log while it lives (their log hook
// is the one place they write to), for tests of what a refusal says. Only
// lines that start with the prefix are kept, when one is given.
#include "platform/base/plt_log.h"

#include <cstring>
#include <string>
#include <vector>

namespace kova_test {

class PltSaid {
public:
    explicit PltSaid(const char* szPrefix = "")
    {
        Prefix() = szPrefix;
        Lines().clear();
        PLT_fn_vSetLogHook(&Keep);
    }
    ~PltSaid() { PLT_fn_vSetLogHook(nullptr); }
    PltSaid(const PltSaid&) = delete;
    PltSaid& operator=(const PltSaid&) = delete;

    static std::vector<std::string>& Lines()
    {
        static std::vector<std::string> s;
        return s;
    }

private:
    static std::string& Prefix()
    {
        static std::string s;
        return s;
    }
    static void Keep(u32, const char* szText)
    {
        if (std::strncmp(szText, Prefix().c_str(), Prefix().size()) == 0)
            Lines().emplace_back(szText);
    }
};

}  // namespace kova_test
