#pragma once

// The project file: a ".pro" text of sections with CR LF line ends holding a TParamProObj, the
// same format for "default.txt" (plus "[LANGUAGE]"). TParamProObj::Read and Write use these;
// they are exposed so tests and the fuzz target can work on bytes without files.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/params.h"

namespace core {

inline constexpr std::string_view kProjectSection = "[PROJECT2]";
inline constexpr std::string_view kOldProjectSection = "[PROJECT]";
inline constexpr std::string_view kFileSizeSection = "[FILE`SIZE]";
inline constexpr std::string_view kDomainsSection = "[DOMAINS]";
inline constexpr std::string_view kLanguageSection = "[LANGUAGE]";
inline constexpr std::string_view kDomainTableFile = "ddomain.txt";
inline constexpr std::string_view kFileTypeTableFile = "dfileext.txt";

// "[URL/DOMAIN FILTER INCLUDE n]" or "... EXCLUDE n" for n = 1..3.
std::string FilterSection(bool include, int number);

// Lenient integer: optional sign, decimal digits or hexadecimal after "$" or "0x"; a malformed
// text gives the number of the digits before the first bad character, an empty text 0.
// `valid` (when given) tells whether the whole text was a well-formed integer.
std::int32_t LenientInt(std::string_view text, bool* valid = nullptr);

// Applies the lines of a project file to `params`, which Read has just Reset. No lines make a
// new project from the default tables. `now` seeds the schedule's defaults.
void ReadProjectLines(TParamProObj& params, const std::vector<std::string>& lines, TDateTime now);
// The whole project file for `params`, every line ended by CR LF.
std::string ProjectFileText(const TParamProObj& params);

// The lines of a shipped default table ("ddomain.txt", "dfileext.txt"); none when missing.
std::vector<std::string> ReadDefaultTable(std::string_view name);

// The downloads folder that an empty one stands for: the program's (writable) folder.
std::string DefaultDownloadFolder();

// "name.pro" with its extension replaced by `ext` (".url", ".wmt"); appended when it has none.
std::string CompanionName(std::string_view projectFile, std::string_view ext);

}  // namespace core
