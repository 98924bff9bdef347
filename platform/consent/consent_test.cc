// The consent store as a real process sees it: the probe program asks with a
// desktop dialog (scripts standing in for zenity and kdialog), on a real
// pseudo-terminal, or finds no way to ask.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <vector>

#include "platform/testing/sandbox.h"
#include "platform/testing/subprocess.h"

namespace {

namespace fs = std::filesystem;
using testing_support::contentsOf;
using testing_support::Env;
using Args = std::vector<std::string>;

// A store of its own for each test, no dialog program, no graphical session.
struct Sandbox : testing_support::Sandbox {
  // Puts a stand-in for the dialog program `name` into bin/. It answers with
  // its exit status, as the real ones do, and records its arguments.
  void installDialog(const std::string& name, int status) const {
    // The script writes its arguments next to itself, so bin/zenity leaves bin/zenity.args. A NUL
    // ends each argument because the dialog text contains line breaks, which could not be told
    // from separators otherwise.
    auto script = dir.write("bin/" + name,
                            "#!/bin/sh\n"
                            "for argument; do printf '%s\\0' \"$argument\"; done"
                            " > \"$0.args\"\n"
                            "exit " +
                                std::to_string(status) + "\n");
    // Without the execute bit the script could not be started as a program.
    fs::permissions(script, fs::perms::owner_all);
  }
  // The arguments the dialog program `name` was run with; none when it never ran.
  std::optional<Args> dialogArguments(const std::string& name) const {
    fs::path record = bin() / (name + ".args");
    // A missing record means the program never ran, which differs from an empty list, the result
    // of a run without arguments.
    if (!fs::exists(record)) return std::nullopt;
    Args args;
    std::istringstream fields(contentsOf(record));
    // Splits at the NULs. The last argument ends in a NUL too, and getline yields no extra empty
    // field after it, so "a\0b\0" gives exactly two arguments.
    for (std::string field; std::getline(fields, field, '\0');) args.push_back(field);
    return args;
  }
};

// Runs the probe in a session of its own whose terminal shows the question and
// takes `answer`. The probe says everything on standard output.
testing_support::RunResult runOnTerminal(const std::vector<std::string>& args, const Env& env,
                                         const std::string& answer) {
  auto run = testing_support::run(
      CONSENT_PROBE, {.args = args, .env = env, .terminal = testing_support::Terminal{answer}});
  // Checked here for each terminal run, so the tests need to look only at standard output and at
  // the terminal's text.
  EXPECT_EQ(run.err, "");
  return run;
}

// Runs the probe in a session of its own without a terminal.
testing_support::RunResult runDetached(const std::vector<std::string>& args, const Env& env) {
  // A new session starts without a controlling terminal, so /dev/tty cannot be opened even when
  // the tests themselves run in a terminal. With --wait, setsid stays until the probe ends and
  // passes on its exit status, which the dialog test checks.
  std::vector<std::string> all{"--wait", CONSENT_PROBE};
  all.insert(all.end(), args.begin(), args.end());
  return testing_support::run("/usr/bin/setsid", {.args = all, .env = env});
}

// Covers the terminal question from the typed line to the stored word. Leading blanks, capitals
// and further words do not spoil a yes, while a bare Enter takes the default, no. The expected
// numbers are those of speech: 3 for authorized and 1 for denied.
TEST(ConsentRequest, AsksOnTheTerminalAndStoresTheAnswer) {
  struct Case {
    const char* note;
    const char* answer;
    bool withDisplay;  // a graphical session without any dialog program
    const char* out;
    const char* stored;
  };
  const Case cases[] = {
      {"yes", "y\n", false, "status 3\n", "speech=authorized\n"},
      {"a spelled-out yes", "  Yes please\n", false, "status 3\n", "speech=authorized\n"},
      {"no", "no\n", false, "status 1\n", "speech=denied\n"},
      {"just Enter means no", "\n", false, "status 1\n", "speech=denied\n"},
      {"no dialog program falls back to the terminal", "y\n", true, "status 3\n",
       "speech=authorized\n"},
  };
  for (const auto& c : cases) {
    Sandbox box;
    Env env = box.env();
    // Claims a graphical session although the sandbox has no dialog program, so the probe has to
    // fall through to the terminal.
    if (c.withDisplay) env["DISPLAY"] = ":99";
    auto run = runOnTerminal({"request", "speech"}, env, c.answer);
    EXPECT_EQ(run.exitCode, 0) << c.note;
    EXPECT_EQ(run.out, c.out) << c.note;
    EXPECT_EQ(contentsOf(box.decisionsFile()), c.stored) << c.note;
    // The terminal turns each line feed into a carriage return and line feed, hence \r\n here
    // although stored files have plain \n. The search accepts other text around the question, such
    // as the echoed answer.
    EXPECT_NE(run.terminal.find("\"Probe\" would like to use speech recognition.\r\n"
                                "Probe listens for the test only.\r\n"
                                "Allow? [y/N] "),
              std::string::npos)
        << c.note << ": " << run.terminal;
  }
}

TEST(ConsentRequest, ReportsGrantedContactsWithTheirSentence) {
  Sandbox box;
  auto run = runOnTerminal({"request", "contacts"}, box.env(), "y\n");
  EXPECT_EQ(run.out, "granted yes, no error\n");
  // The property list spells the sign as &amp;, so finding a plain & shows that the entity was
  // decoded before the question was put.
  EXPECT_NE(run.terminal.find("Probe reads your contacts & tells the test."), std::string::npos);
  EXPECT_EQ(contentsOf(box.decisionsFile()), "contacts=authorized\n");
}

TEST(ConsentRequest, KeepsTheOtherServicesLinesWhenItStoresAnAnswer) {
  Sandbox box;
  // The seed mixes another service's special word, a comment line and a denial. The new line must
  // come after them, with those three unchanged and in their old order.
  box.decide("calendar=write_only\n# mine\ncontacts=denied\n");
  auto run = runOnTerminal({"request", "speech"}, box.env(), "y\n");
  EXPECT_EQ(run.out, "status 3\n");
  EXPECT_EQ(contentsOf(box.decisionsFile()),
            "calendar=write_only\n# mine\ncontacts=denied\nspeech=authorized\n");
}

// With neither a display nor a terminal, a request must end without a decision. Speech reports
// just the status, 0, while contacts also passes on the reason. The missing file shows that no
// placeholder was written for either of them.
TEST(ConsentRequest, LeavesItUndeterminedWithNobodyToAsk) {
  Sandbox box;
  auto speech = runDetached({"request", "speech"}, box.env());
  EXPECT_EQ(speech.out, "status 0\n");
  auto contacts = runDetached({"request", "contacts"}, box.env());
  EXPECT_EQ(contacts.out,
            "granted no, there is no graphical session or terminal to ask the user on\n");
  EXPECT_FALSE(fs::exists(box.decisionsFile()));
}

// Each case starts with a decision from the user's file or the administrator's policy and then
// makes a request. A write-only calendar is decided but not granted, and a restriction beats the
// user's own authorized, giving speech status 2. The stored decision comes back without an error
// text.
TEST(ConsentRequest, AsksNothingOnceDecided) {
  struct Case {
    const char* note;
    const char* user;
    const char* policy;
    std::vector<std::string> args;
    const char* out;
  };
  const Case cases[] = {
      {"authorized before", "speech=authorized\n", "", {"request", "speech"}, "status 3\n"},
      {"denied before", "contacts=denied\n", "", {"request", "contacts"}, "granted no, no error\n"},
      {"write only is not full access",
       "calendar=write_only\n",
       "",
       {"request", "calendar"},
       "granted no, no error\n"},
      {"the administrator's restriction wins",
       "speech=authorized\n",
       "speech=restricted\n",
       {"request", "speech"},
       "status 2\n"},
      {"restricted contacts",
       "",
       "contacts=restricted\n",
       {"request", "contacts"},
       "granted no, no error\n"},
  };
  for (const auto& c : cases) {
    Sandbox box;
    box.decide(c.user, c.policy);
    // Without a terminal a question would leave it undetermined and say so.
    auto run = runDetached(c.args, box.env());
    EXPECT_EQ(run.out, c.out) << c.note;
    // The user's file must read as it was seeded, so a restriction from the policy is not copied
    // into it.
    EXPECT_EQ(contentsOf(box.decisionsFile()), c.user) << c.note;
  }
}

TEST(ConsentRequest, WillNotAskWithoutTheUsageSentence) {
  // The probe's property list has no sentence for the calendar.
  Sandbox box;
  // A yes is ready on the terminal, so an authorized calendar would show up if the question were
  // put despite the missing sentence.
  auto run = runOnTerminal({"request", "calendar"}, box.env(), "y\n");
  EXPECT_EQ(
      run.out,
      "granted no, the embedded property list has no NSCalendarsFullAccessUsageDescription\n");
  // An empty terminal proves that the check comes before the question, not after it.
  EXPECT_EQ(run.terminal, "");
  EXPECT_FALSE(fs::exists(box.decisionsFile()));
}

TEST(ConsentRequest, AsksWithADesktopDialogAndStoresTheAnswer) {
  // Headline and usage sentence are separated by a blank line and passed as one argument. The &
  // stays bare, which is why zenity is expected to get --no-markup: with markup on it would have
  // to be escaped.
  const std::string contactsText =
      "\"Probe\" would like to access your contacts.\n\n"
      "Probe reads your contacts & tells the test.";
  const std::string speechText =
      "\"Probe\" would like to use speech recognition.\n\nProbe listens for the test only.";
  struct Case {
    const char* note;
    std::map<std::string, int> dialogs;  // the programs on PATH and the status each answers with
    std::string display;                 // the variable that marks the graphical session
    Args args;
    std::string out;  // "BIN" stands for the folder of the dialog programs
    // Null means that no decisions file may exist afterwards.
    const char* stored;
    std::string asker;  // the program that asks; the other one must not run
    Args dialogArgs;
  };
  const Case cases[] = {
      {"zenity: yes",
       {{"zenity", 0}},
       "DISPLAY",
       {"request", "contacts"},
       "granted yes, no error\n",
       "contacts=authorized\n",
       "zenity",
       {"--question", "--no-markup", "--title=Probe", "--text=" + contactsText}},
      {"zenity: no",
       {{"zenity", 1}},
       "DISPLAY",
       {"request", "contacts"},
       "granted no, no error\n",
       "contacts=denied\n",
       "zenity",
       {"--question", "--no-markup", "--title=Probe", "--text=" + contactsText}},
      {"zenity: the window closed, which zenity answers as it answers no",
       {{"zenity", 1}},
       "WAYLAND_DISPLAY",
       {"request", "speech"},
       "status 1\n",
       "speech=denied\n",
       "zenity",
       {"--question", "--no-markup", "--title=Probe", "--text=" + speechText}},
      {"zenity: its own failure is no answer",
       {{"zenity", 255}},
       "DISPLAY",
       {"request", "contacts"},
       "granted no, BIN/zenity gave no answer (status 255)\n",
       nullptr,
       "zenity",
       {"--question", "--no-markup", "--title=Probe", "--text=" + contactsText}},
      {"kdialog: yes",
       {{"kdialog", 0}},
       "WAYLAND_DISPLAY",
       {"request", "contacts"},
       "granted yes, no error\n",
       "contacts=authorized\n",
       "kdialog",
       {"--title", "Probe", "--yesno", contactsText}},
      {"kdialog: no",
       {{"kdialog", 1}},
       "DISPLAY",
       {"request", "speech"},
       "status 1\n",
       "speech=denied\n",
       "kdialog",
       {"--title", "Probe", "--yesno", speechText}},
      {"kdialog: the window closed, which kdialog answers as it answers no",
       {{"kdialog", 1}},
       "WAYLAND_DISPLAY",
       {"request", "contacts"},
       "granted no, no error\n",
       "contacts=denied\n",
       "kdialog",
       {"--title", "Probe", "--yesno", contactsText}},
      {"kdialog: its own failure is no answer",
       {{"kdialog", 254}},
       "DISPLAY",
       {"request", "speech"},
       "status 0\n",
       nullptr,
       "kdialog",
       {"--title", "Probe", "--yesno", speechText}},
      {"zenity comes first when both are there",
       {{"zenity", 0}, {"kdialog", 1}},
       "DISPLAY",
       {"request", "speech"},
       "status 3\n",
       "speech=authorized\n",
       "zenity",
       {"--question", "--no-markup", "--title=Probe", "--text=" + speechText}},
  };
  for (const auto& c : cases) {
    Sandbox box;
    Env env = box.env();
    // Sets just one of the two variables, so the cases show that either is enough to mark a
    // graphical session.
    env[c.display] = c.display == "DISPLAY" ? ":0" : "wayland-0";
    for (const auto& [name, status] : c.dialogs) box.installDialog(name, status);
    // Without a terminal, so that a question asked there instead would show as an error.
    auto run = runDetached(c.args, env);
    std::string out = c.out;
    // The error names the dialog program by its full path, which differs for each sandbox, so the
    // placeholder can be filled in only now.
    if (auto at = out.find("BIN"); at != std::string::npos) out.replace(at, 3, box.bin().string());
    EXPECT_EQ(run.out, out) << c.note;
    // A refusal or a failed dialog is still a normal result for the probe; it exits with 0 in
    // these cases too.
    EXPECT_EQ(run.exitCode, 0) << c.note;
    if (c.stored) {
      EXPECT_EQ(contentsOf(box.decisionsFile()), c.stored) << c.note;
    } else {
      EXPECT_FALSE(fs::exists(box.decisionsFile())) << c.note;
    }
    EXPECT_EQ(box.dialogArguments(c.asker), c.dialogArgs) << c.note;
    for (const auto& [name, status] : c.dialogs) {
      // Matters in the case with both programs: zenity would say yes and kdialog no, and kdialog
      // must leave no record at all.
      if (name != c.asker) {
        EXPECT_EQ(box.dialogArguments(name), std::nullopt) << c.note;
      }
    }
  }
}

// Installed dialogs must stay unused without a graphical session, and a variable that is set but
// empty counts as no session. Each case first asks on a terminal, then runs without one, and the
// dialogs are checked after both runs.
TEST(ConsentRequest, AsksWithADialogOnlyInAGraphicalSession) {
  struct Case {
    const char* note;
    Env session;
  };
  const Case cases[] = {
      {"neither variable set", {}},
      {"both set but empty", {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}},
  };
  for (const auto& c : cases) {
    // Dialog programs that would say yes at once, were they asked.
    Sandbox box;
    box.installDialog("zenity", 0);
    box.installDialog("kdialog", 0);
    Env env = box.env();
    for (const auto& [name, value] : c.session) env[name] = value;

    // The terminal says no while both dialogs would say yes, so the status 1 can come only from
    // the terminal.
    auto onTerminal = runOnTerminal({"request", "speech"}, env, "n\n");
    EXPECT_EQ(onTerminal.out, "status 1\n") << c.note;
    EXPECT_NE(onTerminal.terminal.find("Allow? [y/N] "), std::string::npos) << c.note;
    EXPECT_EQ(contentsOf(box.decisionsFile()), "speech=denied\n") << c.note;

    // The first run stored a denial for speech. Removing the file lets the last check show that
    // the second run wrote nothing.
    fs::remove(box.decisionsFile());
    auto detached = runDetached({"request", "contacts"}, env);
    EXPECT_EQ(detached.out,
              "granted no, there is no graphical session or terminal to ask the user on\n")
        << c.note;
    EXPECT_FALSE(fs::exists(box.decisionsFile())) << c.note;

    EXPECT_EQ(box.dialogArguments("zenity"), std::nullopt) << c.note;
    EXPECT_EQ(box.dialogArguments("kdialog"), std::nullopt) << c.note;
  }
}

// The numberings differ in the middle: denied is 2 for contacts and the calendar but 1 for speech,
// and restricted is 1 there but 2 for speech. Write-only, 4, occurs for the calendar alone. A
// mix-up of the tables would therefore show in these cases.
TEST(ConsentStatus, NumbersEachServiceAsItsPlatformDoes) {
  struct Case {
    const char* user;
    const char* policy;
    const char* service;
    const char* out;
  };
  const Case cases[] = {
      {"", "", "contacts", "0\n"},
      {"", "contacts=restricted\n", "contacts", "1\n"},
      {"contacts=denied\n", "", "contacts", "2\n"},
      {"contacts=authorized\n", "", "contacts", "3\n"},
      {"", "calendar=restricted\n", "calendar", "1\n"},
      {"calendar=denied\n", "", "calendar", "2\n"},
      {"calendar=authorized\n", "", "calendar", "3\n"},
      {"calendar=write_only\n", "", "calendar", "4\n"},
      {"", "", "speech", "0\n"},
      {"speech=denied\n", "", "speech", "1\n"},
      {"", "speech=restricted\n", "speech", "2\n"},
      {"speech=authorized\n", "", "speech", "3\n"},
  };
  for (const auto& c : cases) {
    Sandbox box;
    box.decide(c.user, c.policy);
    // Runs without a terminal and with no dialog program, since reading a status must not need
    // anyone to ask.
    auto run = runDetached({"status", c.service}, box.env());
    EXPECT_EQ(run.out, c.out) << c.service << " with " << c.user << c.policy;
  }
}

}  // namespace
