#!/usr/bin/env python3
"""Checks the JSON API's real answers against its OpenAPI document.

Runs the built program as a web server would, in a scratch directory with a
registry and a configuration (sites with mirrors, a name in another script,
a key written in Latin-1), makes two changes through the page forms so that
the history holds versions, then asks every endpoint for its answers and its
refusals. Each answer must be one the document lists for that path, method
and status, with its content type, and its body must match the schema the
document gives (JSON Schema 2020-12, through Debian's python3-jsonschema);
an ETag must match the document's header schema.

Usage: api_schema.py PROGRAM [OPENAPI_JSON]
"""
import json
import os
import re
import subprocess
import sys
import tempfile

import jsonschema

HERE = os.path.dirname(os.path.abspath(__file__))
DOCUMENT = os.path.join(HERE, "..", "docs", "api", "openapi.json")

CONFIG = (
    b"{ MAIN:\n    (int)Disable=0\n    (string)Log=/var/log/c.log\n"
    b"    (string)E_AllDisabled=\n} MAIN;\n"
    b"{ REDIRLIST:\n"
    b"    { shop.test:\n        (int)Disable=0\n"
    b"        { m1.shop.test|8080:\n            (int)Disable=1\n            (int)Weight=5\n"
    b"            (int)Responding=1\n        } m1.shop.test|8080;\n"
    b"    } shop.test;\n"
    b"    { xn--mnchen-3ya.test|81/a:\n        (int)Disable=1\n"
    b"        { xn--mnchen-3ya.example:\n            (int)Weight=1\n"
    b"        } xn--mnchen-3ya.example;\n"
    b"    } xn--mnchen-3ya.test|81/a;\n"
    b"    { caf\xe9.test:\n        (int)Disable=0\n    } caf\xe9.test;\n"
    b"} REDIRLIST;\n"
)

GENERAL = b'{"disabled": false, "logFile": "/var/log/n.log", "allDisabledPage": ""}'

NEW_SITE = b'{"url": "new.test", "port": 8080}'
NEW = "site=new.test%7C8080"

BATCH = (b'{"operations": [{"op": "addSite", "url": "batch.test"}, '
         b'{"op": "addMirror", "site": "batch.test", "url": "m.batch.test", "weight": 2}, '
         b'{"op": "changeSite", "site": "shop.test", "disabled": true}]}')

# (method, path after /api/v1/, query, the status it must answer, the body
# of a change, how it is sent). A change is sent as JSON with the tag of
# the answer before it; "stale" sends version 0's, "no-tag" none, "form"
# the body as a form, "foreign" from a page of another site.
CALLS = [
    ("GET", "general", "", 200),
    ("PUT", "general", "", 200, GENERAL),
    ("PUT", "general", "", 412, GENERAL, "stale"),
    ("PUT", "general", "", 428, GENERAL, "no-tag"),
    ("PUT", "general", "", 415, GENERAL, "form"),
    ("POST", "general", "", 405),
    ("POST", "sites", "", 201, NEW_SITE),
    ("POST", "sites", "", 409, NEW_SITE),
    ("POST", "sites", "", 400, b'{"url": "x.test", "port": 0}'),
    ("POST", "sites", "", 400, b'{"url": "x.test", "port": "80"}'),
    ("POST", "sites", "", 400, b'{"url": "x.test"'),
    # Over the 4 MiB a body may hold (request/request_body.h).
    ("POST", "sites", "", 413, b'{"url": "' + b"a" * (4 * 1024 * 1024) + b'"}'),
    ("POST", "sites", "", 415, b"url=x.test", "form"),
    ("POST", "sites", "", 428, NEW_SITE, "no-tag"),
    ("POST", "sites", "", 412, NEW_SITE, "stale"),
    ("POST", "sites", "", 403, NEW_SITE, "foreign"),
    ("PATCH", "site", NEW, 200, b'{"disabled": true}'),
    ("PATCH", "site", "site=none.test", 404, b"{}"),
    ("PATCH", "site", "", 400, b"{}"),
    ("POST", "mirrors", NEW, 201, b'{"url": "m.new.test", "weight": 3}'),
    ("POST", "mirrors", NEW, 400, b'{"url": "m.new.test", "weight": "x"}'),
    ("POST", "mirrors", NEW, 409, b'{"url": "m.new.test"}'),
    ("GET", "mirror", NEW + "&mirror=m.new.test", 200),
    ("GET", "mirror", NEW + "&mirror=none.test", 404),
    ("PATCH", "mirror", NEW + "&mirror=m.new.test", 200, b'{"weight": 4, "port": 8081}'),
    ("PATCH", "mirror", NEW + "&mirror=none.test", 404, b"{}"),
    ("DELETE", "mirror", NEW + "&mirror=m.new.test%7C8081", 200, b""),
    ("DELETE", "site", NEW, 200, b""),
    ("DELETE", "site", NEW, 404, b""),
    ("POST", "history/1/restore", "", 200, b"{}"),
    ("POST", "history/99/restore", "", 404, b""),
    ("POST", "history/1/restore", "", 400, b'{"why": 1}'),
    ("POST", "history/99/undo", "", 404, b""),
    ("POST", "history/0/undo", "", 404, b""),
    ("GET", "mirrors", "site=shop.test", 405),
    ("GET", "history/1/restore", "", 405),
    ("DELETE", "sites", "", 405),
    ("POST", "changes", "dryRun=true", 200, BATCH),
    ("POST", "changes", "", 200, BATCH),
    ("POST", "changes", "", 409, BATCH),
    ("POST", "changes", "", 404, b'{"operations": [{"op": "removeSite", "site": "none.test"}]}'),
    ("POST", "changes", "", 400, b'{"operations": [{"op": "renameSite"}]}'),
    ("POST", "changes", "dryRun=maybe", 400, b'{"operations": []}'),
    ("POST", "changes", "", 200, b'{"operations": []}'),
    ("PATCH", "site", "site=shop.test", 200, b'{"disabled": true}'),
    ("POST", "changes", "", 412, BATCH, "stale"),
    ("POST", "changes", "", 428, BATCH, "no-tag"),
    ("POST", "changes", "", 415, BATCH, "form"),
    ("POST", "changes", "", 403, BATCH, "foreign"),
    ("POST", "changes", "", 413, b'{"operations": [' + b" " * (4 * 1024 * 1024) + b"]}"),
    ("GET", "changes", "", 405),
    ("GET", "farm", "", 404),
    ("GET", "metrics", "", 200),
    ("DELETE", "metrics", "", 405),
    ("POST", "farm", "", 405),
    ("POST", "farm/publish", "", 404, b"{}"),
    ("POST", "farm/publish", "", 428, b"{}", "no-tag"),
    ("GET", "farm/publish", "", 405),
    ("POST", "farm/rollout/promote", "", 404, b"{}"),
    ("POST", "farm/rollout/promote", "", 428, b"{}", "no-tag"),
    ("POST", "farm/rollout/abort", "", 404, b""),
    ("POST", "farm/rollout/abort", "", 428, b"", "no-tag"),
    ("GET", "farm/rollout/abort", "", 405),
    ("POST", "farm/forget", "", 404, b'{"host": "h1"}'),
    ("POST", "farm/forget", "", 400, b'{"host": 1}'),
    ("GET", "config", "", 200),
    ("HEAD", "config", "", 200),
    ("GET", "sites", "", 200),
    ("GET", "sites", "find=SHOP&offset=0&limit=1", 200),
    ("GET", "sites", "limit=1001", 400),
    ("GET", "site", "site=shop.test", 200),
    ("GET", "site", "site=xn--mnchen-3ya.test%7C81%2Fa", 200),
    ("GET", "site", "site=caf%5CxE9.test", 200),
    ("GET", "site", "", 400),
    ("GET", "site", "site=none.test", 404),
    ("GET", "history", "", 200),
    ("GET", "history", "limit=0", 400),
    ("GET", "history/1", "", 200),
    ("GET", "history/1/file", "", 200),
    ("GET", "history/99/file", "", 404),
    ("GET", "history/0", "", 200),
    ("GET", "history/99", "", 404),
    ("GET", "openapi.json", "", 200),
    ("GET", "me", "", 200),
    ("POST", "me", "", 405),
    ("POST", "config", "", 405),
    ("PUT", "site", "site=shop.test", 405),
]


def run(program, registry, method, path_info, query, body=b"", more=None):
    env = {}
    env.update({
        "CORVANE_REGISTRY": registry,
        "SCRIPT_NAME": "/cgi-bin/corvane-admin",
        "REQUEST_METHOD": method,
        "QUERY_STRING": query,
        "CONTENT_LENGTH": str(len(body)),
        "REMOTE_USER": "schema-check",
    })
    env.update(more or {})
    if env.get("REMOTE_USER") is None:
        del env["REMOTE_USER"]
    if path_info is not None:
        env["PATH_INFO"] = path_info
    for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS"):
        if name in os.environ:
            env[name] = os.environ[name]
    done = subprocess.run([program], input=body, env=env, capture_output=True, check=True)
    head, _, content = done.stdout.partition(b"\n\n")
    headers = {}
    for line in head.decode().split("\n"):
        name, _, value = line.partition(": ")
        headers[name] = value
    return headers, content


def schema_of(document, reference):
    # The whole document stands as the root, so that every "#/components/..."
    # reference resolves; the keywords of OpenAPI itself are not JSON Schema
    # and are passed over.
    root = dict(document)
    root["$ref"] = reference
    return root


def check(document, method, path, query, status, headers, content):
    what = f"{method} /api/v1/{path}?{query}"
    answered = int(headers.get("Status", "200").split()[0])
    if answered != status:
        raise SystemExit(f"{what}: status {answered}, expected {status}: {content!r}")
    template = re.sub(r"^history/\d+", "history/{number}", path)
    methods = document["paths"]["/api/v1/" + template]
    # A method not listed is answered 405, which every operation lists.
    operation = methods.get("get" if method == "HEAD" else method.lower())
    if operation is None:
        operation = next(iter(methods.values()))
    if status == 405:
        allowed = ", ".join("GET, HEAD" if m == "get" else m.upper() for m in methods)
        if headers.get("Allow") != allowed:
            raise SystemExit(f"{what}: Allow {headers.get('Allow')}, the document {allowed}")
    response = operation["responses"].get(str(status))
    if response is None:
        raise SystemExit(f"{what}: status {status} is not in the document")
    if "$ref" in response:
        response = document["components"]["responses"][response["$ref"].rsplit("/", 1)[1]]
    kind = headers.get("Content-Type")
    if kind not in response["content"]:
        raise SystemExit(f"{what}: content type {kind} is not in the document")
    for name, header in response.get("headers", {}).items():
        listed = document["components"]["headers"][header["$ref"].rsplit("/", 1)[1]]
        if name not in headers:
            if listed.get("required"):
                raise SystemExit(f"{what}: no {name} header")
            continue
        header_schema = schema_of(document, header["$ref"] + "/schema")
        jsonschema.Draft202012Validator(header_schema).validate(headers[name])
    if method == "HEAD":
        assert content == b"", what
        return
    schema = response["content"][kind]["schema"]
    if kind.startswith("text/plain"):
        # A version's file: any text, checked byte for byte by the unit tests.
        return
    body = json.loads(content)
    validator = jsonschema.Draft202012Validator(
        schema_of(document, schema["$ref"]) if "$ref" in schema else schema,
        format_checker=jsonschema.Draft202012Validator.FORMAT_CHECKER)
    errors = sorted(validator.iter_errors(body), key=str)
    if errors:
        raise SystemExit(f"{what}: the answer does not match the document: {errors[0]}")


def main():
    program = os.path.abspath(sys.argv[1])
    document_path = sys.argv[2] if len(sys.argv) > 2 else DOCUMENT
    with open(document_path, encoding="utf-8") as f:
        document = json.load(f)
    # The schemas themselves must be valid JSON Schema.
    for schema in document["components"]["schemas"].values():
        jsonschema.Draft202012Validator.check_schema(schema)
    with tempfile.TemporaryDirectory(prefix="corvane-api-schema-") as scratch:
        registry = os.path.join(scratch, "registry")
        key = os.path.join(registry, "HKEY_LOCAL_MACHINE", "Software", "Vantoq soft", "Corvane")
        os.makedirs(key)
        config = os.path.join(scratch, "redir.cfg")
        with open(config, "wb") as f:
            f.write(CONFIG)
        with open(os.path.join(key, "Configuration file"), "wb") as f:
            f.write(config.encode() + b"\0")
        # Two changes through the forms: the history holds versions 0 to 2.
        for query, body in (("Action=DoAddSite", b"SiteURL=news.test&Port=8080"),
                            ("Action=DoRemoveSite", b"SiteURL=news.test%7C8080")):
            run(program, registry, "POST", None, query, body)
        tag = None
        for method, path, query, status, *change in CALLS:
            more, body = {}, b""
            if change:
                body, how = change[0], change[1] if len(change) > 1 else ""
                more["CONTENT_TYPE"] = (
                    "application/x-www-form-urlencoded" if how == "form" else "application/json")
                if how != "no-tag":
                    more["HTTP_IF_MATCH"] = '"v0"' if how == "stale" else tag
                if how == "foreign":
                    more["HTTP_ORIGIN"] = "http://evil.test"
                    more["HTTP_HOST"] = "admin.test"
            headers, content = run(program, registry, method, "/api/v1/" + path, query, body, more)
            tag = headers.get("ETag", tag)
            check(document, method, path, query, status, headers, content)
        # A file read in part: every read says so in a header.
        with open(config, "ab") as f:
            f.write(b"this line is not understood\n")
        for path, query in (("config", ""), ("sites", ""), ("site", "site=shop.test")):
            headers, content = run(program, registry, "GET", "/api/v1/" + path, query)
            check(document, "GET", path, query, 200, headers, content)
            if headers.get("Corvane-Read-In-Part") != "1":
                raise SystemExit(f"GET /api/v1/{path}: no Corvane-Read-In-Part header")
        headers, content = run(program, registry, "POST", "/api/v1/sites", "", NEW_SITE, {
            "CONTENT_TYPE": "application/json", "HTTP_IF_MATCH": headers["ETag"]})
        check(document, "POST", "sites", "", 409, headers, content)
        # With a roles file: each role's own answer of me, and the refusals
        # of a viewer's change, an editor's change outside its sites, and
        # of everything to a user the file does not name or to nobody.
        roles = os.path.join(scratch, "roles")
        with open(roles, "w", encoding="utf-8") as f:
            f.write("admin chief\neditor webteam *.example.org\nviewer reader\n")
        with open(config, "wb") as f:
            f.write(CONFIG)
        change = {"CONTENT_TYPE": "application/json", "HTTP_IF_MATCH": "*"}
        role_calls = [
            ("chief", "GET", "me", "", 200, b"", {}),
            ("webteam", "GET", "me", "", 200, b"", {}),
            ("reader", "GET", "me", "", 200, b"", {}),
            ("reader", "GET", "config", "", 200, b"", {}),
            ("reader", "PUT", "general", "", 403, GENERAL, change),
            ("webteam", "PUT", "general", "", 403, GENERAL, change),
            ("webteam", "POST", "sites", "", 403, NEW_SITE, change),
            ("webteam", "DELETE", "site", "site=shop.test", 403, b"", change),
            ("stranger", "GET", "config", "", 403, b"", {}),
            ("stranger", "GET", "me", "", 403, b"", {}),
            (None, "GET", "sites", "", 403, b"", {}),
        ]
        for user, method, path, query, status, body, more in role_calls:
            more = dict(more, CORVANE_ROLES=roles, REMOTE_USER=user)
            headers, content = run(program, registry, method, "/api/v1/" + path, query, body, more)
            check(document, method, path, query, status, headers, content)
    print(f"api_schema: {len(CALLS) + 4 + len(role_calls)} answers match the OpenAPI document")


if __name__ == "__main__":
    main()
