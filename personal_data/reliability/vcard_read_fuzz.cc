// Whatever a vCard file holds, reading it through the contacts store never
// crashes or hangs, every text of every contact is valid UTF-8, so that the
// contacts document can always be written, and the walk that prepares the
// file finds exactly the cards that the vCard library returns.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/contacts/card_layout.h"
#include "platform/contacts/contact_store.h"
#include "platform/text.h"

namespace {

void checkText(const std::string& text) {
  if (!platform::text::isValidUtf8(text)) std::abort();
}

// One file that every input overwrites, named as the store's only collection.
const std::filesystem::path& cardFile() {
  static const std::filesystem::path path = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "vessik-vcard-fuzz-XXXXXX");
    if (!mkdtemp(pattern.data())) std::abort();
    auto file = std::filesystem::path(pattern) / "cards.vcf";
    setenv("VESSIK_CONTACTS_PATH", file.c_str(), 1);
    // No session bus: the files alone, without the desktop's store.
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    setenv("XDG_RUNTIME_DIR", pattern.c_str(), 1);
    return file;
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  {
    std::ofstream out(cardFile(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  platform::contacts::ContactStore store;
  std::size_t count = 0;
  auto read =
      store.enumerateContacts({.unifyResults = false}, [&](const platform::contacts::Contact& c) {
        ++count;
        for (const auto* text :
             {&c.identifier, &c.fullName, &c.givenName, &c.familyName, &c.organizationName}) {
          checkText(*text);
        }
        for (const auto& phone : c.phoneNumbers) checkText(phone);
        for (const auto& email : c.emailAddresses) checkText(email);
        for (const auto& address : c.postalAddresses) {
          for (const auto* text :
               {&address.postOfficeBox, &address.extendedAddress, &address.street, &address.city,
                &address.state, &address.postalCode, &address.country}) {
            checkText(*text);
          }
        }
        if (auto name = platform::contacts::fullNameFromContact(c)) checkText(*name);
        if (c.birthday) {
          if (c.birthday->month && (*c.birthday->month < 1 || *c.birthday->month > 12))
            std::abort();
          if (c.birthday->day && (*c.birthday->day < 1 || *c.birthday->day > 31)) std::abort();
        }
      });
  if (!read) checkText(read.error());
  const auto prepared =
      platform::contacts::prepareCardFile(std::string(reinterpret_cast<const char*>(data), size));
  if (read && prepared.cards.size() != count) std::abort();
  return 0;
}
