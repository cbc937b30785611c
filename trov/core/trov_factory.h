#pragma once
// The class factory: creator functions registered under class names (keyed
// by the names' lookup2 hash) and objects created by name.
#include "trov/core/trov_array.h"
#include "trov/core/trov_map.h"
#include "trov/core/trov_string.h"
#include "trov/core/trov_types.h"

namespace Trov {

// The library-wide class factory, set by the library's start-up; null while
// the library is stopped.
class ClassFactory;
extern ClassFactory* g_pClassFactory;

// Makes an instance; the argument is null for creations without one.
using ClassCreator = void* (*)(void* pArgument);

// Events of the factory's signal; the argument is a ClassFactoryEvent.
enum ClassFactorySignal : u32 {
    ClassCreated,              // {name, new instance}, created without argument
    ClassCreatedWithArgument,  // {name, new instance}
    ClassRegistered,           // {name, creator}
    ClassFactorySignalCount
};

struct ClassFactoryEvent {
    const char* m_pName;
    void* m_pValue;  // the creator (as an address) or the new instance
};

// The abstract interface: owns the signal; the operations are the concrete
// factory's.
class ClassFactoryBase {
public:
    explicit ClassFactoryBase(Allocator* pAllocator = nullptr) : m_Signal(pAllocator) {}
    virtual ~ClassFactoryBase() { m_Signal.Release(); }
    ClassFactoryBase(const ClassFactoryBase&) = delete;
    ClassFactoryBase& operator=(const ClassFactoryBase&) = delete;

    virtual void* CreateInstance(const char* pName) = 0;
    virtual void* CreateInstance(const char* pName, void* pArgument) = 0;
    virtual bool RegisterClass(ClassCreator pfnCreator, const char* pName) = 0;

    ArraySignal<ClassFactorySignalCount> m_Signal;
};

class ClassFactory final : public ClassFactoryBase {
public:
    struct ClassEntry {
        ClassCreator m_pfnCreator = nullptr;
        String m_sName;
    };

    // An empty factory on the default allocator; Trov::Init publishes it and
    // then registers the static table (RegisterStaticClasses).
    ClassFactory();
    ~ClassFactory() override;

    // Null name: null. Unknown name: null. Else the creator's answer.
    void* CreateInstance(const char* pName) override;
    // A null argument also answers null.
    void* CreateInstance(const char* pName, void* pArgument) override;
    // False when the name (its hash) is registered already; with another
    // creator that is logged as a warning. The first registration stays.
    bool RegisterClass(ClassCreator pfnCreator, const char* pName) override;

    // Registers every entry of the static registration table.
    void RegisterStaticClasses();

    // The "classfactory" console command: lists the classes in ascending
    // order of hash when the level allows output; answers -1.
    static s32 ConsoleDump(ClassFactory* pFactory, u32 ulLevel, u32 ulCount, char** ppArguments);

    Map<ClassEntry> m_Classes;

private:
    void* Create(const char* pName, void* pArgument, u32 ulEvent);
};

// Hash that identifies a class name: lookup2 over its characters.
u32 ClassNameHash(const char* pName);

// The static registration table: at most 32 {name, creator} entries that
// every factory registers when it is built. False when the table is full.
constexpr u32 kMaxStaticClasses = 32;
bool AddStaticClass(const char* pName, ClassCreator pfnCreator);
u32 GetStaticClassCount();

}  // namespace Trov
