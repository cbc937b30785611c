#pragma once
// Makes and frees the atomic objects of the object table.
#include "trov/core/trov_types.h"

class VuskObjectFactory {
public:
    // Null when the object cannot be made; *pulTag receives the kind word
    // that its unload needs.
    void* LoadObject(u32 ulId, u32* pulTag);
    void UnloadObject(u32 ulId, void* pObject, u32 ulTag);
    // Updates the old object in place from the fresh copy; false when it
    // cannot.
    bool SoftReloadObject(u32 ulId, void* pOld, void* pFresh);
    // Whether every object the id's object refers to is loaded.
    bool CheckDependencies(u32 ulId, u32 ulMode);
    // 0x80000001 upward, for objects registered at run time.
    u32 NextUniqueId() { return m_ulNextUniqueId++; }

private:
    u32 m_ulNextUniqueId = 0x80000001;
};
