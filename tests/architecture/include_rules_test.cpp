// Every #include in the tree against the dependency table of
// docs/architecture.md: a module includes its own headers and the public
// headers of the modules in its row; programs, benchmarks, fuzz targets, the
// library example, the Python module (its own files beside it) and tests
// include public headers (and tests/support), a module's own tests also that
// module's own headers. A new edge between modules fails here.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// ZORBEL_SOURCE_DIR must be defined by the build. Paths start from it, so the tests do not depend
// on the working directory.
const fs::path kRoot = ZORBEL_SOURCE_DIR;

struct Rules {
  // Keys are the bare names under include/zorbel, without the "zorbel/" prefix.
  std::map<std::string, std::string> owner;              // public header -> module
  std::map<std::string, std::set<std::string>> may_use;  // module -> modules it may use
};

// Splits at commas and trims blanks and tabs. A lone "-" stands for an empty cell, so " - " gives
// no items and " a, b " gives "a" and "b".
std::vector<std::string> split_list(const std::string& cell) {
  std::vector<std::string> out;
  std::stringstream in(cell);
  for (std::string item; std::getline(in, item, ',');) {
    const auto b = item.find_first_not_of(" \t");
    const auto e = item.find_last_not_of(" \t");
    // This test must come before substr, which throws when it starts at npos.
    if (b == std::string::npos) continue;
    item = item.substr(b, e - b + 1);
    if (item != "-") out.push_back(item);
  }
  return out;
}

// The table "| module | public headers | may use |" of docs/architecture.md.
Rules read_rules() {
  Rules r;
  std::ifstream in(kRoot / "docs" / "architecture.md");
  bool in_table = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("| module | public headers | may use |", 0) == 0) {
      in_table = true;
      continue;
    }
    if (!in_table) continue;
    if (line.rfind("|---", 0) == 0) continue;
    // The first line without a leading bar ends the table, so later tables in the document are not
    // read.
    if (line.rfind("|", 0) != 0) break;
    std::vector<std::string> cells;
    // Dropping the leading bar makes cells[0] the module: "| a | b.hpp | - |" gives " a ", " b.hpp
    // " and " - ". The closing bar adds no fourth cell.
    std::stringstream row(line.substr(1));
    for (std::string c; std::getline(row, c, '|');) cells.push_back(c);
    if (cells.size() < 3) continue;
    const std::vector<std::string> name = split_list(cells[0]);
    if (name.size() != 1) continue;
    for (const std::string& h : split_list(cells[1])) r.owner[h] = name[0];
    for (const std::string& m : split_list(cells[2])) r.may_use[name[0]].insert(m);
    // Creates the entry even when the last cell is "-". Without it a module with no dependencies
    // would count as missing from the table.
    r.may_use[name[0]];
  }
  return r;
}

struct Include {
  std::string target;
  int line;
};

// Works line by line without preprocessing, so an include inside an inactive #if is collected too.
// Line numbers start at 1.
std::vector<Include> includes_of(const fs::path& file) {
  // The backslash keeps the closing parenthesis and quote from ending the raw string early; the
  // regex reads it as a plain quote.
  static const std::regex quoted(R"(^\s*#\s*include\s*"([^"]+)\")");
  // Only project headers are matched in angle brackets; system and library headers are never
  // checked.
  static const std::regex angled(R"(^\s*#\s*include\s*<(zorbel/[^>]+)>)");
  std::vector<Include> out;
  std::ifstream in(file);
  int n = 0;
  for (std::string line; std::getline(in, line);) {
    ++n;
    std::smatch m;
    if (std::regex_search(line, m, quoted) || std::regex_search(line, m, angled)) out.push_back({m[1], n});
  }
  return out;
}

bool is_source(const fs::path& p) { return p.extension() == ".cpp" || p.extension() == ".hpp"; }

std::vector<fs::path> sources_under(const fs::path& dir) {
  std::vector<fs::path> out;
  // The recursive iterator would throw on a missing folder; here it simply yields no files.
  if (!fs::exists(dir)) return out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file() && is_source(e.path())) out.push_back(e.path());
  return out;
}

std::string rel(const fs::path& p) { return fs::relative(p, kRoot).string(); }

class IncludeRules : public ::testing::Test {
 protected:
  void SetUp() override {
    rules = read_rules();
    // A fatal failure in SetUp keeps the test body from running, so an unreadable table gives one
    // message instead of one for each include.
    ASSERT_FALSE(rules.may_use.empty()) << "no dependency table in docs/architecture.md";
  }

  // Module `user` (or a program when empty) including public header `h`.
  std::string public_fault(const std::string& user, const std::string& h) {
    const auto it = rules.owner.find(h);
    if (it == rules.owner.end()) return "zorbel/" + h + " belongs to no module of the table";
    // With an empty user, any header listed in the table passes.
    if (user.empty() || it->second == user) return "";
    // A user without a row gets an empty set here, so another module's header is a fault.
    if (rules.may_use[user].count(it->second) == 0) return user + " may not use " + it->second + " (zorbel/" + h + ")";
    return "";
  }

  // One file's includes. `module`: the module whose code it is, or "" for a
  // program, benchmark, fuzz target or test; `own_module`: a module whose own
  // headers a test folder may include.
  void check(const fs::path& file, const std::string& module, const std::string& own_module, bool support_ok,
             const std::vector<fs::path>& extra_dirs = {}) {
    for (const Include& inc : includes_of(file)) {
      const std::string where = rel(file) + ":" + std::to_string(inc.line) + ": \"" + inc.target + "\"";
      if (inc.target.rfind("zorbel/", 0) == 0) {
        // Seven characters are "zorbel/": "zorbel/sim.hpp" is looked up as "sim.hpp".
        const std::string fault = public_fault(module, inc.target.substr(7));
        EXPECT_TRUE(fault.empty()) << where << ": " << fault;
        continue;
      }
      if (support_ok && inc.target.rfind("support/", 0) == 0 && fs::exists(kRoot / "tests" / inc.target)) continue;
      // Only a bare file name may be found in the folders below. A target with a slash, such as
      // "../x/y.hpp", falls through to the failure even if the file exists.
      if (inc.target.find('/') == std::string::npos) {
        if (fs::exists(file.parent_path() / inc.target)) continue;
        if (!own_module.empty() && fs::exists(kRoot / "src" / own_module / inc.target)) continue;
        bool found = false;
        for (const fs::path& d : extra_dirs) found = found || fs::exists(d / inc.target);
        if (found) continue;
      }
      ADD_FAILURE() << where << ": not a public header, not beside the file, and not allowed here";
    }
  }

  Rules rules;
};

TEST_F(IncludeRules, EveryModuleUsesOnlyTheModulesInItsRow) {
  int files = 0;
  for (const auto& e : fs::directory_iterator(kRoot / "src")) {
    // Skips files directly in src; main.cpp is checked with the programs instead.
    if (!e.is_directory()) continue;
    const std::string module = e.path().filename().string();
    EXPECT_TRUE(rules.may_use.count(module)) << "src/" << module << " is not in the table";
    for (const fs::path& f : sources_under(e.path())) {
      check(f, module, "", false);
      ++files;
    }
  }
  // Guards against a walk that finds almost nothing and would pass without checking much.
  EXPECT_GT(files, 50);
}

TEST_F(IncludeRules, PublicHeadersFollowTheirModulesRow) {
  for (const auto& e : fs::directory_iterator(kRoot / "include" / "zorbel")) {
    const std::string h = e.path().filename().string();
    const auto it = rules.owner.find(h);
    if (it == rules.owner.end()) {
      ADD_FAILURE() << "include/zorbel/" << h << " belongs to no module of the table";
      continue;
    }
    check(e.path(), it->second, "", false);
  }
}

TEST_F(IncludeRules, ProgramsBenchmarksAndFuzzTargetsUsePublicHeaders) {
  check(kRoot / "src" / "main.cpp", "", "", false);
  for (const char* dir : {"tools", "bench", "fuzz", "examples", "python"})
    for (const fs::path& f : sources_under(kRoot / dir)) check(f, "", "", true);
}

TEST_F(IncludeRules, TestsUsePublicHeadersAndTheirOwnModulesHeaders) {
  for (const auto& e : fs::directory_iterator(kRoot / "tests")) {
    if (!e.is_directory()) continue;
    const std::string folder = e.path().filename().string();
    // The folder's name decides: if it is also a module in the table, its tests may include
    // headers from src under that name. The module passed to check stays empty, so public headers
    // are not limited to that module's row.
    const std::string own = rules.may_use.count(folder) ? folder : "";
    // The replay suite runs the fuzz targets' bodies.
    const std::vector<fs::path> extra = folder == "fuzzregress" ? std::vector<fs::path>{kRoot / "fuzz"} : std::vector<fs::path>{};
    for (const fs::path& f : sources_under(e.path())) check(f, "", own, true, extra);
  }
}

}  // namespace
