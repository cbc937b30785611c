#pragma once
// The 32-bit identifier that names every document object: the CRC-32 of its
// name, 0 being the invalid identifier.
#include "ExternLibs/kelst/Include/Common/kelst/basictypes.h"

namespace kelst {

class Id {
public:
    constexpr Id() = default;
    constexpr explicit Id(UInt32 value) : m_value(value) {}

    // The standard CRC-32 of the name's bytes as stored (no case folding);
    // the empty name gives 0. A null name reports "str" and gives 0.
    static Id Hash(const char* str);

    constexpr bool IsValid() const { return m_value != 0; }
    constexpr UInt32 GetValue() const { return m_value; }
    constexpr bool operator==(const Id& other) const { return m_value == other.m_value; }
    constexpr bool operator!=(const Id& other) const { return m_value != other.m_value; }

private:
    UInt32 m_value = 0;
};

}  // namespace kelst
