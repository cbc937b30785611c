// The client's blocks when memory runs out: each face that makes objects
// answers its own failure, builds nothing on a missing block and leaves the
// client whole, whichever of a call's blocks is the one refused.
#include "ExternLibs/OnlineServices/Modules/Core/Src/Generic/os_memory.h"

#include <functional>
#include <string>
#include <utility>

#include "ExternLibs/OnlineServices/Modules/Core/Src/Generic/os_configuration_task.h"
#include "ExternLibs/OnlineServices/Modules/Network/Src/Generic/os_http_connection.h"
#include "ExternLibs/OnlineServices/Modules/Network/Src/Generic/os_network_information.h"
#include "ExternLibs/OnlineServices/Modules/Tracking/Src/Generic/os_tracking.h"
#include "tests/ExternLibs/OnlineServices/Modules/Core/Src/Generic/os_test_support.h"

namespace os_test {
namespace {

// Passes every block to the default allocator (so Trov::Free returns it)
// except the Nth from arming, which it refuses as a full arena does.
class RefusingAllocator : public Trov::Allocator {
public:
    void Arm(long lFailAt)
    {
        m_lLeft = lFailAt;
        m_bRefused = false;
    }
    void Disarm() { m_lLeft = -1; }
    bool Refused() const { return m_bRefused; }

    void* Alloc(u32 size) override { return AllocAligned(size, 4); }
    void* AllocAligned(u32 size, u32 alignment) override
    {
        if (m_lLeft >= 0 && m_lLeft-- == 0) {
            m_bRefused = true;
            return nullptr;
        }
        return Base()->AllocAligned(size, alignment);
    }
    void* Realloc(void* p, u32 size) override { return Base()->Realloc(p, size); }
    void* ReallocAligned(void* p, u32 size, u32 alignment) override { return Base()->ReallocAligned(p, size, alignment); }
    void Free(void* p) override { Base()->Free(p); }
    u32 MaxSize() override { return Base()->MaxSize(); }
    u32 MSize(void* p, u32* pOut) override { return Base()->MSize(p, pOut); }
    u32 GetAlignment() override { return Base()->GetAlignment(); }
    const char* Name() override { return "RefusingAllocator"; }
    const char* Version() override { return "1"; }

private:
    static Trov::Allocator* Base() { return Trov::GetDefaultAllocator(); }
    long m_lLeft = -1;
    bool m_bRefused = false;
};

class OsMemory : public OsTest {
protected:
    bool CreateCoreAtSetUp() const override { return false; }
    void SetUp() override
    {
        OsTest::SetUp();
        Os::SetAllocator(&m_oAllocator);
    }
    void TearDown() override
    {
        Os::SetAllocator(nullptr);
        Os::Core::destroy();
        OsTest::TearDown();
    }
    RefusingAllocator m_oAllocator;
};

TEST_F(OsMemory, NewAnswersNullAndBuildsNothingWithoutABlock)
{
    static int s_iBuilt = 0;
    struct Counted {
        Counted() { ++s_iBuilt; }
    };
    m_oAllocator.Arm(0);
    EXPECT_EQ(Os::New<Counted>(), nullptr);
    EXPECT_EQ(s_iBuilt, 0);
    m_oAllocator.Disarm();
    Counted* p = Os::New<Counted>();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(s_iBuilt, 1);
    Os::Delete(p);
}

// Each face is called with its Nth block refused for N = 0, 1, ... until a
// call makes fewer blocks than N. A call answers its failure only when a
// block was refused, and leaves nothing half made then; some refusals are
// the face's own failure, others fall on work it only starts (the network
// reading create begins) and are that work's to answer. Either way the
// client then still works and tears down.
TEST_F(OsMemory, EachFaceAnswersItsFailureWhicheverBlockIsRefused)
{
    struct Face {
        const char* name;
        bool withCore;  // a core exists before the call
        bool withTag;   // and the tracking system, its master session open
        // Makes the call; true when it answered success.
        std::function<bool()> call;
        // What a refused call must leave: true when it holds.
        std::function<bool()> leftWhole;
    };
    Os::Task* task = nullptr;
    RecordingListener settingsListener;
    s32 settingsId = 0;
    u32 tasksBefore = 0;
    Os::SharedPointer<Os::HTTPConnection> connection;
    const Face faces[] = {
        {"Core::create", false, false, [&] { return CreateCore() == kSuccess; },
         [&] { return Core() == nullptr; }},
        {"Core::resolveHostName", true, false, [&] { return Core()->resolveHostName(Trov::String("a.test")) != 0; },
         [&] { return Core()->getTaskManager() != nullptr; }},
        {"Core::updateNetworkInformation", true, false, [&] { return Core()->updateNetworkInformation() != 0; },
         [&] { return Core()->getTaskManager() != nullptr; }},
        {"Core::requestPravixSettings", true, false, [&] { return Core()->requestPravixSettings() != 0; },
         [&] { return Core()->getTaskManager() != nullptr; }},
        // The task is the manager's from the call on, refused or not.
        {"TaskManager::push", true, false,
         [&] { return Core()->getTaskManager()->push(std::exchange(task, nullptr), nullptr, 0, 0) != 0; },
         [&] { return Core()->getTaskManager()->getTaskCount() == tasksBefore; }},
        {"HTTPConnection::send", true, false,
         [&] { return connection->send(Trov::String("GET / HTTP/1.1\r\n\r\n")) != 0; },
         [&] { return Core()->getTaskManager()->getTaskCount() == tasksBefore; }},
        // The settings request with a host starts on the manager's update.
        {"CoreTaskGetPravixSettings::start", true, false,
         [&] {
             Core()->update(0);
             const RecordingListener::Done* d = settingsListener.Find(settingsId);
             return !d || d->m_ulResult != Os::CoreResult::UNKNOWN;
         },
         [&] { return true; }},
        {"Tag::create", true, false, [&] { return Os::Tracking::Tag::create() == kSuccess; },
         [&] { return Os::Tracking::Tag::getSingleton() == nullptr; }},
        {"Tag::send", true, true,
         [&] { return Os::Tracking::Tag::getSingleton()->send(Trov::String("name"), Trov::String("value"), 7); },
         [&] { return Os::Tracking::Tag::getSingleton() != nullptr; }},
    };
    for (const Face& f : faces) {
        int failures = 0;
        for (long n = 0; n < 64; ++n) {
            SCOPED_TRACE(std::string(f.name) + " refusing block " + std::to_string(n));
            if (f.withCore) {
                ASSERT_EQ(CreateCore(), kSuccess);
            }
            if (f.withTag) {
                ASSERT_EQ(Os::Tracking::Tag::create(), kSuccess);
                ASSERT_TRUE(Os::Tracking::Tag::getSingleton()->send(Trov::String("name"), Trov::String("value"), 1));
            }
            if (f.withCore) {
                task = Os::New<Os::CoreTaskUpdateNetworkInformation>();
                connection = Os::New<Os::HTTPConnection>();
                settingsListener.m_aDone.clear();
                settingsId = Core()->getTaskManager()->push(
                    Os::New<Os::CoreTaskGetPravixSettings>(0, Trov::String("config.test"), 80,
                                                           Trov::String(kApplicationId), Trov::String("en-US"),
                                                           static_cast<Os::PravixPropertySet*>(nullptr)),
                    &settingsListener, 0, 0);
                tasksBefore = Core()->getTaskManager()->getTaskCount();
            }
            m_oAllocator.Arm(n);
            const bool succeeded = f.call();
            m_oAllocator.Disarm();
            const bool refused = m_oAllocator.Refused();
            if (!succeeded) {
                ++failures;
                EXPECT_TRUE(refused);
                EXPECT_TRUE(f.leftWhole());
            }
            // Whatever was left keeps working, then goes.
            if (Core()) {
                Core()->update(1);
                EXPECT_NE(Core()->updateNetworkInformation(), 0);
            }
            connection = nullptr;
            Os::Delete(std::exchange(task, nullptr));
            Os::Core::destroy();
            EXPECT_EQ(Core(), nullptr);
            if (!refused)
                break;
        }
        EXPECT_GT(failures, 0) << f.name;
    }
}

}  // namespace
}  // namespace os_test
