#!/usr/bin/env python3
"""Writes the seed corpora under corpus/<harness>/ in the input layouts the
harnesses read (see the comment at the top of each *_fuzzer.cpp). Run it again
after changing a layout; inputs the fuzzer found are added by hand, named by
what they show."""
from pathlib import Path

GS, RS, US = b"\x1d", b"\x1e", b"\x1f"
HERE = Path(__file__).resolve().parent / "corpus"


def write(harness, name, data):
    folder = HERE / harness
    folder.mkdir(parents=True, exist_ok=True)
    (folder / name).write_bytes(data)


def criteria(settings, more, first=b"", last=b"", address=b"", city=b"", state=b"", zipcode=b"", ssn=b"",
             student=b"", phone=b""):
    return bytes([settings, more]) + US.join([first, last, address, city, state, zipcode, ssn, student, phone])


ALL_AND, ALL_PHONES = 0x3F, 0x07

# filter: option bytes, then the nine criteria
write("filter", "last-name-only", criteria(0, 0, last=b"Smith"))
write("filter", "first-last-wildcard", criteria(0, 0, first=b"John", last=b"Sm*"))
write("filter", "last-and-phone", criteria(0, ALL_PHONES, last=b"Smith", phone=b"5551234567"))
write("filter", "phone-only-one-setting", criteria(0, 0x01, phone=b"5551234567"))
write("filter", "escapes", criteria(0, 0, last=b"Smith (Jr) \\ \x00 *"))
write("filter", "every-criterion", criteria(ALL_AND, ALL_PHONES, b"John", b"Smith", b"1 Main St", b"Springfield",
                                            b"CA", b"12345", b"123456789", b"S-1", b"(555) 123-4567"))
write("filter", "short-phone-and-ssn", criteria(ALL_AND, ALL_PHONES, ssn=b"1234", phone=b"1234567"))
write("filter", "state-null", criteria(0x04, 0x08, last=b"x", state=b"5"))
write("filter", "state-number", criteria(0x04, 0x10, state=b"55"))
# Runs of wildcards, which libldap refuses unless written as one.
write("filter", "wildcard-run-in-name", criteria(0, 0, last=b"Sm**th", first=b"***"))
write("filter", "short-phone-wildcard-runs", criteria(0, ALL_PHONES, phone=b"1234"))
write("filter", "utf8-and-invalid", criteria(0, 0, first="Zoë Ünal".encode(), last=b"\xff\xc0\xa8\xe2\x82"))

# phone: the text itself
for name, text in [("ten-digits", b"(555) 123-4567"), ("country-prefix", b"+1 555 123 4567 ext 89"),
                   ("seven", b"555-1234"), ("leading-zero", b"0555123456"), ("six-after-prefix", b"123-4567"),
                   ("non-ascii-digits", "٥٥٥١٢٣٤٥٦٧ ５５５".encode())]:
    write("phone", name, text)


# rows: rows split by RS, fields by US; a field is a kind byte, the name, GS and values
def field(kind, name, *values):
    return bytes([kind]) + name + b"".join(GS + v for v in values)


TEXT, NULL, MULTI = 0x01 | (1 << 2), 0x01 | (0 << 2), 0x00 | (2 << 2)
write("rows", "null-mail", field(TEXT, b"sn", b"Smith") + US + field(NULL, b"mail"))
write("rows", "two-phones", field(MULTI, b"telephoneNumber", b"555-0100", b"555-0101"))
write("rows", "repeated-name", field(TEXT, b"sn", b"Smith") + US + field(TEXT, b"givenName", b"John") + US +
      field(TEXT | 0x40, b"sn", b"Jones"))
write("rows", "empty-array", field(MULTI, b"mobile"))
write("rows", "type12-single-value", field(0x00 | (1 << 2), b"cn", b"John Smith"))
write("rows", "two-rows-mixed", field(0x00 | (5 << 2), b"x", b"a", b"b") + US + field(0x03 | (4 << 2), b"y") + RS +
      field(0x02 | (0 << 2), b"x") + US + field(0x21 | (6 << 2), b"", b"1.5"))


# result: option byte, then entries split by RS: a flags byte, four fields of a kind byte and the value
def entry(imported, *values):
    return bytes([imported]) + US.join(values)


def text(value):
    return b"\x00" + value


def multi(*values):
    return b"\x01" + GS.join(values)


NULLV, MISSING = b"\x02", b"\x03"
write("result", "one-person", b"\x01" + entry(0, text(b"jsmith"), text(b"John"), text(b"Smith"), text(b"1 Main St")))
write("result", "markup-and-controls", b"\x03" + entry(0, text(b"o'brien"), text(b"A & B <c>"),
                                                         text(b"x\x01y\r\nz\rw"), text(b"\xef\xbf\xbe \t ")))
write("result", "multi-null-imported", b"\x00" + entry(1, text(b"old"), text(b"A"), text(b"B"), text(b"")) + RS +
      entry(0, text(b"new"), NULLV, multi(b"First", b"Second"), MISSING))
write("result", "invalid-utf8-raw", b"\x01" + entry(0, text(b"\xff\xfe"), text(b"\xc3"), text(b"\xed\xa0\x80"),
                                                      text(b"\xf4\x90\x80\x80")))
write("result", "empty-multi-fails", b"\x00" + entry(0, text(b"id"), text(b"A"), multi(), text(b"")))
write("result", "blank-names", b"\x00" + entry(0, text(b"id"), text(b"   "), text(b"\r\n"), text(b"")))

# valueno: the text itself
for name, text_ in [("plain", b"7"), ("blanks-inside", b" 1 2 \t\n"), ("decimal-half-even", b"2.5"),
                    ("exponent-d", b"-25D-1"), ("digits-then-letters", b"12abc"), ("range-edge", b"-2147483648.5"),
                    ("overflow", b"2147483647.5"), ("empty", b""), ("huge-exponent", b"1e99999999999999999999")]:
    write("valueno", name, text_)
