#pragma once
// The AI event store as an object AI block meets it.
//
// Not built yet: no event registration is ever made.
struct AI_st_ObjectAI;

// Removes every event registration of the block and empties its list.
void AI_fn_vRemoveBlockRegistrations(AI_st_ObjectAI* pBlock);
// Each AI frame: no registration is running (both nesting markers none).
void AI_fn_vResetEventNesting();
