// Byte builders for Blu-ray playlists (.mpls): the header, the PlayList with
// its PlayItems and their stream tables, and the PlayListMark, laid out as
// bluray/mpls.hpp reads them, so that tests describe a playlist as values
// and damage its bytes afterwards on purpose.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "synth/bytes.hpp"

namespace capsift::synth::mpls {

using synth::append;
using synth::Bytes;
using synth::put16;
using synth::put32;

struct Stream {
  Stream(std::uint16_t pid_, std::string language_, std::uint8_t coding_type_ = 0x90,
         std::uint8_t entry_type_ = 1)
      : pid(pid_),
        language(std::move(language_)),
        coding_type(coding_type_),
        entry_type(entry_type_) {}

  std::uint16_t pid;
  std::string language;  // written as three bytes, NUL-padded
  std::uint8_t coding_type;
  std::uint8_t entry_type;
};

struct Item {
  // `in_` and `out_` in 45 kHz ticks; the rest is set on the value.
  Item(std::string clip_, std::uint32_t in_, std::uint32_t out_, std::vector<Stream> pg_ = {})
      : clip(std::move(clip_)), in_time(in_), out_time(out_), pg(std::move(pg_)) {}

  std::string clip;  // five characters
  std::uint32_t in_time;
  std::uint32_t out_time;
  std::vector<Stream> pg;
  std::uint8_t connection_condition = 1;
  std::uint8_t angles = 1;  // more than 1: a multi-angle item
  std::size_t video = 1;    // video and audio entries written before the PG ones
  std::size_t audio = 1;
};

struct Mark {
  std::uint8_t type = 1;
  std::uint16_t play_item = 0;
  std::uint32_t time = 0;
};

inline void put_text(Bytes& out, std::string_view text, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    out.push_back(i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0);
  }
}

// stream_entry then stream_attributes, as written for a PlayItem's own clip
// (type 1) or a SubPath (types 2 to 4).
inline Bytes stream_bytes(const Stream& s) {
  Bytes entry = {s.entry_type};
  if (s.entry_type == 2) append(entry, Bytes{0x00, 0x00});
  if (s.entry_type == 3 || s.entry_type == 4) entry.push_back(0x00);
  put16(entry, s.pid);
  entry.resize(9, 0x00);  // stream_entry bodies are padded to 9 bytes
  Bytes attributes = {s.coding_type};
  if (s.coding_type == 0x92) attributes.push_back(0x01);
  put_text(attributes, s.language, 3);
  attributes.resize(5, 0x00);
  Bytes out = {static_cast<std::uint8_t>(entry.size())};
  append(out, entry);
  out.push_back(static_cast<std::uint8_t>(attributes.size()));
  append(out, attributes);
  return out;
}

// A video (H.264) or audio (AC-3) entry of the item's clip.
inline Bytes av_stream_bytes(bool video, std::uint16_t pid) {
  Bytes out = {9, 1};
  put16(out, pid);
  out.resize(10, 0x00);
  out.push_back(5);
  if (video) {
    append(out, Bytes{0x1B, 0x61, 0x00, 0x00, 0x00});
  } else {
    append(out, Bytes{0x81, 0x31, 'e', 'n', 'g'});
  }
  return out;
}

inline Bytes stn_bytes(const Item& item) {
  Bytes body = {0x00, 0x00};
  body.push_back(static_cast<std::uint8_t>(item.video));
  body.push_back(static_cast<std::uint8_t>(item.audio));
  body.push_back(static_cast<std::uint8_t>(item.pg.size()));
  body.resize(body.size() + 5 + 4, 0x00);  // IG ... DV counts, reserved
  for (std::size_t i = 0; i < item.video; ++i) append(body, av_stream_bytes(true, 0x1011));
  for (std::size_t i = 0; i < item.audio; ++i) {
    append(body, av_stream_bytes(false, static_cast<std::uint16_t>(0x1100 + i)));
  }
  for (const Stream& s : item.pg) append(body, stream_bytes(s));
  Bytes out;
  put16(out, static_cast<unsigned>(body.size()));
  append(out, body);
  return out;
}

inline Bytes item_bytes(const Item& item) {
  Bytes body;
  put_text(body, item.clip, 5);
  put_text(body, "M2TS", 4);
  put16(body, (item.angles > 1 ? 0x10 : 0x00) | (item.connection_condition & 0x0F));
  body.push_back(0x00);  // STC id
  put32(body, item.in_time);
  put32(body, item.out_time);
  body.resize(body.size() + 8, 0x00);           // user-operation mask
  append(body, Bytes{0x00, 0x00, 0x00, 0x00});  // random access, still mode, still time
  if (item.angles > 1) {
    body.push_back(item.angles);
    body.push_back(0x00);
    for (std::uint8_t a = 1; a < item.angles; ++a) {
      put_text(body, "0090" + std::to_string(a), 5);
      put_text(body, "M2TS", 4);
      body.push_back(0x00);
    }
  }
  append(body, stn_bytes(item));
  Bytes out;
  put16(out, static_cast<unsigned>(body.size()));
  append(out, body);
  return out;
}

// A whole .mpls file: header, AppInfo (empty), PlayList, PlayListMark.
inline Bytes playlist(const std::vector<Item>& items, const std::vector<Mark>& marks = {},
                      std::string_view version = "0200") {
  Bytes list = {0x00, 0x00};
  put16(list, static_cast<unsigned>(items.size()));
  put16(list, 0);  // SubPaths
  for (const Item& item : items) append(list, item_bytes(item));
  Bytes mark_body;
  put16(mark_body, static_cast<unsigned>(marks.size()));
  for (const Mark& m : marks) {
    mark_body.push_back(0x00);
    mark_body.push_back(m.type);
    put16(mark_body, m.play_item);
    put32(mark_body, m.time);
    put16(mark_body, 0xFFFF);
    put32(mark_body, 0);
  }
  Bytes app_info;
  put32(app_info, 0);  // an empty AppInfoPlayList
  constexpr std::uint32_t kHeader = 40;
  const auto list_at = static_cast<std::uint32_t>(kHeader + app_info.size());
  const auto marks_at = static_cast<std::uint32_t>(list_at + 4 + list.size());
  Bytes out;
  put_text(out, "MPLS", 4);
  put_text(out, version, 4);
  put32(out, list_at);
  put32(out, marks_at);
  put32(out, 0);  // no extension data
  out.resize(kHeader, 0x00);
  append(out, app_info);
  put32(out, static_cast<std::uint32_t>(list.size()));
  append(out, list);
  put32(out, static_cast<std::uint32_t>(mark_body.size()));
  append(out, mark_body);
  return out;
}

}  // namespace capsift::synth::mpls
