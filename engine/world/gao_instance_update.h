#pragma once
// Instances brought up to date from their templates after load. An instance
// (flag byte 0 bit 0x80) takes, component by component, what its template
// has: placement form, visual with its level of detail, zone set and zone
// list, dynamics, actor, light, AI, sound, effect list, sequence, dust,
// deflector, navigation and the local box; the owner's record (the one that
// holds the shared visual and levels) is found through the update match
// table (wor_match_table.h).
#include "trov/core/trov_types.h"

struct GAO_st_GameObject;
struct WOR_st_MatchInstance;
struct WOR_st_MatchShare;

// The object's record in the engine state's template table; null when it
// is no instance there.
WOR_st_MatchInstance* GAO_fn_pstFindTemplateRecord(const GAO_st_GameObject* pObject);
// When the object's bit 0x80 is set: clears it and answers its template
// record when that names a template; null otherwise.
WOR_st_MatchInstance* GAO_fn_pstTakeUpdate(GAO_st_GameObject* pObject);
// Updates the object when its bit 0x80 is set: its template first when that
// needs updating too, then the object; the bit is cleared. 1 when the object
// was updated from a template.
s32 GAO_fn_lUpdateInstanceRecursive(GAO_st_GameObject* pObject);
// One instance from its template record and the owner's record. Without the
// owner's record both objects keep only the identity bits 0xEE805207.
void GAO_fn_vUpdateInstanceFromTemplate(GAO_st_GameObject* pInstance, WOR_st_MatchInstance* pRecord,
                                        WOR_st_MatchShare* pShare);
