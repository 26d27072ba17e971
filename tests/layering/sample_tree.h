#pragma once

// A small source tree in a temporary folder, for the checkers' own tests: files written into it,
// the whole tree removed with it.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

class SampleTree {
 public:
  explicit SampleTree(const std::string& name)
      : _root(std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()))) {
    std::filesystem::remove_all(_root);
  }
  ~SampleTree() { std::filesystem::remove_all(_root); }
  SampleTree(const SampleTree&) = delete;
  SampleTree& operator=(const SampleTree&) = delete;

  const std::filesystem::path& root() const { return _root; }

  void write(const std::string& relative, const std::string& text) const {
    const std::filesystem::path file = _root / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << text;
  }

 private:
  std::filesystem::path _root;
};
