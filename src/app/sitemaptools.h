#pragma once

// What the window's site-map and start-list commands decide, kept apart from the widgets: the
// details line of a node, why a node was not fetched, the current start URL, and the line-end
// conversion of a stored file. Pure functions except the file rewrite; UI thread for the ones
// that read the site map.

#include <string>
#include <string_view>
#include <vector>

#include "core/params.h"
#include "core/sitemap/sitemap.h"

namespace app {

// "Level=2; State=[Loaded]; File=page1.html; Size=5120": the caption of the context menu's
// details entry. `levelCaption` is the entry's built-in caption ("Level").
std::string NodeDetails(const core::tNodeObj& node, const std::string& levelCaption);

// Why the project's present rules keep a node that is not stored from being fetched: the level
// limit, the link admission (scope, filters, file types) or the stored-name filters. Empty when
// the node is stored, failed on its own, or nothing stops it.
std::string NotFetchedReason(const core::TParamProObj& params, const core::TListObj& siteMap,
                             const core::tNodeObj& node);

// The details line with the reason appended ("; Not fetched: ...") when there is one.
std::string NodeDetailsWithReason(const core::TParamProObj& params, const core::TListObj& siteMap,
                                  const core::tNodeObj& node, const std::string& levelCaption);

// A start-list line as the commands use it: blanks and control characters trimmed, leading
// bytes above "z" (a byte-order mark, stray high bytes) dropped. Empty when nothing usable is
// left; a line of one character counts as empty.
std::string CleanStartLine(std::string_view line);
// The line the caret stands on when it is usable, else the first usable line; empty when none.
// `caretLine` is 0-based; out of range means no caret.
std::string CurrentStartUrl(const std::vector<std::string>& lines, int caretLine);

// Every line end (CR, LF, LF CR) becomes CR LF; CR LF stays.
std::string LineEndsToCrLf(std::string_view bytes);
// Rewrites a stored file with CR LF line ends through a temporary file and a rename, so a
// failure leaves the old file whole. False, and the file untouched, when it is missing, empty,
// unreadable or already converted.
bool ConvertFileLineEnds(const std::string& fileName, std::string* error = nullptr);
// Where the node's document is stored, by the one naming rule.
std::string StoredFileOf(const core::TParamProObj& params, const core::tNodeObj& node);

// A file dialog's filter as the commands give it, caption|pattern pairs ("Text files (*.txt)|
// *.TXT|All files (*.*)|*.*"), as Qt name filters: each caption with its patterns in both cases,
// since names on Linux keep their case ("Text files (*.TXT *.txt);;All files (*)").
std::string QtNameFilter(std::string_view filter);

}  // namespace app
