"""Writes the benchmark's stores, shaped like what phones, web mail and
synchronising calendar programs write, around today. Deterministic for a
given day.

Contacts: CONTACTS cards, one file each. Versions 2.1 (quoted-printable,
inline photos in base64, CHARSET parameters), 3.0 and 4.0 mixed. Many cards
put custom-labelled values in groups (item1.TEL with item1.X-ABLabel), mark
a preferred e-mail, carry a photo or a long note.

Calendar: EVENTS files, one event per file as a CalDAV sync writes them, each
carrying the VTIMEZONE of its zone with the zone's RRULE-based observances.
Birthdays and anniversaries recur yearly from the 1950s; weekly meetings have
EXDATEs and RECURRENCE-ID overrides in the same file; the zones are several,
north and south of the equator."""
import base64
import datetime
import os
import random
import sys

out, contacts, events = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rng = random.Random(42)
given = ["Ann", "Bob", "Chloé", "Dmitri", "Eva", "Farid", "Gül", "Hiro", "Ines", "Jürgen"]
family = ["Smith", "Müller", "Ōtsuka", "García", "Nowak", "Okafor", "Rossi", "Dubois"]
labels = ["Mobile", "Office", "Pager", "Old number", "Dad's phone"]


def qp(text):
    """Quoted-printable as 2.1 cards write it: every non-ASCII byte and "="."""
    return "".join(chr(b) if 32 < b < 127 and b != 61 else f"={b:02X}" for b in text.encode())


def folded(line):
    """Lines of at most 75 octets, continued with a space (vCard 3.0/4.0, iCalendar)."""
    data = line.encode()
    parts, start = [], 0
    while len(data) - start > 75:
        cut = start + (75 if start == 0 else 74)
        while (data[cut] & 0xC0) == 0x80:  # never inside a UTF-8 sequence
            cut -= 1
        parts.append(data[start:cut].decode())
        start = cut
    parts.append(data[start:].decode())
    return "\r\n ".join(parts)


# A small JPEG-like blob: photos are the bulk of real address books' bytes.
photo = base64.b64encode(bytes(rng.randrange(256) for _ in range(3000))).decode()
note = ("Met at the conference in Lyon; likes hiking and jazz. Ask about the kids' school "
        "and the new job. ") * 12

book = os.path.join(out, "contacts", "personal")
os.makedirs(book, exist_ok=True)
for i in range(contacts):
    g, f = rng.choice(given), rng.choice(family)
    kind = i % 5
    if kind == 0:
        # A phone's 2.1 export: quoted-printable names, typed values without TYPE=.
        lines = ["BEGIN:VCARD", "VERSION:2.1",
                 f"N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:{qp(f)};{qp(g)};;;",
                 f"FN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:{qp(g + ' ' + f)}",
                 f"TEL;CELL;PREF:+1 555 {i:04d}", f"TEL;HOME:+1 555 7{i:04d}",
                 f"EMAIL;INTERNET:{g.lower()}.{i}@example.com",
                 f"ADR;HOME;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:;;{qp(f'{i} Hauptstraße')};"
                 f"{qp('München')};;80331;{qp('Deutschland')}",
                 f"UID:contact-{i}"]
        if i % 3 == 0:
            lines += [f"PHOTO;ENCODING=BASE64;JPEG:{photo[:76]}"] + \
                     [" " + photo[k:k + 76] for k in range(76, len(photo), 76)] + [""]
    elif kind in (1, 2):
        # Address books of phones and web mail: 3.0 with grouped, labelled values.
        lines = ["BEGIN:VCARD", "VERSION:3.0", f"PRODID:-//Apple Inc.//iPhone OS 17.2//EN",
                 f"N:{f};{g};;;", f"FN:{g} {f}", f"UID:contact-{i}",
                 f"item1.TEL:+1 555 {i:04d}", f"item1.X-ABLabel:{rng.choice(labels)}",
                 f"TEL;type=CELL;type=VOICE;type=pref:+1 555 8{i:04d}",
                 f"item2.EMAIL;type=INTERNET:{g.lower()}@work.example.com",
                 "item2.X-ABLabel:_$!<Work>!$_",
                 f"EMAIL;type=INTERNET;type=HOME;type=pref:{g.lower()}.{i}@example.com",
                 f"item3.ADR;type=HOME;type=pref:;;{i} Main St;Springfield;IL;62701;USA",
                 "item3.X-ABADR:us"]
        if i % 4 == 1:
            lines.append(f"item4.X-ABDATE;type=pref:{1950 + i % 50}-06-{1 + i % 28:02d}")
            lines.append("item4.X-ABLabel:_$!<Anniversary>!$_")
        if i % 3 == 0:
            lines.append(folded(f"PHOTO;ENCODING=b;TYPE=JPEG:{photo}"))
        if i % 2 == 0:
            lines.append(folded("NOTE:" + note.replace(",", "\\,").replace(";", "\\;")))
    else:
        lines = ["BEGIN:VCARD", f"VERSION:{'4.0' if kind == 3 else '3.0'}", f"UID:contact-{i}",
                 f"FN:{g} {f}", f"N:{f};{g};;;", f"TEL;TYPE=home:+1 555 {i:04d}",
                 f"TEL;TYPE=work:+1 555 9{i:04d}", f"EMAIL:{g.lower()}.{i}@example.com",
                 f"EMAIL;TYPE=work;PREF=1:{g.lower()}@corp.example.com",
                 f"ADR;TYPE=home:;;{i} Main St;Springfield;IL;62701;USA"]
        if i % 7 == 0:
            lines.append("ORG:Example Corp")
    if i % 3 == 0:
        lines.append(f"BDAY:{1950 + i % 50}-{1 + i % 12:02d}-{1 + i % 28:02d}")
    lines.append("END:VCARD")
    with open(os.path.join(book, f"contact-{i}.vcf"), "w", encoding="utf-8", newline="") as f_:
        f_.write("\r\n".join(lines) + "\r\n")

# The VTIMEZONEs that calendar programs write: a standard and a daylight
# observance, each with a yearly RRULE, from 1970 (or the rule's first year).
zones = {
    "Europe/Berlin": [("DAYLIGHT", "+0100", "+0200", "CEST", "19700329T020000",
                       "FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU"),
                      ("STANDARD", "+0200", "+0100", "CET", "19701025T030000",
                       "FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU")],
    "America/New_York": [("DAYLIGHT", "-0500", "-0400", "EDT", "20070311T020000",
                          "FREQ=YEARLY;BYMONTH=3;BYDAY=2SU"),
                         ("STANDARD", "-0400", "-0500", "EST", "20071104T020000",
                          "FREQ=YEARLY;BYMONTH=11;BYDAY=1SU")],
    "America/Los_Angeles": [("DAYLIGHT", "-0800", "-0700", "PDT", "20070311T020000",
                             "FREQ=YEARLY;BYMONTH=3;BYDAY=2SU"),
                            ("STANDARD", "-0700", "-0800", "PST", "20071104T020000",
                             "FREQ=YEARLY;BYMONTH=11;BYDAY=1SU")],
    "Europe/London": [("DAYLIGHT", "+0000", "+0100", "BST", "19810329T010000",
                       "FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU"),
                      ("STANDARD", "+0100", "+0000", "GMT", "19961027T020000",
                       "FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU")],
    "Australia/Sydney": [("STANDARD", "+1100", "+1000", "AEST", "20080406T030000",
                          "FREQ=YEARLY;BYMONTH=4;BYDAY=1SU"),
                         ("DAYLIGHT", "+1000", "+1100", "AEDT", "20081005T020000",
                          "FREQ=YEARLY;BYMONTH=10;BYDAY=1SU")],
    "Asia/Tokyo": [("STANDARD", "+0900", "+0900", "JST", "19700101T000000", None)],
}
zone_names = list(zones)
zone_weights = [6, 8, 3, 3, 2, 2]


def vtimezone(name):
    lines = ["BEGIN:VTIMEZONE", f"TZID:{name}", f"X-LIC-LOCATION:{name}"]
    for kind, offset_from, offset_to, abbreviation, start, rule in zones[name]:
        lines += [f"BEGIN:{kind}", f"TZOFFSETFROM:{offset_from}", f"TZOFFSETTO:{offset_to}",
                  f"TZNAME:{abbreviation}", f"DTSTART:{start}"]
        if rule:
            lines.append(f"RRULE:{rule}")
        lines.append(f"END:{kind}")
    return lines + ["END:VTIMEZONE"]


# The calendar draws from its own sequence, the same whatever CONTACTS is.
rng = random.Random(7)
cal = os.path.join(out, "calendars", "home")
os.makedirs(cal, exist_ok=True)
with open(os.path.join(cal, "displayname"), "w") as f_:
    f_.write("Home\n")
today = datetime.date.today()
stamp = today.strftime("%Y%m%dT000000Z")
for i in range(events):
    zone = rng.choices(zone_names, zone_weights)[0]
    uid = f"{rng.getrandbits(64):016X}-{i}@example.com"
    head = [f"UID:{uid}", f"DTSTAMP:{stamp}", f"CREATED:{stamp}", f"LAST-MODIFIED:{stamp}",
            "SEQUENCE:0", "TRANSP:OPAQUE"]
    components = []
    kind = i % 10
    if kind in (0, 1):
        # A birthday or an anniversary, yearly from the 1950s, all day.
        born = datetime.date(1950 + i % 40, 1 + i % 12, 1 + i % 28)
        rule = "FREQ=YEARLY" if kind == 0 else f"FREQ=YEARLY;BYMONTH={born.month};BYMONTHDAY={born.day}"
        components.append(head + [f"SUMMARY:{rng.choice(given)}'s birthday",
                                  f"DTSTART;VALUE=DATE:{born:%Y%m%d}",
                                  f"DTEND;VALUE=DATE:{born + datetime.timedelta(days=1):%Y%m%d}",
                                  f"RRULE:{rule}", "CATEGORIES:Birthday"])
    elif kind in (2, 3, 4):
        # A weekly meeting, begun up to two years ago, some ended, with
        # cancelled weeks and one moved occurrence.
        first = today - datetime.timedelta(days=rng.randint(30, 730))
        first -= datetime.timedelta(days=first.weekday())  # a Monday
        first += datetime.timedelta(days=rng.randint(0, 4))
        hour = rng.randint(8, 17)
        start = f"{first:%Y%m%d}T{hour:02d}{rng.choice([0, 30]):02d}00"
        end_hour = hour + 1
        rule = "FREQ=WEEKLY;BYDAY=" + ["MO", "TU", "WE", "TH", "FR"][first.weekday()]
        if kind == 3:
            rule += f";UNTIL={today + datetime.timedelta(days=rng.randint(-60, 300)):%Y%m%d}T235959Z"
        elif kind == 4:
            rule += ";INTERVAL=2"
        cancelled = [first + datetime.timedelta(weeks=w) for w in rng.sample(range(1, 60), 3)]
        master = head + [f"SUMMARY:Team meeting {i}", f"LOCATION:Room {i % 40}",
                         f"DTSTART;TZID={zone}:{start}",
                         f"DTEND;TZID={zone}:{first:%Y%m%d}T{end_hour:02d}{start[11:13]}00",
                         f"RRULE:{rule}"]
        master += [f"EXDATE;TZID={zone}:{d:%Y%m%d}T{start[9:]}" for d in cancelled]
        master.append(folded("DESCRIPTION:Agenda: status\\, blockers\\, next steps.\\n"
                             "Dial-in: +1 555 0100 PIN 1234#"))
        components.append(master)
        weeks = 2 * rng.randint(31, 45) if kind == 4 else rng.randint(61, 90)
        moved = first + datetime.timedelta(weeks=weeks)
        components.append([f"UID:{uid}", f"DTSTAMP:{stamp}",
                           f"RECURRENCE-ID;TZID={zone}:{moved:%Y%m%d}T{start[9:]}",
                           f"SUMMARY:Team meeting {i} (moved)",
                           f"DTSTART;TZID={zone}:{moved:%Y%m%d}T{end_hour:02d}{start[11:13]}00",
                           f"DTEND;TZID={zone}:{moved:%Y%m%d}T{end_hour + 1:02d}{start[11:13]}00"])
    elif kind == 5:
        # A monthly one, on a weekday of the month.
        first = today - datetime.timedelta(days=rng.randint(0, 400))
        first = first.replace(day=1)
        while first.weekday() != 1:
            first += datetime.timedelta(days=1)
        components.append(head + [f"SUMMARY:Book club {i}",
                                  f"DTSTART;TZID={zone}:{first:%Y%m%d}T190000",
                                  f"DTEND;TZID={zone}:{first:%Y%m%d}T210000",
                                  "RRULE:FREQ=MONTHLY;BYDAY=1TU;COUNT=24"])
    else:
        # A one-off appointment.
        day = today + datetime.timedelta(days=rng.randint(-400, 400))
        hour = rng.randint(7, 19)
        components.append(head + [f"SUMMARY:Appointment {i}", f"LOCATION:{i} High Street",
                                  f"DTSTART;TZID={zone}:{day:%Y%m%d}T{hour:02d}0000",
                                  f"DTEND;TZID={zone}:{day:%Y%m%d}T{hour:02d}4500",
                                  f"DESCRIPTION:Notes for appointment {i}"])
    text = ["BEGIN:VCALENDAR", "VERSION:2.0", "PRODID:-//Apple Inc.//macOS 14.2//EN",
            "CALSCALE:GREGORIAN", *vtimezone(zone)]
    for component in components:
        text += ["BEGIN:VEVENT", *component, "END:VEVENT"]
    text.append("END:VCALENDAR")
    with open(os.path.join(cal, f"{uid}.ics"), "w", encoding="utf-8", newline="") as f_:
        f_.write("\r\n".join(text) + "\r\n")
