#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "e2e/harness/VirtualDesktop.h"

namespace sonarix::e2e {

/// Returns the folder that holds every test's pictures and logs.
inline std::filesystem::path artifactRoot() {
  const char* root = std::getenv("SONARIX_E2E_ARTIFACTS");
  return root != nullptr && *root != '\0' ? root : SONARIX_E2E_ARTIFACTS;
}

/// Runs a test's programs on a virtual desktop of its own. Its pictures and
/// logs go to artifacts/<Suite>.<Test>/ in the build tree, with a picture of
/// the screen when the test fails. SONARIX_E2E_ARTIFACTS in the environment
/// puts them elsewhere.
class DesktopTest : public ::testing::Test {
 protected:
  std::filesystem::path artifactDir() const {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + '.' + info->name();
    for (char& c : name)
      if (c == '/') c = '_';
    return artifactRoot() / name;
  }

  VirtualDesktop& startDesktop(VirtualDesktop::Options options = {}) {
    const auto dir = artifactDir();
    std::filesystem::remove_all(dir);
    options.artifactDir = dir;
    desktop_ = std::make_unique<VirtualDesktop>(options);
    return *desktop_;
  }

  void TearDown() override {
    if (HasFailure() && desktop_) {
      try {
        desktop_->x().screenshot(desktop_->artifactDir() / "failure.png");
      } catch (const std::exception&) {
      }
      std::cerr << "pictures and logs: " << desktop_->artifactDir() << '\n';
    }
  }

  std::unique_ptr<VirtualDesktop> desktop_;
};

/// Reads the lines of a text file, none when it is missing.
inline std::vector<std::string> readLines(const std::filesystem::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace sonarix::e2e
