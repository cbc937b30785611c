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
#include "engine/ai/ai_script_names.h"
#include "engine/ai/functions/ai_calling_frame.h"
#include "engine/ai/functions/ai_engine_handles.h"
#include "engine/ai/functions/ai_record_kinds.h"
#include "trov/core/trov_cell.h"

struct MTH_st_Vector3;
struct MTH_st_Matrix;
struct GEO_st_Capsule;
struct GEO_st_VisibleRegion;
struct VID_st_MovieInfo;
struct AI_st_ObjectQuery;
struct PHY_st_RayHit;
struct TEX_st_Texture;
struct MAT_st_Material;
struct SND_st_BankGroup;
struct NAV_st_NavShape;
struct SEQ_st_Timeline;
struct MTH_st_SharedAnimValue;
struct REN_st_ViewSettings;

// What a bare pointer to numbers or bytes (`const f32*`, `u32*`,
// `const void*` ...) in a registered function's signature stands for. The
// calling frame measures such a cell as one element (an untyped one not at
// all), so a body that reads more through it must say how much: its row
// marks the cell, and the registration list does not compile while one is
// left unmarked. A run of a fixed length is typed instead, as an array
// (`const u32 (*)[9]`), and measured whole at the call.
struct AI_st_BareCells {
    s8 m_acKind[6] = {-1, -1, -1, -1, -1, -1};  // per cell: -1 unmarked, else AI_C_cBare* or a count cell
    // Read or written as elements counted by another cell (their number or
    // bytes), which the body measures with AI_fn_bBlockHolds before it reads.
    constexpr AI_st_BareCells Counted(u32 ulCell, u32 ulCountCell) const { return With(ulCell, s8(ulCountCell)); }
    // One element, measured at the call.
    constexpr AI_st_BareCells One(u32 ulCell) const;
    // A block whose length the body finds itself (its own first element, an
    // engine record's size) and measures with AI_fn_bBlockHolds.
    constexpr AI_st_BareCells Block(u32 ulCell) const;
    // Something of the engine's named by its address, which its family looks
    // up among what it made (or does not read at all): never read as numbers.
    constexpr AI_st_BareCells Handle(u32 ulCell) const;
    constexpr AI_st_BareCells With(u32 ulCell, s8 cKind) const
    {
        AI_st_BareCells b = *this;
        b.m_acKind[ulCell] = cKind;
        return b;
    }
};
constexpr s8 AI_C_cBareOne = 6, AI_C_cBareBlock = 7, AI_C_cBareHandle = 8;
constexpr AI_st_BareCells AI_st_BareCells::One(u32 ulCell) const
{
    return With(ulCell, AI_C_cBareOne);
}
constexpr AI_st_BareCells AI_st_BareCells::Block(u32 ulCell) const
{
    return With(ulCell, AI_C_cBareBlock);
}
constexpr AI_st_BareCells AI_st_BareCells::Handle(u32 ulCell) const
{
    return With(ulCell, AI_C_cBareHandle);
}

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
    else if constexpr (std::is_same_v<T, AI_st_Words>)
        return AI_st_Words{static_cast<const u16*>(Trov::CellToPointer(ulCell))};
    else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>)
        return static_cast<T>(ulCell);
    else
        static_assert(sizeof(T) == 0, "an argument an AI cell cannot carry");
}

// What a pointer answer gives a script, to the notes of freed things: a
// thing of a kind whose frees are told, or a bare address of anything
// (every owner is asked). Any other answer (an object, a text, a block a
// function made) is nothing the notes keep, and costs nothing.
template <typename T>
constexpr u8 GivenKinds()
{
    using P = std::remove_cv_t<std::remove_pointer_t<T>>;
    if constexpr (std::is_void_v<P>)
        return AI_C_ucGivenAny;
    else if constexpr (std::is_same_v<P, TEX_st_Texture>)
        return AI_C_ucGivenTexture;
    else if constexpr (std::is_same_v<P, MAT_st_Material>)
        return AI_C_ucGivenMaterial | AI_C_ucGivenLoaded;
    else if constexpr (std::is_same_v<P, SND_st_BankGroup>)
        return AI_C_ucGivenBankGroup;
    else if constexpr (std::is_same_v<P, NAV_st_NavShape>)
        return AI_C_ucGivenShape;
    else if constexpr (std::is_same_v<P, SEQ_st_Timeline>)
        return AI_C_ucGivenTimeline;
    else if constexpr (std::is_same_v<P, AI_st_Model>)
        return AI_C_ucGivenModel | AI_C_ucGivenLoaded;
    else if constexpr (std::is_same_v<P, MTH_st_SharedAnimValue> || std::is_same_v<P, REN_st_ViewSettings>)
        return AI_C_ucGivenLoaded;
    else
        return 0;
}

template <typename T>
u32 ToCell(T value)
{
    if constexpr (std::is_same_v<T, bool>)
        return value ? 1u : 0u;
    else if constexpr (std::is_same_v<T, f32>)
        return std::bit_cast<u32>(value);
    else if constexpr (std::is_pointer_v<T>) {
        // What a function answers is the script's to keep: the thing there
        // now, even where a thing a script named before was freed.
        if constexpr (GivenKinds<T>() != 0)
            AI_fn_vGiveToScripts(value, GivenKinds<T>());
        return Trov::PointerToCell(value);
    }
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

// A function that answers only through the result storage answers its
// first cell too: a node of another kind reads that, in the interpreter and
// in translated code alike, which both take a slot's answer as the node's.
template <auto Fn, typename R, typename Out, typename... A, std::size_t... I>
u32 CallOut(void* pResult, const u32* pulCells, std::index_sequence<I...>)
{
    if constexpr (std::is_void_v<R>) {
        Fn(static_cast<Out>(pResult), FromCell<A>(pulCells[I])...);
        return *static_cast<const u32*>(pResult);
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

// The calling frame's knowledge of a cell, from the parameter's type: every
// pointer names something (a game object, a vector, a matrix, a text, a
// record of the caller's); texts are released even when the call is refused.
// A text is a `const char*`, `const u16*` or `const char16_t*`, read to its
// terminator, which must lie within what holds it; a list of words ending
// with 0 (a polygon set's ring counts) is read the same way and takes the
// same check. Words counted by another argument are data, not text: they
// come as AI_st_Words, a pointer cell like any other.
template <typename T>
using Pointee = std::remove_cv_t<std::remove_pointer_t<T>>;
template <typename T>
constexpr bool IsPointerCell = std::is_pointer_v<T> || std::is_same_v<T, AI_st_Words>;
template <typename T>
constexpr bool IsText = std::is_pointer_v<T> && std::is_const_v<std::remove_pointer_t<T>> &&
                        (std::is_same_v<Pointee<T>, char> || std::is_same_v<Pointee<T>, u16> ||
                         std::is_same_v<Pointee<T>, char16_t>);
template <typename T>
constexpr bool IsWideText = IsText<T> && !std::is_same_v<Pointee<T>, char>;
template <typename T>
constexpr bool IsObject = std::is_pointer_v<T> && std::is_same_v<Pointee<T>, GAO_st_GameObject>;

// A cell the function reads or writes a fixed number of bytes through:
// numbers, vectors, matrices, records of plain numbers, slots holding a
// pointer, and fixed arrays of them (a `f32 (*)[2]` names both roots). The
// script owns such data: what the function writes must be script data. A
// ray hit is read as such bytes wherever it lies (a script's copy, or the
// engine's hit list or nearest-hit record a compiled script names), since
// the function trusts none of its fields.
template <typename T>
using DataElement = std::remove_cv_t<std::remove_all_extents_t<Pointee<T>>>;
template <typename T>
constexpr bool IsData = std::is_pointer_v<T> && !IsText<T> && !IsObject<T> &&
                        (std::is_arithmetic_v<DataElement<T>> || std::is_pointer_v<DataElement<T>> ||
                         std::is_same_v<DataElement<T>, MTH_st_Vector3> ||
                         std::is_same_v<DataElement<T>, MTH_st_Matrix> || std::is_same_v<DataElement<T>, GEO_st_Capsule> ||
                         std::is_same_v<DataElement<T>, GEO_st_VisibleRegion> ||
                         std::is_same_v<DataElement<T>, VID_st_MovieInfo> ||
                         std::is_same_v<DataElement<T>, AI_st_ObjectQuery> ||
                         std::is_same_v<DataElement<T>, PHY_st_RayHit>);
template <typename T>
constexpr bool IsWrittenData = IsData<T> && !std::is_const_v<std::remove_pointer_t<T>>;
// A record of the engine's a cell names by handle (a navigation shape, a
// material, a model, a timeline): the function reads, and may change, at
// least the record's bytes there, which must lie in memory the engine
// handed out and be aligned as the record is, and be a live record of its
// kind by its kind's own check (AI_RecordKind): a row taking a record type
// without one does not compile.
template <typename T>
constexpr bool IsRecord = std::is_pointer_v<T> && !IsText<T> && !IsObject<T> && !IsData<T> &&
                          std::is_class_v<Pointee<T>>;
template <typename T>
bool IsLiveAs(const void* pRecord)
{
    if constexpr (IsRecord<T>) {
        static_assert(AI_HasRecordKind<Pointee<T>>, "an engine record type without a kind check (ai_record_kinds.h)");
        return AI_RecordKind<Pointee<T>>::IsLive(pRecord);
    } else {
        return false;
    }
}
template <typename... A>
bool LiveRecord(u32 ulCell, [[maybe_unused]] const void* pRecord)
{
    bool bLive = false;
    u32 i = 0;
    ((bLive = bLive || (i == ulCell && IsLiveAs<A>(pRecord)), ++i), ...);
    return bLive;
}
template <typename T>
constexpr bool IsMeasured = IsData<T> || IsRecord<T>;
template <typename T>
constexpr u16 DataBytes()
{
    if constexpr (IsMeasured<T>) {
        static_assert(sizeof(Pointee<T>) <= 0xFFFF, "a record larger than a row states");
        return u16(sizeof(Pointee<T>));
    } else {
        return 0;
    }
}
template <typename T>
constexpr u8 DataAlignment()
{
    if constexpr (IsMeasured<T>)
        return u8(alignof(Pointee<T>) < 16 ? alignof(Pointee<T>) : 16);
    else
        return 1;
}
template <typename... A>
constexpr void SetData(AI_st_CallKinds* k, std::tuple<A...>*)
{
    u32 ulCell = 0;
    ((k->m_ucData = u8(k->m_ucData | (IsMeasured<A> ? 1u << ulCell : 0u)),
      k->m_ucWritten = u8(k->m_ucWritten | (IsWrittenData<A> ? 1u << ulCell : 0u)),
      k->m_ucRecords = u8(k->m_ucRecords | (IsRecord<A> ? 1u << ulCell : 0u)),
      k->m_auwDataBytes[ulCell] = DataBytes<A>(), k->m_aucDataAlignment[ulCell] = DataAlignment<A>(), ++ulCell),
     ...);
    if (k->m_ucRecords)
        k->m_pfnLiveRecord = &LiveRecord<A...>;
}

// A pointer to numbers or untyped bytes: how far the body reads through it
// its type does not say.
template <typename T>
constexpr bool IsBareNumbers = std::is_pointer_v<T> && !IsText<T> &&
                               (std::is_arithmetic_v<Pointee<T>> || std::is_void_v<Pointee<T>>);
template <typename Cells>
struct Bare;
template <typename... A>
struct Bare<std::tuple<A...>> {
    static constexpr bool abBare[sizeof...(A) + 1] = {IsBareNumbers<A>..., false};
    static constexpr bool abCount[sizeof...(A) + 1] = {(std::is_integral_v<A> && !std::is_same_v<A, bool>)..., false};
    static constexpr bool abVoid[sizeof...(A) + 1] = {std::is_void_v<Pointee<A>>..., false};
    static constexpr bool EveryBareMarked(AI_st_BareCells b)
    {
        for (u32 i = 0; i < sizeof...(A); ++i)
            if (abBare[i] && b.m_acKind[i] < 0)
                return false;
        return true;
    }
    static constexpr bool MarksOnlyBare(AI_st_BareCells b)
    {
        for (u32 i = 0; i < 6; ++i)
            if (b.m_acKind[i] >= 0 && (i >= sizeof...(A) || !abBare[i]))
                return false;
        return true;
    }
    static constexpr bool CountsAreIntegers(AI_st_BareCells b)
    {
        for (u32 i = 0; i < sizeof...(A); ++i)
            if (b.m_acKind[i] >= 0 && b.m_acKind[i] < 6 &&
                (u32(b.m_acKind[i]) >= sizeof...(A) || !abCount[b.m_acKind[i]]))
                return false;
        return true;
    }
    static constexpr bool OneIsTyped(AI_st_BareCells b)
    {
        for (u32 i = 0; i < sizeof...(A); ++i)
            if (b.m_acKind[i] == AI_C_cBareOne && abVoid[i])
                return false;
        return true;
    }
};
template <typename F>
struct CellsOf;
template <typename R, typename... A>
struct CellsOf<R (*)(A...)> {
    using Plain = std::tuple<A...>;
};
template <typename Cells, AI_st_BareCells B>
constexpr bool CheckBare()
{
    static_assert(Bare<Cells>::EveryBareMarked(B),
                  "a bare pointer to numbers in a registered function's signature: type it as what the body reads "
                  "(an array `T (*)[N]` for a fixed run) or mark its row's cell (AI_st_BareCells: Counted, One, "
                  "Block, Handle)");
    static_assert(Bare<Cells>::MarksOnlyBare(B), "a row marks a cell that is no bare pointer to numbers");
    static_assert(Bare<Cells>::CountsAreIntegers(B), "a counted cell's count is no integer cell");
    static_assert(Bare<Cells>::OneIsTyped(B), "one element of an untyped block: type the pointer");
    return true;
}
template <typename F>
struct OutCells;
template <typename R, typename Out, typename... A>
struct OutCells<R (*)(Out, A...)> {
    using Cells = std::tuple<A...>;
};

template <typename... A>
constexpr u8 Mask(std::tuple<A...>*, [[maybe_unused]] bool bPointers, [[maybe_unused]] bool bTexts,
                  [[maybe_unused]] bool bObjects, [[maybe_unused]] bool bWide = false)
{
    u8 ucMask = 0;
    u32 ulCell = 0;
    ((ucMask = u8(ucMask | (((bPointers && IsPointerCell<A>) || (bTexts && IsText<A>) ||
                             (bObjects && IsObject<A>) || (bWide && IsWideText<A>))
                                ? 1u << ulCell
                                : 0u)),
      ++ulCell),
     ...);
    return ucMask;
}

// What a refused call answers, from the result's type: a text result is
// never null.
template <typename R>
constexpr u8 Failure()
{
    if constexpr (std::is_pointer_v<R> && std::is_same_v<Pointee<R>, char>)
        return AI_C_ucFailEmptyText;
    else if constexpr (std::is_pointer_v<R> && (std::is_same_v<Pointee<R>, u16> || std::is_same_v<Pointee<R>, char16_t>))
        return AI_C_ucFailEmptyWide;
    else
        return AI_C_ucFailZero;
}

template <typename F>
struct Kinds;
template <typename R, typename... A>
struct Kinds<R (*)(A...)> {
    static constexpr AI_st_CallKinds Plain(u8 ucNullable, u8 ucFailure)
    {
        std::tuple<A...>* p = nullptr;
        AI_st_CallKinds k{Mask(p, true, false, false), u8(ucNullable & Mask(p, true, false, false)),
                          Mask(p, false, true, false), Mask(p, false, false, true), 0,
                          ucFailure == 0xFF ? Failure<R>() : ucFailure, Mask(p, false, false, false, true)};
        SetData(&k, p);
        return k;
    }
};
template <typename R, typename Out, typename... A>
struct KindsOut {
    static constexpr AI_st_CallKinds Make(u8 ucNullable, u8 ucFailure)
    {
        AI_st_CallKinds k = Kinds<R (*)(A...)>::Plain(ucNullable, ucFailure);
        // A function that also answers a word (whether it wrote) is of the
        // word kind; the others are of the vector or matrix kind.
        k.m_ucHidden = std::is_void_v<R> ? 1 : 0;
        return k;
    }
};
template <typename F>
struct OutKinds;
template <typename R, typename Out, typename... A>
struct OutKinds<R (*)(Out, A...)> : KindsOut<R, Out, A...> {};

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

// Cells a row's function takes null in (bit n: cell n), and a failure value
// other than its result type's.
constexpr u8 AI_C_ucNullCell0 = 0x01, AI_C_ucNullCell1 = 0x02, AI_C_ucNullCell2 = 0x04, AI_C_ucNullCell3 = 0x08,
             AI_C_ucNullCell4 = 0x10, AI_C_ucNullCell5 = 0x20, AI_C_ucNullAnyCell = 0x3F;
constexpr u8 AI_C_ucFailByType = 0xFF;

// A row of a registration list: the id, the table form and what the calling
// frame reads from the function's signature.
template <auto Fn, u8 ucNullable = 0, u8 ucFailure = AI_C_ucFailByType>
constexpr AI_st_EngineFunctionPair AI_fn_stRow(u16 uwId)
{
    static_assert(AI_Adapt::CheckBare<typename AI_Adapt::CellsOf<decltype(Fn)>::Plain, AI_st_BareCells{}>());
    return {uwId, &AI_fn_ulAdapt<Fn>, AI_Adapt::Kinds<decltype(Fn)>::Plain(ucNullable, ucFailure)};
}
// The row of a function with bare pointers to numbers, each marked with
// what it stands for.
template <auto Fn, AI_st_BareCells stBare, u8 ucNullable = 0, u8 ucFailure = AI_C_ucFailByType>
constexpr AI_st_EngineFunctionPair AI_fn_stMarkedRow(u16 uwId)
{
    static_assert(AI_Adapt::CheckBare<typename AI_Adapt::CellsOf<decltype(Fn)>::Plain, stBare>());
    return {uwId, &AI_fn_ulAdapt<Fn>, AI_Adapt::Kinds<decltype(Fn)>::Plain(ucNullable, ucFailure)};
}
// The row of a function that reads its texts through the bounded reader
// itself (a format: its conversions, not its signature, tell a text's
// width): the calling frame does not look for their ends.
template <auto Fn>
constexpr AI_st_EngineFunctionPair AI_fn_stRowReadingTexts(u16 uwId)
{
    AI_st_EngineFunctionPair p = AI_fn_stRow<Fn>(uwId);
    p.m_stKinds.m_ucReads = p.m_stKinds.m_ucStrings;
    return p;
}
template <auto Fn, u8 ucNullable = 0, u8 ucFailure = AI_C_ucFailByType>
constexpr AI_st_EngineFunctionPair AI_fn_stRowOut(u16 uwId)
{
    static_assert(AI_Adapt::CheckBare<typename AI_Adapt::OutCells<decltype(Fn)>::Cells, AI_st_BareCells{}>());
    return {uwId, &AI_fn_ulAdaptOut<Fn>, AI_Adapt::OutKinds<decltype(Fn)>::Make(ucNullable, ucFailure)};
}
