// gentable.h: the one reader of the generators' tables.
//
// A table is a text file read a line at a time.  Blank lines and comment
// lines (whose first character other than a blank is '#') are skipped;
// every other line is a row, which keeps its line number.  A row's cells
// are its words, separated by blanks, or in a tab-separated table the text
// between tabs, where a cell "-" is empty.  In a table whose rows carry
// meanings (a module's export table), a word "--" ends the cells and the
// rest of the line is the row's meaning.
//
// A fault in a table ends the generator before it writes anything: it
// reports "<file>:<line>: <what>" and exits with status 1.
//
// Generated files name their table by name(): its path below the source
// tree, or below the build tree for a table another generator wrote, so
// that every checkout and build directory generates the same text.  The
// build gives the generators both roots (QUON_SOURCE_DIR, QUON_BINARY_DIR).
#pragma once

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace gentable {

enum class Cells {
  Words,             // separated by blanks
  WordsAndMeaning,   // the same, up to a word "--"; the rest is the meaning
  Tabs,              // separated by tabs; a cell "-" is empty
};

struct Row {
  int line = 0;                    // its line number in the file, from 1
  std::string text;                // the line without its surrounding blanks
  std::vector<std::string> cells;
  bool has_meaning = false;        // a "--" word ended the cells
  std::string meaning;             // the rest of the line after it, trimmed
};

// Reports a fault of the table at path (line 0: of the whole table) and
// ends the generator.
[[noreturn]] inline void fail(const std::string &path, int line, const std::string &what) {
  std::cerr << path;
  if (line > 0) std::cerr << ":" << line;
  std::cerr << ": " << what << "\n";
  std::exit(1);
}

inline std::string trim(const std::string &s) {
  auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  size_t a = 0, b = s.size();
  while (a < b && blank(s[a])) a++;
  while (b > a && blank(s[b - 1])) b--;
  return s.substr(a, b - a);
}

inline std::vector<std::string> words(const std::string &s) {
  std::istringstream in(s);
  std::vector<std::string> w;
  for (std::string x; in >> x;) w.push_back(x);
  return w;
}

// A cell that is a whole decimal integer, or nothing.
inline std::optional<long> integer(const std::string &cell) {
  try {
    size_t used;
    long v = std::stol(cell, &used);
    if (used == cell.size()) return v;
  } catch (...) {
  }
  return std::nullopt;
}

// The whole text of a file the generator copies.
inline std::string contents(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail(path, 0, "cannot read");
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// How generated files name the table at path.
inline std::string name(const std::string &path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path p = fs::weakly_canonical(path, ec);
  auto below = [&](const char *root) -> std::optional<std::string> {
    std::error_code e;
    fs::path r = fs::weakly_canonical(root, e);
    if (ec || e) return std::nullopt;
    fs::path rel = p.lexically_relative(r);
    if (rel.empty() || *rel.begin() == "..") return std::nullopt;
    return rel.generic_string();
  };
  // The build tree may lie inside the source tree: it is looked at first.
  if (auto rel = below(QUON_BINARY_DIR)) return *rel + " in the build tree";
  if (auto rel = below(QUON_SOURCE_DIR)) return *rel;
  return path;
}

struct Table {
  std::string path;
  std::vector<Row> rows;

  [[noreturn]] void fail(int line, const std::string &what) const { gentable::fail(path, line, what); }
  [[noreturn]] void fail(const Row &r, const std::string &what) const { fail(r.line, what); }
  std::string name() const { return gentable::name(path); }
};

inline Table read(const std::string &path, Cells cells = Cells::Words) {
  std::ifstream in(path);
  if (!in) fail(path, 0, "cannot read");
  Table t{path, {}};
  std::string line;
  for (int n = 1; std::getline(in, line); n++) {
    Row r;
    r.line = n;
    r.text = trim(line);
    if (r.text.empty() || r.text[0] == '#') continue;
    if (cells == Cells::Tabs) {
      std::istringstream ls(line);
      for (std::string c; std::getline(ls, c, '\t');) r.cells.push_back(c == "-" ? "" : c);
      if (!line.empty() && line.back() == '\t') r.cells.push_back("");
    } else {
      std::istringstream ls(line);
      for (std::string w; ls >> w;) {
        if (w == "--" && cells == Cells::WordsAndMeaning) {
          std::getline(ls, r.meaning);
          r.meaning = trim(r.meaning);
          r.has_meaning = true;
          break;
        }
        r.cells.push_back(w);
      }
    }
    t.rows.push_back(std::move(r));
  }
  return t;
}

}  // namespace gentable
