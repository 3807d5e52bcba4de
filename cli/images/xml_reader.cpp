/*
 * Parses a BDN index in a single pass: Parser moves the cursor `at_` through the text and keeps
 * `open`, a stack of pointers to elements whose end tag has not yet come. Character data and CDATA
 * are appended to the element on top of the stack. A start tag becomes the root or a child of the
 * top element. Every failure is returned as "line N: what" through error_at, which counts lines
 * lazily. XmlElement lookups scan linearly for the first match, and xml_escape writes the
 * references that decode reads.
 */
#include "images/xml_reader.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <unordered_set>

#include "tool_limits.hpp"

namespace capsift::cli {
namespace {

bool is_name_start(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' ||
         static_cast<unsigned char>(c) >= 0x80;
}

bool is_name_char(char c) {
  return is_name_start(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// decode passes only code points from 1 to U+10FFFF outside the surrogates, so four bytes are
// always enough; for example U+00E9 becomes C3 A9.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  std::expected<XmlElement, std::string> run() {
    if (text_.starts_with("\xEF\xBB\xBF")) at_ = 3;
    std::optional<XmlElement> root;
    // Pointers into `children` vectors stay valid: only the top element ever gains children, and
    // it does so after its earlier children are closed, so no vector an open element lives in
    // grows while the pointer is held.
    std::vector<XmlElement*> open;
    while (at_ < text_.size()) {
      if (text_[at_] != '<') {
        const std::size_t start = at_;
        // When no '<' follows, find gives npos and the run reaches the end of the text.
        const std::size_t end = std::min(text_.find('<', at_), text_.size());
        std::string data;
        if (!decode(text_.substr(start, end - start), data))
          return error("bad character reference");
        at_ = end;
        // Whitespace before or after the root element is allowed; any other text there is an
        // error.
        if (open.empty()) {
          if (std::ranges::any_of(data, [](char c) { return !is_space(c); })) {
            return error_at(start, "text outside the root element");
          }
          continue;
        }
        open.back()->text += data;
        continue;
      }
      const std::string_view rest = text_.substr(at_);
      if (rest.starts_with("<?")) {
        if (!skip_past("?>")) return error("unterminated processing instruction");
      } else if (rest.starts_with("<!--")) {
        if (!skip_past("-->")) return error("unterminated comment");
      } else if (rest.starts_with("<![CDATA[")) {
        // Nine is the length of "<![CDATA["; after skip_past, `at_` is past "]]>", so `at_ - 3`
        // ends the content, which is taken without reference decoding.
        const std::size_t start = at_ + 9;
        if (!skip_past("]]>")) return error("unterminated CDATA section");
        if (open.empty()) return error("CDATA outside the root element");
        open.back()->text += text_.substr(start, at_ - 3 - start);
      } else if (rest.starts_with("<!")) {
        return error("document type declarations are not supported");
      } else if (rest.starts_with("</")) {
        at_ += 2;
        const std::string name = read_name();
        skip_space();
        if (name.empty() || at_ >= text_.size() || text_[at_] != '>') return error("bad end tag");
        ++at_;
        if (open.empty() || open.back()->name != name) {
          return error_at(at_ - 1, "unexpected end tag </" + name + ">");
        }
        open.pop_back();
      } else {
        // Only one root element is accepted; a later start tag at depth zero fails.
        if (root && open.empty()) return error("a second root element");
        const std::size_t tag_start = at_;
        ++at_;
        XmlElement element;
        element.line = line_of(tag_start);
        element.name = read_name();
        if (element.name.empty()) return error("bad start tag");
        // The attribute names read, as views into the text: a start tag
        // with a hundred thousand attributes costs what its bytes do.
        std::unordered_set<std::string_view> keys;
        bool closed = false;
        for (;;) {
          const bool spaced = skip_space();
          if (at_ >= text_.size()) return error("unterminated start tag");
          if (text_[at_] == '>') {
            ++at_;
            break;
          }
          if (text_.substr(at_).starts_with("/>")) {
            at_ += 2;
            closed = true;
            break;
          }
          // An attribute must follow whitespace, so `<a b="1"c="2">` fails here.
          if (!spaced) return error("bad start tag");
          const std::size_t key_start = at_;
          std::string key = read_name();
          if (key.empty()) return error("bad attribute");
          skip_space();
          if (at_ >= text_.size() || text_[at_] != '=') return error("attribute without a value");
          ++at_;
          skip_space();
          if (at_ >= text_.size() || (text_[at_] != '"' && text_[at_] != '\'')) {
            return error("attribute value without quotes");
          }
          const char quote = text_[at_++];
          const std::size_t end = text_.find(quote, at_);
          if (end == std::string_view::npos) return error("unterminated attribute value");
          const std::string_view raw = text_.substr(at_, end - at_);
          if (raw.find('<') != std::string_view::npos) return error("'<' in an attribute value");
          std::string value;
          if (!decode(raw, value)) return error("bad character reference");
          at_ = end + 1;
          // The key view points into `text_`, which outlives the set; `key.size()` is the length
          // of the name just read.
          if (!keys.insert(text_.substr(key_start, key.size())).second) {
            return error("attribute " + key + " given twice");
          }
          element.attributes.emplace_back(std::move(key), std::move(value));
        }
        XmlElement* placed = nullptr;
        if (open.empty()) {
          root = std::move(element);
          placed = &*root;
        } else {
          placed = &open.back()->children.emplace_back(std::move(element));
        }
        if (!closed) {
          // Only elements that stay open count toward the depth; self-closed ones never reach the
          // stack.
          if (open.size() >= kMaxBdnDepth) return error_at(tag_start, "elements nested too deeply");
          open.push_back(placed);
        }
      }
    }
    if (!open.empty()) return error("element <" + open.back()->name + "> is not closed");
    if (!root) return error("no root element");
    return std::move(*root);
  }

 private:
  // Counted on from the offset asked last, so that numbering every element
  // reads the text once.
  std::size_t line_of(std::size_t offset) const {
    // An offset before the last one asked (error_at for an earlier start) restarts counting from
    // the beginning of the text, so every answer stays exact.
    if (offset < counted_to_) {
      counted_to_ = 0;
      lines_ = 1;
    }
    const auto from = text_.begin() + static_cast<std::ptrdiff_t>(counted_to_);
    lines_ += static_cast<std::size_t>(
        std::count(from, text_.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
    counted_to_ = offset;
    return lines_;
  }
  std::unexpected<std::string> error_at(std::size_t offset, const std::string& what) const {
    return std::unexpected("line " + std::to_string(line_of(std::min(offset, text_.size()))) +
                           ": " + what);
  }
  std::unexpected<std::string> error(const std::string& what) const { return error_at(at_, what); }

  bool skip_past(std::string_view end) {
    const std::size_t found = text_.find(end, at_);
    if (found == std::string_view::npos) return false;
    at_ = found + end.size();
    return true;
  }
  bool skip_space() {
    const std::size_t start = at_;
    while (at_ < text_.size() && is_space(text_[at_])) ++at_;
    // Reports whether any space was skipped, which the start-tag loop needs to require space
    // before each attribute.
    return at_ > start;
  }
  std::string read_name() {
    const std::size_t start = at_;
    // Returns an empty string when no name starts here; every caller treats empty as malformed.
    if (at_ < text_.size() && is_name_start(text_[at_])) {
      ++at_;
      while (at_ < text_.size() && is_name_char(text_[at_])) ++at_;
    }
    return std::string(text_.substr(start, at_ - start));
  }

  // Character data or an attribute value with its references replaced.
  static bool decode(std::string_view raw, std::string& out) {
    for (std::size_t i = 0; i < raw.size();) {
      if (raw[i] != '&') {
        out += raw[i++];
        continue;
      }
      // Each '&' must reach a ';', so a bare "&" in text fails the whole parse.
      const std::size_t semi = raw.find(';', i);
      if (semi == std::string_view::npos) return false;
      const std::string_view ref = raw.substr(i + 1, semi - i - 1);
      i = semi + 1;
      if (ref == "lt") {
        out += '<';
      } else if (ref == "gt") {
        out += '>';
      } else if (ref == "amp") {
        out += '&';
      } else if (ref == "quot") {
        out += '"';
      } else if (ref == "apos") {
        out += '\'';
      } else if (ref.size() >= 2 && ref[0] == '#') {
        // Only a lowercase 'x' marks hex. At most six digits keep `cp` within 32 bits (at most
        // 0xFFFFFF), and "&#x;" fails on its empty digits.
        const bool hex = ref[1] == 'x';
        const std::string_view digits = ref.substr(hex ? 2 : 1);
        if (digits.empty() || digits.size() > 6) return false;
        std::uint32_t cp = 0;
        for (const char c : digits) {
          std::uint32_t d = 0;
          if (c >= '0' && c <= '9') {
            d = static_cast<std::uint32_t>(c - '0');
          } else if (hex && c >= 'a' && c <= 'f') {
            d = static_cast<std::uint32_t>(c - 'a' + 10);
          } else if (hex && c >= 'A' && c <= 'F') {
            d = static_cast<std::uint32_t>(c - 'A' + 10);
          } else {
            return false;
          }
          cp = cp * (hex ? 16 : 10) + d;
        }
        // Zero, values above U+10FFFF and surrogates are refused before encoding.
        if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        append_utf8(out, cp);
      } else {
        return false;
      }
    }
    return true;
  }

  std::string_view text_;
  std::size_t at_ = 0;
  // Mutable so that the const error_at can advance the line count.
  mutable std::size_t counted_to_ = 0;
  mutable std::size_t lines_ = 1;
};

}  // namespace

// The parser refuses repeated attributes, so the first match is the only one.
const std::string* XmlElement::attribute(std::string_view key) const {
  for (const auto& [k, v] : attributes) {
    if (k == key) return &v;
  }
  return nullptr;
}

// Linear; when several children share the name, only the first is found.
const XmlElement* XmlElement::child(std::string_view child_name) const {
  for (const XmlElement& c : children) {
    if (c.name == child_name) return &c;
  }
  return nullptr;
}

std::expected<XmlElement, std::string> parse_xml(std::string_view text) {
  return Parser(text).run();
}

std::string xml_escape(std::string_view text) {
  std::string out;
  // Reserves only the input size; every escaped character grows the string beyond it.
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace capsift::cli
