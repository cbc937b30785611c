/*
 * Holds the state behind the core's public getters and receives the end of the tasks that the core
 * pushes. Each request method pushes its task with a value from Kind, and onTaskDone() uses that
 * value to pick the task class and the listener callback. Several getters return references or
 * pointers into the object itself, so what they give is valid only while the core lives and can
 * change when the network state is read again.
 */
#pragma once
// The core's implementation: the delegates, the task manager, the settings
// and the network state that the network-information task fills.
#include "ExternLibs/OnlineServices/Modules/Core/Src/Generic/os_core.h"
#include "ExternLibs/OnlineServices/Modules/Core/Src/Generic/os_property_set.h"
#include "ExternLibs/OnlineServices/Modules/Core/Src/Generic/os_settings.h"
#include "ExternLibs/OnlineServices/Modules/Core/Src/Generic/os_task.h"

namespace Os {

// Set up in two steps: the constructor makes the property set, and create() publishes the
// singleton and adds the task manager. An object built by the constructor alone has no manager,
// and its request methods cannot be used.
class CoreInternal : public Core, public TaskListener {
public:
    // The task kinds the core gives its own tasks.
    enum Kind : s32 { KindResolveHostName = 0, KindConfiguration = 1, KindNetworkInformation = 3 };

    // The core while one exists, without the assertion of getSingleton.
    static Core* find() { return s_pSingleton; }
    // Does not look for an existing core; Core::create() does so before it calls this. On failure
    // the singleton is null again.
    static Result create(const Trov::String& oApplicationId, const Trov::String& oLocale);

    CoreInternal(const Trov::String& oApplicationId, const Trov::String& oLocale);
    ~CoreInternal() override;

    Trov::String getApplicationId() const override { return m_oApplicationId; }
    Trov::String getLocale() const override { return m_oLocale; }
    const Trov::Array<u32>& getLocalIPAddresses() const override { return m_aLocalAddresses; }
    void* getLSPTunnel() override;
    // Points at the 6 bytes of m_aucMac, which are zeroed whenever a new read of the network state
    // starts.
    const u8* getMACAddress() const override { return m_aucMac; }
    const u8* getPlatformAddress() const override { return m_aucPlatformAddress; }
    u32 getPublicIPAddress() const override { return m_ulPublicAddress; }
    TaskManager* getTaskManager() override { return m_pTaskManager; }
    bool isNetworkReady() const override { return m_bNetworkReady; }
    void addDestructionDelegate(Trov::Delegate* pDelegate) override;
    void addUpdateDelegate(Trov::Delegate* pDelegate) override;
    s32 resolveHostName(const Trov::String& oHostName) override;
    void removeUpdateDelegate(Trov::Delegate* pDelegate) override;
    void update(u32 ulElapsedMilliseconds) override;
    s32 updateNetworkInformation() override;
    s32 requestPravixSettings() override;
    PropertySet* getPropertySet() override { return m_pPropertySet.get(); }
    const Trov::Array<u32>& getDNSIPAddresses() const override { return m_aDnsAddresses; }
    s32 getDNSServerIndex() const override { return m_lDnsServerIndex; }
    u16 getDNSPort() const override { return m_stSettings.m_usDnsPort; }

    void onTaskDone(Task* pTask, s32 lTaskId, s32 lKind, Result result) override;

private:
    void logNetworkInformation() const;

    // May hold null entries, left by removeUpdateDelegate() until update() next passes them.
    Trov::Array<Trov::Delegate*> m_aUpdateDelegates;
    Trov::Array<Trov::Delegate*> m_aDestructionDelegates;
    // Owned by the core: made in create() and deleted in the destructor.
    TaskManager* m_pTaskManager = nullptr;
    Trov::String m_oLocale;
    Trov::String m_oApplicationId;
    ClientSettings m_stSettings;
    bool m_bNetworkReady = false;
    u8 m_aucMac[6] = {};
    // onTaskDone() copies as many bytes as this array holds, so the task's platform address must
    // have at least 20.
    u8 m_aucPlatformAddress[20] = {};
    Trov::Array<u32> m_aLocalAddresses;
    Trov::Array<u32> m_aDnsAddresses;
    s32 m_lDnsServerIndex = 0;
    u32 m_ulPublicAddress = 0;
    SharedPointer<PravixPropertySet> m_pPropertySet;
};

}  // namespace Os
