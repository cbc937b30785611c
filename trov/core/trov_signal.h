#pragma once
// Signals: per event, a table of listeners that an owner notifies. A listener
// is either an object (its OnSignal is called with the event and argument) or
// a plain function called with (event, argument, context). Emit answers the OR
// of the listeners' answers. Signals take no lock; their owners do. The variant
// with growable listener tables (ArraySignal) is in trov_array.h.
#include "trov/core/trov_types.h"

namespace Trov {

class SignalListener {
public:
    virtual ~SignalListener() = default;
    virtual u32 OnSignal(u32 ulEvent, void* pArgument) = 0;
};

using SignalFunction = u32 (*)(u32 ulEvent, void* pArgument, void* pContext);

struct SignalEntry {
    void* m_pTarget = nullptr;  // SignalListener* or SignalFunction
    bool m_bIsObject = false;
    void* m_pContext = nullptr;

    u32 Call(u32 ulEvent, void* pArgument) const
    {
        if (m_bIsObject)
            return static_cast<SignalListener*>(m_pTarget)->OnSignal(ulEvent, pArgument);
        return reinterpret_cast<SignalFunction>(m_pTarget)(ulEvent, pArgument, m_pContext);
    }

    static SignalEntry Of(SignalListener* pListener) { return {pListener, true, nullptr}; }
    static SignalEntry Of(SignalFunction pfn, void* pContext)
    {
        return {reinterpret_cast<void*>(pfn), false, pContext};
    }
    bool operator==(const SignalEntry& o) const
    {
        return m_pTarget == o.m_pTarget && m_bIsObject == o.m_bIsObject && m_pContext == o.m_pContext;
    }
};

// Calls the entries in order and answers the OR of their answers.
inline u32 EmitEntries(const SignalEntry* pEntries, u32 ulCount, u32 ulEvent, void* pArgument)
{
    u32 ulResult = 0;
    for (u32 i = 0; i < ulCount; ++i)
        ulResult |= pEntries[i].Call(ulEvent, pArgument);
    return ulResult;
}

// Index of the first equal entry, or ulCount when there is none.
inline u32 FindEntry(const SignalEntry* pEntries, u32 ulCount, const SignalEntry& entry)
{
    u32 i = 0;
    while (i < ulCount && !(pEntries[i] == entry))
        ++i;
    return i;
}

// Fixed tables: Events events of at most Listeners listeners each.
template <u32 Events, u32 Listeners>
class Signal {
public:
    static constexpr u32 EventCount = Events;

    // False when the event is out of range or its table is full.
    bool Connect(u32 ulEvent, const SignalEntry& entry)
    {
        if (ulEvent >= Events || m_aTables[ulEvent].m_ulUsed >= Listeners)
            return false;
        Table& t = m_aTables[ulEvent];
        t.m_aEntries[t.m_ulUsed++] = entry;
        return true;
    }
    bool Connect(u32 ulEvent, SignalListener* pListener) { return Connect(ulEvent, SignalEntry::Of(pListener)); }
    bool Connect(u32 ulEvent, SignalFunction pfn, void* pContext = nullptr)
    {
        return Connect(ulEvent, SignalEntry::Of(pfn, pContext));
    }

    // Removes the first matching listener, keeping the order of the others.
    bool Disconnect(u32 ulEvent, const SignalEntry& entry)
    {
        if (ulEvent >= Events)
            return false;
        Table& t = m_aTables[ulEvent];
        const u32 i = FindEntry(t.m_aEntries, t.m_ulUsed, entry);
        if (i == t.m_ulUsed)
            return false;
        for (u32 j = i + 1; j < t.m_ulUsed; ++j)
            t.m_aEntries[j - 1] = t.m_aEntries[j];
        t.m_aEntries[--t.m_ulUsed] = SignalEntry();
        return true;
    }

    u32 Emit(u32 ulEvent, void* pArgument) const
    {
        if (ulEvent >= Events)
            return 0;
        return EmitEntries(m_aTables[ulEvent].m_aEntries, m_aTables[ulEvent].m_ulUsed, ulEvent, pArgument);
    }

    u32 ListenerCount(u32 ulEvent) const { return ulEvent < Events ? m_aTables[ulEvent].m_ulUsed : 0; }

    void Reset()
    {
        for (Table& t : m_aTables)
            t = Table();
    }

private:
    struct Table {
        SignalEntry m_aEntries[Listeners];
        u32 m_ulUsed = 0;
    };
    Table m_aTables[Events];
};

}  // namespace Trov
