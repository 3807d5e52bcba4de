/*
 * Derives plain per-track output paths from an -o path, and refuses outputs that are the input
 * file. split_output_path splits -o into folder, stem and extension. OutputNaming::track_path
 * joins those parts back together with a track suffix.
 */
#include "capsift/output_names.hpp"

#include <sys/stat.h>

#include <optional>
#include <system_error>

#include "capsift/utf8.hpp"

namespace capsift {
namespace {

// Drops trailing separators and "." components, never the root itself.
std::string_view trim_back(std::string_view p) {
  // Example: "a/b/./" becomes "a/b", while "/" and "." stay as they are.
  for (;;) {
    if (p.size() > 1 && p.back() == '/') {
      p.remove_suffix(1);
    } else if (p == ".") {
      return p;
    } else if (p.size() >= 2 && p.ends_with("/.")) {
      p.remove_suffix(1);
    } else {
      return p;
    }
  }
}

struct Split {
  std::optional<std::string_view> parent;  // none for a root or an empty path
  std::string_view last;                   // the last component
};

// Examples: "d/./x" gives parent "d" and "/x" gives "/". A bare "x" gives an empty parent that is
// present, unlike the missing parent of "/".
Split split_last(std::string_view path) {
  const std::string_view p = trim_back(path);
  if (p.empty() || p == "/") return {std::nullopt, {}};
  const std::size_t slash = p.rfind('/');
  if (slash == std::string_view::npos) return {std::string_view{}, p};
  std::string_view parent = p.substr(0, slash + 1);
  const std::string_view last = p.substr(slash + 1);
  if (parent != "/") parent = trim_back(parent.substr(0, parent.size() - 1));
  while (parent.size() > 1 && parent.back() == '/') parent.remove_suffix(1);
  return {parent, last};
}

std::string text(std::string_view bytes) {
  return capsift::utf8_lossy({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

}  // namespace

OutputNaming split_output_path(std::string_view output) {
  const Split split = split_last(output);
  OutputNaming naming;
  // Only a root or empty -o gets "."; a bare file name keeps an empty directory, which track_path
  // leaves off.
  naming.directory = split.parent ? std::string(*split.parent) : std::string(".");
  const bool has_name =
      split.parent && !split.last.empty() && split.last != "." && split.last != "..";
  if (!has_name) {
    naming.stem = "output";
    naming.extension = "sup";
    return naming;
  }
  const std::string_view name = split.last;
  const std::size_t dot = name.rfind('.');
  // With no dot, or only a leading one, the whole name is the stem: ".subs" gives ".subs" with
  // "sup". By contrast, "a.b.sup" gives "a.b" with "sup".
  if (dot == std::string_view::npos || dot == 0) {
    naming.stem = text(name);
    naming.extension = "sup";
  } else {
    naming.stem = text(name.substr(0, dot));
    naming.extension = text(name.substr(dot + 1));
  }
  return naming;
}

// Example: directory "subs", stem "out", extension "sup" and track 3 give "subs/out_track3.sup".
std::string OutputNaming::track_path(std::uint64_t track_id) const {
  std::string name = stem + "_track" + std::to_string(track_id) + "." + extension;
  if (directory.empty()) return name;
  if (directory.back() == '/') return directory + name;
  return directory + "/" + name;
}

Result<void> refuse_input_overwrite(const std::filesystem::path& input,
                                    std::span<const std::string> outputs) {
  struct stat in {};
  if (::stat(input.c_str(), &in) != 0) return {};
  for (const auto& output : outputs) {
    struct stat out {};
    if (::stat(output.c_str(), &out) != 0) continue;
    // Device and inode are compared, so a link to the input or another spelling of it is caught;
    // an input or output that cannot be stat'ed is let through.
    if (out.st_dev == in.st_dev && out.st_ino == in.st_ino) {
      return fail(IoError::invalid_data("output file " + output + " is the input file"));
    }
  }
  return {};
}

}  // namespace capsift
