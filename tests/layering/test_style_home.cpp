// Visual constants have one home, app/ui/style.h: no colour literal (#RRGGBB, rgb()/rgba() in a
// sheet, a QColor of fixed channels, a named Qt colour) and no icon glyph code point (the Private
// Use Area of the icon font) anywhere else in app/. Read from the sources, like the include rules.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path kAppDir = fs::path(MIREVALE_SOURCE_DIR) / "app";

// The home itself.
const std::set<std::string> kHome = {"ui/style.h", "ui/style.cpp"};

// Files that still hold literals while their folder is being rebuilt; each entry is removed when
// its file takes the names of ui/style.h (the test fails once an entry is no longer needed).
const std::set<std::string> kPending = {};

struct Rule {
  const char* what;
  std::regex pattern;
};

const std::vector<Rule>& rules() {
  static const std::vector<Rule> list = {
      {"a #RRGGBB colour", std::regex(R"(#[0-9A-Fa-f]{6}\b)")},
      {"an rgb()/rgba() colour", std::regex(R"(rgba?\(\s*[0-9])")},
      {"a QColor of fixed channels", std::regex(R"(QColor\s*[({]\s*(0x|[0-9]))")},
      {"a QColor member of fixed channels", std::regex(R"(QColor\s+\w+\s*[({]\s*(0x|[0-9]))")},
      {"a named Qt colour",
       std::regex(R"(Qt::(white|black|red|green|blue|cyan|magenta|yellow|gray|darkGray|lightGray|)"
                  R"(darkRed|darkGreen|darkBlue|darkCyan|darkMagenta|darkYellow)\b)")},
      {"an icon glyph code point", std::regex(R"(0x([Ee][0-9A-Fa-f]{3}|[Ff][0-8][0-9A-Fa-f]{2})\b)")},
      {"an icon glyph escape", std::regex(R"(\\u([Ee][0-9A-Fa-f]{3}|[Ff][0-8][0-9A-Fa-f]{2}))")},
  };
  return list;
}

// Every literal in `file`, as "file:line: what".
std::vector<std::string> literalsIn(const fs::path& file, const std::string& name) {
  std::vector<std::string> found;
  std::ifstream in(file);
  std::string text;
  int line = 0;
  while (std::getline(in, text)) {
    ++line;
    for (const Rule& rule : rules())
      if (std::regex_search(text, rule.pattern))
        found.push_back(name + ":" + std::to_string(line) + ": " + rule.what);
  }
  return found;
}

TEST(StyleHome, NoColourOrGlyphLiteralOutsideTheStyleModule) {
  std::vector<std::string> found;
  std::set<std::string> pendingWithLiterals;
  for (const auto& entry : fs::recursive_directory_iterator(kAppDir)) {
    const auto ext = entry.path().extension();
    if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
    const std::string name = fs::relative(entry.path(), kAppDir).generic_string();
    if (kHome.count(name)) continue;
    const std::vector<std::string> literals = literalsIn(entry.path(), name);
    if (kPending.count(name)) {
      if (!literals.empty()) pendingWithLiterals.insert(name);
      continue;
    }
    found.insert(found.end(), literals.begin(), literals.end());
  }
  std::string report;
  for (const std::string& f : found) report += f + "\n";
  EXPECT_TRUE(found.empty()) << "take these from ui/style.h:\n" << report;
  for (const std::string& name : kPending)
    EXPECT_TRUE(pendingWithLiterals.count(name))
        << name << " holds no literal any more: remove it from kPending";
}

TEST(StyleHome, TheRulesCatchWhatTheyName) {
  const std::vector<std::string> bad = {
      "setStyleSheet(\"color: #2F80ED;\");", "\"background: rgba(0, 0, 0, 20)\"",
      "QColor(0x2F, 0x80, 0xED)", "QColor _background{0x31, 0x30, 0x33};", "painter.setPen(Qt::white);",
      "iconButton(0xE5C4, tip)", "content.icon = 0xF06C;"};
  for (const std::string& line : bad) {
    bool caught = false;
    for (const Rule& rule : rules()) caught = caught || std::regex_search(line, rule.pattern);
    EXPECT_TRUE(caught) << line;
  }
  const std::vector<std::string> fine = {
      "#include \"ui/style.h\"", "QColor()", "pixmap.fill(Qt::transparent);",
      "case 0xFEFF:", "(c >= 0xF900 && c <= 0xFAFF)", "QStringLiteral(\"#library-app-bar\")"};
  for (const std::string& line : fine) {
    for (const Rule& rule : rules()) EXPECT_FALSE(std::regex_search(line, rule.pattern)) << line;
  }
}

}  // namespace
