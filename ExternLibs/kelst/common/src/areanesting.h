#pragma once
// The depth of the area walks in progress on this thread: one level for
// each area entered through a link, so that areas showing each other stop
// at Area::MAX_NESTING instead of at the end of the stack.
#include "ExternLibs/kelst/Include/Common/kelst/area.h"

namespace kelst {

inline thread_local Int32 g_areaNestingDepth = 0;

// One level while it lives, when there was room for it.
class AreaNesting {
public:
    AreaNesting() : m_entered(g_areaNestingDepth < Area::MAX_NESTING)
    {
        if (m_entered)
            ++g_areaNestingDepth;
    }
    ~AreaNesting()
    {
        if (m_entered)
            --g_areaNestingDepth;
    }
    AreaNesting(const AreaNesting&) = delete;
    AreaNesting& operator=(const AreaNesting&) = delete;

    // False past the last level: the walk leaves the elements alone.
    bool IsEntered() const { return m_entered; }

private:
    bool m_entered;
};

}  // namespace kelst
