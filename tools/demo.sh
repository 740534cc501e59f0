#!/usr/bin/env bash
# tools/demo.sh BUILD_DIR: the main job end to end, as `./run demo` shows it.
#
# Starts a throwaway slapd on 127.0.0.1 (a free port, a temporary folder, set
# up by tools/slapd-conf as the tests' server is), loads a generated sample
# directory of 2,000 people into it, creates a host database, configures the plug-in for the directory and walks
# through a person search, an import, a second opening, a deletion and the
# search again, with the command and its output for every step. The server is
# stopped and the folder removed on every way out (end, error, Ctrl-C).
#
# BUILD_DIR holds a built corvane and libCorvLdapSearch.so.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:?usage: tools/demo.sh BUILD_DIR}
CORVANE_BIN=$BUILD/ReferenceHost/corvane/corvane
PEOPLE=2000
SEED=7
BASE_DN=dc=example,dc=com
PEOPLE_DN=ou=People,$BASE_DN
READER_DN=cn=reader,$BASE_DN

[ -x "$CORVANE_BIN" ] || { echo "demo: no corvane in $BUILD" >&2; exit 1; }

# ------------------------------------------------------------- clean-up

WORK=$(mktemp -d "${TMPDIR:-/tmp}/corv-demo-XXXXXX")
SLAPD_PID=

stop_slapd() {
    [ -n "$SLAPD_PID" ] || return 0
    kill -TERM "$SLAPD_PID" 2>/dev/null || true
    for _ in $(seq 100); do
        kill -0 "$SLAPD_PID" 2>/dev/null || break
        sleep 0.1
    done
    kill -KILL "$SLAPD_PID" 2>/dev/null || true
    wait "$SLAPD_PID" 2>/dev/null || true
    SLAPD_PID=
}

cleanup() {
    local status=$?
    trap - EXIT INT TERM
    stop_slapd
    rm -rf "$WORK"
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# ------------------------------------------------------------- output

STEP=0
heading() {
    STEP=$((STEP + 1))
    printf '\n== %d. %s\n' "$STEP" "$1"
    [ $# -lt 2 ] || printf '%s\n' "${@:2}"
}

# A word as the reader would type it: quoted only when the shell needs it.
shell_word() {
    if [[ "$1" =~ ^[A-Za-z0-9_./:=,+@%-]+$ ]]; then
        printf '%s' "$1"
    else
        printf "'%s'" "${1//\'/\'\\\'\'}"
    fi
}

show_command() {  # words...
    local line='$' word
    for word in "$@"; do line+=" $(shell_word "$word")"; done
    printf '%s\n' "$line"
}

# Runs corvane as a user would type it; $CORVANE_DB names the host database.
corvane() {
    show_command corvane "$@"
    "$CORVANE_BIN" "$@" 2>&1 | sed 's/^/  /'
    return "${PIPESTATUS[0]}"
}

# corvane search ARGS..., then a check that the result list does (listed) or
# does not (absent) name the account: the demo stops if the plug-in misbehaves.
search_expect() {  # listed|absent account args...
    local expect=$1 account=$2 results
    shift 2
    show_command corvane search "$@"
    results=$("$CORVANE_BIN" search "$@" 2>&1) || { printf '%s\n' "$results" >&2; fail "search $* failed"; }
    printf '%s\n' "$results" | sed 's/^/  /'
    if grep -qw -- "$account" <<<"$results"; then
        [ "$expect" = listed ] || fail "$account should be left out of this search"
    else
        [ "$expect" = absent ] || fail "$account is missing from this search"
    fi
}

# The plug-in's mapping table, straight from the host database.
show_mapping() {
    local query="SELECT PersonNo, LdapId FROM LdapPersonSearch_MappingTable ORDER BY PersonNo;"
    printf '$ sqlite3 -header -column "$CORVANE_DB" %s\n' "$(shell_word "$query")"
    local rows
    rows=$(sqlite3 -header -column "$CORVANE_DB" "$query")
    printf '%s\n' "${rows:-(no rows)}" | sed 's/^/  /'
}

fail() { echo "demo: $*" >&2; exit 1; }

# ------------------------------------------------------------- the directory

free_port() {
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# slapd runs in the foreground as our child (-d) and logs "slapd starting" once
# its listener is bound, so the port is ours; it answers once it listens, a
# moment later. A port taken in between makes it exit, and we try again.
start_slapd() {
    local attempt
    for attempt in 1 2 3 4 5; do
        PORT=$(free_port)
        : >"$WORK/slapd.log"
        /usr/sbin/slapd -d stats -h "ldap://127.0.0.1:$PORT/" -f "$WORK/slapd.conf" >>"$WORK/slapd.log" 2>&1 &
        SLAPD_PID=$!
        for _ in $(seq 200); do
            kill -0 "$SLAPD_PID" 2>/dev/null || break
            if grep -q "slapd starting" "$WORK/slapd.log" &&
                /usr/bin/ldapsearch -x -H "ldap://127.0.0.1:$PORT" -b "" -s base -o nettimeout=2 -l 2 \
                    "(objectClass=*)" 1.1 >/dev/null 2>&1; then
                return 0
            fi
            sleep 0.1
        done
        stop_slapd
    done
    tail -n 20 "$WORK/slapd.log" >&2
    fail "slapd did not start"
}

# One person of the sample, picked the same way every run: the first one whose
# plain surname starts like a few other surnames (so a wildcard search lists
# several names, not too many), with a work phone written 123-456-7890 and an
# e-mail address. Prints:
#   account, given name, surname, search prefix, work phone
pick_person() {
    python3 - "$1" <<'EOF'
import base64, collections, re, sys

people = []
for block in open(sys.argv[1], encoding="utf-8").read().split("\n\n"):
    entry = collections.defaultdict(list)
    for line in block.splitlines():
        name, sep, value = line.partition(": ")
        if not sep:
            continue
        if name.endswith(":"):
            name, value = name[:-1], base64.b64decode(value).decode("utf-8", "replace")
        entry[name].append(value)
    if "sAMAccountName" in entry:
        people.append(entry)

def matching(prefix):
    return [p["sn"][0] for p in people if p["sn"][0].lower().startswith(prefix.lower())]

for p in people:
    surname, phones = p["sn"][0], p.get("telephoneNumber", [])
    if not re.fullmatch(r"[A-Z][a-z]{3,}", surname) or "givenName" not in p or "mail" not in p:
        continue
    if len(phones) != 1 or not re.fullmatch(r"\d{3}-\d{3}-\d{4}", phones[0]):
        continue
    prefix = surname[:4]
    surnames = matching(prefix)
    if len(set(surnames)) >= 2 and len(surnames) <= 12:
        print(p["sAMAccountName"][0], p["givenName"][0], surname, prefix + "*", phones[0], sep="\t")
        break
else:
    sys.exit("no person fits the demo")
EOF
}

# ------------------------------------------------------------- the walk-through

echo "CorvLdapSearch demo: a throwaway directory, a new host database, the plug-in in between."
echo "Working folder: $WORK (removed at the end)"

heading "Generate a sample directory of $PEOPLE people" "Deterministic for one seed: the same people every run."
show_command tools/gen-directory --count "$PEOPLE" --seed "$SEED" --output sample.ldif
"$ROOT/tools/gen-directory" --count "$PEOPLE" --seed "$SEED" --output "$WORK/sample.ldif"
echo "  $(grep -c '^dn: uid=' "$WORK/sample.ldif") people under $PEOPLE_DN"
PICKED=$(pick_person "$WORK/sample.ldif")
IFS=$'\t' read -r ACCOUNT GIVEN SURNAME PREFIX PHONE <<<"$PICKED"
PHONE_DIGITS=${PHONE//-/}
echo "  The demo follows $GIVEN $SURNAME ($ACCOUNT, work phone $PHONE)."

heading "Start a throwaway slapd on 127.0.0.1" \
    "Schemas core, cosine, inetorgperson and ad-user.schema (sAMAccountName, employeeID); a read-only" \
    "bind user $READER_DN with a random password; entries loaded with slapadd."
BIND_PASSWORD=$(head -c 18 /dev/urandom | base64 | tr -d '/+=')
show_command tools/slapd-conf .
"$ROOT/tools/slapd-conf" "$WORK" || fail "no slapd configuration"
# The password reaches slappasswd through a file, never its arguments.
( umask 077; printf '%s' "$BIND_PASSWORD" >"$WORK/bind.secret" )
READER_HASH=$(/usr/sbin/slappasswd -h '{SSHA}' -T "$WORK/bind.secret")
rm -f "$WORK/bind.secret"
{
    cat "$WORK/sample.ldif"
    printf '\ndn: %s\nobjectClass: organizationalRole\nobjectClass: simpleSecurityObject\ncn: reader\nuserPassword: %s\n' \
        "$READER_DN" "$READER_HASH"
} >"$WORK/load.ldif"
show_command slapadd -q -f slapd.conf -l sample.ldif
/usr/sbin/slapadd -q -f "$WORK/slapd.conf" -l "$WORK/load.ldif" >"$WORK/slapadd.log" 2>&1 \
    || { tail -n 20 "$WORK/slapadd.log" >&2; fail "slapadd"; }
start_slapd
show_command slapd -h "ldap://127.0.0.1:$PORT/" -f slapd.conf
echo "  listening on ldap://127.0.0.1:$PORT/ (pid $SLAPD_PID)"


export CORVANE_DB="$WORK/corvane.db"
heading "Create the host database" "corvane keeps the host's persons, code tables, preferences and the plug-in's mapping table in one SQLite file."
corvane init

heading "Configure the plug-in" \
    "Settings go to the host's preference store. BindPassword=- reads the password from standard input," \
    "so it never appears in an argument list; config show masks it."
# Phone types are value numbers of code table 69 (2 Work, 3 Cell, 4 Fax), the
# miscellaneous-number type one of table 86 (1 Employee ID).
# "/" only breaks the line where the command is shown.
SETTINGS=("ServerAddress=127.0.0.1:$PORT" "BaseDN=$PEOPLE_DN" / "BindUsername=$READER_DN" BindPassword=- /
          UniqueIdAttr=sAMAccountName FirstNameAttr=givenName LastNameAttr=sn EmailAttr=mail /
          AddressAttr=streetAddress CityAttr=l StateAttr=st PostalCodeAttr=postalCode /
          PhoneAttr=telephoneNumber PhoneType=2 Phone2Attr=facsimileTelephoneNumber Phone2Type=4 /
          Phone3Attr=mobile Phone3Type=3 MNUAttr=employeeID MNUType=1 IsConfigured=true)
ARGS=()
printf '$ corvane config set'
for word in "${SETTINGS[@]}"; do
    if [ "$word" = / ]; then printf ' \\\n   '; else printf ' %s' "$(shell_word "$word")"; ARGS+=("$word"); fi
done
printf ' <<<"$BIND_PASSWORD"\n'
printf '%s\n' "$BIND_PASSWORD" | "$CORVANE_BIN" config set "${ARGS[@]}" 2>&1 | sed 's/^/  /'
corvane config show

heading "Search by last name with a wildcard" "\"$PREFIX\" matches every surname that starts with \"${PREFIX%\*}\"."
search_expect listed "$ACCOUNT" --last-name "$PREFIX"

heading "Search by phone number" \
    "Typed as digits, the number becomes ${PHONE_DIGITS:0:3}*${PHONE_DIGITS:3:3}*${PHONE_DIGITS:6}* in the filter: any separators between the groups match."
search_expect listed "$ACCOUNT" --phone "$PHONE_DIGITS"

heading "Open (import) $GIVEN $SURNAME" \
    "The plug-in reads the entry again, creates a host person and records the mapping; it prints the person number."
show_command corvane open "$ACCOUNT"
PERSON_NO=$("$CORVANE_BIN" open "$ACCOUNT") || fail "open $ACCOUNT failed"
echo "  $PERSON_NO"
[[ "$PERSON_NO" =~ ^[0-9]+$ ]] || fail "open printed '$PERSON_NO', not a person number"

heading "The created person" "Every section and field as the host stored it."
corvane person "$PERSON_NO"
show_mapping

heading "The same search again" "Imported entries are left out of the results: $ACCOUNT is not listed now."
search_expect absent "$ACCOUNT" --last-name "$PREFIX"

heading "Open $ACCOUNT again" "Answered from the mapping table: the same person number, no new person."
show_command corvane open "$ACCOUNT"
AGAIN=$("$CORVANE_BIN" open "$ACCOUNT") || fail "second open of $ACCOUNT failed"
echo "  $AGAIN"
[ "$AGAIN" = "$PERSON_NO" ] || fail "the second open gave person $AGAIN, not $PERSON_NO"
corvane persons

heading "Delete the person" "The host's delete hook tells the plug-in, which forgets the mapping."
corvane delete-person "$PERSON_NO"
show_mapping

heading "Search by last name again" "$ACCOUNT is listed again: it can be imported anew."
search_expect listed "$ACCOUNT" --last-name "$PREFIX"

heading "Stop the directory server"
stop_slapd
echo "  slapd stopped; $WORK is removed on exit."
echo
echo "Demo finished."
