#pragma once
// Listener lists that listeners may join or leave while a notification runs:
// changes made during a notification wait for the outermost one to end, so
// the walk never skips or repeats a listener.
#include "trov/core/trov_array.h"
#include "trov/core/trov_types.h"

namespace Os {

template <typename L>
class Listenable {
public:
    virtual ~Listenable() = default;

    void addListener(L* pListener)
    {
        if (m_lNotificationDepth > 0)
            appendOnce(&m_aToAdd, pListener);
        else
            appendOnce(&m_aListeners, pListener);
    }
    void removeListener(L* pListener)
    {
        if (m_lNotificationDepth > 0)
            appendOnce(&m_aToRemove, pListener);
        else
            eraseFirst(&m_aListeners, pListener);
    }

    // The notification bracket: begin, then nextListener until it answers
    // null (the count is read again at every step), then end.
    void beginNotification() { ++m_lNotificationDepth; }
    L* nextListener(u32* pIndex) { return *pIndex < m_aListeners.Count() ? m_aListeners[(*pIndex)++] : nullptr; }
    void endNotification()
    {
        if (--m_lNotificationDepth != 0)
            return;
        for (L* p : m_aToRemove)
            eraseFirst(&m_aListeners, p);
        for (L* p : m_aToAdd)
            appendOnce(&m_aListeners, p);
        m_aToRemove.Free();
        m_aToAdd.Free();
    }
    // One whole notification: fn(listener) for each listener.
    template <typename F>
    void notify(F&& fn)
    {
        beginNotification();
        u32 i = 0;
        while (L* p = nextListener(&i))
            fn(p);
        endNotification();
    }

    u32 getListenerCount() const { return m_aListeners.Count(); }

protected:
    // Drops every list (the owner is going away).
    void clearListeners()
    {
        m_aListeners.Free();
        m_aToAdd.Free();
        m_aToRemove.Free();
    }

private:
    static bool contains(const Trov::Array<L*>& a, L* p)
    {
        for (L* q : a)
            if (q == p)
                return true;
        return false;
    }
    static void appendOnce(Trov::Array<L*>* pArray, L* p)
    {
        if (!contains(*pArray, p))
            pArray->Append(p);
    }
    static void eraseFirst(Trov::Array<L*>* pArray, L* p)
    {
        for (u32 i = 0; i < pArray->Count(); ++i)
            if ((*pArray)[i] == p) {
                pArray->Erase(i);
                return;
            }
    }

    s32 m_lNotificationDepth = 0;
    Trov::Array<L*> m_aListeners;
    Trov::Array<L*> m_aToAdd;
    Trov::Array<L*> m_aToRemove;
};

}  // namespace Os
