// Writes the fuzz seed corpora: small valid inputs for every feature of each
// target, made by the project's own builders and writers and cut from the
// samples in testdata/, plus a few damaged ones on purpose.
//
//   capsift_make_corpus <fuzz/corpus> <testdata>
//
// The directories of rle, json, clpi, mpls, pgs_payload, check and ts_layers are this
// program's output alone: each is emptied and written afresh. To mkv and
// m2ts it adds small built files beside the seeds cut from the samples.
// Seeds are named after what they show.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "capsift/builder.hpp"
#include "capsift/rle.hpp"
#include "m2ts/pes.hpp"
#include "m2ts/ts_packet.hpp"
#include "synth/bytes.hpp"
#include "synth/mkv.hpp"
#include "synth/mpls.hpp"
#include "synth/pgs.hpp"
#include "synth/ts.hpp"
#include "synth/zlib.hpp"

namespace {

namespace fs = std::filesystem;
using namespace capsift;
using synth::Bytes;
using synth::concat;
using synth::put16;
using synth::put32;
using synth::raw_segment;
using synth::zlib_of;
namespace tsb = capsift::synth::ts;

class Corpus {
 public:
  enum class Existing { Replace, Keep };
  Corpus(fs::path root, std::string_view target, Existing existing = Existing::Replace)
      : dir_(std::move(root) / target) {
    if (existing == Existing::Replace) fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void add(std::string_view name, const Bytes& bytes) const {
    std::ofstream(dir_ / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  void add(std::string_view name, std::string_view text) const {
    add(name, Bytes(text.begin(), text.end()));
  }

 private:
  fs::path dir_;
};

Bytes read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// A subtitle-like bitmap: a transparent frame around a bar of colour 1 with
// anti-aliased (colour 2, 3) edges and a few stray pixels.
ObjectBitmap glyphs(std::uint16_t id, std::uint16_t width, std::uint16_t height) {
  ObjectBitmap b{id, 0, width, height, Bytes(std::size_t{width} * height, 0)};
  for (std::uint16_t y = 2; y + 2 < height; ++y) {
    for (std::uint16_t x = 3; x + 3 < width; ++x) {
      const bool edge = y == 2 || y + 3 == height || x == 3 || x + 4 == width;
      b.pixels[std::size_t{y} * width + x] = edge ? static_cast<std::uint8_t>(2 + (x + y) % 2) : 1;
    }
  }
  return b;
}

PdsData palette() {
  return PdsData{0, 0, {{1, 235, 128, 128, 255}, {2, 160, 128, 128, 200}, {3, 90, 128, 128, 120}}};
}

DisplaySet epoch_start(std::uint64_t pts) {
  PcsData pcs{1920,
              1080,
              1,
              CompositionState::EpochStart,
              false,
              0,
              {{0, 0, 100, 900, {}}, {1, 1, 700, 950, CropRect{2, 1, 20, 6}}}};
  WdsData wds{{{0, 100, 900, 40, 12}, {1, 700, 950, 30, 10}}};
  return *DisplaySetBuilder(pts, pts - 9000)
              .pcs(std::move(pcs))
              .wds(std::move(wds))
              .palette(palette())
              .object(glyphs(0, 40, 12))
              .object(glyphs(1, 30, 10))
              .build();
}

DisplaySet clear(std::uint64_t pts) {
  return *DisplaySetBuilder(pts, pts)
              .pcs(PcsData{1920, 1080, 2, CompositionState::Normal, false, 0, {}})
              .wds(WdsData{{{0, 100, 900, 40, 12}}})
              .build();
}

Bytes sup_of(const std::vector<DisplaySet>& sets) {
  Bytes out;
  for (const DisplaySet& set : sets) {
    for (const PgsSegment& s : set.segments) s.append_to(out);
  }
  return out;
}

Bytes bare_of(const DisplaySet& set) {
  Bytes out;
  for (const PgsSegment& s : set.segments) {
    synth::append(out, raw_segment(static_cast<std::uint8_t>(s.segment_type), s.payload));
  }
  return out;
}

// ---- rle -------------------------------------------------------------------

Bytes rle_seed(std::uint16_t width, std::uint16_t height, const Bytes& coded) {
  Bytes out;
  put16(out, width);
  put16(out, height);
  out.insert(out.end(), coded.begin(), coded.end());
  return out;
}

Bytes rle_encoded(const ObjectBitmap& b) {
  return rle_seed(b.width, b.height, *encode_rle(b.pixels, b.width, b.height));
}

void make_rle(const fs::path& root) {
  const Corpus c(root, "rle");
  c.add("glyphs_40x12", rle_encoded(glyphs(0, 40, 12)));
  std::mt19937 random(7);
  ObjectBitmap noise{0, 0, 64, 16, Bytes(64 * 16)};
  for (auto& p : noise.pixels) p = static_cast<std::uint8_t>(random() % 4);
  c.add("noise_64x16", rle_encoded(noise));
  // One row of each code form: literals, short and long runs of colour 0
  // and of a colour, and a piece of the largest length.
  ObjectBitmap forms{0, 0, 16384 + 200, 1, Bytes(16384 + 200, 3)};
  std::fill_n(forms.pixels.begin(), 5, 0);
  forms.pixels[5] = 9;
  std::fill_n(forms.pixels.begin() + 6, 100, 0);
  std::fill_n(forms.pixels.begin() + 106, 2, 9);
  std::fill_n(forms.pixels.begin() + 108, 10, 4);
  c.add("every_code_form", rle_encoded(forms));
  c.add("end_of_line_pads", rle_seed(4, 3, {0x01, 0x00, 0x00, 0x02, 0x02, 0x00, 0x00}));
  c.add("line_too_long", rle_seed(2, 2, {0x00, 0x85, 0x07, 0x00, 0x00, 0x05}));
  c.add("run_missing_colour", rle_seed(4, 4, {0x00, 0x8A}));
  c.add("long_run_missing_colour", rle_seed(4, 4, {0x00, 0xC0, 0x05}));
  c.add("lone_escape_at_end", rle_seed(3, 1, {0x01, 0x00}));
  c.add("zero_width", rle_seed(0, 9, {0x01, 0x02}));
  c.add("full_hd_no_data", rle_seed(1920, 1080, {}));
  c.add("beyond_pixel_limit", rle_seed(4097, 4096, {0x00, 0x00}));
}

// ---- json ------------------------------------------------------------------

void make_json(const fs::path& root) {
  const Corpus c(root, "json");
  c.add(
      "header_record",
      R"({"type":"header","total_display_sets":2,"total_content_display_sets":1,"total_clear_display_sets":1})");
  c.add(
      "tracks_record",
      R"({"type":"tracks","tracks":[{"track_id":0,"language":null,"container":"Sup","name":null,"is_default":null,"is_forced":null,"display_set_count":null,"indexed":null},{"track_id":4608,"language":"en","container":"M2ts","name":"Eng \"full\"","is_default":true,"is_forced":false,"display_set_count":133,"indexed":true}]})");
  c.add(
      "display_set_record",
      R"({"type":"display_set","track_id":0,"index":0,"pts":90000,"pts_ms":1000.0000,"composition":{"number":1,"state":"epoch_start","video_width":1920,"video_height":1080,"palette_only":false,"palette_id":0,"objects":[{"object_id":0,"window_id":0,"x":100,"y":900,"crop":{"x":0,"y":0,"width":2,"height":1}}]},"windows":[{"id":0,"x":100,"y":900,"width":2,"height":1}],"palettes":[{"id":0,"version":0,"entries":[{"id":1,"luminance":235,"cr":128,"cb":128,"alpha":255}]}],"objects":[{"id":0,"version":0,"sequence":"complete","data_length":8,"width":2,"height":1,"bitmap":"AQE="}],"raw_payloads":["FgAC","gAAA"]})");
  c.add("escapes_and_literals",
        "  [\"a\\\"b\\\\c\\/d\\n\\r\\t\\u00e9\\b\", true, false, null, -0.5e2, 007, 1e999, "
        "\"\xC3\xA9\"]");
  c.add("nested_64", std::string(64, '[') + std::string(64, ']'));
  c.add("nested_65", std::string(65, '[') + std::string(65, ']'));
  c.add("broken_object", R"({"a" 1})");
  c.add("unterminated_string_escape", "\"abc\\");
  c.add("base64_plain", "AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHyAhIiMkJSYnKCkqKywtLi8w");
  c.add("base64_pads_inside", "A=Q=E");
  c.add("base64_short_groups", "QQ");
  c.add("base64_blank", "AQ E=");
}

// ---- clpi ------------------------------------------------------------------

Bytes clpi_sequence_info(std::uint32_t start, std::uint32_t end, std::uint8_t stc = 1) {
  Bytes s;
  put32(s, 22);
  s.push_back(0);
  s.push_back(1);  // ATC sequences
  put32(s, 0);
  s.push_back(stc);
  s.push_back(0);
  put16(s, 0x1011);
  put32(s, 0);
  put32(s, start);
  put32(s, end);
  return s;
}

Bytes clpi_stream(std::uint16_t pid, std::uint8_t type, std::string_view code) {
  Bytes e;
  put16(e, pid);
  e.push_back(static_cast<std::uint8_t>(1 + code.size() + 1));
  e.push_back(type);
  e.insert(e.end(), code.begin(), code.end());
  e.push_back(0);
  return e;
}

Bytes clpi_program_info(const std::vector<Bytes>& streams, std::size_t sequences, bool reserved,
                        std::size_t group_length) {
  Bytes body;
  if (reserved) body.push_back(0);
  body.push_back(static_cast<std::uint8_t>(sequences));
  for (std::size_t n = 0; n < sequences; ++n) {
    put32(body, 0);
    put16(body, 0x0100);
    body.push_back(static_cast<std::uint8_t>(streams.size()));
    body.push_back(1);  // one group
    for (const Bytes& e : streams) body.insert(body.end(), e.begin(), e.end());
    body.push_back(0);
    put16(body, static_cast<unsigned>(group_length));
    // A long group is left without its bytes: it announces more than the
    // file holds.
    body.resize(body.size() + std::min<std::size_t>(group_length, 16), 0xEE);
  }
  Bytes p;
  put32(p, static_cast<std::uint32_t>(body.size()));
  return concat({p, body});
}

Bytes clpi_file(const Bytes& seq, const Bytes& prog) {
  Bytes f = {'H', 'D', 'M', 'V', '0', '2', '0', '0'};
  put32(f, 40);
  put32(f, static_cast<std::uint32_t>(40 + seq.size()));
  f.resize(40, 0);
  return concat({f, seq, prog});
}

void make_clpi(const fs::path& root, const fs::path& testdata) {
  const Corpus c(root, "clpi");
  c.add("disc_sample", read_file(testdata / "bdmv/BDMV/CLIPINF/00001.clpi"));
  const std::vector<Bytes> streams = {
      clpi_stream(0x1100, 0x81, "eng"), clpi_stream(0x1200, 0x90, "eng"),
      clpi_stream(0x1201, 0x90, "und"), clpi_stream(0x1201, 0x91, "ger"),
      clpi_stream(0x1202, 0x90, std::string_view("fr\0", 3))};
  const Bytes seq = clpi_sequence_info(513225, 1637492);
  c.add("languages_and_groups", clpi_file(seq, clpi_program_info(streams, 2, true, 5)));
  c.add("count_at_offset_4", clpi_file(seq, clpi_program_info(streams, 1, false, 0)));
  c.add("no_stc_sequence",
        clpi_file(clpi_sequence_info(1, 2, 0), clpi_program_info(streams, 1, true, 0)));
  Bytes truncated = clpi_file(seq, clpi_program_info(streams, 1, true, 0));
  truncated.resize(truncated.size() - 9);
  c.add("stream_entry_cut_short", truncated);
  c.add("group_past_the_end", clpi_file(seq, clpi_program_info(streams, 1, true, 0x7000)));
}

// ---- mpls ------------------------------------------------------------------

void make_mpls(const fs::path& root) {
  namespace mpls = synth::mpls;
  const Corpus c(root, "mpls");
  const mpls::Item first("00001", 45'000, 450'000,
                         {{0x1201, "fra"}, {0x1200, "eng"}, {0x1202, "deu", 0x91}});
  mpls::Item second("00002", 900, 1800,
                    {{0x1203, "jpn", 0x92}, {0x1204, "spa", 0x90, 2}, {0x1205, "ita", 0x90, 3}});
  second.angles = 2;
  const std::vector<mpls::Mark> marks = {{1, 0, 45'000}, {1, 1, 900}};
  c.add("two_items_with_marks", mpls::playlist({first, second}, marks));
  c.add("one_item_version_0100", mpls::playlist({first}, {}, "0100"));
  Bytes cut = mpls::playlist({first, second}, marks);
  cut.resize(cut.size() / 2);
  c.add("cut_in_the_middle", cut);
}

// ---- pgs_payload -----------------------------------------------------------

// An object split by hand into First, Continuation and Last fragments with
// a little data each (the builder only splits beyond 65 524 coded bytes).
Bytes split_object() {
  const auto segment = [](const OdsData& ods) {
    return PgsSegment{ods.to_bytes(), 900, 900, SegmentType::Ods}.to_bytes();
  };
  const Bytes coded = *encode_rle(glyphs(0, 20, 6).pixels, 20, 6);
  const Bytes a(coded.begin(), coded.begin() + 10);
  const Bytes b(coded.begin() + 10, coded.begin() + 20);
  const Bytes rest(coded.begin() + 20, coded.end());
  const DisplaySet opening =
      *DisplaySetBuilder(900, 900)
           .pcs(PcsData{
               720, 576, 3, CompositionState::AcquisitionPoint, false, 0, {{0, 0, 10, 10, {}}}})
           .palette(palette())
           .build();
  Bytes out = sup_of({opening});
  // The builder's END goes after the fragments.
  const Bytes end = opening.segments.back().to_bytes();
  out.resize(out.size() - end.size());
  const auto size4 = static_cast<std::uint32_t>(coded.size() + 4);
  out = concat({out, segment({0, 0, ObjectSequence::First, size4, 20, 6, a}),
                segment({0, 0, ObjectSequence::Continuation, 0, {}, {}, b}),
                segment({0, 0, ObjectSequence::Last, 0, {}, {}, rest}), end});
  return out;
}

// The first display set of PID 0x1200 in a sample stream, as .sup bytes.
Bytes first_display_set_of(const Bytes& ts) {
  m2ts::PesReassembler pes;
  DisplaySetAssembler assembler;
  for (std::size_t at = 0; at + 188 <= ts.size(); at += 188) {
    const auto split = m2ts::extract_payload(std::span(ts).subspan(at).first<188>());
    if (!split || split->header.pid != 0x1200) continue;
    for (PgsSegment& s : pes.push(split->header.payload_unit_start, split->payload)) {
      if (auto set = assembler.push(std::move(s))) return sup_of({*set});
    }
  }
  return {};
}

// An epoch start at frame rate 0x20 with a forced object and a forced
// cropped one, each segment with times of its own.
DisplaySet forced_epoch_start(std::uint64_t pts) {
  DisplaySet set = epoch_start(pts);
  PcsData pcs = *set.segments.front().parse_pcs();
  pcs.frame_rate = 0x20;
  for (auto& object : pcs.objects) object.forced = true;
  set.segments.front().payload = pcs.to_bytes();
  for (std::size_t i = 1; i < set.segments.size(); ++i) {
    set.segments[i].pts = pts - 60 - i;
    set.segments[i].dts = i % 2 == 0 ? 0 : pts - 6000 + i;
  }
  return set;
}

void make_pgs_payload(const fs::path& root, const Bytes& sample_ts) {
  const Corpus c(root, "pgs_payload");
  c.add("epoch_then_clear.sup", sup_of({epoch_start(90000), clear(180000)}));
  c.add("forced_rate_0x20_own_times.sup", sup_of({forced_epoch_start(90000), clear(180000)}));
  c.add("split_object.sup", split_object());
  c.add("bare_display_set", bare_of(epoch_start(90000)));
  c.add("sample_first_display_set.sup", first_display_set_of(sample_ts));
  Bytes cut = sup_of({epoch_start(90000)});
  cut.resize(cut.size() - 30);
  c.add("cut_short.sup", cut);
  Bytes bad = sup_of({clear(180000)});
  bad[13 + 7] = 0xC0;  // PCS state byte
  bad[10] = 0x81;      // then an unknown type
  c.add("bad_state_unknown_type.sup", bad);
}

// ---- check -----------------------------------------------------------------

void make_check(const fs::path& root) {
  const Corpus c(root, "check");
  c.add("epoch_then_clear.sup", sup_of({epoch_start(90000), clear(180000)}));
  c.add("split_object.sup", split_object());
  // Most framing faults in one file: a display set cut off by the next PCS,
  // a segment of unknown type, bytes that are not a segment, a segment
  // after an END, and a file that ends inside a segment.
  Bytes faults = sup_of({epoch_start(90000)});
  faults.resize(faults.size() - 13);  // without its END
  synth::append(faults, synth::sup_segment(0x42, 100000, Bytes{1, 2, 3}));
  synth::append(faults, sup_of({clear(180000)}));
  synth::append(faults, Bytes(40, 0xEE));
  synth::append(faults, sup_of({clear(270000)}));
  synth::append(faults, synth::sup_segment(synth::kPds, 280000, Bytes{0, 0}));
  synth::append(faults, synth::sup_segment(synth::kPcs, 360000, Bytes(20, 0)));
  faults.resize(faults.size() - 12);
  c.add("framing_faults.sup", faults);
  // A Normal composition whose epoch was never started, in Matroska.
  namespace tm = capsift::synth::mkv;
  tm::File f;
  f.tracks = {{3, 0x33, {}, {}, {}}};
  DisplaySet normal = epoch_start(90000);
  normal.segments.front().payload[7] = 0x00;
  normal.segments = {normal.segments.front(), normal.segments.back()};  // PCS and END alone
  f.clusters = {{0, {{3, 0, bare_of(normal)}, {3, 1000, bare_of(clear(180000))}}}};
  c.add("normal_without_epoch.mkv", tm::build(f));
}

// ---- ts_layers -------------------------------------------------------------

constexpr std::uint16_t kPmtPid = 0x0100;

std::vector<Bytes> program_packets() {
  const Bytes pat = tsb::pat_section({{0, 0x0010}, {1, kPmtPid}});
  const Bytes pmt = tsb::pmt_section({{0x1B, 0x1011, {}},
                                      {0x90, 0x1200, tsb::language_descriptor("eng")},
                                      {0x90, 0x1201, tsb::language_descriptor("und")},
                                      {0x90, 0x1202, {}}});
  return {tsb::section_packet(0, pat), tsb::section_packet(kPmtPid, pmt, 3)};
}

// One PES packet per segment, as Blu-ray muxers write them.
std::vector<Bytes> pgs_packets(std::uint16_t pid, const DisplaySet& set, bool with_dts) {
  std::vector<Bytes> out;
  std::uint8_t cc = 0;
  for (const PgsSegment& s : set.segments) {
    const Bytes bare = raw_segment(static_cast<std::uint8_t>(s.segment_type), s.payload);
    const auto dts = with_dts ? std::optional<std::uint64_t>(s.dts) : std::nullopt;
    const Bytes pes = tsb::pes_packet(s.pts, dts, bare);
    for (Bytes& p : tsb::packetize(pid, pes, cc)) {
      out.push_back(std::move(p));
      ++cc;
    }
  }
  return out;
}

Bytes null_packet() {
  return tsb::raw_packet(0x1FFF, false, 1, Bytes{});
}

Bytes ts_seed(std::uint8_t selector, const std::vector<Bytes>& packets) {
  return concat({{selector}, tsb::stream(packets, (selector & 1) != 0)});
}

// PAT, PMT and the first `count` packets of PID 0x1200 of a sample, in file
// order, with their prefixes when the sample has them.
Bytes sample_cut(const Bytes& sample, std::size_t packet, std::size_t count) {
  const std::size_t prefix = packet - 188;
  Bytes out;
  bool pat = false;
  bool pmt = false;
  for (std::size_t at = 0; at + packet <= sample.size() && count > 0; at += packet) {
    const std::uint16_t pid = static_cast<std::uint16_t>(((sample[at + prefix + 1] & 0x1F) << 8) |
                                                         sample[at + prefix + 2]);
    bool keep = false;
    if (pid == 0 && !pat) keep = pat = true;
    if (pid == kPmtPid && !pmt) keep = pmt = true;
    if (pid == 0x1200) {
      keep = true;
      --count;
    }
    if (keep) out.insert(out.end(), sample.begin() + at, sample.begin() + at + packet);
  }
  return out;
}

void make_ts_layers(const fs::path& root, const Bytes& sample_ts, const Bytes& sample_m2ts) {
  const Corpus c(root, "ts_layers");
  std::vector<Bytes> packets = program_packets();
  const auto subtitles = pgs_packets(0x1200, epoch_start(1026450), true);
  packets.insert(packets.end(), subtitles.begin(), subtitles.end());
  const auto cleared = pgs_packets(0x1201, clear(1100000), false);
  packets.insert(packets.end(), cleared.begin(), cleared.end());
  packets.push_back(null_packet());
  c.add("ts_program_and_subtitles", ts_seed(0x00, packets));
  c.add("m2ts_program_and_subtitles", ts_seed(0x01 | 0x02, packets));
  c.add("m2ts_small_reader_buffer", ts_seed(0x01 | 0x04 | 0x40, packets));

  // Lost sync: junk between packets, a packet cut short, a stray 0x47.
  Bytes lost = tsb::stream(packets);
  lost.insert(lost.begin() + 3 * 188, {0x47, 0x00, 0x12, 0x47, 0x99});
  lost.insert(lost.begin() + 6 * 188, 100, 0xA5);
  c.add("ts_lost_sync", concat({{0x00 | 0x06 | 0x80}, lost}));

  // Adaptation fields: longest allowed, too long with a payload, too long
  // without one; a PES start with a 170-byte adaptation field.
  std::vector<Bytes> odd = program_packets();
  odd.push_back(tsb::raw_packet(0x1200, false, 3, Bytes{183}));
  odd.push_back(tsb::raw_packet(0x1200, false, 2, Bytes{200}));
  Bytes long_af = {170, 0x00};
  long_af.resize(171, 0xFF);
  const Bytes pes = tsb::pes_packet(90000, std::nullopt, Bytes{0x80, 0x00, 0x00});
  long_af.insert(long_af.end(), pes.begin(), pes.end());
  odd.push_back(tsb::raw_packet(0x1200, true, 3, long_af));
  odd.push_back(tsb::raw_packet(0x1200, false, 3, Bytes{184}));
  for (int i = 0; i < 3; ++i) odd.push_back(null_packet());
  c.add("ts_adaptation_fields", ts_seed(0x00, odd));

  c.add("sample_ts_cut", concat({{0x00}, sample_cut(sample_ts, 188, 24)}));
  c.add("sample_m2ts_cut", concat({{0x01}, sample_cut(sample_m2ts, 192, 24)}));
}

// A display set in the bare framing of Matroska blocks (type, size,
// payload per segment): an epoch start with one object, too large for one
// segment and so split into fragments when `fragmented`.
Bytes bare_epoch(std::uint16_t composition, bool fragmented) {
  const std::uint16_t width = fragmented ? 300 : 40;
  const std::uint16_t height = fragmented ? 250 : 12;
  ObjectBitmap object{0, 0, width, height, Bytes(std::size_t{width} * height)};
  for (std::size_t i = 0; i < object.pixels.size(); ++i) {
    object.pixels[i] = static_cast<std::uint8_t>(i * 7 % 5);
  }
  PcsData pcs{1920,  1080, composition,           CompositionState::EpochStart,
              false, 0,    {{0, 0, 100, 800, {}}}};
  WdsData wds{{{0, 100, 800, width, height}}};
  const DisplaySet set = *DisplaySetBuilder(0, 0)
                              .pcs(std::move(pcs))
                              .wds(std::move(wds))
                              .palette(palette())
                              .object(std::move(object))
                              .build();
  return bare_of(set);
}

void make_mkv(const fs::path& root) {
  namespace tm = capsift::synth::mkv;
  const Corpus c(root, "mkv", Corpus::Existing::Keep);
  // Two tracks, one zlib-compressed, both indexed with relative positions,
  // frame counts in the tags, a Duration for the start search.
  {
    tm::File f;
    f.tracks = {{3, 0x33, 0, {}, 4}, {4, 0x44, {}, {}, 4}};
    f.duration = 8000;
    std::vector<tm::Cue> cues;
    for (std::uint16_t i = 0; i < 4; ++i) {
      f.clusters.push_back({2000u * i,
                            {{1, 0, Bytes(64, 0xEE)},
                             {3, 10, zlib_of(bare_epoch(i, i == 2))},
                             {4, 20, tm::bare_display_set(static_cast<std::uint8_t>(i))}}});
      cues.push_back({2000u * i + 10, 3, i, 1});
      cues.push_back({2000u * i + 20, 4, i, 2});
    }
    f.cues = cues;
    c.add("zlib-fragmented-relative-cues.mkv", tm::build(f));
  }
  // Header stripping in BlockGroups, cue points naming Clusters only, and a
  // last Cluster of unknown size.
  {
    tm::File f;
    f.tracks = {{5, 0x55, 3, {0x16, 0x00}, {}}};
    std::vector<tm::Cue> cues;
    for (std::uint16_t i = 0; i < 3; ++i) {
      const Bytes set = tm::bare_display_set(static_cast<std::uint8_t>(i));
      tm::Cluster cluster{1000u * i, {{5, 0, Bytes(set.begin() + 2, set.end()), true}}};
      cluster.unknown_size = i == 2;
      f.clusters.push_back(cluster);
      cues.push_back({1000u * i, 5, i, std::nullopt});
    }
    f.cues = cues;
    c.add("header-stripping-groups-unknown-size.mkv", tm::build(f));
  }
}

void make_m2ts(const fs::path& root, const Bytes& sample_ts, const Bytes& sample_m2ts) {
  const Corpus c(root, "m2ts", Corpus::Existing::Keep);
  // Lost sync: junk and a stray 0x47 between the packets of a sample's head.
  Bytes lost = sample_cut(sample_ts, 188, 150);
  lost.insert(lost.begin() + 12 * 188, {0x47, 0x00, 0x12, 0x47, 0x99});
  lost.insert(lost.begin() + 20 * 188, 300, 0xA5);
  c.add("ts-188-lost-sync.bin", concat({{0x00}, lost}));
  Bytes lost_192 = sample_cut(sample_m2ts, 192, 150);
  lost_192.insert(lost_192.begin() + 15 * 192, 77, 0x47);
  c.add("m2ts-192-lost-sync.bin", concat({{0x00}, lost_192}));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: capsift_make_corpus <fuzz/corpus> <testdata>\n");
    return 2;
  }
  const fs::path root = argv[1];
  const fs::path testdata = argv[2];
  const Bytes sample_ts = read_file(testdata / "ts/eng_ger.ts");
  const Bytes sample_m2ts = read_file(testdata / "ts/eng_ger.m2ts");
  if (sample_ts.empty() || sample_m2ts.empty()) {
    std::fprintf(stderr, "samples not found under %s\n", testdata.c_str());
    return 1;
  }
  make_rle(root);
  make_json(root);
  make_clpi(root, testdata);
  make_mpls(root);
  make_pgs_payload(root, sample_ts);
  make_check(root);
  make_ts_layers(root, sample_ts, sample_m2ts);
  make_mkv(root);
  make_m2ts(root, sample_ts, sample_m2ts);
  return 0;
}
