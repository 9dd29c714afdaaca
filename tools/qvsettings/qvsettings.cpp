// qvsettings: shows what a suite program on this machine sees of the suite
// configuration. It loads the settings record as every suite program does
// (QV9REG.DLL bound at run time, TARVEX.CFG read and interpreted) and
// prints the whole record as one JSON object on standard output.
//
//   qvsettings [--dialog] [--node NAME] [--machine-hive] [--allow-qv8reg]
//
//   --dialog        show the suite's error dialog on a failed load (the
//                   process then ends with exit code 1, as a suite program
//                   would); by default the load is quiet and the failure is
//                   in LastLoadError and LastLoadMessage
//   --node NAME     load as node NAME (NodeNameOverride1)
//   --machine-hive  read the node name from HKEY_LOCAL_MACHINE
//   --allow-qv8reg  let QV8REG.DLL stand in for QV9REG.DLL
//
// Exit code 0 after a good load, 1 otherwise (also for a bad command line).
// The arguments are taken as UTF-16 (wmain): a node name in any script
// arrives as typed, whatever the ANSI code page.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "platform/text.h"
#include "settings/settings_json.h"
#include "settings/suite_settings.h"

namespace {

void Usage(const qv::String& problem) {
  std::fprintf(stderr, "qvsettings: %s\n", qv::ToUtf8(problem).c_str());
  std::fprintf(stderr, "usage: qvsettings [--dialog] [--node NAME] [--machine-hive] [--allow-qv8reg]\n");
}

int Run(const std::vector<qv::String>& args) {
  bool quiet = true;
  qv::SuiteSettings& settings = qv::Settings();
  for (std::size_t i = 0; i < args.size(); ++i) {
    const qv::String& arg = args[i];
    if (arg == u"--dialog") {
      quiet = false;
    } else if (arg == u"--node" && i + 1 < args.size()) {
      settings.NodeNameOverride1 = args[++i];
    } else if (arg == u"--machine-hive") {
      settings.UseMachineHive = true;
    } else if (arg == u"--allow-qv8reg") {
      settings.AllowPreviousLibrary = true;
    } else {
      Usage(u"unknown argument: " + arg);
      return 1;
    }
  }

  const std::int32_t status = qv::LoadSuiteSettings(true, true, quiet);
  const std::string json = qv::SettingsToJson(qv::Settings());
#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  std::fwrite(json.data(), 1, json.size(), stdout);
  std::fflush(stdout);
  return status == 0 ? 0 : 1;
}

}  // namespace

// A Windows program (linked with -municode): the command line as UTF-16.
int wmain(int argc, wchar_t** argv) {
  static_assert(sizeof(wchar_t) == sizeof(char16_t), "wchar_t is a UTF-16 code unit on Windows");
  std::vector<qv::String> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(reinterpret_cast<const char16_t*>(argv[i]));
  return Run(args);
}
