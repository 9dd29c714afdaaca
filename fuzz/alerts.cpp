// The alert's recipient functions and the MAILPOST command line. Input
// parts (split at "\n--\n"): recipients, subject, body, HTML body,
// attachments (one per line), the program path; byte 0 picks the mode.
// Parsing the built command line by the doubling rule gives back exactly
// the program, mode, subject, body, HTML body, recipients and the first
// attachments (texts shortened to fit end with the cut mark; attachments
// left out from the end are counted in the body); the line always fits the
// sender's buffer, and is refused (empty) only when its fixed elements
// alone cannot.
#include "events/alert_delivery.h"
#include "fuzz/targets.h"
#include "tools/mailpost_standin/doubling_parser.h"

using namespace qv;
using qv::fuzz::FuzzCheck;

namespace {

constexpr std::size_t kLineLimit = 8191;

String NoNul(String s) {
  for (char16_t& c : s)
    if (c == 0) c = u' ';
  return s;
}

// A shortened text: a start of the original followed by the cut mark, or
// nothing at all.
bool ShortenedFrom(const String& got, const String& original) {
  if (got == original || got.empty()) return true;
  const String mark = kBodyCutMark;
  if (got.size() < mark.size() || got.compare(got.size() - mark.size(), mark.size(), mark) != 0) return false;
  return original.compare(0, got.size() - mark.size(), got, 0, got.size() - mark.size()) == 0;
}

std::size_t DoubledLength(const String& s) {
  std::size_t n = s.size() + 3;  // quotes and the blank before
  for (char16_t c : s) n += c == u'"' ? 1 : 0;
  return n;
}

}  // namespace

extern "C" int Fuzz_alerts(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::vector<std::string_view> parts =
      fuzz::SplitParts(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1), 6);
  auto part = [&](std::size_t i) { return i < parts.size() ? FromUtf8(parts[i]) : String(); };

  // ---- recipients
  const String list = part(0);
  const String clean = CleanRecipients(list);
  FuzzCheck(clean.find(u"  ") == String::npos && clean.find(u",,") == String::npos &&
                clean.find(u", ,") == String::npos,
            "CleanRecipients leaves no doubled space or empty item");
  FuzzCheck(CleanRecipients(clean) == clean, "CleanRecipients is idempotent");
  // Splitting and combining must hold up on any list (the round trip is
  // not checked: an item before the first marker moves the rest to Cc).
  const RecipientParts split = SplitRecipients(list);
  const String combined = CombineRecipients(split.to, split.cc, split.bcc);
  FuzzCheck(combined.find(u",,") == String::npos, "the combined list has no empty item");

  // ---- the command line
  SenderRun run;
  run.program = NoNul(part(5).empty() ? String(u"C:\\Program Files\\Velmora\\MAILPOST.exe") : part(5));
  run.mode = (data[0] & 1) ? u"NORVA_WT" : u"AUTO";
  run.recipients = NoNul(list);
  run.subject = part(1);
  run.body = part(2);
  run.htmlBody = part(3);
  const String files = part(4);
  for (std::size_t at = 0; at < files.size() && run.attachments.size() < 8;) {
    std::size_t end = files.find(u'\n', at);
    if (end == String::npos) end = files.size();
    run.attachments.push_back(NoNul(files.substr(at, end - at)));
    at = end + 1;
  }

  const String line = SenderCommandLine(run);
  // The elements that are never shortened nor left out.
  const std::size_t fixedLength = DoubledLength(run.program) + run.mode.size() + 1 + DoubledLength(u"SUBJECT=") +
                                  DoubledLength(u"BODY=Text:") + DoubledLength(u"RECIP=" + run.recipients);
  auto note = [](std::size_t leftOut) {
    if (leftOut == 0) return String();
    return leftOut == 1 ? String(u" [1 trace file left out]")
                        : u" [" + ToString(static_cast<std::int64_t>(leftOut)) + u" trace files left out]";
  };
  if (line.empty()) {
    // The fixed elements with empty texts, no attachment and the note that
    // says so (the program's element has no blank before it).
    FuzzCheck(fixedLength - 1 + note(run.attachments.size()).size() > kLineLimit,
              "a line is refused only when its fixed elements alone are too long");
    return 0;
  }
  FuzzCheck(line.size() <= kLineLimit, "the line always fits the sender's buffer");
  const std::vector<std::u16string> elements = mailpost::ParseDoubling(line);
  FuzzCheck(elements.size() >= 5 && elements[0] == run.program && elements[1] == run.mode,
            "program and mode come back exactly");
  auto text = [&](std::size_t i, StringView prefix) {
    FuzzCheck(i < elements.size() && elements[i].compare(0, prefix.size(), prefix) == 0, "each text has its prefix");
    return String(elements[i].substr(prefix.size()));
  };
  std::size_t i = 2;
  const String subject = text(i++, u"SUBJECT=");
  String body = text(i++, u"BODY=Text:");
  String html;
  if (i < elements.size() && elements[i].compare(0, 10, u"HTML=Text:") == 0) html = text(i++, u"HTML=Text:");
  const String recipients = text(i++, u"RECIP=");
  FuzzCheck(recipients == run.recipients, "the recipients come back exactly");
  // The attachments that follow are the first of the list, whole and in order.
  std::size_t kept = 0;
  for (; i < elements.size(); ++i, ++kept)
    FuzzCheck(kept < run.attachments.size() && elements[i] == run.attachments[kept],
              "the attachments on the line are the first of the list, exactly");
  const std::size_t leftOut = run.attachments.size() - kept;
  if (leftOut > 0) {
    const String said = note(leftOut);
    FuzzCheck(body.size() >= said.size() && body.compare(body.size() - said.size(), said.size(), said) == 0,
              "the body says how many attachments were left out");
    body.resize(body.size() - said.size());
    // As few as possible: one more would not have fitted even with empty
    // texts (and the shorter note it would have needed).
    std::size_t withOneMore = fixedLength - 1 + note(leftOut - 1).size();
    for (std::size_t a = 0; a <= kept; ++a) withOneMore += DoubledLength(run.attachments[a]);
    FuzzCheck(withOneMore > kLineLimit, "an attachment is left out only when it cannot fit");
  }
  FuzzCheck(ShortenedFrom(subject, NoNul(run.subject)) && ShortenedFrom(body, NoNul(run.body)) &&
                ShortenedFrom(html, NoNul(run.htmlBody)),
            "a text comes back exactly, or shortened: a start of the original with the cut mark");
  std::size_t fullLength = fixedLength + DoubledLength(NoNul(run.subject)) + DoubledLength(NoNul(run.body)) +
                           (run.htmlBody.empty() ? 0 : DoubledLength(u"HTML=Text:" + NoNul(run.htmlBody)));
  for (const String& a : run.attachments) fullLength += DoubledLength(a);
  // A few characters of slack for the blanks between elements.
  if (fullLength + 8 <= kLineLimit)
    FuzzCheck(leftOut == 0 && subject == NoNul(run.subject) && body == NoNul(run.body) && html == NoNul(run.htmlBody),
              "everything comes back exactly when the whole line fits");
  return 0;
}
