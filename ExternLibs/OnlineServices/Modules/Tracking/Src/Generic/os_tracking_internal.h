#pragma once
// The tracking system and its sessions.
#include <map>

#include "ExternLibs/OnlineServices/Modules/Core/Src/Generic/os_core.h"
#include "ExternLibs/OnlineServices/Modules/Core/Src/Generic/os_task.h"
#include "ExternLibs/OnlineServices/Modules/Network/Src/Generic/os_http_connection.h"
#include "ExternLibs/OnlineServices/Modules/Tracking/Src/Generic/os_tracking.h"
#include "ExternLibs/OnlineServices/Modules/Tracking/Src/Generic/os_tracking_crypto.h"
#include "ExternLibs/OnlineServices/Modules/Tracking/Src/Generic/os_tracking_wire.h"
#include "trov/core/trov_array.h"
#include "trov/core/trov_delegate.h"

#define OS_TRACKING_LOG(level, ...) OS_LOG("Tracking", level, __VA_ARGS__)

namespace Os::Tracking {

constexpr u32 MostNameLength = 100;
constexpr u32 MostValueLength = 1000;
constexpr u32 MostPendingTags = 100;
constexpr s32 SystemSleepMs = 60000;
constexpr s32 SessionSleepMs = 10000;
constexpr s32 FirstStepDelayMs = 2000;

// Milliseconds of the core library's clock (the counter tests drive).
u32 getTickCount();

// The settings of the tracking client, read when it is made.
struct TrackingSettings {
    // "OnlineCookieUrl": the URL the session cookies are kept under.
    Trov::String m_oCookieUrl{"http://tracking.invalid/"};
    // "OnlineTrackingServerKey": base64 of the session server's DER RSA
    // public key. The service's own key is not known here: empty.
    Trov::String m_oServerKey;
};
TrackingSettings readTrackingSettings();

struct PendingTag {
    s32 m_lSequence = -1;
    Trov::String m_oName;
    Trov::String m_oValue;
    s32 m_lSessionNumber = 0;
    u8 m_ucRetries = 0;
    u8 m_ucUserIdUpdate = 0;
    u32 m_ulQueueTime = 0;
};

class TagInternal;

class Session : public CoreListener, public TaskListener, public HTTPConnectionListener {
public:
    enum State : s32 {
        Initialize = 0,
        GetSTSConnection = 1,
        WaitSTSConnection = 2,
        HandshakePhase1 = 3,
        HandshakingPhase1 = 4,
        HandshakePhase2 = 5,
        HandshakingPhase2 = 6,
        Dispatch = 7,
        Spare = 8,
        GetUTSConnection = 9,
        WaitUTSConnection = 10,
        SendTag = 11,
        SendingTag = 12,
    };

    Session(TagInternal* pOwner, s32 lId);
    ~Session() override;

    bool pushTag(const Trov::String& oName, const Trov::String& oValue);
    void update(u32 ulElapsedMs);
    void setId(s32 lId);

    s32 getId() const { return m_lId; }
    s32 getState() const { return m_lState; }
    u32 getPendingCount() const { return m_aPending.Count(); }

    void onHostNameResolved(s32 lTaskId, Result result, u32 ulAddress) override;
    void onTaskDone(Task*, s32, s32, Result) override {}
    void onSendRequest(s32 lTaskId, SharedPointer<HTTPConnection> pConnection, const Trov::String& oBody,
                       const Trov::String& oHeader, s32 lStatus, Result result) override;

private:
    void step();
    // Resolves the server's host name; its end opens the connection.
    void connect(const char* szServer, const Trov::String& oHost, s32 lWaitState);
    void sleep();
    void closeConnection();
    void invalidate();
    void updateUserID(s32 lNextState);
    void dropTag();
    void removeTag();
    // Sends the request, keeps its id and waits for it; a request that could
    // not be built fails as a request error.
    void sendRequest(bool bBuilt, const Trov::String& oRequest, s32 lNextState);
    Trov::String cookieText() const;
    void setCookie(const Trov::String& oHeader);

    void stateHandshakePhase1();
    void stateHandshakePhase2();
    bool readPhase2Reply();
    void stateSendTag();
    void stateSendingTag();

    TagInternal* m_pOwner;
    // Oldest first; never more than MostPendingTags.
    Trov::Array<PendingTag> m_aPending;
    s32 m_lId;
    u32 m_ulStartTime = 0;
    bool m_bUserIdUpdate = false;
    Trov::String m_oUserId;
    SessionKeys m_stKeys;
    AesSession* m_pAes = nullptr;
    s32 m_lSessionNumber = 0;
    s32 m_lSequence = 0;
    SharedPointer<HTTPConnection> m_pConnection;
    Trov::String m_oLastReply;
    s32 m_lSleep = 0;
    s32 m_lState = Initialize;
    Result m_ulResult = CoreResult::SUCCESS;
    s32 m_lStatus = 0;
    s32 m_lTaskId = 0;
};

class TagInternal : public Tag, public CoreListener {
public:
    enum State : s32 { NeedNetwork = 0, WaitNetwork = 1, HaveNetwork = 2, NeedSettings = 3, WaitSettings = 4, Running = 5 };

    explicit TagInternal(Core* pCore);
    ~TagInternal() override;

    bool send(const Trov::String& oName, const Trov::String& oValue, s32 lSessionId) override;
    // False when the master session could not be made (memory ran out).
    bool hasMaster() const { return m_pMaster != nullptr; }
    void update(u32 ulElapsedMs);
    // The whole system sleeps 60 s.
    void sleep();
    void notifyTagListeners(const PendingTag& stTag, s32 lSessionId, Result result);

    void onNetworkInformationUpdated(s32 lTaskId, Result result) override;
    void onPravixSettingsReceived(s32 lTaskId, Result result) override;

    // Reads the six properties of the configuration; false (each problem
    // logged) when one is missing or too long.
    bool readPravixSettings();

    const Trov::String& getMachineId();
    Crypto& getCrypto() { return m_oCrypto; }
    const TrackingSettings& getSettings() const { return m_stSettings; }
    const Trov::String& getProductId() const { return m_oProductId; }
    const Trov::String& getProductType() const { return m_oProductType; }
    const Trov::String& getSTSHost() const { return m_oSTSHost; }
    const Trov::String& getUTSHost() const { return m_oUTSHost; }
    u16 getSTSPort() const { return m_usSTSPort; }
    u16 getUTSPort() const { return m_usUTSPort; }
    s32 getState() const { return m_lState; }
    s32 getSleep() const { return m_lSleep; }
    Session* findSession(s32 lId);
    // The core's destruction delegate ends the instance; then none exists.
    static void clearSingleton();

    std::map<s32, Session*> m_oSessions;
    Trov::Delegate m_oDestruction;
    Trov::Delegate m_oUpdate;
    Trov::String m_oProductId;
    Trov::String m_oProductType;
    Trov::String m_oSTSHost;
    Trov::String m_oUTSHost;
    u16 m_usSTSPort = 0;
    u16 m_usUTSPort = 0;
    Trov::String m_oMachineId;
    s32 m_lSleep = FirstStepDelayMs;
    Crypto m_oCrypto;
    TrackingSettings m_stSettings;
    Session* m_pMaster = nullptr;
    s32 m_lMasterId = -1;
    s32 m_lState = NeedNetwork;
    s32 m_lSettingsTaskId = 0;
    Core* m_pCore;
};

}  // namespace Os::Tracking
