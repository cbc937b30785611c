/*
 * Maps class names to creator functions and makes objects by calling them. Names can wait in a
 * fixed static table before a factory exists; RegisterStaticClasses passes them to RegisterClass,
 * which stores each under its name's hash and signals it. Both CreateInstance forms end in Create,
 * which finds the creator by hash, runs it and emits the event. The hash alone identifies a class,
 * so two names with equal hashes count as the same one.
 */
#include "trov/core/trov_factory.h"

#include "trov/core/trov_hashes.h"
#include "trov/core/trov_log.h"

#include <cstdint>
#include <cstring>

namespace Trov {

ClassFactory* g_pClassFactory = nullptr;
namespace {

struct StaticClass {
    const char* m_pName;
    ClassCreator m_pfnCreator;
};

StaticClass g_astStaticClasses[kMaxStaticClasses];
u32 g_ulStaticClassCount = 0;

void* CreatorAddress(ClassCreator pfn) { return reinterpret_cast<void*>(pfn); }

}  // namespace

u32 ClassNameHash(const char* pName)
{
    return Hash(pName, static_cast<u32>(std::strlen(pName)));
}

bool AddStaticClass(const char* pName, ClassCreator pfnCreator)
{
    if (!pName || !pfnCreator || g_ulStaticClassCount >= kMaxStaticClasses)
        return false;
    // Only the pointers are kept, so the name must stay alive until the table is registered.
    // Duplicate names take separate entries here; RegisterClass refuses the later one.
    g_astStaticClasses[g_ulStaticClassCount++] = {pName, pfnCreator};
    return true;
}

u32 GetStaticClassCount()
{
    return g_ulStaticClassCount;
}

ClassFactory::ClassFactory() : ClassFactoryBase(nullptr), m_Classes(nullptr) {}

ClassFactory::~ClassFactory()
{
    m_Classes.Clear();
}

void ClassFactory::RegisterStaticClasses()
{
    for (u32 i = 0; i < g_ulStaticClassCount; ++i)
        RegisterClass(g_astStaticClasses[i].m_pfnCreator, g_astStaticClasses[i].m_pName);
}

bool ClassFactory::RegisterClass(ClassCreator pfnCreator, const char* pName)
{
    if (!pName || !pfnCreator)
        return false;
    // The map takes signed keys, so a hash of 0xFFFFFFFF is stored as -1; ConsoleDump casts it
    // back.
    const s32 key = static_cast<s32>(ClassNameHash(pName));
    if (const Map<ClassEntry>::Node* node = m_Classes.Find(key)) {
        if (node->m_oValue.m_pfnCreator != pfnCreator) {
            LogF(LogWarning,
                 "ClassFactory : WARNING! Class [%s, creator=%llX] is allready registered with creator=%llX\n. "
                 "If you are restarting Trov ignore this message.",
                 pName, static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(pfnCreator)),
                 static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(node->m_oValue.m_pfnCreator)));
        }
        return false;
    }
    ClassEntry entry;
    entry.m_pfnCreator = pfnCreator;
    entry.m_sName = pName;
    if (!m_Classes.Insert(key, static_cast<ClassEntry&&>(entry)).m_bInserted)
        return false;
    ClassFactoryEvent event{pName, CreatorAddress(pfnCreator)};
    // Emitted after the insertion, so a listener can already look the class up.
    m_Signal.Emit(ClassRegistered, &event);
    return true;
}

void* ClassFactory::Create(const char* pName, void* pArgument, u32 ulEvent)
{
    const Map<ClassEntry>::Node* node = m_Classes.Find(static_cast<s32>(ClassNameHash(pName)));
    if (!node)
        return nullptr;
    void* pInstance = node->m_oValue.m_pfnCreator(pArgument);
    ClassFactoryEvent event{pName, pInstance};
    // A creator that answers null still triggers the event, so listeners can meet a null m_pValue.
    m_Signal.Emit(ulEvent, &event);
    return pInstance;
}

void* ClassFactory::CreateInstance(const char* pName)
{
    return pName ? Create(pName, nullptr, ClassCreated) : nullptr;
}

void* ClassFactory::CreateInstance(const char* pName, void* pArgument)
{
    return pName && pArgument ? Create(pName, pArgument, ClassCreatedWithArgument) : nullptr;
}

s32 ClassFactory::ConsoleDump(ClassFactory* pFactory, u32 ulLevel, u32, char**)
{
    if (!(ulLevel & 0xFF00002Du))
        return -1;
    LogF(ulLevel, "ClassFactory :   Dumping registered classes in the class factory\n");
    if (!pFactory)
        return -1;
    // The map orders its keys as signed numbers; the listing is by unsigned
    // hash, so the non-negative keys come first.
    Map<ClassEntry>& classes = pFactory->m_Classes;
    // Pass 0 prints the non-negative keys, pass 1 the negative ones: map order -5, 3, 7 is listed
    // as 3, 7, 4294967291.
    for (int pass = 0; pass < 2; ++pass) {
        for (MapNodeBase* n = classes.First(); n != classes.Header(); n = Map<ClassEntry>::Next(n)) {
            const Map<ClassEntry>::Node* node = Map<ClassEntry>::AsNode(n);
            if ((node->m_lKey < 0) == (pass == 1))
                LogF(ulLevel, "%-12u '%s'\n", static_cast<u32>(node->m_lKey), node->m_oValue.m_sName.Text());
        }
    }
    return -1;
}

}  // namespace Trov
