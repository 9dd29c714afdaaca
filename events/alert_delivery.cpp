/*
 * Turns an alert into runs of the sender program and starts them one after another. AlertRuns
 * decides from the recipient list, the TriggerNorva value and the trace files which runs there are
 * and whom each one addresses. The recipient helpers split a list into To, Cc and Bcc parts and
 * join them back with markers. SenderCommandLine quotes each run's texts with QuotedElement and
 * shortens texts or leaves out attachments until the line fits kLineLimit. DeliverAlert builds
 * each line, hands it to RunAndWait and keeps only the last result.
 */
#include "events/alert_delivery.h"

#include <cstdlib>

#include "platform/run_and_wait.h"
#include "settings/suite_settings.h"

namespace qv {

namespace {

// The sender's whole command line must fit its buffer.
constexpr std::size_t kLineLimit = kCommandLineChars - 1;

// Empty items are kept, so "a,,b" gives "a", "", "b", and a trailing separator gives a final empty
// item; only an empty list gives no items.
std::vector<String> SplitAt(StringView list, char16_t separator) {
  std::vector<String> items;
  if (list.empty()) return items;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = list.find(separator, start);
    if (at == StringView::npos) {
      items.emplace_back(list.substr(start));
      return items;
    }
    items.emplace_back(list.substr(start, at - start));
    start = at + 1;
  }
}

// The separator goes only between items, so appending "a" then "b" to an empty part gives "a,b".
// An empty item still adds a separator when the part is not empty ("a,,b"), and CleanRecipients
// later collapses that.
void AppendItem(String& part, StringView item, char16_t separator) {
  if (!part.empty()) part.push_back(separator);
  part.append(item);
}

void ReplaceAll(String& text, StringView from, StringView to) {
  // Each search starts again from the beginning after a replacement, so matches formed by a
  // replacement are caught too: three spaces become two, then one.
  for (std::size_t at = text.find(from); at != String::npos; at = text.find(from)) text.replace(at, from.size(), to);
}

void DropFinalComma(String& text) {
  if (!text.empty() && text.back() == u',') text.pop_back();
}

// Characters an element takes on the command line: each double quote twice.
std::size_t DoubledLength(StringView text) {
  std::size_t n = text.size();
  for (char16_t c : text)
    if (c == u'"') ++n;
  return n;
}

String WithoutNul(StringView text) {
  String s(text);
  for (char16_t& c : s)
    if (c == 0) c = u' ';
  return s;
}

// Elements are joined by single blanks in the header's order. The HTML element appears only for a
// non-empty HTML body, and attachments come last without a prefix.
String Build(const SenderRun& r) {
  String line = QuotedElement(u"", r.program);
  line += u' ';
  line += r.mode;
  line += u' ';
  line += QuotedElement(u"SUBJECT=", r.subject);
  line += u' ';
  line += QuotedElement(u"BODY=Text:", r.body);
  if (!r.htmlBody.empty()) {
    line += u' ';
    line += QuotedElement(u"HTML=Text:", r.htmlBody);
  }
  line += u' ';
  line += QuotedElement(u"RECIP=", r.recipients);
  for (const String& path : r.attachments) {
    line += u' ';
    line += QuotedElement(u"", path);
  }
  return line;
}

// Shortens text so that its quoted form takes at most `budget` characters,
// ending with the cut mark; empty when not even the mark fits. Never ends
// between the two halves of a surrogate pair.
String Shortened(StringView text, std::size_t budget) {
  const StringView mark = kBodyCutMark;
  // Example: with the six-character mark and a budget of 8, room is 2, so "ab\"cd" keeps "ab" (the
  // quote would cost 2 more) and becomes "ab [...]".
  if (budget < mark.size()) return String();
  const std::size_t room = budget - mark.size();
  std::size_t used = 0, keep = 0;
  while (keep < text.size()) {
    const std::size_t cost = text[keep] == u'"' ? 2 : 1;
    if (used + cost > room) break;
    used += cost;
    ++keep;
  }
  // A kept high surrogate whose low half was cut off is dropped too. When the whole text fits,
  // nothing is checked.
  if (keep > 0 && keep < text.size() && text[keep - 1] >= 0xD800 && text[keep - 1] <= 0xDBFF) --keep;
  String s(text.substr(0, keep));
  s.append(mark);
  return s;
}

}  // namespace

RecipientParts SplitRecipients(StringView list, char16_t separator) {
  enum class State { None, To, Cc, Bcc } state = State::None;
  RecipientParts parts;
  bool firstKnown = false;
  for (const String& item : SplitAt(list, separator)) {
    if (EqualsNoCaseAscii(item, u"to")) {
      state = State::To;
    } else if (EqualsNoCaseAscii(item, u"cc")) {
      state = State::Cc;
    } else if (EqualsNoCaseAscii(item, u"bcc")) {
      state = State::Bcc;
    } else {
      switch (state) {
        case State::None:
          AppendItem(parts.to, item, separator);
          if (!firstKnown) {
            parts.firstTo = item;
            firstKnown = true;
          }
          // After the first unmarked address the state moves to Cc, so "a,b,bcc,c" gives To "a",
          // Cc "b", Bcc "c". firstTo is set only here, never for items after a "to" marker.
          state = State::Cc;
          break;
        case State::To: AppendItem(parts.to, item, separator); break;
        case State::Cc: AppendItem(parts.cc, item, separator); break;
        case State::Bcc: AppendItem(parts.bcc, item, separator); break;
      }
    }
  }
  return parts;
}

String CleanRecipients(StringView text) {
  String s(text);
  ReplaceAll(s, u"  ", u" ");
  ReplaceAll(s, u", ,", u",");
  ReplaceAll(s, u",,", u",");
  return s;
}

String CombineRecipients(StringView to, StringView cc, StringView bcc, char16_t separator) {
  const String sep(1, separator);
  // A To part with several addresses gets a leading "to" marker. Without it, SplitRecipients would
  // send all but the first address to Cc; so "a,b" becomes "to,a,b".
  String result = to.find(separator) != StringView::npos ? u"to" + sep + String(to) : String(to);
  result = CleanRecipients(result);
  DropFinalComma(result);
  auto part = [&](StringView text, StringView marker) {
    String p = CleanRecipients(text);
    DropFinalComma(p);
    if (p.empty()) return;
    result += sep;
    result += marker;
    result += sep;
    result += p;
  };
  part(cc, u"cc");
  part(bcc, u"bcc");
  // An empty To part leaves the result starting with the separator before "cc" or "bcc", and this
  // drops it.
  if (!result.empty() && result.front() == u',') result.erase(0, 1);
  return result;
}

String MakerRecipients(std::int32_t norva) {
  // The absolute value is taken in 64 bits so that the lowest 32-bit value does not overflow; -9
  // and 9 both give both addresses.
  const std::int64_t bits = std::llabs(static_cast<std::int64_t>(norva));
  String list;
  if (bits & (1 | 2 | 4)) list += String(kMakerSupportAddress1) + u",";
  if (bits & 8) list += String(kMakerSupportAddress2) + u",";
  DropFinalComma(list);
  return list;
}

String QuotedElement(StringView prefix, StringView text) {
  String element = u"\"";
  // Reserves room for the prefix, the text with its quotes doubled and the two surrounding quotes,
  // so the loop below does not reallocate.
  element.reserve(prefix.size() + DoubledLength(text) + 2);
  element.append(prefix);
  for (char16_t c : text) {
    if (c == 0) c = u' ';
    element.push_back(c);
    if (c == u'"') element.push_back(u'"');
  }
  element.push_back(u'"');
  return element;
}

namespace {
// The note a body carries when attachments were left out.
String LeftOutNote(std::size_t count) {
  if (count == 0) return String();
  return count == 1 ? String(u" [1 trace file left out]") : Format(u" [%u trace files left out]", count);
}
}  // namespace

String SenderCommandLine(const SenderRun& run) {
  const String subject = WithoutNul(run.subject);
  const String body = WithoutNul(run.body);
  const String htmlBody = WithoutNul(run.htmlBody);
  // As few attachments left out (from the end) as make the line fit; the
  // body says how many, and that note is never shortened.
  for (std::size_t leftOut = 0; leftOut <= run.attachments.size(); ++leftOut) {
    // Each pass starts again from the whole run with the last leftOut attachments removed; pass 0
    // keeps them all and the final pass keeps none.
    SenderRun r = run;
    r.attachments.resize(run.attachments.size() - leftOut);
    r.subject = subject;
    r.htmlBody = htmlBody;
    const String note = LeftOutNote(leftOut);
    String text = body;  // the body without the note
    r.body = text + note;
    String line = Build(r);
    // Shorten the texts, body first, never any other element.
    for (String* shortened : {&text, &r.htmlBody, &r.subject}) {
      if (line.size() <= kLineLimit) break;
      if (shortened->empty()) continue;
      const std::size_t excess = line.size() - kLineLimit;
      const std::size_t cost = DoubledLength(*shortened);
      *shortened = cost > excess ? Shortened(*shortened, cost - excess) : String();
      // The note is added back after every cut, so it is never shortened and always counts in the
      // length.
      r.body = text + note;
      line = Build(r);
    }
    // Otherwise even the emptied texts left the line too long, and the next pass drops one more
    // attachment.
    if (line.size() <= kLineLimit) return line;
  }
  return String();  // the program, mode and recipients alone are too long
}

std::vector<SenderRun> AlertRuns(StringView program, StringView subject, StringView body, StringView htmlBody,
                                 StringView recipients, std::int32_t norva,
                                 const std::vector<String>& attachments) {
  // Every run carries the same subject and bodies; only NORVA_WT runs are given the attachments.
  auto run = [&](StringView mode, StringView to, const std::vector<String>& files) {
    return SenderRun{String(program), String(mode), String(subject), String(body), String(htmlBody), String(to),
                     files};
  };
  std::vector<SenderRun> runs;
  const String maker = MakerRecipients(norva);
  if (!recipients.empty()) {
    if (norva != 0 && !attachments.empty()) {
      runs.push_back(run(u"AUTO", recipients, {}));
      runs.push_back(run(u"NORVA_WT", maker, attachments));
    } else if (norva != 0) {
      RecipientParts parts = SplitRecipients(recipients);
      // The comma keeps the maker list apart from the To addresses, and CombineRecipients drops it
      // again when the maker list is empty. Example: "a,b" with maker "m" gives To "a,m" and Cc
      // "b", written as "to,a,m,cc,b".
      if (!parts.to.empty()) parts.to += u",";
      parts.to += maker;
      runs.push_back(run(u"AUTO", CombineRecipients(parts.to, parts.cc, parts.bcc), {}));
    } else {
      runs.push_back(run(u"AUTO", recipients, {}));
    }
  } else if (norva != 0) {
    runs.push_back(run(u"NORVA_WT", maker, attachments));
  }
  return runs;
}

String SenderProgramPath() { return GetProgramDir() + kSenderProgram; }

std::int32_t DeliverAlert(StringView subject, StringView body, StringView htmlBody, StringView recipients,
                          std::int32_t norva, const std::vector<String>& attachments) {
  std::int32_t result = kAlertNobody;
  const String folder = GetAppDataDir();
  // The runs go one after another, each waited for, and a later run's result replaces an earlier
  // one. So a failed AUTO run followed by a successful NORVA_WT run is not reported.
  for (const SenderRun& r : AlertRuns(SenderProgramPath(), subject, body, htmlBody, recipients, norva, attachments)) {
    const String line = SenderCommandLine(r);
    // A line that cannot fit is never started cut: the run counts as a
    // sender that could not be started.
    result = line.empty() ? kRunNotStarted : RunAndWait(line, folder, kSenderSeconds, 0);
  }
  return result;
}

}  // namespace qv
