/*
 * Gives save tests a controlled surrounding: a temporary home folder, a clock that stands still,
 * and an in-memory world to save from and restore into. SaveHome sets up folder and hooks before
 * each test and undoes them afterwards. FakeWorld implements the world interface over plain
 * structs, passing their addresses off as engine handles and casting them back in its overrides.
 * The free functions at the end let a test inspect or patch the bytes of a file.
 */
#pragma once
// Save tests: a fresh KOVA_HOME (and current folder) per test, a fixed clock,
// and a small world of script objects behind SAV_cl_WorldAccess.
#include "engine/ai/ai_persistent.h"
#include "engine/foundation/eng_crc.h"
#include "engine/foundation/loa_load_buffer.h"
#include "engine/foundation/sav_save_file.h"
#include "engine/foundation/sav_world_state.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace sav_test {

// The clock every save test runs on: 2026-03-14 15:09:26, UTC and local.
inline SAV_st_DateTime g_stClock = {2026, 3, 14, 15, 9, 26};

// Both outputs get the same time, so the time zone of the machine cannot change a result.
inline void vTestClock(SAV_st_DateTime* pUtc, SAV_st_DateTime* pLocal)
{
    *pUtc = g_stClock;
    *pLocal = g_stClock;
}

// Tests share the process-wide environment, current folder, hooks and clock, so a derived fixture
// must call this SetUp first and this TearDown last.
class SaveHome : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A writable array, because mkdtemp replaces the X characters in place with the name it
        // made.
        char szPattern[] = "/tmp/kova-sav-XXXXXX";
        ASSERT_NE(mkdtemp(szPattern), nullptr);
        m_oHome = szPattern;
        setenv("KOVA_HOME", m_oHome.c_str(), 1);
        char szCwd[4096];
        ASSERT_NE(getcwd(szCwd, sizeof szCwd), nullptr);
        m_oOldCwd = szCwd;
        ASSERT_EQ(chdir(m_oHome.c_str()), 0);
        ENG_fn_vInitCrc32Table();
        // Done after KOVA_HOME has changed, so that no folder from an earlier test stays in use.
        SAV_fn_vForgetUserFolder();
        // The clock is a global that a test may move, so each test starts it afresh.
        g_stClock = {2026, 3, 14, 15, 9, 26};
        m_stHooks = {};
        m_stHooks.m_pfnGetTime = &vTestClock;
        SAV_fn_vSetFileHooks(&m_stHooks);
    }
    void TearDown() override
    {
        SAV_fn_vSetFileHooks(nullptr);
        SAV_fn_vSetWorldAccess(nullptr);
        SAV_fn_vForgetUserFolder();
        // The process has to leave the folder before it is deleted. If this fails, the assertion
        // returns and the folder stays on disk.
        ASSERT_EQ(chdir(m_oOldCwd.c_str()), 0);
        std::system(("rm -rf '" + m_oHome + "'").c_str());
    }

    // Ends with a slash, so a file name can be appended directly.
    std::string oUserFolder() const { return m_oHome + "/Documents/Varn Pelmora/"; }

    std::string m_oHome;
    std::string m_oOldCwd;
    SAV_st_FileHooks m_stHooks = {};
};

// A small world of script objects. Objects and models are addressed by key;
// their addresses double as the loaded objects of those keys.
struct Variable {
    u32 m_ulId;
    u32 m_ulSize;
    // Counts from the start of Instance::m_aucData or Model::m_aucShared, depending on which list
    // holds the variable. Offset plus size must stay within those 64 bytes: a 4-byte variable can
    // start at 60 at the latest.
    u32 m_ulOffset;
    u16 m_uwFlags;
};

struct Model {
    u32 m_ulKey;
    u16 m_uwNumber;
    std::vector<Variable> m_aoInstance;
    std::vector<Variable> m_aoShared;
    std::vector<u8> m_aucShared = std::vector<u8>(64);
};

struct Instance {
    // Not owned; models made by poAddModel live as long as the FakeWorld.
    Model* m_poModel;
    std::vector<u8> m_aucData = std::vector<u8>(64);
};

struct Object {
    u32 m_ulKey;
    // Marks the object as having AI by default, yet pGetObjectAI still returns null until an
    // instance is added.
    u32 m_ulIdentity = SAV_C_ulGameObjectAI;
    u16 m_uwState = 0;
    std::vector<Instance> m_aoInstances;
};

class FakeWorld final : public SAV_cl_WorldAccess {
public:
    u32 m_ulWorldKey = 0x0A000001;
    u32 m_ulSaveKey = BIG_C_ulNoKey;
    std::vector<Object*> m_apoObjects;  // the table of all objects, null for free entries
    std::map<u32, Object*> m_oLoadedObjects;
    std::map<u32, Model*> m_oLoadedModels;
    std::map<u32, void*> m_oLoadedOther;  // resources of other kinds
    std::vector<const void*> m_apGivenToScripts;  // what restored references hold, in order
    AI_st_PersistentStore* m_pStore = nullptr;
    bool m_bHasWorld = true;

    // The handle is just this object's own address. The overrides ignore their world argument, so
    // a test needs one FakeWorld per world.
    WOR_st_World* pWorld() { return reinterpret_cast<WOR_st_World*>(this); }
    static Object* poOf(GAO_st_GameObject* p) { return reinterpret_cast<Object*>(p); }
    static GAO_st_GameObject* pOf(Object* po) { return reinterpret_cast<GAO_st_GameObject*>(po); }

    u32 ulGetObjectCount(WOR_st_World*) override { return static_cast<u32>(m_apoObjects.size()); }
    // A free entry comes out as null, since the cast keeps null pointers null. The index must be
    // below ulGetObjectCount.
    GAO_st_GameObject* pGetObject(WOR_st_World*, u32 i) override { return pOf(m_apoObjects[i]); }
    u32 ulGetWorldKey(WOR_st_World*) override { return m_ulWorldKey; }
    u32 ulGetSaveKey(WOR_st_World*) override { return m_ulSaveKey; }
    WOR_st_World* pGetCurrentWorld() override { return m_bHasWorld ? pWorld() : nullptr; }
    u32 ulGetIdentityFlags(GAO_st_GameObject* p) override { return poOf(p)->m_ulIdentity; }
    u16 uwGetStateFlags(GAO_st_GameObject* p) override { return poOf(p)->m_uwState; }
    AI_st_ObjectAI* pGetObjectAI(GAO_st_GameObject* p) override
    {
        // The AI handle is the object's own address under another type, which is why the instance
        // getters below cast it back to Object.
        return poOf(p)->m_aoInstances.empty() ? nullptr : reinterpret_cast<AI_st_ObjectAI*>(p);
    }
    u32 ulGetInstanceCount(AI_st_ObjectAI* p) override
    {
        return static_cast<u32>(reinterpret_cast<Object*>(p)->m_aoInstances.size());
    }
    AI_st_Model* pGetInstanceModel(AI_st_ObjectAI* p, u32 i) override
    {
        return reinterpret_cast<AI_st_Model*>(reinterpret_cast<Object*>(p)->m_aoInstances[i].m_poModel);
    }
    u8* pGetInstanceData(AI_st_ObjectAI* p, u32 i) override
    {
        return reinterpret_cast<Object*>(p)->m_aoInstances[i].m_aucData.data();
    }
    u32 ulGetVariableCount(AI_st_Model* p, bool bShared) override
    {
        const Model* po = reinterpret_cast<Model*>(p);
        return static_cast<u32>((bShared ? po->m_aoShared : po->m_aoInstance).size());
    }
    bool bGetVariable(AI_st_Model* p, bool bShared, u32 i, SAV_st_Variable* pOut) override
    {
        const Model* po = reinterpret_cast<Model*>(p);
        const Variable& v = (bShared ? po->m_aoShared : po->m_aoInstance)[i];
        *pOut = {v.m_ulId, v.m_ulSize, v.m_ulOffset, v.m_uwFlags};
        return true;
    }
    u8* pGetSharedValue(AI_st_Model* p, u32 ulOffset) override
    {
        return reinterpret_cast<Model*>(p)->m_aucShared.data() + ulOffset;
    }
    u16 uwGetModelNumber(AI_st_Model* p) override { return reinterpret_cast<Model*>(p)->m_uwNumber; }
    // Searches by address, objects first, then models, then the rest. An address unknown to all
    // three maps gives BIG_C_ulNoKey.
    u32 ulGetKeyOfObject(const void* p) override
    {
        for (auto& [k, po] : m_oLoadedObjects)
            if (po == p)
                return k;
        for (auto& [k, po] : m_oLoadedModels)
            if (po == p)
                return k;
        for (auto& [k, po] : m_oLoadedOther)
            if (po == p)
                return k;
        return BIG_C_ulNoKey;
    }
    void* pGetLoadedObject(u32 ulKey) override
    {
        // Same order as in ulGetKeyOfObject: if a key is in several maps, the object wins over the
        // model.
        if (auto it = m_oLoadedObjects.find(ulKey); it != m_oLoadedObjects.end())
            return it->second;
        if (auto it = m_oLoadedModels.find(ulKey); it != m_oLoadedModels.end())
            return it->second;
        if (auto it = m_oLoadedOther.find(ulKey); it != m_oLoadedOther.end())
            return it->second;
        return nullptr;
    }
    GAO_st_GameObject* pGetLoadedGameObject(u32 ulKey) override
    {
        // Looks among the objects only, so the key of a loaded model gives null here, while
        // pGetLoadedObject would find it.
        auto it = m_oLoadedObjects.find(ulKey);
        return it == m_oLoadedObjects.end() ? nullptr : pOf(it->second);
    }
    AI_st_PersistentStore* pGetPersistentStore() override { return m_pStore; }
    void vGivenToScripts(const void* p) override { m_apGivenToScripts.push_back(p); }

    // Helpers to build the world.
    Object* poAddObject(u32 ulKey)
    {
        // Each object has its own allocation, so its address, which serves as its handle, survives
        // growth of the vector.
        m_aoObjectStore.push_back(std::make_unique<Object>());
        Object* po = m_aoObjectStore.back().get();
        po->m_ulKey = ulKey;
        m_apoObjects.push_back(po);
        // Adding a key twice leaves both objects in the table, but the key then leads to the newer
        // one.
        m_oLoadedObjects[ulKey] = po;
        return po;
    }
    Model* poAddModel(u32 ulKey, u16 uwNumber)
    {
        m_aoModelStore.push_back(std::make_unique<Model>());
        Model* po = m_aoModelStore.back().get();
        po->m_ulKey = ulKey;
        po->m_uwNumber = uwNumber;
        m_oLoadedModels[ulKey] = po;
        return po;
    }

private:
    std::vector<std::unique_ptr<Object>> m_aoObjectStore;
    std::vector<std::unique_ptr<Model>> m_aoModelStore;
};

inline u32 ulRead32(const std::vector<u8>& a, size_t at)
{
    // Least significant byte first: 78 56 34 12 reads as 0x12345678. Widening to u32 before the
    // shift keeps the top byte out of the sign bit of an int.
    return u32(a[at]) | (u32(a[at + 1]) << 8) | (u32(a[at + 2]) << 16) | (u32(a[at + 3]) << 24);
}

// Overwrites four existing bytes in the order ulRead32 expects; the vector does not grow, so at +
// 3 must be inside it.
inline void vWrite32(std::vector<u8>& a, size_t at, u32 ul)
{
    for (u32 i = 0; i < 4; ++i)
        a[at + i] = static_cast<u8>(ul >> (8 * i));
}

// A file that cannot be opened gives an empty vector, just like an empty file.
inline std::vector<u8> aReadFile(const std::string& oPath)
{
    std::vector<u8> a;
    if (FILE* p = std::fopen(oPath.c_str(), "rb")) {
        // An int, so that a byte of 0xFF stays distinct from EOF.
        int c;
        while ((c = std::fgetc(p)) != EOF)
            a.push_back(static_cast<u8>(c));
        std::fclose(p);
    }
    return a;
}

inline void vWriteFile(const std::string& oPath, const std::vector<u8>& a)
{
    FILE* p = std::fopen(oPath.c_str(), "wb");
    ASSERT_NE(p, nullptr);
    // An empty vector may have a null data pointer; skipping the write still leaves a file of
    // length zero.
    if (!a.empty())
        std::fwrite(a.data(), 1, a.size(), p);
    std::fclose(p);
}

}  // namespace sav_test
