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
    // Not owned; null reports "stringTable".
    void AddStringTable(StringTable* stringTable);
    void RemoveStringTable(const StringTable* stringTable);
    UInt32 GetStringTableCount() const { return m_tables.size(); }
    // The first table's resource of the identifier, in the order added.
    StringResource* FindString(Id id) const;

private:
    Vector<StringTable*> m_tables;
};

}  // namespace kelst
