// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/DatBuilder.h"

#include "platform/Progress.h"
#include "platform/Ui.h"
#include "util/StringUtil.h"
#include "zip/FileUtils.h"
#include "zip/SaveFile.h"
#include "zip/ZipReader.h"
#include "zip/ZipVerify.h"

#include <array>
#include <map>
#include <openssl/evp.h>

#include <cstdio>
#include <ctime>

namespace qm {

namespace {

const char* const ScanningText = "Scanning files, hang on...";

// The MD5 and SHA-1 of every entry whose data proves sound, by where its local header lies,
// taken in one reading of the data.
class EntryHashes : public VerifyEntryHook {
public:
    struct Hashes {
        std::array<uint8_t, Md5Size> md5;
        std::array<uint8_t, Sha1Size> sha1;
    };
    EntryHashes() : md5_(EVP_MD_CTX_new()), sha1_(EVP_MD_CTX_new()) {}
    ~EntryHashes() override {
        EVP_MD_CTX_free(md5_);
        EVP_MD_CTX_free(sha1_);
    }
    EntryHashes(const EntryHashes&) = delete;
    EntryHashes& operator=(const EntryHashes&) = delete;

    bool Wants(const ZipDirectoryEntry&) override {
        return md5_ && sha1_ && EVP_DigestInit_ex(md5_, EVP_md5(), nullptr) == 1 &&
               EVP_DigestInit_ex(sha1_, EVP_sha1(), nullptr) == 1;
    }
    void Data(const unsigned char* data, size_t size) override {
        EVP_DigestUpdate(md5_, data, size);
        EVP_DigestUpdate(sha1_, data, size);
    }
    void Check(const ZipDirectoryEntry& entry, std::vector<VerifyProblem>&) override {
        Hashes hashes;
        unsigned int length = 0;
        if (EVP_DigestFinal_ex(md5_, hashes.md5.data(), &length) == 1 &&
            EVP_DigestFinal_ex(sha1_, hashes.sha1.data(), &length) == 1)
            found.emplace(entry.localHeaderOffset, hashes);
    }

    std::map<uint32_t, Hashes> found;

private:
    EVP_MD_CTX* md5_;
    EVP_MD_CTX* sha1_;
};

} // namespace

const char* const ZipNameControlMessage = "Zip name with a control character skipped!\r\n";
const char* const EntryNameControlMessage =
    "Zip with a control character in a file name skipped!\r\n";

DatBuilder::DatBuilder(const std::string& datPath, const std::string& collectionFolder, Ui& ui,
                       Progress& progress)
    : datPath_(datPath), collectionFolder_(collectionFolder), ui_(ui), progress_(progress) {}

bool DatBuilder::ScanCollection() {
    if (!quiet)
        progress_.Show(ScanningText, "");
    lister_.ClearFolders();
    lister_.ClearFiles();
    lister_.List(collectionFolder_, recursive);
    lister_.FindFilePaths("*.zip");
    for (const std::string& folder : lister_.notDescended())
        ui_.ShowWarning(TooDeepMessage + folder);

    int zipCount = 0, fileCount = 0;
    for (const FileListItem& item : lister_.items()) {
        std::string relative = RelativeToFolder(item.path, collectionFolder_);
        if (!quiet)
            progress_.SetText(ScanningText, relative);
        fileCount += AddZipToDat(relative);
        ++zipCount;
        if (writeFailed_)
            break; // the file cannot become whole: the rest is not worth reading
    }
    if (!quiet)
        progress_.Close();
    if (writeFailed_)
        return false;
    if (!quiet) {
        ui_.ShowInformation(
            "Finished!\r\n" + datPath_ + " created." +
            StrFormat("\r\n.DAT contains %d zip files with %d files (roms)", zipCount, fileCount));
    }
    return true;
}

int DatBuilder::AddZipToDat(const std::string& relativePath) {
    size_t slash = relativePath.find_last_of('/');
    std::string name = slash == std::string::npos ? relativePath : relativePath.substr(slash + 1);
    // The bracketed forms quote the name without an escape: a quote inside would end the
    // name early and the reader would find another game; a line break would end the line.
    if (format != DatFormat::Xml && name.find('"') != std::string::npos) {
        ui_.ShowWarning("Zip name with a double quote skipped!\r\n" + name);
        return 0;
    }
    if (HasControlByte(name)) {
        ui_.ShowWarning(std::string(ZipNameControlMessage) + name);
        return 0;
    }
    if (!seenZipNames.insert(name).second) {
        ui_.ShowWarning("Duplicate file detected and skipped!\r\n" + name);
        return 0;
    }

    std::vector<DatRecordOut> records;
    EntryHashes hashed;
    if (hashes)
        ZipVerifier().Verify(collectionFolder_ + relativePath, &hashed);
    // A zip that cannot be read gets a block with its name only.
    if (directory_.Read(collectionFolder_ + relativePath)) {
        ZipEntryInfo info;
        records.reserve(directory_.entries().size());
        for (const ZipDirectoryEntry& entry : directory_.entries()) {
            FillEntryInfo(entry, info);
            DatRecordOut record;
            record.name = info.name;
            // The format holds 32 bits; a larger size is written as all ones.
            record.size = static_cast<int32_t>(Size32(info.uncompressedSize));
            record.dosDateTime = info.dosDateTime;
            record.crcText = StrFormat("%08x", info.crc);
            auto found = hashed.found.find(entry.localHeaderOffset);
            if (found != hashed.found.end()) {
                record.md5 = found->second.md5.data();
                record.sha1 = found->second.sha1.data();
            }
            records.push_back(std::move(record));
        }
    }
    // A file name is written as it is: a line break in it would end the record and start
    // lines of its own, such as another game.
    if (auto problem = DatNameProblem(format, name, records)) {
        seenZipNames.erase(name); // no game of that name is written
        ui_.ShowWarning(*problem + name);
        return 0;
    }
    AppendToDat(DatGameText(format, name, records));
    return static_cast<int>(records.size());
}

void DatBuilder::AppendToDat(const std::string& text) {
    if (output_) {
        if (!output_->Write(ReplaceAll(text, "\n", "\r\n")))
            writeFailed_ = true;
        return;
    }
    std::FILE* file = std::fopen(datPath_.c_str(), "ab");
    if (!file) {
        ui_.ShowWarning("Failed to open dat file:" + datPath_);
        return;
    }
    std::string bytes = ReplaceAll(text, "\n", "\r\n");
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (std::fclose(file) != 0 || !written)
        writeFailed_ = true;
}

} // namespace qm
