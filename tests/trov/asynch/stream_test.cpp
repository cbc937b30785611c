/*
 * Reads one patterned file through a DeviceStream and compares what arrives with the same bytes
 * kept in memory. The fixture registers the device before it opens the file, and a stream is given
 * its file with SetFile before it is read. Read may return 0 while data is on its way, so the
 * tests go through ReadAll, which retries, and Settle, which polls until no read is in flight.
 */
#include "trov/asynch/trov_asynch_stream.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "trov/filesystem/fs_test_support.h"
#include "trov/asynch/trov_asynch_device.h"

namespace {

// A 200,000-byte file on drive C read through the asynchronous device.
class DeviceStreamTest : public kova_test::TempFileSystem {
protected:
    void SetUp() override
    {
        TempFileSystem::SetUp();
        // Each 256-byte block is the one before it plus one: byte 0 is 0, and byte 256 is 256 * 31
        // + 1, which is 1 as a byte. Data from a wrong block shows up unless it is off by a
        // multiple of 65536.
        for (u32 i = 0; i < kSize; ++i)
            m_Data.push_back(char(i * 31 + (i >> 8)));
        WriteHost(OnC("stream.bin"), m_Data);
        Trov::AsynchConfig config = Trov::AsynchDeviceConfig();
        config.ulSectorsPerCluster = 16;  // 32 KB clusters
        m_pDriver = new Trov::AsynchDevice("C:\\\0", m_Drives.c_str(), config);
        ASSERT_TRUE(m_pDriver->IsRegistered());
        m_pFile = Trov::OpenAsynchFile("C:\\stream.bin");
        ASSERT_NE(m_pFile, nullptr);
    }
    void TearDown() override
    {
        // Built after the base set-up, the device is deleted before the base tear-down.
        delete m_pDriver;
        TempFileSystem::TearDown();
    }

    // Reads until n bytes arrived (the stream never blocks), or gives up.
    std::string ReadAll(Trov::DeviceStream& s, u32 n)
    {
        std::string out(n, '\0');
        u32 got = 0;
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (got < n && std::chrono::steady_clock::now() < giveUp) {
            const u32 k = s.Read(out.data() + got, n - got);
            got += k;
            if (!k)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        // After a timeout the result is shorter than n, so the caller's comparison fails instead
        // of the test hanging.
        out.resize(got);
        return out;
    }

    // Waits until the read in flight has arrived.
    void Settle(Trov::DeviceStream& s)
    {
        // Running out of time is not reported; the caller can tell only from the stream's state.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (s.IsReading() && std::chrono::steady_clock::now() < giveUp) {
            s.PollRead();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }

    static constexpr u32 kSize = 200000;
    std::string m_Data;
    Trov::AsynchDevice* m_pDriver = nullptr;
    Trov::AsynchFile* m_pFile = nullptr;
};

TEST_F(DeviceStreamTest, ReadsItsRangeInOrder)
{
    struct Case {
        u32 ulReadAhead;
        u64 ulStart;
        u64 ulLength;
        u32 ulPiece;
    };
    // Pieces smaller than the read-ahead, pieces larger than it (150000 arrives as 70000, 70000
    // and 10000), and single bytes from an odd start.
    const Case cases[] = {{16384, 0, kSize, 5000}, {65536, 1000, 150000, 70000}, {4096, 12345, 30000, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ulReadAhead);
        Trov::AsynchFile* f = Trov::OpenAsynchFile("C:\\stream.bin");
        ASSERT_NE(f, nullptr);
        Trov::DeviceStream s(c.ulReadAhead, c.ulStart, c.ulLength, 0);
        ASSERT_TRUE(s.SetFile(f, true));
        std::string got;
        while (got.size() < c.ulLength) {
            const std::string piece = ReadAll(s, u32(std::min<u64>(c.ulPiece, c.ulLength - got.size())));
            // An empty piece means ReadAll gave up; without this stop the loop would never end, as
            // got no longer grows.
            ASSERT_FALSE(piece.empty());
            got += piece;
        }
        EXPECT_EQ(got, m_Data.substr(c.ulStart, c.ulLength));
        // The range is over: nothing more arrives.
        char extra;
        EXPECT_EQ(s.Read(&extra, 1), 0u);
        EXPECT_EQ(s.GetPosition(), c.ulStart + c.ulLength);
    }
}

TEST_F(DeviceStreamTest, EndThatOverflowsMeansNoEnd)
{
    // As a u64, 190000 + ~0 wraps round to 189999, an end that would lie before the start.
    Trov::DeviceStream s(65536, 190000, ~0ull, 1);
    EXPECT_EQ(s.GetEndPosition(), ~0ull);
    ASSERT_TRUE(s.SetFile(m_pFile, true));
    EXPECT_EQ(ReadAll(s, 10000), m_Data.substr(190000));
}

TEST_F(DeviceStreamTest, SeekIntoReceivedBytesReadsOnWithoutANewRead)
{
    // One read-ahead covers the whole range, so nothing else is ever asked for.
    Trov::DeviceStream s(65536, 0, 60000, 0);
    ASSERT_TRUE(s.SetFile(m_pFile, true));
    EXPECT_EQ(ReadAll(s, 100), m_Data.substr(0, 100));
    Settle(s);
    ASSERT_EQ(s.GetNextPosition(), 60000u);
    // Taken after Settle, so the fetches of the first read-ahead are already counted and cannot
    // look like new ones.
    const Trov::AsynchStats before = m_pDriver->GetStats();

    ASSERT_TRUE(s.Seek(40000));
    EXPECT_EQ(s.GetPosition(), 40000u);
    EXPECT_EQ(ReadAll(s, 50), m_Data.substr(40000, 50));
    const Trov::AsynchStats after = m_pDriver->GetStats();
    EXPECT_EQ(after.ulNormalFetches + after.ulHighFetches, before.ulNormalFetches + before.ulHighFetches);
    EXPECT_FALSE(s.IsReading());
}

TEST_F(DeviceStreamTest, SeekElsewhereReadsFromThere)
{
    Trov::DeviceStream s(8192, 0, kSize, 0);
    ASSERT_TRUE(s.SetFile(m_pFile, true));
    EXPECT_EQ(ReadAll(s, 3000), m_Data.substr(0, 3000));
    ASSERT_TRUE(s.Seek(150000));
    EXPECT_EQ(ReadAll(s, 20000), m_Data.substr(150000, 20000));
    // Backwards is elsewhere too.
    ASSERT_TRUE(s.Seek(10));
    EXPECT_EQ(ReadAll(s, 10), m_Data.substr(10, 10));
    EXPECT_EQ(s.Skip(0), 0u);
    Settle(s);
    // Skip may pass over fewer than 500 bytes, so the expected data starts at 20 plus what it
    // returned: 10 from the seek and 10 from the read.
    const u32 skipped = s.Skip(500);
    EXPECT_EQ(ReadAll(s, 10), m_Data.substr(20 + skipped, 10));
}

TEST_F(DeviceStreamTest, ResetGoesOnFromTheReader)
{
    Trov::DeviceStream s(16384, 0, kSize, 0);
    ASSERT_TRUE(s.SetFile(m_pFile, true));
    EXPECT_EQ(ReadAll(s, 777), m_Data.substr(0, 777));
    // Whatever was read ahead past byte 777 is dropped, but the reader's position is kept, so the
    // next read has to fetch those bytes again.
    s.Reset();
    EXPECT_FALSE(s.IsReading());
    EXPECT_EQ(s.GetQueuedBytes(), 0u);
    EXPECT_EQ(s.GetUnread(), 0u);
    EXPECT_EQ(ReadAll(s, 1000), m_Data.substr(777, 1000));
}

std::vector<Trov::ErrorCode> g_reported;
// Called both ways: with bGet it hands out the latest code, otherwise it appends the new one, so
// the order of reports can be checked.
void RecordingHook(bool bGet, Trov::ErrorCode* pCode)
{
    if (bGet)
        *pCode = g_reported.empty() ? Trov::Ok : g_reported.back();
    else
        g_reported.push_back(*pCode);
}

TEST_F(DeviceStreamTest, SeekFailures)
{
    // This stream never gets a file, and its one failed Seek reports two codes in this order.
    Trov::DeviceStream none(4096, 0, 100, 0);
    g_reported.clear();
    Trov::SetErrorHook(&RecordingHook);
    EXPECT_FALSE(none.Seek(10));
    Trov::SetErrorHook(nullptr);
    EXPECT_EQ(g_reported, (std::vector<Trov::ErrorCode>{Trov::Unsupported, Trov::OutOfRange}));

    Trov::DeviceStream s(4096, 0, kSize, 0);
    ASSERT_TRUE(s.SetFile(m_pFile, true));
    EXPECT_EQ(ReadAll(s, 100), m_Data.substr(0, 100));
    EXPECT_FALSE(s.Seek(kSize + 1));
    EXPECT_EQ(Trov::GetLastError(), Trov::OutOfRange);
    // The stream goes on where it was.
    EXPECT_EQ(ReadAll(s, 100), m_Data.substr(100, 100));
}

}  // namespace
