"""Writes the benchmark's stores: CONTACTS vCards (one file each, versions 3.0
and 4.0 mixed) and a calendar of EVENTS events, a third of them recurring,
around today. Deterministic for a given day."""
import datetime
import os
import random
import sys

out, contacts, events = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rng = random.Random(42)
given = ["Ann", "Bob", "Chloé", "Dmitri", "Eva", "Farid", "Gül", "Hiro", "Ines", "Jürgen"]
family = ["Smith", "Müller", "Ōtsuka", "García", "Nowak", "Okafor", "Rossi", "Dubois"]

book = os.path.join(out, "contacts", "personal")
os.makedirs(book, exist_ok=True)
for i in range(contacts):
    g, f = rng.choice(given), rng.choice(family)
    version = "4.0" if i % 2 else "3.0"
    lines = ["BEGIN:VCARD", f"VERSION:{version}", f"UID:contact-{i}", f"FN:{g} {f}", f"N:{f};{g};;;",
             f"TEL;TYPE=home:+1 555 {i:04d}", f"TEL;TYPE=work:+1 555 9{i:04d}",
             f"EMAIL:{g.lower()}.{i}@example.com",
             f"ADR;TYPE=home:;;{i} Main St;Springfield;IL;62701;USA"]
    if i % 3 == 0:
        lines.append(f"BDAY:{1950 + i % 50}-{1 + i % 12:02d}-{1 + i % 28:02d}")
    if i % 7 == 0:
        lines.append("ORG:Example Corp")
    lines.append("END:VCARD")
    with open(os.path.join(book, f"contact-{i}.vcf"), "w", encoding="utf-8") as f_:
        f_.write("\r\n".join(lines) + "\r\n")

cal = os.path.join(out, "calendars", "home")
os.makedirs(cal, exist_ok=True)
with open(os.path.join(cal, "displayname"), "w") as f_:
    f_.write("Home\n")
today = datetime.date.today()
stamp = today.strftime("%Y%m%dT000000Z")
for i in range(events):
    day = today + datetime.timedelta(days=rng.randint(-400, 400))
    hour = rng.randint(7, 19)
    body = [f"UID:event-{i}", f"DTSTAMP:{stamp}", f"SUMMARY:Event {i}", "LOCATION:Room 1",
            f"DESCRIPTION:Notes for event {i}"]
    kind = i % 4 if i % 3 == 0 else None
    # Calendar programs write a DTSTART that the rule itself yields.
    if kind == 2:
        day = day.replace(day=15)
    elif kind == 3:
        day += datetime.timedelta(days=(7 - day.weekday()) % 7)  # a Monday
    if i % 10 == 0:
        body += [f"DTSTART;VALUE=DATE:{day:%Y%m%d}",
                 f"DTEND;VALUE=DATE:{day + datetime.timedelta(days=1):%Y%m%d}"]
    else:
        body += [f"DTSTART;TZID=America/New_York:{day:%Y%m%d}T{hour:02d}0000",
                 f"DTEND;TZID=America/New_York:{day:%Y%m%d}T{hour:02d}4500"]
    if kind is not None:
        if kind == 0:
            body.append("RRULE:FREQ=WEEKLY;COUNT=20")
        elif kind == 1:
            body.append("RRULE:FREQ=DAILY;COUNT=10")
        elif kind == 2:
            body.append("RRULE:FREQ=MONTHLY;BYMONTHDAY=15;COUNT=12")
        else:
            body.append("RRULE:FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,TH;COUNT=16")
        if i % 2 == 0:
            ex = day + datetime.timedelta(days=7)
            if i % 10 == 0:
                body.append(f"EXDATE;VALUE=DATE:{ex:%Y%m%d}")
            else:
                body.append(f"EXDATE;TZID=America/New_York:{ex:%Y%m%d}T{hour:02d}0000")
    text = ["BEGIN:VCALENDAR", "VERSION:2.0", "PRODID:-//vessik bench//EN", "BEGIN:VEVENT", *body,
            "END:VEVENT", "END:VCALENDAR"]
    with open(os.path.join(cal, f"event-{i}.ics"), "w", encoding="utf-8") as f_:
        f_.write("\r\n".join(text) + "\r\n")
