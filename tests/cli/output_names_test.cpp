// Output names from templates, folders and the media-server naming.
#include "capsift/output_names.hpp"

#include <gtest/gtest.h>

namespace capsift::cli {
namespace {

// Builds a track for the cases below. is_default is set only for id 3, so {default} fills in
// "default" for track 3 and nothing for track 4.
PgsTrackInfo track(std::uint32_t id, std::optional<std::string> lang, bool forced = false,
                   std::optional<std::string> name = std::nullopt) {
  PgsTrackInfo t;
  t.track_id = id;
  t.language = std::move(lang);
  t.is_forced = forced;
  t.is_default = id == 3;
  t.name = std::move(name);
  return t;
}

TEST(OutputNames, FieldsFilledPerTrack) {
  // Track 3's name holds a slash, which becomes "_" ("Full _ SDH-3.sup"). Track 4 has no language,
  // so {lang} fills in "und". It also has no name, so {name} fills in nothing and gives "-4.sup".
  const PgsTrackInfo tracks[] = {track(3, "en", false, "Full / SDH"), track(4, std::nullopt, true)};
  struct Case {
    std::string output;
    bool media;
    std::vector<std::string> names;
  };
  // An output ending in "/" is a folder, where each track gets "<stem>_track<id>.sup". With the
  // media flag, an empty output puts the names beside the input in "lib/", and a bare "subs" is
  // taken as a folder.
  const Case cases[] = {
      {"subs/{stem}.{lang}{forced}{default}.{id}.sup",
       false,
       {"subs/Film.en.default.3.sup", "subs/Film.und.forced.4.sup"}},
      {"{name}-{id}.sup", false, {"Full _ SDH-3.sup", "-4.sup"}},
      {"out/", false, {"out/Film_track3.sup", "out/Film_track4.sup"}},
      {"", true, {"lib/Film.en.sup", "lib/Film.und.forced.sup"}},
      {"subs", true, {"subs/Film.en.sup", "subs/Film.und.forced.sup"}},
  };
  for (const Case& c : cases) {
    // output_names returns one path per track, in the order of the tracks given.
    EXPECT_EQ(output_names(c.output, c.media, "lib/Film.mkv", tracks), c.names) << c.output;
  }
}

// A folder that filled-in values make "." or ".." would lead out of the
// template's folder: it becomes "_". Dots the template itself has stay.
TEST(OutputNames, FilledInDotFoldersStayInside) {
  struct Case {
    std::string pattern;
    std::optional<std::string> name;
    std::optional<std::string> lang;
    std::string path;
  };
  const Case cases[] = {
      {"subs/{name}/{stem}.sup", "..", "en", "subs/_/Film.sup"},
      {"subs/{name}/{stem}.sup", ".", "en", "subs/_/Film.sup"},
      {"subs/{lang}/{stem}.sup", "x", "..", "subs/_/Film.sup"},
      {"subs/.{name}/{stem}.sup", ".", "en", "subs/_/Film.sup"},
      {"subs/{name}{forced}/{stem}.sup", "..", "en", "subs/_/Film.sup"},
      {"subs/{name}", "..", "en", "subs/_"},
      {"subs/{name}/{stem}.sup", "...", "en", "subs/.../Film.sup"},
      {"subs/{name}/{stem}.sup", "../..", "en", "subs/.._../Film.sup"},
      {"../subs/./{name}.sup", "en", "en", "../subs/./en.sup"},
  };
  for (const Case& c : cases) {
    // forced is false, so {forced} fills in nothing. That is why "{name}{forced}" with ".." still
    // makes the folder "..", which then becomes "_".
    PgsTrackInfo t = track(3, c.lang, false, c.name);
    EXPECT_EQ(fill_template(c.pattern, "lib/Film.mkv", t), c.path) << c.pattern << " " << *c.name;
  }
}

TEST(OutputNames, MediaServerNamesNeverRepeat) {
  // Tracks 3 and 4 share language and forced flag, and so do 5 and 6. Each repeat gets its id
  // inserted ("Film.en.4.sup", "Film.en.6.forced.sup"), while the first of each pair and the
  // German track stay bare. The ".m2ts" extension becomes ".sup".
  const PgsTrackInfo tracks[] = {track(3, "en"), track(4, "en"), track(5, "en", true),
                                 track(6, "en", true), track(7, "de")};
  EXPECT_EQ(output_names("", true, "Film.m2ts", tracks),
            (std::vector<std::string>{"Film.en.sup", "Film.en.4.sup", "Film.en.forced.sup",
                                      "Film.en.6.forced.sup", "Film.de.sup"}));
}

// Templates with known fields, or with no field at all, give nullopt. An unknown name, an empty
// "{}" or an unclosed "{stem" gives one message. It quotes the offending text, lists the allowed
// fields and ends in a newline.
TEST(OutputNames, TemplateErrors) {
  EXPECT_EQ(template_error("{stem}_{id}.sup"), std::nullopt);
  EXPECT_EQ(template_error("plain.sup"), std::nullopt);
  const std::string use = " (use {stem}, {id}, {lang}, {forced}, {default} or {name})\n";
  EXPECT_EQ(template_error("{stem}.{language}.sup"), "Unknown field in -o: {language}" + use);
  EXPECT_EQ(template_error("{stem"), "Unknown field in -o: {stem" + use);
  EXPECT_EQ(template_error("{}"), "Unknown field in -o: {}" + use);
}

}  // namespace
}  // namespace capsift::cli
