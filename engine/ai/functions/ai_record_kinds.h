#pragma once
// The kind checks of the engine records a script hands to engine functions
// by address. The calling frame proves such an address names a block of the
// engine's, big enough and aligned; only the record's own kind knows whether
// the block is one of its records, alive: a game object or a freed record
// of the same size passes the first test and would be written or followed
// as the record. Each check asks the registry of its kind, reading nothing
// at the address. The adapter requires one for every record type a row
// takes, so a new row cannot slip past it.
#include <concepts>

#include "trov/core/trov_types.h"

struct AI_st_Model;
struct MAT_st_Material;
struct MTH_st_SharedAnimValue;
struct NAV_st_NavShape;
struct REN_st_ViewSettings;
struct SEQ_st_Timeline;
struct SKL_st_ConstraintCallback;
struct SND_st_BankGroup;

template <typename T>
struct AI_RecordKind {};
template <typename T>
concept AI_HasRecordKind = requires(const void* p) {
    { AI_RecordKind<T>::IsLive(p) } -> std::same_as<bool>;
};

// A model of the model table.
template <>
struct AI_RecordKind<AI_st_Model> {
    static bool IsLive(const void* pRecord);
};
// A material made and not yet freed.
template <>
struct AI_RecordKind<MAT_st_Material> {
    static bool IsLive(const void* pRecord);
};
// A shared animated value the loader holds (only the loader makes them).
template <>
struct AI_RecordKind<MTH_st_SharedAnimValue> {
    static bool IsLive(const void* pRecord);
};
// A shape of the current world's shape table.
template <>
struct AI_RecordKind<NAV_st_NavShape> {
    static bool IsLive(const void* pRecord);
};
// View settings the loader holds.
template <>
struct AI_RecordKind<REN_st_ViewSettings> {
    static bool IsLive(const void* pRecord);
};
// A timeline the loader holds or the sequence manager lists.
template <>
struct AI_RecordKind<SEQ_st_Timeline> {
    static bool IsLive(const void* pRecord);
};
// No engine code makes a constraint callback for a script, and the list
// calls through the record's first word: an address never is one.
template <>
struct AI_RecordKind<SKL_st_ConstraintCallback> {
    static bool IsLive(const void* pRecord);
};
// A bank group made and not yet freed.
template <>
struct AI_RecordKind<SND_st_BankGroup> {
    static bool IsLive(const void* pRecord);
};
