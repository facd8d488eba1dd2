// Writes the manual page: the template with the version and the code table filled in. With
// --readme-table, writes the table as README shows it instead.
//
//   memopack-man TEMPLATE OUTPUT
//   memopack-man --readme-table
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "cli/arguments.h"
#include "screen/code_table.h"

namespace {

void Replace(std::string& text, const std::string& placeholder, const std::string& value) {
  for (size_t at = text.find(placeholder); at != std::string::npos;
       at = text.find(placeholder, at + value.size())) {
    text.replace(at, placeholder.size(), value);
  }
}

// "1.0.0" from the version line "memopack 1.0.0\n".
std::string Version() {
  std::string line(memopack::kVersionText);
  line = line.substr(line.find(' ') + 1);
  while (!line.empty() && line.back() == '\n') line.pop_back();
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--readme-table") {
    std::cout << memopack::CodeTableMarkdown();
    return 0;
  }
  if (argc != 3) {
    std::cerr << "usage: memopack-man TEMPLATE OUTPUT | --readme-table\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  if (!in) {
    std::cerr << "memopack-man: cannot read " << argv[1] << "\n";
    return 1;
  }
  std::string page = text.str();
  Replace(page, "@VERSION@", Version());
  std::string exit_codes = memopack::CodeTableRoff(memopack::CodeKind::kExit);
  std::string box_codes = memopack::CodeTableRoff(memopack::CodeKind::kBox);
  exit_codes.pop_back();  // the placeholder's own line ends it
  box_codes.pop_back();
  Replace(page, "@EXIT_CODES@", exit_codes);
  Replace(page, "@BOX_CODES@", box_codes);
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out << page;
  if (!out) {
    std::cerr << "memopack-man: cannot write " << argv[2] << "\n";
    return 1;
  }
  return 0;
}
