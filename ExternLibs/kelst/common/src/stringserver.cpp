#include "ExternLibs/kelst/Include/Common/kelst/stringserver.h"

#include "ExternLibs/kelst/Include/Common/kelst/assertmanager.h"
#include "ExternLibs/kelst/Include/Common/kelst/stringtable.h"

namespace kelst {

void StringServer::AddStringTable(StringTable* stringTable)
{
    KELST_ASSERT("stringserver", stringTable);
    if (stringTable)
        m_tables.push_back(stringTable);
}

void StringServer::RemoveStringTable(const StringTable* stringTable)
{
    for (UInt32 i = 0; i < m_tables.size(); ++i) {
        if (m_tables[i] == stringTable) {
            m_tables.erase(i);
            return;
        }
    }
}

StringResource* StringServer::FindString(Id id) const
{
    for (const StringTable* table : m_tables)
        if (StringResource* string = table->Find(id))
            return string;
    return nullptr;
}

}  // namespace kelst
