#include "platform/contacts/postal_address_formatter.h"

#include <KContacts/Address>
#include <KContacts/AddressFormat>
#include <QString>
#include <QStringList>
#include <algorithm>

#include "platform/contacts/country_names.h"
#include "platform/contacts/qt_application.h"
#include "platform/locale/locale.h"

namespace platform::contacts {
namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// The text that the layout puts before the PO box ("PO BOX ", "Postfach "),
// or "" when it puts none.
QString postOfficeBoxLabel(const KContacts::AddressFormat& format) {
  const auto& elements = format.elements();
  for (std::size_t i = 1; i < elements.size(); ++i) {
    if (elements[i].isField() &&
        elements[i].field() == KContacts::AddressFormatField::PostOfficeBox &&
        elements[i - 1].isLiteral()) {
      return elements[i - 1].literal();
    }
  }
  return {};
}

}  // namespace

PostalAddressFormatter::PostalAddressFormatter()
    : region_(platform::locale::regionCode()), languages_(platform::locale::preferredLanguages()) {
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
  const std::string code = countryCode(address.country, languages_);
  const bool unknownCountry = !address.country.empty() && code.empty();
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
  const auto format = KContacts::AddressFormatRepository::formatForAddress(kAddress);
  const QString label = postOfficeBoxLabel(format);
  QString text = kAddress.formatted(style);
  // A box written with its own label ("PO Box 12", "Postfach 12") is
  // printed as written, not after the layout's label as well.
  const QString box = kAddress.postOfficeBox();
  const bool labelled = std::any_of(box.begin(), box.end(), [](QChar c) { return c.isLetter(); });
  if (!label.isEmpty() && labelled) text.replace(label + box, box);
  QStringList lines = text.split(QLatin1Char('\n'));
  lines.erase(std::remove_if(lines.begin(), lines.end(),
                             [](const QString& line) { return line.trimmed().isEmpty(); }),
              lines.end());
  // A region that the layout has no place for is kept on a line of its own,
  // before the country's.
  if (!kAddress.region().isEmpty() &&
      !(format.usedFields() & KContacts::AddressFormatField::Region)) {
    const bool countryLine = style == KContacts::AddressFormatStyle::MultiLineInternational;
    lines.insert(countryLine && !lines.isEmpty() ? lines.size() - 1 : lines.size(),
                 kAddress.region());
  }
  if (unknownCountry) lines.append(q(address.country));
  return lines.join(QLatin1Char('\n')).toStdString();
}

}  // namespace platform::contacts
