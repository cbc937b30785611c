#pragma once
// The timeline reference table: game objects stored under 16-bit names, so
// that a track whose target is a name plays on whatever object scripts put
// under that name when a sequence starts. The table holds no references: a
// name whose object is being deleted is pruned each frame.
#include "trov/core/trov_types.h"

struct GAO_st_GameObject;

struct SEQ_st_NamedObject {
    u16 m_uwName;
    GAO_st_GameObject* m_pstObject;
};

// Puts the object under the name (a null object removes the name; the same
// object again changes nothing). Answers the name's entry index, or -1 when
// the name is not in the table afterwards.
s32 SEQ_fn_lSetNamedObject(u16 uwName, GAO_st_GameObject* pObject);
// The object under the name, or null when the name is unknown.
GAO_st_GameObject* SEQ_fn_pstGetNamedObject(u16 uwName);
u32 SEQ_fn_ulNamedObjectCount();
// Removes the names whose objects are being deleted (activity bits 3 or 4);
// the Sequence task runs it each frame.
void SEQ_fn_vPruneNamedObjects();
// Empties the table (its count to 0) at start-up, engine reset and world
// free; the close frees its storage.
void SEQ_fn_vEmptyTimelineReferenceTable();
void SEQ_fn_vFreeTimelineReferenceTable();
