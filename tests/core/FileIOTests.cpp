// SPDX-License-Identifier: GPL-3.0-or-later
#include "TempDirectory.h"
#include "core/FileIO.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace tallowin {
namespace {

// Exercises readFile and writeFileAtomically in a new temporary folder for each test. Both return
// an error code that is empty on success. The tests check that a replacing write leaves one
// private file and nothing else, and that reads refuse missing, oversized, directory and FIFO
// paths, each with its own error. The fixture keeps the TempDirectory alive and a copy of its
// path.
class FileIOTest : public testing::Test {
protected:
    testsupport::TempDirectory temp_;
    std::filesystem::path dir_ = temp_.path();
};

TEST_F(FileIOTest, AtomicWriteReplacesWithPrivateModeAndLeavesNoTempFile) {
    const auto path = dir_ / "vault.tlwvault";
    ASSERT_FALSE(writeFileAtomically(path, toBytes("old")));
    ASSERT_FALSE(writeFileAtomically(path, toBytes("new content")));
    Bytes read;
    ASSERT_FALSE(readFile(path, read, 1024));
    EXPECT_EQ(toString(read), "new content");
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // Owner read and write only.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // The folder holds only the file: no temporary copy is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1);
}

TEST_F(FileIOTest, ReadRefusesMissingOversizedAndNonRegularFiles) {
    Bytes read;
    EXPECT_EQ(readFile(dir_ / "missing", read, 10), std::errc::no_such_file_or_directory);
    ASSERT_FALSE(writeFileAtomically(dir_ / "big", Bytes(11, 'x')));
    EXPECT_EQ(readFile(dir_ / "big", read, 10), std::errc::file_too_large);
    // A refused read leaves the buffer empty.
    EXPECT_TRUE(read.empty());
    // A folder is refused too, with some error.
    EXPECT_TRUE(readFile(dir_, read, 10));
}

TEST_F(FileIOTest, ReadRefusesAFifoWithoutWaitingForAWriter) {
    const auto path = dir_ / "fifo";
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    Bytes read;
    // Nothing ever opens the FIFO for writing, so a read that waited would hang the test.
    EXPECT_EQ(readFile(path, read, 10), std::errc::invalid_argument);
}

TEST_F(FileIOTest, WriteIntoMissingFolderFails) {
    EXPECT_TRUE(writeFileAtomically(dir_ / "nope" / "file", toBytes("x")));
}

} // namespace
} // namespace tallowin
