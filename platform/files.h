// File and folder helpers on the platform seam.
#pragma once

#include <cstdint>

#include "platform/seam.h"

namespace qv {

// Creates a folder with all its missing parents. 0 when the folder exists
// afterwards, else the platform's error for the first folder that could
// not be created.
std::uint32_t ForceDirectories(StringView folder);

// The folder part of a path, up to and including its last backslash.
String ExtractFilePath(StringView path);

// Writes a file so that readers never see it half-written: the contents go
// to a temporary file in the same folder, which then replaces the target in
// one step (ReplaceFileW, with a backup name): an existing file keeps its
// access list and attributes. A new file is the renamed temporary file. On
// failure the old file (if any) is left as it was, put back from its
// backup when the replacement failed after moving it (1176, 1177), and the
// temporary and backup files are removed; they are left only when the old
// file could not be put back, as they then hold the only copies. 0 on
// success, else the platform's error.
std::uint32_t WriteFileReplacing(StringView path, const Bytes& contents);

}  // namespace qv
