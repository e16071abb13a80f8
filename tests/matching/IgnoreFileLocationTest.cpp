#include "matching/IgnoreList.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

namespace qm::test {
namespace {

// An installed tree (bin/ and share/quillmark/) and a configuration folder of its own.
class IgnoreFileLocationTest : public testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(dir.path() / "usr/bin");
        std::filesystem::create_directories(dir.path() / "usr/share/quillmark");
        WriteFile(dir.path() / "usr/share/quillmark/QMignore.ini", kDefault);
        setenv("XDG_CONFIG_HOME", dir.Sub("config").c_str(), 1);
    }
    void TearDown() override { unsetenv("XDG_CONFIG_HOME"); }

    const std::string kDefault = "[ignore]\r\nMinSize=-1\r\nfile_id.diz, *, *\r\n";
    TempDir dir;
    std::string bin() const { return dir.Sub("usr/bin"); }
    std::string userCopy() const { return dir.Sub("config/Quillmark/QMignore.ini"); }
};

TEST_F(IgnoreFileLocationTest, InstalledProgramUsesTheUsersCopyMadeFromTheDefault) {
    EXPECT_EQ(IgnoreList::PathIn(bin()), userCopy());
    ASSERT_TRUE(IgnoreList::ProvideIgnoreFile(bin()));
    EXPECT_EQ(ReadFile(userCopy()), kDefault);

    // The user's edits are theirs: a later start does not copy the default again.
    WriteFile(userCopy(), "edited");
    ASSERT_TRUE(IgnoreList::ProvideIgnoreFile(bin()));
    EXPECT_EQ(ReadFile(userCopy()), "edited");
}

TEST_F(IgnoreFileLocationTest, AWritableListBesideTheProgramWins) {
    WriteFile(dir.path() / "usr/bin/QMignore.ini", "portable");
    EXPECT_EQ(IgnoreList::PathIn(bin()), bin() + "/QMignore.ini");
    ASSERT_TRUE(IgnoreList::ProvideIgnoreFile(bin()));
    EXPECT_FALSE(std::filesystem::exists(userCopy()));
}

TEST_F(IgnoreFileLocationTest, NotInstalledTheListStaysBesideTheProgramEvenWhenMissing) {
    std::filesystem::remove(dir.path() / "usr/share/quillmark/QMignore.ini");
    EXPECT_EQ(IgnoreList::PathIn(bin()), bin() + "/QMignore.ini");
    EXPECT_TRUE(IgnoreList::ProvideIgnoreFile(bin()));
    EXPECT_FALSE(std::filesystem::exists(userCopy()));
}

TEST_F(IgnoreFileLocationTest, ACopyThatCannotBeMadeSaysWhy) {
    WriteFile(dir.path() / "config", "a file where the folder should be");
    std::string reason;
    EXPECT_FALSE(IgnoreList::ProvideIgnoreFile(bin(), &reason));
    EXPECT_FALSE(reason.empty());
}

} // namespace
} // namespace qm::test
