// Writing a command file split by StripInclude: the include file and the
// main part, as one change that either happens whole or leaves both files
// as they were.
#pragma once

#include <cstddef>
#include <optional>

#include "cmdfile/tfilebase.h"

namespace qv {

// The full path of a file name (the name itself when the system cannot
// form one): what two names are compared by.
String FullFileName(const String& name);

// Whether two names reach the same file by their full paths, letter case
// ignored, as the include-cycle check compares them. Short (8.3) names,
// other drive letters or shares for the same folder and links are not
// recognised.
bool NamesSameFile(const String& a, const String& b);

// Characters written as "?" because the chosen encoding cannot hold them.
struct SplitWriteCounts {
  std::size_t include = 0;
  std::size_t main = 0;
};

// Writes list's include list to its IncludeFileName (in includeEncoding,
// else the "FSfile" encoding of the settings), then the list itself to
// file in mainEncoding, each file whole through a temporary file.
//
// Refused before anything is written (CmdFileError):
//   - "Include file INCLUDE is FILE itself: nothing was written" when both
//     names reach the same file (the second write would put the
//     "$include" line over the recipients just written);
//   - "Cannot read file INCLUDE : REASON" when an existing include file
//     cannot be read, so that it could not be put back.
// Failures while writing:
//   - the include file: WriteInclude's "Cannot write file INCLUDE :
//     REASON"; nothing has changed;
//   - the main file: "Cannot write file FILE : REASON", after the include
//     file was put back as it was (its old contents, or no file when it was
//     new), with "; INCLUDE was put back as it was" appended, or, when even
//     that fails, "; INCLUDE could not be put back : REASON" (FILE then
//     still holds every line, INCLUDE the per-recipient ones).
SplitWriteCounts WriteSplitFiles(TFileBase& list, const String& file, TextEncoding mainEncoding,
                                 std::optional<TextEncoding> includeEncoding = std::nullopt);

}  // namespace qv
