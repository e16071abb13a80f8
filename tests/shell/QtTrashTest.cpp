// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/QtTrash.h"

#include "support/RawZipBuilder.h"
#include "support/TempDir.h"
#include "support/Unprivileged.h"

#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace qm::test {
namespace {

// Sets an environment variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// A zip on the home volume goes to the home trash ($XDG_DATA_HOME/Trash): the zip into
// files/, the record the file manager restores it from into info/.
TEST(QtTrashTest, AZipOnTheHomeVolumeGoesToTheHomeTrash) {
    TempDir dir;
    ScopedEnv home("HOME", dir.Sub("home"));
    ScopedEnv data("XDG_DATA_HOME", dir.Sub("home/data"));
    fs::create_directories(dir.Sub("home/data"));
    fs::create_directories(dir.Sub("zips"));
    const std::string zip = dir.Sub("zips/Game.zip");
    RawZipBuilder builder;
    builder.AddStored("README.TXT", "read me");
    builder.WriteTo(zip);
    const std::string bytes = ReadFile(zip);
    const std::string trash =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString() +
        "/Trash";
    ASSERT_EQ(trash.rfind(dir.Sub("home"), 0), 0u) << trash;

    QtTrash qtTrash;
    EXPECT_TRUE(qtTrash.CanTake(zip));
    ASSERT_TRUE(qtTrash.Take(zip));
    EXPECT_FALSE(fs::exists(zip));
    EXPECT_TRUE(ReadFile(trash + "/files/Game.zip") == bytes);
    const std::string info = ReadFile(trash + "/info/Game.zip.trashinfo");
    EXPECT_EQ(info.rfind("[Trash Info]\nPath=", 0), 0u) << info;
    EXPECT_NE(info.find("Game.zip"), std::string::npos) << info;
    EXPECT_NE(info.find("DeletionDate="), std::string::npos) << info;
}

// A zip on a volume whose top the user cannot write to, with the home (and its trash) on
// another volume: no trash can take it without a copy, so Delete must say so.
TEST(QtTrashTest, AZipWithoutATrashOnItsVolumeCannotBeTaken) {
    TempDir dir;
    struct stat zipsVolume, shm;
    if (::stat(dir.Sub().c_str(), &zipsVolume) != 0 || ::stat("/dev/shm", &shm) != 0 ||
        zipsVolume.st_dev == shm.st_dev)
        GTEST_SKIP() << "needs /dev/shm on another file system than " << dir.Sub();
    char homeTemplate[] = "/dev/shm/qm-trash-home-XXXXXX";
    ASSERT_NE(::mkdtemp(homeTemplate), nullptr);
    const std::string home = homeTemplate;
    ::chmod(home.c_str(), 0777);
    // The unprivileged user may look at the zip, nothing more.
    for (fs::path folder = dir.path(); folder != folder.root_path(); folder = folder.parent_path())
        ::chmod(folder.c_str(), 0755);
    const std::string zip = dir.Sub("Game.zip");
    WriteFile(zip, "not really a zip");
    ::chmod(zip.c_str(), 0644);

    const std::optional<std::string> answer = RunUnprivileged([&]() -> std::string {
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
        // Where the volume's top has a trash of this user's, or may get one, there is one.
        std::string top = "/";
        for (fs::path folder = dir.path(); folder != folder.root_path();
             folder = folder.parent_path()) {
            struct stat st;
            if (::stat(folder.parent_path().c_str(), &st) == 0 && st.st_dev != zipsVolume.st_dev) {
                top = folder.string();
                break;
            }
        }
        if (::access(top.c_str(), W_OK) == 0 || fs::exists(top + "/.Trash") ||
            fs::exists(top + "/.Trash-" + std::to_string(::getuid())))
            return "skip";
        return QtTrash().CanTake(zip) ? "yes" : "no";
    });
    fs::remove_all(home);
    if (!answer || *answer == "skip")
        GTEST_SKIP() << "cannot run as an unprivileged user on a volume without a trash here";
    EXPECT_EQ(*answer, "no");
}

} // namespace
} // namespace qm::test
