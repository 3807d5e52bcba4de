// A small XML reader for BDN indexes: elements, attributes, character data,
// comments, CDATA sections, processing instructions and the five named and
// the numeric character references. Document type declarations are refused
// (their entities are a well-known way to make a small file expand into
// gigabytes), as is anything malformed. Elements nest at most kMaxBdnDepth
// deep (tool_limits.hpp); everything else is bounded by the text itself.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace capsift::cli {

struct XmlElement {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes;  // in document order
  std::string text;  // the character data directly inside, concatenated
  std::vector<XmlElement> children;
  std::size_t line = 0;  // where its start tag begins, from 1

  // The value of the attribute `key`; nothing when it is absent.
  const std::string* attribute(std::string_view key) const;
  // The first child named `child_name`; nothing when there is none.
  const XmlElement* child(std::string_view child_name) const;
};

// The root element of `text`, or "line N: <what is wrong>".
std::expected<XmlElement, std::string> parse_xml(std::string_view text);

// `text` with & < > " ' written as references, for attribute values and
// character data.
std::string xml_escape(std::string_view text);

}  // namespace capsift::cli
