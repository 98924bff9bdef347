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

const std::string& PostalAddressFormatter::countryCode(const std::string& country) const {
  auto cached = countryCodes_.find(country);
  if (cached != countryCodes_.end()) return cached->second;
  // Matching a name takes milliseconds (it goes through every country's
  // translations), so each name is looked up once per formatter.
  QString name = q(country);
  KCountry known = KCountry::fromAlpha2(name);
  if (!known.isValid()) known = KCountry::fromAlpha3(name);
  if (!known.isValid() && !country.empty()) known = KCountry::fromName(name);
  std::string code = known.isValid() ? known.alpha2().toStdString() : std::string();
  return countryCodes_.emplace(country, std::move(code)).first->second;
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
  const std::string& code = countryCode(address.country);
  bool unknownCountry = !address.country.empty() && code.empty();
  if (!code.empty()) {
    kAddress.setCountry(q(code));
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
