// RunAndWait on the in-memory machine: every row of its result table, with
// programs whose life is scripted on the machine's clock, so no test waits.
#include <gtest/gtest.h>

#include "platform/memory/memory_machine.h"
#include "platform/run_and_wait.h"

using namespace qv;
using namespace qv::platform;

namespace {

constexpr std::uint64_t kTicksPerMs = 10000;

class RunAndWaitTest : public ::testing::Test {
 protected:
  RunAndWaitTest() : use_(m_) {}
  // Elapsed machine time of one call, in milliseconds.
  std::int32_t Run(StringView line, std::int32_t seconds, StringView folder = u"") {
    const FileTime before = m_.GetSystemTimeAsFileTime();
    const std::int32_t result = RunAndWait(line, folder, seconds, 0);
    elapsedMs_ = (m_.GetSystemTimeAsFileTime() - before) / kTicksPerMs;
    return result;
  }
  MemoryMachine m_;
  ScopedPlatform use_;
  std::uint64_t elapsedMs_ = 0;
};

// Each row runs on a fresh machine, so the clock, call counts and handle table start from nothing.
// The waits column implies waits of up to one second each: a program ending at 14999 ms needs 15
// waits, and one that never ends is terminated after 15 timed-out waits, with a 16th wait seeing
// it gone. One that ignores termination is waited on until 21 waits (21000 ms) have passed and
// gives -121.
TEST_F(RunAndWaitTest, EveryOutcomeMapsToItsResult) {
  using B = MemoryMachine::ProgramBehaviour;
  struct Case {
    const char* what;
    // Going by the rows: a start error, the life in ms (-1 never ends), the exit code, and whether
    // termination is ignored.
    B behaviour;
    std::int32_t seconds;
    std::int32_t result;
    std::uint64_t elapsedMs;
    std::uint64_t waits;
    std::uint64_t terminations;
  } cases[] = {
      {"exit code 3 after two seconds", B{0, 2000, 3, false}, 15, 3, 2000, 2, 0},
      {"exit code 0 at once", B{0, 0, 0, false}, 15, 0, 0, 1, 0},
      {"a negative exit code", B{0, 500, static_cast<std::uint32_t>(-7), false}, 15, -7, 500, 1, 0},
      {"ends in the last second", B{0, 14999, 9, false}, 15, 9, 14999, 15, 0},
      {"never ends: terminated after 15 waits", B{0, -1, 0, false}, 15, -120, 15000, 16, 1},
      {"refuses termination: -121 about 21 s after the start", B{0, -1, 0, true}, 15, -121, 21000, 21, 1},
      {"limit 0: not waited for", B{0, -1, 0, false}, 0, 0, 0, 0, 0},
      {"negative limit: not waited for", B{0, 5000, 4, false}, -3, 0, 0, 0, 0},
      {"limit 1: terminated after one wait", B{0, -1, 0, false}, 1, -120, 1000, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryMachine m;
    ScopedPlatform use(m);
    // The name matches the executable in the quoted command line below, so this behaviour applies
    // to the process that RunAndWait starts.
    m.SetProgramBehaviour(u"MAILPOST.exe", c.behaviour);
    const FileTime before = m.GetSystemTimeAsFileTime();
    EXPECT_EQ(RunAndWait(u"\"MAILPOST.exe\" AUTO", u"", c.seconds, 0), c.result);
    EXPECT_EQ((m.GetSystemTimeAsFileTime() - before) / kTicksPerMs, c.elapsedMs);
    EXPECT_EQ(m.Count("WaitForSingleObject"), c.waits);
    EXPECT_EQ(m.Count("TerminateProcess"), c.terminations);
    // Every path, including termination and a limit of 0, must close the process handle it opened.
    EXPECT_EQ(m.OpenProcessHandleCount(), 0u);
  }
}

// The fixture machine keeps its started-process list across the three runs below, which is why
// indexes 1 and 2 are checked at the end.
TEST_F(RunAndWaitTest, ATerminatedProgramEndsWithExitCodeMinus120) {
  m_.SetProgramBehaviour(u"HANG.EXE", {0, -1, 0, false});
  EXPECT_EQ(Run(u"HANG.EXE", 2), kRunTerminated);
  // TerminateProcess was given -120 as the program's exit code.
  const auto started = m_.StartedProcesses();
  ASSERT_EQ(started.size(), 1u);
  // The -120 here is the value the table rows show as the result for a terminated program.
  EXPECT_EQ(started[0].terminatedWith, static_cast<std::uint32_t>(-120));
  // The process is gone from the table: it really ended.
  std::vector<ProcessEntry> table;
  m_.ProcessSnapshot(table);
  for (const ProcessEntry& p : table) EXPECT_NE(p.exeName, u"HANG.EXE");

  // One that ignores the termination was still given -120; one that ends in
  // time is never terminated.
  m_.SetProgramBehaviour(u"STUBBORN.EXE", {0, -1, 0, true});
  // Terminated but still alive after the extra waits gives the same code the table shows as -121.
  EXPECT_EQ(Run(u"STUBBORN.EXE", 1), kRunStillRunning);
  m_.SetProgramBehaviour(u"QUICK.EXE", {0, 500, 0, false});
  EXPECT_EQ(Run(u"QUICK.EXE", 2), 0);
  ASSERT_EQ(m_.StartedProcesses().size(), 3u);
  EXPECT_EQ(m_.StartedProcesses()[1].terminatedWith, static_cast<std::uint32_t>(-120));
  EXPECT_EQ(m_.StartedProcesses()[2].terminatedWith, std::nullopt);
}

// With a positive limit a failed start gives kRunNotStarted. With a limit of 0 or below, the
// start's own platform error comes back instead: 2 for the missing file and 5 for the denied
// start.
TEST_F(RunAndWaitTest, AStartThatFailsGivesMinusOneOrThePlatformError) {
  // No behaviour: the program file does not exist.
  EXPECT_EQ(Run(u"\"C:\\missing\\MAILPOST.exe\" AUTO", 15), kRunNotStarted);
  EXPECT_EQ(Run(u"\"C:\\missing\\MAILPOST.exe\" AUTO", 0), 2);
  EXPECT_EQ(Run(u"\"C:\\missing\\MAILPOST.exe\" AUTO", -1), 2);
  m_.SetProgramBehaviour(u"DENIED.EXE", {kErrAccessDenied, 0, 0, false});
  EXPECT_EQ(Run(u"DENIED.EXE", 0), 5);
  EXPECT_EQ(Run(u"DENIED.EXE", 15), kRunNotStarted);
  EXPECT_EQ(m_.OpenProcessHandleCount(), 0u);
}

// The injected third wait fails before any termination, so the call gives 0 and still closes its
// handle.
TEST_F(RunAndWaitTest, AFailedWaitGivesZeroBeforeAndMinus122AfterTheTermination) {
  m_.SetProgramBehaviour(u"HANG.EXE", {0, -1, 0, false});
  m_.InjectFailure("WaitForSingleObject", 3, kErrInvalidHandle);
  EXPECT_EQ(Run(u"HANG.EXE", 15), 0);
  EXPECT_EQ(m_.OpenProcessHandleCount(), 0u);

  m_.ClearFailures();
  m_.SetProgramBehaviour(u"STUBBORN.EXE", {0, -1, 0, true});
  // With a 15 s limit the termination follows the 15th wait, so failing the 17th makes the second
  // wait after it fail. TerminateProcess is counted once because the first run never reached
  // termination.
  m_.InjectFailure("WaitForSingleObject", 17, kErrInvalidHandle);  // two waits after the termination
  EXPECT_EQ(Run(u"STUBBORN.EXE", 15), kRunWaitFailedAfterEnd);
  EXPECT_EQ(m_.Count("TerminateProcess"), 1u);
  EXPECT_EQ(m_.OpenProcessHandleCount(), 0u);
}

// A folder made only of spaces, tabs, CR or LF is passed as empty. Anything else is passed
// unchanged, leading blank included.
TEST_F(RunAndWaitTest, TheWorkingFolderIsPassedOnlyWhenItHoldsMoreThanBlanks) {
  m_.SetProgramBehaviour(u"P.EXE", {0, 0, 0, false});
  m_.MakeDirectories(u"C:\\WORK");
  struct Case {
    const char16_t* given;
    const char16_t* passed;
  } cases[] = {{u"", u""}, {u"   ", u""}, {u" \t\r\n", u""}, {u"C:\\WORK", u"C:\\WORK"}, {u" C:\\WORK", u" C:\\WORK"}};
  // P.EXE ends at once, so each call records exactly one started process in order.
  for (const Case& c : cases) RunAndWait(u"P.EXE x", c.given, 15, 0);
  const auto started = m_.StartedProcesses();
  ASSERT_EQ(started.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(started[i].workingDirectory, cases[i].passed) << i;
}

// The last argument reaches the process as its show mode. The 9006-character line is cut to its
// first 8191 characters.
TEST_F(RunAndWaitTest, TheCommandLineAndShowModeArePassedAndCutAt8191Characters) {
  m_.SetProgramBehaviour(u"P.EXE", {0, 0, 0, false});
  const String shortLine = u"P.EXE \"a b\"";
  RunAndWait(shortLine, u"", 15, 5);
  String longLine = u"P.EXE " + String(9000, u'x');
  RunAndWait(longLine, u"", 15, 0);
  const auto started = m_.StartedProcesses();
  ASSERT_EQ(started.size(), 2u);
  EXPECT_EQ(started[0].commandLine, shortLine);
  EXPECT_EQ(started[0].showMode, 5);
  EXPECT_EQ(started[1].commandLine, longLine.substr(0, 8191));
}

}  // namespace
