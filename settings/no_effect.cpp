/*
 * Keeps the no-effect switch in the process environment: NoEffectSwitchOn reads it,
 * SetNoEffectSwitch writes or removes it, and NoEffectScope saves the prior value before switching
 * on.
 */
#include "settings/no_effect.h"

#include "platform/seam.h"

namespace qv {

bool NoEffectSwitchOn() {
  platform::Platform& os = platform::Current();
  String value;
  if (!os.GetEnvironmentVariable(kNoEffectVariable, value)) return false;
  std::int64_t id = 0;
  // Unparsable, zero, negative or another process's id all read as off.
  return ParseInt64(Trim(value), id) && id > 0 && static_cast<std::uint64_t>(id) == os.CurrentProcessId();
}

void SetNoEffectSwitch(bool on) {
  platform::Platform& os = platform::Current();
  if (on)
    os.SetEnvironmentVariable(kNoEffectVariable, ToString(static_cast<std::int64_t>(os.CurrentProcessId())));
  else
    os.SetEnvironmentVariable(kNoEffectVariable, std::nullopt);
}

NoEffectScope::NoEffectScope() {
  String value;
  if (platform::Current().GetEnvironmentVariable(kNoEffectVariable, value)) previous_ = value;
  SetNoEffectSwitch(true);
}

// An empty previous_ removes the variable again.
NoEffectScope::~NoEffectScope() { platform::Current().SetEnvironmentVariable(kNoEffectVariable, previous_); }

}  // namespace qv
