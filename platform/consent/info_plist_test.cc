/*
 * Checks the reading of an embedded property list in two stages: elfSection pulls the text out of
 * an executable, and plistString looks a key up in it. The first test joins them, passing the
 * section of the program at CONSENT_PROBE straight to the lookup. The rest take one stage at a
 * time, with files that elfSection must refuse and literal texts for the lookup.
 */
#include "platform/consent/info_plist.h"

#include <gtest/gtest.h>

#include "platform/testing/temp_dir.h"

namespace {

using platform::consent::elfSection;
using platform::consent::plistString;

TEST(InfoPlist, ReadsTheSectionOfAnExecutable) {
  auto plist = elfSection(CONSENT_PROBE, ".info_plist");
  ASSERT_TRUE(plist) << plist.error();
  EXPECT_TRUE(plist->starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist"));
  // Fails if a NUL byte that pads the section were kept, since the text has to end with the
  // newline after the closing tag.
  EXPECT_TRUE(plist->ends_with("</plist>\n"));
  EXPECT_EQ(plistString(*plist, "NSContactsUsageDescription"),
            "Probe reads your contacts & tells the test.");
}

TEST(InfoPlist, NamesTheFileAndTheReasonWhenItCannot) {
  testing_support::TempDir dir;
  auto text = dir.write("notes.txt", "not an executable at all, but long enough to hold a header");
  auto empty = dir.write("empty", "");
  struct Case {
    std::string path;
    std::string section;
    std::string reason;
  };
  // The last case names the same executable that the first test reads, so the section is the one
  // thing wrong with it.
  const Case cases[] = {
      {text.string(), ".info_plist", "not an ELF file"},
      {empty.string(), ".info_plist", "not an ELF file"},
      {(dir.path() / "missing").string(), ".info_plist", "No such file or directory"},
      {CONSENT_PROBE, ".no_such_section", "no such section"},
  };
  for (const auto& c : cases) {
    auto result = elfSection(c.path, c.section);
    ASSERT_FALSE(result) << c.path;
    EXPECT_EQ(result.error(),
              "cannot read the section " + c.section + " of " + c.path + ": " + c.reason);
  }
}

TEST(InfoPlist, FindsTheStringOfAKey) {
  const std::string plist = R"(<plist version="1.0"><dict>
  <key>CFBundleName</key>
  <string>Vessik</string>
  <key>Flag</key><true/>
  <key>Quoted</key>	<string>&lt;a&gt; &quot;b&quot; &apos;c&apos; &#233;&#x1F600; &unknown; &</string>
  <key>Empty</key><string></string>
</dict></plist>)";
  EXPECT_EQ(plistString(plist, "CFBundleName"), "Vessik");
  // 233 is U+00E9, two bytes in UTF-8, and 1F600 takes four. An unknown entity and a lone
  // ampersand come through as written.
  EXPECT_EQ(plistString(plist, "Quoted"), "<a> \"b\" 'c' \xC3\xA9\xF0\x9F\x98\x80 &unknown; &");
  EXPECT_EQ(plistString(plist, "Empty"), "");
  // The lookup must stop at <true/> and not run on to the string that belongs to the next key.
  EXPECT_EQ(plistString(plist, "Flag"), std::nullopt);
  EXPECT_EQ(plistString(plist, "Missing"), std::nullopt);
  // Part of a key is no match, although CFBundleName contains it.
  EXPECT_EQ(plistString(plist, "Bundle"), std::nullopt);
}

TEST(InfoPlist, DecodesOnlyWellFormedCharacterReferences) {
  struct Case {
    const char* reference;
    const char* text;
  };
  // The cases sit on the edges of the UTF-8 lengths and of the Unicode range. The twenty nines
  // exceed 64 bits, so a number that wrapped round while being parsed would show up here.
  const Case cases[] = {
      {"&#65;", "A"},
      {"&#x41;", "A"},
      {"&#xe9;", "\xC3\xA9"},              // hexadecimal digits in either case
      {"&#x7FF;", "\xDF\xBF"},             // the last two-byte character
      {"&#xFFFF;", "\xEF\xBF\xBF"},        // the last three-byte one
      {"&#x10FFFF;", "\xF4\x8F\xBF\xBF"},  // the last character of all
      {"&#x110000;", "&#x110000;"},        // beyond Unicode: kept as written
      {"&#xD800;", "&#xD800;"},            // a surrogate is no character
      {"&#0;", "&#0;"},                    // nor is NUL
      {"&#99999999999999999999;", "&#99999999999999999999;"},
      {"&#+65;", "&#+65;"},      // digits only: no sign,
      {"&# 65;", "&# 65;"},      // no space,
      {"&#x0x41;", "&#x0x41;"},  // no second prefix,
      {"&#X41;", "&#X41;"},      // and the x is lower case
      {"&#;", "&#;"},
      {"&#x;", "&#x;"},
  };
  for (const auto& c : cases) {
    std::string plist = std::string("<key>K</key><string>") + c.reference + "</string>";
    EXPECT_EQ(plistString(plist, "K"), c.text) << c.reference;
  }
}

}  // namespace
