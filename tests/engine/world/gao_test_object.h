#pragma once
// Game objects for tests that build an object by hand: every game object
// lives in the store, and code that is handed a number for an object (an AI
// cell) takes only a record of the store in use. The record comes zeroed
// (the store is made when none exists) and goes back with the blocks the
// test hung on it taken off first: those are the test's to free.
#include "engine/world/gao_object.h"
#include "engine/world/gao_store.h"

#include <cstring>

namespace kova_test {

inline GAO_st_GameObject* NewStoreObject()
{
    if (!GAO_fn_bStoreExists())
        GAO_fn_vInitStore();
    GAO_st_GameObject* o = GAO_fn_pstNewGameObject();
    if (o)
        std::memset(static_cast<void*>(o), 0, sizeof *o);
    return o;
}

inline void FreeStoreObject(GAO_st_GameObject* o)
{
    if (!o || !GAO_fn_bIsValidObject(o))
        return;
    std::memset(static_cast<void*>(o), 0, sizeof *o);
    GAO_fn_lRelease(o, 0);
}

}  // namespace kova_test
