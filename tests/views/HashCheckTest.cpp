// SPDX-License-Identifier: GPL-3.0-or-later
// Verification against a catalogue's hashes: the entry whose SHA-1 (or, without one, MD5)
// disagrees with the catalogue is reported, and only it, whether the entry is unpacked
// whole or streamed; a catalogue without hashes verifies as before.
#include "views/HashCheck.h"

#include "catalogue/DatFormat.h"
#include "catalogue/DatReader.h"
#include "views/CollectionVerify.h"
#include "views/DatView.h"
#include "views/ViewsFixture.h"
#include "zip/ZipVerify.h"

#include "support/FakeUi.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <openssl/evp.h>

namespace qm::test {
namespace {

// Hashes the data with the given OpenSSL algorithm and returns it as hex. EVP_Digest fills at most
// EVP_MAX_MD_SIZE bytes and sets length to the real digest size, which is 20 bytes for SHA-1 and
// 16 for MD5, so only that many bytes are turned into hex.
std::string Digest(const std::string& data, const EVP_MD* kind) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), digest, &length, kind, nullptr);
    return HexOf(digest, length);
}

// Builds one catalogue rom element with the entry's byte size and its CRC-32 as eight lowercase
// hex digits. The hashes text is spliced in as raw attributes just before "/>", so passing ""
// gives a rom that carries only a size and a CRC.
std::string Rom(const std::string& name, const std::string& content, const std::string& hashes) {
    return StrFormat("<rom name=\"%s\" size=\"%zu\" crc=\"%08x\" ", name.c_str(), content.size(),
                     Crc32(content)) +
           hashes + "/>";
}

// Both program files are thousands of bytes long, far above the 16-byte limit that Verify is also
// run with, so that run streams them instead of unpacking them whole.
const std::string kExe = "alpha program " + std::string(3000, 'x');
const std::string kData = "alpha data " + std::string(5000, 'y');
const std::string kText = "read me";
// These are well-formed hex strings of the right lengths for SHA-1 and MD5 (40 and 32 digits). The
// tests expect them to be reported as a mismatch, with the real digest shown beside them.
const std::string kWrongSha1 = "0123456789abcdef0123456789abcdef01234567";
const std::string kWrongMd5 = "00112233445566778899aabbccddeeff";

// Every test starts from alpha.zip with three catalogued entries (two deflated, one of them in a
// folder, and one stored) plus EXTRA.TXT, which no catalogue here lists.
class HashCheckTest : public ::testing::Test {
protected:
    HashCheckTest() {
        RawZipBuilder zip;
        zip.AddDeflated("ALPHA.EXE", kExe);
        zip.AddDeflated("DATA/ALPHA.DAT", kData);
        zip.AddStored("README.TXT", kText);
        // No expected problem list names EXTRA.TXT, so an entry the catalogue does not know adds
        // no hash problem.
        zip.AddStored("EXTRA.TXT", "not in the catalogue");
        zip.WriteTo(views.ZipPath("alpha.zip"));
    }

    // Loads the catalogue, scans the zip as its row and verifies it, the entries unpacked
    // whole or (a limit of 16 bytes) streamed.
    std::vector<std::string> Verify(const std::string& catalogue, uint64_t limit) {
        WriteFile(views.dir.Sub("cat.dat"), catalogue);
        CMainApp& app = views.app;
        app.datPath = views.dir.Sub("cat.dat");
        FakeUi ui;
        FakeProgress progress;
        // This is EXPECT, not ASSERT, because ASSERT cannot be used in a helper that returns a
        // value. If the load fails, the comparisons that follow fail as well.
        EXPECT_TRUE(LoadDat(app, ui, progress));
        // Clearing the list means each call made from the case loop works on one fresh row 0 and
        // scans it again against the newly loaded catalogue.
        app.zipList.DeleteAllItems();
        const int row = app.zipList.AddItem({"0x000000", "alpha.zip", "", "", "", "", ""});
        // ScanRow fills the row's ZipRecord. The record's gameIndex is the link that HashCheckFor
        // uses to pick the catalogue game whose hashes are checked.
        ScanRow(app, views.matcher, row);
        auto check = HashCheckFor(app.catalog, app.ignoreList, views.ZipPath("alpha.zip"),
                                  ZipRecordOf(app, row).gameIndex);
        // The verifier gets check.get(), so the check object owned by check must stay alive until
        // Verify returns.
        ZipVerifier verifier(limit);
        std::vector<std::string> found;
        // Each problem is flattened to "entry: text" so that a whole report can be compared with
        // one EXPECT_EQ.
        for (const VerifyProblem& problem :
             verifier.Verify(views.ZipPath("alpha.zip"), check.get()).problems)
            found.push_back(problem.entry + ": " + problem.Text());
        return found;
    }

    ViewsApp views;
};

// Builds one game, Alpha, whose roms are listed in the same order as the zip entries. Each
// argument is the raw attribute text for one rom.
std::string Catalogue(const std::string& exeHashes, const std::string& dataHashes,
                      const std::string& textHashes) {
    return "<datafile><game name=\"Alpha\">" + Rom("ALPHA.EXE", kExe, exeHashes) +
           Rom("DATA/ALPHA.DAT", kData, dataHashes) + Rom("README.TXT", kText, textHashes) +
           "</game></datafile>";
}

TEST_F(HashCheckTest, ReportsExactlyTheEntryWhoseHashDisagrees) {
    // The correct SHA-1 of ALPHA.EXE stays in every case except "no hashes at all". That way only
    // the rom whose attributes a case changes can appear in the problem list.
    const std::string exeSha1 = "sha1=\"" + Digest(kExe, EVP_sha1()) + "\"";
    const std::string textMd5 = "md5=\"" + Digest(kText, EVP_md5()) + "\"";
    const struct {
        const char* what;
        std::string catalogue;
        std::vector<std::string> problems;
    } cases[] = {
        {"every hash right",
         Catalogue(exeSha1, "sha1=\"" + Digest(kData, EVP_sha1()) + "\"", textMd5),
         {}},
        {"one SHA-1 wrong",
         Catalogue(exeSha1, "sha1=\"" + kWrongSha1 + "\"", textMd5),
         {"DATA/ALPHA.DAT: wrong SHA-1 (catalogue " + kWrongSha1 + ", data " +
          Digest(kData, EVP_sha1()) + ")"}},
        {"only an MD5, wrong",
         Catalogue(exeSha1, "", "md5=\"" + kWrongMd5 + "\""),
         {"README.TXT: wrong MD5 (catalogue " + kWrongMd5 + ", data " + Digest(kText, EVP_md5()) +
          ")"}},
        {"a right SHA-1 beside a wrong MD5: the SHA-1 decides",
         Catalogue("md5=\"" + kWrongMd5 + "\" " + exeSha1, "", ""),
         {}},
        {"no hashes at all", Catalogue("", "", ""), {}},
    };
    // In the fourth case the wrong MD5 sits beside a correct SHA-1 and no problem is expected,
    // which shows that the MD5 is not compared once a SHA-1 is present.
    for (const auto& c : cases) {
        // Each case runs twice. The 16-byte limit is below the sizes of ALPHA.EXE and
        // DATA/ALPHA.DAT, so those are streamed, but above the 7 bytes of "read me", so README.TXT
        // is still read whole in both runs.
        for (uint64_t limit : {ZipVerifier::kDefaultInMemoryLimit, uint64_t{16}}) {
            EXPECT_EQ(Verify(c.catalogue, limit), c.problems) << c.what << ", limit " << limit;
        }
    }
}

// Damage found by size or CRC-32 is reported as before, without a hash verdict on top.
TEST_F(HashCheckTest, DamageComesBeforeTheHash) {
    std::string bytes = ReadFile(views.ZipPath("alpha.zip"));
    // README.TXT is stored, not deflated, so its plain text appears in the file bytes and can be
    // found and changed in place.
    const size_t at = bytes.find(kText);
    ASSERT_NE(at, std::string::npos);
    // Changing 'r' to 'R' keeps the size at 7 bytes, so only the CRC-32 disagrees with the
    // directory.
    bytes[at] = 'R';
    WriteFile(views.ZipPath("alpha.zip"), bytes);
    // The catalogue also gives README.TXT a wrong SHA-1, yet only the CRC line is expected. The
    // directory CRC is printed with uppercase %08X, unlike the lowercase catalogue form.
    EXPECT_EQ(
        Verify(Catalogue("", "", "sha1=\"" + kWrongSha1 + "\""),
               ZipVerifier::kDefaultInMemoryLimit),
        (std::vector<std::string>{StrFormat("README.TXT: wrong CRC (directory %08X, data %08X)",
                                            Crc32(kText), Crc32("Read me"))}));
}

// The window's Verify contents with a catalogue loaded: the scanned row's zip is checked
// against the hashes, an unscanned one only against its directory.
TEST_F(HashCheckTest, VerifySelectedChecksTheScannedRows) {
    // This call is made only for its effect: it loads a catalogue with a wrong SHA-1 for
    // DATA/ALPHA.DAT and leaves row 0 scanned. Its returned problems are not used.
    Verify(Catalogue("", "sha1=\"" + kWrongSha1 + "\"", ""), ZipVerifier::kDefaultInMemoryLimit);
    CMainApp& app = views.app;
    // copy.zip has the same bytes as alpha.zip, but its row is added without ScanRow, so it has no
    // game for its hashes to be checked against.
    std::filesystem::copy_file(views.ZipPath("alpha.zip"), views.ZipPath("copy.zip"));
    app.zipList.AddItem({"0x000000", "copy.zip", "", "", "", "", ""});
    app.zipList.SetSelected(0, true);
    app.zipList.SetSelected(1, true);
    FakeProgress progress;
    const VerifyReport report = VerifySelected(app, 2, progress);
    // Exactly one line is expected: the scanned row's hash mismatch. The copy, with identical
    // bytes, passes because it is checked only against its own directory.
    ASSERT_EQ(report.lines.size(), 1u);
    EXPECT_EQ(report.lines[0].zip, "alpha.zip");
    EXPECT_EQ(report.lines[0].entry, "DATA/ALPHA.DAT");
    // Damaged rows are named by the list's RowId, not by row position.
    EXPECT_EQ(report.damagedRows, std::vector<RowId>{app.zipList.GetItemId(0)});
}

} // namespace
} // namespace qm::test
