// Every code the program can show, in one table: the DOS-style error numbers that the file layer
// maps from errno, the libraries' own codes 501..553 (both shown in the error box as
// "Error #  2."), and the exit codes. Each has a few words for the cause line under the box, what
// it means, and what to do. README's table and the manual page's are made from this one.
#ifndef MEMOPACK_SCREEN_CODE_TABLE_H_
#define MEMOPACK_SCREEN_CODE_TABLE_H_

#include <span>
#include <string>
#include <string_view>

namespace memopack {

enum class CodeKind {
  kBox,   // shown in the error box: an error number (1..499) or a library code (501..553)
  kExit,  // the program's exit code
};

struct CodeEntry {
  CodeKind kind;
  int code;
  std::string_view cause;    // lower case, no full stop: "no such file"; empty for exit codes
  std::string_view meaning;  // a sentence
  std::string_view action;   // a sentence: what to do
};

// In order: the box codes by number, then the exit codes by number.
std::span<const CodeEntry> CodeTable();

// The entry, or null for a code not in the table.
const CodeEntry* FindCode(CodeKind kind, int code);

// The table as README shows it: a Markdown table, one line per code, ending in a line break.
std::string CodeTableMarkdown();

// The codes of one kind as the manual page shows them: roff, one tagged paragraph per code.
std::string CodeTableRoff(CodeKind kind);

}  // namespace memopack

#endif  // MEMOPACK_SCREEN_CODE_TABLE_H_
