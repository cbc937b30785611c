#pragma once
// The group of an instance (identity 0x2000000: its children and navigation
// shapes) brought up to date from its template's group after load.
//
// An instance's child stands for the template's child at the same place
// when it is that child, when the group was cloned from the template's and
// its link names that child, or when the child is itself an instance of it
// in the engine state's template table. Shapes compare equal when they are
// the template's shape or were copied from it.
#include "trov/core/trov_types.h"

struct GAO_st_GameObject;
struct WOR_st_MatchInstance;
struct WOR_st_World;

// The group of the instance from the template's: a copy for an instance
// without a group; its links aimed again at the template's group when the
// children and shapes correspond one to one; otherwise a new group of the
// kept children, copies of the template's other children and copies of its
// shapes aimed at them. An instance with a group whose template has none
// keeps it. The world (may be null) takes the new children and shapes in its
// tables when it holds the instance (noting in its flags what the shapes
// bring), and lets go of the children that left.
void GAO_fn_vUpdateGroupFromTemplate(GAO_st_GameObject* pInstance, GAO_st_GameObject* pTemplate,
                                     WOR_st_World* pWorld);
// Aims the links of the instance's group at the template's group as it is
// now: each child and shape stands for the template's at the same place,
// and the tag becomes the template's (keeping the instance's 0x20), as a
// rebuild would leave them. Nothing without both groups.
void GAO_fn_vRefreshGroupLinks(GAO_st_GameObject* pInstance, const GAO_st_GameObject* pTemplate);
// The group update of one instance from its template record, then its box
// (and its children's) recomputed and the placement copied into the second.
void GAO_fn_vUpdateGroupInstance(WOR_st_World* pWorld, WOR_st_MatchInstance* pRecord, GAO_st_GameObject* pObject);
// When the object's bit 0x80 is set: its template first when that needs
// updating too, then the object's group; the bit is cleared. 1 when the
// object was updated from a template.
s32 GAO_fn_lUpdateGroupsRecursive(GAO_st_GameObject* pObject, WOR_st_World* pWorld);
