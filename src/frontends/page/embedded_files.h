#pragma once

#include <map>
#include <string>
#include <string_view>

namespace ombrix::embedded {

// The files of frontend/dist, keyed by their path relative to it ("index.html",
// "assets/app.js"). Compiled into the program; valid for the life of the process.
const std::map<std::string, std::string_view>& files();

// MIME type for a page file, chosen by its extension.
std::string_view mimeTypeFor(std::string_view path);

}  // namespace ombrix::embedded
