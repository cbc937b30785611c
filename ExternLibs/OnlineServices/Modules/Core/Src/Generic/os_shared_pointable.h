#pragma once
// Reference-counted objects of the online client and the pointer that holds
// one reference. Counts are plain integers: the client runs on one thread.
#include "ExternLibs/OnlineServices/Modules/Core/Src/Generic/os_memory.h"
#include "trov/core/trov_types.h"

namespace Os {

class SharedPointable {
public:
    virtual ~SharedPointable() = default;
    // Destroys the object and frees it through the allocator that owns it.
    virtual void release() { Delete(this); }

    void addReference() { ++m_lReferenceCount; }
    // The last reference releases the object.
    void removeReference()
    {
        if (--m_lReferenceCount == 0)
            release();
    }
    s32 getReferenceCount() const { return m_lReferenceCount; }

private:
    s32 m_lReferenceCount = 0;
};

template <typename T>
class SharedPointer {
public:
    SharedPointer() = default;
    SharedPointer(T* p) { assign(p); }
    SharedPointer(const SharedPointer& o) { assign(o.m_p); }
    SharedPointer& operator=(const SharedPointer& o)
    {
        assign(o.m_p);
        return *this;
    }
    SharedPointer& operator=(T* p)
    {
        assign(p);
        return *this;
    }
    ~SharedPointer() { assign(nullptr); }

    T* get() const { return m_p; }
    T* operator->() const { return m_p; }
    T& operator*() const { return *m_p; }
    explicit operator bool() const { return m_p != nullptr; }

private:
    // The new object's count rises before the old one's falls, so assigning
    // an object to the pointer that already holds it keeps it alive.
    void assign(T* p)
    {
        if (p)
            p->addReference();
        T* old = m_p;
        m_p = p;
        if (old)
            old->removeReference();
    }

    T* m_p = nullptr;
};

}  // namespace Os
