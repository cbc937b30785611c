#pragma once
// The library's strings and ordered maps, whose storage comes from the
// allocation hooks like every other block the library takes.
#include <cstdlib>
#include <map>
#include <new>
#include <string>

#include "ExternLibs/kelst/Include/Common/kelst/memory.h"

namespace kelst {

template <class T>
class LibraryAllocator {
public:
    typedef T value_type;

    LibraryAllocator() = default;
    template <class U>
    LibraryAllocator(const LibraryAllocator<U>&)
    {
    }

    T* allocate(std::size_t count)
    {
        void* block = count <= 0xFFFFFFFFu / sizeof(T) ? Alloc(UInt32(count * sizeof(T))) : nullptr;
        // A string or map has no way to answer a failed growth: it throws,
        // and the faces the host calls (package loads, page stacks, texts)
        // catch it and answer their failure. Objects a load was building
        // are held by guards until their owner takes them.
        if (!block)
            throw std::bad_alloc();
        return static_cast<T*>(block);
    }
    void deallocate(T* block, std::size_t) { Free(block); }

    template <class U>
    bool operator==(const LibraryAllocator<U>&) const
    {
        return true;
    }
};

// 8-bit text: names of objects and files.
typedef std::basic_string<char, std::char_traits<char>, LibraryAllocator<char>> String;
// UTF-16 units as the packages store them.
typedef std::basic_string<char16_t, std::char_traits<char16_t>, LibraryAllocator<char16_t>> WideString;

template <class Key, class Value>
using Map = std::map<Key, Value, std::less<Key>, LibraryAllocator<std::pair<const Key, Value>>>;

}  // namespace kelst
