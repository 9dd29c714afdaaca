// The per-process no-effect switch: a process that only looks at the
// configuration (qvalert --explain) switches it on, and then neither
// QV9REG.DLL nor the settings load changes anything anywhere (see
// QV9REG_NOEFFECT_VARIABLE in locator/qv9reg.h). Off by default.
//
// The switch is the environment variable QV9REG_NOEFFECT of the process,
// holding the process's own id in decimal. QV9REG.DLL carries its own copy
// of the support library, so a flag in memory could not reach it; the
// process environment is shared by every module of the process. A value
// that is not the id of the process reading it (inherited by a program the
// process starts, or set for a user or the machine) leaves the switch off.
#pragma once

#include <optional>

#include "locator/qv9reg.h"
#include "platform/text.h"

namespace qv {

inline constexpr char16_t kNoEffectVariable[] = u"" QV9REG_NOEFFECT_VARIABLE;

// Whether the switch of this process is on now.
bool NoEffectSwitchOn();

// Switches it on or off for this process (its own environment only).
void SetNoEffectSwitch(bool on);

// On for one scope; then the variable is put back as it was.
class NoEffectScope {
 public:
  NoEffectScope();
  ~NoEffectScope();
  NoEffectScope(const NoEffectScope&) = delete;
  NoEffectScope& operator=(const NoEffectScope&) = delete;

 private:
  std::optional<String> previous_;
};

}  // namespace qv
