#pragma once
// The online configuration request: resolves the configuration service's
// host name, sends one GET naming the application and locale, and loads the
// XML reply into the core's property set.
#include "ExternLibs/OnlineServices/Modules/Core/Src/Generic/os_property_set.h"
#include "ExternLibs/OnlineServices/Modules/Core/Src/Generic/os_task.h"
#include "ExternLibs/OnlineServices/Modules/Network/Src/Generic/os_http_connection.h"

namespace Os {

// The request text for the application id, locale and host name (none of
// them encoded).
Trov::String buildConfigurationRequest(const Trov::String& oApplicationId, const Trov::String& oLocale,
                                       const Trov::String& oHostName);

// UTF-8 to UTF-16 (surrogate pairs above the basic plane); false for a
// malformed, overlong or surrogate sequence.
bool utf8ToWide(const char* pText, u32 ulLength, Trov::WString* pWide);

// Loads a reply body into the set: PRAVIX_INVALID_DATA without "<RESPONSE",
// for bad UTF-8 or a document that does not load; SUCCESS otherwise.
Result loadConfigurationReply(const Trov::String& oBody, PravixPropertySet* pSet);

class CoreTaskGetPravixSettings : public Task, public HTTPConnectionListener, public TaskListener {
public:
    // The set is the core's and outlives the task.
    CoreTaskGetPravixSettings(s32 lDnsServerIndex, const Trov::String& oHostName, u16 usPort,
                              const Trov::String& oApplicationId, const Trov::String& oLocale,
                              PravixPropertySet* pSet);
    ~CoreTaskGetPravixSettings() override;

    const char* getName() const override { return "CoreTaskGetPravixSettings"; }
    Result start() override;
    bool update(u32 ulElapsedMs) override;
    void onTerminate() override;
    Result getResult(bool* pAvailable) override
    {
        *pAvailable = true;
        return m_ulResult;
    }

    void onTaskDone(Task* pTask, s32 lTaskId, s32 lKind, Result result) override;
    void onSendRequest(s32 lTaskId, SharedPointer<HTTPConnection> pConnection, const Trov::String& oBody,
                       const Trov::String& oHeader, s32 lStatus, Result result) override;

    s32 getDnsServerIndex() const { return m_lDnsServerIndex; }

private:
    enum Phase : s32 { Connecting = 0, Finished = 2, WaitingForReply = 3 };

    Result m_ulResult = CoreResult::SUCCESS;
    u32 m_ulAddress = 0;
    u16 m_usPort;
    s32 m_lPhase = Connecting;
    SharedPointer<HTTPConnection> m_pConnection;
    bool m_bDataReceived = false;
    s32 m_lDnsServerIndex;
    s32 m_lSendTaskId = 0;
    Trov::String m_oHostName;
    Trov::String m_oApplicationId;
    Trov::String m_oLocale;
    PravixPropertySet* m_pSet;
};

}  // namespace Os
