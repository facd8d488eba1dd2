#include "platform/dos_names.h"

#include <algorithm>

namespace memopack::platform {

namespace {

struct SplitName {
  std::string_view directory;  // with its trailing slash, empty for the current directory
  std::string_view entry;
};

SplitName Split(std::string_view name) {
  // For "db/Q5MEMO.DBF" the parts are "db/" and "Q5MEMO.DBF"; the kept slash lets Resolve rebuild
  // a path by plain joining.
  const size_t slash = name.rfind('/');
  if (slash == std::string_view::npos) return {{}, name};
  return {name.substr(0, slash + 1), name.substr(slash + 1)};
}

std::string_view ListName(std::string_view directory) {
  return directory.empty() ? std::string_view(".") : directory;
}

// Changes A-Z only, whatever the locale; bytes outside ASCII must match exactly.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The entries of `names` equal to `entry` ignoring case; `exact` tells whether one is spelled
// exactly so.
std::vector<std::string> Spellings(const std::vector<std::string>& names, std::string_view entry,
                                   bool* exact) {
  std::vector<std::string> matches;
  *exact = false;
  for (const std::string& name : names) {
    if (name == entry) *exact = true;
    if (SameNameIgnoringCase(name, entry)) matches.push_back(name);
  }
  return matches;
}

}  // namespace

Error DosNameFileSystem::Resolve(std::string_view name, std::string* resolved, bool* found) {
  *resolved = std::string(name);
  *found = false;
  const SplitName split = Split(name);
  if (split.entry.empty()) return kOk;
  std::vector<std::string> names;
  if (base().ListDirectory(ListName(split.directory), &names) != kOk) return kOk;
  bool exact = false;
  const std::vector<std::string> matches = Spellings(names, split.entry, &exact);
  *found = !matches.empty();
  if (exact || matches.empty()) return kOk;
  if (matches.size() > 1) return kAccessDenied;
  *resolved = std::string(split.directory) + matches.front();
  return kOk;
}

Error DosNameFileSystem::Create(std::string_view name, std::unique_ptr<File>* file) {
  std::string resolved;
  bool found = false;
  if (Error error = Resolve(name, &resolved, &found); error != kOk) return error;
  return base().Create(resolved, file);
}

Error DosNameFileSystem::Open(std::string_view name, std::unique_ptr<File>* file) {
  std::string resolved;
  bool found = false;
  if (Error error = Resolve(name, &resolved, &found); error != kOk) return error;
  return base().Open(resolved, file);
}

Error DosNameFileSystem::OpenReadOnly(std::string_view name, std::unique_ptr<File>* file) {
  std::string resolved;
  bool found = false;
  if (Error error = Resolve(name, &resolved, &found); error != kOk) return error;
  return base().OpenReadOnly(resolved, file);
}

Error DosNameFileSystem::OpenOwn(std::string_view name, std::unique_ptr<File>* file) {
  std::string resolved;
  bool found = false;
  if (Error error = Resolve(name, &resolved, &found); error != kOk) return error;
  return base().OpenOwn(resolved, file);
}

Error DosNameFileSystem::OpenOwnReadOnly(std::string_view name, std::unique_ptr<File>* file) {
  std::string resolved;
  bool found = false;
  if (Error error = Resolve(name, &resolved, &found); error != kOk) return error;
  return base().OpenOwnReadOnly(resolved, file);
}

Error DosNameFileSystem::Rename(std::string_view from, std::string_view to) {
  std::string old_name;
  bool found = false;
  if (Error error = Resolve(from, &old_name, &found); error != kOk) return error;
  const SplitName target = Split(to);
  std::vector<std::string> names;
  if (found && !target.entry.empty() &&
      base().ListDirectory(ListName(target.directory), &names) == kOk) {
    const SplitName source = Split(old_name);
    const bool same_directory = source.directory == target.directory;
    bool exact = false;
    for (const std::string& taken : Spellings(names, target.entry, &exact)) {
      const bool is_source = same_directory && taken == source.entry;
      if (!is_source || taken == target.entry) return kAccessDenied;
    }
  }
  return base().Rename(old_name, to);
}

Error DosNameFileSystem::Remove(std::string_view name) {
  std::string resolved;
  bool found = false;
  if (Error error = Resolve(name, &resolved, &found); error != kOk) return error;
  return base().Remove(resolved);
}

Error DosNameFileSystem::MarkShareable(std::string_view name) {
  std::string resolved;
  bool found = false;
  if (Error error = Resolve(name, &resolved, &found); error != kOk) return error;
  return base().MarkShareable(resolved);
}

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  const auto same = [](char x, char y) { return Lower(x) == Lower(y); };
  // The sizes are compared first because std::equal reads as many characters of b as a has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), same);
}

}  // namespace memopack::platform
