#pragma once
// World-state records: the saved variables of a world's script objects, kept
// per game object and per script model, with references to other resources
// stored as big-file keys. Little-endian, packed:
//
//   record set:    u32 record count, then the object records
//   object record: u32 object key (-1 none), u8 model count, model entries
//   model entry:   u32 model key (-1 none), u16 instance variable count,
//                  u16 shared variable count, variable entries (instance first)
//   variable:      u32 id, u32 size n, n bytes (a reference variable's 32-bit
//                  cells hold the referenced resource's key, -1 for none)
//
// A variable is saved when its descriptor carries 0x1000; 0x80 marks a
// variable whose cells hold references. Objects and models without saved
// variables leave no trace, and a model's shared variables are written once
// per set, with the first object that uses the model.
//
// The records reach worlds, game objects, script models and the key manager
// through SAV_cl_WorldAccess, whose engine form calls those modules.
#include "trov/core/trov_types.h"

struct WOR_st_World;
struct GAO_st_GameObject;
struct AI_st_ObjectAI;
struct AI_st_Model;
struct AI_st_PersistentStore;

constexpr u16 SAV_C_uwVariableSaved = 0x1000;
constexpr u16 SAV_C_uwVariableReference = 0x80;
constexpr u32 SAV_C_ulGameObjectAI = 0x1000;  // identity flag of script objects
constexpr u16 SAV_C_uwStateSkipSave = 0x4;    // state flag of objects the set leaves out
constexpr u32 SAV_C_ulMaxModelNumbers = 4096;

// One variable descriptor of a script model.
struct SAV_st_Variable {
    u32 m_ulId;
    u32 m_ulSize;
    u32 m_ulOffset;  // in the instance data, or in the model's shared data
    u16 m_uwFlags;
};

class SAV_cl_WorldAccess {
public:
    virtual ~SAV_cl_WorldAccess() = default;
    // The world's table of all game objects, in order; free entries are null.
    virtual u32 ulGetObjectCount(WOR_st_World* pWorld) = 0;
    virtual GAO_st_GameObject* pGetObject(WOR_st_World* pWorld, u32 ulIndex) = 0;
    virtual u32 ulGetWorldKey(WOR_st_World* pWorld) = 0;
    // The key the world names as its main object (its save key), -1 for none.
    virtual u32 ulGetSaveKey(WOR_st_World* pWorld) = 0;
    virtual WOR_st_World* pGetCurrentWorld() = 0;

    virtual u32 ulGetIdentityFlags(GAO_st_GameObject* pObject) = 0;
    virtual u16 uwGetStateFlags(GAO_st_GameObject* pObject) = 0;
    virtual AI_st_ObjectAI* pGetObjectAI(GAO_st_GameObject* pObject) = 0;

    // Script instances of an AI block: the model and the instance's data.
    virtual u32 ulGetInstanceCount(AI_st_ObjectAI* pAI) = 0;
    virtual AI_st_Model* pGetInstanceModel(AI_st_ObjectAI* pAI, u32 ulInstance) = 0;
    virtual u8* pGetInstanceData(AI_st_ObjectAI* pAI, u32 ulInstance) = 0;
    // A model's descriptors (instance list, or shared list with bShared).
    virtual u32 ulGetVariableCount(AI_st_Model* pModel, bool bShared) = 0;
    virtual bool bGetVariable(AI_st_Model* pModel, bool bShared, u32 ulIndex, SAV_st_Variable* pVariable) = 0;
    // Address of the model's shared value at an offset.
    virtual u8* pGetSharedValue(AI_st_Model* pModel, u32 ulOffset) = 0;
    virtual u16 uwGetModelNumber(AI_st_Model* pModel) = 0;

    // The key manager's table of loaded objects: the key of an object (-1
    // when it is not a loaded resource) and the loaded object of a key (null
    // when none).
    virtual u32 ulGetKeyOfObject(const void* pObject) = 0;
    virtual void* pGetLoadedObject(u32 ulKey) = 0;
    // The loaded game object of a key; null when the key names none, or names
    // a resource of another kind.
    virtual GAO_st_GameObject* pGetLoadedGameObject(u32 ulKey) = 0;
    // A restored reference variable now holds pObject: the scripts are
    // given it (so a number they kept from what was freed there before
    // does not stand in its way).
    virtual void vGivenToScripts(const void* pObject) { (void)pObject; }

    // The AI persistent variable store; null while the AI has none.
    virtual AI_st_PersistentStore* pGetPersistentStore() = 0;
};

// The access in use: the engine's own unless a test set another (null
// restores the engine's). Before the engine put its own in, an access of no
// world (no objects, no keys, no persistent store).
SAV_cl_WorldAccess* SAV_fn_poGetWorldAccess();
void SAV_fn_vSetWorldAccess(SAV_cl_WorldAccess* poAccess);
// The engine's own access, which the AI core puts in when it connects itself.
void SAV_fn_vSetEngineWorldAccess(SAV_cl_WorldAccess* poAccess);

// Writes the world's record set into pOut (ulCapacity bytes), leaving out
// pExclude (may be null); with pOut null only measures. Answers the size.
// A record that does not fit ends the set before it when bCutWhenFull (the
// set then holds the whole records that fit); otherwise the answer is -1.
s32 SAV_fn_lWriteRecordSet(WOR_st_World* pWorld, GAO_st_GameObject* pExclude, u8* pOut, u32 ulCapacity,
                           bool bCutWhenFull);
// One object's record (shared variables included); pOut null measures.
// 0 when the object has no saved variables, -1 when it does not fit.
s32 SAV_fn_lWriteObjectRecord(GAO_st_GameObject* pObject, u8* pOut, u32 ulCapacity);

// Applies a record set to the loaded objects. A set whose structure does not
// fit its size is refused whole (false, nothing applied). Records of objects
// or models that are not loaded, and variables whose descriptor is missing,
// not saved or of another size, are skipped; the rest still apply.
bool SAV_fn_bApplyRecordSet(const u8* pData, u32 ulSize);
// Whether a record set's structure fits its size (what the apply checks first).
bool SAV_fn_bCheckRecordSet(const u8* pData, u32 ulSize);
// Applies an object record without its key (model count, model entries) to
// one object; false when damaged (nothing applied).
bool SAV_fn_bApplyObjectRecord(GAO_st_GameObject* pObject, const u8* pData, u32 ulSize);
