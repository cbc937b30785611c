#pragma once
// Start-up and shut-down of the core library. The library-wide objects that
// this module builds live in one static core record; Trov::Init builds them
// (and has the other modules build theirs) in a fixed order and publishes the
// library-wide pointers; Trov::Shutdown takes everything down in reverse.
// Users share the library through a reference count: the first user starts
// it, the last one stops it.
#include "trov/core/trov_console.h"
#include "trov/core/trov_factory.h"
#include "trov/core/trov_in_place.h"
#include "trov/core/trov_types.h"


namespace Trov {


// The core record's own objects, in start-up order. The memory manager, the
// memory-pages interface, the thread registry, the thread-local slots and
// the file system are kept by their own modules, which Init starts in the
// record's order.
struct CoreRecord {
    bool m_bStarted = false;
    InPlace<ConsoleRegistry> m_oConsole;
    bool m_bNetworkStarted = false;
    InPlace<ClassFactory> m_oClassFactory;
};

// The static core record.
CoreRecord* GetCoreRecord();

// Builds the library in the record; answers the record (also when a console
// command could not be registered or the network did not start). A record
// that is already started is answered as it is.
CoreRecord* Init(CoreRecord* pRecord);
void Shutdown(CoreRecord* pRecord);

// The users' reference count. AddLibraryUser starts the library (Init on the
// static record) when the count becomes 1 and answers the started record;
// RemoveLibraryUser stops it when the count falls to 0. Both are called from
// one thread (the users start and stop the library in turn).
CoreRecord* AddLibraryUser();
void RemoveLibraryUser();
u32 GetLibraryUserCount();

}  // namespace Trov
