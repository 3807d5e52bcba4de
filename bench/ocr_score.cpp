// Scores OCR output against the known text of a generated stream, and
// prints the tables of bench/run_ocr.sh.
//
//   ocr_score <known.srt> <read.srt>
//     One tab-separated line: known cues, cues read, known characters,
//     edit distance, known characters and edit distance in the loose form
//     (score/text_score.hpp), cues read that overlap a known cue, and the
//     largest |start| and |end| differences in ms over those.
//     The texts are compared as whole streams (every cue's lines, cues
//     joined by a line break, markup left out), so that a lost or split
//     cue costs its characters and nothing more.
//
//   ocr_score --report <results.tsv>
//     Reads the lines run_ocr.sh wrote (stream, language, kind, scheme,
//     pipeline, wall seconds, CPU seconds, then the fields above) and prints
//     accuracy and speed per language (all streams, then those the kit drew
//     and those Pillow drew apart), per kind of event and per colour
//     scheme (with and without the crop events), each pipeline's row
//     followed by the ratios capsift / diy.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "score/srt.hpp"
#include "score/text_score.hpp"

namespace {

using capsift::score::SrtCue;

std::optional<std::vector<SrtCue>> load(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "ocr_score: cannot read %s\n", path);
    return std::nullopt;
  }
  std::stringstream text;
  text << in.rdbuf();
  std::size_t line = 0;
  auto cues = capsift::score::read_srt(text.str(), &line);
  if (!cues) std::fprintf(stderr, "ocr_score: %s:%zu: not a time line\n", path, line);
  return cues;
}

std::u32string joined(const std::vector<SrtCue>& cues) {
  std::string all;
  for (const SrtCue& c : cues) {
    if (!all.empty()) all += '\n';
    all += capsift::score::without_markup(c.text);
  }
  return capsift::score::code_points(all);
}

int score(const char* known_path, const char* read_path) {
  const auto known = load(known_path);
  const auto read = load(read_path);
  if (!known || !read) return 1;
  const std::u32string a = joined(*known), b = joined(*read);
  const std::u32string la = capsift::score::loose(a), lb = capsift::score::loose(b);
  std::size_t matched = 0;
  std::int64_t max_start = 0, max_end = 0;
  for (const SrtCue& r : *read) {
    // The known cue it overlaps most.
    const SrtCue* best = nullptr;
    std::int64_t best_overlap = 0;
    for (const SrtCue& k : *known) {
      const std::int64_t overlap = std::min(k.end_ms, r.end_ms) - std::max(k.start_ms, r.start_ms);
      if (overlap > best_overlap) {
        best_overlap = overlap;
        best = &k;
      }
    }
    if (best == nullptr) continue;
    ++matched;
    max_start = std::max(max_start, std::abs(r.start_ms - best->start_ms));
    max_end = std::max(max_end, std::abs(r.end_ms - best->end_ms));
  }
  std::printf("%zu\t%zu\t%zu\t%zu\t%zu\t%zu\t%zu\t%lld\t%lld\n", known->size(), read->size(),
              a.size(), capsift::score::edit_distance(a, b), la.size(),
              capsift::score::edit_distance(la, lb), matched, static_cast<long long>(max_start),
              static_cast<long long>(max_end));
  return 0;
}

struct Totals {
  double wall = 0, cpu = 0;
  long long known_cues = 0, read_cues = 0, chars = 0, distance = 0, loose_chars = 0,
            loose_distance = 0, matched = 0, max_start = 0, max_end = 0;
  int streams = 0;

  void add(const Totals& t) {
    wall += t.wall;
    cpu += t.cpu;
    known_cues += t.known_cues;
    read_cues += t.read_cues;
    chars += t.chars;
    distance += t.distance;
    loose_chars += t.loose_chars;
    loose_distance += t.loose_distance;
    matched += t.matched;
    max_start = std::max(max_start, t.max_start);
    max_end = std::max(max_end, t.max_end);
    streams += t.streams;
  }
  double cer() const { return chars ? 100.0 * distance / chars : 0; }
  double loose_cer() const { return loose_chars ? 100.0 * loose_distance / loose_chars : 0; }
  double cpu_per_cue() const { return known_cues ? cpu / known_cues : 0; }
  double wall_per_cue() const { return known_cues ? wall / known_cues : 0; }
};

struct Row {
  std::string stream, language, kind, scheme, pipeline;
  Totals totals;
};

void print_ratio(const Totals& capsift, const Totals& diy) {
  const auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
  std::printf("  %-12s %-8s %5s %5s %9.2f %9.2f %10s %10s %11.3f %11.3f\n", "", "ratio", "", "",
              ratio(capsift.cer(), diy.cer()), ratio(capsift.loose_cer(), diy.loose_cer()), "", "",
              ratio(capsift.wall_per_cue(), diy.wall_per_cue()),
              ratio(capsift.cpu_per_cue(), diy.cpu_per_cue()));
}

void table(const char* title, const std::vector<Row>& rows, std::string Row::*key) {
  std::map<std::string, std::map<std::string, Totals>> groups;
  for (const Row& r : rows) groups[r.*key][r.pipeline].add(r.totals);
  std::printf("\n%s\n  %-12s %-8s %5s %5s %9s %9s %10s %10s %11s %11s\n", title, "", "pipeline",
              "known", "read", "CER %", "loose %", "max|dS|ms", "max|dE|ms", "wall s/cue",
              "CPU s/cue");
  for (const auto& [name, pipelines] : groups) {
    for (const auto& [pipeline, t] : pipelines) {
      std::printf("  %-12s %-8s %5lld %5lld %9.3f %9.3f %10lld %10lld %11.3f %11.3f\n",
                  name.c_str(), pipeline.c_str(), t.known_cues, t.read_cues, t.cer(), t.loose_cer(),
                  t.max_start, t.max_end, t.wall_per_cue(), t.cpu_per_cue());
    }
    const auto c = pipelines.find("capsift"), d = pipelines.find("diy");
    if (c != pipelines.end() && d != pipelines.end()) print_ratio(c->second, d->second);
  }
}

int report(const char* path) {
  std::ifstream in(path);
  if (!in) {
    std::fprintf(stderr, "ocr_score: cannot read %s\n", path);
    return 1;
  }
  std::vector<Row> rows;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    Row r;
    Totals& t = r.totals;
    if (!(fields >> r.stream >> r.language >> r.kind >> r.scheme >> r.pipeline >> t.wall >> t.cpu >>
          t.known_cues >> t.read_cues >> t.chars >> t.distance >> t.loose_chars >>
          t.loose_distance >> t.matched >> t.max_start >> t.max_end)) {
      std::fprintf(stderr, "ocr_score: %s: cannot read the line \"%s\"\n", path, line.c_str());
      return 1;
    }
    t.streams = 1;
    rows.push_back(std::move(r));
  }
  for (Row& r : rows) r.kind += r.stream.ends_with("-576p") ? "-576p" : "";
  std::vector<Row> all = rows;
  for (Row& r : all) r.stream = "all";
  std::printf(
      "CER: edit distance / known characters; loose: case and punctuation ignored.\n"
      "max|dS|, max|dE|: largest start and end differences of the cues read, in ms.\n"
      "ratio: capsift / diy from this run (below 1: fewer errors, less time per cue).\n");
  table("By language", rows, &Row::language);
  // The streams another rasteriser drew apart from the kit's, as a reader
  // tuned to one rasteriser shows only when they are.
  std::vector<Row> kit, pillow;
  std::ranges::partition_copy(rows, std::back_inserter(pillow), std::back_inserter(kit),
                              [](const Row& r) { return r.kind == "pillow"; });
  if (!pillow.empty()) {
    table("By language, streams drawn by the kit", kit, &Row::language);
    table("By language, streams drawn by Pillow", pillow, &Row::language);
  }
  table("By kind of event", rows, &Row::kind);
  table("By colour scheme", rows, &Row::scheme);
  // A reader that shows the whole of a cropped object fails crop events in
  // every scheme alike; without them the schemes' own effect shows.
  std::vector<Row> uncropped;
  std::copy_if(rows.begin(), rows.end(), std::back_inserter(uncropped),
               [](const Row& r) { return r.kind != "crop"; });
  table("By colour scheme, crop events left out", uncropped, &Row::scheme);
  table("Overall", all, &Row::stream);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--report") return report(argv[2]);
  if (argc == 3) return score(argv[1], argv[2]);
  std::fputs("usage: ocr_score <known.srt> <read.srt>\n       ocr_score --report <results.tsv>\n",
             stderr);
  return 2;
}
