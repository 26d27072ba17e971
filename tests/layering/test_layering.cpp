// The include rules that keep the application's folders apart, checked from the sources:
// the base includes nothing else of the application, records and services include no widget
// header, and a feature uses another only through headers that are not private (`_p.h`).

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

const fs::path kAppDir = fs::path(MIREVALE_SOURCE_DIR) / "app";
const fs::path kWidgetsDir = fs::path(MIREVALE_QT_WIDGETS_INCLUDE_DIR);

// `name` is the text between the delimiters, `angled` is true for `<...>`, and `line` counts from
// 1.
struct Include {
  std::string name;
  bool angled = false;
  int line = 0;
};

std::vector<Include> includesOf(const fs::path &file) {
  // Group 1 is the opening delimiter and group 2 the name. For example, `  #  include "a/b.h"`
  // gives "a/b.h", not angled. A line whose first non-space character is not '#' (such as a `//`
  // comment) does not match, nor does an include of a macro.
  static const std::regex pattern(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
  std::vector<Include> result;
  std::ifstream in(file);
  std::string text;
  int line = 0;
  while (std::getline(in, text)) {
    ++line;
    std::smatch m;
    if (std::regex_search(text, m, pattern))
      result.push_back({m[2].str(), m[1].str() == "<", line});
  }
  return result;
}

// "library/screens/x.h" -> feature "library", screen part.
struct Place {
  std::string feature;
  bool screens = false;
};

// The first path component is the feature, and `screens` is set if any component is exactly
// "screens". An empty path gives an empty feature.
Place placeOf(const fs::path &relative) {
  Place place;
  auto it = relative.begin();
  if (it == relative.end())
    return place;
  place.feature = it->string();
  for (const auto &part : relative)
    if (part == "screens")
      place.screens = true;
  return place;
}

// The UI kit and the shell are screens through and through.
bool isUi(const Place &place) {
  // A file is treated as UI if it lies under any `screens` folder or under the `ui` or `shell`
  // feature.
  return place.screens || place.feature == "ui" || place.feature == "shell";
}

bool isWidgetHeader(const Include &include) {
  if (!include.angled)
    return false;
  std::string name = include.name;
  // `rfind(..., 0) == 0` is a starts-with test.
  if (name.rfind("QtWidgets/", 0) == 0)
    return true;
  // A bare angled name counts as a widget header only if the Qt Widgets include folder has a file
  // of that name. So `<QLabel>` is flagged and `<QString>` is not.
  return name.find('/') == std::string::npos && fs::exists(kWidgetsDir / name);
}

// Every violation found in the tree, as "file:line: include <why>".
std::vector<std::string> violations(const fs::path &root) {
  std::vector<std::string> found;
  // Only regular `.h` and `.cpp` files are scanned, at any depth.
  for (const auto &entry : fs::recursive_directory_iterator(root)) {
    const auto ext = entry.path().extension();
    if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp"))
      continue;
    const fs::path relative = entry.path().lexically_relative(root);
    // Only the root's own `main.cpp` is exempt from every rule.
    if (relative == "main.cpp")
      continue;
    const Place from = placeOf(relative);
    for (const Include &include : includesOf(entry.path())) {
      const std::string where = relative.string() + ":" + std::to_string(include.line) + ": " +
                                include.name;
      if (isWidgetHeader(include)) {
        if (!isUi(from))
          found.push_back(where + " (widget header in a record or service)");
        // A widget header is judged only by the UI rule and never also by the feature rules below.
        continue;
      }
      // Only quoted includes that resolve from the tree's root take part. Angled ones, and quoted
      // names that do not exist under the root, are skipped.
      if (include.angled || !fs::exists(root / include.name))
        continue;
      // Normalizing collapses parts like `./` before the feature is read from the first component.
      const fs::path target = fs::path(include.name).lexically_normal();
      const Place to = placeOf(target);
      // The chain stops at the first matching rule, so each include is reported with at most one
      // reason.
      if (from.feature == "base" && to.feature != "base")
        found.push_back(where + " (the base includes the application)");
      else if (!isUi(from) && isUi(to))
        found.push_back(where + " (screen header in a record or service)");
      else if (to.feature != from.feature && target.stem().string().ends_with("_p"))
        found.push_back(where + " (private header of another feature)");
    }
  }
  return found;
}

}  // namespace

TEST(Layering, TheApplicationKeepsItsIncludeRules) {
  ASSERT_TRUE(fs::exists(kAppDir / "base")) << kAppDir;
  // Both folders are checked first, so a wrong configured path fails loudly instead of making the
  // scan find nothing.
  ASSERT_TRUE(fs::exists(kWidgetsDir / "QWidget")) << kWidgetsDir;
  const auto found = violations(kAppDir);
  std::string all;
  for (const auto &line : found)
    all += line + "\n";
  // Every violation is listed, one per line, in the failure message.
  EXPECT_TRUE(found.empty()) << all;
}

// The checker itself, on a small tree with one fault of each kind.
TEST(Layering, EachKindOfViolationIsNamed) {
  // The folder name ends with the process id, and any leftover tree of that name is removed first.
  const SampleTree tree("mirevale-layering");
  tree.write("base/json.h", "#include \"library/local_media.h\"\n");
  tree.write("library/local_media.h", "#include <QLabel>\n#include <QString>\n");
  tree.write("library/local_media_store.cpp",
        "#include \"library/local_media.h\"\n#include \"library/screens/page.h\"\n");
  tree.write("library/screens/page.h", "#include <QWidget>\n#include \"library/screens/rows_p.h\"\n");
  // The private header is written, though empty, because quoted includes count only when their
  // target exists in the tree.
  tree.write("library/screens/rows_p.h", "");
  tree.write("study/screens/study_page.cpp",
        "#include <QtWidgets/QLabel>\n#include \"library/screens/rows_p.h\"\n#include \"library/local_media.h\"\n");
  const auto found = violations(tree.root());
  const std::set<std::string> got(found.begin(), found.end());
  // Exactly one line is expected per kind. `<QWidget>` and `<QtWidgets/QLabel>` in screen files,
  // `<QString>`, a same-feature include, and `study_page` using the public `local_media.h` are all
  // allowed.
  const std::set<std::string> expected = {
      "base/json.h:1: library/local_media.h (the base includes the application)",
      "library/local_media.h:1: QLabel (widget header in a record or service)",
      "library/local_media_store.cpp:2: library/screens/page.h (screen header in a record or service)",
      "study/screens/study_page.cpp:2: library/screens/rows_p.h (private header of another feature)",
  };
  EXPECT_EQ(got, expected);
}
