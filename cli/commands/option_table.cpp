/*
 * Holds the single static table of every option, with each entry's spellings, value kind, message
 * name and the commands that take it. Each entry's command set is a bitmask built at compile time
 * by commands() from CommandId values. find_option scans the table in order for an entry that both
 * matches the word and is taken by the command. option_table hands out the whole table.
 */
#include "commands/option_table.hpp"

#include <initializer_list>

namespace capsift::cli {
namespace {

// Bit n stands for the CommandId whose value is n: {Extract, Check} is 1<<1 | 1<<3 = 10. The
// eleven commands fit in an unsigned.
constexpr unsigned commands(std::initializer_list<CommandId> list) {
  unsigned bits = 0;
  for (const CommandId c : list) bits |= 1u << static_cast<unsigned>(c);
  return bits;
}

using enum CommandId;

// The options that read an input's display sets, and those that name the
// files a command writes per track.
constexpr unsigned kReaders = commands({Extract, Stream, Export, Ocr, Retime, Edit});
// The readers that write one output per track; Stream and Export are left out.
constexpr unsigned kTrackWriters = commands({Extract, Ocr, Retime, Edit});
// retime and edit both take every edit.
constexpr unsigned kEditors = commands({Retime, Edit});

// find_option returns the first entry that matches, so an entry that repeats a spelling for the
// same command could never be found.
constexpr OptionEntry kOptions[] = {
    {OptionId::Output, "-o", "--output", ValueKind::Path, "-o",
     commands({Extract, Encode, Export, Import, Ocr, Retime, Edit})},
    {OptionId::Track, "-t", "--track", ValueKind::TrackIds, "-t", kReaders | commands({Check})},
    {OptionId::Start, "", "--start", ValueKind::Time, "--start", kReaders},
    {OptionId::End, "", "--end", ValueKind::Time, "--end", kReaders},
    {OptionId::Playlist, "", "--playlist", ValueKind::Playlist, "--playlist",
     kReaders | commands({Tracks, Bench})},
    {OptionId::Storage, "", "--storage", ValueKind::Storage, "--storage",
     kReaders | commands({Bench})},
    {OptionId::Jobs, "-j", "--jobs", ValueKind::Jobs, "-j", kTrackWriters},
    {OptionId::Strategy, "-s", "--strategy", ValueKind::Strategy, "--strategy", commands({Bench})},
    {OptionId::Lang, "", "--lang", ValueKind::Text, "--lang", commands({Ocr})},
    {OptionId::ForcedOnly, "", "--forced-only", ValueKind::None, "--forced-only", kReaders},
    {OptionId::MediaServerNames, "", "--media-server-names", ValueKind::None,
     "--media-server-names", kTrackWriters},
    {OptionId::Progress, "", "--progress", ValueKind::None, "--progress",
     kTrackWriters | commands({Export})},
    {OptionId::Quiet, "", "--quiet", ValueKind::None, "--quiet",
     kTrackWriters | commands({Export})},
    {OptionId::RawPayloads, "", "--raw-payloads", ValueKind::None, "--raw-payloads",
     commands({Stream})},
    {OptionId::WithHeader, "", "--with-header", ValueKind::None, "--with-header",
     commands({Stream})},
    {OptionId::Json, "", "--json", ValueKind::None, "--json", commands({Tracks, Check})},
    {OptionId::Count, "", "--count", ValueKind::None, "--count", commands({Tracks})},
    {OptionId::Playlists, "", "--playlists", ValueKind::None, "--playlists", commands({Tracks})},
    {OptionId::NoSync, "", "--no-sync", ValueKind::None, "--no-sync",
     commands({Extract, Encode, Export, Import, Ocr, Retime, Edit})},
    {OptionId::Shift, "", "--shift", ValueKind::Edit, "--shift", kEditors},
    {OptionId::Fps, "", "--fps", ValueKind::Edit, "--fps", kEditors},
    {OptionId::Sync, "", "--sync", ValueKind::Edit, "--sync", kEditors},
    {OptionId::Crop, "", "--crop", ValueKind::Edit, "--crop", kEditors},
    {OptionId::CropTo, "", "--crop-to", ValueKind::Edit, "--crop-to", kEditors},
    {OptionId::MoveY, "", "--move-y", ValueKind::Edit, "--move-y", kEditors},
    {OptionId::Forced, "", "--forced", ValueKind::Edit, "--forced", kEditors},
    {OptionId::From, "", "--from", ValueKind::Edit, "--from", kEditors},
    {OptionId::To, "", "--to", ValueKind::Edit, "--to", kEditors},
    {OptionId::NoItalics, "", "--no-italics", ValueKind::None, "--no-italics", commands({Ocr})},
    {OptionId::Colours, "", "--colours", ValueKind::None, "--colours", commands({Ocr})},
    {OptionId::MinConfidence, "", "--min-confidence", ValueKind::Percent, "--min-confidence",
     commands({Ocr})},
    {OptionId::NoFixes, "", "--no-fixes", ValueKind::None, "--no-fixes", commands({Ocr})},
    {OptionId::Review, "", "--review", ValueKind::Path, "--review", commands({Ocr})},
};

}  // namespace

// The span views a static array, so callers may keep it for the whole run.
std::span<const OptionEntry> option_table() {
  return kOptions;
}

// A word that names an option the command does not take gives nullptr, the same as a word that
// names no option at all.
const OptionEntry* find_option(std::string_view word, CommandId command) {
  for (const OptionEntry& option : kOptions) {
    if (option.taken_by(command) && option.named(word)) return &option;
  }
  return nullptr;
}

}  // namespace capsift::cli
