// The other playlist kinds: UTF-8 .m3u8 lists (with or without a byte order mark) and the INI-style
// .pls lists, read as the player and the editor read them, and what plays of them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/logic/play_entries.h"
#include "app/logic/playlist_file.h"
#include "support/files.h"
#include "support/pull.h"

namespace tunefold {
namespace {

namespace fs = std::filesystem;

TEST(PlaylistKinds, PlsEntriesComeInTheOrderOfTheirNumbers) {
    const fs::path folder = test::FreshFolder("pls");
    test::WriteBytes(folder / "list.pls", "[Playlist]\r\n"
                                          "NumberOfEntries=4\r\n"
                                          "File10=ten.flac\r\n"
                                          "Title10=Ten\r\n"
                                          "file2 = two.mp3 \r\n"
                                          "Length2=120\r\n"
                                          "File1=/music/Öne.opus\n"
                                          "File1=a repeated number keeps the first\n"
                                          "Filex=not a number\n"
                                          "File3=\n"
                                          "Version=2\n");
    std::vector<std::string> list = {"kept"};
    ASSERT_EQ(ReadPlaylistFile((folder / "list.pls").string(), list), TPlaylistRead::Ok);
    EXPECT_EQ(list, (std::vector<std::string>{"kept", "/music/Öne.opus", "two.mp3", "ten.flac"}));

    // A section without any file is a list without entries.
    test::WriteBytes(folder / "none.pls", "[playlist]\nNumberOfEntries=0\nVersion=2\n");
    EXPECT_EQ(ReadPlaylistFile((folder / "none.pls").string(), list), TPlaylistRead::NoEntries);
    EXPECT_EQ(list.size(), 4u);
    EXPECT_TRUE(IsPlsName("A.PLS"));
    EXPECT_FALSE(IsPlsName("a.pls.m3u"));
}

TEST(PlaylistKinds, M3u8ListsLoseTheirByteOrderMarkAndKeepUtf8Names) {
    const fs::path folder = test::FreshFolder("m3u8");
    test::WriteBytes(folder / "list.m3u8", "\xEF\xBB\xBF#EXTM3U\n#EXTINF:65,Títle\nmúsica/tëst.flac\n");
    std::vector<std::string> list;
    ASSERT_EQ(ReadPlaylistFile((folder / "list.m3u8").string(), list), TPlaylistRead::Ok);
    EXPECT_EQ(list, (std::vector<std::string>{"#EXTM3U", "#EXTINF:65,Títle", "música/tëst.flac"}));
    // Written like .m3u, read back the same.
    ASSERT_TRUE(WritePlaylist((folder / "out.m3u8").string(), list));
    std::vector<std::string> again;
    ASSERT_EQ(ReadPlaylistFile((folder / "out.m3u8").string(), again), TPlaylistRead::Ok);
    EXPECT_EQ(again, list);
}

TEST(PlaylistKinds, WhatPlaysOfAPlsAndAnM3u8List) {
    const fs::path folder = test::FreshFolder("lists");
    fs::create_directories(folder / "sub dir");
    fs::copy_file(test::Fixture("codec_opus.opus"), folder / "sub dir" / "ö.opus");
    fs::copy_file(test::Fixture("l3_cbr128_joint_44100.mp3"), folder / "b.mp3");
    test::WriteBytes(folder / "radio.pls",
                     "[playlist]\nFile1=http://example.invalid/stream\nFile2=sub dir/ö.opus\n"
                     "Title2=Ö\nFile3=b.mp3\nFile4=missing.flac\n");
    TPlayItems items = PlayItemsFor((folder / "radio.pls").string());
    EXPECT_FALSE(items.notValid);
    EXPECT_EQ(items.files, (std::vector<std::string>{(folder / "sub dir" / "ö.opus").string(),
                                                     (folder / "b.mp3").string()}));
    test::WriteBytes(folder / "list.m3u8", "\xEF\xBB\xBF"
                                           "sub dir/ö.opus\r\n#EXTINF:1,x\r\nb.mp3\r\n");
    items = PlayItemsFor((folder / "list.m3u8").string());
    EXPECT_EQ(items.files.size(), 2u);
    // An audio file is itself, whatever its kind; a damaged one named as audio is no list.
    EXPECT_EQ(PlayItemsFor(test::Fixture("codec_wavpack.wv")).files.size(), 1u);
    EXPECT_TRUE(PlayItemsFor(test::Fixture("codec_empty.opus")).notValid);
}

} // namespace
} // namespace tunefold
