#pragma once

// Project handling of the engine: which files a project has and how a project is opened,
// saved and closed. The crawl controller's project operations are implemented in project.cpp;
// this header adds the helpers they share with the headless runner.

#include <string>
#include <string_view>
#include <vector>

namespace app {

// The start list file (name.url): one URL per line; LF or CR LF. Missing gives false.
bool ReadStartListFile(std::string_view fileName, std::vector<std::string>& lines);
// Writes the lines with CR LF through a temporary file renamed over the old one.
bool WriteStartListFile(std::string_view fileName, const std::vector<std::string>& lines,
                        std::string* error);

// The extensions of the files that belong to a project beside name.pro (".url", ".wmt", ...).
std::vector<std::string> CompanionExtensions();
// name.pro first, then its companions in the order of CompanionExtensions.
std::vector<std::string> ProjectFiles(std::string_view projectFile);
// The folder in which New creates projects.
std::string NewProjectFolder();
// "nonameNN.pro" in `folder` (NN at least two digits) with the first number not taken.
std::string NewProjectName(std::string_view folder);

}  // namespace app
