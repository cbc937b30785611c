#pragma once
// Reference counting for the objects that several owners share (fonts, draw,
// event and page handlers); every other document object has one owner.
#include <utility>

#include "ExternLibs/kelst/Include/Common/kelst/basictypes.h"
#include "ExternLibs/kelst/Include/Common/kelst/memory.h"

namespace kelst {

class RefCounted {
    KELST_LIBRARY_ALLOCATED
public:
    RefCounted() = default;
    RefCounted(const RefCounted&) = delete;
    RefCounted& operator=(const RefCounted&) = delete;
    virtual ~RefCounted();  // slot 0

    UInt32 GetRefCount() const { return m_refCount; }
    void AddRef() { ++m_refCount; }
    // Subtracts one above 1; otherwise destroys the object.
    void Release()
    {
        if (m_refCount > 1)
            --m_refCount;
        else
            delete this;
    }

private:
    UInt32 m_refCount = 0;
};

template <class T>
class RefPtr {
public:
    RefPtr() = default;
    RefPtr(T* object) : m_ptr(object)
    {
        if (m_ptr)
            m_ptr->AddRef();
    }
    RefPtr(const RefPtr& other) : RefPtr(other.m_ptr) {}
    RefPtr(RefPtr&& other) noexcept : m_ptr(other.m_ptr) { other.m_ptr = nullptr; }
    RefPtr& operator=(const RefPtr& other)
    {
        RefPtr copy(other);
        std::swap(m_ptr, copy.m_ptr);
        return *this;
    }
    RefPtr& operator=(RefPtr&& other) noexcept
    {
        std::swap(m_ptr, other.m_ptr);
        return *this;
    }
    ~RefPtr() { Reset(); }

    void Reset()
    {
        if (m_ptr)
            m_ptr->Release();
        m_ptr = nullptr;
    }

    T* GetPtr() const { return m_ptr; }
    T* operator->() const { return m_ptr; }
    T& operator*() const { return *m_ptr; }

private:
    T* m_ptr = nullptr;
};

}  // namespace kelst
