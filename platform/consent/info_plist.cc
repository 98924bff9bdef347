/*
 * Finds the property list that is built into the running executable and takes single strings out
 * of it. elfSection() walks the ELF section table with positioned reads, checking each size and
 * index before using it, and returns the section's text or a message saying what failed.
 * plistString() then searches that text for a key and decodes the entities in its value. It is a
 * plain text search, not an XML parser.
 */
#include "platform/consent/info_plist.h"

#include <elf.h>
#include <fcntl.h>
#include <unicode/utf8.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <vector>

namespace platform::consent {
namespace {

namespace fs = std::filesystem;

// Owns the descriptor and closes it once; copying is disabled because two owners would close the
// same number twice.
class File {
 public:
  explicit File(const fs::path& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~File() {
    if (fd_ >= 0) ::close(fd_);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  bool isOpen() const { return fd_ >= 0; }

  // Reads exactly `size` bytes at `offset`; false on a short read.
  bool readAt(void* into, std::size_t size, std::uint64_t offset) const {
    auto* bytes = static_cast<char*>(into);
    while (size > 0) {
      ssize_t n = ::pread(fd_, bytes, size, static_cast<off_t>(offset));
      if (n < 0 && errno == EINTR) continue;
      // Zero means end of file, so a range that reaches past the end fails instead of looping
      // forever.
      if (n <= 0) return false;
      bytes += n;
      size -= static_cast<std::size_t>(n);
      offset += static_cast<std::uint64_t>(n);
    }
    return true;
  }

 private:
  int fd_;
};

// Sections of our own executables are small; a larger claim means a broken file.
constexpr std::uint64_t maxSectionBytes = 16 * 1024 * 1024;

// The UTF-8 text of a numeric character reference's digits ("233", or "x1F600"
// in hexadecimal), or the empty text when they are not plain digits naming a
// Unicode scalar value other than NUL.
std::string characterReference(std::string_view digits) {
  int base = 10;
  // Only a lower-case x marks hexadecimal; with "X41" the base stays 10 and the digits are refused
  // below.
  if (digits.starts_with('x')) {
    base = 16;
    digits.remove_prefix(1);
  }
  std::uint32_t codePoint = 0;
  const char* end = digits.data() + digits.size();
  auto [stop, error] = std::from_chars(digits.data(), end, codePoint, base);
  // `stop != end` refuses trailing characters such as "12z", and a number too large for 32 bits
  // sets `error`. "233" passes and becomes the two bytes C3 A9.
  if (digits.empty() || error != std::errc() || stop != end || codePoint == 0) return "";
  std::uint8_t bytes[U8_MAX_LENGTH];
  std::int32_t length = 0;
  UBool invalid = false;
  U8_APPEND(bytes, length, U8_MAX_LENGTH, codePoint, invalid);
  // Set for surrogates such as D800 and for values above 10FFFF, which have no UTF-8 form.
  if (invalid) return "";
  return std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
}

// Goes through the text once and never rescans its output, so "&amp;lt;" becomes "&lt;" and not
// "<".
std::string decodeEntities(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    auto amp = text.find('&');
    out.append(text.substr(0, amp));
    if (amp == std::string_view::npos) break;
    text.remove_prefix(amp);
    auto semi = text.find(';');
    std::string_view name = semi == std::string_view::npos ? "" : text.substr(1, semi - 1);
    std::string decoded;
    if (name == "amp")
      decoded = "&";
    else if (name == "lt")
      decoded = "<";
    else if (name == "gt")
      decoded = ">";
    else if (name == "quot")
      decoded = "\"";
    else if (name == "apos")
      decoded = "'";
    else if (name.starts_with('#'))
      decoded = characterReference(name.substr(1));
    if (decoded.empty()) {
      // Not an entity we know: keep the text as it stands.
      out += '&';
      // Steps over the ampersand alone, because a real entity may follow before the same
      // semicolon: in "a & b &lt;" the first & stays and the second still becomes "<".
      text.remove_prefix(1);
    } else {
      out += decoded;
      text.remove_prefix(semi + 1);
    }
  }
  return out;
}

}  // namespace

std::expected<std::string, std::string> elfSection(const fs::path& path, std::string_view name) {
  auto failure = [&](std::string_view why) {
    return std::unexpected("cannot read the section " + std::string(name) + " of " + path.string() +
                           ": " + std::string(why));
  };
  File file(path);
  // errno still holds the reason from open(), as nothing has run in between.
  if (!file.isOpen()) return failure(std::strerror(errno));

  Elf64_Ehdr header;
  if (!file.readAt(&header, sizeof header, 0) ||
      std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) {
    return failure("not an ELF file");
  }
  bool nativeOrder = header.e_ident[EI_DATA] ==
                     (std::endian::native == std::endian::little ? ELFDATA2LSB : ELFDATA2MSB);
  if (header.e_ident[EI_CLASS] != ELFCLASS64 || !nativeOrder) {
    return failure("not a 64-bit ELF file of this machine");
  }
  // The last test keeps the index into `sections` below within bounds.
  if (header.e_shentsize != sizeof(Elf64_Shdr) || header.e_shnum == 0 ||
      header.e_shstrndx >= header.e_shnum) {
    return failure("no section table");
  }

  std::vector<Elf64_Shdr> sections(header.e_shnum);
  if (!file.readAt(sections.data(), sections.size() * sizeof(Elf64_Shdr), header.e_shoff)) {
    return failure("truncated section table");
  }
  const Elf64_Shdr& names = sections[header.e_shstrndx];
  // The size comes from the file, so it is capped before memory is allocated for it.
  if (names.sh_size > maxSectionBytes) return failure("oversized section names");
  std::string nameTable(names.sh_size, '\0');
  if (!file.readAt(nameTable.data(), nameTable.size(), names.sh_offset)) {
    return failure("truncated section names");
  }

  for (const auto& section : sections) {
    // An offset inside the table is enough, since the string's own terminator ends even a name
    // that lacks one.
    if (section.sh_name >= nameTable.size()) continue;
    if (std::string_view(nameTable.c_str() + section.sh_name) != name) continue;
    // Such a section takes up no bytes in the file, so there is nothing to read at its offset.
    if (section.sh_type == SHT_NOBITS) return std::string();
    if (section.sh_size > maxSectionBytes) return failure("oversized section");
    std::string contents(section.sh_size, '\0');
    if (!file.readAt(contents.data(), contents.size(), section.sh_offset)) {
      return failure("truncated section");
    }
    // Cuts at the first NUL, because a C string placed in the section brings its terminator along.
    contents.resize(std::strlen(contents.c_str()));
    return contents;
  }
  return failure("no such section");
}

std::expected<std::string, std::string> embeddedPropertyList() {
  return elfSection("/proc/self/exe", ".info_plist");
}

// The value must be a <string> that follows the key with nothing but white space between; another
// type gives nullopt.
std::optional<std::string> plistString(std::string_view plist, std::string_view key) {
  std::string tag = "<key>" + std::string(key) + "</key>";
  auto at = plist.find(tag);
  if (at == std::string_view::npos) return std::nullopt;
  plist.remove_prefix(at + tag.size());
  while (!plist.empty() && (plist.front() == ' ' || plist.front() == '\t' ||
                            plist.front() == '\n' || plist.front() == '\r')) {
    plist.remove_prefix(1);
  }
  constexpr std::string_view open = "<string>", close = "</string>";
  if (!plist.starts_with(open)) return std::nullopt;
  plist.remove_prefix(open.size());
  auto end = plist.find(close);
  if (end == std::string_view::npos) return std::nullopt;
  // Decoded only after the closing tag is found, so an escaped "&lt;/string&gt;" inside the value
  // does not end it early.
  return decodeEntities(plist.substr(0, end));
}

}  // namespace platform::consent
