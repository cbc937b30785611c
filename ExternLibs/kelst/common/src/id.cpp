/*
 * Makes an Id from a string's CRC, so equal strings give equal Ids; the string must not be null.
 */
#include "ExternLibs/kelst/Include/Common/kelst/id.h"

#include "ExternLibs/kelst/Include/Common/kelst/assertmanager.h"
#include "trov/core/trov_hashes.h"

namespace kelst {

Id Id::Hash(const char* str)
{
    KELST_ASSERT("id", str);
    return Id(Trov::CrcString(str));
}

}  // namespace kelst
