#pragma once
// The debug console: a tree of menus and commands registered by
// backslash-separated paths, browsed line by line by console clients (the
// telnet connections). Replies are log messages of level LogConsole that only
// the asking client's sink shows.
#include "trov/core/trov_array.h"
#include "trov/core/trov_delegate.h"
#include "trov/core/trov_string.h"
#include "trov/core/trov_thread.h"
#include "trov/core/trov_types.h"

#include <mutex>

namespace Trov {

// The library-wide console registry, set by the library's start-up; null
// while the library is stopped.
class ConsoleRegistry;
extern ConsoleRegistry* g_pConsoleRegistry;

class Allocator;
class ConsoleRegistry;

// Answers of handlers besides an entry index.
enum ConsoleResult : s32 {
    ConsoleBack = -1,  // go back one menu
    ConsoleStay = -2,  // end of the command line, stay in the menu
};

// Levels at which menus and listings print; 0 only looks up.
constexpr u32 kConsoleOutputMask = 0xFF00002Du;

// A handler is called as handler(level, argument count, arguments) -> s32;
// make it with Delegate::FromFunction, FromMember or FromObjectFunction.
using ConsoleHandler = s32 (*)(u32 level, u32 count, char** arguments);

// A menu or a command.
class ConsoleEntry {
public:
    ConsoleEntry(ConsoleRegistry* registry, const Delegate& handler, const char* name, const char* description);
    virtual ~ConsoleEntry();

    // An entry without a handler goes back.
    s32 Call(u32 level, u32 count, char** arguments) const
    {
        if (!m_stHandler.m_pInvoker)
            return ConsoleBack;
        return m_stHandler.Invoke<s32, u32, u32, char**>(level, count, arguments);
    }

    Delegate m_stHandler;
    String m_sName;
    String m_sDescription;
    s32 m_lIndex = -1;        // slot in the registry, -1 when it was full
    Array<u32> m_aChildren;   // entry indices, in order of registration
    ConsoleRegistry* m_pRegistry;
};

// The menu registry: 256 entry slots; entry 0 is the root menu, entry 1 the
// parent of the commands registered without a path.
class ConsoleRegistry {
public:
    static constexpr u32 kMaxEntries = 256;

    explicit ConsoleRegistry(Allocator* allocator = nullptr);
    ~ConsoleRegistry();
    ConsoleRegistry(const ConsoleRegistry&) = delete;
    ConsoleRegistry& operator=(const ConsoleRegistry&) = delete;

    // Registers a command under a backslash-separated menu path (null: the
    // help menu, entry 1); menus on the way are made as needed. The name gets
    // a counter appended while a sibling has it. Answers the entry index, or -1.
    s32 RegisterCommand(const char* path, const Delegate& handler, const char* name, const char* description);
    // Destroys the entry, frees its slot and removes it from every menu.
    bool UnregisterCommand(s32 index);

    ConsoleEntry* GetEntry(u32 index) const { return index < kMaxEntries ? m_apEntries[index] : nullptr; }

    // The menu handler of every menu entry (entry 1 and those made on paths).
    static s32 MenuHandler(ConsoleEntry* menu, u32 level, u32 count, char** arguments);
    // The root's: the menu handler, then the key help whenever it stayed.
    static s32 RootHandler(ConsoleEntry* menu, u32 level, u32 count, char** arguments);

    Allocator* m_pAllocator;
    ConsoleEntry* m_apEntries[kMaxEntries] = {};
    std::mutex m_oLock;  // registration and unregistration
    u32 m_ulStartMenu = 0;
    String m_sBanner;

private:
    // A new entry in the first free slot; null when it could not be made.
    ConsoleEntry* CreateEntry(const Delegate& handler, const char* name, const char* description, s32* index);
    using MenuFunction = s32 (*)(ConsoleEntry* menu, u32 level, u32 count, char** arguments);
    ConsoleEntry* CreateMenu(const char* name, MenuFunction handler);
    void DestroyEntry(ConsoleEntry* entry);
    // The child of parent with exactly this name (case-sensitive).
    ConsoleEntry* FindChild(const ConsoleEntry* parent, const char* name) const;
    bool UnregisterLocked(s32 index);
};

// Registration through the library's registry (made by Trov::Init); -1 and
// false while the library is not started.
namespace Console {
s32 RegisterCommand(const char* path, const Delegate& handler, const char* name, const char* description);
bool UnregisterCommand(s32 index);
}  // namespace Console

// The base of every console connection: turns typed characters into command
// lines, runs them against the registry and shows the replies logged on its
// own thread (and those of other threads that pass its filter).
class ConsoleClient {
public:
    static constexpr u32 kMaxArguments = 32;

    explicit ConsoleClient(ConsoleRegistry* registry = nullptr, Allocator* allocator = nullptr);
    virtual ~ConsoleClient();
    ConsoleClient(const ConsoleClient&) = delete;
    ConsoleClient& operator=(const ConsoleClient&) = delete;

    virtual void Send(const char* text, u32 length) = 0;
    virtual void Close() {}

    // On the client's thread: root menu, sink, banner, first listing.
    void Start();
    void Input(const char* text, u32 length);
    // Input with no text: runs a pending repeat when its interval is reached.
    void Tick();
    void Execute(u32 count, char** arguments);

    Allocator* m_pAllocator;
    u32 m_ulThreadId = 0;
    u32 m_ulLogFilter = 0;
    bool m_bEcho = false;
    Array<u32> m_aMenuStack;
    Delegate m_stSink;
    String m_sLine;
    String m_sRepeat;
    u32 m_ulRepeatTicks = 0;
    u32 m_ulRepeatInterval = 0;
    ConsoleRegistry* m_pRegistry;

private:
    void OnLog(u32 level, const char* text);
    void RunLine();
    bool RunInterfaceCommand(u32 count, char** arguments);
    void CommandFilter(u32 count, char** arguments);
    void CommandRepeat(u32 count, char** arguments);
    void CommandHelp();
    u32 Top() const;
    bool m_bSinkAdded = false;
};

}  // namespace Trov
