/*
 * Opens a ReadFileArchive over an in-memory store holding one file. Opening a key the store lacks
 * fails and leaves the archive closed. Reading through the open archive passes the request on to
 * the reader, whose lengths the factory records.
 */
#include "ExternLibs/kelst/Include/Common/kelst/readfilearchive.h"

#include <gtest/gtest.h>

#include <memory>

#include "ExternLibs/kelst/support/kelst_files.h"
#include "ExternLibs/kelst/support/kelst_recorders.h"

namespace {

using namespace kelst;

TEST(KelstReadFileArchive, OpensThroughItsReaderAndForwardsEvenAReadOfLengthZero)
{
    kelst_test::RecordingAssertManager asserts;
    kelst_test::MemoryFileFactory files;
    files.m_store.m_files["a.bin"] = {1};
    std::unique_ptr<FileKey> missing(kelst_test::MakeKey("b.bin"));
    std::unique_ptr<FileKey> present(kelst_test::MakeKey("a.bin"));
    kelst_test::MemoryFileReader reader(&files.m_store, &files.m_reads);

    ReadFileArchive closed(missing.get(), &reader);
    EXPECT_FALSE(closed.Open());
    EXPECT_FALSE(closed.IsOpen());

    ReadFileArchive archive(present.get(), &reader);
    ASSERT_TRUE(archive.Open());
    UInt8 byte = 0;
    // The failed length check only reports: the request still reaches the reader, which logs a
    // single length of 0.
    archive.Read(&byte, 0);
    EXPECT_TRUE(asserts.Has("len > 0"));
    EXPECT_EQ(asserts.GetReports()[0].m_file, "readfilearchive");
    EXPECT_EQ(files.m_reads, (std::vector<UInt32>{0}));
    archive.Close();
    EXPECT_FALSE(archive.IsOpen());
}

}  // namespace
