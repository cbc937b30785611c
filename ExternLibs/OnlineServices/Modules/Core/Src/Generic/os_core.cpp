/*
 * Creates, drives and tears down the single core object and starts its network tasks. update()
 * calls the registered delegates, and a task pushed with a kind number comes back through
 * onTaskDone(), which stores what the core keeps and tells the listeners. The DNS server index
 * links the tasks: a successful resolveHostName() stores it, and later resolve and configuration
 * tasks are given it. The task manager exists from a successful create() until the destructor
 * starts to take the core apart, and the request methods rely on it without a check.
 */
#include "ExternLibs/OnlineServices/Modules/Core/Src/Generic/os_core.h"

#include "ExternLibs/OnlineServices/Modules/Core/Src/Generic/os_configuration_task.h"
#include "ExternLibs/OnlineServices/Modules/Core/Src/Generic/os_core_internal.h"
#include "ExternLibs/OnlineServices/Modules/Core/Src/Generic/os_logger.h"
#include "ExternLibs/OnlineServices/Modules/Core/Src/Generic/os_memory.h"
#include "ExternLibs/OnlineServices/Modules/Network/Src/Generic/os_dns_resolver.h"
#include "ExternLibs/OnlineServices/Modules/Network/Src/Generic/os_network_information.h"

namespace Os {

namespace {
// Handed to the task manager when it is made; 15000 ms are 15 seconds.
constexpr u32 kTaskTimeoutMs = 15000;
HostCallback s_pfnHostCallback = nullptr;
}  // namespace

void setHostCallback(HostCallback pfnCallback)
{
    s_pfnHostCallback = pfnCallback;
}

Core* Core::s_pSingleton = nullptr;

Result Core::create(const Trov::String& oApplicationId, const Trov::String& oLocale, void* pLogOutput)
{
    // Tested first, so that a refused second call does not add its output to the logger.
    if (s_pSingleton)
        return CoreResult::MODULE_ALREADY_CREATED;
    // Joined before the core is made, so that the messages of its creation reach this output too.
    if (pLogOutput)
        Logger::getSingleton().addOutput(static_cast<LogOutput*>(pLogOutput));
    return CoreInternal::create(oApplicationId, oLocale);
}

void Core::destroy()
{
    if (!s_pSingleton)
        return;
    // The singleton stays set while the core goes, so that what runs during
    // its destruction still reaches it.
    Delete(static_cast<CoreInternal*>(s_pSingleton));
    s_pSingleton = nullptr;
    OS_CORE_LOG(LOG_DEBUG, "Core destroyed");
    // Comes after the last message, because a later log call would make a new logger through
    // getSingleton().
    Logger::destroySingleton();
}

Core* Core::getSingleton()
{
    return s_pSingleton;
}

Trov::String Core::convertResult(Result result)
{
    // The upper 16 bits of a result name its module: 0x00020005 belongs to module 2. The first
    // converter in the chain with that id supplies the text.
    const u32 ulModule = result >> 16;
    for (const ResultConverter* c = ResultConverter::getFirst(); c; c = c->getNext())
        if (c->getModuleId() == ulModule)
            return c->convert(result);
    OS_CORE_LOG(LOG_FATAL, "ResultConverter not found for module ID %u, result %u", ulModule, result);
    OS_ASSERT(false, "!\"ResultConverter not found.\"");
    // Printed as a signed number, so a result from 0x80000000 up shows as negative.
    return formatText("Result(%i)", static_cast<s32>(result));
}

Result CoreInternal::create(const Trov::String& oApplicationId, const Trov::String& oLocale)
{
    CoreInternal* core = New<CoreInternal>(oApplicationId, oLocale);
    if (!core)
        return CoreResult::UNKNOWN;
    // Set before the task manager is built, so that code run by its constructor can already reach
    // the core.
    s_pSingleton = core;
    // The constructor may have failed to get the property set. The manager then stays null, and
    // the single test below covers both failures.
    if (core->m_pPropertySet)
        core->m_pTaskManager = New<TaskManager>(kTaskTimeoutMs);
    if (!core->m_pTaskManager || !core->m_pTaskManager->isReady()) {
        OS_CORE_LOG(LOG_ERROR, "Core cannot be created: out of memory.");
        // Deleted while the singleton is still set, in the same order as in destroy().
        Delete(core);
        s_pSingleton = nullptr;
        return CoreResult::UNKNOWN;
    }
    OS_CORE_LOG(LOG_INFO, "Core created.");
    // Starts the first read of the network state without waiting for it. Creation succeeds
    // whatever id comes back, and isNetworkReady() stays false until that task has succeeded.
    core->updateNetworkInformation();
    return CoreResult::SUCCESS;
}

CoreInternal::CoreInternal(const Trov::String& oApplicationId, const Trov::String& oLocale)
    : m_oLocale(oLocale),
      m_oApplicationId(oApplicationId),
      m_stSettings(readClientSettings()),
      m_pPropertySet(New<PravixPropertySet>())
{
}

CoreInternal::~CoreInternal()
{
    // Takes the core apart in a fixed order: update delegates, task manager, destruction
    // delegates, listeners. The listeners go last, so they are still registered while the earlier
    // steps run.
    m_aUpdateDelegates.Free();
    TaskManager* manager = m_pTaskManager;
    // Cleared before the delete, so that getTaskManager() answers null to code that runs while the
    // manager is going.
    m_pTaskManager = nullptr;
    Delete(manager);
    // Runs in the order of registration. The count is read at each step, so a delegate added by
    // another one is still called.
    for (u32 i = 0; i < m_aDestructionDelegates.Count(); ++i)
        m_aDestructionDelegates[i]->Invoke<void>();
    m_aDestructionDelegates.Free();
    clearListeners();
}

void* CoreInternal::getLSPTunnel()
{
    OS_CORE_LOG(LOG_FATAL, "Core::getLSPTunnel unsupported on Win32.");
    OS_ASSERT(false, "!\"Core::getLSPTunnel unsupported on Win32.\"");
    return nullptr;
}

void CoreInternal::addDestructionDelegate(Trov::Delegate* pDelegate)
{
    m_aDestructionDelegates.Append(pDelegate);
}

void CoreInternal::addUpdateDelegate(Trov::Delegate* pDelegate)
{
    // Duplicates are not filtered: a delegate added twice runs twice per update, and one removal
    // takes away one of the two entries.
    m_aUpdateDelegates.Append(pDelegate);
}

void CoreInternal::removeUpdateDelegate(Trov::Delegate* pDelegate)
{
    // Only marked: the update walk may be running; it erases the entry.
    for (Trov::Delegate*& d : m_aUpdateDelegates)
        if (d == pDelegate) {
            d = nullptr;
            return;
        }
}

void CoreInternal::update(u32 ulElapsedMilliseconds)
{
    // The count is read again each round, so a delegate added during the walk is called in the
    // same update.
    for (u32 i = 0; i < m_aUpdateDelegates.Count();) {
        Trov::Delegate* d = m_aUpdateDelegates[i];
        if (!d) {
            // Another entry moves into slot i, so i must not advance. With [A, null, B], the mark
            // at 1 is erased and the next round calls B at 1.
            m_aUpdateDelegates.Erase(i);
            continue;
        }
        d->Invoke<void>(ulElapsedMilliseconds);
        ++i;
    }
}

s32 CoreInternal::resolveHostName(const Trov::String& oHostName)
{
    auto* task = New<CoreTaskResolveHostName>(oHostName, m_lDnsServerIndex);
    // An id of 0 tells the caller that the task could not be allocated.
    return task ? m_pTaskManager->push(task, this, KindResolveHostName, 0) : 0;
}

s32 CoreInternal::updateNetworkInformation()
{
    // Cleared before the task is pushed, so that readers see an unready core with empty lists
    // instead of old addresses while the new read is under way.
    m_bNetworkReady = false;
    for (u8& b : m_aucMac)
        b = 0;
    m_aLocalAddresses.Clear();
    m_aDnsAddresses.Clear();
    m_ulPublicAddress = 0;
    auto* task = New<CoreTaskUpdateNetworkInformation>();
    return task ? m_pTaskManager->push(task, this, KindNetworkInformation, 0) : 0;
}

s32 CoreInternal::requestPravixSettings()
{
    // The task gets a plain pointer to the property set. The destructor deletes the task manager
    // before the member m_pPropertySet releases the set.
    auto* task = New<CoreTaskGetPravixSettings>(m_lDnsServerIndex, m_stSettings.m_oConfigurationHost,
                                                m_stSettings.m_usConfigurationPort, m_oApplicationId, m_oLocale,
                                                m_pPropertySet.get());
    return task ? m_pTaskManager->push(task, this, KindConfiguration, 0) : 0;
}

void CoreInternal::onTaskDone(Task* pTask, s32 lTaskId, s32 lKind, Result result)
{
    const bool ok = result == CoreResult::SUCCESS;
    switch (lKind) {
    case KindResolveHostName: {
        // The cast rests on the kind alone, so each kind must stay tied to the one task class that
        // is pushed with it.
        auto* task = static_cast<CoreTaskResolveHostName*>(pTask);
        // A failed lookup leaves the index alone, so the next one starts at the server that last
        // gave an answer.
        if (ok)
            m_lDnsServerIndex = task->getCurrentIndex();
        const u32 address = ok ? task->getResolvedAddress() : 0;
        notify([&](CoreListener* l) { l->onHostNameResolved(lTaskId, result, address); });
        break;
    }
    // There is nothing to copy, since the task has loaded the reply straight into m_pPropertySet.
    case KindConfiguration:
        notify([&](CoreListener* l) { l->onPravixSettingsReceived(lTaskId, result); });
        break;
    case 2:
        break;
    case KindNetworkInformation: {
        if (ok) {
            auto* task = static_cast<CoreTaskUpdateNetworkInformation*>(pTask);
            m_aLocalAddresses.Clear();
            for (u32 a : task->getLocalAddresses())
                m_aLocalAddresses.Append(a);
            m_aDnsAddresses.Clear();
            for (u32 a : task->getDNSAddresses())
                m_aDnsAddresses.Append(a);
            // Only the first MAC address in the list is kept; with an empty list m_aucMac is left
            // as it is.
            if (!task->getMACAddresses().IsEmpty())
                for (u32 i = 0; i < 6; ++i)
                    m_aucMac[i] = task->getMACAddresses()[0].m_aucBytes[i];
            for (u32 i = 0; i < sizeof m_aucPlatformAddress; ++i)
                m_aucPlatformAddress[i] = task->getPlatformAddress()[i];
            m_ulPublicAddress = task->getPublicAddress();
            logNetworkInformation();
            // Set after the fields are filled and before the listeners are told, so a listener
            // that asks isNetworkReady() can read the new state at once. A failed task skips this,
            // yet its listeners are still notified.
            m_bNetworkReady = true;
        }
        notify([&](CoreListener* l) { l->onNetworkInformationUpdated(lTaskId, result); });
        break;
    }
    default:
        OS_CORE_LOG(LOG_FATAL, "Default case should not occur.");
        OS_ASSERT(false, "!\"Default case should not occur.\"");
        break;
    }
}

void CoreInternal::logNetworkInformation() const
{
    OS_CORE_LOG(LOG_INFO, "Network information updated.");
    OS_CORE_LOG(LOG_INFO, "MAC address: %s.", formatMacAddress(m_aucMac).Text());
    // The log counts from 1: entry 0 of the array appears as address 1.
    for (u32 i = 0; i < m_aDnsAddresses.Count(); ++i)
        OS_CORE_LOG(LOG_INFO, "DNS IP address %i: %s.", static_cast<s32>(i + 1),
                    formatIPAddress(m_aDnsAddresses[i]).Text());
    for (u32 i = 0; i < m_aLocalAddresses.Count(); ++i)
        OS_CORE_LOG(LOG_INFO, "Local IP address %i: %s.", static_cast<s32>(i + 1),
                    formatIPAddress(m_aLocalAddresses[i]).Text());
    OS_CORE_LOG(LOG_INFO, "Public IP address: %s.", formatIPAddress(m_ulPublicAddress).Text());
}

}  // namespace Os
