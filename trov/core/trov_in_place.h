#pragma once
// An object built in place in static storage: constructed and destroyed at
// chosen moments (the library's start-up and shut-down) rather than by the
// C++ run-time's static order.
#include <new>

namespace Trov {

template <typename T>
class InPlace {
public:
    template <typename... A>
    T* Construct(A&&... args)
    {
        return m_pObject = new (m_aStorage) T(static_cast<A&&>(args)...);
    }
    void Destroy()
    {
        if (m_pObject) {
            m_pObject->~T();
            m_pObject = nullptr;
        }
    }
    T* Get() const { return m_pObject; }

private:
    alignas(T) unsigned char m_aStorage[sizeof(T)];
    T* m_pObject = nullptr;
};

}  // namespace Trov
