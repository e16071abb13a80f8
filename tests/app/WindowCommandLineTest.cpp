#include "app/CommandLine.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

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

TEST(WindowCommandLineTest, HelpNamesTheJob) {
    EXPECT_NE(WindowHelpText().find("quillmark -makedat JOB"), std::string::npos);
}

} // namespace
} // namespace qm::test
