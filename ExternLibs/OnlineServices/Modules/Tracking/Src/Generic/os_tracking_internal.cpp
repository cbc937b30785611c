/*
 * Runs the telemetry as a state machine stepped by the core's update: get network information,
 * build a machine id from the MAC address, request the online settings, then update the sessions.
 * Core callbacks end the two waiting states, and a failed step sends the system to sleep before it
 * is tried again. Tags can be queued in any state, but sessions advance only in Running. The
 * master session exists from construction and takes its id from the first tag sent to an unknown
 * session.
 */
#include "ExternLibs/OnlineServices/Modules/Tracking/Src/Generic/os_tracking_internal.h"

#include "ExternLibs/OnlineServices/Modules/Core/Src/Generic/os_logger.h"
#include "ExternLibs/OnlineServices/Modules/Core/Src/Generic/os_memory.h"
#include "ExternLibs/OnlineServices/Modules/Core/Src/Generic/os_property_set.h"
#include "ExternLibs/OnlineServices/Modules/Core/Src/Generic/os_settings.h"
#include "trov/core/trov_system.h"

namespace Os::Tracking {

Tag* Tag::s_pSingleton = nullptr;

u32 getTickCount()
{
    const u64 frequency = Trov::GetPerformanceFrequency();
    // Multiplied before dividing to keep the milliseconds: 25,000,000 counts at 10 MHz give 2500.
    // The 32-bit result wraps after about 49.7 days, so compare two ticks by unsigned subtraction,
    // not by order.
    return frequency ? static_cast<u32>(Trov::GetPerformanceCounter() * 1000u / frequency) : 0u;
}

TrackingSettings readTrackingSettings()
{
    TrackingSettings settings;
    readSettingText("OnlineCookieUrl", &settings.m_oCookieUrl);
    readSettingText("OnlineTrackingServerKey", &settings.m_oServerKey);
    return settings;
}

Result Tag::create()
{
    if (s_pSingleton) {
        OS_TRACKING_LOG(LOG_ERROR, "Tracking system already created.");
        return CoreResult::MODULE_ALREADY_CREATED;
    }
    Core* core = Core::getSingleton();
    if (!core)
        return CoreResult::UNKNOWN;
    TagInternal* tag = New<TagInternal>(core);
    // The constructor cannot return a failure, so a system without its master session is
    // recognised here and deleted before the singleton is set.
    if (tag && !tag->hasMaster()) {
        Delete(tag);
        tag = nullptr;
    }
    if (!tag) {
        OS_TRACKING_LOG(LOG_ERROR, "Tracking system cannot be created: out of memory.");
        return CoreResult::UNKNOWN;
    }
    s_pSingleton = tag;
    return CoreResult::SUCCESS;
}

Tag* Tag::getSingleton()
{
    return s_pSingleton;
}

namespace {
void destroyTracking(TagInternal* pTag)
{
    // The singleton is cleared after the destructor has run, so code called during destruction
    // still finds it, and only when it is the object being destroyed.
    Tag* singleton = Tag::getSingleton();
    Delete(pTag);
    if (singleton == pTag)
        TagInternal::clearSingleton();
}
}  // namespace

TagInternal::TagInternal(Core* pCore) : m_stSettings(readTrackingSettings()), m_pCore(pCore)
{
    // The result is not used: initialize logs its failures, and the system is built even when a
    // key is missing.
    m_oCrypto.initialize(m_stSettings.m_oServerKey);
    m_lMasterId = -1;
    // Without its master session the system is refused by create, so it
    // joins the core only once that session exists.
    m_pMaster = New<Session>(this, -1);
    if (!m_pMaster)
        return;
    m_pCore->addListener(this);
    // The core is given the addresses of these two members, so they have to stay in place while
    // registered.
    m_oUpdate = Trov::Delegate::FromMember<&TagInternal::update>(this);
    m_oDestruction = Trov::Delegate::FromObjectFunction(&destroyTracking, this);
    m_pCore->addUpdateDelegate(&m_oUpdate);
    m_pCore->addDestructionDelegate(&m_oDestruction);
}

TagInternal::~TagInternal()
{
    m_pCore->removeUpdateDelegate(&m_oUpdate);
    // A master that has received an id is in the map as well as in m_pMaster. Nulling the pointer
    // when the loop meets it prevents a second delete below, which is there for a master that
    // never got an id.
    for (auto& entry : m_oSessions) {
        if (entry.second == m_pMaster)
            m_pMaster = nullptr;
        Delete(entry.second);
    }
    m_oSessions.clear();
    Delete(m_pMaster);
    m_pMaster = nullptr;
    m_oCrypto.release();
    m_pCore->removeListener(this);
}

void TagInternal::clearSingleton()
{
    s_pSingleton = nullptr;
}

Session* TagInternal::findSession(s32 lId)
{
    // -1 reaches the master even after it has taken a real id.
    if (lId == -1)
        return m_pMaster;
    auto it = m_oSessions.find(lId);
    return it == m_oSessions.end() ? nullptr : it->second;
}

bool TagInternal::send(const Trov::String& oName, const Trov::String& oValue, s32 lSessionId)
{
    if (oName.Length() > MostNameLength) {
        OS_TRACKING_LOG(LOG_ERROR, "Tag name too long.");
        return false;
    }
    if (oValue.Length() > MostValueLength) {
        OS_TRACKING_LOG(LOG_ERROR, "Tag value too long.");
        return false;
    }
    Session* session = findSession(lSessionId);
    if (!session) {
        // The first unknown id is given to the existing master, so tags queued earlier under -1
        // stay in the same session. With sends to -1, 7 and 9 in that order, 7 becomes the
        // master's id and 9 gets a session of its own.
        if (m_lMasterId == -1) {
            OS_TRACKING_LOG(LOG_INFO, "Session [%d]: flagged as master session.", lSessionId);
            m_lMasterId = lSessionId;
            m_pMaster->setId(lSessionId);
            session = m_pMaster;
        } else {
            session = New<Session>(this, lSessionId);
            if (!session)
                return false;
        }
        // The master is entered too; from then on update reaches it through the map.
        m_oSessions[lSessionId] = session;
    }
    return session->pushTag(oName, oValue);
}

void TagInternal::sleep()
{
    // Only the timer is set. The state decides what is tried on waking, so callers that want
    // another step set it themselves.
    m_lSleep = SystemSleepMs;
    OS_TRACKING_LOG(LOG_INFO, "Tracking system is sleeping.");
}

void TagInternal::notifyTagListeners(const PendingTag& stTag, s32 lSessionId, Result result)
{
    notify([&](TagListener* l) { l->onTagResult(stTag.m_oName, stTag.m_oValue, lSessionId, result); });
}

// Built on first use and then kept, as upper-case hex without separators: 00 1a 2b 3c 4d 5e
// becomes 001A2B3C4D5E.
const Trov::String& TagInternal::getMachineId()
{
    if (m_oMachineId.IsEmpty()) {
        const u8* mac = m_pCore->getMACAddress();
        bool any = false;
        for (u32 i = 0; i < 6; ++i)
            any = any || mac[i] != 0;
        // No address read yet: computed again on the next use.
        if (any)
            for (u32 i = 0; i < 6; ++i)
                m_oMachineId.Append(formatText("%.2X", mac[i]));
    }
    return m_oMachineId;
}

void TagInternal::update(u32 ulElapsedMs)
{
    // The update that ends the sleep returns as well, so work resumes on the following one. With
    // 100 ms left and 150 elapsed the count falls to -50 and is set to 0; the surplus is not
    // carried over.
    if (m_lSleep >= 1) {
        m_lSleep -= static_cast<s32>(ulElapsedMs);
        if (m_lSleep < 1) {
            OS_TRACKING_LOG(LOG_INFO, "Tracking system is no longer sleeping.");
            m_lSleep = 0;
        }
        return;
    }
    switch (m_lState) {
    case NeedNetwork:
        if (m_pCore->isNetworkReady()) {
            m_lState = HaveNetwork;
        } else {
            // Set before the request, because onNetworkInformationUpdated ignores a result that
            // arrives in any other state.
            m_lState = WaitNetwork;
            m_pCore->updateNetworkInformation();
        }
        break;
    case HaveNetwork:
        // sleep leaves the state at HaveNetwork, so the machine id is tried again after the pause.
        if (getMachineId().IsEmpty())
            sleep();
        else
            m_lState = NeedSettings;
        break;
    case NeedSettings:
        m_lState = WaitSettings;
        // The id is kept so that onPravixSettingsReceived can ignore answers to requests made by
        // others.
        m_lSettingsTaskId = m_pCore->requestPravixSettings();
        break;
    case Running:
        for (auto& entry : m_oSessions)
            entry.second->update(ulElapsedMs);
        // Without an id the master is not in the map and needs its own call; with one, the loop
        // has already updated it.
        if (m_lMasterId == -1)
            m_pMaster->update(ulElapsedMs);
        break;
    // The waiting states do nothing here; the core's callbacks move them on.
    default:
        break;
    }
}

void TagInternal::onNetworkInformationUpdated(s32, Result result)
{
    if (m_lState != WaitNetwork)
        return;
    if (result == CoreResult::SUCCESS) {
        m_lState = HaveNetwork;
    } else {
        sleep();
        m_lState = NeedNetwork;
    }
}

void TagInternal::onPravixSettingsReceived(s32 lTaskId, Result result)
{
    if (lTaskId != m_lSettingsTaskId)
        return;
    // A successful reply that lacks a property or holds an overlong text counts as a failure, and
    // the settings are requested afresh after the sleep.
    if (result == CoreResult::SUCCESS && readPravixSettings()) {
        m_lState = Running;
    } else {
        sleep();
        m_lState = NeedSettings;
    }
}

namespace {
// The low byte of each unit up to the first zero low byte.
Trov::String narrow(const Trov::WString& oWide)
{
    Trov::String text;
    for (u32 i = 0; i < oWide.Length(); ++i) {
        // Characters beyond one byte are not converted: U+0141 becomes 0x41, the letter A, and
        // U+0100 ends the text.
        const char c = static_cast<char>(oWide.Text()[i] & 0xFF);
        if (c == '\0')
            break;
        text.Append(&c, 1);
    }
    return text;
}

bool readText(PropertySet* pSet, const char16_t* szKey, const char* szMissing, u32 ulLimit, const char* szTooLong,
              Trov::String* pText)
{
    Trov::WString wide;
    if (!pSet->getStringProperty(szKey, &wide)) {
        OS_TRACKING_LOG(LOG_ERROR, "%s", szMissing);
        return false;
    }
    *pText = narrow(wide);
    // The text has already been stored at this point, so callers must go by the result and not by
    // the field. A null szTooLong refuses without a log line.
    if (pText->Length() > ulLimit) {
        if (szTooLong)
            OS_TRACKING_LOG(LOG_ERROR, "%s", szTooLong);
        return false;
    }
    return true;
}

bool readPort(PropertySet* pSet, const char16_t* szKey, const char* szMissing, u16* pusPort)
{
    s32 value = 0;
    if (!pSet->getIntegerProperty(szKey, &value)) {
        OS_TRACKING_LOG(LOG_ERROR, "%s", szMissing);
        return false;
    }
    *pusPort = static_cast<u16>(value);
    return true;
}
}  // namespace

bool TagInternal::readPravixSettings()
{
    PropertySet* set = m_pCore->getPropertySet();
    bool ok = readText(set, u"UmProductID", "Pravix property missing: UmProductID", 100, "Product ID too long.",
                       &m_oProductId);
    // The read stands before && ok so that it runs even after an earlier failure; with the
    // operands swapped, only the first missing property would be logged.
    ok = readText(set, u"UmTypeID", "Pravix property missing: UmTypeID", 100, "Product type too long.",
                  &m_oProductType) && ok;
    ok = readText(set, u"UmSTSServerName", "Pravix property missing: UmSTSServerName", 2000,
                  "STS server name too long.", &m_oSTSHost) && ok;
    ok = readPort(set, u"UmSTSServerPort", "Pravix property missing: UmSTSServerPort", &m_usSTSPort) && ok;
    ok = readText(set, u"UmUTSServerName", "Pravix property missing: UmUTSServerName", 2000, nullptr,
                  &m_oUTSHost) && ok;
    ok = readPort(set, u"UmUTSServerPort", "Pravix property missing: UmUTSServerPort", &m_usUTSPort) && ok;
    if (ok)
        OS_TRACKING_LOG(LOG_INFO,
                        "UM parameters: UmProductID=%s\nUmTypeID=%s\nUmSTSServer=%s:%u\nUmUTSServer=%s:%u\n",
                        m_oProductId.Text(), m_oProductType.Text(), m_oSTSHost.Text(), m_usSTSPort,
                        m_oUTSHost.Text(), m_usUTSPort);
    return ok;
}

}  // namespace Os::Tracking
