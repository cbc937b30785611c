#pragma once
// A per-thread object that ends with its thread. The end is hooked through a
// thread-specific key rather than a thread_local with a destructor: glibc
// allocates to register such a destructor on the thread's first touch and
// aborts the process when that allocation fails, past every handler. Here a
// failure is an ordinary std::bad_alloc, which the game's out-of-memory path
// ends with its message.
#include <pthread.h>

#include <new>

template <class T>
class W32_cl_ThreadSlot {
public:
    W32_cl_ThreadSlot() : m_bKey(pthread_key_create(&m_oKey, &Destroy) == 0) {}
    W32_cl_ThreadSlot(const W32_cl_ThreadSlot&) = delete;
    W32_cl_ThreadSlot& operator=(const W32_cl_ThreadSlot&) = delete;

    // The calling thread's object, made on first use.
    T& Get()
    {
        if (!m_bKey)
            throw std::bad_alloc();
        if (void* p = pthread_getspecific(m_oKey))
            return *static_cast<T*>(p);
        T* p = new T();
        if (pthread_setspecific(m_oKey, p) != 0) {
            delete p;
            throw std::bad_alloc();
        }
        return *p;
    }

private:
    static void Destroy(void* p) { delete static_cast<T*>(p); }

    pthread_key_t m_oKey;
    bool m_bKey;
};
