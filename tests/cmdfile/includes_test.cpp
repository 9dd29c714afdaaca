// Includes, variable definitions, replacement, templates and the e-mail and
// image values of TFileBase, with fixture files on the in-memory machine.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cmdfile/split_files.h"
#include "cmdfile/tfilebase.h"
#include "tests/cmdfile/cmdfile_failure.h"
#include "platform/memory/memory_machine.h"
#include "platform/seam.h"
#include "settings/suite_settings.h"

namespace qv {
namespace {

using Lines = std::vector<std::string>;

// Reads the list back as UTF-8 strings, index 0 to Count() - 1, so each expectation can be written
// as a plain Lines literal.
Lines Texts(const TFileBase& list) {
  Lines out;
  for (int i = 0; i < list.Count(); ++i) out.push_back(ToUtf8(list.Text(i)));
  return out;
}

// Appends through TFileBase::Add, the same way any other line gets into the list, after turning
// each UTF-8 string into a String with U.
void AddLines(TFileBase& list, const Lines& lines) {
  for (const std::string& l : lines) list.Add(U(l));
}

std::string Joined(const Lines& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\r\n";
  return out;
}

// Copies the characters byte for byte, so a test can spell byte-order marks and UTF-8 sequences as
// escapes.
Bytes ToBytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Writes the byte-order mark FF FE, then each UTF-16 code unit low byte first; for example u"$"
// (0x0024) becomes 24 00.
Bytes Utf16Le(StringView text) {
  Bytes out{0xFF, 0xFE};
  for (char16_t c : text) {
    out.push_back(static_cast<std::uint8_t>(c & 0xFF));
    out.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  return out;
}

// Writes the byte-order mark FE FF, then each code unit high byte first; for example 0x20AC
// becomes 20 AC.
Bytes Utf16Be(StringView text) {
  Bytes out{0xFE, 0xFF};
  for (char16_t c : text) {
    out.push_back(static_cast<std::uint8_t>(c >> 8));
    out.push_back(static_cast<std::uint8_t>(c & 0xFF));
  }
  return out;
}

using testing_cmdfile::FailureOf;

// Every test gets a fresh in-memory machine that already has C:\Inc. scope is declared after
// machine, so it is built after the machine and destroyed before it, and the platform it installs
// never outlives the machine.
class CmdFileIncludes : public ::testing::Test {
 protected:
  void SetUp() override { machine.MakeDirectories(u"C:\\Inc"); }
  // Fails the test when the machine refuses the file. Because this is an ASSERT inside a helper,
  // it only leaves the helper.
  void Write(const char16_t* path, const Lines& lines) { ASSERT_TRUE(machine.WriteTextFile(path, Joined(lines))); }

  platform::MemoryMachine machine;
  platform::ScopedPlatform scope{machine};
};

// ---------------------------------------------------------------- ExpandInclude

TEST_F(CmdFileIncludes, NoIncludeLeavesTheListAlone) {
  TFileBase list;
  // A line commented out with ";" and the different keyword "$includes" are not includes:
  // expansion leaves all three lines as they are and names no include file.
  AddLines(list, {"$fax_phone 1", "; $include x", "$includes C:\\Inc\\A.INC"});
  list.ExpandInclude();
  EXPECT_EQ(Texts(list), (Lines{"$fax_phone 1", "; $include x", "$includes C:\\Inc\\A.INC"}));
  EXPECT_TRUE(list.IncludeFileName().empty());
}

TEST_F(CmdFileIncludes, ExpandsEveryIncludeInOrderWhateverItsEncoding) {
  // Each file has a different encoding: A is UTF-8 with a byte-order mark, B is UTF-16 LE and
  // includes C, and C is UTF-16 BE with no final line break.
  ASSERT_TRUE(machine.WriteBytes(u"C:\\Inc\\A.INC", ToBytes("\xEF\xBB\xBF$a1 \xC3\xA9\r\n$a2\r\n")));
  ASSERT_TRUE(machine.WriteBytes(u"C:\\Inc\\B.INC", Utf16Le(u"$b1\r\n$include C:\\Inc\\C.INC\r\n$b2")));
  ASSERT_TRUE(machine.WriteBytes(u"C:\\Inc\\C.INC", Utf16Be(u"$c1 \u20AC")));
  Write(u"C:\\Inc\\EMPTY.INC", {});
  TFileBase list;
  // The keyword is matched in any letter case and after leading blanks, a quoted name and a
  // trailing comment are accepted, and an empty file just removes its include line.
  AddLines(list, {"$top", "  $INCLUDE \"C:\\Inc\\A.INC\" ; first", "$mid", "$include C:\\Inc\\EMPTY.INC",
                  "$include C:\\Inc\\B.INC", "$end"});
  list.ExpandInclude();
  // C's lines go in where B's include line stood, in the middle of B's lines, and every include
  // line is gone.
  EXPECT_EQ(Texts(list), (Lines{"$top", "$a1 é", "$a2", "$mid", "$b1", "$c1 €", "$b2", "$end"}));
  EXPECT_EQ(ToUtf8(list.IncludeFileName()), "C:\\Inc\\C.INC");  // the last file expanded
  // The inserted lines are parsed like any other.
  EXPECT_EQ(ToUtf8(list.GetToken(u"$c1", 1, 1)), "€");
  // GetToken leaves the index of the line it found: "$c1 €" is the sixth line of the expanded
  // list, so 5.
  EXPECT_EQ(list.LastIndex(), 5);
}

TEST_F(CmdFileIncludes, TwoIncludesNameTheSecond) {
  Write(u"C:\\Inc\\A.INC", {"$a"});
  Write(u"C:\\Inc\\B.INC", {"$b"});
  TFileBase list;
  AddLines(list, {"$include C:\\Inc\\A.INC", "$include C:\\Inc\\B.INC"});
  list.ExpandInclude();
  EXPECT_EQ(Texts(list), (Lines{"$a", "$b"}));
  // With several includes, IncludeFileName holds the last file expanded, not the first.
  EXPECT_EQ(ToUtf8(list.IncludeFileName()), "C:\\Inc\\B.INC");
}

TEST_F(CmdFileIncludes, MissingAndUnreadableFilesFailAndKeepTheirLine) {
  Write(u"C:\\Inc\\A.INC", {"$a"});
  Write(u"C:\\Inc\\LOCKED.INC", {"$locked"});
  struct Case {
    const char* include;
    const char* message;
  };
  // The quoted name is reported without its quotes.
  const Case cases[] = {
      {"C:\\Inc\\NONE.INC", "Cannot find include file C:\\Inc\\NONE.INC"},
      {"\"C:\\Inc\\LOCKED.INC\"", "Cannot read include file C:\\Inc\\LOCKED.INC : Access is denied."},
  };
  // Only reads of LOCKED.INC fail, so A.INC stays readable before and after it.
  machine.InjectFailure("ReadFile", 0, platform::kErrAccessDenied, u"C:\\Inc\\LOCKED.INC");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.include);
    TFileBase list;
    const std::string failing = std::string("$include ") + c.include;
    AddLines(list, {"$include C:\\Inc\\A.INC", failing, "$include C:\\Inc\\A.INC"});
    // Expansion stops at the failing line. The third include is never reached, which is why
    // IncludeFileName still names A.INC.
    EXPECT_EQ(FailureOf([&] { list.ExpandInclude(); }), c.message);
    // The first include stays expanded, the failing line stays in place.
    EXPECT_EQ(Texts(list), (Lines{"$a", failing, "$include C:\\Inc\\A.INC"}));
    EXPECT_EQ(ToUtf8(list.IncludeFileName()), "C:\\Inc\\A.INC");
  }
}

TEST_F(CmdFileIncludes, SelfInclusionFailsNamingTheChain) {
  Write(u"C:\\Inc\\SELF.INC", {"$s", "$include C:\\Inc\\SELF.INC"});
  Write(u"C:\\Inc\\A.INC", {"$a", "$include C:\\Inc\\B.INC"});
  Write(u"C:\\Inc\\B.INC", {"$b", "$include c:\\inc\\a.inc"});
  // REL.INC reaches itself only through a relative name, which is resolved against the current
  // folder set below.
  Write(u"C:\\Inc\\REL.INC", {"$r", "$include .\\REL.INC"});
  struct Case {
    const char* include;
    const char* message;
    Lines left;
  };
  // The message names the spelling found where the cycle closes, and the chain lists each file as
  // it was written. The lines expanded before the failure stay in the list, followed by the
  // refused include line.
  const Case cases[] = {
      {"C:\\Inc\\SELF.INC", "Include file C:\\Inc\\SELF.INC includes itself: C:\\Inc\\SELF.INC -> C:\\Inc\\SELF.INC",
       {"$s", "$include C:\\Inc\\SELF.INC"}},
      {"C:\\Inc\\A.INC",
       "Include file c:\\inc\\a.inc includes itself: C:\\Inc\\A.INC -> C:\\Inc\\B.INC -> c:\\inc\\a.inc",
       {"$a", "$b", "$include c:\\inc\\a.inc"}},
      // Another spelling of the same file is the same file.
      {"C:\\Inc\\REL.INC", "Include file .\\REL.INC includes itself: C:\\Inc\\REL.INC -> .\\REL.INC",
       {"$r", "$include .\\REL.INC"}},
  };
  // This makes .\REL.INC resolve to C:\Inc\REL.INC, the file that contains it.
  machine.SetCurrentDirectory(u"C:\\Inc");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.include);
    TFileBase list;
    AddLines(list, {"$main", std::string("$include ") + c.include});
    EXPECT_EQ(FailureOf([&] { list.ExpandInclude(); }), c.message);
    // Expected lines: "$main", then whatever the case leaves behind.
    Lines expected{"$main"};
    expected.insert(expected.end(), c.left.begin(), c.left.end());
    EXPECT_EQ(Texts(list), expected);
  }
}

// Only the files on the current chain count as a cycle. A.INC twice and B.INC both inside A and on
// its own expand to five lines.
TEST_F(CmdFileIncludes, TheSameFileTwiceIsNoCycle) {
  Write(u"C:\\Inc\\A.INC", {"$a", "$include C:\\Inc\\B.INC"});
  Write(u"C:\\Inc\\B.INC", {"$b"});
  TFileBase list;
  AddLines(list, {"$include C:\\Inc\\A.INC", "$include C:\\Inc\\A.INC", "$include C:\\Inc\\B.INC"});
  list.ExpandInclude();
  EXPECT_EQ(Texts(list), (Lines{"$a", "$b", "$a", "$b", "$b"}));
}

// chain(n) writes L1.INC to Ln.INC, each holding "$l" followed by either the include of the next
// file or, in the last file, "$deepest".
TEST_F(CmdFileIncludes, NestingDepthIsLimited) {
  // L1 includes L2 ... each file one level deeper; the last one holds "$deepest".
  const auto chain = [&](int files) {
    for (int k = 1; k <= files; ++k) {
      const std::string next = k < files ? "$include C:\\Inc\\L" + std::to_string(k + 1) + ".INC" : "$deepest";
      ASSERT_TRUE(machine.WriteTextFile(U("C:\\Inc\\L" + std::to_string(k) + ".INC"), "$l\r\n" + next + "\r\n"));
    }
  };
  chain(kMaxIncludeDepth);
  TFileBase list;
  list.Add(u"$include C:\\Inc\\L1.INC");
  list.ExpandInclude();
  // kMaxIncludeDepth levels still expand: one "$l" per file plus "$deepest", so with the 16 named
  // in the message that is 17 lines, and the last one is at index kMaxIncludeDepth.
  EXPECT_EQ(list.Count(), kMaxIncludeDepth + 1);
  EXPECT_EQ(ToUtf8(list.Text(kMaxIncludeDepth)), "$deepest");

  // One more file: L16 now includes L17, one level past the limit. Clear empties the list before
  // the retry.
  chain(kMaxIncludeDepth + 1);
  list.Clear();
  list.Add(u"$include C:\\Inc\\L1.INC");
  // The chain names L1 to L16 and then the refused L17.
  std::string expected = "Include files nested deeper than 16 levels: ";
  for (int k = 1; k <= kMaxIncludeDepth; ++k) expected += "C:\\Inc\\L" + std::to_string(k) + ".INC -> ";
  expected += "C:\\Inc\\L17.INC";
  EXPECT_EQ(FailureOf([&] { list.ExpandInclude(); }), expected);
  // The 16 "$l" lines stay expanded, and the include of L17 is kept in place after them.
  EXPECT_EQ(ToUtf8(list.Text(kMaxIncludeDepth)), "$include C:\\Inc\\L17.INC");
}

// ------------------------------------------------ StripInclude, WriteInclude, RestoreInclude

const Lines kJob = {
    "$fs_template   cover logo=1",
    "$var_def memo_1 \"x\"",
    "$fax_phone  555 ; first",
    "$var_def TOTAL 5",
    "$EMAIL_ADDRESS ann@example.com",
    "$fax_receiver Ann",
    "$var_def \"Memo2\" y",
    "$convert_options IMG3",
    "$email_subject Quarterly figures",
    "$send",
};

TEST_F(CmdFileIncludes, StripMovesTheRecipientLines) {
  TFileBase list;
  AddLines(list, kJob);
  // The quotes in this name are doubled inside the quoted include line, and GetSqToken below reads
  // the original name back.
  list.SetIncludeFileName(u"C:\\Inc\\Say \"hi\".INC");
  list.StripInclude();
  // The new include line goes first. The lines left behind are packed, with runs of blanks between
  // fields squeezed to one. Of the $var_def lines, TOTAL stays while memo_1 and Memo2 move.
  EXPECT_EQ(Texts(list), (Lines{"$include \"C:\\Inc\\Say \"\"hi\"\".INC\"", "$fs_template cover logo=1",
                                "$var_def TOTAL 5", "$convert_options IMG3", "$send"}));
  ASSERT_NE(list.IncludeLines(), nullptr);
  std::vector<std::string> moved;
  for (const String& l : *list.IncludeLines()) moved.push_back(ToUtf8(l));
  // The moved lines keep their order and are packed too. Their comments stay with them.
  EXPECT_EQ(moved, (Lines{"$var_def memo_1 \"x\"", "$fax_phone 555 ; first", "$EMAIL_ADDRESS ann@example.com",
                          "$fax_receiver Ann", "$var_def \"Memo2\" y", "$email_subject Quarterly figures"}));
  EXPECT_EQ(ToUtf8(list.GetSqToken(u"$include", 1, 1)), "C:\\Inc\\Say \"hi\".INC");

  // Every old $include line gives way to the one new line.
  TFileBase again;
  AddLines(again, {"$fax_phone 1", "$include OLD.INC", "$x", "$include OLD2.INC"});
  again.SetIncludeFileName(u"NEW.INC");
  again.StripInclude();
  // The one new include line stands at the top, and the old include lines are dropped along with
  // the moved $fax_phone.
  EXPECT_EQ(Texts(again), (Lines{"$include \"NEW.INC\"", "$x"}));

  // Nothing happens without an include file name, nor without lines to move.
  for (const char16_t* name : {u"", u"   "}) {
    TFileBase unnamed;
    AddLines(unnamed, kJob);
    unnamed.SetIncludeFileName(name);
    unnamed.StripInclude();
    EXPECT_EQ(Texts(unnamed), kJob);
    EXPECT_EQ(unnamed.IncludeLines(), nullptr);
  }
  TFileBase none;
  AddLines(none, {"$include   OLD.INC", "$send"});
  none.SetIncludeFileName(u"NEW.INC");
  none.StripInclude();
  // When no line qualifies to move, the list is only packed: the old include line stays and no new
  // one is added.
  EXPECT_EQ(Texts(none), (Lines{"$include OLD.INC", "$send"}));  // packed only
}

TEST_F(CmdFileIncludes, StripWriteRestoreGiveBackTheSameLines) {
  Write(u"C:\\Inc\\RCPT.INC", {"$fax_phone   555", "$var_def MEMO_A \"a b\"", "$email_address a@b.c ; main"});
  TFileBase list;
  AddLines(list, {"$include   C:\\Inc\\RCPT.INC", "$fs_template cover", "$var_def TOTAL 5", "$send"});
  list.ExpandInclude();
  // Pack squeezes the blanks, so the expected lines can be compared with what StripInclude
  // produces.
  list.Pack();
  const Lines expanded = Texts(list);
  EXPECT_EQ(expanded, (Lines{"$fax_phone 555", "$var_def MEMO_A \"a b\"", "$email_address a@b.c ; main",
                             "$fs_template cover", "$var_def TOTAL 5", "$send"}));

  // The file is removed so that WriteInclude is seen to create it again from the moved lines.
  machine.RemovePath(u"C:\\Inc\\RCPT.INC");
  list.StripInclude();
  EXPECT_EQ(Texts(list), (Lines{"$include \"C:\\Inc\\RCPT.INC\"", "$fs_template cover", "$var_def TOTAL 5", "$send"}));
  // The return value counts characters the encoding could not hold, so 0 here. UTF-8 is written
  // with a byte-order mark and CRLF after every line.
  EXPECT_EQ(list.WriteInclude(TextEncoding::Utf8), 0u);
  EXPECT_EQ(machine.ReadBytes(u"C:\\Inc\\RCPT.INC"),
            std::optional<Bytes>(ToBytes("\xEF\xBB\xBF$fax_phone 555\r\n$var_def MEMO_A \"a b\"\r\n"
                                         "$email_address a@b.c ; main\r\n")));
  // Restoring puts the moved lines back at the top, in place of the include line, which gives
  // exactly the expanded list.
  list.RestoreInclude();
  EXPECT_EQ(Texts(list), expanded);

  // The restored lines left the include list: a second split holds each once.
  EXPECT_EQ(list.IncludeLines(), nullptr);
  list.StripInclude();
  ASSERT_NE(list.IncludeLines(), nullptr);
  EXPECT_EQ(list.IncludeLines()->size(), 3u);

  // Expanding the main part again reads the written file back.
  list.Clear();
  AddLines(list, {"$include \"C:\\Inc\\RCPT.INC\"", "$fs_template cover", "$var_def TOTAL 5", "$send"});
  list.ExpandInclude();
  EXPECT_EQ(Texts(list), expanded);
}

TEST_F(CmdFileIncludes, RestoreNeedsAnIncludeLineAListAndAName) {
  TFileBase list;
  AddLines(list, {"$fax_phone 1", "$send"});
  list.SetIncludeFileName(u"R.INC");
  list.StripInclude();
  // There were no lines to move, so no include list exists and restoring has nothing to do.
  list.RestoreInclude();
  EXPECT_EQ(Texts(list), (Lines{"$fax_phone 1", "$send"}));

  TFileBase plain;
  AddLines(plain, {"$include R.INC", "$send"});
  plain.RestoreInclude();  // no include list
  EXPECT_EQ(Texts(plain), (Lines{"$include R.INC", "$send"}));
}

TEST_F(CmdFileIncludes, WriteIncludeInEveryEncoding) {
  const String name = u"C:\\Inc\\OUT.INC";
  const String text = u"$fax_phone 555\r\n$email_subject Caf\u00E9 \u20AC\r\n";
  struct Case {
    const char* name;
    TextEncoding encoding;
    Bytes bytes;
    // replaced is the number of characters written as "?": é and € under ASCII give 2. The ANSI
    // case holds both, so 0.
    std::size_t replaced;
  };
  const Case cases[] = {
      {"UTF-8", TextEncoding::Utf8, ToBytes("\xEF\xBB\xBF" + ToUtf8(text)), 0},
      {"UTF-16 LE", TextEncoding::Utf16LE, Utf16Le(text), 0},
      {"UTF-16 BE", TextEncoding::Utf16BE, Utf16Be(text), 0},
      {"ANSI", TextEncoding::Ansi, ToBytes("$fax_phone 555\r\n$email_subject Caf\xE9 \x80\r\n"), 0},
      {"ASCII", TextEncoding::Ascii, ToBytes("$fax_phone 555\r\n$email_subject Caf? ?\r\n"), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TFileBase list;
    // The same two characters as in text, written here as UTF-8 escapes.
    AddLines(list, {"$fax_phone 555", "$email_subject Caf\xC3\xA9 \xE2\x82\xAC", "$send"});
    list.SetIncludeFileName(name);
    list.StripInclude();
    EXPECT_EQ(list.WriteInclude(c.encoding), c.replaced);
    EXPECT_EQ(machine.ReadBytes(name), std::optional<Bytes>(c.bytes));
    // Read back through an include line: the same lines (ASCII keeps its "?").
    TFileBase back;
    // Expansion reads every one of these files, with or without a byte-order mark. "$send" stayed
    // in the main list, so only two lines come back.
    back.Add(u"$include " + name);
    back.ExpandInclude();
    ASSERT_EQ(back.Count(), 2);
    EXPECT_EQ(back.Text(0), u"$fax_phone 555");
  }
}

// Without an argument, WriteInclude takes the encoding set for FileKind::Fs in Settings(). Only
// the first bytes are compared: a byte-order mark for UTF-8 and UTF-16 LE, the plain text for ANSI
// and ASCII.
TEST_F(CmdFileIncludes, WriteIncludeUsesTheFsFileEncodingOfTheSettings) {
  struct Case {
    FileEncoding chosen;
    Bytes start;
  };
  const Case cases[] = {
      {FileEncoding::Ansi, ToBytes("$fax")},
      {FileEncoding::Utf8, {0xEF, 0xBB, 0xBF}},
      {FileEncoding::Utf16LE, {0xFF, 0xFE}},
      {FileEncoding::Ascii, ToBytes("$fax")},
  };
  // Restores the suite settings when the test ends, even when an ASSERT leaves the loop early.
  struct Reset {
    ~Reset() { ResetSuiteSettingsForTests(); }
  } reset;
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(FileEncodingName(c.chosen)));
    Settings().FileEncodings[FileKind::Fs] = c.chosen;
    TFileBase list;
    AddLines(list, {"$fax_phone 1"});
    list.SetIncludeFileName(u"C:\\Inc\\FS.INC");
    list.StripInclude();
    list.WriteInclude();
    const std::optional<Bytes> bytes = machine.ReadBytes(u"C:\\Inc\\FS.INC");
    ASSERT_TRUE(bytes.has_value());
    // Compares only the first start.size() bytes of the file.
    EXPECT_EQ(Bytes(bytes->begin(), bytes->begin() + static_cast<std::ptrdiff_t>(c.start.size())), c.start);
  }
}

TEST_F(CmdFileIncludes, WriteIncludeFailureNamesTheFileAndKeepsEverything) {
  machine.MakeDirectories(u"C:\\Locked");
  ASSERT_TRUE(machine.WriteTextFile(u"C:\\Locked\\R.INC", "old\r\n"));
  TFileBase list;
  AddLines(list, {"$fax_phone 1", "$send"});
  list.SetIncludeFileName(u"C:\\Locked\\R.INC");
  list.StripInclude();
  const Lines before = Texts(list);

  // A folder the user may not write to refuses every new file in it.
  machine.InjectFailure("GetTempFileNameW", 0, platform::kErrAccessDenied, u"C:\\Locked\\");
  // The "*" pattern refuses any file created in C:\Locked, not only R.INC.
  machine.InjectFailure("CreateFileW", 0, platform::kErrAccessDenied, u"C:\\Locked\\*");
  EXPECT_EQ(FailureOf([&] { list.WriteInclude(TextEncoding::Utf8); }),
            "Cannot write file C:\\Locked\\R.INC : Access is denied.");
  machine.ClearFailures();
  // After a failed write the old file text, the main list and the one moved line are all
  // unchanged, so the write can be tried again.
  EXPECT_EQ(machine.ReadTextFile(u"C:\\Locked\\R.INC"), std::optional<std::string>("old\r\n"));
  EXPECT_EQ(Texts(list), before);
  ASSERT_NE(list.IncludeLines(), nullptr);
  EXPECT_EQ(list.IncludeLines()->size(), 1u);

  // A folder that does not exist.
  list.SetIncludeFileName(u"C:\\Nowhere\\R.INC");
  // The folder's absence is reported with the platform's message for the error.
  EXPECT_EQ(FailureOf([&] { list.WriteInclude(TextEncoding::Utf8); }),
            "Cannot write file C:\\Nowhere\\R.INC : The directory name is invalid.");

  // Nothing to write: no include list, or no name.
  TFileBase empty;
  empty.SetIncludeFileName(u"C:\\Inc\\NONE.INC");
  // With no include list there is nothing to write: the count is 0 and no file is created.
  EXPECT_EQ(empty.WriteInclude(TextEncoding::Utf8), 0u);
  EXPECT_FALSE(machine.Exists(u"C:\\Inc\\NONE.INC"));
}

TEST_F(CmdFileIncludes, WriteIncludeOfANameWithoutFolderWritesToTheCurrentFolder) {
  machine.SetCurrentDirectory(u"C:\\Inc");
  TFileBase list;
  AddLines(list, {"$fax_phone 1"});
  list.SetIncludeFileName(u"REL.INC");
  list.StripInclude();
  list.WriteInclude(TextEncoding::Ansi);
  // A name without a folder is written into the current folder, while the include line keeps the
  // name exactly as given.
  EXPECT_EQ(machine.ReadTextFile(u"C:\\Inc\\REL.INC"), std::optional<std::string>("$fax_phone 1\r\n"));
  EXPECT_EQ(Texts(list), (Lines{"$include \"REL.INC\""}));
}

// Writing a split: the include file first, then the main part. A failure
// never leaves half of it behind: an include name that reaches the main
// file itself is refused before anything is written, and when the main file
// cannot be written the include file is put back as it was (its old text,
// or no file when it was new).
TEST_F(CmdFileIncludes, SplitFilesAreWrittenBothOrNeither) {
  const String main = u"C:\\Inc\\JOB.CMD";
  const String include = u"C:\\Inc\\RCPT.INC";
  const std::string mainText = "$fax_phone 555\r\n$send\r\n";
  struct Case {
    const char* what;
    const char16_t* includeName;
    // includeBefore is the include file's text before the write; stage runs after the split and
    // before the write, to set up a failure.
    std::optional<std::string> includeBefore;  // none: no file
    std::function<void()> stage;
    std::string failure;                        // empty: success
    std::optional<std::string> includeAfter;
  };
  const Case cases[] = {
      {"written", u"C:\\Inc\\RCPT.INC", "old\r\n", [] {}, "", "$fax_phone 555\r\n"},
      {"the main file itself, other letter case", u"c:\\inc\\job.cmd", std::nullopt, [] {},
       "Include file c:\\inc\\job.cmd is C:\\Inc\\JOB.CMD itself: nothing was written", std::nullopt},
      {"the main file itself, relative name", u"JOB.CMD", std::nullopt, [] {},
       "Include file JOB.CMD is C:\\Inc\\JOB.CMD itself: nothing was written", std::nullopt},
      {"main file read-only, include file existed", u"C:\\Inc\\RCPT.INC", "old\r\n",
       [&] { machine.SetReadOnly(main, true); },
       "Cannot write file C:\\Inc\\JOB.CMD : Access is denied.; C:\\Inc\\RCPT.INC was put back as it was", "old\r\n"},
      {"main file read-only, include file new", u"C:\\Inc\\RCPT.INC", std::nullopt,
       [&] { machine.SetReadOnly(main, true); },
       "Cannot write file C:\\Inc\\JOB.CMD : Access is denied.; C:\\Inc\\RCPT.INC was put back as it was",
       std::nullopt},
      {"main file read-only, include file cannot be removed", u"C:\\Inc\\RCPT.INC", std::nullopt,
       [&] {
         machine.SetReadOnly(main, true);
         // The new include file cannot be deleted, so it keeps the text just written, and the
         // message says so.
         machine.InjectFailure("DeleteFileW", 0, platform::kErrSharingViolation, include);
       },
       "Cannot write file C:\\Inc\\JOB.CMD : Access is denied.; C:\\Inc\\RCPT.INC could not be put back : The process "
       "cannot access the file because it is being used by another process.",
       "$fax_phone 555\r\n"},
      {"include file unreadable", u"C:\\Inc\\RCPT.INC", "old\r\n",
       [&] { machine.InjectFailure("CreateFileW", 0, platform::kErrAccessDenied, include); },
       "Cannot read file C:\\Inc\\RCPT.INC : Access is denied.", "old\r\n"},
  };
  // Every case starts from the same state: no injected failures, main file writable, current
  // folder C:\Inc, no include file, and main reset to mainText.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    machine.ClearFailures();
    machine.SetReadOnly(main, false);
    machine.SetCurrentDirectory(u"C:\\Inc");
    machine.DeleteFile(include);
    ASSERT_TRUE(machine.WriteTextFile(main, mainText));
    if (c.includeBefore) {
      ASSERT_TRUE(machine.WriteTextFile(include, *c.includeBefore));
    }
    TFileBase list;
    // LoadFromFile then StripInclude moves "$fax_phone 555" into the include list and leaves the
    // include line plus "$send" in the main list.
    ASSERT_EQ(list.LoadFromFile(main), platform::kOk);
    list.SetIncludeFileName(c.includeName);
    list.StripInclude();
    c.stage();
    if (c.failure.empty()) {
      WriteSplitFiles(list, main, TextEncoding::Ansi, TextEncoding::Ansi);
      // The include line quotes the name as the case gave it, which for this case is the full
      // path.
      EXPECT_EQ(machine.ReadTextFile(main), std::optional<std::string>("$include \"C:\\Inc\\RCPT.INC\"\r\n$send\r\n"));
    } else {
      // On any failure the main file keeps its old text.
      EXPECT_EQ(FailureOf([&] { WriteSplitFiles(list, main, TextEncoding::Ansi, TextEncoding::Ansi); }), c.failure);
      machine.ClearFailures();
      EXPECT_EQ(machine.ReadTextFile(main), std::optional<std::string>(mainText));
    }
    // The relative name and the other letter case both name JOB.CMD, so there is no separate
    // include file to check.
    if (NamesSameFile(c.includeName, main)) continue;  // the include file is the main file
    EXPECT_EQ(machine.ReadTextFile(include), c.includeAfter);
    // No temporary file is left beside them.
    std::vector<String> expected{u"JOB.CMD"};
    if (c.includeAfter) expected.push_back(u"RCPT.INC");
    // The folder must hold exactly JOB.CMD, plus RCPT.INC when one is expected; any temporary file
    // left behind would show up in this list.
    EXPECT_EQ(machine.ListFolder(u"C:\\Inc"), expected);
  }
}

TEST_F(CmdFileIncludes, ClearReleasesTheIncludeState) {
  TFileBase list;
  AddLines(list, {"$fax_phone 1"});
  list.SetIncludeFileName(u"R.INC");
  list.StripInclude();
  ASSERT_NE(list.IncludeLines(), nullptr);
  // Clear drops the include list and the include file name along with the lines.
  list.Clear();
  EXPECT_EQ(list.IncludeLines(), nullptr);
  EXPECT_TRUE(list.IncludeFileName().empty());
  EXPECT_EQ(list.Count(), 0);
}

// ---------------------------------------------------------------- variable definitions

TEST(CmdFileVardefs, LastDefinitionWins) {
  TFileBase list;
  // A bare "$var_def" has no name and is skipped. Names are compared in any letter case, quoted or
  // not, and a quoted value keeps its inner blank.
  AddLines(list, {"$var_def TOTAL 1", "$var_def", "$var_def other 9", "$VAR_DEF \"total\" \"two words\"",
                  "$var_def Ümlaut x"});
  EXPECT_EQ(ToUtf8(list.GetVardef(u"total")), "two words");
  // LastVardefIndex is the index of the definition returned, here the "$VAR_DEF \"total\"" line at
  // 3. When the name is not found it is -1.
  EXPECT_EQ(list.LastVardefIndex(), 3);
  EXPECT_EQ(ToUtf8(list.GetVardef(u"üMLAUT")), "x");  // letter case by the locale
  EXPECT_EQ(list.LastVardefIndex(), 4);
  EXPECT_TRUE(list.GetVardef(u"missing").empty());
  EXPECT_EQ(list.LastVardefIndex(), -1);
  EXPECT_TRUE(list.GetVardef(u"").empty());

  // A last definition without a value gives empty and -1.
  list.Add(u"$var_def Total");
  EXPECT_TRUE(list.GetVardef(u"TOTAL").empty());
  EXPECT_EQ(list.LastVardefIndex(), -1);
}

TEST(CmdFileVardefs, StripRemovesEveryDefinitionOfTheName) {
  TFileBase list;
  AddLines(list, {"$a", "$var_def X 1", "$var_def Y 2", "$var_def \"x\"", "$var_def x 3", "$var_def"});
  // Every definition of x in any letter case goes, quoted or without a value. The bare "$var_def"
  // and Y stay.
  list.StripVarDefs(u"X");
  EXPECT_EQ(Texts(list), (Lines{"$a", "$var_def Y 2", "$var_def"}));
  // After StripVarDefs, LastVardefIndex is the index of the first removed line. When nothing is
  // removed, the second call gives -1.
  EXPECT_EQ(list.LastVardefIndex(), 1);  // where the first one stood
  list.StripVarDefs(u"X");
  EXPECT_EQ(list.LastVardefIndex(), -1);
}

// ---------------------------------------------------------------- replacement

TEST(CmdFileReplace, ReplaceOneInstance) {
  TFileBase list;
  AddLines(list, {"$to a", "$cc b", "$to c"});
  // The second "$to" line, matched in any letter case, is replaced. Empty text deletes the matched
  // line, and a keyword with no match is appended at the end.
  list.Replace(u"$TO", 2, u"$to z");
  EXPECT_EQ(Texts(list), (Lines{"$to a", "$cc b", "$to z"}));
  list.Replace(u"$to", 1, u"");
  EXPECT_EQ(Texts(list), (Lines{"$cc b", "$to z"}));
  list.Replace(u"$bcc", 1, u"$bcc new");  // no such line: appended
  EXPECT_EQ(Texts(list), (Lines{"$cc b", "$to z", "$bcc new"}));
  EXPECT_EQ(ToUtf8(list.GetToken(u"$bcc", 1, 1)), "new");  // parsed
}

TEST(CmdFileReplace, ReplaceAllKeepsTheFirstPosition) {
  TFileBase list;
  AddLines(list, {"$send", "$fax_phone 1", "$x", "$FAX_PHONE 2", "$fax_phone 3"});
  // The first match takes the new text and every later match is removed, so the line stays at its
  // first position. The return value is 1 when the keyword was found and 2 when the line was
  // appended.
  EXPECT_EQ(list.ReplaceAll(u"$fax_phone", u"$fax_phone 123"), 1);
  EXPECT_EQ(Texts(list), (Lines{"$send", "$fax_phone 123", "$x"}));
  EXPECT_EQ(list.ReplaceAll(u"$fax_phone", u""), 1);
  EXPECT_EQ(Texts(list), (Lines{"$send", "$x"}));
  EXPECT_EQ(list.ReplaceAll(u"$none", u"$none 1"), 2);  // at the end
  // ReplaceAllCommand builds the line from the keyword, a blank and the parameters, and empty
  // parameters remove every match.
  EXPECT_EQ(list.ReplaceAllCommand(u"$x", u"a b"), 1);
  EXPECT_EQ(Texts(list), (Lines{"$send", "$x a b", "$none 1"}));
  EXPECT_EQ(list.ReplaceAllCommand(u"$x", u""), 1);
  EXPECT_EQ(Texts(list), (Lines{"$send", "$none 1"}));
}

TEST(CmdFileReplace, ReplaceAllTemplate) {
  struct Case {
    const char* parameters;
    Lines expected;
  };
  // Parameters without the template name get "cover " put in front of them. If they already begin
  // with the name, in any letter case, they are kept as written, blanks included. If they begin
  // with the keyword, they become the whole line. Empty parameters remove every match.
  const Case cases[] = {
      {"logo=1", {"$a", "$fs_template cover logo=1", "$fs_template other", "$b"}},
      {"cover logo=1", {"$a", "$fs_template cover logo=1", "$fs_template other", "$b"}},
      {"  COVER logo=1", {"$a", "$fs_template   COVER logo=1", "$fs_template other", "$b"}},
      {"$FS_TEMPLATE cover logo=1", {"$a", "$FS_TEMPLATE cover logo=1", "$fs_template other", "$b"}},
      {"", {"$a", "$fs_template other", "$b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parameters);
    TFileBase list;
    AddLines(list, {"$a", "$fs_template Cover old", "$fs_template other", "$b", "$FS_TEMPLATE cover older"});
    // The first line naming the cover template, in any case, takes the new text and the later ones
    // go, while "$fs_template other" stays.
    EXPECT_EQ(list.ReplaceAllTemplate(u"cover", U(c.parameters)), 1);
    EXPECT_EQ(Texts(list), c.expected);
  }
  TFileBase none;
  AddLines(none, {"$a"});
  // With no match the line is appended, and the return is 1, unlike ReplaceAll's 2 for the same
  // situation.
  EXPECT_EQ(none.ReplaceAllTemplate(u"cover", u"logo=1"), 1);
  EXPECT_EQ(Texts(none), (Lines{"$a", "$fs_template cover logo=1"}));
}

// ---------------------------------------------------------------- values

TEST(CmdFileValues, GetEMail) {
  struct Case {
    const char* line;
    const char* value;
  };
  // The value ends before a " ;" comment, or else before a tab followed by ";". A ";" with no
  // blank before it is part of the address, and a comment that directly follows the blanks is
  // returned as the value itself.
  const Case cases[] = {
      {"$email_address Ann <a.b>, c.d ; main contact", "Ann <a.b>, c.d"},
      {"    $email_address Ann <a.b>, c.d ; main contact", "Ann <a.b>, c.d"},
      {"$email_address \"Ann, B\" <a.b>\t; tab comment", "\"Ann, B\" <a.b>"},
      {"$email_address a;b@c.d", "a;b@c.d"},
      // " ;" is looked for before a tab and ";".
      {"$email_address a\t;b ;c", "a\t;b"},
      {"$email_address", ""},
      {"$email_address   ; only a comment", "; only a comment"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    TFileBase list;
    list.Add(U(c.line));
    EXPECT_EQ(ToUtf8(list.GetEMail(u"$email_address", 1)), c.value);
  }
  TFileBase list;
  AddLines(list, {"$email_address first", "$email_address second"});
  // The second line with the keyword, matched in any case, is the one read. A third instance gives
  // empty.
  EXPECT_EQ(ToUtf8(list.GetEMail(u"$EMAIL_ADDRESS", 2)), "second");
  EXPECT_TRUE(list.GetEMail(u"$email_address", 3).empty());

  // At most 999 characters after the keyword, then trimmed.
  TFileBase longLine;
  // After the keyword come 999 characters: a blank and 998 x. Cutting there and trimming leaves
  // 998 x, before "yz" or the comment is reached. GetRestOfLine has no such limit and keeps "yz".
  longLine.Add(u"$email_text " + String(998, u'x') + u"yz ;c");
  EXPECT_EQ(longLine.GetEMail(u"$email_text", 1), String(998, u'x'));
  EXPECT_EQ(longLine.GetRestOfLine(u"$email_text", 1), String(998, u'x') + u"yz");
}

TEST(CmdFileValues, RestOfLineCutsAtTheFirstBlankAndSemicolon) {
  TFileBase list;
  AddLines(list, {"$email_from a\t;b ;c", "  $email_from  x y  "});
  // The first blank followed by ";" ends the value; here that is the tab, so only "a" is left.
  EXPECT_EQ(ToUtf8(list.GetRestOfLine(u"$email_from", 1)), "a");
  // Blanks before the keyword and around the value are dropped, and the blank inside "x y" is
  // kept.
  EXPECT_EQ(ToUtf8(list.GetRestOfLine(u"$email_from", 2)), "x y");
  EXPECT_TRUE(list.GetRestOfLine(u"$email_from", 3).empty());
}

TEST(CmdFileValues, GetImageSet) {
  struct Case {
    Lines lines;
    int set;
  };
  // Only $convert_options lines count, and the last one naming a set wins. "img07" gives 7, quotes
  // are allowed, and a $convert_options line with nothing after it leaves the earlier set.
  // "NOIMG3" and "IMG12" give -1, as does a list with no lines.
  const Case cases[] = {
      {{"$convert_options A IMG3", "$x IMG5", "$convert_options img07 B"}, 7},
      {{"$convert_options IMG12"}, -1},
      {{"$convert_options IMG3 IMG12"}, 3},
      {{"$convert_options \"IMG4\" IMGx IMG"}, 4},
      {{"$convert_options IMG9", "$convert_options"}, 9},
      {{"$convert_options NOIMG3"}, -1},
      {{}, -1},
  };
  for (const Case& c : cases) {
    TFileBase list;
    AddLines(list, c.lines);
    EXPECT_EQ(list.GetImageSet(), c.set) << (c.lines.empty() ? "" : c.lines.front());
  }
}

}  // namespace
}  // namespace qv
