/*
 * Builds a fresh core around each test and records what it reports, so that tests can drive it
 * step by step and check the outcome. OsTest's SetUp makes a temporary home, fixes the network and
 * hooks assertions before it creates the core, since the core takes its output and settings at
 * creation; TearDown destroys the core first and then compares the assertions with the expected
 * ones. Log lines gather in a RecordingOutput that the fixture shares with the core, and task
 * results in a RecordingListener that a test passes along when it pushes a task. Time moves by the
 * milliseconds a test hands to the core's update.
 */
#pragma once
// The online client under test: a core created in a home of its own, on a
// network that names only the loopback, with a log output that records what
// is logged. Failed assertions fail the test unless a test expects them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ExternLibs/OnlineServices/Modules/Core/Src/Generic/os_core.h"
#include "ExternLibs/OnlineServices/Modules/Core/Src/Generic/os_logger.h"
#include "ExternLibs/OnlineServices/Modules/Core/Src/Generic/os_task.h"
#include "platform/net/iphlpapi.h"
#include "platform/win32/win32_registry.h"
#include "trov/core/trov_network.h"

namespace os_test {

struct LogLine {
    std::string m_sModule;
    s32 m_lLevel;
    std::string m_sMessage;
    std::string m_sContexts;  // "a|b|"
};

class RecordingOutput : public Os::LogOutput {
public:
    void write(const Trov::Array<Trov::String>& aContexts, const char* szModule, s32 lLevel, const char*,
               const char*, s32, const char* szMessage) override
    {
        LogLine line{szModule, lLevel, szMessage, ""};
        for (const Trov::String& c : aContexts)
            line.m_sContexts += std::string(c.Text()) + "|";
        m_aLines.push_back(line);
    }
    void flush() override { ++m_iFlushes; }

    std::vector<LogLine> m_aLines;
    int m_iFlushes = 0;
};

// The assertion hook is a lambda without captures, so the list it appends to must be reachable
// without a fixture object. It outlives each test, which is why SetUp clears it.
inline std::vector<std::string>& Assertions()
{
    static std::vector<std::string> s;
    return s;
}

inline constexpr Os::Result kSuccess = Os::CoreResult::SUCCESS;

// The loopback as the machine's one adapter and DNS server.
inline const IpHelper::FixedAdapter kLoopbackAdapter{"127.0.0.1", {0x02, 0x00, 0x5e, 0x10, 0x20, 0x30}};
inline const char* const kLoopbackDns[] = {"127.0.0.1"};
inline const IpHelper::FixedNetwork kLoopbackNetwork{&kLoopbackAdapter, 1, kLoopbackDns, 1};

class OsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/kova-os-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_sHome = pattern;
        ::setenv("KOVA_HOME", m_sHome.c_str(), 1);
        ASSERT_TRUE(Trov::Network::Start());
        Assertions().clear();
        Os::setAssertionHook([](const char* szMessage, const char*, s32) { Assertions().push_back(szMessage); });
        IpHelper::SetFixedNetwork(Network());
        m_pOutput = Os::New<RecordingOutput>();
        // A fixture that must write settings first returns false here and calls CreateCore itself
        // later.
        if (CreateCoreAtSetUp()) {
            ASSERT_EQ(CreateCore(), kSuccess);
        }
    }
    void TearDown() override
    {
        // The core goes while the assertion hook is still set, so an assertion raised during its
        // destruction still counts in the comparison below.
        Os::Core::destroy();
        IpHelper::SetFixedNetwork(nullptr);
        Os::setAssertionHook(nullptr);
        EXPECT_EQ(Assertions(), m_aExpectedAssertions);
        m_pOutput = nullptr;
        ::unsetenv("KOVA_HOME");
        std::error_code ec;
        // With an error code the call reports failure without throwing, so a leftover home does
        // not fail the test.
        std::filesystem::remove_all(m_sHome, ec);
    }

    virtual const IpHelper::FixedNetwork* Network() const { return &kLoopbackNetwork; }
    virtual bool CreateCoreAtSetUp() const { return true; }

    Os::Result CreateCore() { return Os::Core::create(Trov::String(kApplicationId), Trov::String("en-US"), m_pOutput.get()); }
    Os::Core* Core() { return Os::Core::getSingleton(); }

    // A REG_DWORD of the client's settings, read when the core is created.
    void WriteSetting(const char* szName, DWORD ulValue)
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Morvane\\Varn Pelmora\\1.0\\Engine\\", 0, nullptr,
                                 REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueEx(key, szName, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&ulValue), sizeof ulValue),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }

    // Whether a line with the level holds the text.
    bool Logged(const std::string& text, s32 lLevel = -1) const
    {
        // The text may stand anywhere in the message; a negative level, the default, matches lines
        // of every level.
        for (const LogLine& l : m_pOutput->m_aLines)
            if (l.m_sMessage.find(text) != std::string::npos && (lLevel < 0 || l.m_lLevel == lLevel))
                return true;
        return false;
    }
    std::string Log() const
    {
        std::string s;
        for (const LogLine& l : m_pOutput->m_aLines)
            s += l.m_sModule + " " + std::to_string(l.m_lLevel) + " [" + l.m_sContexts + "] " + l.m_sMessage + "\n";
        return s;
    }

    static constexpr const char* kApplicationId = "0123456789abcdef0123456789abcdef";
    std::string m_sHome;
    Os::SharedPointer<RecordingOutput> m_pOutput;
    // Compared whole and in order, so a test that provokes an assertion must list its exact
    // message here.
    std::vector<std::string> m_aExpectedAssertions;
};

// Records each task's end.
struct RecordingListener : Os::TaskListener {
    struct Done {
        s32 m_lTaskId;
        s32 m_lKind;
        Os::Result m_ulResult;
    };
    void onTaskDone(Os::Task*, s32 lTaskId, s32 lKind, Os::Result result) override
    {
        m_aDone.push_back({lTaskId, lKind, result});
    }
    // Returns the first end recorded for the id, or null while there is none. The pointer leads
    // into m_aDone, so a later onTaskDone may invalidate it.
    const Done* Find(s32 lTaskId) const
    {
        for (const Done& d : m_aDone)
            if (d.m_lTaskId == lTaskId)
                return &d;
        return nullptr;
    }
    std::vector<Done> m_aDone;
};

}  // namespace os_test
