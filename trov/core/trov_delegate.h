#pragma once
// The library's callback record: log sinks, console command handlers and other
// callbacks are kept as a Delegate, copied by value and compared by function
// and object.
//
//   Trov::Delegate d = Trov::Delegate::FromFunction(&MySink);          // void MySink(u32, const char*)
//   Trov::Delegate m = Trov::Delegate::FromMember<&Client::Sink>(this); // void Client::Sink(u32, const char*)
//   Trov::Delegate o = Trov::Delegate::FromObjectFunction(&Handler, obj); // s32 Handler(T*, u32, u32, char**)
//   d.Invoke<void>(level, text);
//
// The caller of Invoke names the signature the delegate was made with; every
// user of a delegate calls it with one fixed argument list (a sink with
// (level, text), a command handler with (level, count, arguments)).
#include "trov/core/trov_types.h"

namespace Trov {

class Delegate {
public:
    using AnyFunction = void (*)();

    constexpr Delegate() = default;

    // Plain function.
    template <typename R, typename... A>
    static Delegate FromFunction(R (*pfn)(A...))
    {
        Delegate d;
        d.m_pFunction = reinterpret_cast<AnyFunction>(pfn);
        d.m_pInvoker = reinterpret_cast<AnyFunction>(&InvokePlain<R, A...>);
        return d;
    }

    // Member function of an object: one stub per member, so that the stub's
    // address identifies the member for comparisons.
    template <auto Method, typename T>
    static Delegate FromMember(T* pObject)
    {
        return MakeMember<Method>(pObject, Method);
    }

    // Function that takes the object as its implicit first argument.
    template <typename T, typename R, typename... A>
    static Delegate FromObjectFunction(R (*pfn)(T*, A...), T* pObject)
    {
        Delegate d;
        d.m_pFunction = reinterpret_cast<AnyFunction>(pfn);
        d.m_pObject = pObject;
        d.m_pInvoker = reinterpret_cast<AnyFunction>(&InvokeWithObject<T, R, A...>);
        return d;
    }

    template <typename R, typename... A>
    R Invoke(A... args) const
    {
        return reinterpret_cast<R (*)(const Delegate&, A...)>(m_pInvoker)(*this, args...);
    }

    bool IsEmpty() const { return m_pFunction == nullptr && m_pObject == nullptr; }
    void Clear() { *this = Delegate(); }

    // Two delegates are the same callback when function and object agree.
    bool operator==(const Delegate& other) const
    {
        return m_pFunction == other.m_pFunction && m_pObject == other.m_pObject;
    }

    AnyFunction m_pFunction = nullptr;
    s32 m_lThisAdjust = 0;  // added to the object before a member is called
    void* m_pObject = nullptr;
    AnyFunction m_pInvoker = nullptr;

private:
    template <typename R, typename... A>
    static R InvokePlain(const Delegate& d, A... args)
    {
        return reinterpret_cast<R (*)(A...)>(d.m_pFunction)(args...);
    }

    template <typename T, typename R, typename... A>
    static R InvokeWithObject(const Delegate& d, A... args)
    {
        return reinterpret_cast<R (*)(T*, A...)>(d.m_pFunction)(static_cast<T*>(d.m_pObject), args...);
    }

    template <auto Method, typename T, typename C, typename R, typename... A>
    static R InvokeMember(const Delegate& d, A... args)
    {
        T* pThis = reinterpret_cast<T*>(static_cast<char*>(d.m_pObject) + d.m_lThisAdjust);
        return (pThis->*Method)(args...);
    }

    template <auto Method, typename T, typename C, typename R, typename... A>
    static Delegate MakeMember(T* pObject, R (C::*)(A...))
    {
        Delegate d;
        d.m_pFunction = reinterpret_cast<AnyFunction>(&InvokeMember<Method, T, C, R, A...>);
        d.m_pObject = pObject;
        d.m_pInvoker = d.m_pFunction;
        return d;
    }

    template <auto Method, typename T, typename C, typename R, typename... A>
    static Delegate MakeMember(T* pObject, R (C::*)(A...) const)
    {
        Delegate d;
        d.m_pFunction = reinterpret_cast<AnyFunction>(&InvokeMember<Method, T, C, R, A...>);
        d.m_pObject = const_cast<void*>(static_cast<const void*>(pObject));
        d.m_pInvoker = d.m_pFunction;
        return d;
    }
};

}  // namespace Trov
