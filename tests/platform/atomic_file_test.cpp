// Replacing a file whole never replaces one the user made read-only, whoever runs the program (root
// may write to any file, so only the file's own mode can say so), and a replacement keeps the bits
// of the file it replaces.
#include "platform/atomic_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/files.h"

namespace tunefold {
namespace {

namespace fs = std::filesystem;

constexpr fs::perms kReadOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;

std::size_t Entries(const fs::path& folder) {
    std::size_t n = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        (void)entry;
        ++n;
    }
    return n;
}

TEST(AtomicFile, AReadOnlyFileIsNeverReplacedAndAWritableOneKeepsItsMode) {
    const fs::path folder = test::FreshFolder("atomic");
    const fs::path locked = folder / "locked";
    test::WriteBytes(locked, "old");
    fs::permissions(locked, kReadOnly);
    fs::create_hard_link(locked, folder / "locked-link");
    fs::create_symlink(locked, folder / "locked-symlink");

    EXPECT_TRUE(platform::MayReplaceFile((folder / "missing").string())) << "a new file may be made";
    EXPECT_FALSE(platform::MayReplaceFile(locked.string()));
    EXPECT_FALSE(platform::MayReplaceFile((folder / "locked-symlink").string())) << "the link is followed";
    for (const fs::path& path : {locked, folder / "locked-symlink"}) {
        EXPECT_FALSE(
            platform::ReplaceFileContents(path.string(), "new", {.mode = -1, .tempPath = {}, .sync = false}))
            << path;
        EXPECT_FALSE(platform::ReplaceFileContents(path.string(), "new",
                                                   {.mode = 0644, .tempPath = {}, .sync = false}))
            << "not even with a mode of its own";
        EXPECT_EQ(platform::ReserveTemporaryFile(path.string()), "") << path;
    }
    EXPECT_EQ(test::ReadWhole(locked), "old");
    EXPECT_EQ(fs::status(locked).permissions(), kReadOnly);
    EXPECT_TRUE(fs::equivalent(locked, folder / "locked-link")) << "the hard link still shares the file";
    EXPECT_TRUE(fs::is_symlink(folder / "locked-symlink"));
    EXPECT_EQ(Entries(folder), 3u) << "no temporary file left behind";

    // A rendering whose target was made read-only while it ran is not put in its place.
    const fs::path target = folder / "target";
    test::WriteBytes(target, "old");
    const std::string temp = platform::ReserveTemporaryFile(target.string());
    ASSERT_NE(temp, "");
    test::WriteBytes(temp, "new");
    fs::permissions(target, kReadOnly);
    EXPECT_FALSE(platform::CommitTemporaryFile(temp, target.string(), false));
    EXPECT_EQ(test::ReadWhole(target), "old");
    platform::RemoveFile(temp);

    // Any write bit makes a file writable to its owner; the replacement keeps the file's bits.
    const fs::path open = folder / "open";
    test::WriteBytes(open, "old");
    const fs::perms odd = fs::perms::owner_write | fs::perms::group_read;
    fs::permissions(open, odd);
    EXPECT_TRUE(platform::MayReplaceFile(open.string()));
    EXPECT_TRUE(
        platform::ReplaceFileContents(open.string(), "new", {.mode = -1, .tempPath = {}, .sync = false}));
    fs::permissions(open, fs::perms::owner_read, fs::perm_options::add);
    EXPECT_EQ(test::ReadWhole(open), "new");
    EXPECT_EQ(fs::status(open).permissions(), odd | fs::perms::owner_read);
}

} // namespace
} // namespace tunefold
