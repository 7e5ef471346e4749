// The window program's own options: read before any window, they need no
// display and change nothing; every other argument keeps its meaning.

#include "gui/window_options.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "flash_version.h"
#include "temp_dir.h"

namespace flash::gui {
namespace {

// Each case gives the words after the program name and what the parser must make of them: a bare
// --command is taken with empty text and no error, a bare --config is an error, and words that are
// not the program's own stay in others in their order.
TEST(WindowOptions, OwnOptionsAreTakenAndEveryOtherArgumentKept) {
  struct Case {
    std::vector<std::string> arguments;
    bool help;
    bool version;
    bool command;
    std::string commandText;
    std::optional<std::string> config;
    std::vector<std::string> others;
    const char* error;
  };
  const Case cases[] = {
      {{}, false, false, false, "", {}, {}, ""},
      {{"--help"}, true, false, false, "", {}, {}, ""},
      {{"-h", "x"}, true, false, false, "", {}, {"x"}, ""},
      {{"--version"}, false, true, false, "", {}, {}, ""},
      {{"x", "--command", "32778"}, false, false, true, "32778", {}, {"x"}, ""},
      {{"--command=32784"}, false, false, true, "32784", {}, {}, ""},
      {{"--command"}, false, false, true, "", {}, {}, ""},
      {{"--config", "a.ini", "/s", "2"}, false, false, false, "", "a.ini", {"/s", "2"}, ""},
      {{"--config=b.ini"}, false, false, false, "", "b.ini", {}, ""},
      {{"--config"}, false, false, false, "", {}, {}, "--config needs the settings file"},
      // Not its own: these keep the old meaning (error checking off).
      {{"-V", "--verbose", "help"}, false, false, false, "", {}, {"-V", "--verbose", "help"}, ""},
  };
  for (const Case& c : cases) {
    std::string line;
    // Joined with a trailing space, so {"-h", "x"} traces as "-h x " and a failing expectation
    // names its case.
    for (const auto& word : c.arguments) line += word + " ";
    SCOPED_TRACE(line);
    const WindowOptions options = ParseWindowOptions(c.arguments);
    EXPECT_EQ(options.help, c.help);
    EXPECT_EQ(options.version, c.version);
    EXPECT_EQ(options.command, c.command);
    EXPECT_EQ(options.commandText, c.commandText);
    EXPECT_EQ(options.config, c.config);
    EXPECT_EQ(options.others, c.others);
    // The error is checked by containing the expected text, not by equality.
    EXPECT_NE(options.error.find(c.error), std::string::npos) << options.error;
  }
}

// The program itself, with no display at all: help and version print and end
// with 0, a bad option with 64; nothing is written anywhere.
TEST(WindowProgram, HelpAndVersionNeedNoDisplayAndChangeNothing) {
  // Its path is the child's working directory and holds the child's config and state homes, so any
  // file the program writes lands here, where the final check sees it.
  flash::testing::TempDir dir;
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string out;
  };
  const Case cases[] = {
      {{"--help"}, 0, "Usage: flash-updater [--config FILE] [ARGUMENT...]\n"},
      {{"x", "-h"}, 0, "Usage: flash-updater"},
      {{"--version"}, 0, std::string("flash-updater ") + kProjectVersion + "\n"},
      {{"--config"}, 64, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.front());
    int output[2];
    ASSERT_EQ(::pipe(output), 0);
    const pid_t child = ::fork();
    // In the child, stdout goes into the pipe and stderr is dropped; 126 and 127 are the child's
    // own exit codes for a failed chdir or exec, so neither can pass as an expected status.
    if (child == 0) {
      ::dup2(output[1], STDOUT_FILENO);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, STDERR_FILENO);
      if (::chdir(dir.Path().c_str()) != 0) ::_exit(126);
      ::unsetenv("DISPLAY");
      ::unsetenv("WAYLAND_DISPLAY");
      ::unsetenv("QT_QPA_PLATFORM");
      ::setenv("XDG_CONFIG_HOME", dir.File("config").c_str(), 1);
      ::setenv("XDG_STATE_HOME", dir.File("state").c_str(), 1);
      // execv does no PATH search, so the first word must be the program's path; the strings in
      // words stay alive until exec and give argv its writable char pointers.
      std::vector<std::string> words{FLASH_UPDATER_PATH};
      words.insert(words.end(), c.arguments.begin(), c.arguments.end());
      std::vector<char*> argv;
      for (auto& word : words) argv.push_back(word.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(output[1]);
    // The parent closed its write end first, or read would never see end of file; all output is
    // read before waitpid, so a child writing more than the pipe holds cannot block.
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = ::read(output[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
    ::close(output[0]);
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.status);
    // The output must begin with the expected text, so the -h case need not spell out the whole
    // usage.
    EXPECT_EQ(out.rfind(c.out, 0), 0U) << out;
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

}  // namespace
}  // namespace flash::gui
