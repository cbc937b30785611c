#pragma once
// The online client's core: one process-wide object that AI start-up creates,
// the AI frame advances once per frame with the elapsed whole milliseconds and
// AI shut-down destroys. Everything of the client runs inside its update: the
// update delegates (the task manager first), and through them every task.
#include "ExternLibs/OnlineServices/Modules/Core/Src/Generic/os_listenable.h"
#include "ExternLibs/OnlineServices/Modules/Core/Src/Generic/os_result.h"
#include "trov/core/trov_array.h"
#include "trov/core/trov_delegate.h"
#include "trov/core/trov_string.h"
#include "trov/core/trov_types.h"

namespace Os {

class TaskManager;
class PropertySet;

// The host's function, kept for the client; the client never calls it.
using HostCallback = void (*)();
void setHostCallback(HostCallback pfnCallback);

// Told when the core's own tasks end; every callback does nothing by default.
class CoreListener {
public:
    virtual ~CoreListener() = default;
    virtual void onPravixSettingsReceived(s32, Result) {}
    // The address in network order, 0 on failure.
    virtual void onHostNameResolved(s32, Result, u32) {}
    virtual void onNetworkInformationUpdated(s32, Result) {}
};

class Core : public Listenable<CoreListener> {
public:
    static constexpr u32 ResultOk = CoreResult::SUCCESS;

    // Creates the core for the application id (32 lower-case hexadecimal
    // digits) and the locale; the log output (an Os::LogOutput, may be null)
    // joins the logger. MODULE_ALREADY_CREATED when a core exists.
    static Result create(const Trov::String& oApplicationId, const Trov::String& oLocale, void* pLogOutput);
    // Ends every task and socket and frees the core and the logger; nothing
    // without a core.
    static void destroy();
    // The core; null while none exists.
    static Core* getSingleton();
    // The text of a result.
    static Trov::String convertResult(Result result);

    virtual Trov::String getApplicationId() const = 0;
    virtual Trov::String getLocale() const = 0;
    // IPv4 addresses in network order.
    virtual const Trov::Array<u32>& getLocalIPAddresses() const = 0;
    // Another platform's service: fails here.
    virtual void* getLSPTunnel() = 0;
    virtual const u8* getMACAddress() const = 0;
    virtual const u8* getPlatformAddress() const = 0;
    virtual u32 getPublicIPAddress() const = 0;
    // Null while the core is being destroyed.
    virtual TaskManager* getTaskManager() = 0;
    virtual bool isNetworkReady() const = 0;
    // The caller keeps the delegate alive (and removes an update delegate)
    // until the core no longer needs it.
    virtual void addDestructionDelegate(Trov::Delegate* pDelegate) = 0;
    virtual void addUpdateDelegate(Trov::Delegate* pDelegate) = 0;
    // Starts a resolve task at the DNS server that answered last; its end
    // reaches the core listeners (onHostNameResolved). Answers the task id.
    virtual s32 resolveHostName(const Trov::String& oHostName) = 0;
    virtual void removeUpdateDelegate(Trov::Delegate* pDelegate) = 0;
    // One frame of the client.
    virtual void update(u32 ulElapsedMilliseconds) = 0;
    // Forgets the network state and starts a task that reads it again.
    virtual s32 updateNetworkInformation() = 0;
    // Starts the configuration request; its end reaches the core listeners
    // (onPravixSettingsReceived). Answers the task id.
    virtual s32 requestPravixSettings() = 0;
    // The configuration that the last request loaded (empty before one did).
    virtual PropertySet* getPropertySet() = 0;

    // What the resolver reads: the DNS servers (IPv4, network order), the
    // index of the one that answered last, and the port queries go to.
    virtual const Trov::Array<u32>& getDNSIPAddresses() const = 0;
    virtual s32 getDNSServerIndex() const = 0;
    virtual u16 getDNSPort() const = 0;

protected:
    Core() = default;
    virtual ~Core() = default;
    // The singleton, set by the core that is created.
    static Core* s_pSingleton;
};

}  // namespace Os
