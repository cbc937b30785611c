#pragma once
// The menu library reports why it refused a file through its assertion
// manager: a kelst target keeps the first assertion since Forget as the
// reason of its outcome. Only the replay's listener pays for the text.
#include <cstdio>

#include "ExternLibs/kelst/Include/Common/kelst/assertmanager.h"
#include "fuzz/fuzz_outcome.h"

class FuzzKelstFirstAssert : public kelst::AssertManager {
public:
    kelst::Int32 Assert(const char* expression, const char* file, kelst::Int32 line) override
    {
        if (FuzzOutcomeListenerSlot() && !m_szFirst[0])
            std::snprintf(m_szFirst, sizeof m_szFirst, "%s (%s:%d)", expression, file, int(line));
        return 0;
    }
    void Forget() { m_szFirst[0] = 0; }
    const char* szFirst() const { return m_szFirst[0] ? m_szFirst : nullptr; }

private:
    char m_szFirst[256] = {};
};
