#pragma once
// Under this template lives every library singleton: one object per class,
// made by the library (Create) or lent by the host (Set).
#include <new>

#include "ExternLibs/kelst/Include/Common/kelst/assertmanager.h"
#include "ExternLibs/kelst/Include/Common/kelst/memory.h"

namespace kelst {

template <class T>
class Singleton {
public:
    // A second Create reports and keeps the first object. The singletons
    // are made as the library starts and reached through Get() without a
    // test in many places: memory running out here throws std::bad_alloc,
    // as every other allocation of this library does, rather than leave none.
    static void Create()
    {
        KELST_ASSERT("singleton", ms_singleton == 0);
        if (ms_singleton)
            return;
        void* block = Alloc(sizeof(T));
        if (!block)
            throw std::bad_alloc();
        try {
            ms_singleton = new (block) T();
        } catch (...) {
            Free(block);
            throw;
        }
    }

    // The host's own object; the host keeps ownership.
    static void Set(T* singleton)
    {
        KELST_ASSERT("singleton", ms_singleton == 0);
        KELST_ASSERT("singleton", singleton != 0);
        ms_singleton = singleton;
    }

    // The host takes its object back; the library forgets it.
    static void Unset() { ms_singleton = nullptr; }

    static void Destroy()
    {
        KELST_ASSERT("singleton", ms_singleton != 0);
        if (!ms_singleton)
            return;
        ms_singleton->~T();
        Free(ms_singleton);
        ms_singleton = nullptr;
    }

    // Whether there is one, without a report: for the callers to whom a
    // missing singleton is an ordinary case.
    static bool Exists() { return ms_singleton != nullptr; }

    // Null (after the report) when there is none: callers test for it.
    static T* Get()
    {
        KELST_ASSERT("singleton", ms_singleton != 0);
        return ms_singleton;
    }

protected:
    Singleton() = default;
    ~Singleton() = default;

private:
    static inline T* ms_singleton = nullptr;
};

}  // namespace kelst
