// The player's command line: what it asks for, and what it refuses before any window or hand-over.
#include "app/logic/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tunefold {
namespace {

TEST(CommandLine, OptionsFileAndWhatEndsTheStartOnTheTerminal) {
    TCommandLine line = ParseCommandLine({"--play", "song.mp3", "other.mp3", "--cd-digital"});
    EXPECT_TRUE(line.error.empty());
    EXPECT_EQ(line.file, "song.mp3") << "the first file; a drop of several opens the first too";
    EXPECT_TRUE(line.play);
    EXPECT_FALSE(line.help);
    ASSERT_TRUE(line.cdRoute);
    EXPECT_EQ(*line.cdRoute, TCdRoute::Digital);

    EXPECT_TRUE(ParseCommandLine({"--help"}).help);
    EXPECT_TRUE(ParseCommandLine({"-h"}).help);
    EXPECT_TRUE(ParseCommandLine({"x.mp3", "--version"}).version);
    EXPECT_TRUE(ParseCommandLine({}).file.empty());

    // Anything else that looks like an option is a mistake, not a file to open.
    line = ParseCommandLine({"--plya", "song.mp3"});
    EXPECT_EQ(line.error, "unknown option --plya");
    EXPECT_EQ(ParseCommandLine({"-x"}).error, "unknown option -x");
    EXPECT_EQ(ParseCommandLine({"--bogus", "--worse"}).error, "unknown option --bogus");

    // After "--" a name that starts with "-" is a file; a lone "-" is one anyway.
    line = ParseCommandLine({"--", "--help"});
    EXPECT_TRUE(line.error.empty());
    EXPECT_FALSE(line.help);
    EXPECT_EQ(line.file, "--help");
    EXPECT_EQ(ParseCommandLine({"-"}).file, "-");

    // The usage names every option the parser takes, and the version is the build's.
    const std::string usage = CommandLineUsage();
    for (const char* option :
         {"--play", "--cd-player", "--cd-digital", "--cd-analog", "--cd-auto", "--help", "--version"}) {
        EXPECT_NE(usage.find(option), std::string::npos) << option;
        EXPECT_TRUE(ParseCommandLine({option}).error.empty()) << option;
    }
    EXPECT_NE(std::string(ProgramVersion()).find('.'), std::string::npos) << ProgramVersion();
}

} // namespace
} // namespace tunefold
