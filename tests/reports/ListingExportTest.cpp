// SPDX-License-Identifier: GPL-3.0-or-later
#include "reports/ListingExport.h"

#include "platform/Clipboard.h"
#include "support/FakeUi.h"
#include "support/SmallDisk.h"
#include "support/TempDir.h"
#include "util/StringUtil.h"
#include "views/ViewsFixture.h"
#include "views/ZipContents.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace qm::test {
namespace {

// Every zip entry the file list shows carries this date and time in the Date column.
constexpr char kDate[] = "2001/01/15 12:00:00";

// The CRC is formatted as eight lower-case hex digits, as the file list's last column shows it.
std::string Crc(const std::string& content) {
    return StrFormat("%08x", CrcOf(content));
}

// Besides the app, the fixture keeps a ui that records messages and a clipboard that keeps its
// text in memory.
class ListingExportTest : public ::testing::Test, public ViewsApp {
protected:
    // A zip whose files all lie in one folder, with a file of every colour the file list
    // draws, opened in the file list as a double click opens it.
    void OpenBuriedZip() {
        // Game.zip expects three files. Other.zip's O.DAT has content "o", the same as the buried
        // O2.DAT, which is how O2 gets the 0xff00ff row.
        AddGame(app.catalog, "Game.zip",
                {{"README.TXT", "readme"}, {"M.DAT", "m"}, {"SETUP.CFG", "cfg"}});
        AddGame(app.catalog, "Other.zip", {{"O.DAT", "o"}});
        // Entries are ignored by their whole name, folders included.
        app.ignoreList.entries.push_back({"game\\file_id", "diz", IgnoreAnyCrc});
        // This entry catches SETUP.CFG, which the zip lacks; it is drawn 0x9999ff instead of the
        // missing file's 0x0000ff.
        app.ignoreList.entries.push_back({"setup", "cfg", IgnoreAnyCrc});
        // Every entry is under GAME\, which adds the warning row. PLAY has no extension, and M.DAT
        // is absent.
        MakeZip(ZipPath("buried.zip"), {{"GAME\\README.TXT", "readme"},
                                        {"GAME\\O2.DAT", "o"},
                                        {"GAME\\PLAY", "play"},
                                        {"GAME\\FILE_ID.DIZ", "diz"}});
        // Selecting the scanned row is what OpenZipContents reads to know which zip to open and
        // which game to compare it with.
        app.zipList.SetSelected(AddScannedRow(app, "buried.zip", "Game.zip"), true);
        ASSERT_TRUE(OpenZipContents(app, matcher, ui));

        std::vector<std::vector<std::string>> rows;
        for (int r = 0; r < app.fileList.GetItemCount(); ++r)
            rows.push_back(RowTexts(app.fileList, r));
        // The rows run: the warning first, then the zip's entries in zip order, then catalogue
        // files not found (M, SETUP). The first column is the row's colour.
        ASSERT_EQ(rows, (std::vector<std::vector<std::string>>{
                            {"0x042690", "Warning, all files inside folder", "GAME\\", "", "", ""},
                            {"0x009900", "GAME\\README", "TXT", "6", kDate, Crc("readme")},
                            {"0xff00ff", "GAME\\O2", "DAT", "1", kDate, Crc("o")},
                            {"0x000000", "GAME\\PLAY", "", "4", kDate, Crc("play")},
                            {"0x999999", "GAME\\FILE_ID", "DIZ", "3", kDate, Crc("diz")},
                            {"0x0000ff", "M", "DAT", "1", kDate, Crc("m")},
                            {"0x9999ff", "SETUP", "CFG", "3", kDate, Crc("cfg")},
                        }));
    }

    FakeUi ui;
    MemoryClipboard clipboard;
};

TEST_F(ListingExportTest, FourFormsToClipboardAndFile) {
    // Each row is name, ".", extension, then size, date and CRC, each followed by a space. An
    // empty extension still gives "PLAY.", and the warning row's three empty fields leave four
    // trailing spaces.
    const std::string plain = "buried.zip\r\n"
                              "Warning, all files inside folder.GAME\\    \r\n"
                              "GAME\\README.TXT 6 2001/01/15 12:00:00 873586f3 \r\n"
                              "GAME\\O2.DAT 1 2001/01/15 12:00:00 0f0f9344 \r\n"
                              "GAME\\PLAY. 4 2001/01/15 12:00:00 5e89deba \r\n"
                              "GAME\\FILE_ID.DIZ 3 2001/01/15 12:00:00 b470f222 \r\n"
                              "M.DAT 1 2001/01/15 12:00:00 e101f268 \r\n"
                              "SETUP.CFG 3 2001/01/15 12:00:00 55a194b1 \r\n";
    // The warning row (dark red) and the ignored missing file (light red) have no tag.
    const std::string colour =
        "buried.zip\r\n"
        "Warning, all files inside folder.GAME\\    [/color]\r\n"
        "[color=green]GAME\\README.TXT 6 2001/01/15 12:00:00 873586f3 [/color]\r\n"
        "[color=purple]GAME\\O2.DAT 1 2001/01/15 12:00:00 0f0f9344 [/color]\r\n"
        "[color=black]GAME\\PLAY. 4 2001/01/15 12:00:00 5e89deba [/color]\r\n"
        "[color=gray]GAME\\FILE_ID.DIZ 3 2001/01/15 12:00:00 b470f222 [/color]\r\n"
        "[color=red]M.DAT 1 2001/01/15 12:00:00 e101f268 [/color]\r\n"
        "SETUP.CFG 3 2001/01/15 12:00:00 55a194b1 [/color]\r\n";
    struct Case {
        ListingForm form;
        ListingDestination destination;
        const std::string& text;
    };
    // Each form goes to each destination, so both forms are checked on the clipboard and in the
    // file.
    const Case cases[] = {
        {ListingForm::Plain, ListingDestination::Clipboard, plain},
        {ListingForm::Color, ListingDestination::Clipboard, colour},
        {ListingForm::Plain, ListingDestination::File, plain},
        {ListingForm::Color, ListingDestination::File, colour},
    };
    OpenBuriedZip();
    const std::string path = dir.Sub("ziplist.txt");
    for (const Case& c : cases) {
        // The trace labels a failing case by form and destination.
        SCOPED_TRACE(static_cast<int>(c.form) * 2 + static_cast<int>(c.destination));
        // Resetting both targets before each case shows that each destination leaves the other
        // untouched.
        clipboard.text = "before";
        WriteFile(path, "older listing");
        ui.log.clear();
        EXPECT_TRUE(ExportListing(app, c.form, c.destination, path, clipboard, ui));
        // A clipboard export shows no message; a file export replaces the whole file and reports
        // its path.
        if (c.destination == ListingDestination::Clipboard) {
            EXPECT_EQ(clipboard.text, c.text);
            EXPECT_EQ(ReadFile(path), "older listing");
            EXPECT_TRUE(ui.log.empty());
        } else {
            EXPECT_EQ(clipboard.text, "before");
            EXPECT_EQ(ReadFile(path), c.text);
            EXPECT_EQ(ui.log, (std::vector<RecordedMessage>{{RecordedMessage::Information,
                                                             "File listing exported to " + path}}));
        }
    }
}

// Hidden rows are not in the file list and so not in the listing; every row that is, is.
TEST_F(ListingExportTest, ListsWhatTheFileListShows) {
    OpenBuriedZip();
    // These three flags remove README (matching), M and SETUP (missing) and PLAY (unknown). Only
    // O2 and FILE_ID stay among the file rows.
    app.hideMatchingCrcs = true;
    app.hideMissing = true;
    app.hideUnknown = true;
    // The flags only take effect when the zip is opened again.
    ASSERT_TRUE(OpenZipContents(app, matcher, ui));
    // The warning row carries no colour tag even when others are hidden, but still ends with
    // [/color].
    EXPECT_EQ(ListingText(app, ListingForm::Color),
              "buried.zip\r\n"
              "Warning, all files inside folder.GAME\\    [/color]\r\n"
              "[color=purple]GAME\\O2.DAT 1 2001/01/15 12:00:00 0f0f9344 [/color]\r\n"
              "[color=gray]GAME\\FILE_ID.DIZ 3 2001/01/15 12:00:00 b470f222 [/color]\r\n");

    // The first row without a name ends the listing.
    app.fileList.AddItem({"0x000000", "", "", "0", kDate, "00000000"});
    // This row comes after the nameless row and so never reaches the text.
    app.fileList.AddItem({"0x000000", "AFTER", "TXT", "1", kDate, "00000001"});
    EXPECT_EQ(ListingText(app, ListingForm::Plain),
              "buried.zip\r\n"
              "Warning, all files inside folder.GAME\\    \r\n"
              "GAME\\O2.DAT 1 2001/01/15 12:00:00 0f0f9344 \r\n"
              "GAME\\FILE_ID.DIZ 3 2001/01/15 12:00:00 b470f222 \r\n");

    // An emptied file list shows no zip: the name line is empty.
    ClearFileList(app);
    // Once the list is cleared the zip name is empty too, leaving one CR LF.
    EXPECT_EQ(ListingText(app, ListingForm::Plain), "\r\n");
}

TEST_F(ListingExportTest, AFullDiskKeepsTheOldListingAndSaysSo) {
    // The listing reads only examinedZip and the file list rows, so no zip or catalogue is needed
    // here.
    app.examinedZip = "big.zip";
    // Each tagged row is 67 bytes, so 2000 rows are about 134000 bytes, far beyond the 16384-byte
    // disk.
    for (int i = 0; i < 2000; ++i)
        app.fileList.AddItem({"0x009900", StrFormat("FILE%04d", i), "DAT", "1", kDate, "00000000"});
    SmallDisk disk(dir.Sub("small"), 16 * 1024);
    const std::string path = dir.Sub("small/ziplist.txt");
    WriteFile(path, "old listing");

    disk.Arm();
    const Status status =
        ExportListing(app, ListingForm::Color, ListingDestination::File, path, clipboard, ui);
    disk.Disarm();
    // A failed file export returns a false status, and its one message names the file and the
    // disk's error.
    EXPECT_FALSE(status);
    EXPECT_EQ(ui.MessageTexts(), std::vector<std::string>{
                                     "File " + path + " could not be written: " + disk.FullText()});
    EXPECT_EQ(ReadFile(path), "old listing");
    // Only the old listing is left in the folder: no partial or extra file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Sub("small")),
                            std::filesystem::directory_iterator()),
              1);
}

} // namespace
} // namespace qm::test
