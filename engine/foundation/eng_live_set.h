#pragma once
// The addresses of the objects of one kind made and not yet freed, for a
// module whose objects other code names by plain handle: whether a handle is
// one of them is answered without reading anything there. Made and freed
// objects may come from loads that run beside the frame, so every step
// takes the set's lock.
#include <mutex>
#include <unordered_set>

class ENG_cl_LiveSet {
public:
    void vAdd(const void* p)
    {
        const std::lock_guard<std::mutex> oGuard(m_oLock);
        m_oSet.insert(p);
    }
    void vRemove(const void* p)
    {
        const std::lock_guard<std::mutex> oGuard(m_oLock);
        m_oSet.erase(p);
    }
    bool bHas(const void* p)
    {
        if (!p)
            return false;
        const std::lock_guard<std::mutex> oGuard(m_oLock);
        return m_oSet.count(p) != 0;
    }

private:
    std::mutex m_oLock;
    std::unordered_set<const void*> m_oSet;
};
