// SPDX-License-Identifier: GPL-3.0-or-later
#include "matching/IgnoreList.h"
#include "support/FakeUi.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

// Runs `body` in a child that is not root (root writes anyway) and returns what it returned;
// "cannot drop" when the child could not become another user.
std::string AsUnprivilegedUser(const std::function<std::string()>& body) {
    constexpr uid_t kNobody = 65534;
    int fds[2];
    if (::pipe(fds) != 0)
        return "no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        std::string out = "cannot drop";
        if (::geteuid() != 0 ||
            (::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0))
            out = body();
        const ssize_t written = ::write(fds[1], out.data(), out.size());
        ::_exit(written == static_cast<ssize_t>(out.size()) ? 0 : 1);
    }
    ::close(fds[1]);
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return out;
}

// A list beside a program that is not installed (a build folder) but that this user may
// not write: the user gets a copy of it, and the editor saves that copy.
TEST_F(IgnoreFileLocationTest, AListBesideTheProgramThatCannotBeWrittenIsCopiedForTheUser) {
    const std::string build = dir.Sub("build");
    const std::string beside = build + "/QMignore.ini";
    const std::string list = "; mine\r\nmin_filesize = 10\r\nfile_id, diz, *\r\n";
    WriteFile(beside, list);
    ASSERT_EQ(::chmod(beside.c_str(), 0444), 0);
    ASSERT_EQ(::chmod(build.c_str(), 0555), 0);
    std::filesystem::create_directories(dir.Sub("config"));
    ASSERT_EQ(::chmod(dir.Sub("config").c_str(), 0777), 0);

    const std::string result = AsUnprivilegedUser([&] {
        const std::string path = IgnoreList::PathIn(build);
        std::string reason;
        if (!IgnoreList::ProvideIgnoreFile(build, &reason))
            return path + " not made: " + reason;
        FakeUi ui;
        IgnoreList ignore;
        ignore.LoadIgnoreList(path, ui);
        if (ignore.SaveEditedList(path, true, "20", ignore.EditorRows(), ui) !=
            IgnoreList::SaveResult::Saved)
            return path + " not saved: " + ui.MessageTexts().back();
        return path;
    });
    EXPECT_EQ(result, userCopy());
    EXPECT_EQ(ReadFile(userCopy()), "; mine\r\nmin_filesize = 20\r\nfile_id, diz, * \r\n");
    EXPECT_EQ(ReadFile(beside), list);
}

TEST_F(IgnoreFileLocationTest, ACopyThatCannotBeMadeSaysWhy) {
    WriteFile(dir.path() / "config", "a file where the folder should be");
    std::string reason;
    EXPECT_FALSE(IgnoreList::ProvideIgnoreFile(bin(), &reason));
    EXPECT_FALSE(reason.empty());
}

} // namespace
} // namespace qm::test
