#pragma once
// Adapts a typed engine function to the one shape every slot of the
// engine-function table has: (result pointer, argument cells) -> 32 bits.
// Integers, bytes and bools come from the cell's low bits, floats from its
// bits, pointers through the cell-to-pointer conversion; a result comes back
// the same way. AI_fn_ulAdaptOut passes the table's result pointer as the
// function's first argument (vector and matrix results).
#include <bit>
#include <tuple>
#include <type_traits>
#include <utility>

#include "engine/ai/ai_context.h"
#include "trov/core/trov_cell.h"

namespace AI_Adapt {

template <typename T>
T FromCell(u32 ulCell)
{
    if constexpr (std::is_same_v<T, bool>)
        return (ulCell & 0xFFu) != 0;
    else if constexpr (std::is_same_v<T, f32>)
        return std::bit_cast<f32>(ulCell);
    else if constexpr (std::is_pointer_v<T>)
        return static_cast<T>(Trov::CellToPointer(ulCell));
    else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>)
        return static_cast<T>(ulCell);
    else
        static_assert(sizeof(T) == 0, "an argument an AI cell cannot carry");
}

template <typename T>
u32 ToCell(T value)
{
    if constexpr (std::is_same_v<T, bool>)
        return value ? 1u : 0u;
    else if constexpr (std::is_same_v<T, f32>)
        return std::bit_cast<u32>(value);
    else if constexpr (std::is_pointer_v<T>)
        return Trov::PointerToCell(value);
    else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>)
        return static_cast<u32>(value);
    else
        static_assert(sizeof(T) == 0, "a result an AI cell cannot carry");
}

template <typename F>
struct Signature;
template <typename R, typename... A>
struct Signature<R (*)(A...)> {
    using Result = R;
    using Arguments = std::tuple<A...>;
};

template <auto Fn, typename R, typename... A, std::size_t... I>
u32 Call(const u32* pulCells, std::index_sequence<I...>)
{
    if constexpr (std::is_void_v<R>) {
        Fn(FromCell<A>(pulCells[I])...);
        return 0;
    } else {
        return ToCell<R>(Fn(FromCell<A>(pulCells[I])...));
    }
}

template <auto Fn, typename R, typename Out, typename... A, std::size_t... I>
u32 CallOut(void* pResult, const u32* pulCells, std::index_sequence<I...>)
{
    if constexpr (std::is_void_v<R>) {
        Fn(static_cast<Out>(pResult), FromCell<A>(pulCells[I])...);
        return 0;
    } else {
        return ToCell<R>(Fn(static_cast<Out>(pResult), FromCell<A>(pulCells[I])...));
    }
}

template <auto Fn, typename F>
struct Plain;
template <auto Fn, typename R, typename... A>
struct Plain<Fn, R (*)(A...)> {
    static_assert(sizeof...(A) <= 6, "more arguments than a call carries");
    static u32 Run(void*, const u32* pulCells) { return Call<Fn, R, A...>(pulCells, std::index_sequence_for<A...>{}); }
};

template <auto Fn, typename F>
struct WithOut;
template <auto Fn, typename R, typename Out, typename... A>
struct WithOut<Fn, R (*)(Out, A...)> {
    static_assert(std::is_pointer_v<Out>, "the result goes through a pointer");
    static_assert(sizeof...(A) <= 5, "more arguments than a call carries with its result pointer");
    static u32 Run(void* pResult, const u32* pulCells)
    {
        return CallOut<Fn, R, Out, A...>(pResult, pulCells, std::index_sequence_for<A...>{});
    }
};

}  // namespace AI_Adapt

// The table form of a typed engine function.
template <auto Fn>
u32 AI_fn_ulAdapt(void* pResult, const u32* pulCells)
{
    return AI_Adapt::Plain<Fn, decltype(Fn)>::Run(pResult, pulCells);
}

// The table form of a function whose first argument receives the result.
template <auto Fn>
u32 AI_fn_ulAdaptOut(void* pResult, const u32* pulCells)
{
    return AI_Adapt::WithOut<Fn, decltype(Fn)>::Run(pResult, pulCells);
}
