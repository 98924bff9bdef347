#include "platform/contacts/postal_address_formatter.h"

#include <KContacts/Address>
#include <KCountry>
#include <QString>
#include <QStringList>
#include <algorithm>

#include "platform/contacts/qt_application.h"
#include "platform/locale/locale.h"

namespace platform::contacts {
namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

PostalAddressFormatter::PostalAddressFormatter() : region_(platform::locale::regionCode()) {
  ensureQtApplication();
}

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
  QString country = q(address.country);
  KCountry known = KCountry::fromName(country);
  if (!known.isValid()) known = KCountry::fromAlpha2(country);
  if (!known.isValid()) known = KCountry::fromAlpha3(country);
  bool unknownCountry = !address.country.empty() && !known.isValid();
  if (known.isValid()) {
    kAddress.setCountry(known.alpha2());
  } else {
    // Without a country KContacts would take the region of Qt's locale, and
    // for a name it does not know it would even print that region's name.
    // The user's region decides the layout, and an address in one's own
    // country shows no country line; an unknown name is kept as written.
    kAddress.setCountry(q(region_));
    style = KContacts::AddressFormatStyle::MultiLineDomestic;
  }
  QStringList lines = kAddress.formatted(style).split(QLatin1Char('\n'));
  lines.erase(std::remove_if(lines.begin(), lines.end(),
                             [](const QString& line) { return line.trimmed().isEmpty(); }),
              lines.end());
  if (unknownCountry) lines.append(country);
  return lines.join(QLatin1Char('\n')).toStdString();
}

}  // namespace platform::contacts
