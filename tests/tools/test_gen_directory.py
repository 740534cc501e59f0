#!/usr/bin/env python3
"""Tests of tools/gen-directory: the LDIF it writes, its determinism, its options, and that
OpenLDAP loads the result under the schema the directory tests use.

Environment (set by CMake): GEN_DIRECTORY (the script), SLAPD_CONF (tools/slapd-conf, the
directory tests' server set-up), SLAPADD and SLAPCAT (found on the PATH or in /usr/sbin when empty).
"""

import base64
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
from collections import Counter

GEN = os.environ.get("GEN_DIRECTORY", os.path.join(os.path.dirname(__file__), "../../tools/gen-directory"))
SLAPD_CONF = os.environ.get("SLAPD_CONF", os.path.join(os.path.dirname(__file__), "../../tools/slapd-conf"))
PERSON_CLASSES = {"top", "person", "organizationalPerson", "inetOrgPerson", "adUser"}
SAFE_STRING = re.compile(r"[\x01-\x09\x0b\x0c\x0e-\x1f\x21-\x39\x3b\x3d-\x7f][\x01-\x09\x0b\x0c\x0e-\x7f]*")


def run_gen(*args, env=None):
    """Runs the generator; returns (exit code, stdout bytes, stderr text)."""
    proc = subprocess.run([sys.executable, GEN, *args], capture_output=True, env=env)
    return proc.returncode, proc.stdout, proc.stderr.decode("utf-8", "replace")


def gen(*args, env=None):
    code, out, err = run_gen(*args, env=env)
    if code != 0:
        raise AssertionError("gen-directory %s failed (%d): %s" % (" ".join(args), code, err))
    return out


class Entry:
    def __init__(self):
        self.dn = None
        self.attrs = {}          # lower-case name -> list of values (str, or bytes for objectGUID)
        self.encoded = {}        # lower-case name -> list of "was base64" flags

    def get(self, name):
        return self.attrs.get(name.lower(), [])

    def one(self, name):
        values = self.get(name)
        return values[0] if values else None


def parse_ldif(data):
    """An independent RFC 2849 reader for content records: unfolds lines and decodes base64."""
    text = data.decode("ascii")          # the writer must emit ASCII only
    entries = []
    for block in re.split(r"\n\n+", text.strip("\n")):
        lines = []
        for raw in block.split("\n"):
            if raw.startswith(" "):
                lines[-1] += raw[1:]
            else:
                lines.append(raw)
        entry = Entry()
        for line in lines:
            name, sep, rest = line.partition(":")
            if not sep:
                raise ValueError("not an attribute line: %r" % line)
            if rest.startswith(":"):
                raw_value = base64.b64decode(rest[1:].strip(), validate=True)
                value = raw_value if name == "objectGUID" else raw_value.decode("utf-8")
                was_base64 = True
            elif rest.startswith("<"):
                raise ValueError("URL values are not expected: %r" % line)
            else:
                value = rest[1:] if rest.startswith(" ") else rest
                was_base64 = False
            if name == "dn":
                entry.dn = value
            else:
                entry.attrs.setdefault(name.lower(), []).append(value)
                entry.encoded.setdefault(name.lower(), []).append(was_base64)
        if entry.dn is None:
            raise ValueError("record without dn: %r" % block[:80])
        entries.append(entry)
    return entries


def people(entries):
    return [e for e in entries if "adUser" in e.get("objectClass")]


class OutputTest(unittest.TestCase):
    """One mid-sized directory, read back and checked for shape and variety."""

    COUNT = 3000

    @classmethod
    def setUpClass(cls):
        cls.data = gen("--count", str(cls.COUNT), "--seed", "7")
        cls.entries = parse_ldif(cls.data)
        cls.people = people(cls.entries)

    def test_containers_then_the_requested_number_of_people(self):
        self.assertEqual([e.dn for e in self.entries[:2]],
                         ["dc=example,dc=com", "ou=People,dc=example,dc=com"])
        self.assertEqual(self.entries[0].get("objectClass"), ["top", "dcObject", "organization"])
        self.assertEqual(self.entries[0].get("dc"), ["example"])
        self.assertEqual(self.entries[1].get("ou"), ["People"])
        self.assertEqual(len(self.people), self.COUNT)
        self.assertEqual(len(self.entries), self.COUNT + 2)

    def test_every_person_has_classes_naming_and_identifiers(self):
        for p in self.people:
            with self.subTest(dn=p.dn):
                self.assertEqual(set(p.get("objectClass")), PERSON_CLASSES)
                account = p.one("sAMAccountName")
                self.assertRegex(account, r"^[a-z]+[0-9]*$")
                self.assertLessEqual(len(account), 20)
                self.assertEqual(p.dn, "uid=%s,ou=People,dc=example,dc=com" % account)
                self.assertEqual(p.get("uid"), [account])
                self.assertRegex(p.one("employeeID"), r"^[0-9]{8}$")
                self.assertEqual(len(p.one("objectGUID")), 16)
                self.assertEqual(len(p.get("sn")), 1)
                given = p.one("givenName")
                self.assertEqual(p.get("cn"), [p.one("sn") if given is None else given + " " + p.one("sn")])

    def test_identifiers_are_unique(self):
        for attr in ("sAMAccountName", "employeeID", "objectGUID", "mail"):
            values = [v for p in self.people for v in p.get(attr)]
            duplicates = [v for v, n in Counter(values).items() if n > 1]
            self.assertEqual(duplicates, [], attr)
        dns = [e.dn.lower() for e in self.entries]
        self.assertEqual(len(dns), len(set(dns)))
        # Case-insensitive, as caseIgnoreMatch compares them in the directory.
        accounts = [p.one("sAMAccountName").lower() for p in self.people]
        self.assertEqual(len(accounts), len(set(accounts)))

    def test_lines_are_ascii_folded_and_base64_exactly_where_needed(self):
        for line in self.data.decode("ascii").split("\n"):
            self.assertLessEqual(len(line), 76, line)
        for p in self.people:
            for name, values in p.attrs.items():
                for value, was_base64 in zip(values, p.encoded[name]):
                    if name == "objectguid":
                        self.assertTrue(was_base64)
                        continue
                    safe = bool(SAFE_STRING.fullmatch(value)) and not value.endswith(" ")
                    self.assertEqual(was_base64, not safe, "%s: %r" % (name, value))

    def test_addresses(self):
        two_line = [a for p in self.people for a in p.get("streetAddress") if "\r\n" in a]
        self.assertTrue(two_line)
        for address in two_line:
            first, second = address.split("\r\n")
            self.assertRegex(first, r"^[0-9]+ ")
            self.assertRegex(second, r"^(Apt|Suite|Unit|Floor) [0-9]+[A-D]?$")
        self.assertTrue(any("\r\n" not in a for p in self.people for a in p.get("streetAddress")))
        for p in self.people:
            for st in p.get("st"):
                self.assertRegex(st, r"^[A-Z]{2}$")
            for code in p.get("postalCode"):
                self.assertRegex(code, r"^[0-9]{5}(-[0-9]{4})?$")
        codes = [c for p in self.people for c in p.get("postalCode")]
        self.assertTrue(any("-" in c for c in codes) and any("-" not in c for c in codes))
        self.assertTrue(any(not c.isascii() for p in self.people for c in p.get("l")))

    def test_phone_formats_and_multiple_values(self):
        formats = {
            "parenthesised": r"^\([0-9]{3}\) [0-9]{3}-[0-9]{4}$",
            "dashes": r"^[0-9]{3}-[0-9]{3}-[0-9]{4}$",
            "international": r"^\+1 [0-9]{3} [0-9]{3} [0-9]{4}$",
            "dots": r"^[0-9]{3}\.[0-9]{3}\.[0-9]{4}$",
            "local": r"^[0-9]{3}-[0-9]{4}$",
        }
        seen = set()
        for p in self.people:
            for attr in ("telephoneNumber", "facsimileTelephoneNumber", "mobile"):
                for number in p.get(attr):
                    matched = [k for k, rx in formats.items() if re.match(rx, number)]
                    self.assertEqual(len(matched), 1, number)
                    seen.add(matched[0])
            phones = p.get("telephoneNumber")
            digits = [re.sub(r"[^0-9]", "", n)[-4:] for n in phones]
            self.assertEqual(len(digits), len(set(digits)), phones)
        self.assertEqual(seen, set(formats))
        counts = Counter(len(p.get("telephoneNumber")) for p in self.people)
        self.assertEqual(set(counts), {0, 1, 2})
        for attr in ("facsimileTelephoneNumber", "mobile"):
            having = sum(1 for p in self.people if p.get(attr))
            self.assertTrue(0 < having < self.COUNT, attr)

    def test_names_that_stress_a_search(self):
        given = [p.one("givenName") for p in self.people]
        family = [p.one("sn") for p in self.people]
        names = [n for n in given + family if n]
        self.assertTrue(any(not n.isascii() for n in given if n))
        self.assertTrue(any(not n.isascii() for n in family))
        self.assertTrue(any(c in n for n in names for c in "ØøÖö"))
        self.assertTrue(any("'" in n for n in family))
        self.assertTrue(any("'" in n for n in given if n))
        self.assertTrue(any("-" in n for n in family))
        self.assertTrue(any("-" in n for n in given if n))
        sm = {n for n in family if n.lower().startswith("sm")}
        self.assertGreaterEqual(len(sm), 3, sm)

    def test_optional_attributes_are_sometimes_missing(self):
        for attr in ("givenName", "mail", "telephoneNumber", "streetAddress", "l", "postalCode"):
            having = sum(1 for p in self.people if p.get(attr))
            self.assertTrue(0 < having < self.COUNT, attr)
        # A city without a street, and a person with no way to reach them at all.
        self.assertTrue(any(p.get("l") and not p.get("streetAddress") for p in self.people))
        self.assertTrue(any(not (p.get("mail") or p.get("telephoneNumber") or p.get("streetAddress"))
                            for p in self.people))


class DeterminismTest(unittest.TestCase):
    def test_same_seed_same_bytes_whatever_the_hash_seed(self):
        env1 = dict(os.environ, PYTHONHASHSEED="1")
        env2 = dict(os.environ, PYTHONHASHSEED="2")
        first = gen("--count", "500", "--seed", "42", env=env1)
        self.assertEqual(first, gen("--count", "500", "--seed", "42", env=env2))
        self.assertEqual(first, gen("--count", "500", "--seed", "42", env=env1))

    def test_different_seed_different_people(self):
        a = parse_ldif(gen("--count", "200", "--seed", "1"))
        b = parse_ldif(gen("--count", "200", "--seed", "2"))
        self.assertNotEqual([e.dn for e in a[2:]], [e.dn for e in b[2:]])
        self.assertEqual(a[:2][0].dn, b[:2][0].dn)

    def test_smaller_run_is_a_prefix_of_a_larger_one(self):
        small = gen("--count", "300", "--seed", "9")
        large = gen("--count", "1000", "--seed", "9")
        self.assertTrue(large.startswith(small))
        self.assertGreater(len(large), len(small))

    def test_output_file_holds_the_same_bytes_as_standard_output(self):
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "out.ldif")
            self.assertEqual(gen("--count", "50", "--seed", "3", "--output", path), b"")
            with open(path, "rb") as f:
                self.assertEqual(f.read(), gen("--count", "50", "--seed", "3"))


class OptionsTest(unittest.TestCase):
    def test_base_dn_and_ou_place_every_entry_and_name_the_mail_domain(self):
        entries = parse_ldif(gen("--count", "100", "--base-dn", "dc=corp,dc=local", "--ou", "ou=Staff"))
        self.assertEqual(entries[0].dn, "dc=corp,dc=local")
        self.assertEqual(entries[0].get("dc"), ["corp"])
        self.assertEqual(entries[1].dn, "ou=Staff,dc=corp,dc=local")
        self.assertEqual(entries[1].get("ou"), ["Staff"])
        for p in people(entries):
            self.assertTrue(p.dn.endswith(",ou=Staff,dc=corp,dc=local"), p.dn)
            for mail in p.get("mail"):
                self.assertTrue(mail.endswith("@corp.local"), mail)

    def test_container_choices(self):
        cases = [
            # args, expected container DNs, suffix of every person DN
            ((), ["dc=example,dc=com", "ou=People,dc=example,dc=com"], ",ou=People,dc=example,dc=com"),
            (("--no-containers",), [], ",ou=People,dc=example,dc=com"),
            (("--ou", ""), ["dc=example,dc=com"], ",dc=example,dc=com"),
            (("--base-dn", "o=Acme\\, Inc.", "--ou", ""), ["o=Acme\\, Inc."], ",o=Acme\\, Inc."),
            (("--base-dn", "ou=Users,o=Acme"), ["ou=Users,o=Acme", "ou=People,ou=Users,o=Acme"],
             ",ou=People,ou=Users,o=Acme"),
        ]
        for args, containers, suffix in cases:
            with self.subTest(args=args):
                entries = parse_ldif(gen("--count", "5", *args))
                self.assertEqual([e.dn for e in entries[:len(containers)]], containers)
                self.assertEqual(len(people(entries)), 5)
                self.assertEqual(len(entries), 5 + len(containers))
                for p in people(entries):
                    self.assertTrue(p.dn.endswith(suffix), p.dn)
        acme = parse_ldif(gen("--count", "0", "--base-dn", "o=Acme\\, Inc.", "--ou", ""))
        self.assertEqual(acme[0].get("o"), ["Acme, Inc."])

    def test_non_ascii_base_dn_is_base64_encoded(self):
        data = gen("--count", "3", "--base-dn", "o=Caf\u00e9,c=FR")
        entries = parse_ldif(data)
        self.assertEqual(entries[0].dn, "o=Caf\u00e9,c=FR")
        self.assertEqual(entries[0].get("o"), ["Caf\u00e9"])
        self.assertTrue(all(e.dn.endswith("o=Caf\u00e9,c=FR") for e in entries))
        self.assertIn(b"dn:: ", data)

    def test_zero_people(self):
        self.assertEqual(len(parse_ldif(gen("--count", "0"))), 2)
        self.assertEqual(gen("--count", "0", "--no-containers"), b"")

    def test_bad_arguments_are_refused(self):
        cases = [
            (["--count", "-1"], 2, "--count"),
            (["--count", "many"], 2, "--count"),
            (["--seed", "x"], 2, "--seed"),
            (["--base-dn", "cn=Users,dc=example,dc=com"], 2, "--no-containers"),
            (["--base-dn", "not a dn"], 2, "not a DN"),
            (["--ou", "ou=A+cn=B"], 2, "multi-valued"),
            (["--ou", "ou=A,ou=B"], 2, "single RDN"),
            (["--output", "/nonexistent-dir/x.ldif"], 1, "cannot write /nonexistent-dir/x.ldif"),
        ]
        for args, code, message in cases:
            with self.subTest(args=args):
                rc, out, err = run_gen(*args)
                self.assertEqual(rc, code, err)
                self.assertIn(message, err)
                self.assertEqual(out, b"")
        rc, _, _ = run_gen("--base-dn", "cn=Users,dc=example,dc=com", "--no-containers", "--count", "1")
        self.assertEqual(rc, 0)

    def test_help_runs_the_script_itself(self):
        proc = subprocess.run([GEN, "--help"], capture_output=True, text=True)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertIn("--count", proc.stdout)
        self.assertIn("tools/gen-directory --count 2000 --seed 7 > sample.ldif", proc.stdout)


class SlapaddTest(unittest.TestCase):
    """Loads a generated directory with slapadd (schema, syntax and duplicate checks) and reads it
    back with slapcat filters, which match as a server would."""

    @classmethod
    def setUpClass(cls):
        cls.slapadd = os.environ.get("SLAPADD") or shutil.which("slapadd") or "/usr/sbin/slapadd"
        cls.slapcat = os.environ.get("SLAPCAT") or shutil.which("slapcat") or "/usr/sbin/slapcat"
        cls.tmp = tempfile.TemporaryDirectory()
        subprocess.run([SLAPD_CONF, cls.tmp.name], check=True)
        cls.conf = os.path.join(cls.tmp.name, "slapd.conf")
        cls.ldif = os.path.join(cls.tmp.name, "people.ldif")
        gen("--count", "2000", "--seed", "7", "--output", cls.ldif)
        with open(cls.ldif, "rb") as f:
            cls.people = people(parse_ldif(f.read()))
        proc = subprocess.run([cls.slapadd, "-f", cls.conf, "-l", cls.ldif], capture_output=True, text=True)
        cls.slapadd_result = proc

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def slapcat_filter(self, ldap_filter):
        proc = subprocess.run([self.slapcat, "-f", self.conf, "-a", ldap_filter],
                              capture_output=True, check=True)
        return [e for e in parse_ldif(proc.stdout) if e.get("sAMAccountName")]

    def test_slapadd_accepts_every_entry(self):
        proc = self.slapadd_result
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(len(self.slapcat_filter("(objectClass=adUser)")), len(self.people))

    def test_wildcard_surname_matches_several_names(self):
        self.assertEqual(self.slapadd_result.returncode, 0, self.slapadd_result.stderr)
        found = self.slapcat_filter("(sn=Sm*)")
        expected = [p.one("sAMAccountName") for p in self.people if p.one("sn").lower().startswith("sm")]
        self.assertEqual(sorted(e.one("sAMAccountName") for e in found), sorted(expected))
        self.assertGreaterEqual(len({e.one("sn") for e in found}), 3)

    def test_account_and_multi_valued_phone_read_back(self):
        self.assertEqual(self.slapadd_result.returncode, 0, self.slapadd_result.stderr)
        person = next(p for p in self.people
                      if len(p.get("telephoneNumber")) == 2 and "\r\n" in (p.one("streetAddress") or "")
                      and not p.one("sn").isascii())
        found = self.slapcat_filter("(sAMAccountName=%s)" % person.one("sAMAccountName").upper())
        self.assertEqual(len(found), 1)
        self.assertEqual(found[0].get("telephoneNumber"), person.get("telephoneNumber"))
        # slapcat names the attribute by its first schema name, street.
        self.assertEqual(found[0].get("street"), person.get("streetAddress"))
        self.assertEqual(found[0].get("sn"), person.get("sn"))
        self.assertEqual(found[0].get("employeeID"), person.get("employeeID"))


if __name__ == "__main__":
    unittest.main()
