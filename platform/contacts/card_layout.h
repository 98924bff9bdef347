#pragma once
// A card file as KContacts' vCard parser will split it, and the text handed to
// that parser.
//
// The parser (KContacts 5.103) reads a file line by line and, for a
// quoted-printable value that ends in a soft line break ("="), appends the
// following raw lines until the value no longer ends in "=". When that chain
// runs past the file's last line, the parser starts over at the file's first
// line, for ever. It also files grouped properties ("item1.TEL") away from
// the phone and e-mail lists, reorders and merges e-mail addresses, and makes
// an empty card of an END line outside a card. prepareCardFile() walks the
// text exactly as the parser does and rewrites it so that none of this
// happens, and records what the parser does not report about each card.
//
// Pure functions of their input; thread-safe.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace platform::contacts {

// What KContacts does not tell about one card.
struct CardOutline {
  // Whether the card has a UID of its own (KContacts invents one otherwise).
  bool hasUid = false;
  // Of the card's last BDAY: the X-APPLE-OMIT-YEAR stand-in year of a
  // year-less birthday, whether it names a calendar other than the Gregorian
  // one, and its value as written (unfolded, not decoded).
  std::optional<int> omittedYear;
  bool nonGregorianBirthday = false;
  std::optional<std::string> birthdayValue;
  // The card's EMAIL properties, grouped or not. They reach KContacts as
  // custom properties of the application `PreparedCardFile::emailTag`, named
  // by their 0-based position in the card (emailName()); one that KContacts
  // does not report had an empty value.
  std::size_t emailCount = 0;
};

struct PreparedCardFile {
  std::string text;                // for KContacts::VCardConverter::parseVCards
  std::vector<CardOutline> cards;  // one per card that the parser returns, in its order
  std::string emailTag;            // occurs nowhere in the original file
};

// Rewrites a card file for KContacts:
// - a lone CR becomes the line feed that old files meant by it, and a byte
//   order mark at the start of a line goes;
// - the text ends in a line feed and two closing lines that stop every
//   soft-break chain inside the text;
// - a soft break that would swallow a BEGIN:VCARD or END:VCARD line is
//   dropped, ending the value where its line ends;
// - an END:VCARD line outside a card is blanked;
// - the group prefix of every property other than BEGIN, END and X-
//   extensions goes, so that grouped values join the lists in card order;
// - every EMAIL becomes a custom property (see CardOutline::emailCount),
//   which KContacts keeps in order and does not merge;
// - every LABEL becomes a custom property, so that a LABEL without its ADR
//   makes no empty address.
PreparedCardFile prepareCardFile(std::string bytes);

// The custom property name of the e-mail at `index`.
std::string emailName(std::size_t index);

}  // namespace platform::contacts
