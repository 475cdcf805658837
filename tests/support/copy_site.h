#pragma once

// A small site with what breaks offline copies: a sheet linked with a query that imports a chain
// of sheets (fonts, backgrounds), sheets whose addresses do not say so, srcset lists, a dead
// link, another site, a link spelled in other letter case, a deep chain for a level limit and a
// file type a project may refuse. Served from "/" by any static server.

#include <filesystem>

namespace testsupport {

// `otherPort`: a loopback port where no server listens, for the link to another site.
void WriteCopySite(const std::filesystem::path& root, int otherPort);

}  // namespace testsupport
