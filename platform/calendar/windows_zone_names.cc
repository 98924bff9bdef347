/*
 * Turns the time zone names that Windows programs write into IANA zone names, in two separate
 * steps. A display name first loses its offset prefix and is then looked up in a fixed table,
 * which gives a Windows zone id; ICU's own mapping then turns that id into an IANA name. The steps
 * are not chained here: a caller holding a display name passes the id from the first to the
 * second, and one that already holds an id goes straight to the second. Nothing is changed after
 * start-up, so the functions share only constant data.
 */
#include "platform/calendar/windows_zone_names.h"

#include <unicode/timezone.h>

#include <array>

#include "platform/text.h"

namespace platform::calendar {
namespace {

using DisplayName = WindowsDisplayName;

// Windows' display names of its zones (English), as Outlook writes them in a
// TZID, with the names that earlier Windows versions gave the same ids. Data,
// kept beside ICU's mapping of the ids; a name that Windows renames is added,
// never replaced, since old files keep the old name. Ids that Windows has
// retired name the zone that took their place.
constexpr std::array displayNames = {
    DisplayName{"International Date Line West", "Dateline Standard Time"},
    DisplayName{"Coordinated Universal Time-11", "UTC-11"},
    DisplayName{"Co-ordinated Universal Time-11", "UTC-11"},
    DisplayName{"Midway Island, Samoa", "UTC-11"},
    DisplayName{"Aleutian Islands", "Aleutian Standard Time"},
    DisplayName{"Hawaii", "Hawaiian Standard Time"},
    DisplayName{"Marquesas Islands", "Marquesas Standard Time"},
    DisplayName{"Alaska", "Alaskan Standard Time"},
    DisplayName{"Coordinated Universal Time-09", "UTC-09"},
    DisplayName{"Co-ordinated Universal Time-09", "UTC-09"},
    DisplayName{"Baja California", "Pacific Standard Time (Mexico)"},
    DisplayName{"Tijuana, Baja California", "Pacific Standard Time (Mexico)"},
    DisplayName{"Coordinated Universal Time-08", "UTC-08"},
    DisplayName{"Co-ordinated Universal Time-08", "UTC-08"},
    DisplayName{"Pacific Time (US & Canada)", "Pacific Standard Time"},
    DisplayName{"Pacific Time (US & Canada); Tijuana", "Pacific Standard Time"},
    DisplayName{"Arizona", "US Mountain Standard Time"},
    DisplayName{"Chihuahua, La Paz, Mazatlan", "Mountain Standard Time (Mexico)"},
    DisplayName{"La Paz, Mazatlan", "Mountain Standard Time (Mexico)"},
    DisplayName{"Mountain Time (US & Canada)", "Mountain Standard Time"},
    DisplayName{"Yukon", "Yukon Standard Time"},
    DisplayName{"Central America", "Central America Standard Time"},
    DisplayName{"Central Time (US & Canada)", "Central Standard Time"},
    DisplayName{"Easter Island", "Easter Island Standard Time"},
    DisplayName{"Guadalajara, Mexico City, Monterrey", "Central Standard Time (Mexico)"},
    DisplayName{"Saskatchewan", "Canada Central Standard Time"},
    DisplayName{"Bogota, Lima, Quito, Rio Branco", "SA Pacific Standard Time"},
    DisplayName{"Bogota, Lima, Quito", "SA Pacific Standard Time"},
    DisplayName{"Chetumal", "Eastern Standard Time (Mexico)"},
    DisplayName{"Eastern Time (US & Canada)", "Eastern Standard Time"},
    DisplayName{"Haiti", "Haiti Standard Time"},
    DisplayName{"Havana", "Cuba Standard Time"},
    DisplayName{"Indiana (East)", "US Eastern Standard Time"},
    DisplayName{"Turks and Caicos", "Turks And Caicos Standard Time"},
    DisplayName{"Asuncion", "Paraguay Standard Time"},
    DisplayName{"Atlantic Time (Canada)", "Atlantic Standard Time"},
    DisplayName{"Caracas", "Venezuela Standard Time"},
    DisplayName{"Cuiaba", "Central Brazilian Standard Time"},
    DisplayName{"Manaus", "Central Brazilian Standard Time"},
    DisplayName{"Georgetown, La Paz, Manaus, San Juan", "SA Western Standard Time"},
    DisplayName{"Georgetown, La Paz, San Juan", "SA Western Standard Time"},
    DisplayName{"Santiago", "Pacific SA Standard Time"},
    DisplayName{"Newfoundland", "Newfoundland Standard Time"},
    DisplayName{"Araguaina", "Tocantins Standard Time"},
    DisplayName{"Brasilia", "E. South America Standard Time"},
    DisplayName{"Cayenne, Fortaleza", "SA Eastern Standard Time"},
    DisplayName{"Cayenne", "SA Eastern Standard Time"},
    DisplayName{"City of Buenos Aires", "Argentina Standard Time"},
    DisplayName{"Buenos Aires", "Argentina Standard Time"},
    DisplayName{"Buenos Aires, Georgetown", "SA Eastern Standard Time"},
    DisplayName{"Greenland", "Greenland Standard Time"},
    DisplayName{"Montevideo", "Montevideo Standard Time"},
    DisplayName{"Punta Arenas", "Magallanes Standard Time"},
    DisplayName{"Saint Pierre and Miquelon", "Saint Pierre Standard Time"},
    DisplayName{"Salvador", "Bahia Standard Time"},
    DisplayName{"Coordinated Universal Time-02", "UTC-02"},
    DisplayName{"Co-ordinated Universal Time-02", "UTC-02"},
    DisplayName{"Mid-Atlantic - Old", "UTC-02"},
    DisplayName{"Mid-Atlantic", "UTC-02"},
    DisplayName{"Azores", "Azores Standard Time"},
    DisplayName{"Cabo Verde Is.", "Cape Verde Standard Time"},
    DisplayName{"Cape Verde Is.", "Cape Verde Standard Time"},
    DisplayName{"Coordinated Universal Time", "UTC"},
    DisplayName{"Co-ordinated Universal Time", "UTC"},
    DisplayName{"Dublin, Edinburgh, Lisbon, London", "GMT Standard Time"},
    DisplayName{"Greenwich Mean Time : Dublin, Edinburgh, Lisbon, London", "GMT Standard Time"},
    DisplayName{"Monrovia, Reykjavik", "Greenwich Standard Time"},
    DisplayName{"Casablanca, Monrovia, Reykjavik", "Greenwich Standard Time"},
    DisplayName{"Sao Tome", "Sao Tome Standard Time"},
    DisplayName{"Casablanca", "Morocco Standard Time"},
    DisplayName{"Amsterdam, Berlin, Bern, Rome, Stockholm, Vienna", "W. Europe Standard Time"},
    DisplayName{"Belgrade, Bratislava, Budapest, Ljubljana, Prague",
                "Central Europe Standard Time"},
    DisplayName{"Brussels, Copenhagen, Madrid, Paris", "Romance Standard Time"},
    DisplayName{"Sarajevo, Skopje, Warsaw, Zagreb", "Central European Standard Time"},
    DisplayName{"West Central Africa", "W. Central Africa Standard Time"},
    DisplayName{"Windhoek", "Namibia Standard Time"},
    DisplayName{"Amman", "Jordan Standard Time"},
    DisplayName{"Athens, Bucharest", "GTB Standard Time"},
    DisplayName{"Athens, Bucharest, Istanbul", "GTB Standard Time"},
    DisplayName{"Beirut", "Middle East Standard Time"},
    DisplayName{"Cairo", "Egypt Standard Time"},
    DisplayName{"Chisinau", "E. Europe Standard Time"},
    DisplayName{"E. Europe", "E. Europe Standard Time"},
    DisplayName{"Minsk", "Belarus Standard Time"},
    DisplayName{"Damascus", "Syria Standard Time"},
    DisplayName{"Gaza, Hebron", "West Bank Standard Time"},
    DisplayName{"Harare, Pretoria", "South Africa Standard Time"},
    DisplayName{"Helsinki, Kyiv, Riga, Sofia, Tallinn, Vilnius", "FLE Standard Time"},
    DisplayName{"Helsinki, Kiev, Riga, Sofia, Tallinn, Vilnius", "FLE Standard Time"},
    DisplayName{"Istanbul", "Turkey Standard Time"},
    DisplayName{"Jerusalem", "Israel Standard Time"},
    DisplayName{"Kaliningrad", "Kaliningrad Standard Time"},
    DisplayName{"Kaliningrad (RTZ 1)", "Kaliningrad Standard Time"},
    DisplayName{"Khartoum", "Sudan Standard Time"},
    DisplayName{"Tripoli", "Libya Standard Time"},
    DisplayName{"Baghdad", "Arabic Standard Time"},
    DisplayName{"Kuwait, Riyadh", "Arab Standard Time"},
    DisplayName{"Moscow, St. Petersburg", "Russian Standard Time"},
    DisplayName{"Moscow, St Petersburg", "Russian Standard Time"},
    DisplayName{"Moscow, St. Petersburg, Volgograd", "Russian Standard Time"},
    DisplayName{"Moscow, St. Petersburg, Volgograd (RTZ 2)", "Russian Standard Time"},
    DisplayName{"Nairobi", "E. Africa Standard Time"},
    DisplayName{"Volgograd", "Volgograd Standard Time"},
    DisplayName{"Tehran", "Iran Standard Time"},
    DisplayName{"Abu Dhabi, Muscat", "Arabian Standard Time"},
    DisplayName{"Astrakhan, Ulyanovsk", "Astrakhan Standard Time"},
    DisplayName{"Baku", "Azerbaijan Standard Time"},
    DisplayName{"Izhevsk, Samara", "Russia Time Zone 3"},
    DisplayName{"Port Louis", "Mauritius Standard Time"},
    DisplayName{"Saratov", "Saratov Standard Time"},
    DisplayName{"Tbilisi", "Georgian Standard Time"},
    DisplayName{"Yerevan", "Caucasus Standard Time"},
    DisplayName{"Kabul", "Afghanistan Standard Time"},
    DisplayName{"Ashgabat, Tashkent", "West Asia Standard Time"},
    DisplayName{"Tashkent", "West Asia Standard Time"},
    DisplayName{"Ekaterinburg", "Ekaterinburg Standard Time"},
    DisplayName{"Ekaterinburg (RTZ 4)", "Ekaterinburg Standard Time"},
    DisplayName{"Islamabad, Karachi", "Pakistan Standard Time"},
    DisplayName{"Islamabad, Karachi, Tashkent", "West Asia Standard Time"},
    DisplayName{"Qyzylorda", "Qyzylorda Standard Time"},
    DisplayName{"Chennai, Kolkata, Mumbai, New Delhi", "India Standard Time"},
    DisplayName{"Sri Jayawardenepura", "Sri Lanka Standard Time"},
    DisplayName{"Kathmandu", "Nepal Standard Time"},
    DisplayName{"Astana", "Central Asia Standard Time"},
    DisplayName{"Astana, Dhaka", "Central Asia Standard Time"},
    DisplayName{"Dhaka", "Bangladesh Standard Time"},
    DisplayName{"Omsk", "Omsk Standard Time"},
    DisplayName{"Almaty, Novosibirsk", "N. Central Asia Standard Time"},
    DisplayName{"Yangon (Rangoon)", "Myanmar Standard Time"},
    DisplayName{"Bangkok, Hanoi, Jakarta", "SE Asia Standard Time"},
    DisplayName{"Barnaul, Gorno-Altaysk", "Altai Standard Time"},
    DisplayName{"Hovd", "W. Mongolia Standard Time"},
    DisplayName{"Krasnoyarsk", "North Asia Standard Time"},
    DisplayName{"Novosibirsk", "N. Central Asia Standard Time"},
    DisplayName{"Tomsk", "Tomsk Standard Time"},
    DisplayName{"Beijing, Chongqing, Hong Kong, Urumqi", "China Standard Time"},
    DisplayName{"Beijing, Chongqing, Hong Kong SAR, Urumqi", "China Standard Time"},
    DisplayName{"Irkutsk", "North Asia East Standard Time"},
    DisplayName{"Kuala Lumpur, Singapore", "Singapore Standard Time"},
    DisplayName{"Perth", "W. Australia Standard Time"},
    DisplayName{"Taipei", "Taipei Standard Time"},
    DisplayName{"Ulaanbaatar", "Ulaanbaatar Standard Time"},
    DisplayName{"Eucla", "Aus Central W. Standard Time"},
    DisplayName{"Chita", "Transbaikal Standard Time"},
    DisplayName{"Osaka, Sapporo, Tokyo", "Tokyo Standard Time"},
    DisplayName{"Pyongyang", "North Korea Standard Time"},
    DisplayName{"Seoul", "Korea Standard Time"},
    DisplayName{"Yakutsk", "Yakutsk Standard Time"},
    DisplayName{"Adelaide", "Cen. Australia Standard Time"},
    DisplayName{"Darwin", "AUS Central Standard Time"},
    DisplayName{"Brisbane", "E. Australia Standard Time"},
    DisplayName{"Canberra, Melbourne, Sydney", "AUS Eastern Standard Time"},
    DisplayName{"Guam, Port Moresby", "West Pacific Standard Time"},
    DisplayName{"Hobart", "Tasmania Standard Time"},
    DisplayName{"Vladivostok", "Vladivostok Standard Time"},
    DisplayName{"Lord Howe Island", "Lord Howe Standard Time"},
    DisplayName{"Bougainville Island", "Bougainville Standard Time"},
    DisplayName{"Chokurdakh", "Russia Time Zone 10"},
    DisplayName{"Magadan", "Magadan Standard Time"},
    DisplayName{"Norfolk Island", "Norfolk Standard Time"},
    DisplayName{"Sakhalin", "Sakhalin Standard Time"},
    DisplayName{"Solomon Is., New Caledonia", "Central Pacific Standard Time"},
    DisplayName{"Magadan, Solomon Is., New Caledonia", "Central Pacific Standard Time"},
    DisplayName{"Anadyr, Petropavlovsk-Kamchatsky", "Russia Time Zone 11"},
    DisplayName{"Auckland, Wellington", "New Zealand Standard Time"},
    DisplayName{"Coordinated Universal Time+12", "UTC+12"},
    DisplayName{"Co-ordinated Universal Time+12", "UTC+12"},
    DisplayName{"Fiji", "Fiji Standard Time"},
    DisplayName{"Fiji, Kamchatka, Marshall Is.", "Fiji Standard Time"},
    DisplayName{"Petropavlovsk-Kamchatsky - Old", "Russia Time Zone 11"},
    DisplayName{"Chatham Islands", "Chatham Islands Standard Time"},
    DisplayName{"Coordinated Universal Time+13", "UTC+13"},
    DisplayName{"Co-ordinated Universal Time+13", "UTC+13"},
    DisplayName{"Nuku'alofa", "Tonga Standard Time"},
    DisplayName{"Samoa", "Samoa Standard Time"},
    DisplayName{"Kiritimati Island", "Line Islands Standard Time"},
};

// Compares the characters directly, since std::isdigit depends on the locale and is undefined for
// a negative char, which a byte of UTF-8 text can be.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// `name` without a leading "(UTC)", "(UTC+01:00)", "(GMT-05:00)" or "(GMT)"
// and the blanks after it.
std::string_view withoutOffsetPrefix(std::string_view name) {
  // Each early return below hands back the whole `name`, not the part left over, so a prefix is
  // removed completely or not at all. The result is a view into the caller's text and lives no
  // longer than that text.
  if (!name.starts_with('(')) return name;
  // `rest` shrinks from the front as each part of the prefix is recognized. For "(UTC+01:00)
  // Berlin" it is "UTC+01:00) Berlin", then "+01:00) Berlin", then ") Berlin", and at last
  // "Berlin".
  std::string_view rest = name.substr(1);
  // Letter case is ignored here as it is in the table lookup, so that "(utc+09:00) osaka, sapporo,
  // tokyo" is found too.
  if (!platform::text::startsWithIgnoringAsciiCase(rest, "UTC") &&
      !platform::text::startsWithIgnoringAsciiCase(rest, "GMT")) {
    // A parenthesis that opens something else belongs to the name and stays.
    return name;
  }
  // Both words are three letters long, and the test above has shown that one of them is there, so
  // this cannot run past the end.
  rest.remove_prefix(3);
  // The offset is optional, as in "(UTC) Coordinated Universal Time". The test for empty comes
  // first because text that ends right after "(UTC" leaves no character to read.
  if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) {
    // +hh:mm, as every version writes it
    if (rest.size() < 6 || !isDigit(rest[1]) || !isDigit(rest[2]) || rest[3] != ':' ||
        !isDigit(rest[4]) || !isDigit(rest[5])) {
      // The size is tested before the digits are read, so a short text ends here without an access
      // past its end. "(UTC-5) Eastern Time (US & Canada)" also ends here: after the sign and the
      // 5 comes a parenthesis where the second digit is due. It keeps its prefix and so matches no
      // row, as no name in the table begins with a parenthesis.
      return name;
    }
    // Sign, two digits, colon and two digits are six characters. Their value is dropped without a
    // look at it: neither its range nor its agreement with the zone is tested, so the place name
    // alone decides which zone is found.
    rest.remove_prefix(6);
  }
  // Catches a prefix that is not closed where it should be, such as "(UTC+01:00 Berlin" or "(UTCx)
  // Berlin", and also text that has run out by now.
  if (!rest.starts_with(')')) return name;
  // Any number of blanks may follow the parenthesis, including none, so "(UTC)Arizona" and "(UTC)
  // Arizona" both give "Arizona".
  rest.remove_prefix(1);
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
  // This is empty when the text was a prefix and nothing more, as with "(UTC)"; the lookup then
  // finds no row, for the table has no empty name.
  return rest;
}

}  // namespace

// The span refers to the table itself, which has static storage, so it and the views in its rows
// stay valid for as long as the process runs.
std::span<const WindowsDisplayName> windowsDisplayNames() { return displayNames; }

// The returned id is a view of a string literal in the table, not of `name`, so it may be kept
// after the caller's text is gone.
std::optional<std::string_view> windowsZoneIdOfDisplayName(std::string_view name) {
  // The rows hold names without a prefix, so the prefix has to go before anything is compared.
  // That also lets one row serve both the "(GMT-05:00)" and the "(UTC-05:00)" spelling of a zone.
  const std::string_view place = withoutOffsetPrefix(name);
  // The first matching row wins, so a name must stand in the table once: a second row that gave it
  // another id would not be reached. Several names may share an id, as "Cayenne" and "Cayenne,
  // Fortaleza" do.
  for (const auto& entry : displayNames) {
    // The whole name must agree, not just its beginning: "Buenos Aires" leads to "Argentina
    // Standard Time", but "Buenos Aires, Georgetown" to "SA Eastern Standard Time".
    if (platform::text::equalsIgnoringAsciiCase(entry.name, place)) return entry.id;
  }
  // A Windows zone id ends here too, since only the display names are searched: "Eastern Standard
  // Time" gives nothing, while "Eastern Time (US & Canada)" gives that id. A caller that accepts
  // both must fall back on the text itself.
  return std::nullopt;
}

// Expects a bare id such as "W. Europe Standard Time", for which it returns "Europe/Berlin".
// Display names have to go through windowsZoneIdOfDisplayName first.
std::optional<std::string> ianaZoneOfWindowsId(std::string_view id) {
  // ICU functions do nothing when they are handed a status that already holds an error, so it has
  // to start out as success.
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString zone;
  // The id is passed with its length because a string_view need not end in a null character. The
  // null argument is the region: some Windows ids cover zones in several countries, and without a
  // region ICU picks its default zone for the id.
  icu::TimeZone::getIDForWindowsID(
      icu::UnicodeString::fromUTF8(icu::StringPiece(id.data(), static_cast<int32_t>(id.size()))),
      nullptr, zone, status);
  // An unknown id is not an error to ICU, which then leaves `zone` empty with a status of success.
  // Both tests are needed to tell a real answer from none.
  if (U_FAILURE(status) || zone.isEmpty()) return std::nullopt;
  std::string out;
  // toUTF8String appends to its argument, which is why `out` starts empty.
  zone.toUTF8String(out);
  return out;
}

}  // namespace platform::calendar
