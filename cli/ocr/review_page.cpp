/*
 * Builds the HTML page on which recognized cues are checked against the pictures they were read
 * from. A ReviewTrack first turns each finished subtitle event of its display sets into a base64
 * PNG with its start in milliseconds. It then pairs each cue handed to add with the picture that
 * starts at the same time, and append_html writes one table row per cue, marking those below the
 * confidence threshold. Pictures must be kept before the cues starting at their time are added,
 * because add discards pictures older than the cue.
 */
#include "ocr/review_page.hpp"

#include <cmath>
#include <utility>

#include "capsift/cue_text.hpp"
#include "images/png.hpp"
#include "images/xml_reader.hpp"
#include "ndjson/base64.hpp"

namespace capsift::cli {
namespace {

// Pictures and cues are paired by their start: the same display set's
// time, in milliseconds from 90 kHz ticks on both sides.
constexpr double kSameStartMs = 0.5;

// `text` as HTML: escaped as XML is, a line break between its lines.
void append_escaped(std::string& out, std::string_view text) {
  // Each pass escapes one line, up to the next line feed or the end: a\nb gives a<br>b.
  for (std::size_t begin = 0;;) {
    const std::size_t end = text.find('\n', begin);
    out += xml_escape(text.substr(begin, end == std::string_view::npos ? end : end - begin));
    if (end == std::string_view::npos) return;
    out += "<br>";
    begin = end + 1;
  }
}

// The page's look, and the filter: the body's class hides the rows of
// certain cues.
constexpr std::string_view kHead = R"(<style>
body { font: 15px/1.4 sans-serif; margin: 1em 2em; color: #111; background: #fff; }
table { border-collapse: collapse; width: 100%; }
td, th { border-bottom: 1px solid #ddd; padding: 6px 8px; vertical-align: middle; text-align: left; }
td.time, td.confidence { white-space: nowrap; font-family: monospace; }
td.picture img { max-width: 60vw; height: auto; background: #555; display: block; }
tr.uncertain { background: #fff1cc; }
tr.uncertain td.confidence::after { content: " \26A0"; }
body.only-uncertain tr.cue:not(.uncertain) { display: none; }
</style>
)";

// Toggling the body class from the checkbox lets the CSS rule in kHead hide the rows that are not
// uncertain.
constexpr std::string_view kScript = R"(<script>
document.getElementById("only-uncertain").addEventListener("change", function (e) {
  document.body.classList.toggle("only-uncertain", e.target.checked);
});
</script>
)";

}  // namespace

ReviewTrack::ReviewTrack(std::uint32_t id, std::string languages)
    : id_(id), languages_(std::move(languages)) {}

Result<void> ReviewTrack::keep(const SubtitleEvent& event) {
  auto png = encode_png(event.image);
  if (!png) return fail(std::move(png.error()));
  // Both sides divide 90 kHz ticks by 90, so a picture and the cue from the same display set agree
  // to well within kSameStartMs.
  Picture picture{
      static_cast<double>(event.start_pts) / 90.0, {}, event.image.width, event.image.height};
  base64_encode_append(picture.png, *png);
  pictures_.push_back(std::move(picture));
  return {};
}

Result<void> ReviewTrack::push(const DisplaySet& set) {
  // events_ hands back an event only once one is complete; until then there is nothing to keep.
  if (auto event = events_.push(set)) return keep(*event);
  return {};
}

Result<void> ReviewTrack::finish() {
  if (auto event = events_.finish(std::nullopt)) return keep(*event);
  return {};
}

void ReviewTrack::add(const ocr::Cue& cue) {
  // Pictures that start more than 0.5 ms before this cue are dropped: for a cue at 1000.0, a
  // picture at 999.0 goes, while one at 999.8 stays.
  while (!pictures_.empty() && pictures_.front().start_ms < cue.start_ms - kSameStartMs) {
    pictures_.pop_front();
  }
  Entry entry{cue, {}};
  // The cues of one screen (one at the top, one at the bottom) start
  // together and share its picture; a later cue lets it go.
  if (!pictures_.empty() && std::abs(pictures_.front().start_ms - cue.start_ms) <= kSameStartMs) {
    entry.picture = pictures_.front();
  }
  entries_.push_back(std::move(entry));
}

void ReviewTrack::append_html(std::string& out, float threshold, std::size_t& uncertain) const {
  out += "<h2>Track " + std::to_string(id_) + " (";
  append_escaped(out, languages_);
  out +=
      ")</h2>\n<table>\n<tr><th>Time</th><th>Picture</th><th>Text</th><th>Confidence</th></tr>\n";
  for (const Entry& e : entries_) {
    const float confidence = e.cue.confidence;
    // The test is strictly below: with a threshold of 80, a confidence of 80 is not uncertain,
    // while 79.6 is, even though it displays as 80 after rounding.
    const bool doubtful = confidence < threshold;
    uncertain += doubtful ? 1 : 0;
    out += doubtful ? "<tr class=\"cue uncertain\">" : "<tr class=\"cue\">";
    out += "<td class=\"time\">" + ocr::cue_timestamp(e.cue.start_ms, ocr::CueFormat::WebVtt) +
           "<br>" + ocr::cue_timestamp(e.cue.end_ms, ocr::CueFormat::WebVtt) + "</td>";
    out += "<td class=\"picture\">";
    if (!e.picture.png.empty()) {
      out += "<img alt=\"\" width=\"" + std::to_string(e.picture.width) + "\" height=\"" +
             std::to_string(e.picture.height) + "\" src=\"data:image/png;base64,";
      out += e.picture.png;
      out += "\">";
    }
    out += "</td><td class=\"text\">";
    append_escaped(out, e.cue.text);
    out +=
        "</td><td class=\"confidence\">" + std::to_string(std::lround(confidence)) + "</td></tr>\n";
  }
  out += "</table>\n";
}

std::string review_page(std::string_view input, const std::vector<ReviewTrack>& tracks,
                        float threshold) {
  std::string body;
  std::size_t uncertain = 0;
  // The body is built first so that the count of uncertain cues is known for the label placed
  // above it.
  for (const ReviewTrack& t : tracks) t.append_html(body, threshold, uncertain);
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>";
  append_escaped(page, input);
  page += " - capsift ocr review</title>\n";
  page += kHead;
  page += "</head>\n<body>\n<h1>";
  append_escaped(page, input);
  page += "</h1>\n<p><label><input type=\"checkbox\" id=\"only-uncertain\"> Show only the " +
          std::to_string(uncertain) + " uncertain cues (confidence below " +
          std::to_string(std::lround(threshold)) + ")</label></p>\n";
  page += body;
  page += kScript;
  page += "</body>\n</html>\n";
  return page;
}

}  // namespace capsift::cli
