// The names of the files one pack run works with, resolved once when the pass starts, before it
// changes anything. File names ignore case as on DOS: each name is looked up in the directory
// whatever its mix of capitals and small letters, and from then on the run uses the spelling it
// found, exactly, for every create, rename and remove. A name found in two spellings is refused
// then: which of the two files is meant cannot be told, so nothing is touched.
//
// The files the run makes take the old memo file's spelling: beside q5memo.dbt the backup is
// q5memo.bak and a moved-aside older backup q5memo.b00.
#ifndef MEMOPACK_JOURNAL_RUN_NAMES_H_
#define MEMOPACK_JOURNAL_RUN_NAMES_H_

#include <string>
#include <string_view>
#include <vector>

#include "journal/undo_format.h"

namespace memopack {

// The run's names are the ones its undo journal records (journal/undo_format.h): the aside name of
// an older backup is chosen later, when the journal is written.
using RunNames = undo::UndoNames;

// `wanted` with each letter in the case of the letter at the same place of `model` (letters of
// `wanted` past the end of `model`, or facing a non-letter, keep their own case):
// SpelledLike("q5memo.dbt", "Q5MEMO.BAK") is "q5memo.bak".
std::string SpelledLike(std::string_view model, std::string_view wanted);

// Resolves every name of the run against one listing of `entries` (the directory's names).
// False when a name is found in two spellings; *refusal is then the line to show, naming both.
bool ResolveRunNames(const std::vector<std::string>& entries, RunNames* names,
                     std::string* refusal);

// The same against the data directory; a directory that cannot be listed is refused too.
bool ResolveRunNames(RunNames* names, std::string* refusal);

}  // namespace memopack

#endif  // MEMOPACK_JOURNAL_RUN_NAMES_H_
