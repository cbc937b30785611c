/*
 * Keeps a tree of named console commands and runs typed lines against it. The registry stores
 * entries in a fixed table of slots, and menus refer to their children by slot number; slot 0 is
 * the root and slot 1 takes commands registered without a path. A client gathers characters into a
 * line, splits it into words, tries its built-in commands, then lets the entry on top of its menu
 * stack answer stay, back or the next slot. Replies are written to the log and reach the client
 * through the sink that Start adds, so Start must come before Input.
 */
#include "trov/core/trov_console.h"

#include "trov/core/trov_log.h"
#include "trov/core/trov_memory.h"
#include "trov/core/trov_number.h"
#include "trov/core/trov_text.h"

#include <cstring>
#include <new>

namespace Trov {

ConsoleRegistry* g_pConsoleRegistry = nullptr;
namespace {

struct InterfaceCommand {
    const char* pName;
    const char* pDescription;
};

// Only CommandHelp reads this table; RunInterfaceCommand compares names of its own, so a new
// command has to be added in both places.
const InterfaceCommand kInterfaceCommands[] = {
    {"echo", "Turn on/off the echo in the current session"},
    {"rpt", "'rpt x cmd'  Will repeat [cmd] every [x] seconds"},
    {"filter", "'filter [+|-|=] [info|msg|warning|error|critical|all]'"},
    {"help", "Show a list of available commands"},
    {"bye", "Disconnect from telnet server"},
};

inline bool StartsWithDigit(const char* text) { return text && text[0] >= '0' && text[0] <= '9'; }

// A handler that runs away (answers an entry again and again) must not hang
// the connection's thread: one command line walks at most this many menus.
constexpr u32 kMaxMenuSteps = 256;

}  // namespace

// Entries -----------------------------------------------------------------

ConsoleEntry::ConsoleEntry(ConsoleRegistry* registry, const Delegate& handler, const char* name,
                           const char* description)
    : m_stHandler(handler), m_sName(name, registry->m_pAllocator),
      m_sDescription(description, registry->m_pAllocator), m_aChildren(registry->m_pAllocator),
      m_pRegistry(registry)
{
}

ConsoleEntry::~ConsoleEntry() = default;

// Registry ----------------------------------------------------------------

ConsoleRegistry::ConsoleRegistry(Allocator* allocator)
    : m_pAllocator(allocator ? allocator : GetDefaultAllocator()), m_sBanner(m_pAllocator)
{
    // The order matters: CreateEntry takes the first free slot, so these become slots 0 and 1, the
    // numbers that RegisterCommand and Execute rely on.
    CreateMenu("ROOT MENU", &ConsoleRegistry::RootHandler);
    CreateMenu("HELP - COMMAND ", &ConsoleRegistry::MenuHandler);
}

ConsoleRegistry::~ConsoleRegistry()
{
    for (ConsoleEntry*& entry : m_apEntries) {
        if (entry) {
            DestroyEntry(entry);
            entry = nullptr;
        }
    }
}

ConsoleEntry* ConsoleRegistry::CreateEntry(const Delegate& handler, const char* name, const char* description,
                                           s32* index)
{
    *index = -1;
    void* memory = m_pAllocator->AllocAligned(sizeof(ConsoleEntry), alignof(ConsoleEntry));
    if (!memory)
        return nullptr;
    ConsoleEntry* entry = new (memory) ConsoleEntry(this, handler, name, description);
    // Slots freed by an unregister are used again, so a number kept after that may come to mean
    // another entry.
    for (u32 i = 0; i < kMaxEntries; ++i) {
        if (!m_apEntries[i]) {
            m_apEntries[i] = entry;
            entry->m_lIndex = static_cast<s32>(i);
            *index = entry->m_lIndex;
            return entry;
        }
    }
    // A full registry: the entry could never be reached, so it is not kept.
    DestroyEntry(entry);
    return nullptr;
}

ConsoleEntry* ConsoleRegistry::CreateMenu(const char* name, MenuFunction handler)
{
    s32 index;
    ConsoleEntry* menu = CreateEntry(Delegate(), name, "", &index);
    // A menu is its own handler's object.
    if (menu)
        menu->m_stHandler = Delegate::FromObjectFunction(handler, menu);
    return menu;
}

void ConsoleRegistry::DestroyEntry(ConsoleEntry* entry)
{
    entry->~ConsoleEntry();
    Free(entry);
}

s32 ConsoleRegistry::RegisterCommand(const char* path, const Delegate& handler, const char* name,
                                     const char* description)
{
    if (!name)
        return -1;
    std::lock_guard<std::mutex> guard(m_oLock);
    ConsoleEntry* parent = nullptr;
    if (path) {
        // The path net\stats walks from the root through net to stats and creates each menu that
        // is missing. If one cannot be made, the walk ends and the result is -1.
        parent = m_apEntries[0];
        Tokenizer parts("\\", path, m_pAllocator);
        for (const char* part; parent && (part = parts.Next()) != nullptr;) {
            ConsoleEntry* next = FindChild(parent, part);
            if (!next) {
                next = CreateMenu(part, &ConsoleRegistry::MenuHandler);
                // A menu that no parent lists could not be reached, so it is removed again. The
                // locked variant is needed because this thread already holds m_oLock.
                if (next && !parent->m_aChildren.Append(static_cast<u32>(next->m_lIndex))) {
                    UnregisterLocked(next->m_lIndex);
                    next = nullptr;
                }
            }
            parent = next;
        }
    } else {
        parent = m_apEntries[1];
    }
    s32 index = -1;
    if (parent) {
        // Unique among the siblings: name, name1, name2, ... (three digits).
        String unique(name, m_pAllocator);
        // With stat and stat1 taken, a new stat becomes stat2. If the suffix 999 is taken too, the
        // loop ends with index still -1.
        for (u32 counter = 0; counter < 1000; ++counter) {
            if (counter) {
                char digits[12];
                U32ToText(counter, 10, digits, sizeof digits);
                // Starts again from the bare name; appending alone would turn name1 into name12
                // instead of name2.
                unique.Assign(name, String::Count(name));
                unique.Append(digits);
            }
            if (FindChild(parent, unique.Text()))
                continue;
            if (CreateEntry(handler, unique.Text(), description, &index) &&
                !parent->m_aChildren.Append(static_cast<u32>(index))) {
                UnregisterLocked(index);
                index = -1;
            }
            break;
        }
    }
    return index;
}

ConsoleEntry* ConsoleRegistry::FindChild(const ConsoleEntry* parent, const char* name) const
{
    for (u32 child : parent->m_aChildren) {
        ConsoleEntry* e = GetEntry(child);
        if (e && e->m_sName == name)
            return e;
    }
    return nullptr;
}

bool ConsoleRegistry::UnregisterCommand(s32 index)
{
    std::lock_guard<std::mutex> guard(m_oLock);
    return UnregisterLocked(index);
}

// The caller holds m_oLock. The number also has to leave the child lists, or a later entry given
// the same slot would show up under the old parent.
bool ConsoleRegistry::UnregisterLocked(s32 index)
{
    if (index < 0 || static_cast<u32>(index) >= kMaxEntries || !m_apEntries[index])
        return false;
    DestroyEntry(m_apEntries[index]);
    m_apEntries[index] = nullptr;
    for (ConsoleEntry* e : m_apEntries) {
        if (!e)
            continue;
        // Runs backwards, so that an Erase does not make the loop skip the element that moves up.
        for (u32 i = e->m_aChildren.Count(); i-- > 0;) {
            if (e->m_aChildren[i] == static_cast<u32>(index))
                e->m_aChildren.Erase(i);
        }
    }
    return true;
}

s32 ConsoleRegistry::MenuHandler(ConsoleEntry* menu, u32 level, u32 count, char** arguments)
{
    ConsoleRegistry* registry = menu->m_pRegistry;
    const Array<u32>& children = menu->m_aChildren;
    if (count && arguments && arguments[0]) {
        const char* argument = arguments[0];
        // A number is a position counted from 1: with children 5, 9 and 12, typing 2 answers slot
        // 9. A number out of range falls through to the search by name.
        if (StartsWithDigit(argument)) {
            u32 n;
            ParseDecimal(argument, &n);
            if (n >= 1 && n <= children.Count())
                return static_cast<s32>(children[n - 1]);
        }
        s32 found = -1;
        for (u32 child : children) {
            ConsoleEntry* e = registry->GetEntry(child);
            if (e && StrICmp(e->m_sName.Text(), argument) == 0)
                found = static_cast<s32>(child);
        }
        if (found >= 0)
            return found;
        // Execute probes slot 1 with level 0, which has no output bits, so a failed probe prints
        // nothing.
        if (level & kConsoleOutputMask)
            LogF(level, "ERROR! Cannot find command '%s'\n", argument);
        return ConsoleStay;
    }
    if (level & kConsoleOutputMask) {
        String title = menu->m_sName;
        title.MakeUpper();
        LogF(level, "<<< %s >>>\n\n", title.Text());
        u32 number = 0;
        for (u32 child : children) {
            ConsoleEntry* e = registry->GetEntry(child);
            // Counted even for an empty slot, so that the printed number stays the position that a
            // typed number selects.
            ++number;
            if (e)
                LogF(level, "%2u) %-15s %s\n", number, e->m_sName.Text(), e->m_sDescription.Text());
        }
        Log(level, "\n");
    }
    return ConsoleStay;
}

s32 ConsoleRegistry::RootHandler(ConsoleEntry* menu, u32 level, u32 count, char** arguments)
{
    const s32 result = MenuHandler(menu, level, count, arguments);
    if (result == ConsoleStay && (level & kConsoleOutputMask)) {
        Log(level, "------------------------------------------------------------------\n");
        Log(level, " [Enter]     Refresh Screen\n");
        Log(level, " [BkSp]      Clear character or back in menu hierarchy\n");
        Log(level, " 'help'      List of available commands\n");
        Log(level, "------------------------------------------------------------------\n\n");
    }
    return result;
}

namespace Console {

s32 RegisterCommand(const char* path, const Delegate& handler, const char* name, const char* description)
{
    ConsoleRegistry* registry = g_pConsoleRegistry;
    return registry ? registry->RegisterCommand(path, handler, name, description) : -1;
}

bool UnregisterCommand(s32 index)
{
    ConsoleRegistry* registry = g_pConsoleRegistry;
    return registry && registry->UnregisterCommand(index);
}

}  // namespace Console

// Client ------------------------------------------------------------------

ConsoleClient::ConsoleClient(ConsoleRegistry* registry, Allocator* allocator)
    : m_pAllocator(allocator ? allocator : GetDefaultAllocator()), m_aMenuStack(m_pAllocator),
      m_sLine(m_pAllocator), m_sRepeat(m_pAllocator), m_pRegistry(registry ? registry : g_pConsoleRegistry)
{
    m_stSink = Delegate::FromMember<&ConsoleClient::OnLog>(this);
}

ConsoleClient::~ConsoleClient()
{
    // The log must never call into a client that is gone.
    if (m_bSinkAdded)
        RemoveLogSink(m_stSink);
}

u32 ConsoleClient::Top() const
{
    return m_aMenuStack.IsEmpty() ? 0 : m_aMenuStack[m_aMenuStack.Count() - 1];
}

void ConsoleClient::Start()
{
    m_aMenuStack.Clear();
    m_aMenuStack.Append(0);
    if (m_pRegistry && m_pRegistry->m_ulStartMenu != 0)
        m_aMenuStack.Append(m_pRegistry->m_ulStartMenu);
    m_bEcho = false;
    // Thread and sink must be in place before the banner and the first menu are logged, or the
    // client would not receive them.
    m_ulThreadId = GetCurrentThreadId();
    if (!m_bSinkAdded)
        m_bSinkAdded = AddLogSink(m_stSink);
    if (m_pRegistry && !m_pRegistry->m_sBanner.IsEmpty())
        Log(LogConsole, m_pRegistry->m_sBanner.Text());
    Execute(0, nullptr);
}

void ConsoleClient::OnLog(u32 level, const char* text)
{
    if (!text)
        return;
    // Messages from the thread that called Start, replies among them, pass unfiltered; those of
    // other threads need a level bit in the filter.
    if (GetCurrentThreadId() == m_ulThreadId || (level & m_ulLogFilter))
        Send(text, static_cast<u32>(std::strlen(text)));
}

void ConsoleClient::Input(const char* text, u32 length)
{
    // Any input, even an empty one, cancels a running repeat.
    m_ulRepeatInterval = 0;
    if (m_bEcho && text)
        Send(text, length);
    for (u32 i = 0; text && i < length && text[i]; ++i) {
        const char c = text[i];
        if (c == 8) {
            const u32 n = m_sLine.Length();
            if (n) {
                m_sLine.Resize(n - 1);
            } else {
                // Backspace on an empty line goes up one menu, but not past the root or out of the
                // registry's start menu, and then redraws.
                if (m_aMenuStack.Count() > 1 && (!m_pRegistry || Top() != m_pRegistry->m_ulStartMenu))
                    m_aMenuStack.Erase(m_aMenuStack.Count() - 1);
                Execute(0, nullptr);
            }
        } else if (c == 10) {
            // Line feeds are ignored, so a CR LF pair runs the line once.
            continue;
        } else if (c == 13) {
            if (m_sLine.IsEmpty())
                Execute(0, nullptr);
            else
                RunLine();
        } else {
            m_sLine.Append(&c, 1);
        }
    }
}

void ConsoleClient::Tick()
{
    if (!m_ulRepeatInterval)
        return;
    // The interval is counted in Tick calls: with 3, the command runs on the third, sixth and
    // ninth. It does not go through Input, which would cancel the repeat, and m_sRepeat is copied
    // because RunLine takes the buffer of m_sLine.
    if (++m_ulRepeatTicks >= m_ulRepeatInterval) {
        m_ulRepeatTicks = 0;
        m_sLine = m_sRepeat;
        if (m_sLine.IsEmpty())
            Execute(0, nullptr);
        else
            RunLine();
    }
}

void ConsoleClient::RunLine()
{
    // Take the line's buffer and split it in place at blanks.
    String line(static_cast<String&&>(m_sLine));
    char* p = line.GetWritable(0);
    char* arguments[kMaxArguments];
    u32 count = 0;
    // The arguments point into line itself. For "net stats", the blank after net becomes its NUL
    // on the next pass, just before stats is recorded. The pointers hold only until RunLine
    // returns.
    while (p && *p && count < kMaxArguments) {
        while (*p == ' ' || *p == '\t')
            *p++ = 0;
        if (!*p)
            break;
        arguments[count++] = p;
        while (*p && *p != ' ' && *p != '\t')
            ++p;
    }
    if (p && count == kMaxArguments)
        *p = 0;  // the 33rd word and after are dropped
    Execute(count, count ? arguments : nullptr);
}

void ConsoleClient::Execute(u32 count, char** arguments)
{
    if (!arguments)
        count = 0;
    // Built-in names win, so a registered command called help or echo cannot be reached by typing
    // that name as the first word.
    if (count && RunInterfaceCommand(count, arguments))
        return;
    if (!m_pRegistry)
        return;
    if (m_aMenuStack.IsEmpty())
        m_aMenuStack.Append(0);
    // A word is first looked up, silently, in the slot 1 menu, so that its commands work from any
    // menu. On a hit the word is used up and the entry goes on the stack.
    if (count && !StartsWithDigit(arguments[0])) {
        ConsoleEntry* help = m_pRegistry->GetEntry(1);
        const s32 found = help ? help->Call(0, count, arguments) : ConsoleStay;
        if (found >= 0) {
            m_aMenuStack.Append(static_cast<u32>(found));
            ++arguments;
            --count;
        }
    }
    // Typed at the root, "net stats" makes the root's handler answer the slot of net, net then
    // answers the slot of stats, and stats is called with no words left. Back pops the stack and
    // drops the remaining words, so that the menu below only redraws; stay ends the walk.
    for (u32 step = 0; step < kMaxMenuSteps; ++step) {
        ConsoleEntry* entry = m_pRegistry->GetEntry(Top());
        // An entry removed while it is on the stack counts as ConsoleBack and is popped.
        const s32 result = entry ? entry->Call(LogConsole, count, count ? arguments : nullptr) : ConsoleBack;
        if (result == ConsoleBack) {
            // With only the root left there is nothing to go back to.
            if (m_aMenuStack.Count() <= 1)
                return;
            m_aMenuStack.Erase(m_aMenuStack.Count() - 1);
            count = 0;
        } else if (result >= 0) {
            m_aMenuStack.Append(static_cast<u32>(result));
            if (count) {
                ++arguments;
                --count;
            }
        } else {
            return;
        }
    }
}

bool ConsoleClient::RunInterfaceCommand(u32 count, char** arguments)
{
    const char* name = arguments[0];
    if (StrICmp(name, "echo") == 0) {
        m_bEcho = !m_bEcho;
        LogF(LogConsole, "Echo has been turned %s\n\n", m_bEcho ? "ON" : "OFF");
    } else if (StrICmp(name, "rpt") == 0) {
        CommandRepeat(count, arguments);
    } else if (StrICmp(name, "filter") == 0) {
        CommandFilter(count, arguments);
    } else if (StrICmp(name, "help") == 0) {
        CommandHelp();
    } else if (StrICmp(name, "bye") == 0) {
        Log(LogConsole, "\nConnection closed by remote user\n");
        Close();
    } else {
        return false;
    }
    return true;
}

void ConsoleClient::CommandRepeat(u32 count, char** arguments)
{
    // An rpt inside the repeated line, or a second one within the same Input, is ignored because
    // an interval is already running.
    if (m_ulRepeatInterval || count < 2)
        return;
    m_sRepeat = String(m_pAllocator);
    // From "rpt 5 net stats" this keeps "net stats ". With no command given the text stays empty,
    // and Tick then redraws the current menu.
    for (u32 i = 2; i < count; ++i) {
        m_sRepeat.Append(arguments[i]);
        m_sRepeat.Append(" ");
    }
    m_ulRepeatTicks = 0;
    ParseDecimal(arguments[1], &m_ulRepeatInterval);
}

void ConsoleClient::CommandFilter(u32 count, char** arguments)
{
    u32 first = 1;
    char operation = '=';
    // The sign must be a word of its own: "filter + error" adds to the filter, while "filter
    // error" replaces it. A sign with nothing after it, or no argument at all, changes nothing and
    // just shows the filter.
    if (count > 1 && arguments[1][1] == 0 &&
        (arguments[1][0] == '+' || arguments[1][0] == '-' || arguments[1][0] == '=')) {
        operation = arguments[1][0];
        first = 2;
    }
    if (count > first) {
        u32 value = 0;
        for (u32 i = first; i < count; ++i) {
            bool named = false;
            for (const LogFilterName& f : kLogFilterNames) {
                if (StrICmp(arguments[i], f.m_pszName) == 0) {
                    value |= f.m_ulValue;
                    named = true;
                    break;
                }
            }
            // A word that is no filter name is read as a hexadecimal mask: with the filter at 6,
            // "filter - 2" leaves 4.
            if (!named)
                value |= ParseHex(arguments[i]);
        }
        if (operation == '+')
            m_ulLogFilter |= value;
        else if (operation == '-')
            m_ulLogFilter &= ~value;
        else
            m_ulLogFilter = value;
    }
    // One message, so that the reply arrives whole.
    char text[128] = "Log Filter = ";
    if (!m_ulLogFilter) {
        StrAppend(text, sizeof text, "None\n\n");
    } else {
        for (const LogFilterName& f : kLogFilterNames) {
            // A name that covers several bits is shown only when all of them are set.
            if ((m_ulLogFilter & f.m_ulValue) == f.m_ulValue) {
                StrAppend(text, sizeof text, f.m_pszName);
                StrAppend(text, sizeof text, " ");
            }
        }
        StrAppend(text, sizeof text, "\n\n");
    }
    Log(LogConsole, text);
}

void ConsoleClient::CommandHelp()
{
    if (!m_pRegistry)
        return;
    if (ConsoleEntry* help = m_pRegistry->GetEntry(1))
        help->Call(LogConsole, 0, nullptr);
    Log(LogConsole, "<<< HELP - INTERFACE >>>\n\n");
    u32 number = 0;
    // These numbers are only for reading; a typed number picks from the current menu.
    for (const InterfaceCommand& c : kInterfaceCommands)
        LogF(LogConsole, "%2u) %-15s %s\n", ++number, c.pName, c.pDescription);
}

}  // namespace Trov
