/*
 * Owns string resources: Add takes them over, Find scans them by id, and DeleteAll frees them.
 */
#include "ExternLibs/kelst/Include/Common/kelst/stringtable.h"

#include "ExternLibs/kelst/Include/Common/kelst/assertmanager.h"

namespace kelst {

namespace {
constexpr const char* kStringtableSource = "stringtable";
constexpr UInt32 KELST_MAX_INT32 = 0x7FFFFFFF;
}  // namespace

KELST_DEFINE_ACCEPT(StringResource)
KELST_DEFINE_POOL(StringResource)

KELST_DEFINE_ACCEPT(StringTable)

StringTable::~StringTable()
{
    DeleteAll();
}

void StringTable::Add(StringResource* string)
{
    KELST_ASSERT(kStringtableSource, string != 0);
    KELST_ASSERT(kStringtableSource, m_strings.size() < KELST_MAX_INT32);
    // A string that could not be stored has no owner, so callers must not use the pointer after
    // Add.
    if (string && !m_strings.push_back(string))
        delete string;
}

StringResource* StringTable::Find(Id id) const
{
    // With duplicate ids the earliest added wins.
    for (StringResource* string : m_strings)
        if (string && string->GetId() == id)
            return string;
    return nullptr;
}

void StringTable::DeleteAll()
{
    for (StringResource* string : m_strings)
        delete string;
    // Cleared so the destructor cannot delete twice.
    m_strings.clear();
}

}  // namespace kelst
