#include "platform/contacts/postal_address_formatter.h"

#include <KContacts/Address>
#include <QString>
#include <QStringList>
#include <algorithm>

#include "platform/locale/locale.h"

namespace platform::contacts {
namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

PostalAddressFormatter::PostalAddressFormatter() : region_(platform::locale::regionCode()) {}

std::string PostalAddressFormatter::stringFromPostalAddress(const PostalAddress& address) const {
  KContacts::Address kAddress;
  kAddress.setPostOfficeBox(q(address.postOfficeBox));
  kAddress.setExtended(q(address.extendedAddress));
  kAddress.setStreet(q(address.street));
  kAddress.setLocality(q(address.city));
  kAddress.setRegion(q(address.state));
  kAddress.setPostalCode(q(address.postalCode));
  // The international style gives street, "Springfield, IL 62701", country;
  // the postal style would upper-case the city and leave an empty line.
  auto style = KContacts::AddressFormatStyle::MultiLineInternational;
  if (address.country.empty()) {
    // KContacts would take the region of Qt's locale; the user's region is
    // ours to decide, and an address in one's own country shows no country.
    kAddress.setCountry(q(region_));
    style = KContacts::AddressFormatStyle::MultiLineDomestic;
  } else {
    kAddress.setCountry(q(address.country));
  }
  QStringList lines = kAddress.formatted(style).split(QLatin1Char('\n'));
  // A country name KContacts does not know comes out as an empty line; the
  // name as written is better than losing it.
  bool countryLost =
      !address.country.empty() && !lines.isEmpty() && lines.back().trimmed().isEmpty();
  lines.erase(std::remove_if(lines.begin(), lines.end(),
                             [](const QString& line) { return line.trimmed().isEmpty(); }),
              lines.end());
  if (countryLost) lines.append(q(address.country));
  return lines.join(QLatin1Char('\n')).toStdString();
}

}  // namespace platform::contacts
