/*
 * Settles, before a run changes anything, which spelling it uses for its files. Default names are
 * matched without regard to case against one directory listing: a single match replaces the
 * default, no match keeps it, and several refuse the run. The backup the run will make does not
 * take its spelling from a match; its case is copied from the resolved memo file name. *names is
 * written on success alone.
 */
#include "journal/run_names.h"

#include <algorithm>

#include "journal/undo_files.h"
#include "platform/dos_names.h"
#include "platform/env.h"

namespace memopack {

namespace {

bool IsLower(char c) { return c >= 'a' && c <= 'z'; }
bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool IsLetter(char c) { return IsLower(c) || IsUpper(c); }

// The entries equal to `name` ignoring case.
std::vector<std::string> SpellingsOf(const std::vector<std::string>& entries,
                                     std::string_view name) {
  std::vector<std::string> found;
  for (const std::string& entry : entries) {
    if (platform::SameNameIgnoringCase(entry, name)) found.push_back(entry);
  }
  return found;
}

// The one spelling under which `*name` stands (kept as it is when none does). False, with the
// refusal line, when there are several.
bool Resolve(const std::vector<std::string>& entries, std::string* name, bool* found,
             std::string* refusal) {
  std::vector<std::string> spellings = SpellingsOf(entries, *name);
  std::sort(spellings.begin(), spellings.end());  // the line the same whatever the listing order
  *found = !spellings.empty();
  if (spellings.size() > 1) {
    std::string listed;
    for (size_t i = 0; i < spellings.size(); ++i) {
      listed += i == 0 ? "" : (i + 1 == spellings.size() ? " and " : ", ");
      listed += spellings[i];
    }
    *refusal = listed + ": two spellings, nothing changed; keep only one.";
    return false;
  }
  if (*found) *name = spellings.front();
  return true;
}

}  // namespace

std::string SpelledLike(std::string_view model, std::string_view wanted) {
  std::string spelled(wanted);
  for (size_t i = 0; i < spelled.size() && i < model.size(); ++i) {
    if (!IsLetter(spelled[i]) || !IsLetter(model[i])) continue;
    // Raised to a capital first, so one formula serves both cases: beside q5memo.dbt, the B of
    // .BAK faces d and becomes 'B' - 'A' + 'a', which is b.
    const char upper = IsLower(spelled[i]) ? static_cast<char>(spelled[i] - 'a' + 'A') : spelled[i];
    spelled[i] = IsLower(model[i]) ? static_cast<char>(upper - 'A' + 'a') : upper;
  }
  return spelled;
}

bool ResolveRunNames(const std::vector<std::string>& entries, RunNames* names,
                     std::string* refusal) {
  RunNames resolved;
  bool found = false;
  for (std::string* name : {&resolved.main_table, &resolved.memo_table, &resolved.memo_file,
                            &resolved.temp, &resolved.journal, &resolved.journal_draft}) {
    if (!Resolve(entries, name, &found, refusal)) return false;
  }
  // Looked up in a copy, because the backup on disk and the backup to be made can differ in case:
  // with q5memo.dbt and Q5MEMO.BAK present, older_backup is Q5MEMO.BAK and backup becomes
  // q5memo.bak. The memo file must be resolved by now, since SpelledLike takes its case as the
  // model.
  std::string older = resolved.backup;
  if (!Resolve(entries, &older, &found, refusal)) return false;
  resolved.older_backup = found ? older : "";
  resolved.backup = SpelledLike(resolved.memo_file, resolved.backup);
  *names = resolved;
  return true;
}

// When the listing fails, *names stays as it was.
bool ResolveRunNames(RunNames* names, std::string* refusal) {
  std::vector<std::string> entries;
  if (const platform::Error e =
          platform::CurrentEnv().files->ListDirectory(undo::kDataDirectory, &entries);
      e != platform::kOk) {
    *refusal = "The directory cannot be read (error " + std::to_string(CodeNumber(e)) +
               "): nothing was changed.";
    return false;
  }
  return ResolveRunNames(entries, names, refusal);
}

}  // namespace memopack
