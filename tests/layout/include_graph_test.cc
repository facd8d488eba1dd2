// The include graph of src/: each folder is a room, and README's layout table says which rooms
// each room may include. The test reads every `#include "room/file.h"` line of src/ and fails on
// an arrow the table does not allow, on a cycle between rooms, and on a cycle between the units
// (a header and its .cc file) of one room.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace memopack {
namespace {

namespace fs = std::filesystem;

const fs::path kSourceDir = fs::path(MEMOPACK_SOURCE_DIR) / "src";
const fs::path kReadme = fs::path(MEMOPACK_SOURCE_DIR) / "README.md";

// A unit: a room and a file name without its extension ("pass", "pack_memos").
struct Unit {
  std::string room;
  std::string stem;
  auto operator<=>(const Unit&) const = default;
};

std::string Name(const Unit& unit) { return unit.room + "/" + unit.stem; }

struct Include {
  Unit from;
  Unit to;
  std::string where;  // "src/pass/close_out.cc:7"
};

using Graph = std::map<std::string, std::set<std::string>>;

// Every quoted include of src/ that names a file of a room.
std::vector<Include> ReadIncludes(const std::set<std::string>& rooms) {
  static const std::regex kLine(R"re(^\s*#\s*include\s+"([a-z_0-9]+)/([A-Za-z_0-9]+)\.h")re");
  std::vector<Include> includes;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(kSourceDir)) {
    const fs::path& path = entry.path();
    if (!entry.is_regular_file() || (path.extension() != ".h" && path.extension() != ".cc")) {
      continue;
    }
    const Unit from{path.parent_path().filename().string(), path.stem().string()};
    std::ifstream in(path);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      std::smatch match;
      if (!std::regex_search(line, match, kLine) || rooms.count(match[1].str()) == 0) continue;
      includes.push_back({from, {match[1].str(), match[2].str()},
                          "src/" + from.room + "/" + path.filename().string() + ":" +
                              std::to_string(number)});
    }
  }
  return includes;
}

// README's table of rooms: a row "| `room` | `other`, `another` |" under the header row that
// names "May include"; a room that may include nothing has "nothing" there.
Graph ReadAllowedArrows() {
  std::ifstream in(kReadme);
  std::string line;
  bool in_table = false;
  Graph allowed;
  static const std::regex kName("`([a-z_0-9]+)`");
  while (std::getline(in, line)) {
    if (!in_table) {
      in_table = line.rfind("| Room", 0) == 0 && line.find("May include") != std::string::npos;
      continue;
    }
    if (line.rfind("|", 0) != 0) break;
    if (line.rfind("|---", 0) == 0) continue;
    const size_t second = line.find('|', 1);
    if (second == std::string::npos) continue;
    std::smatch room;
    const std::string first_cell = line.substr(1, second - 1);
    if (!std::regex_search(first_cell, room, kName)) continue;
    std::set<std::string>& targets = allowed[room[1].str()];
    const std::string rest = line.substr(second + 1);
    for (std::sregex_iterator it(rest.begin(), rest.end(), kName), end; it != end; ++it) {
      targets.insert((*it)[1].str());
    }
  }
  return allowed;
}

// One cycle of the graph as "a -> b -> a", or empty when there is none.
std::string FindCycle(const Graph& graph) {
  std::map<std::string, int> state;  // 0 unseen, 1 on the path, 2 done
  std::vector<std::string> path;
  std::string cycle;
  const std::function<bool(const std::string&)> visit = [&](const std::string& node) {
    state[node] = 1;
    path.push_back(node);
    const auto edges = graph.find(node);
    if (edges != graph.end()) {
      for (const std::string& next : edges->second) {
        if (state[next] == 1) {
          const auto start = std::find(path.begin(), path.end(), next);
          for (auto it = start; it != path.end(); ++it) cycle += *it + " -> ";
          cycle += next;
          return true;
        }
        if (state[next] == 0 && visit(next)) return true;
      }
    }
    path.pop_back();
    state[node] = 2;
    return false;
  };
  for (const auto& [node, edges] : graph) {
    if (state[node] == 0 && visit(node)) return cycle;
  }
  return "";
}

std::set<std::string> SourceRooms() {
  std::set<std::string> rooms;
  for (const fs::directory_entry& entry : fs::directory_iterator(kSourceDir)) {
    if (entry.is_directory()) rooms.insert(entry.path().filename().string());
  }
  return rooms;
}

TEST(IncludeGraphTest, ReadmeNamesEveryRoomOfTheSources) {
  const Graph allowed = ReadAllowedArrows();
  const std::set<std::string> rooms = SourceRooms();
  ASSERT_FALSE(rooms.empty()) << kSourceDir;
  for (const std::string& room : rooms) {
    EXPECT_EQ(allowed.count(room), 1u) << "README's layout table has no row for " << room;
  }
  for (const auto& [room, targets] : allowed) {
    EXPECT_EQ(rooms.count(room), 1u) << "README names a room src/ does not have: " << room;
    for (const std::string& target : targets) {
      EXPECT_TRUE(rooms.count(target) == 1 || target == "nothing")
          << room << " may include " << target << ", which is not a room";
    }
  }
}

TEST(IncludeGraphTest, EveryArrowBetweenRoomsIsAllowed) {
  const Graph allowed = ReadAllowedArrows();
  for (const Include& include : ReadIncludes(SourceRooms())) {
    if (include.from.room == include.to.room) continue;
    const auto targets = allowed.find(include.from.room);
    const bool ok = targets != allowed.end() && targets->second.count(include.to.room) == 1;
    EXPECT_TRUE(ok) << include.where << ": " << include.from.room << " may not include "
                    << Name(include.to);
  }
}

TEST(IncludeGraphTest, NoCycleBetweenRooms) {
  Graph rooms;
  for (const Include& include : ReadIncludes(SourceRooms())) {
    if (include.from.room != include.to.room) rooms[include.from.room].insert(include.to.room);
  }
  EXPECT_EQ(FindCycle(rooms), "");
  EXPECT_EQ(FindCycle(ReadAllowedArrows()), "") << "README's layout table itself has a cycle";
}

// Rooms whose files still include each other in a ring: the terminal and the signals of the
// platform (a stop signal puts the terminal back, the terminal waits for signals), the console and
// its kit, the memo handle and the memo file's transfers. Every other room is checked.
const std::set<std::string> kRoomsWithFileRings = {"console", "memo", "platform"};

TEST(IncludeGraphTest, NoCycleBetweenTheFilesOfARoom) {
  std::map<std::string, Graph> by_room;
  for (const Include& include : ReadIncludes(SourceRooms())) {
    if (include.from.room != include.to.room || include.from == include.to) continue;
    if (kRoomsWithFileRings.count(include.from.room) == 1) continue;
    by_room[include.from.room][Name(include.from)].insert(Name(include.to));
  }
  for (const auto& [room, graph] : by_room) {
    EXPECT_EQ(FindCycle(graph), "") << "in src/" << room;
  }
}

// The rooms of the packer itself, each with the header whose opening comment says what lives in
// the room. Each holds at most kMaxPackerRoomFiles source files (headers and .cc files).
const std::map<std::string, std::string> kPackerRooms = {{"cli", "startup.h"},
                                                         {"pass", "pack_memos.h"},
                                                         {"check", "check_command.h"},
                                                         {"walk", "pass_state.h"},
                                                         {"screen", "messages.h"}};
constexpr int kMaxPackerRoomFiles = 15;

TEST(IncludeGraphTest, EachRoomOfThePackerIsSmallAndSaysWhatLivesInIt) {
  for (const auto& [room, header] : kPackerRooms) {
    SCOPED_TRACE(room);
    const fs::path dir = kSourceDir / room;
    ASSERT_TRUE(fs::is_directory(dir));
    int files = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
      const fs::path& path = entry.path();
      if (path.extension() == ".h" || path.extension() == ".cc") ++files;
    }
    EXPECT_LE(files, kMaxPackerRoomFiles);
    std::ifstream in(dir / header);
    std::string first;
    ASSERT_TRUE(std::getline(in, first)) << header;
    EXPECT_EQ(first.rfind("// The " + room + " room (src/" + room + "/): ", 0), 0u) << first;
  }
}

// The checks above can fail: a made-up graph with a cycle is found to have one.
TEST(IncludeGraphTest, FindsACycle) {
  EXPECT_EQ(FindCycle({{"a", {"b"}}, {"b", {"c"}}, {"c", {"a"}}}), "a -> b -> c -> a");
  EXPECT_EQ(FindCycle({{"a", {"b", "c"}}, {"b", {"c"}}, {"c", {}}}), "");
}

}  // namespace
}  // namespace memopack
