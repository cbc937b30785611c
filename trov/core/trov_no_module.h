#pragma once
// The answer of a module that is not there, for the tables through which a
// lower module calls one above it: ENG_C_stNoModule converts to any entry, and
// the entry does nothing and answers null, 0 or false.
#include <type_traits>

struct ENG_st_NoModule {
    template <class R, class... A>
    static R Answer(A...)
    {
        if constexpr (!std::is_void_v<R>)
            return R{};
    }
    template <class R, class... A>
    using Entry = R (*)(A...);
    template <class R, class... A>
    constexpr operator Entry<R, A...>() const
    {
        return &Answer<R, A...>;
    }
};
inline constexpr ENG_st_NoModule ENG_C_stNoModule{};
