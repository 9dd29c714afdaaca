// The give-up path of a test that watches a modal dialog of its own
// process from a helper thread. When the watcher stops looking (the dialog
// never appeared, or would not take the test's click), a dialog that does
// not close itself would keep the test's thread in its modal loop until the
// CTest time-out. The watcher ends it instead, so the case fails at once
// with its own message.
#pragma once

#include <windows.h>

namespace qvtest {

namespace detail {
inline BOOL CALLBACK CloseThreadWindow(HWND window, LPARAM) {
  if (IsWindowVisible(window)) PostMessageW(window, WM_CLOSE, 0, 0);
  return TRUE;
}
}  // namespace detail

// Called by the watcher thread. Asks every window of `thread` to close;
// when the modal loop is still running after `graceMs` (`stillOpen` says),
// posts WM_QUIT to the thread, which ends every modal loop of USER32.
template <typename StillOpen>
void AbandonDialog(DWORD thread, StillOpen stillOpen, DWORD graceMs = 2000) {
  EnumThreadWindows(thread, detail::CloseThreadWindow, 0);
  for (DWORD waited = 0; waited < graceMs && stillOpen(); waited += 50) Sleep(50);
  if (stillOpen()) PostThreadMessageW(thread, WM_QUIT, 0, 0);
}

// Called by the dialog's thread once the dialog returned: a modal loop ended
// by WM_QUIT posts it again, and it must not end the next case's dialog.
inline void DiscardQuit() {
  MSG message;
  while (PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
  }
}

}  // namespace qvtest
