#include <libebook/libebook.h>

#include "platform/stores/evolution/evolution.h"
#include "platform/stores/evolution/session.h"

namespace platform::stores::evolution {
namespace {

std::expected<void, std::string> readBook(ESourceRegistry* registry, ESource* source,
                                          const Watch& watch, std::vector<AddressBook>& books) {
  const std::string what = "address book \"" + displayName(source) + "\"";
  watch.reading(what);
  GError* error = nullptr;
  // A wait of (guint32) -1 does not wait for the backend to report itself
  // online, which one without a network never does. Direct access reads a
  // local book's database in this process, four times as fast as over the bus.
  EClient* client = e_book_client_connect_direct_sync(registry, source, static_cast<guint32>(-1),
                                                      watch.cancellable(), &error);
  if (!client) {
    return std::unexpected(failure(what, error));
  }
  Ref<EClient> owner(client);
  watch.advanced();
  EBookQuery* query = e_book_query_any_field_contains("");
  gchar* everything = e_book_query_to_string(query);
  e_book_query_unref(query);
  GSList* contacts = nullptr;
  const bool read = e_book_client_get_contacts_sync(E_BOOK_CLIENT(client), everything, &contacts,
                                                    watch.cancellable(), &error);
  g_free(everything);
  if (!read) {
    return std::unexpected(failure(what, error));
  }
  const std::string bookName = e_source_get_uid(source);
  AddressBook book{displayName(source), {}};
  std::size_t position = 0;
  for (GSList* link = contacts; link; link = link->next) {
    // The store's text as it holds it: a card that nothing has asked a field
    // of is handed back unparsed.
    gchar* text = e_vcard_to_string(E_VCARD(link->data), EVC_FORMAT_VCARD_30);
    book.cards.push_back({text ? text : "", bookName + "#" + std::to_string(++position), {}});
    g_free(text);
  }
  g_slist_free_full(contacts, g_object_unref);
  books.push_back(std::move(book));
  watch.advanced();
  return {};
}

}  // namespace

AddressBooks addressBooks() {
  return readEnabledSources<AddressBook>(E_SOURCE_EXTENSION_ADDRESS_BOOK, readBook);
}

}  // namespace platform::stores::evolution
