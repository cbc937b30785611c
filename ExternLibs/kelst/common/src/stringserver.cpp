/*
 * Keeps a list of string tables and finds a string by asking the first table whose id matches.
 */
#include "ExternLibs/kelst/Include/Common/kelst/stringserver.h"

#include "ExternLibs/kelst/Include/Common/kelst/assertmanager.h"
#include "ExternLibs/kelst/Include/Common/kelst/stringtable.h"

namespace kelst {

namespace {
constexpr const char* kStringserverSource = "stringserver";
}

void StringServer::AddTable(StringTable* table)
{
    KELST_ASSERT(kStringserverSource, table != 0);
    // Adding the same table twice keeps two entries; RemoveTable takes out one per call.
    if (table)
        m_tables.push_back(table);
}

void StringServer::RemoveTable(const StringTable* table)
{
    KELST_ASSERT(kStringserverSource, table != 0);
    for (UInt32 i = 0; i < m_tables.size(); ++i) {
        if (m_tables[i] == table) {
            m_tables.erase(i);
            return;
        }
    }
    KELST_ASSERT(kStringserverSource, false);
}

StringResource* StringServer::GetString(Id tableId, Id stringId) const
{
    // The first match decides: when it lacks the string, later tables are not tried.
    for (const StringTable* table : m_tables)
        if (table->GetId() == tableId)
            return table->Find(stringId);
    return nullptr;
}

}  // namespace kelst
