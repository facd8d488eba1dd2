#include "screen/code_table.h"

#include <cstdio>

namespace memopack {

namespace {

constexpr CodeEntry kCodes[] = {
    {CodeKind::kBox, 2, "no such file", "File not found.",
     "Check that Q5MAIN.DBF, Q5MEMO.DBF and Q5MEMO.DBT are in the directory (in any case)."},
    {CodeKind::kBox, 3, "no such directory",
     "Path not found: a directory in the name is missing or is not a directory.",
     "Check the directory given on the command line."},
    {CodeKind::kBox, 4, "too many open files", "The process or the system is out of file descriptors.",
     "Close other programs, or raise the limit (ulimit -n), and run again."},
    {CodeKind::kBox, 5, "permission denied",
     "Access denied: the file is read-only, held by another program, its new name is taken, or "
     "its name exists in two spellings.",
     "Check the permissions of the file and of the directory, and that no other program holds it."},
    {CodeKind::kBox, 31, "the operating system reported an error",
     "General failure: an error of the operating system with no closer number.",
     "Look in the system log (journalctl -k) for disk or network errors."},
    {CodeKind::kBox, 33, "locked by another program",
     "Lock violation: another program holds a lock on the file.",
     "Wait until the other program is done, or close it, and run again."},
    {CodeKind::kBox, 100, "the file ends before its header says it does",
     "Short read: the file is shorter than its header or a memo reference says.",
     "The file was cut short or damaged: take it from a copy, or have its header mended."},
    {CodeKind::kBox, 101, "could not be written (the disk may be full)",
     "Short write: the disk is full or the write failed.",
     "Free room on the disk (the run needs about the size of the files again) and run again."},
    {CodeKind::kBox, 103, "the file is not open", "A call on a file that is not open.",
     "An internal fault: report it."},
    {CodeKind::kBox, 501, "not a dBASE III table",
     "The file's version byte does not name a dBASE III table.",
     "Check that the file is the call-logging program's own table."},
    {CodeKind::kBox, 502, "record number outside the table",
     "A record number outside the range that the read or write accepts.",
     "The table changed under the run: run again when no other program uses it."},
    {CodeKind::kBox, 506, "the table is not open", "A table operation on a handle that is not open.",
     "An internal fault: report it."},
    {CodeKind::kBox, 514, "not enough memory", "Not enough free memory for a buffer.",
     "Close other programs and run again."},
    {CodeKind::kBox, 515, "a field is missing, or a memo reference is not a block number",
     "The table has no such field (MEMOFLD), or a MEMOFLD holds neither blanks nor a block number.",
     "A record with such a reference keeps no memo and the pass goes on; a table without MEMOFLD "
     "is not this database's memo table."},
    {CodeKind::kBox, 519, "the memo file did not finish opening",
     "A memo file whose open never completed.", "An internal fault: report it."},
    {CodeKind::kBox, 526, "a marked record lies past the end of the table",
     "A record marked deleted has no partner in Q5MAIN.DBF: the two tables are not parallel.",
     "Compare the record counts of Q5MAIN.DBF and Q5MEMO.DBF."},
    {CodeKind::kBox, 540, "the header lock was refused",
     "Locking the table header was refused, or another program holds it.",
     "Run again when the other program is done with the table."},
    {CodeKind::kBox, 541, "the header lock is already held",
     "A lock asked for while this program holds it.", "An internal fault: report it."},
    {CodeKind::kBox, 544, "the header lock is held by this program",
     "A test asked for while this program holds the lock.", "An internal fault: report it."},
    {CodeKind::kBox, 545, "the header lock is not held",
     "An unlock asked for while this program holds no lock.", "An internal fault: report it."},
    {CodeKind::kBox, 546, "the header region is free",
     "A lock test found no other program holding the header.", "Nothing: it is not a failure."},
    {CodeKind::kBox, 547, "unknown lock kind", "A lock kind other than 0 to 3.",
     "An internal fault: report it."},
    {CodeKind::kBox, 548, "the table's header or fields do not hold together",
     "A malformed table: fields past the record length, a negative record count, a MEMOFLD too "
     "narrow for a block number.",
     "The table is damaged: take it from a copy. Nothing was changed."},
    {CodeKind::kBox, 549, "the table has more fields than the program handles",
     "More than 127 fields, or a field list the field directory cannot hold.",
     "Check that the file is the call-logging program's own table. Nothing was changed."},
    {CodeKind::kBox, 550, "a record's deletion flag is neither a blank nor *",
     "A record the pass cannot place: its first byte is neither a blank nor \"*\".",
     "The table is damaged at that record; the run was undone."},
    {CodeKind::kBox, 551, "the undo file could not be written",
     "The undo journal Q5PACK.JNL could not be written before the first change; or, during the "
     "pass, a removal the journal could not undo (a record that another program marked while the "
     "pack ran, before the first one marked when it began).",
     "Free room in the directory (at most about the size of the two tables) and run again; in "
     "the second case the run is undone: close the call-logging program and run again."},
    {CodeKind::kBox, 552, "the interrupted run cannot be undone safely",
     "The journal of an interrupted run does not match the files, is damaged, or its undo failed.",
     "Do what the line below the box says; the journal is kept, never delete it."},
    {CodeKind::kBox, 553, "the new memo file would pass its last block",
     "The memo file is full: a memo would end past block 2147483647.",
     "The memo texts do not fit one memo file. Nothing was changed."},
    {CodeKind::kExit, 0, "",
     "Packed: the packed files are in place and on disk (a last line names anything the "
     "clean-up left); also a run that only finished a committed run's clean-up, and a "
     "--check that found a pack would succeed.",
     "Nothing to do: the run did what it was asked."},
    {CodeKind::kExit, 1, "",
     "Not packed: the data files are as they were (a failed open, a failed step that was undone, "
     "not enough memory, an interrupt, a run already going on in the directory, no run lock "
     "to be had (Q5PACK.LCK), something in the way refused before any change, a Q5PACK.JNL "
     "that is not a journal of memopack, no journal for --restore); for --check: a pack "
     "would stop (the last line names the box), or one is running.",
     "Read the error box and the cause line under it, mend that, and run again."},
    {CodeKind::kExit, 2, "", "Usage error: an argument the program does not take; nothing was "
     "touched.", "See memopack --help."},
    {CodeKind::kExit, 3, "",
     "Not packed, and the files are not yet as they were (a second interrupt, an undo that "
     "could not finish, a refused recovery or restore); the journal Q5PACK.JNL holds what is "
     "needed.",
     "Run what the last line says (memopack again, or memopack --restore); never delete the "
     "journal."},
};

std::string BoxCode(int code) {
  char text[32];
  std::snprintf(text, sizeof text, "Error #%3d.", code);
  return text;
}

// The text with a backslash before every `c`.
std::string BackslashBefore(std::string_view text, char c) {
  std::string out;
  for (const char each : text) {
    if (each == c) out += '\\';
    out += each;
  }
  return out;
}

// A Markdown table cell: a "|" would end the cell.
std::string Cell(std::string_view text) { return BackslashBefore(text, '|'); }

// roff text: a backslash is escaped, a line must not start with a control character.
std::string Roff(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
  }
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
  return out;
}

// Blanks that roff neither stretches nor squeezes, so that "Error #  2." reads as in the box.
std::string FixedSpaces(std::string_view text) { return BackslashBefore(text, ' '); }

}  // namespace

std::span<const CodeEntry> CodeTable() { return kCodes; }

const CodeEntry* FindCode(CodeKind kind, int code) {
  for (const CodeEntry& entry : CodeTable()) {
    if (entry.kind == kind && entry.code == code) return &entry;
  }
  return nullptr;
}

std::string CodeTableMarkdown() {
  std::string out = "| Shown as | Meaning | What to do |\n|---|---|---|\n";
  for (const CodeEntry& entry : CodeTable()) {
    const std::string shown = entry.kind == CodeKind::kBox
                                  ? "`" + BoxCode(entry.code) + "`"
                                  : "exit code " + std::to_string(entry.code);
    out += "| " + shown + " | " + Cell(entry.meaning) + " | " + Cell(entry.action) + " |\n";
  }
  return out;
}

std::string CodeTableRoff(CodeKind kind) {
  std::string out;
  for (const CodeEntry& entry : CodeTable()) {
    if (entry.kind != kind) continue;
    out += ".TP\n";
    out += entry.kind == CodeKind::kBox ? ".B \"" + FixedSpaces(BoxCode(entry.code)) + "\"\n"
                                        : ".B \"exit code " + std::to_string(entry.code) + "\"\n";
    out += Roff(entry.meaning) + "\n" + Roff(entry.action) + "\n";
  }
  return out;
}

}  // namespace memopack
