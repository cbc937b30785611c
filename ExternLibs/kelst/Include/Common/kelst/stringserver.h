#pragma once
// The strings of every loaded package, for the text widgets: the library
// engine adds a package's table after its load and removes it before the
// package goes.
#include "ExternLibs/kelst/Include/Common/kelst/id.h"
#include "ExternLibs/kelst/Include/Common/kelst/singleton.h"
#include "ExternLibs/kelst/Include/Common/kelst/vector.h"

namespace kelst {

class StringResource;
class StringTable;

class StringServer : public Singleton<StringServer> {
public:
    // Not owned; null reports "table != 0".
    void AddTable(StringTable* table);
    // A table the server does not hold reports "false" and changes nothing.
    void RemoveTable(const StringTable* table);
    UInt32 GetStringTableCount() const { return m_tables.size(); }
    // The string a text names by {table Id, string id}: in the first table
    // added with that Id, its resource of the string id; null when either
    // is missing.
    StringResource* GetString(Id tableId, Id stringId) const;

private:
    Vector<StringTable*> m_tables;
};

}  // namespace kelst
