// SPDX-License-Identifier: GPL-3.0-or-later
// Zips read many at a time come out exactly as each read on its own: the same verdict and
// words, the same entries, sizes and bytes read, whatever the file is.
#include "zip/ZipBatchReader.h"

#include "support/RawZipBuilder.h"
#include "support/StatusPrint.h"
#include "support/TempDir.h"
#include "util/StringUtil.h"
#include "zip/ZipDirectoryReadAhead.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

using namespace qm;
using namespace qm::test;

namespace {

// Everything a read leaves that a caller may look at.
std::string Describe(const ZipDirectory& directory, const Status& status) {
    std::string text =
        StrFormat("%s [%s] errno %d size %llu read %llu start %llu before %llu",
                  StatusCodeName(status.code()), (status.path() + " | " + status.Reason()).c_str(),
                  status.systemError(), static_cast<unsigned long long>(directory.fileSize()),
                  static_cast<unsigned long long>(directory.bytesRead()),
                  static_cast<unsigned long long>(directory.directoryStart()),
                  static_cast<unsigned long long>(directory.bytesBefore()));
    for (const ZipDirectoryEntry& entry : directory.entries())
        text += StrFormat(" %.*s:%08x:%llu", static_cast<int>(entry.name.size()), entry.name.data(),
                          entry.crc, static_cast<unsigned long long>(entry.uncompressedSize));
    return text + " folder " + directory.buriedFolder();
}

TEST(ZipBatchReaderTest, ReadsEveryKindOfFileAsAReadOfItsOwn) {
    TempDir dir;
    std::vector<std::string> names;
    auto zip = [&](const std::string& name, const RawZipBuilder& builder) {
        builder.WriteTo(dir.Sub(name));
        names.push_back(name);
    };
    // Zips of every size around the first read (1 KiB and the page it starts in).
    for (size_t size : {0, 10, 900, 1000, 3000, 4100, 9000, 70000}) {
        RawZipBuilder b;
        b.AddStored("GAME\\A.EXE", Noise(size, static_cast<unsigned>(size)));
        b.AddStored("GAME\\B.TXT", "b");
        zip(StrFormat("s%zu.zip", size), b);
    }
    {
        // A comment that hides the end record beyond the first read.
        RawZipBuilder b;
        b.AddStored("A.TXT", "a");
        b.archiveComment = std::string(40000, 'c');
        zip("comment.zip", b);
    }
    {
        // A directory far larger than the first read.
        RawZipBuilder b;
        for (int i = 0; i < 400; ++i)
            b.AddStored(StrFormat("FILE%03d.DAT", i), StrFormat("%d", i));
        zip("many.zip", b);
    }
    {
        RawZipBuilder b;
        b.AddStored("Z.TXT", "z");
        b.zip64 = true;
        zip("zip64.zip", b);
    }
    {
        RawZipBuilder b;
        b.AddStored("X.TXT", "x");
        b.entryCountOverride = 5; // claims more entries than it holds
        zip("lies.zip", b);
    }
    std::filesystem::create_directories(dir.Sub("sub"));
    {
        RawZipBuilder b;
        b.AddStored("IN.TXT", "in");
        zip("sub/in.zip", b);
    }
    WriteFile(dir.Sub("junk.zip"), "not a zip at all");
    WriteFile(dir.Sub("empty.zip"), "");
    WriteFile(dir.Sub("three.zip"), "PK\x05");
    names.insert(names.end(), {"junk.zip", "empty.zip", "three.zip"});
    std::filesystem::create_directories(dir.Sub("folder.zip"));
    ASSERT_EQ(::mkfifo(dir.Sub("fifo.zip").c_str(), 0600), 0);
    std::filesystem::create_symlink("s900.zip", dir.Sub("link.zip"));
    std::filesystem::create_symlink("nowhere.zip", dir.Sub("dangling.zip"));
    names.insert(names.end(), {"folder.zip", "fifo.zip", "link.zip", "dangling.zip", "missing.zip",
                               "sub/missing.zip", "junk.zip/x.zip", "", dir.Sub("s10.zip")});
    // More names than one batch holds, each kind more than once.
    const size_t kinds = names.size();
    for (size_t i = 0; i < kinds; ++i)
        names.push_back(names[i]);

    const ZipFolder folder(dir.Sub("") + "/");
    ZipBatchReader reader(folder);
    std::cout << (reader.batched() ? "read in batches\n" : "no io_uring here: each on its own\n");
    std::vector<ZipDirectory> directories(ZipBatchReader::kBatch);
    std::vector<ZipDirectory*> pointers;
    for (ZipDirectory& directory : directories)
        pointers.push_back(&directory);
    std::vector<Status> statuses(ZipBatchReader::kBatch);
    // Batches of every length, one after the other with the same directories.
    for (size_t from = 0, length = 1; from < names.size(); from += length, ++length) {
        const size_t count = std::min({length, ZipBatchReader::kBatch, names.size() - from});
        reader.Read(&names[from], pointers.data(), statuses.data(), count);
        for (size_t i = 0; i < count; ++i) {
            ZipDirectory alone;
            const Status status = folder.Read(alone, names[from + i]);
            EXPECT_EQ(Describe(directories[i], statuses[i]), Describe(alone, status))
                << "'" << names[from + i] << "'";
        }
    }
}

// The way back to a system call for each zip, where io_uring misbehaves.
TEST(ZipBatchReaderTest, TheEnvironmentCanAskForAReadOfEachOnItsOwn) {
    TempDir dir;
    RawZipBuilder b;
    b.AddStored("A.TXT", "a");
    b.WriteTo(dir.Sub("a.zip"));
    const ZipFolder folder(dir.Sub("") + "/");
    ASSERT_EQ(::setenv("QUILLMARK_NO_IO_URING", "1", 1), 0);
    ZipBatchReader reader(folder);
    ::unsetenv("QUILLMARK_NO_IO_URING");
    EXPECT_FALSE(reader.batched());
    const std::string name = "a.zip";
    ZipDirectory directory;
    ZipDirectory* directories[] = {&directory};
    Status status;
    reader.Read(&name, directories, &status, 1);
    EXPECT_TRUE(status);
    ASSERT_EQ(directory.entries().size(), 1u);
    EXPECT_EQ(directory.entries()[0].name, "A.TXT");
}

} // namespace
