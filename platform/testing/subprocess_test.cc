/*
 * Runs small shell scripts on a pseudo-terminal and checks what arrives on the terminal and what
 * on the pipes. Together they cover when the answer is typed, the session the program runs in, and
 * output that comes after the pipes have closed.
 */
#include "platform/testing/subprocess.h"

#include <gtest/gtest.h>

namespace {

using testing_support::run;
using testing_support::Terminal;

// With an empty prompt the answer is sent before the shell asks, and waits in the terminal until
// read takes it.
TEST(SubprocessTerminal, TypesTheAnswerOnceThePromptShows) {
  struct Case {
    const char* note;
    Terminal terminal;
    const char* out;
  };
  const Case cases[] = {
      {"after the prompt", {"yes\n", "Allow? "}, "got yes\n"},
      {"at once without a prompt", {"typed ahead\n", ""}, "got typed ahead\n"},
  };
  for (const auto& c : cases) {
    // The question goes to the controlling terminal, never to the standard streams.
    auto result = run("/bin/sh", {.args = {"-c",
                                           "printf 'Allow? ' > /dev/tty; read answer < /dev/tty;"
                                           " echo \"got $answer\""},
                                  .terminal = c.terminal});
    EXPECT_EQ(result.out, c.out) << c.note;
    EXPECT_EQ(result.err, "") << c.note;
    EXPECT_EQ(result.exitCode, 0) << c.note;
    // Searched for rather than compared, because the terminal may also echo the typed answer.
    EXPECT_NE(result.terminal.find("Allow? "), std::string::npos)
        << c.note << ": " << result.terminal;
  }
}

TEST(SubprocessTerminal, LeadsASessionWhoseStandardInputIsNotTheTerminal) {
  // The sixth field of /proc/PID/stat is the session; the shell must lead its own.
  auto result =
      run("/bin/sh", {.args = {"-c",
                               "test \"$(cut -d' ' -f6 /proc/$$/stat)\" -eq $$ && echo leader;"
                               " test -t 0 || echo 'input is no terminal'"},
                      .terminal = Terminal{}});
  // No input is given, so standard input is a closed pipe and test -t 0 fails even though the
  // shell has a controlling terminal.
  EXPECT_EQ(result.out, "leader\ninput is no terminal\n");
  EXPECT_EQ(result.err, "");
}

// The shell closes both output pipes before it writes to the terminal, so a run that stopped
// reading at the end of the pipes would lose "late".
TEST(SubprocessTerminal, KeepsWhatTheTerminalShowsAfterTheOutputCloses) {
  auto result =
      run("/bin/sh", {.args = {"-c", "echo done; exec >&- 2>&-; printf 'late' > /dev/tty"},
                      .terminal = Terminal{}});
  EXPECT_EQ(result.out, "done\n");
  EXPECT_EQ(result.terminal, "late");
  EXPECT_EQ(result.exitCode, 0);
}

}  // namespace
