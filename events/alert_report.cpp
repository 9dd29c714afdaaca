/*
 * Builds plain-text reports for administrators about operator alerts. ExplainAlert reads the alert
 * state once and writes one line per fact: the triggers key, the two times through TimeText, the
 * time left through TicksLeft and Duration, the recipients, the trace kinds through KindNames, the
 * trace files examined and chosen, and the command lines AlertRuns would build.
 * ExplainAlertWithoutEffect loads the settings under a NoEffectScope, adds a line on that load,
 * then appends ExplainAlert. AlertResultMeaning turns a RaiseAlert result into text.
 */
#include "events/alert_report.h"

#include <cstdint>

#include "events/alert_delivery.h"
#include "platform/run_and_wait.h"
#include "settings/no_effect.h"
#include "settings/suite_settings.h"
#include "trace/trace_files.h"

namespace qv {

using namespace platform;

namespace {

// Ticks are the 100-nanosecond units of a file time, so a second holds ten million of them.
constexpr std::int64_t kTicksPerSecond = 10000000;

// Zero, negative and pre-1970 values are named as such and not converted; a converted year of 0
// marks a value the calendar conversion cannot represent.
String TimeText(std::int64_t time) {
  if (time == 0) return u"0 (none)";
  if (time < 0) return ToString(time) + u" (negative: ignored)";
  if (time < 116444736000000000LL) return ToString(time) + u" (a switch, not a time)";  // before 1970
  const LocalTime t = Current().FileTimeToLocalTime(static_cast<FileTime>(time));
  if (t.year == 0) return ToString(time) + u" (beyond the calendar)";
  return ToString(time) + Format(u" (%.4d-%.2d-%.2d %.2d:%.2d:%.2d local time)", t.year, t.month, t.day, t.hour,
                                 t.minute, t.second);
}

// A positive span of ticks, rounded up to whole seconds.
String Duration(std::int64_t ticks) {
  // Any leftover fraction counts as a whole second: 15,000,001 ticks give 1 + 1 = 2 seconds,
  // printed as "0 min 2 s".
  const std::int64_t seconds = ticks / kTicksPerSecond + (ticks % kTicksPerSecond != 0 ? 1 : 0);
  return Format(u"%d min %d s", seconds / 60, seconds % 60);
}

// time + interval - now in ticks. A stored time may be any 64-bit number,
// so each step saturates at the int64 limits instead of overflowing; the
// sign of the result is always right.
std::int64_t TicksLeft(std::int64_t time, std::int32_t minutes, std::int64_t now) {
  const std::int64_t span = static_cast<std::int64_t>(minutes) * 60 * kTicksPerSecond;  // below 2^61 either way
  std::int64_t left = 0;
  // Subtraction overflows only when time and now differ in sign, so the true difference has the
  // sign of time.
  if (__builtin_sub_overflow(time, now, &left)) left = time < 0 ? INT64_MIN : INT64_MAX;
  // Addition overflows only in the direction of span, so the limit taken follows its sign.
  if (__builtin_add_overflow(left, span, &left)) left = span < 0 ? INT64_MIN : INT64_MAX;
  return left;
}

String KindNames(std::uint8_t kinds) {
  static const std::pair<std::uint8_t, const char16_t*> names[] = {
      {kTraceEngineLive, u"1 engine live trace"},
      {kTraceEngineAndConnector, u"2 engine and QTEXTERN trace"},
      {kTraceEngine, u"4 engine trace"},
      {kTraceGateway, u"8 SMTP gateway log"},
      {kTraceHkService, u"16 QVHKSERVICE"},
      {kTraceQvMsg, u"32 QVMSG"},
      {kTraceQtMerge, u"64 QTMERGE"},
      {kTraceQtCvrt, u"128 QTCVRT"}};
  // Names of set bits are joined in table order with ", "; bits outside the table are ignored, and
  // no known bit gives "none".
  String text;
  for (const auto& [bit, name] : names) {
    if (!(kinds & bit)) continue;
    if (!text.empty()) text += u", ";
    text += name;
  }
  return text.empty() ? String(u"none") : text;
}

}  // namespace

String AlertResultMeaning(std::int32_t result, const AlertState& before, bool anyRun) {
  // These checks come before the switch and apply only when before or anyRun confirms the alert's
  // own code. Off needs both readings off, too-soon needs a too-soon verdict before or no run, and
  // nobody needs no run. Anything else is read as a sender outcome.
  if (before.verdict == kAlertOff && result == kAlertOff) return u"the alert of this category is off";
  if (result == kAlertTooSoon && (before.verdict == kAlertTooSoon || !anyRun))
    return u"not sent: the interval since the last alert has not passed";
  if (result == kAlertNobody && !anyRun) return u"not sent: there is nobody to send to";
  switch (result) {
    case kRunNotStarted: return u"the sender program could not be started";
    case kRunTerminated: return u"the sender did not end within 15 seconds and was terminated";
    case kRunStillRunning: return u"the sender was terminated but had not ended 6 seconds later";
    case kRunWaitFailedAfterEnd: return u"waiting for the terminated sender failed";
    case 0: return u"handed to the sender, which ended with exit code 0";
    default: return Format(u"handed to the sender, which ended with exit code %d", result);
  }
}

String ExplainAlert(StringView category, std::int64_t detail, StringView node, StringView subject,
                    StringView body) {
  // Every line below, including the time left and the verdict, comes from this single snapshot and
  // its own now.
  const AlertState s = ReadAlertState(category, detail);
  String out;
  auto line = [&](StringView text) {
    out += text;
    out += u"\n";
  };
  line(u"category: " + String(category));
  line(s.machineWide ? u"machine-wide triggers: HKEY_LOCAL_MACHINE\\" + String(kTriggersKey) + u" present"
                     : u"machine-wide triggers: HKEY_LOCAL_MACHINE\\" + String(kTriggersKey) +
                           u" missing (machine-wide time 0, no recipients, TriggerNorva 0, interval 5)");
  line(u"machine-wide time: " + TimeText(s.machineTime));
  line(u"per-user time: " + TimeText(s.userTime));
  line(String(u"alert: ") + (s.time == 0 ? u"off" : u"on"));
  line(Format(u"interval: %d minutes", s.intervalMinutes));
  if (s.time != 0) {
    const std::int64_t left = TicksLeft(s.time, s.intervalMinutes, static_cast<std::int64_t>(s.now));
    // A span that is zero or already past prints as "none".
    line(u"time left: " + (left > 0 ? Duration(left) : String(u"none")));
  }
  if (s.verdict == kAlertOff)
    line(u"now: would not go out (result -1: the alert is off)");
  else if (s.verdict == kAlertTooSoon)
    line(u"now: would not go out (result -2: the interval has not passed)");
  else
    line(u"now: would go out; the per-user time would be set to " + TimeText(static_cast<std::int64_t>(s.now)));
  line(Format(u"TriggerNorva: %d", s.norva) +
       (s.norva != 0 ? u" (copy to " + MakerRecipients(s.norva) + u")" : String(u" (no copy to the maker)")));
  line(u"recipients configured: " + (s.configuredRecipients.empty() ? String(u"(none)") : s.configuredRecipients));
  // The fallback line has three cases: default recipients were used, there were none configured
  // and none added, or the configured ones stand.
  if (s.usedDefaultRecipients)
    line(u"recipients after the fallback (HKEY_CURRENT_USER\\Software\\Norva\\MAILPOST AutoDefaultRecipients): " +
         (s.recipients.empty() ? String(u"(none)") : s.recipients));
  else if (s.configuredRecipients.empty())
    line(u"recipients after the fallback: (none; a negative TriggerNorva forbids the fallback)");
  else
    line(u"recipients after the fallback: " + s.recipients + u" (the configured ones)");
  line(Format(u"trace kinds: %d", s.traceKinds) + u" (" + KindNames(s.traceKinds) + u")");

  std::vector<String> files;
  // With no trace kinds, files stays empty and the command lines carry no attachments.
  if (s.traceKinds != 0) {
    const TraceDay today = Today();
    // Every candidate path is listed, even ones not written today, so the report shows why a file
    // was or was not picked by FindTraceFiles.
    for (const TraceCandidates& c : TraceFileCandidates(node, s.traceKinds, today))
      for (const String& path : c.paths)
        line(u"  examined: " + path + (TraceFileWrittenOn(path, today) ? u" (written today)" : u" (not today)"));
    FindTraceFiles(node, files, s.traceKinds, today);
    for (const String& path : files) line(u"  would attach: " + path);
    if (files.empty()) line(u"  would attach: (nothing)");
  }
  // The HTML body is passed empty, so the lines shown have only the plain body.
  const std::vector<SenderRun> runs =
      AlertRuns(SenderProgramPath(), subject, body, u"", s.recipients, s.norva, files);
  if (runs.empty()) line(u"command lines: none (result -3: nobody to send to)");
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const String commandLine = SenderCommandLine(runs[i]);
    // An empty command line is what SenderCommandLine returns when even the fixed parts exceed the
    // limit.
    line(Format(u"command line %d: ", static_cast<int>(i + 1)) +
         (commandLine.empty() ? String(u"none (longer than 8191 characters even without the texts and attachments: "
                                       u"the sender would not be started, result -1)")
                              : commandLine));
  }
  const String folder = GetAppDataDir();
  line(u"working folder: " + (folder.empty() ? String(u"(the caller's)") : folder) +
       Format(u"; limit %d seconds, hidden window", kSenderSeconds));
  return out;
}

String ExplainAlertWithoutEffect(StringView category, std::int64_t detail, StringView node) {
  // The scope stays alive through the ExplainAlert call at the end, so the whole report runs with
  // the no-effect switch on.
  const NoEffectScope noEffect;
  const std::int32_t load = LoadSuiteSettings(false, false, true);
  String out;
  // A load result of 0 means the settings were read; any other value is printed as is.
  if (load == 0) {
    const String file = Settings().ConfigFile;
    out = u"settings: read from " + (file.empty() ? String(u"(the configuration file could not be opened)") : file);
  } else {
    out = Format(u"settings: not read (%d)", load);
    const String message = Settings().LastLoadMessage;
    if (!message.empty()) {
      // The message on one line: its line breaks and HTML breaks as " / ".
      String flat = message.substr(0, message.find(u'\u00AC'));
      // "\r\n" is replaced before "\r" and "\n", so a CRLF pair becomes one " / " and not two.
      for (const StringView br : {StringView(u"<BR>"), StringView(u"<br>"), StringView(u"\r\n"), StringView(u"\r"),
                                  StringView(u"\n")})
        for (std::size_t at = flat.find(br); at != String::npos; at = flat.find(br, at + 3))
          flat.replace(at, br.size(), u" / ");
      out += u": " + flat;
    }
  }
  out += u"\n";
  // The placeholders stand where the real subject and body would be in the command lines.
  return out + ExplainAlert(category, detail, node, u"<subject>", u"<body>");
}

}  // namespace qv
