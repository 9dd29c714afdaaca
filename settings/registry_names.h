// The machine-wide registry names this layer reads under
// HKEY_LOCAL_MACHINE. One table for the code that reads them and for the
// Group Policy templates (policies/Velmora.admx, which write them into the
// 32-bit programs' view, Software\WOW6432Node\...), whose key and value
// names tests/admin checks against this file. Keep each name on one line of
// the form  inline constexpr char16_t kName[] = u"...";
#pragma once

namespace qv::registry_names {

// Trace flag words, one integer value per program, named by its trace name
// (the program's file name without extension, in upper case).
inline constexpr char16_t kTraceKey[] = u"Software\\Norva\\QTTRACE";
// The connect program's trace name.
inline constexpr char16_t kConnectTraceValue[] = u"NORVACONNECT";
// QV9REG.DLL's diagnostic switch (an integer under kTraceKey).
inline constexpr char16_t kLibraryDiagnosticsValue[] = u"QV9REG";

// The island switch: drive paths accepted where a UNC path is required.
inline constexpr char16_t kConnectKey[] = u"Software\\Norva\\NORVACONNECT";
inline constexpr char16_t kIslandValue[] = u"Island";

// Operator alerts: one value per category, named as the category.
inline constexpr char16_t kTriggersKey[] = u"Software\\Norva\\ALERTDESK\\Triggers";
inline constexpr char16_t kTriggerRecipientsKey[] = u"Software\\Norva\\ALERTDESK\\TriggerRecipients";
inline constexpr char16_t kTriggerNorvaKey[] = u"Software\\Norva\\ALERTDESK\\TriggerNorva";
inline constexpr char16_t kTriggerIntervalsKey[] = u"Software\\Norva\\ALERTDESK\\TriggerIntervals";

}  // namespace qv::registry_names
