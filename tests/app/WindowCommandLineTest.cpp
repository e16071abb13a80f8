// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/CommandLine.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <new>

namespace qm::test {
namespace {

TEST(WindowCommandLineTest, OptionsAndTheZipFolder) {
    TempDir dir;
    std::filesystem::create_directories(dir.path() / "zips");
    WriteFile(dir.path() / "zips/game.zip", "");
    const std::string zips = dir.Sub("zips");
    struct Case {
        std::vector<std::string> parameters;
        bool help, version;
        std::string folder, error;
    } cases[] = {
        {{}, false, false, "", ""},
        {{"--help"}, true, false, "", ""},
        {{"-h"}, true, false, "", ""},
        {{"--version"}, false, true, "", ""},
        {{zips}, false, false, zips, ""},
        {{"zips"}, false, false, zips, ""},             // relative to the current folder
        {{zips + "/game.zip"}, false, false, zips, ""}, // a file stands for its folder
        {{zips + "/"}, false, false, zips, ""},
        {{"nowhere"}, false, false, "", "no such folder: nowhere"},
        {{zips, zips}, false, false, zips, "more than one folder given: " + zips},
        {{"--fast"}, false, false, "", "unknown option: --fast"},
    };
    for (const Case& c : cases) {
        WindowCommandLine line = ReadWindowCommandLine(c.parameters, dir.Sub());
        std::string what = c.parameters.empty() ? "(none)" : c.parameters[0];
        EXPECT_EQ(line.showHelp, c.help) << what;
        EXPECT_EQ(line.showVersion, c.version) << what;
        EXPECT_EQ(line.zipFolder, c.folder) << what;
        EXPECT_EQ(line.error, c.error) << what;
    }
}

// A current folder that was removed gives no text to put before a relative name: such a
// name is no folder, never one taken from the root.
TEST(WindowCommandLineTest, WithoutACurrentFolderARelativeNameIsNoFolder) {
    EXPECT_EQ(ReadWindowCommandLine({"tmp"}, "").error, "no such folder: tmp");
    EXPECT_EQ(ReadWindowCommandLine({"/tmp"}, "").zipFolder, "/tmp");
}

// Whatever escapes a program's work ends it with status 1 and a line that says what
// happened, on standard error and to the window's message box, never an abort.
TEST(WindowCommandLineTest, AnEscapedErrorEndsTheProgramWithAMessage) {
    struct Case {
        std::function<int()> work;
        std::string text;
    } cases[] = {
        {[]() -> int {
             throw std::filesystem::filesystem_error(
                 "status", "loop/", std::make_error_code(std::errc::too_many_symbolic_link_levels));
         },
         "prog: stopped by an unexpected error: filesystem error: status: Too many levels of "
         "symbolic links [loop/]"},
        {[]() -> int { throw std::bad_alloc(); }, "prog: out of memory; stopped."},
        {[]() -> int { throw 42; }, "prog: stopped by an unexpected error."},
    };
    for (const Case& c : cases) {
        std::string shown;
        testing::internal::CaptureStderr();
        const int status =
            RunCatchingEscapes("prog", c.work, [&](const std::string& text) { shown = text; });
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.text + "\n");
        EXPECT_EQ(status, 1);
        EXPECT_EQ(shown, c.text);
    }
    // A work that ends as it should keeps its status and says nothing.
    testing::internal::CaptureStderr();
    EXPECT_EQ(RunCatchingEscapes("prog", [] { return 2; }), 2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(WindowCommandLineTest, HelpNamesTheJob) {
    EXPECT_NE(WindowHelpText().find("quillmark -makedat JOB"), std::string::npos);
}

} // namespace
} // namespace qm::test
