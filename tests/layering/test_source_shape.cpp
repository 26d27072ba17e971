// The shape rules of app/, read from the sources: a file holds one thing (none grows past 900
// lines), and a class's public members have real names (a leading underscore marks what is
// private to it).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "sample_tree.h"

namespace fs = std::filesystem;

namespace {

// A file fails only past this count: 900 lines pass and 901 do not, with comment lines included.
constexpr int kMaxLines = 900;

// Walks every .h and .cpp below root and returns one text per fault, or an empty list when the
// tree keeps both rules. Headers are scanned line by line with a running brace depth and a stack
// of open class bodies.
std::vector<std::string> shapeFaults(const fs::path& root) {
  // Matches a whole trimmed line that opens a class or struct, with the brace optional; group 1
  // sets the default access. "class Foo;" fails, since only a brace may follow the head.
  static const std::regex classHead(R"(^(?:template\s*<.*>\s*)?(class|struct)\s+\w+(?:\s+final)?\s*(?::[^{;]*)?\{?\s*$)");
  static const std::regex access(R"(^(public|private|protected)\s*:)");
  // A declaration whose name starts with an underscore: "void _load();", "int _x = 0;".
  static const std::regex declaration(
      R"(^(?:static\s+|virtual\s+|explicit\s+|inline\s+|constexpr\s+)*[\w:<>,\s\*&]*?[\w>\*&]\s*[\*&]?\s*(?:^|[^\w])(_[a-z]\w*)\s*(\(|;|=|\{|\[))");
  // depth is the brace depth outside the body, so its members sit at depth + 1; isPublic starts
  // true only for a struct.
  struct Scope {
    int depth;
    bool isPublic;
  };
  std::vector<std::string> faults;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const fs::path& file = entry.path();
    const std::string ext = file.extension().string();
    if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
    const std::string name = fs::relative(file, root).generic_string();
    std::ifstream in(file);
    std::string text;
    int line = 0;
    int depth = 0;
    std::vector<Scope> scopes;
    std::string pendingKind;
    while (std::getline(in, text)) {
      ++line;
      const auto first = text.find_first_not_of(" \t\r");
      // The anchored patterns need the line trimmed at both ends; braces are still counted on the
      // raw line below.
      const std::string s = first == std::string::npos ? std::string() : text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
      // A whole-line comment counts toward the length but is neither matched nor brace-counted.
      if (s.rfind("//", 0) == 0) continue;
      std::smatch m;
      if (ext == ".h") {
        if ((s.rfind("class", 0) == 0 || s.rfind("struct", 0) == 0 || s.rfind("template", 0) == 0) &&
            std::regex_match(s, m, classHead))
          pendingKind = m[1].str();
        if (std::regex_search(s, m, access) && !scopes.empty()) {
          scopes.back().isPublic = m[1].str() == "public";
        } else if (!scopes.empty() && scopes.back().isPublic && depth == scopes.back().depth + 1 &&
                   s.rfind("return", 0) != 0 && std::regex_search(s, m, declaration)) {
          // Only lines directly in a public body are checked, since function bodies sit deeper.
          // "Plain() : _x(1) {}" does not match, because the pattern cannot pass the "(" after a
          // name.
          faults.push_back(name + ":" + std::to_string(line) + ": " + m[1].str() + " (public member named as private)");
        }
      }
      for (const char c : text) {
        if (c == '{') {
          if (!pendingKind.empty()) {
            // For the sample "class Page : public QWidget {" the scope is {0, false} and depth
            // becomes 1; after " public:", "OwnedTask<> _load();" at depth 1 is reported.
            scopes.push_back({depth, pendingKind == "struct"});
            pendingKind.clear();
          }
          ++depth;
        } else if (c == '}') {
          --depth;
          // The closing brace of "struct Row" brings depth back to 1, which closes Row and leaves
          // Page open.
          if (!scopes.empty() && depth == scopes.back().depth) scopes.pop_back();
        }
      }
      // A head followed by ';' with no '{' has no body, so it must not claim a later brace.
      if (!pendingKind.empty() && s.find(';') != std::string::npos && s.find('{') == std::string::npos)
        pendingKind.clear();
    }
    if (line > kMaxLines)
      faults.push_back(name + ": " + std::to_string(line) + " lines (over " + std::to_string(kMaxLines) + ")");
  }
  return faults;
}

}  // namespace

TEST(SourceShape, TheApplicationKeepsItsShapeRules) {
  const fs::path app = fs::path(MIREVALE_SOURCE_DIR) / "app";
  // A wrong source folder fails here instead of in the directory walk.
  ASSERT_TRUE(fs::exists(app / "base")) << app;
  const auto found = shapeFaults(app);
  std::string all;
  for (const auto& line : found) all += line + "\n";
  EXPECT_TRUE(found.empty()) << all;
}

// The checker itself, on a small tree with one fault of each kind beside what it must let pass.
TEST(SourceShape, EachFaultIsNamedAndPrivateNamesPass) {
  const SampleTree tree("mirevale-shape");
  tree.write("tools/page.h",
        "class Page : public QWidget {\n"
        "  Q_OBJECT\n"
        " public:\n"
        "  const QString& name() const { return _name; }\n"
        "  OwnedTask<> _load();\n"
        "  struct Row {\n"
        "    int _index = 0;\n"
        "  };\n"
        " private:\n"
        "  void _render();\n"
        "  QString _name;\n"
        "};\n"
        "struct Plain {\n"
        "  Plain() : _x(1) {}\n"
        "  bool await_ready() const;\n"
        "  int _x;\n"
        "};\n");
  std::string longFile;
  // 901 lines, one over the limit.
  for (int i = 0; i < kMaxLines + 1; ++i) longFile += "int a" + std::to_string(i) + " = 0;\n";
  tree.write("study/long.cpp", longFile);
  tree.write("study/short.cpp", "int a = 0;\n");
  const auto found = shapeFaults(tree.root());
  const std::set<std::string> got(found.begin(), found.end());
  // _render and _name are private, name() and Plain() do not match, and Row's _index counts
  // because a struct's members start public; sets ignore the walk's order.
  const std::set<std::string> expected = {
      "tools/page.h:5: _load (public member named as private)",
      "tools/page.h:7: _index (public member named as private)",
      "tools/page.h:16: _x (public member named as private)",
      "study/long.cpp: 901 lines (over 900)",
  };
  EXPECT_EQ(got, expected);
}
