/*
 * Turns the saved script variables of a world's objects into a compact little-endian record set
 * and puts them back. A set is a record count followed by object records; each holds an object
 * key, model entries and their instance and shared variables, with references stored as keys.
 * Writing goes from SAV_fn_lWriteRecordSet through bWriteObject to vWriteValue, and reading goes
 * from bWalkSet through bApplyModels to bApplyVariables. The world is reached only through the
 * current SAV_cl_WorldAccess. Reading first walks the data without changing anything and applies
 * it in a second pass.
 */
#include "engine/foundation/sav_world_state.h"

#include "engine/foundation/loa_load_buffer.h"
#include "engine/foundation/sav_common.h"
#include "trov/core/trov_bytes.h"
#include "trov/core/trov_cell.h"
#include "trov/core/trov_log.h"

#include <bitset>
#include <cstring>

namespace {

// The access set here takes precedence over the engine's. Both are borrowed pointers that this
// code never deletes, so they must outlive their use.
SAV_cl_WorldAccess* g_poAccess = nullptr;
SAV_cl_WorldAccess* g_poEngineAccess = nullptr;

// Until the engine puts its own access in, there is no world to save from:
// no objects, no keys, no loaded resources, no persistent store.
class NoWorldAccess final : public SAV_cl_WorldAccess {
public:
    u32 ulGetObjectCount(WOR_st_World*) override { return 0; }
    GAO_st_GameObject* pGetObject(WOR_st_World*, u32) override { return nullptr; }
    u32 ulGetWorldKey(WOR_st_World*) override { return BIG_C_ulNoKey; }
    u32 ulGetSaveKey(WOR_st_World*) override { return BIG_C_ulNoKey; }
    WOR_st_World* pGetCurrentWorld() override { return nullptr; }
    u32 ulGetIdentityFlags(GAO_st_GameObject*) override { return 0; }
    u16 uwGetStateFlags(GAO_st_GameObject*) override { return 0; }
    AI_st_ObjectAI* pGetObjectAI(GAO_st_GameObject*) override { return nullptr; }
    u32 ulGetInstanceCount(AI_st_ObjectAI*) override { return 0; }
    AI_st_Model* pGetInstanceModel(AI_st_ObjectAI*, u32) override { return nullptr; }
    u8* pGetInstanceData(AI_st_ObjectAI*, u32) override { return nullptr; }
    u32 ulGetVariableCount(AI_st_Model*, bool) override { return 0; }
    bool bGetVariable(AI_st_Model*, bool, u32, SAV_st_Variable*) override { return false; }
    u8* pGetSharedValue(AI_st_Model*, u32) override { return nullptr; }
    u16 uwGetModelNumber(AI_st_Model*) override { return 0; }
    u32 ulGetKeyOfObject(const void*) override { return BIG_C_ulNoKey; }
    void* pGetLoadedObject(u32) override { return nullptr; }
    GAO_st_GameObject* pGetLoadedGameObject(u32) override { return nullptr; }
    AI_st_PersistentStore* pGetPersistentStore() override { return nullptr; }
};

// Writes at a position that may run past the destination: bytes go out only
// while they fit, and the position keeps counting so that a measure and a
// write agree.
class RecordWriter {
public:
    // Without a destination it only measures, up to what a size can say.
    RecordWriter(u8* pOut, u32 ulCapacity) : m_pOut(pOut), m_ulCapacity(pOut ? ulCapacity : 0x7FFFFFFFu) {}

    void vPut8(u8 uc) { vPut(&uc, 1); }
    void vPut16(u16 uw)
    {
        u8 ac[2];
        Trov::WriteU16Le(ac, uw);
        vPut(ac, 2);
    }
    void vPut32(u32 ul)
    {
        u8 ac[4];
        Trov::WriteU32Le(ac, ul);
        vPut(ac, 4);
    }
    void vPut(const void* p, u32 ulSize)
    {
        // With a capacity of 10 and the position at 8, a 4-byte put writes nothing and moves the
        // position to 12. Later puts then fail the same test, so nothing lands after a gap.
        if (m_pOut && m_ullPos + ulSize <= m_ulCapacity && ulSize)
            std::memcpy(m_pOut + m_ullPos, p, ulSize);
        m_ullPos += ulSize;
    }
    // Writes a field of an earlier position again (a count known later).
    void vPatch8(u64 ullAt, u8 uc)
    {
        // Patches do not move the position, and they are skipped when the field itself never
        // fitted.
        if (m_pOut && ullAt + 1 <= m_ulCapacity)
            m_pOut[ullAt] = uc;
    }
    void vPatch16(u64 ullAt, u16 uw)
    {
        if (m_pOut && ullAt + 2 <= m_ulCapacity)
            Trov::WriteU16Le(m_pOut + ullAt, uw);
    }
    void vPatch32(u64 ullAt, u32 ul)
    {
        if (m_pOut && ullAt + 4 <= m_ulCapacity)
            Trov::WriteU32Le(m_pOut + ullAt, ul);
    }

    u64 ullPosition() const { return m_ullPos; }
    // Only the position goes back; bytes already written beyond it stay in the destination and are
    // not part of the returned size.
    void vRewind(u64 ullPos) { m_ullPos = ullPos; }
    // Tells whether everything put so far went out whole. When only measuring, it compares with
    // the largest size a signed 32-bit result can carry.
    bool bFits() const { return m_ullPos <= m_ulCapacity; }

private:
    u8* m_pOut;
    u32 m_ulCapacity;
    // 64 bits wide, so that counting on past a full destination does not wrap around and seem to
    // fit again.
    u64 m_ullPos = 0;
};

// Models whose shared variables are already in the set.
using ModelMarks = std::bitset<SAV_C_ulMaxModelNumbers>;

// The value's bytes, references turned into keys.
void vWriteValue(SAV_cl_WorldAccess* po, RecordWriter* pWriter, const SAV_st_Variable& stVar, const u8* pValue)
{
    // The id lets the reader find the variable again, and the size lets it step over one it cannot
    // use.
    pWriter->vPut32(stVar.m_ulId);
    pWriter->vPut32(stVar.m_ulSize);
    if (!(stVar.m_uwFlags & SAV_C_uwVariableReference)) {
        pWriter->vPut(pValue, stVar.m_ulSize);
        return;
    }
    // References are handled as 32-bit cells. A key is as wide as a cell, so the size written
    // above holds for the converted value too.
    const u32 ulCells = stVar.m_ulSize / 4;
    for (u32 i = 0; i < ulCells; ++i) {
        u32 ulCell;
        std::memcpy(&ulCell, pValue + 4 * i, 4);
        // An empty cell is stored as BIG_C_ulNoKey, which the reader turns back into 0.
        pWriter->vPut32(ulCell ? po->ulGetKeyOfObject(Trov::CellToPointer(ulCell)) : BIG_C_ulNoKey);
    }
    // Bytes after the last whole cell are copied raw: a size of 10 gives 2 keys and 2 trailing
    // bytes.
    pWriter->vPut(pValue + 4 * ulCells, stVar.m_ulSize % 4);
}

// One object's record; answers whether it left one. The object and model
// heads are written when their first saved variable is.
bool bWriteObject(SAV_cl_WorldAccess* po, GAO_st_GameObject* pObject, RecordWriter* pWriter, ModelMarks* pMarks)
{
    if (!(po->ulGetIdentityFlags(pObject) & SAV_C_ulGameObjectAI))
        return false;
    AI_st_ObjectAI* pAI = po->pGetObjectAI(pObject);
    if (!pAI)
        return false;
    bool bObjectHead = false;
    u64 ullModelCountAt = 0;
    u32 ulModels = 0;
    const u32 ulInstances = po->ulGetInstanceCount(pAI);
    // The model count is stored in one byte, so at most 255 models go into a record. Models that
    // leave no variable do not count towards it.
    for (u32 i = 0; i < ulInstances && ulModels < 0xFF; ++i) {
        AI_st_Model* pModel = po->pGetInstanceModel(pAI, i);
        if (!pModel)
            continue;
        u8* pData = po->pGetInstanceData(pAI, i);
        const u16 uwNumber = po->uwGetModelNumber(pModel);
        // Shared values belong to the model, so they are written once, with the first instance
        // met. A model number too large for the marks cannot be remembered, and its shared values
        // are written with each instance.
        const bool bShared = uwNumber >= SAV_C_ulMaxModelNumbers || !pMarks->test(uwNumber);
        if (uwNumber < SAV_C_ulMaxModelNumbers)
            pMarks->set(uwNumber);

        bool bModelHead = false;
        u64 ullCountsAt = 0;
        u16 auwCounts[2] = {0, 0};
        // List 0 holds the instance variables and list 1 the shared ones; the reader relies on
        // this order.
        for (u32 ulList = 0; ulList < 2; ++ulList) {
            const bool bSharedList = ulList == 1;
            if (bSharedList && !bShared)
                break;
            const u32 ulCount = po->ulGetVariableCount(pModel, bSharedList);
            // Each list's count is stored in 16 bits, hence the stop at 65,535 written variables.
            for (u32 v = 0; v < ulCount && auwCounts[ulList] < 0xFFFF; ++v) {
                SAV_st_Variable stVar;
                if (!po->bGetVariable(pModel, bSharedList, v, &stVar) || !(stVar.m_uwFlags & SAV_C_uwVariableSaved))
                    continue;
                // Instance variables lie at an offset in the instance's data, shared ones are
                // looked up through the access. A variable without storage is left out and not
                // counted.
                const u8* pValue = bSharedList ? po->pGetSharedValue(pModel, stVar.m_ulOffset)
                                               : (pData ? pData + stVar.m_ulOffset : nullptr);
                if (!pValue)
                    continue;
                // The head waits for the first variable that is really written, so an object with
                // nothing to save takes no bytes. The model count is a placeholder until the loops
                // are done.
                if (!bObjectHead) {
                    pWriter->vPut32(po->ulGetKeyOfObject(pObject));
                    ullModelCountAt = pWriter->ullPosition();
                    pWriter->vPut8(0);
                    bObjectHead = true;
                }
                // The model head is 8 bytes: the key and two 16-bit counts. One object with one
                // model and one 4-byte variable therefore takes 5 + 8 + 12 = 25 bytes.
                if (!bModelHead) {
                    pWriter->vPut32(po->ulGetKeyOfObject(pModel));
                    ullCountsAt = pWriter->ullPosition();
                    pWriter->vPut16(0);
                    pWriter->vPut16(0);
                    bModelHead = true;
                }
                vWriteValue(po, pWriter, stVar, pValue);
                ++auwCounts[ulList];
            }
        }
        if (bModelHead) {
            pWriter->vPatch16(ullCountsAt, auwCounts[0]);
            // The shared count follows the 2 bytes of the instance count.
            pWriter->vPatch16(ullCountsAt + 2, auwCounts[1]);
            ++ulModels;
        }
    }
    if (bObjectHead)
        pWriter->vPatch8(ullModelCountAt, static_cast<u8>(ulModels));
    return bObjectHead;
}

// Walks the variable entries of a model entry; with a model and a target,
// applies each that matches its descriptor.
bool bApplyVariables(SAV_cl_WorldAccess* po, Trov::ByteReader* pReader, u32 ulCount, AI_st_Model* pModel,
                     bool bShared, u8* pInstanceData)
{
    for (u32 e = 0; e < ulCount; ++e) {
        u32 ulId;
        u32 ulSize;
        if (!pReader->ReadU32(&ulId) || !pReader->ReadU32(&ulSize))
            return false;
        // The value is taken from the reader before anything else is decided, so a variable that
        // is skipped below still leaves the reader at the next entry.
        const u8* pValue = pReader->Take(ulSize);
        if (!pValue && ulSize)
            return false;
        // Without a model the entries are only stepped over; this is how both the checking pass
        // and models that are not found get through the data.
        if (!pModel)
            continue;
        const u32 ulDescriptors = po->ulGetVariableCount(pModel, bShared);
        SAV_st_Variable stVar;
        bool bFound = false;
        // Descriptors are searched by id, not by position, so a changed order of variables does
        // not matter. The loop stops at the match, which leaves its descriptor in stVar.
        for (u32 v = 0; v < ulDescriptors && !bFound; ++v)
            bFound = po->bGetVariable(pModel, bShared, v, &stVar) && stVar.m_ulId == ulId;
        // A variable that is gone, no longer saved or of another size keeps its current value, and
        // the rest of the set is still applied.
        if (!bFound || !(stVar.m_uwFlags & SAV_C_uwVariableSaved) || stVar.m_ulSize != ulSize)
            continue;
        u8* pTarget = bShared ? po->pGetSharedValue(pModel, stVar.m_ulOffset)
                              : (pInstanceData ? pInstanceData + stVar.m_ulOffset : nullptr);
        if (!pTarget)
            continue;
        if (!(stVar.m_uwFlags & SAV_C_uwVariableReference)) {
            std::memcpy(pTarget, pValue, ulSize);
            continue;
        }
        const u32 ulCells = ulSize / 4;
        for (u32 i = 0; i < ulCells; ++i) {
            const u32 ulKey = Trov::ReadU32Le(pValue + 4 * i);
            // A key whose object is not loaded gives a null reference, stored as 0, so no old
            // pointer stays in the variable.
            void* pObject = ulKey == BIG_C_ulNoKey ? nullptr : po->pGetLoadedObject(ulKey);
            // The access is told about the object before a script variable starts to refer to it.
            if (pObject)
                po->vGivenToScripts(pObject);
            const u32 ulCell = pObject ? Trov::PointerToCell(pObject) : 0;
            std::memcpy(pTarget + 4 * i, &ulCell, 4);
        }
        if (ulSize % 4)
            std::memcpy(pTarget + 4 * ulCells, pValue + 4 * ulCells, ulSize % 4);
    }
    return true;
}

// The model entries of one object record (after the object key). With an
// object, applies them; without, only walks them.
bool bApplyModels(SAV_cl_WorldAccess* po, Trov::ByteReader* pReader, GAO_st_GameObject* pObject)
{
    u8 ucModels;
    if (!pReader->ReadU8(&ucModels))
        return false;
    // Stays null for a missing object or one without AI. The model entries are then walked without
    // effect, which keeps the reader in step for the next record.
    AI_st_ObjectAI* pAI = nullptr;
    if (pObject && (po->ulGetIdentityFlags(pObject) & SAV_C_ulGameObjectAI))
        pAI = po->pGetObjectAI(pObject);
    for (u32 m = 0; m < ucModels; ++m) {
        u32 ulModelKey;
        u16 uwInstanceCount;
        u16 uwSharedCount;
        if (!pReader->ReadU32(&ulModelKey) || !pReader->ReadU16(&uwInstanceCount) || !pReader->ReadU16(&uwSharedCount))
            return false;
        AI_st_Model* pModel = nullptr;
        u8* pData = nullptr;
        if (pAI && ulModelKey != BIG_C_ulNoKey) {
            void* pLoaded = po->pGetLoadedObject(ulModelKey);
            const u32 ulInstances = pLoaded ? po->ulGetInstanceCount(pAI) : 0;
            for (u32 i = 0; i < ulInstances && !pModel; ++i) {
                // The loaded object is treated as a model only after it proves to be the model of
                // one of this object's instances, so a key that names something else is never
                // cast.
                if (po->pGetInstanceModel(pAI, i) == pLoaded) {
                    pModel = static_cast<AI_st_Model*>(pLoaded);
                    pData = po->pGetInstanceData(pAI, i);
                }
            }
        }
        // Instance variables come first, as written. The shared pass needs no instance data,
        // because its targets come from pGetSharedValue.
        if (!bApplyVariables(po, pReader, uwInstanceCount, pModel, false, pData) ||
            !bApplyVariables(po, pReader, uwSharedCount, pModel, true, nullptr))
            return false;
    }
    return true;
}

// Walks (bApply false) or applies a whole record set.
bool bWalkSet(SAV_cl_WorldAccess* po, const u8* pData, u32 ulSize, bool bApply)
{
    Trov::ByteReader oReader(pData, ulSize);
    u32 ulRecords;
    if (!oReader.ReadU32(&ulRecords)) {
        Trov::LogF(Trov::LogError, "SAV: record set of %u bytes refused: shorter than its record count\n", ulSize);
        return false;
    }
    // The stored count alone decides where the set ends; bytes after the last record are not
    // looked at.
    for (u32 r = 0; r < ulRecords; ++r) {
        u32 ulKey;
        GAO_st_GameObject* pObject = nullptr;
        const bool bKey = oReader.ReadU32(&ulKey);
        // In the checking pass no object is looked up, so nothing in the world is touched.
        if (bKey && bApply && ulKey != BIG_C_ulNoKey)
            pObject = po->pGetLoadedGameObject(ulKey);
        // Only the walk can fail: a set is applied once it has been walked.
        if (!bKey || !bApplyModels(po, &oReader, pObject)) {
            Trov::LogF(Trov::LogError, "SAV: record set of %u bytes refused: record %u of %u runs past its end\n",
                       ulSize, r + 1, ulRecords);
            return false;
        }
    }
    return true;
}

}  // namespace

// Never answers null: the access from SAV_fn_vSetWorldAccess comes first, then the engine's, then
// the empty world.
SAV_cl_WorldAccess* SAV_fn_poGetWorldAccess()
{
    static NoWorldAccess s_oNoWorld;
    if (g_poAccess)
        return g_poAccess;
    return g_poEngineAccess ? g_poEngineAccess : &s_oNoWorld;
}

void SAV_fn_vSetEngineWorldAccess(SAV_cl_WorldAccess* poAccess)
{
    g_poEngineAccess = poAccess;
}

void SAV_fn_vSetWorldAccess(SAV_cl_WorldAccess* poAccess)
{
    // Passing null removes the override and brings the engine's access back.
    g_poAccess = poAccess;
}

// Answers the size in bytes, 0 without a world, or -1 when the set does not fit and may not be
// cut. With a null pOut it only measures. A world with nothing to save still gives 4 bytes, the
// record count of 0.
s32 SAV_fn_lWriteRecordSet(WOR_st_World* pWorld, GAO_st_GameObject* pExclude, u8* pOut, u32 ulCapacity,
                           bool bCutWhenFull)
{
    SAV_cl_WorldAccess* po = SAV_fn_poGetWorldAccess();
    if (!pWorld)
        return 0;
    RecordWriter oWriter(pOut, ulCapacity);
    // The marks start empty on each call, so a measuring call and the writing call after it choose
    // the same shared variables.
    ModelMarks oMarks;
    oWriter.vPut32(0);
    u32 ulRecords = 0;
    const u32 ulObjects = po->ulGetObjectCount(pWorld);
    for (u32 i = 0; i < ulObjects; ++i) {
        GAO_st_GameObject* pObject = po->pGetObject(pWorld, i);
        if (!pObject || pObject == pExclude || (po->uwGetStateFlags(pObject) & SAV_C_uwStateSkipSave))
            continue;
        // Remembered so that a record that overflows can be taken back whole.
        const u64 ullStart = oWriter.ullPosition();
        if (!bWriteObject(po, pObject, &oWriter, &oMarks))
            continue;
        // Tested after each object, because the writer itself reports no failure: it drops what
        // does not fit and goes on counting.
        if (!oWriter.bFits()) {
            if (!bCutWhenFull)
                return -1;
            // Only whole records: the set ends before the one that overflowed.
            oWriter.vRewind(ullStart);
            Trov::LogF(Trov::LogWarning, "SAV: the world state is full; %u records kept, the rest left out\n",
                       ulRecords);
            break;
        }
        ++ulRecords;
    }
    // The size is returned as a signed 32-bit number in which -1 means failure, so a larger set is
    // refused even if the destination could hold it.
    if (oWriter.ullPosition() > 0x7FFFFFFFull)
        return -1;
    // The count is known only now and replaces the 0 put first. With the single 25-byte record
    // above, the set is 29 bytes.
    oWriter.vPatch32(0, ulRecords);
    return static_cast<s32>(oWriter.ullPosition());
}

// Writes one record as it stands in a set, object key included, but without a record count in
// front. Answers 0 when the object has nothing to save and -1 when the record does not fit.
s32 SAV_fn_lWriteObjectRecord(GAO_st_GameObject* pObject, u8* pOut, u32 ulCapacity)
{
    if (!pObject)
        return 0;
    RecordWriter oWriter(pOut, ulCapacity);
    // With fresh marks the record also carries the shared variables of the object's models.
    ModelMarks oMarks;
    if (!bWriteObject(SAV_fn_poGetWorldAccess(), pObject, &oWriter, &oMarks))
        return 0;
    if (!oWriter.bFits() || oWriter.ullPosition() > 0x7FFFFFFFull)
        return -1;
    return static_cast<s32>(oWriter.ullPosition());
}

bool SAV_fn_bApplyRecordSet(const u8* pData, u32 ulSize)
{
    SAV_cl_WorldAccess* po = SAV_fn_poGetWorldAccess();
    // The first pass must reach the end of the last record before the second may change anything,
    // so a set that is cut short leaves the world as it was.
    if (!pData || !bWalkSet(po, pData, ulSize, false))
        return false;
    return bWalkSet(po, pData, ulSize, true);
}

bool SAV_fn_bCheckRecordSet(const u8* pData, u32 ulSize)
{
    return pData && bWalkSet(SAV_fn_poGetWorldAccess(), pData, ulSize, false);
}

// pData must begin at the model count, that is, after the 4-byte object key that
// SAV_fn_lWriteObjectRecord puts first; the caller names the object instead.
bool SAV_fn_bApplyObjectRecord(GAO_st_GameObject* pObject, const u8* pData, u32 ulSize)
{
    SAV_cl_WorldAccess* po = SAV_fn_poGetWorldAccess();
    if (!pData)
        return false;
    Trov::ByteReader oCheck(pData, ulSize);
    // The trial pass with a null object checks the lengths only, so a short record is refused
    // before any variable changes. The second pass needs its own reader, starting at the front
    // again.
    if (!bApplyModels(po, &oCheck, nullptr))
        return false;
    Trov::ByteReader oReader(pData, ulSize);
    return bApplyModels(po, &oReader, pObject);
}
