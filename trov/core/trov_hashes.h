#pragma once
// The core library's text and byte hashes: the CRC-32 of a text, the lookup2
// hash (class names, interned strings) and SuperFastHash (asynchronous file
// names).
#include "trov/core/trov_types.h"

namespace Trov {

// Standard CRC-32 (reflected polynomial 0xEDB88320, initial value all ones,
// final inversion) of the characters up to the terminator; 0 for null.
u32 CrcString(const char* text);

// lookup2 over length bytes, a = b = 0x9E3779B9, c = initial value.
u32 Hash(const void* bytes, u32 length, u32 initial = 0);

// SuperFastHash, first published form; 0 for no bytes.
u32 FastHash(const void* bytes, u32 length);

}  // namespace Trov
