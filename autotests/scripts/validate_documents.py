#!/usr/bin/env python3
"""Validates JSON documents of zarionctl and the agent against docs/schemas/.

Usage: validate_documents.py SCHEMA_DIR FILE...

Each FILE holds one document; its "schema" key ("zarion.<kind>/<major>") names the
schema file <kind>.schema.json. The published schemas leave room for keys added later
in the same major version; here every object is closed, so that a key the program
writes and the schema does not describe fails as surely as a key renamed or a value of
another type. Prints one line per file; exits 0 when every file is valid, 1 otherwise.
"""
import copy
import json
import os
import re
import sys

from jsonschema import Draft202012Validator


def closed(schema):
    schema = copy.deepcopy(schema)

    def close(node):
        if isinstance(node, dict):
            if "properties" in node and "additionalProperties" not in node:
                node["additionalProperties"] = False
            for value in node.values():
                close(value)
        elif isinstance(node, list):
            for value in node:
                close(value)

    close(schema)
    return schema


def check(schema_dir, path):
    with open(path, encoding="utf-8") as stream:
        document = json.load(stream)
    name = document.get("schema") if isinstance(document, dict) else None
    match = re.fullmatch(r"zarion\.([a-z-]+)/([0-9]+)", name or "")
    if not match:
        return ["no \"schema\": \"zarion.<kind>/<major>\" key"]
    schema_path = os.path.join(schema_dir, match.group(1) + ".schema.json")
    if not os.path.exists(schema_path):
        return ["no schema " + schema_path]
    with open(schema_path, encoding="utf-8") as stream:
        schema = json.load(stream)
    Draft202012Validator.check_schema(schema)
    validator = Draft202012Validator(closed(schema))
    return ["%s: %s" % ("/".join(str(p) for p in error.absolute_path) or "(document)", error.message)
            for error in validator.iter_errors(document)]


def main(arguments):
    if len(arguments) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    failed = False
    for path in arguments[1:]:
        errors = check(arguments[0], path)
        failed = failed or bool(errors)
        print(("valid " if not errors else "INVALID ") + path)
        for error in errors:
            print("  " + error)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
