/*
 * Exercises the small XML reader. parse_xml returns either a tree of elements, or a single error
 * message that starts with the line it refers to; each element carries its name, start line,
 * ordered attributes, text and children. The tests cover references, CDATA, comments, the messages
 * for malformed input, a depth limit taken from tool_limits, a tag with very many attributes, and
 * xml_escape read back through the reader.
 */
#include "images/xml_reader.hpp"

#include <gtest/gtest.h>

#include "tool_limits.hpp"

namespace capsift::cli {
namespace {

TEST(XmlReader, ReadsElementsAttributesAndText) {
  const std::string text =
      "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n"
      "<!-- a comment -->\n"
      "<root a=\"1\" b='two &amp; &quot;three&quot;'>\n"
      "  <item x=\"&#65;&#x42;&lt;&gt;&apos;\"/>\n"
      "  <item>caf&#xE9; <![CDATA[<raw> & ]]>end</item>\n"
      "</root>\n";
  const auto root = parse_xml(text);
  ASSERT_TRUE(root) << root.error();
  EXPECT_EQ(root->name, "root");
  EXPECT_EQ(root->line, 3u);
  EXPECT_EQ(*root->attribute("a"), "1");
  EXPECT_EQ(*root->attribute("b"), "two & \"three\"");
  EXPECT_EQ(root->attribute("c"), nullptr);
  ASSERT_EQ(root->children.size(), 2u);
  EXPECT_EQ(*root->children[0].attribute("x"), "AB<>'");
  EXPECT_EQ(root->children[0].line, 4u);
  // Plain characters, the decoded reference as UTF-8 bytes and the unparsed CDATA contents join
  // into one text string.
  EXPECT_EQ(root->children[1].text, "caf\xC3\xA9 <raw> & end");
  EXPECT_EQ(root->child("item"), &root->children[0]);
  EXPECT_EQ(root->child("none"), nullptr);
}

TEST(XmlReader, RefusesMalformedText) {
  const std::string deep = [] {
    std::string s;
    // One more opening tag than kMaxBdnDepth, so the depth error is reported instead of the
    // missing end tags.
    for (std::size_t i = 0; i <= kMaxBdnDepth; ++i) s += "<a>";
    return s;
  }();
  const std::pair<std::string, std::string> cases[] = {
      {"", "line 1: no root element"},
      {"<a>", "line 1: element <a> is not closed"},
      {"<a>\n</b>", "line 2: unexpected end tag </b>"},
      {"<a/><b/>", "line 1: a second root element"},
      {"text<a/>", "line 1: text outside the root element"},
      {"<!DOCTYPE a [<!ENTITY x \"y\">]><a/>",
       "line 1: document type declarations are not supported"},
      {"<a x=1/>", "line 1: attribute value without quotes"},
      {"<a x='1' x='2'/>", "line 1: attribute x given twice"},
      {"<a x='1'y='2'/>", "line 1: bad start tag"},
      {"<a x='<'/>", "line 1: '<' in an attribute value"},
      {"<a>&bogus;</a>", "line 1: bad character reference"},
      {"<a>&#0;</a>", "line 1: bad character reference"},
      {"<a>&#xD800;</a>", "line 1: bad character reference"},
      {"<a x='1", "line 1: unterminated attribute value"},
      {"<a><!-- x</a>", "line 1: unterminated comment"},
      {"<a\n\n", "line 3: unterminated start tag"},
      {"< a/>", "line 1: bad start tag"},
      {deep, "line 1: elements nested too deeply"},
  };
  for (const auto& [text, message] : cases) {
    const auto root = parse_xml(text);
    ASSERT_FALSE(root) << text;
    EXPECT_EQ(root.error(), message) << text;
  }
}

// A start tag of 200,000 distinct attributes (2 MB) reads in about the time
// its bytes take; looking each name up among those before it took minutes.
// A name given twice is still found, however far apart the two are.
TEST(XmlReader, ManyAttributesOnOneElement) {
  constexpr std::size_t kCount = 200'000;
  std::string text = "<a";
  for (std::size_t i = 0; i < kCount; ++i) text += " n" + std::to_string(i) + "='v'";
  const auto root = parse_xml(text + "/>");
  ASSERT_TRUE(root) << root.error();
  ASSERT_EQ(root->attributes.size(), kCount);
  EXPECT_EQ(root->attributes.back().first, "n199999");
  EXPECT_EQ(*root->attribute("n123456"), "v");

  const auto twice = parse_xml(text + "\n n0='w'/>");
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error(), "line 2: attribute n0 given twice");
}

TEST(XmlReader, EscapesWhatItReadsBack) {
  const std::string value = "a&b<c>d\"e'f";
  EXPECT_EQ(xml_escape(value), "a&amp;b&lt;c&gt;d&quot;e&apos;f");
  // Escaped text must read back unchanged both as an attribute value and as element text.
  const auto root = parse_xml("<a v=\"" + xml_escape(value) + "\">" + xml_escape(value) + "</a>");
  ASSERT_TRUE(root);
  EXPECT_EQ(*root->attribute("v"), value);
  EXPECT_EQ(root->text, value);
}

}  // namespace
}  // namespace capsift::cli
