// Arbitrary bytes as what a telnet client types at the debug console: line
// editing, menu numbers and names, arguments and the repeat command, over a
// registry with a submenu and commands that answer each way a command can.
// No input may crash the console or make it run without end.
#include <cstdint>
#include <cstring>
#include <string>

#include "trov/core/trov_console.h"
#include "trov/core/trov_delegate.h"
#include "fuzz/fuzz_outcome.h"

namespace {

u32 g_ulCalls = 0;
s32 g_lAnswer = -2;

s32 Command(u32, u32 count, char** arguments)
{
    // Arguments are read as a command reads them.
    for (u32 i = 0; i < count; ++i)
        g_ulCalls += static_cast<u32>(std::strlen(arguments[i])) & 1u;
    ++g_ulCalls;
    FuzzOutcome("command", true);
    return g_lAnswer;
}

class Client : public Trov::ConsoleClient {
public:
    explicit Client(Trov::ConsoleRegistry* registry) : ConsoleClient(registry) {}
    void Send(const char* text, u32 length) override
    {
        // Kept short: only that it is whole text matters.
        m_ulSent += length;
        if (length)
            m_cLast = text[length - 1];
        // A name the console finds no command for is its refusal of the
        // line; only the replay's listener pays for reading the text.
        static const char kRefusal[] = "ERROR! ";
        if (FuzzOutcomeListenerSlot() && length >= sizeof kRefusal - 1 &&
            std::memcmp(text, kRefusal, sizeof kRefusal - 1) == 0)
            FuzzOutcome("command", false, std::string(text, length).c_str());
    }
    void Close() override { ++m_ulCloses; }
    u32 m_ulSent = 0;
    u32 m_ulCloses = 0;
    char m_cLast = 0;
};

struct Registry {
    Registry()
    {
        const Trov::Delegate command = Trov::Delegate::FromFunction(&Command);
        registry.RegisterCommand(nullptr, command, "echo", "answers -2");
        registry.RegisterCommand("tools", command, "deep", "in a submenu");
        self = registry.RegisterCommand("tools\\more", command, "again", "two levels down");
    }
    Trov::ConsoleRegistry registry;
    s32 self = -1;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    static Registry r;
    // The first byte picks what the commands answer: done, stay, or their
    // own entry (a command that asks to run again).
    g_lAnswer = size && (data[0] & 3) == 3 ? r.self : -2 + static_cast<s32>(size ? data[0] & 1 : 0);
    Client client(&r.registry);
    client.Start();
    // The picking byte is not typed: typed, it would join the first word.
    if (size)
        client.Input(reinterpret_cast<const char*>(data) + 1, static_cast<u32>(size - 1));
    return 0;
}
