/*
 * Runs make_file_private and make_fd_private in a per-process temporary directory under a fixed
 * umask. A file open to group or others is cut back to owner read-write, and the first call
 * reports it as open. A file that is already private keeps its mode. A device and a missing path
 * are left alone, and a symbolic link is refused with an error while its target stays unchanged.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "quorvane/private_files.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

// Uses lstat so that a symbolic link itself is inspected. The mask drops the file-type bits and
// keeps the permission, setuid, setgid and sticky bits.
mode_t mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

class PrivateFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fixed 022 umask makes new files predictable. TearDown restores the old value.
        old_umask_ = ::umask(022);
        dir_ = fs::temp_directory_path() / ("quorvane-private-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        fs::remove_all(dir_);
        ::umask(old_umask_);
    }
    fs::path file_with_mode(const std::string& name, mode_t mode) {
        const fs::path path = dir_ / name;
        // chmod after creation sets the exact mode, so the umask cannot strip bits from the one
        // requested.
        std::ofstream(path) << "x";
        ::chmod(path.c_str(), mode);
        return path;
    }

    mode_t old_umask_ = 0;
    fs::path dir_;
};

TEST_F(PrivateFilesTest, ExistingFilesAreTightenedAndSaidOnce) {
    struct Case {
        mode_t before;
        bool was_open;
    };
    const Case cases[] = {{0644, true}, {0640, true}, {0604, true}, {0660, true}, {0600, false}, {0400, false}};
    for (const Case& c : cases) {
        const fs::path path = file_with_mode("f" + std::to_string(c.before), c.before);
        const Tightened first = make_file_private(path);
        EXPECT_FALSE(first.error) << c.before;
        EXPECT_EQ(first.was_open_to_others, c.was_open) << c.before;
        // A mode with no group or other bits, such as 0400, is left as it is rather than raised to
        // 0600.
        EXPECT_EQ(mode_of(path), c.was_open ? 0600u : c.before) << c.before;
        EXPECT_FALSE(make_file_private(path).was_open_to_others) << "said once: " << c.before;
    }
}

TEST_F(PrivateFilesTest, AnOpenDescriptorIsTightened) {
    const fs::path path = file_with_mode("log", 0644);
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(make_fd_private(fd).was_open_to_others);
    ::close(fd);
    EXPECT_EQ(mode_of(path), 0600u);
}

TEST_F(PrivateFilesTest, NothingElseIsTouched) {
    // A device, a missing file, and a link whose target stays as it is.
    const mode_t null_mode = mode_of("/dev/null");
    const Tightened device = make_file_private("/dev/null");
    EXPECT_FALSE(device.error);
    EXPECT_FALSE(device.was_open_to_others);
    EXPECT_EQ(mode_of("/dev/null"), null_mode);

    const Tightened missing = make_file_private(dir_ / "absent");
    EXPECT_FALSE(missing.error);
    EXPECT_FALSE(missing.was_open_to_others);

    const fs::path target = file_with_mode("target", 0644);
    fs::create_symlink(target, dir_ / "link");
    EXPECT_TRUE(make_file_private(dir_ / "link").error);
    EXPECT_EQ(mode_of(target), 0644u);
}

}  // namespace
}  // namespace quorvane
