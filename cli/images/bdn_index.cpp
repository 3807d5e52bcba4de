#include "images/bdn_index.hpp"

#include <array>
#include <filesystem>

#include "images/xml_reader.hpp"

namespace capsift::cli {
namespace {

struct VideoFormat {
  std::uint16_t lines;
  std::uint16_t width;
};

constexpr std::array<VideoFormat, 4> kFormats{{{1080, 1920}, {720, 1280}, {576, 720}, {480, 720}}};

// A graphic's side or place: a decimal number below 65 536.
std::optional<std::uint32_t> parse_dimension(const std::string* text) {
  if (text == nullptr || text->empty() || text->size() > 5) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : *text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  if (value > 0xFFFF) return std::nullopt;
  return value;
}

using Failure = std::unexpected<std::string>;

Failure at(const XmlElement& e, const std::string& what) {
  return Failure("line " + std::to_string(e.line) + ": " + what);
}

std::string attribute_or(const XmlElement* e, std::string_view key, std::string fallback) {
  const std::string* v = e ? e->attribute(key) : nullptr;
  return v ? *v : std::move(fallback);
}

std::expected<std::uint64_t, std::string> timecode(const XmlElement& e, std::string_view key,
                                                   const FrameRate& rate) {
  const std::string* text = e.attribute(key);
  if (text == nullptr) return at(e, std::string(key) + " is missing");
  const auto frame = parse_timecode(*text, rate);
  if (!frame) return at(e, "bad " + std::string(key) + " \"" + *text + "\"");
  return *frame;
}

std::expected<BdnEvent, std::string> read_event(const XmlElement& e, const FrameRate& rate) {
  BdnEvent event;
  auto in = timecode(e, "InTC", rate);
  if (!in) return Failure(in.error());
  auto out = timecode(e, "OutTC", rate);
  if (!out) return Failure(out.error());
  if (*out <= *in) return at(e, "OutTC is not after InTC");
  event.in_frame = *in;
  event.out_frame = *out;
  const std::string forced = attribute_or(&e, "Forced", "False");
  if (forced != "True" && forced != "False") return at(e, "Forced must be True or False");
  event.forced = forced == "True";
  for (const XmlElement& g : e.children) {
    if (g.name != "Graphic") continue;
    BdnGraphic graphic;
    const auto width = parse_dimension(g.attribute("Width"));
    const auto height = parse_dimension(g.attribute("Height"));
    const auto x = parse_dimension(g.attribute("X"));
    const auto y = parse_dimension(g.attribute("Y"));
    if (!width || !height || !x || !y) return at(g, "Graphic needs Width, Height, X and Y");
    graphic.width = *width;
    graphic.height = *height;
    graphic.x = *x;
    graphic.y = *y;
    // The file name, without the white space around it.
    const std::size_t first = g.text.find_first_not_of(" \t\r\n");
    const std::size_t last = g.text.find_last_not_of(" \t\r\n");
    if (first == std::string::npos) return at(g, "Graphic names no file");
    graphic.file = g.text.substr(first, last - first + 1);
    event.graphics.push_back(std::move(graphic));
    if (event.graphics.size() > 2) return at(g, "an event shows at most two graphics");
  }
  if (event.graphics.empty()) return at(e, "Event without a Graphic");
  return event;
}

}  // namespace

std::string video_format_for(std::uint16_t video_height, const FrameRate& rate) {
  for (const VideoFormat& f : kFormats) {
    if (video_height >= f.lines || f.lines == 480) {
      const bool interlaced =
          f.lines <= 576 || (f.lines == 1080 && (rate.nominal == 25 || rate.nominal == 30));
      return std::to_string(f.lines) + (interlaced ? "i" : "p");
    }
  }
  return "1080p";
}

bool video_size_of(std::string_view format, std::uint16_t& width, std::uint16_t& height) {
  if (format.size() < 2 || (format.back() != 'p' && format.back() != 'i')) return false;
  const std::string_view lines = format.substr(0, format.size() - 1);
  for (const VideoFormat& f : kFormats) {
    if (lines == std::to_string(f.lines)) {
      width = f.width;
      height = f.lines;
      return true;
    }
  }
  return false;
}

bool names_file_in_folder(std::string_view file) {
  const std::filesystem::path path(file);
  if (path.empty() || path.has_root_path()) return false;
  const std::filesystem::path normal = path.lexically_normal();
  return normal.empty() || *normal.begin() != "..";
}

std::string write_bdn_index(const BdnIndex& index) {
  const FrameRate& rate = index.rate;
  const auto tc = [&](std::uint64_t frame) { return format_timecode(frame, rate); };
  const std::uint64_t first = index.events.empty() ? 0 : index.events.front().in_frame;
  const std::uint64_t last = index.events.empty() ? 0 : index.events.back().out_frame;
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<BDN Version=\"0.93\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
      "xsi:noNamespaceSchemaLocation=\"BD-03-006-0093b BDN File Format.xsd\">\n"
      "  <Description>\n";
  xml += "    <Name Title=\"" + xml_escape(index.title) + "\" Content=\"\"/>\n";
  xml += "    <Language Code=\"" + xml_escape(index.language) + "\"/>\n";
  xml += "    <Format VideoFormat=\"" + index.video_format + "\" FrameRate=\"" +
         std::string(rate.name) + "\" DropFrame=\"False\"/>\n";
  xml += "    <Events Type=\"Graphic\" FirstEventInTC=\"" + tc(first) + "\" LastEventOutTC=\"" +
         tc(last) + "\" NumberofEvents=\"" + std::to_string(index.events.size()) + "\"/>\n";
  xml += "  </Description>\n  <Events>\n";
  for (const BdnEvent& e : index.events) {
    xml += "    <Event InTC=\"" + tc(e.in_frame) + "\" OutTC=\"" + tc(e.out_frame) +
           "\" Forced=\"" + (e.forced ? "True" : "False") + "\">\n";
    for (const BdnGraphic& g : e.graphics) {
      xml += "      <Graphic Width=\"" + std::to_string(g.width) + "\" Height=\"" +
             std::to_string(g.height) + "\" X=\"" + std::to_string(g.x) + "\" Y=\"" +
             std::to_string(g.y) + "\">" + xml_escape(g.file) + "</Graphic>\n";
    }
    xml += "    </Event>\n";
  }
  xml += "  </Events>\n</BDN>\n";
  return xml;
}

std::expected<BdnIndex, std::string> read_bdn_index(std::string_view text) {
  auto root = parse_xml(text);
  if (!root) return Failure(root.error());
  if (root->name != "BDN") return at(*root, "the root element is not <BDN>");
  BdnIndex index;
  const XmlElement* description = root->child("Description");
  const XmlElement* name = description ? description->child("Name") : nullptr;
  const XmlElement* language = description ? description->child("Language") : nullptr;
  const XmlElement* format = description ? description->child("Format") : nullptr;
  if (format == nullptr) return at(*root, "no Description/Format element");
  index.title = attribute_or(name, "Title", "");
  index.language = attribute_or(language, "Code", "und");
  index.video_format = attribute_or(format, "VideoFormat", "");
  std::uint16_t width = 0, height = 0;
  if (!video_size_of(index.video_format, width, height)) {
    return at(*format, "unknown VideoFormat \"" + index.video_format + "\"");
  }
  const std::string rate_name = attribute_or(format, "FrameRate", "");
  const auto rate = frame_rate_named(rate_name);
  if (!rate) return at(*format, "unknown FrameRate \"" + rate_name + "\"");
  index.rate = *rate;
  if (attribute_or(format, "DropFrame", "False") != "False") {
    return at(*format, "drop-frame timecodes are not supported");
  }
  const XmlElement* events = root->child("Events");
  if (events == nullptr) return at(*root, "no Events element");
  for (const XmlElement& e : events->children) {
    if (e.name != "Event") continue;
    auto event = read_event(e, index.rate);
    if (!event) return Failure(event.error());
    index.events.push_back(std::move(*event));
  }
  return index;
}

}  // namespace capsift::cli
