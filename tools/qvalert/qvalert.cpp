// qvalert CATEGORY SUBJECT BODY [--node NAME] [--html HTML] [--detail N]
// qvalert --explain CATEGORY [--node NAME] [--detail N]
//
// The first form raises an alert exactly as a suite program does (settings
// read quietly first, then RaiseAlert) and prints the result and what it
// means. The second changes nothing anywhere: it reads the settings with the
// process's no-effect switch on (so QV9REG.DLL writes no entry and raises
// no alert, and the reader creates and deletes nothing) and shows why an
// alert of the category would or would not go out now.
//
// The arguments are taken as UTF-16 (wmain), so a subject in any script
// reaches the e-mail as typed, whatever the ANSI code page.
#include <cstdio>
#include <string>
#include <vector>

#include "events/alert.h"
#include "events/alert_report.h"
#include "platform/text.h"
#include "settings/suite_settings.h"

namespace {

int Usage(const qv::String& problem) {
  std::fprintf(stderr, "qvalert: %s\n", qv::ToUtf8(problem).c_str());
  std::fprintf(stderr,
               "usage: qvalert CATEGORY SUBJECT BODY [--node NAME] [--html HTML] [--detail N]\n"
               "       qvalert --explain CATEGORY [--node NAME] [--detail N]\n");
  return 2;
}

void Print(const qv::String& text) {
  const std::string utf8 = qv::ToUtf8(text);
  std::fwrite(utf8.data(), 1, utf8.size(), stdout);
}

int Run(const std::vector<qv::String>& args) {
  bool explain = false;
  qv::String node, html;
  std::int64_t detail = 0;
  std::vector<qv::String> words;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const qv::String& arg = args[i];
    auto value = [&]() -> const qv::String* { return i + 1 < args.size() ? &args[++i] : nullptr; };
    if (arg == u"--explain") {
      explain = true;
    } else if (arg == u"--node") {
      const qv::String* v = value();
      if (!v) return Usage(u"--node needs a name");
      node = *v;
    } else if (arg == u"--html") {
      const qv::String* v = value();
      if (!v) return Usage(u"--html needs a text");
      html = *v;
    } else if (arg == u"--detail") {
      const qv::String* v = value();
      if (!v || !qv::ParseInt64(*v, detail)) return Usage(u"--detail needs a number");
    } else if (arg.rfind(u"--", 0) == 0) {
      return Usage(u"unknown switch " + arg);
    } else {
      words.push_back(arg);
    }
  }
  if (explain ? words.size() != 1 : words.size() != 3) return Usage(u"wrong number of arguments");
  if (words[0].empty()) return Usage(u"the category is empty");

  if (explain) {
    Print(qv::ExplainAlertWithoutEffect(words[0], detail, node));
    return 0;
  }
  // As a suite program: the settings are read (quietly) before any alert.
  const std::int32_t load = qv::LoadSuiteSettings(false, false, true);
  Print(load == 0 ? u"settings: read from " + qv::Settings().ConfigFile + u"\n"
                  : qv::Format(u"settings: not read (%d)", load) + u"\n");
  const qv::AlertState before = qv::ReadAlertState(words[0], detail);
  const bool anyRun = !before.recipients.empty() || before.norva != 0;  // a run of the sender is made
  const std::int32_t result = qv::RaiseAlert(words[0], words[1], words[2], detail, html, node);
  Print(qv::Format(u"result: %d (", result) + qv::AlertResultMeaning(result, before, anyRun) + u")\n");
  return result == 0 ? 0 : 1;
}

}  // namespace

// A Windows program (linked with -municode): the command line as UTF-16.
int wmain(int argc, wchar_t** argv) {
  static_assert(sizeof(wchar_t) == sizeof(char16_t), "wchar_t is a UTF-16 code unit on Windows");
  std::vector<qv::String> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(reinterpret_cast<const char16_t*>(argv[i]));
  return Run(args);
}
