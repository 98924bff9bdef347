#include "platform/contacts/desktop_address_books.h"

#include <libebook/libebook.h>

#include "platform/desktop_store/store_session.h"

namespace platform::contacts {
namespace {

namespace store = platform::desktop_store;

std::expected<void, std::string> readBook(ESourceRegistry* registry, ESource* source,
                                          const store::Watch& watch,
                                          std::vector<DesktopCard>& cards) {
  const std::string what = "address book \"" + store::displayName(source) + "\"";
  watch.reading(what);
  GError* error = nullptr;
  // A wait of (guint32) -1 does not wait for the backend to report itself
  // online, which one without a network never does. Direct access reads a
  // local book's database in this process, four times as fast as over the bus.
  EClient* client = e_book_client_connect_direct_sync(registry, source, static_cast<guint32>(-1),
                                                      watch.cancellable(), &error);
  if (!client) {
    return std::unexpected(store::failure(what, error));
  }
  store::Ref<EClient> book(client);
  watch.advanced();
  EBookQuery* query = e_book_query_any_field_contains("");
  gchar* everything = e_book_query_to_string(query);
  e_book_query_unref(query);
  GSList* contacts = nullptr;
  const bool read = e_book_client_get_contacts_sync(E_BOOK_CLIENT(client), everything, &contacts,
                                                    watch.cancellable(), &error);
  g_free(everything);
  if (!read) {
    return std::unexpected(store::failure(what, error));
  }
  const std::string bookName = e_source_get_uid(source);
  std::size_t position = 0;
  for (GSList* link = contacts; link; link = link->next) {
    // The store's text as it holds it: a card that nothing has asked a field
    // of is handed back unparsed.
    gchar* text = e_vcard_to_string(E_VCARD(link->data), EVC_FORMAT_VCARD_30);
    cards.push_back({text ? text : "", bookName + "#" + std::to_string(++position)});
    g_free(text);
  }
  g_slist_free_full(contacts, g_object_unref);
  watch.advanced();
  return {};
}

}  // namespace

std::expected<std::vector<DesktopCard>, std::string> desktopCards() {
  return store::readEnabledSources<DesktopCard>(E_SOURCE_EXTENSION_ADDRESS_BOOK, readBook);
}

}  // namespace platform::contacts
