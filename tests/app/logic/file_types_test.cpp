// Claiming the file types edits only our entries of the user's mimeapps.list and keeps what the
// defaults were before.
#include "app/logic/file_types.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/mime_apps.h"
#include "platform/registry.h"
#include "platform/virtual/virtual_registry.h"
#include "support/desktop_session.h"
#include "support/files.h"

namespace tunefold {
namespace {

using platform::RegistryValue;

// The sample uses CRLF line ends, a stray line without '=', a repeated audio/mpeg key, entries for
// the same types in other groups, and a last line with no line end. Lookups and edits must treat
// only [Default Applications] as defaults.
TEST(MimeApps, SettingDefaultsKeepsEveryOtherLineAndSection) {
    const std::string text = "# kept comment\r\n"
                             "[Added Associations]\r\n"
                             "audio/mpeg=vlc.desktop;\r\n"
                             "\r\n"
                             "[Default Applications]\r\n"
                             "text/plain=gedit.desktop\r\n"
                             "audio/mpeg = vlc.desktop;mpv.desktop;\r\n"
                             "strange line without equals\r\n"
                             "audio/mpeg=duplicate.desktop\r\n"
                             "\r\n"
                             "[Removed Associations]\r\n"
                             "audio/x-wav=foo.desktop;";
    bool found = false;
    // The first audio/mpeg line of the group wins: its value is returned without the spaces around
    // '=', and the later duplicate.desktop line is not looked at.
    EXPECT_EQ(platform::DefaultApplicationEntry(text, "audio/mpeg", found), "vlc.desktop;mpv.desktop;");
    EXPECT_TRUE(found) << "only [Default Applications] counts, spaces around '=' are allowed";
    // The call also resets found to false, so a stale true from the previous lookup cannot leak
    // through.
    EXPECT_EQ(platform::DefaultApplicationEntry(text, "audio/x-wav", found), "");
    EXPECT_FALSE(found) << "an entry of another group is not a default";

    // Existing keys are replaced where they stand and written as plain key=value. The repeated
    // audio/mpeg line is dropped and the line without '=' is kept. A new key goes after the
    // group's last non-blank line, before the blank separator, with the file's CRLF line end. The
    // final [Removed Associations] line keeps its missing line end.
    const std::string edited = platform::SetDefaultApplications(
        text, {{"audio/mpeg", "tunefold.desktop;"}, {"audio/x-wav", "tunefold.desktop;"}});
    EXPECT_EQ(edited, "# kept comment\r\n"
                      "[Added Associations]\r\n"
                      "audio/mpeg=vlc.desktop;\r\n"
                      "\r\n"
                      "[Default Applications]\r\n"
                      "text/plain=gedit.desktop\r\n"
                      "audio/mpeg=tunefold.desktop;\r\n"
                      "strange line without equals\r\n"
                      "audio/x-wav=tunefold.desktop;\r\n"
                      "\r\n"
                      "[Removed Associations]\r\n"
                      "audio/x-wav=foo.desktop;");

    // No group yet, and a last line without its line end.
    EXPECT_EQ(platform::SetDefaultApplications("[Added Associations]\nx/y=a.desktop", {{"audio/mp2", "t;"}}),
              "[Added Associations]\nx/y=a.desktop\n\n[Default Applications]\naudio/mp2=t;\n");
    // Empty input gets only the new group, with no blank line before it.
    EXPECT_EQ(platform::SetDefaultApplications("", {{"audio/mp2", "t;"}}),
              "[Default Applications]\naudio/mp2=t;\n");
    // A group header that ends the text without a line end first gets "\n", and the entry follows
    // it.
    EXPECT_EQ(platform::SetDefaultApplications("[Default Applications]", {{"a/b", "t;"}}),
              "[Default Applications]\na/b=t;\n");
}

// Each test gets a fresh virtual registry store, where a claim keeps the previous defaults.
// XDG_CONFIG_HOME is pointed at a fresh folder, so mimeapps.list is looked for there rather than
// in the user's own configuration.
class ClaimFileTypesTest : public testing::Test {
protected:
    void SetUp() override {
        platform::InstallRegistryStore(store);
        folder = test::FreshFolder("xdg-config");
        // The previous value is kept so that TearDown can put it back after the test has changed
        // it.
        saved = std::getenv("XDG_CONFIG_HOME");
        setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
        list = folder / "mimeapps.list";
    }
    void TearDown() override {
        // The store is uninstalled after the environment is restored, so no later test sees this
        // fixture's virtual registry.
        setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
        platform::InstallRegistryStore(nullptr);
    }
    // Reads the "old" value that a claim stored under HKEY_CLASSES_ROOT\<extension>, from a
    // snapshot taken by Tree(). The two parenthesised markers keep "no key" and "no value" apart
    // from a kept default that is the empty string.
    std::string Old(const std::string& extension) {
        const auto tree = store->Tree();
        auto key = tree.keys.find("HKEY_CLASSES_ROOT\\" + extension);
        if (key == tree.keys.end()) {
            return "(no key)";
        }
        auto value = key->second.find("old");
        return value == key->second.end() ? "(no value)" : value->second.data;
    }

    std::shared_ptr<platform::VirtualRegistryStore> store =
        std::make_shared<platform::VirtualRegistryStore>();
    std::filesystem::path folder;
    std::filesystem::path list;
    std::string saved;
};

TEST_F(ClaimFileTypesTest, ClaimsTheFourTypesKeepsThePreviousDefaultsAndIsDoneOnce) {
    // The list has one claimed type with two handlers, an unrelated default, and a second group
    // that must survive as written.
    test::WriteBytes(list, "[Default Applications]\n"
                           "audio/mpeg=vlc.desktop;mpv.desktop\n"
                           "image/png=eog.desktop\n"
                           "[Other]\n"
                           "keep=me\n");
    ASSERT_TRUE(ClaimFileTypes());
    // tunefold.desktop is put in front of the existing audio/mpeg handlers, and a trailing ';' is
    // added. image/png is untouched. Types without a default are appended in the group in this
    // order, all before the [Other] group.
    EXPECT_EQ(test::ReadWhole(list), "[Default Applications]\n"
                                     "audio/mpeg=tunefold.desktop;vlc.desktop;mpv.desktop;\n"
                                     "image/png=eog.desktop\n"
                                     "audio/x-wav=tunefold.desktop;\n"
                                     "audio/mp2=tunefold.desktop;\n"
                                     "audio/x-mpegurl=tunefold.desktop;\n"
                                     "audio/flac=tunefold.desktop;\n"
                                     "audio/mp4=tunefold.desktop;\n"
                                     "audio/x-vorbis+ogg=tunefold.desktop;\n"
                                     "audio/ogg=tunefold.desktop;\n"
                                     "audio/x-opus+ogg=tunefold.desktop;\n"
                                     "audio/x-wavpack=tunefold.desktop;\n"
                                     "audio/x-ape=tunefold.desktop;\n"
                                     "audio/x-scpls=tunefold.desktop;\n"
                                     "[Other]\n"
                                     "keep=me\n");
    // The old value is the entry's text exactly as it was, without the ';' the claim adds.
    EXPECT_EQ(Old(".mp3"), "vlc.desktop;mpv.desktop");
    EXPECT_EQ(Old(".wav"), "") << "no default before: an empty old value";
    EXPECT_EQ(Old(".m3u"), "");
    EXPECT_EQ(Old(".l2"), "(no key)") << "no MIME type: skipped";
    EXPECT_EQ(Old(".atx"), "(no key)");
    // All recorded old values reach the store in a single write.
    EXPECT_EQ(store->WriteCount(), 1) << "all old values in one update";

    // Claimed already: nothing is written again, and the kept defaults are not overwritten by ours.
    const auto before = std::filesystem::last_write_time(list);
    // The second claim writes neither the store nor the list. The file's modification time proves
    // the list was not even rewritten with the same text.
    ASSERT_TRUE(ClaimFileTypes());
    EXPECT_EQ(store->WriteCount(), 1);
    EXPECT_EQ(Old(".mp3"), "vlc.desktop;mpv.desktop");
    EXPECT_EQ(std::filesystem::last_write_time(list), before);
}

TEST_F(ClaimFileTypesTest, AListThatIsNotOursToRewriteIsLeftAlone) {
    // With no list in the config folder, a claim creates one holding the group.
    ASSERT_TRUE(ClaimFileTypes()) << "a missing list is created";
    EXPECT_NE(test::ReadWhole(list).find("audio/mpeg=tunefold.desktop;"), std::string::npos);

    std::filesystem::remove(list);
    // A folder at the list's path makes the claim fail, and the folder is not replaced.
    std::filesystem::create_directory(list);
    EXPECT_FALSE(ClaimFileTypes()) << "a folder";
    EXPECT_TRUE(std::filesystem::is_directory(list));
    std::filesystem::remove(list);

    // The header plus MaxMimeAppsList bytes is over the size limit, so the claim refuses and
    // leaves the file byte for byte.
    const std::string huge = "[Default Applications]\n" + std::string(platform::MaxMimeAppsList, '#');
    test::WriteBytes(list, huge);
    EXPECT_FALSE(ClaimFileTypes()) << "too large";
    EXPECT_EQ(test::ReadWhole(list), huge);
    std::filesystem::remove(list);

    // A list the user made read-only stays as it is, and no old default is kept for a claim that
    // was not made.
    test::WriteBytes(list, "[Default Applications]\naudio/mpeg=vlc.desktop\n");
    // owner_read alone removes write permission. The claim fails, and no old default is recorded
    // in the store.
    std::filesystem::permissions(list, std::filesystem::perms::owner_read);
    const int writes = store->WriteCount();
    EXPECT_FALSE(ClaimFileTypes()) << "read-only";
    EXPECT_EQ(test::ReadWhole(list), "[Default Applications]\naudio/mpeg=vlc.desktop\n");
    EXPECT_EQ(store->WriteCount(), writes);
    std::filesystem::remove(list);

    // When the old defaults cannot be kept, the list is not changed either: they would be lost.
    test::WriteBytes(list, "[Default Applications]\naudio/mpeg=vlc.desktop\n");
    // When the store cannot record the old defaults, the list keeps its current default as well,
    // so that default is never left without a record.
    store->SetWriteFails(true);
    EXPECT_FALSE(ClaimFileTypes());
    EXPECT_EQ(test::ReadWhole(list), "[Default Applications]\naudio/mpeg=vlc.desktop\n");
}

// The desktop entry a claim names must exist where the desktop looks, or double-clicking an audio
// file would open nothing.
class DesktopEntryTest : public ClaimFileTypesTest {
protected:
    // Both XDG data variables are set through ScopedEnv on top of the parent's setup.
    // XDG_DATA_DIRS mixes a relative entry, a plain folder and a folder with a trailing '/', which
    // checks how ApplicationFolders filters and joins them.
    void SetUp() override {
        ClaimFileTypesTest::SetUp();
        dataHome = test::FreshFolder("xdg-data");
        dataDirs = test::FreshFolder("xdg-data-dirs");
        scopedHome.emplace("XDG_DATA_HOME", dataHome.string());
        scopedDirs.emplace("XDG_DATA_DIRS", "relative/share:" + (dataDirs / "a").string() + ":" +
                                                (dataDirs / "b").string() + "/");
        written = dataHome / "applications" / "tunefold.desktop";
    }
    // The scoped variables are reset in reverse order of setting before the parent teardown, so
    // each restores the value it saw.
    void TearDown() override {
        scopedDirs.reset();
        scopedHome.reset();
        ClaimFileTypesTest::TearDown();
    }
    // A claim counts as made when the list names tunefold.desktop for audio/mpeg.
    bool Claimed() { return test::ReadWhole(list).find("audio/mpeg=tunefold.desktop;") != std::string::npos; }
    // Returns the whole "key=value" line, key included, or "" when absent. Searching for "\nkey="
    // skips the first line, which is the group header, and keeps Name from matching a key like
    // GenericName. If the line is the last one, find returns npos and substr takes the rest of the
    // text.
    static std::string Line(const std::string& text, const std::string& key) {
        const std::size_t at = text.find("\n" + key + "=");
        return at == std::string::npos ? "" : text.substr(at + 1, text.find('\n', at + 1) - at - 1);
    }

    std::filesystem::path dataHome;
    std::filesystem::path dataDirs;
    std::filesystem::path written;
    std::optional<test::ScopedEnv> scopedHome;
    std::optional<test::ScopedEnv> scopedDirs;
};

TEST_F(DesktopEntryTest, WithoutAnInstalledEntryOneIsWrittenForTheRunningProgramThenClaimed) {
    ASSERT_EQ(InstalledDesktopEntry(), "");
    // The program path has a blank, which shows the difference between the quoted Exec and the
    // unquoted TryExec below.
    ASSERT_TRUE(ClaimFileTypes("/opt/tune fold/bin/tunefold"));
    ASSERT_EQ(InstalledDesktopEntry(), written.string());
    const std::string entry = test::ReadWhole(written);
    EXPECT_EQ(Line(entry, "Exec"), R"(Exec="/opt/tune fold/bin/tunefold" %f)");
    EXPECT_EQ(Line(entry, "TryExec"), "TryExec=/opt/tune fold/bin/tunefold");
    // Everything else as the installed entry has it.
    const std::string installed = test::ReadWhole(TUNEFOLD_SOURCE_DIR "/resources/desktop/tunefold.desktop");
    // These keys must match the installed resource and must not be empty, so the written entry
    // differs from it only in the program it runs.
    for (const char* key : {"Name", "MimeType", "Icon", "Categories", "Type"}) {
        EXPECT_EQ(Line(entry, key), Line(installed, key)) << key;
        EXPECT_NE(Line(entry, key), "") << key;
    }
    EXPECT_TRUE(Claimed());

    // Found now: a later claim leaves it as it is.
    ASSERT_TRUE(ClaimFileTypes("/somewhere/else/tunefold"));
    EXPECT_EQ(test::ReadWhole(written), entry);

    // Without a path given, the program that runs is named: here, this test.
    std::filesystem::remove(written);
    std::filesystem::remove(list);
    // Both the entry and the list are removed, so this claim must write a new entry for
    // /proc/self/exe and then claim again.
    ASSERT_TRUE(ClaimFileTypes());
    EXPECT_EQ(Line(test::ReadWhole(written), "Exec"),
              "Exec=" + std::filesystem::read_symlink("/proc/self/exe").string() + " %f");
    EXPECT_TRUE(Claimed());
}

// Expected order: XDG_DATA_HOME first, then each absolute XDG_DATA_DIRS entry with "applications"
// appended. The "relative/share" entry is dropped, and b's trailing '/' leaves no doubled
// separator.
TEST_F(DesktopEntryTest, AnEntryInstalledWhereTheDesktopLooksIsClaimedAsItIs) {
    // Relative folders of XDG_DATA_DIRS are no place the desktop looks in.
    EXPECT_EQ(platform::ApplicationFolders(),
              (std::vector<std::string>{(dataHome / "applications").string(),
                                        (dataDirs / "a" / "applications").string(),
                                        (dataDirs / "b" / "applications").string()}));
    // A folder named like the entry is no entry.
    std::filesystem::create_directories(dataDirs / "a" / "applications" / "tunefold.desktop");
    // Only a regular file counts as an entry, so the folder in a is passed over.
    EXPECT_EQ(InstalledDesktopEntry(), "");
    const auto system = dataDirs / "b" / "applications" / "tunefold.desktop";
    std::filesystem::create_directories(system.parent_path());
    test::WriteBytes(system, "[Desktop Entry]\nExec=tunefold %f\n");
    EXPECT_EQ(InstalledDesktopEntry(), system.string());
    // The claim uses the entry found in b, so no user copy is written under dataHome.
    ASSERT_TRUE(ClaimFileTypes("/opt/tunefold"));
    EXPECT_FALSE(std::filesystem::exists(written)) << "the installed entry serves";
    EXPECT_TRUE(Claimed());
}

TEST_F(DesktopEntryTest, NoEntryThatCouldBeWrittenNoClaim) {
    // A program whose path no entry can hold.
    for (const std::string program : {"tunefold", "/opt/caf\xE9/tunefold", "/opt/a\nb/tunefold", ""}) {
        EXPECT_FALSE(ClaimFileTypes(program)) << program;
    }
    // A user folder where no entry can go: "applications" is a file there.
    test::WriteBytes(dataHome / "applications", "not a folder");
    // The entry cannot be written because "applications" is a regular file. The claim stops before
    // it touches the list or the store.
    EXPECT_FALSE(ClaimFileTypes("/opt/tunefold"));
    EXPECT_FALSE(std::filesystem::exists(list)) << "nothing claimed";
    EXPECT_EQ(store->WriteCount(), 0) << "and no old defaults kept for a claim that was not made";
}

TEST(DesktopEntryText, TheProgramsPathIsQuotedAndEscapedAsEntriesWantIt) {
    // A plain path goes into Exec bare, followed by the %f field code.
    EXPECT_NE(DesktopEntryText("/usr/bin/tunefold").find("\nExec=/usr/bin/tunefold %f\n"), std::string::npos);
    EXPECT_NE(DesktopEntryText("/home/zo\xC3\xAB/tunefold").find("\nExec=/home/zo\xC3\xAB/tunefold %f\n"),
              std::string::npos)
        << "UTF-8 needs no quotes";
    // Quoted for the blank; '$', '"', '\' and '`' escaped inside the quotes, '%' doubled; then every
    // backslash doubled as in any string value.
    const std::string text = DesktopEntryText(R"(/a b/c$d"e\f%g`h)");
    EXPECT_NE(text.find(R"(
Exec="/a b/c\\$d\\"e\\\\f%%g\\`h" %f
)"),
              std::string::npos)
        << text;
    // TryExec is neither quoted nor %-escaped; only the string-value rule applies, so the one
    // backslash becomes two.
    EXPECT_NE(text.find(R"(
TryExec=/a b/c$d"e\\f%g`h
)"),
              std::string::npos)
        << text;
    EXPECT_EQ(DesktopEntryText("/opt/\xED\xA0\x80/tunefold"), "") << "a surrogate is no UTF-8";
    EXPECT_EQ(DesktopEntryText("/opt/\xC0\xAF/tunefold"), "") << "nor an overlong form";
    // A tab in the path also yields no entry text at all.
    EXPECT_EQ(DesktopEntryText("/opt/tab\t/tunefold"), "");
}

} // namespace
} // namespace tunefold
