#!/usr/bin/env python3
"""Fails naming every test of a build folder that has none of the given labels,
however it was registered.

    check_labels.py CTEST BUILD_FOLDER unit,slapd,...
"""
import json
import subprocess
import sys


def main():
    ctest, build_folder, labels = sys.argv[1], sys.argv[2], set(sys.argv[3].split(","))
    listing = subprocess.run([ctest, "--show-only=json-v1"], cwd=build_folder, check=True,
                             capture_output=True, text=True).stdout
    tests = json.loads(listing)["tests"]
    if not tests:
        sys.exit(f"ctest lists no tests in {build_folder}")
    unlabelled = []
    for test in tests:
        given = set()
        for prop in test.get("properties", []):
            if prop["name"] == "LABELS":
                given.update(prop["value"])
        if not given & labels:
            unlabelled.append(test["name"])
    if unlabelled:
        sys.exit(f"{len(unlabelled)} of {len(tests)} tests have none of the labels {sorted(labels)} "
                 "(register them with corv_discover_tests or corv_add_test):\n  " + "\n  ".join(unlabelled))
    print(f"All {len(tests)} tests have one of the labels {sorted(labels)}")


if __name__ == "__main__":
    main()
