// Handing alerts to MAILPOST.exe: the recipient functions, the command-line
// builder byte for byte (and through the sender's own parser), and the runs
// DeliverAlert makes on the in-memory machine.
#include <gtest/gtest.h>

#include <random>

#include "events/alert_delivery.h"
#include "platform/memory/memory_machine.h"
#include "platform/run_and_wait.h"
#include "settings/suite_settings.h"
#include "tests/events/mailpost_runs.h"
#include "tools/mailpost_standin/doubling_parser.h"

using namespace qv;
using namespace qv::platform;

namespace {

// The two maker support addresses that MakerRecipients chooses between; they also appear inside
// the expected command lines and run tables below.
const String M1 = kMakerSupportAddress1;
const String M2 = kMakerSupportAddress2;

// Items are split at commas, and a whole item reading to, cc or bcc in any letter case switches
// where the following items go. Before any marker, the first item goes to To and the rest to Cc.
// firstTo holds the first item only when the list does not open with a marker. An item is joined
// to its part with a comma only once that part is non-empty, so "a,,b" gives Cc "b" while "a,b,,c"
// gives Cc "b,,c".
TEST(Recipients, SplitFollowsTheMarkersAndSendsFurtherAddressesToCc) {
  struct Case {
    const char16_t* list;
    const char16_t *to, *cc, *bcc, *first;
  } cases[] = {
      {u"", u"", u"", u"", u""},
      {u"ops", u"ops", u"", u"", u"ops"},
      {u"ops,boss", u"ops", u"boss", u"", u"ops"},
      {u"ops,boss,chief", u"ops", u"boss,chief", u"", u"ops"},
      {u"to,ops,boss", u"ops,boss", u"", u"", u""},
      {u"TO,a,Cc,b,BCC,c,d", u"a", u"b", u"c,d", u""},
      {u"a,bcc,x,to,y", u"a,y", u"", u"x", u"a"},
      {u"a,,b", u"a", u"b", u"", u"a"},         // the empty item goes to Cc, which is still empty
      {u"a,b,,c", u"a", u"b,,c", u"", u"a"},    // empty items take part like any other
      {u" a, b", u" a", u" b", u"", u" a"},     // items are not trimmed
      {u"cc,x", u"", u"x", u"", u""},
      {u"to", u"", u"", u"", u""},
      {u"tom,ccc", u"tom", u"ccc", u"", u"tom"},  // only whole items are markers
  };
  for (const Case& c : cases) {
    // Labels each failing expectation with the list being split, since all the cases share one
    // loop.
    SCOPED_TRACE(ToUtf8(c.list));
    const RecipientParts p = SplitRecipients(c.list);
    EXPECT_EQ(p.to, c.to);
    EXPECT_EQ(p.cc, c.cc);
    EXPECT_EQ(p.bcc, c.bcc);
    EXPECT_EQ(p.firstTo, c.first);
  }
}

// CleanRecipients collapses runs of blanks to one and drops empty or blank items. In the expected
// combinations each non-empty part follows its marker after cleaning, and an empty part gets no
// marker. The to marker is left out only when To has no comma, since a single unmarked first item
// lands in To on splitting. So "ops" with Cc "boss" gives "ops,cc,boss", but "ops," gives
// "to,ops".
TEST(Recipients, CleanAndCombine) {
  EXPECT_EQ(CleanRecipients(u"a    b"), u"a b");
  EXPECT_EQ(CleanRecipients(u"a, ,b,,,c"), u"a,b,c");
  EXPECT_EQ(CleanRecipients(u"a,  ,b"), u"a,b");
  struct Case {
    const char16_t *to, *cc, *bcc, *result;
  } cases[] = {
      {u"a,b", u"", u"x,,y", u"to,a,b,bcc,x,y"},
      {u"ops", u"", u"", u"ops"},
      {u"ops," , u"", u"", u"to,ops"},
      {u"ops", u"boss", u"", u"ops,cc,boss"},
      {u"", u"boss,", u"", u"cc,boss"},  // the leading separator is removed
      {u"", u"", u"", u""},
      {u"a,,b,", u"c, ,d,", u"e", u"to,a,b,cc,c,d,bcc,e"},
  };
  // The To text goes into the failure message so that a failing row can be told apart.
  for (const Case& c : cases) EXPECT_EQ(CombineRecipients(c.to, c.cc, c.bcc), c.result) << ToUtf8(c.to);
}

// Any of bits 0 to 2 adds the first address and bit 3 adds the second, so 9 (binary 1001) gives
// both and 16 gives none. The sign is dropped, so -9 matches 9. INT32_MIN, whose magnitude does
// not fit an int32, gives an empty list.
TEST(Recipients, MakerListFollowsTheBitsOfTheAbsoluteValue) {
  struct Case {
    std::int32_t norva;
    String list;
  } cases[] = {{0, u""},       {1, M1},     {2, M1},           {4, M1},           {7, M1},
               {8, M2},        {9, M1 + u"," + M2},            {-9, M1 + u"," + M2}, {16, u""},
               {-1, M1},       {INT32_MIN, u""}};
  for (const Case& c : cases) EXPECT_EQ(MakerRecipients(c.norva), c.list) << c.norva;
}

// ---------------------------------------------------------------- command line

SenderRun MakeRun(String subject, String body, String html, String recip, std::vector<String> files = {},
              String mode = u"AUTO") {
  // The braced list follows SenderRun's field order: program, mode, subject, body, HTML body,
  // recipients, attachments. The mode defaults to AUTO.
  return SenderRun{u"C:\\Program Files (x86)\\NORVA\\MAILPOST.exe", mode, subject, body, html, recip, files};
}

// The program is quoted and the mode bare. SUBJECT=, BODY=Text:, HTML=Text: (only for a non-empty
// HTML body), RECIP= and each attachment follow, each in double quotes with inner quotes doubled.
// Backslashes are not escaped, so a trailing backslash sits right before the closing quote, and
// CR, LF and tab pass through unchanged; a NUL turns into a blank.
TEST(SenderCommandLine, IsBuiltByteForByte) {
  struct Case {
    const char* what;
    SenderRun run;
    const char16_t* line;
  } cases[] = {
      {"plain", MakeRun(u"Disk full", u"Drive D: is full", u"", u"ops"),
       u"\"C:\\Program Files (x86)\\NORVA\\MAILPOST.exe\" AUTO \"SUBJECT=Disk full\" \"BODY=Text:Drive D: is full\" "
       u"\"RECIP=ops\""},
      {"quotes doubled", MakeRun(u"say \"hi\"", u"\"", u"", u"a,b"),
       u"\"C:\\Program Files (x86)\\NORVA\\MAILPOST.exe\" AUTO \"SUBJECT=say \"\"hi\"\"\" \"BODY=Text:\"\"\" "
       u"\"RECIP=a,b\""},
      {"html element", MakeRun(u"s", u"b", u"<B>b</B>", u"r"),
       u"\"C:\\Program Files (x86)\\NORVA\\MAILPOST.exe\" AUTO \"SUBJECT=s\" \"BODY=Text:b\" "
       u"\"HTML=Text:<B>b</B>\" \"RECIP=r\""},
      {"NORVA_WT with attachments",
       MakeRun(u"s", u"b", u"", M1, {u"\\\\SRV\\NORVA\\TARVEX\\LOG\\N1.TR1", u"C:\\Logs\\GATEWAY.GW1"}, u"NORVA_WT"),
       u"\"C:\\Program Files (x86)\\NORVA\\MAILPOST.exe\" NORVA_WT \"SUBJECT=s\" \"BODY=Text:b\" "
       u"\"RECIP=support@velmora.example\" \"\\\\SRV\\NORVA\\TARVEX\\LOG\\N1.TR1\" \"C:\\Logs\\GATEWAY.GW1\""},
      {"empty texts stay elements", MakeRun(u"", u"", u"", u""),
       u"\"C:\\Program Files (x86)\\NORVA\\MAILPOST.exe\" AUTO \"SUBJECT=\" \"BODY=Text:\" \"RECIP=\""},
      {"trailing backslash, CR LF and tab stay inside", MakeRun(u"a\\", u"x\r\n\ty\\", u"", u"r"),
       u"\"C:\\Program Files (x86)\\NORVA\\MAILPOST.exe\" AUTO \"SUBJECT=a\\\" \"BODY=Text:x\r\n\ty\\\" \"RECIP=r\""},
      {"a NUL becomes a blank", MakeRun(String(u"a\0b", 3), u"b", u"", u"r"),
       u"\"C:\\Program Files (x86)\\NORVA\\MAILPOST.exe\" AUTO \"SUBJECT=a b\" \"BODY=Text:b\" \"RECIP=r\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(SenderCommandLine(c.run), c.line);
  }
}

// Lines are held to 8191 characters. The three bodies are plain text, 5000 quotes that double to
// 10000 characters, and text whose doubled quotes fall near the cut, so the cut must leave the
// quoting balanced for the parser to find seven elements.
TEST(SenderCommandLine, ALongBodyIsCutAndMarkedWhileEveryOtherElementStaysWhole) {
  const std::vector<String> files{u"C:\\T\\N1.TR1", u"C:\\T\\N1.FT1"};
  for (const String& body : {String(9000, u'x'), String(5000, u'"'), String(8150, u'y') + u"\"\"\"\"\"\"\"\"\"\""}) {
    const SenderRun run = MakeRun(u"subject", body, u"", u"to,ops,boss", files, u"NORVA_WT");
    const String line = SenderCommandLine(run);
    EXPECT_LE(line.size(), 8191u);
    EXPECT_GE(line.size(), 8191u - 1);  // filled up to the limit (a doubled quote may not fit)
    // Parsing with the sender's own doubling rules checks that the cut line still splits into
    // program, mode, subject, body, recipients and the two files.
    const auto elements = mailpost::ParseDoubling(line);
    ASSERT_EQ(elements.size(), 7u);
    EXPECT_EQ(elements[0], run.program);
    EXPECT_EQ(elements[2], u"SUBJECT=subject");
    const String bodyElement = elements[3];
    ASSERT_EQ(bodyElement.rfind(u"BODY=Text:", 0), 0u);
    // Strips the 10-character BODY=Text: prefix and the trailing cut mark, leaving the part of the
    // body that was kept.
    const String kept = bodyElement.substr(10, bodyElement.size() - 10 - String(kBodyCutMark).size());
    EXPECT_EQ(bodyElement.substr(bodyElement.size() - String(kBodyCutMark).size()), kBodyCutMark);
    EXPECT_EQ(body.rfind(kept, 0), 0u);  // a prefix of the body
    EXPECT_EQ(elements[4], u"RECIP=to,ops,boss");
    EXPECT_EQ(elements[5], files[0]);
    EXPECT_EQ(elements[6], files[1]);
  }
}

TEST(SenderCommandLine, AFittingLineIsNotCutAndTheHtmlBodyGoesNextThenTheSubject) {
  // Exactly at the limit: unchanged.
  SenderRun run = MakeRun(u"s", u"", u"", u"r");
  // With an empty body the line is base characters long, so a body of 8191 - base characters makes
  // it exactly the limit, which must pass untouched.
  const std::size_t base = SenderCommandLine(run).size();
  run.body = String(8191 - base, u'b');
  EXPECT_EQ(SenderCommandLine(run).size(), 8191u);
  EXPECT_EQ(mailpost::ParseDoubling(SenderCommandLine(run))[3], u"BODY=Text:" + run.body);

  // A huge HTML body with a short body: the body is whole, the HTML body cut.
  run = MakeRun(u"s", u"short", String(10000, u'h'), u"r");
  auto elements = mailpost::ParseDoubling(SenderCommandLine(run));
  ASSERT_EQ(elements.size(), 6u);
  EXPECT_EQ(elements[3].substr(0, 10), u"BODY=Text:");
  // The cut mark ends a cut HTML element just as it ends a cut body; 6 is its length.
  EXPECT_EQ(elements[4].substr(elements[4].size() - 6), kBodyCutMark);
  EXPECT_EQ(elements[5], u"RECIP=r");
  EXPECT_LE(SenderCommandLine(run).size(), 8191u);

  // A huge subject: cut last, the recipients still whole.
  run = MakeRun(String(9000, u's'), u"b", u"", u"ops");
  elements = mailpost::ParseDoubling(SenderCommandLine(run));
  ASSERT_EQ(elements.size(), 5u);
  EXPECT_EQ(elements[4], u"RECIP=ops");
  EXPECT_LE(SenderCommandLine(run).size(), 8191u);
}

TEST(SenderCommandLine, AnyTextRoundTripsAsExactlyOneElement) {
  // A fixed seed makes the 500 rounds the same on every run.
  std::mt19937 random(20261210);
  // The alphabet mixes the characters that matter to quoting and splitting (blank, quote,
  // backslash, line breaks, tab, equals sign and comma) with two non-ASCII letters.
  const char16_t alphabet[] = {u'a', u' ', u'"', u'\\', u'\r', u'\n', u'\t', u'=', u',', u'\u00E9', u'\u20AC', u'Z'};
  auto text = [&](std::size_t maxLength) {
    String s;
    // Lengths run from 0 to maxLength inclusive, so empty texts occur too.
    const std::size_t n = random() % (maxLength + 1);
    for (std::size_t i = 0; i < n; ++i) s.push_back(alphabet[random() % std::size(alphabet)]);
    return s;
  };
  for (int round = 0; round < 500; ++round) {
    // Odd rounds add an HTML body so both shapes are covered. The texts total at most 370
    // characters, 740 even with every quote doubled, so nothing is cut and each text must come
    // back exactly.
    const SenderRun run = MakeRun(text(40), text(200), round % 2 ? text(80) : String(), text(30), {text(20)}, u"NORVA_WT");
    const auto elements = mailpost::ParseDoubling(SenderCommandLine(run));
    std::vector<String> expected{run.program, u"NORVA_WT", u"SUBJECT=" + run.subject, u"BODY=Text:" + run.body};
    if (!run.htmlBody.empty()) expected.push_back(u"HTML=Text:" + run.htmlBody);
    expected.push_back(u"RECIP=" + run.recipients);
    expected.push_back(run.attachments[0]);
    ASSERT_EQ(elements, expected) << "round " << round;
  }
}

// ---------------------------------------------------------------- runs

class Delivery : public ::testing::Test {
 protected:
  Delivery() : use_(m_) {
    ResetSuiteSettingsForTests();
    // Unless a test says otherwise, the sender starts, runs 1000 ms and exits with 0. The second
    // value is a run time in milliseconds, where -1 means it never ends, and the third is the exit
    // code.
    m_.SetProgramBehaviour(u"MAILPOST.exe", {0, 1000, 0, false});
  }
  // Settings changed by a test are reset again so they do not reach the next test.
  ~Delivery() override { ResetSuiteSettingsForTests(); }
  std::vector<std::vector<String>> Sent() const { return testing_events::MailpostRuns(m_); }
  MemoryMachine m_;
  // Declared after m_, so the machine exists before the scope installs it and is destroyed only
  // after the scope ends.
  ScopedPlatform use_;
};

// With recipients, attachments and TriggerNorva, the recipients get an AUTO run without files and
// the maker gets a separate NORVA_WT run with them. Without attachments the maker's address joins
// To in a single AUTO run: "ops,boss" splits into To ops and Cc boss, and the address follows ops.
// With no recipients, the maker run alone goes out. With nobody at all, no run starts and
// kAlertNobody comes back.
TEST_F(Delivery, TheRunTable) {
  const std::vector<String> files{u"C:\\T\\N1.TR1", u"C:\\T\\N1.FT1"};
  struct Case {
    const char* what;
    const char16_t* recipients;
    std::int32_t norva;
    bool withFiles;
    std::vector<std::vector<String>> runs;  // mode, RECIP element, attachments
  } cases[] = {
      {"R, A, N", u"ops,boss", 1, true,
       {{u"AUTO", u"RECIP=ops,boss"}, {u"NORVA_WT", u"RECIP=" + M1, files[0], files[1]}}},
      {"R, no A, N", u"ops,boss", 1, false, {{u"AUTO", u"RECIP=to,ops," + M1 + u",cc,boss"}}},
      {"R, no A, N 0", u"to,ops,boss", 0, false, {{u"AUTO", u"RECIP=to,ops,boss"}}},
      {"single R, no A, N 0", u"ops", 0, false, {{u"AUTO", u"RECIP=ops"}}},
      {"no R, N 9", u"", 9, false, {{u"NORVA_WT", u"RECIP=" + M1 + u"," + M2}}},
      {"no R, A, N -8", u"", -8, true, {{u"NORVA_WT", u"RECIP=" + M2, files[0], files[1]}}},
      {"no R, N 0", u"", 0, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh machine per case keeps StartedProcesses to this case's runs.
    MemoryMachine m;
    ScopedPlatform use(m);
    m.SetProgramBehaviour(u"MAILPOST.exe", {0, 1000, 0, false});
    const std::int32_t result =
        DeliverAlert(u"subj", u"body", u"", c.recipients, c.norva, c.withFiles ? files : std::vector<String>{});
    EXPECT_EQ(result, c.runs.empty() ? kAlertNobody : 0);
    const auto started = m.StartedProcesses();
    ASSERT_EQ(started.size(), c.runs.size());
    for (std::size_t i = 0; i < started.size(); ++i) {
      const auto e = mailpost::ParseDoubling(started[i].commandLine);
      ASSERT_GE(e.size(), 5u);
      EXPECT_EQ(e[0], u"MAILPOST.exe");  // settings not read: the bare name
      EXPECT_EQ(e[1], c.runs[i][0]);
      EXPECT_EQ(e[2], u"SUBJECT=subj");
      EXPECT_EQ(e[3], u"BODY=Text:body");
      EXPECT_EQ(std::vector<String>(e.begin() + 4, e.end()),
                std::vector<String>(c.runs[i].begin() + 1, c.runs[i].end()));
      // With no settings read, each run gets show mode 0 and no working folder.
      EXPECT_EQ(started[i].showMode, 0);
      EXPECT_EQ(started[i].workingDirectory, u"");
    }
  }
}

// Queued behaviours are used one per start, ahead of the fixed one. With ProgramDir and AppDataDir
// set, the sender starts by its full quoted path with AppDataDir as its working folder.
// DeliverAlert returns its last run's result, whatever the earlier run gave.
TEST_F(Delivery, RunsFromTheProgramFolderInTheTarvexFolderAndReturnsTheLastResult) {
  Settings().ProgramDir = u"C:\\Program Files (x86)\\NORVA\\";
  Settings().AppDataDir = u"C:\\TARVEX\\";
  m_.MakeDirectories(u"C:\\TARVEX");
  // The two runs end with different codes: the result is the second's.
  m_.QueueProgramBehaviour(u"MAILPOST.exe", {0, 3000, 7, false});
  m_.QueueProgramBehaviour(u"MAILPOST.exe", {0, 1000, 9, false});
  EXPECT_EQ(DeliverAlert(u"s", u"b", u"", u"ops", 1, {u"C:\\T\\A.TR1"}), 9);
  // Also when the last one ended with 0 after a failing first.
  m_.QueueProgramBehaviour(u"MAILPOST.exe", {0, 0, 5, false});
  m_.QueueProgramBehaviour(u"MAILPOST.exe", {0, 0, 0, false});
  EXPECT_EQ(DeliverAlert(u"s", u"b", u"", u"ops", 1, {u"C:\\T\\A.TR1"}), 0);
  // And when the first could not be started at all.
  m_.QueueProgramBehaviour(u"MAILPOST.exe", {kErrFileNotFound, 0, 0, false});
  m_.QueueProgramBehaviour(u"MAILPOST.exe", {0, 0, 4, false});
  EXPECT_EQ(DeliverAlert(u"s", u"b", u"", u"ops", 1, {u"C:\\T\\A.TR1"}), 4);
  const auto started = m_.StartedProcesses();
  // Three deliveries, each to recipients with an attachment and TriggerNorva 1, make two runs
  // apiece.
  ASSERT_EQ(started.size(), 6u);
  for (const auto& p : started) {
    EXPECT_EQ(p.commandLine.rfind(u"\"C:\\Program Files (x86)\\NORVA\\MAILPOST.exe\" ", 0), 0u);
    EXPECT_EQ(p.workingDirectory, u"C:\\TARVEX\\");
  }
  // A sender that cannot be started, and one that hangs.
  m_.SetProgramBehaviour(u"MAILPOST.exe", {kErrFileNotFound, 0, 0, false});
  // A start failure gives -1 and a run that never ends gives -120, and neither leaves a process
  // handle open.
  EXPECT_EQ(DeliverAlert(u"s", u"b", u"", u"ops", 0, {}), -1);
  m_.SetProgramBehaviour(u"MAILPOST.exe", {0, -1, 0, false});
  EXPECT_EQ(DeliverAlert(u"s", u"b", u"", u"ops", 0, {}), -120);
  EXPECT_EQ(m_.OpenProcessHandleCount(), 0u);
}

// Elapsed time comes from the machine's clock in 100 ns ticks, so dividing by 10000 gives
// milliseconds: 15000 ms is 150,000,000 ticks. A run ending exactly at 15000 ms still returns its
// own code. Only a run that never ends is terminated, once, at that moment.
TEST_F(Delivery, EachRunGetsTheFullFifteenSecondsAndNoMore) {
  struct Case {
    const char* what;
    std::int64_t runsForMs;
    std::int32_t result;
    std::uint64_t elapsedMs;
  } cases[] = {
      {"ends in the last millisecond of the limit", 14999, 6, 14999},
      {"ends exactly at the limit", 15000, 6, 15000},
      {"never ends: terminated after 15 seconds", -1, kRunTerminated, 15000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryMachine m;
    ScopedPlatform use(m);
    m.SetProgramBehaviour(u"MAILPOST.exe", {0, c.runsForMs, 6, false});
    const FileTime before = m.GetSystemTimeAsFileTime();
    EXPECT_EQ(DeliverAlert(u"s", u"b", u"", u"ops", 0, {}), c.result);
    EXPECT_EQ((m.GetSystemTimeAsFileTime() - before) / 10000, c.elapsedMs);
    EXPECT_EQ(m.Count("TerminateProcess"), c.runsForMs < 0 ? 1u : 0u);
  }
}

// ---------------------------------------------------------------- a line too long

// n attachment paths of `length` characters each, told apart by their start.
std::vector<String> LongPaths(std::size_t n, std::size_t length) {
  std::vector<String> paths;
  for (std::size_t i = 0; i < n; ++i) {
    String p = Format(u"C:\\T%d\\", static_cast<int>(i));
    // For i = 12 and length 250 the path is "C:\T12\" (7 characters) padded with 243 x.
    p.resize(length, u'x');
    paths.push_back(p);
  }
  return paths;
}

// Each attachment costs its length plus 3 (a blank and two quotes). In the first case the fixed
// elements, with the body "body [9 trace files left out]", take 127 characters. Thirty-one paths
// of 250 add 7843 for 7970, and a 32nd would reach 8223, over 8191. The count of left-out files is
// appended to the body, and the kept paths are the first ones in order.
TEST(SenderCommandLine, AttachmentsAreLeftOutFromTheEndWhenTheTextsCannotMakeRoom) {
  struct Case {
    const char* what;
    String body;
    std::vector<String> files;
    std::size_t kept;      // attachments on the line
    const char16_t* note;  // the end of the body element
  } cases[] = {
      {"forty paths of 250 characters: 9 are left out", u"body", LongPaths(40, 250), 31,
       u"body [9 trace files left out]"},
      {"one path too many: 1 left out", u"b", LongPaths(33, 247), 32, u"b [1 trace file left out]"},
      {"paths that fit once the texts are emptied: none left out", u"b", LongPaths(32, 250), 32, u"BODY=Text:"},
      {"a long body is shortened before any path is left out", String(5000, u'y'), LongPaths(20, 250), 20,
       kBodyCutMark},
      {"a long body and too many paths: the body goes first, then 9 paths", String(5000, u'y'), LongPaths(40, 250),
       31, u" [9 trace files left out]"},
      {"one path longer than the limit: left out", u"body", {String(9000, u'p')}, 0, u" [1 trace file left out]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const SenderRun run = MakeRun(u"subject", c.body, u"", u"to,ops", c.files, u"NORVA_WT");
    const String line = SenderCommandLine(run);
    EXPECT_LE(line.size(), 8191u);
    const auto elements = mailpost::ParseDoubling(line);
    ASSERT_EQ(elements.size(), 5 + c.kept);
    EXPECT_EQ(elements[4], u"RECIP=to,ops");
    const String& body = elements[3];
    const String note = c.note;
    ASSERT_GE(body.size(), note.size());
    EXPECT_EQ(body.substr(body.size() - note.size()), note);
    // The kept ones whole and in order, from the start of the list.
    for (std::size_t i = 0; i < c.kept; ++i) EXPECT_EQ(elements[5 + i], c.files[i]);
    // As few as possible were left out: one more would not have fitted.
    if (c.kept < c.files.size()) {
      EXPECT_GT(line.size() + 3 + c.files[c.kept].size(), 8191u);
    }
  }
}

// Recipients of 9000 characters cannot fit even with every text emptied, so SenderCommandLine
// gives an empty line and DeliverAlert reports kRunNotStarted without starting anything.
TEST_F(Delivery, ALineThatCannotFitIsNeverStartedAndGivesMinusOne) {
  // The recipients alone are longer than the sender's command buffer.
  const String recipients = String(9000, u'r');
  EXPECT_EQ(SenderCommandLine(MakeRun(u"s", u"b", u"", recipients, LongPaths(3, 50), u"NORVA_WT")), u"");
  EXPECT_EQ(DeliverAlert(u"s", u"b", u"", recipients, 0, {}), kRunNotStarted);
  EXPECT_TRUE(m_.StartedProcesses().empty());
  // R with attachments and N: the AUTO run to R cannot fit, the maker's
  // copy with the files still goes out; the result is that last run's.
  m_.SetProgramBehaviour(u"MAILPOST.exe", {0, 0, 0, false});
  // The maker's NORVA_WT run is separate from the AUTO run to the long recipients, so it still
  // fits and goes out, and its exit code 0 is what DeliverAlert returns.
  EXPECT_EQ(DeliverAlert(u"s", u"b", u"", recipients, 1, {u"C:\\T\\N1.TR1"}), 0);
  ASSERT_EQ(Sent().size(), 1u);
  EXPECT_EQ(Sent()[0][1], u"NORVA_WT");
  EXPECT_EQ(Sent()[0].back(), u"C:\\T\\N1.TR1");
  // Every line that was started is whole.
  for (const auto& p : m_.StartedProcesses()) EXPECT_LE(p.commandLine.size(), 8191u);
}

}  // namespace
