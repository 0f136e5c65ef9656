#!/usr/bin/env python3
"""Gives the quick start's first run an administrator password.

    python3 scripts/first_admin_password.py [radu-server arguments]

When the settings file radu-server will read (its --config PATH, else the per-user
default) has no administrator password, OCPP_ADMIN_PASSWORD is not set and the database
holds no account yet, a random password is written into the file's [admin] section
(owner-only, replaced atomically; a missing file is created with that one key, every
other setting at its default) and printed once with the login command. Otherwise the
file is left as it is and nothing is printed, except a note when accounts exist already.
Exits 1, with the file unchanged, when the password cannot be added safely.
"""

import contextlib
import json
import os
import re
import secrets
import shlex
import sqlite3
import sys
import tempfile
import tomllib
import urllib.parse

APP_FOLDER = "kovalta-csms"
FILE_NAME = "config.toml"
# The server's defaults for what the login command names.
DEFAULT_USERNAME = "admin"
DEFAULT_API_HOST = "0.0.0.0"
DEFAULT_API_PORT = 8080
DEFAULT_SQLITE_PATH = "./ocpp.db"
NEW_FILE_COMMENT = ("# Written by scripts/run.sh on the first start; every setting that is not\n"
                    "# named here is at its default.\n")
SECTION = re.compile(r"^\s*\[\s*admin\s*\]\s*(#.*)?$")
ANY_SECTION = re.compile(r"^\s*\[")
PASSWORD_KEY = re.compile(r"^(\s*)password\s*=")


def fail(text):
    print(f"run.sh: {text}", file=sys.stderr)
    sys.exit(1)


def settings_path(args):
    """The path radu-server reads, or None when it will refuse its arguments."""
    path = None
    i = 0
    while i < len(args):
        if args[i] == "--config" and i + 1 < len(args):
            path = args[i + 1]
            i += 2
        elif args[i].startswith("--config="):
            path = args[i][len("--config="):]
            i += 1
        else:
            return None
    if path:
        return path
    xdg = os.environ.get("XDG_CONFIG_HOME", "")
    home = os.environ.get("HOME", "")
    if xdg and os.path.isabs(xdg):
        base = xdg
    elif home:
        base = os.path.join(home, ".config")
    else:
        base = "."
    return os.path.join(base, APP_FOLDER, FILE_NAME)


def port_override(text):
    """The server's reading of OCPP_API_PORT: optional '+', digits, at most 65535."""
    digits = text[1:] if text.startswith("+") else text
    if not digits or not all("0" <= c <= "9" for c in digits) or int(digits) > 65535:
        return None
    return int(digits)


def table(doc, name):
    value = doc.get(name, {})
    return value if isinstance(value, dict) else {}


def accounts_exist(doc, path):
    """Whether the SQLite database the settings name holds a user; None when it cannot be read."""
    database = table(doc, "database")
    driver = database.get("driver", "sqlite")
    if driver == "postgres" or (isinstance(driver, dict) and "postgres" in driver):
        return False
    db_path = table(database, "sqlite").get("path", DEFAULT_SQLITE_PATH)
    if not isinstance(db_path, str) or not db_path:
        return False
    if not os.path.isabs(db_path):
        db_path = os.path.normpath(os.path.join(os.path.dirname(path), db_path))
    if not os.path.exists(db_path):
        return False
    try:
        uri = "file:" + urllib.parse.quote(db_path) + "?mode=ro"
        with contextlib.closing(sqlite3.connect(uri, uri=True)) as db:
            tables = db.execute(
                "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'users'"
            ).fetchone()[0]
            return tables > 0 and db.execute("SELECT count(*) FROM users").fetchone()[0] > 0
    except sqlite3.Error:
        return None


def with_password(text, password):
    """The settings text with [admin].password set; every other line kept as it is."""
    line = f'password = "{password}"'
    lines = text.splitlines(keepends=True)
    start = next((i for i, l in enumerate(lines) if SECTION.match(l)), None)
    if start is None:
        if lines and not lines[-1].endswith("\n"):
            lines[-1] += "\n"
        return "".join(lines) + f"\n[admin]\n{line}\n"
    end = next((i for i in range(start + 1, len(lines)) if ANY_SECTION.match(lines[i])), len(lines))
    for i in range(start + 1, end):
        key = PASSWORD_KEY.match(lines[i])
        if key:
            lines[i] = key.group(1) + line + "\n"
            return "".join(lines)
    lines.insert(start + 1, line + "\n")
    return "".join(lines)


def write_owner_only(path, text):
    folder = os.path.dirname(os.path.abspath(path))
    missing = []
    at = folder
    while not os.path.isdir(at):
        missing.append(at)
        at = os.path.dirname(at)
    for made in reversed(missing):
        os.mkdir(made, 0o700)
        os.chmod(made, 0o700)
    fd, temp = tempfile.mkstemp(prefix=f".{os.path.basename(path)}.tmp-", dir=folder)
    try:
        os.fchmod(fd, 0o600)
        with os.fdopen(fd, "w", encoding="utf-8") as out:
            out.write(text)
            out.flush()
            os.fsync(out.fileno())
        os.replace(temp, path)
    except BaseException:
        if os.path.exists(temp):
            os.unlink(temp)
        raise


def main(args):
    if "OCPP_ADMIN_PASSWORD" in os.environ:
        return  # the environment decides
    path = settings_path(args)
    if path is None:
        return  # radu-server prints its usage
    if os.path.exists(path):
        try:
            with open(path, encoding="utf-8") as f:
                text = f.read()
            doc = tomllib.loads(text)
        except (OSError, UnicodeDecodeError, tomllib.TOMLDecodeError):
            return  # radu-server reports why the file does not load
    else:
        text, doc = None, {}
    admin = doc.get("admin", {})
    if not isinstance(admin, dict) or admin.get("password", "") != "":
        return  # a password is configured (or the section has a form this does not edit)
    accounts = accounts_exist(doc, path)
    if accounts is None:
        print("run.sh: the settings file has no administrator password and the database "
              "cannot be read, so none is generated.")
        return
    if accounts:
        print("run.sh: the settings file has no administrator password, but the database "
              "holds accounts already: log in with one of them.")
        return

    password = secrets.token_urlsafe(18)
    if text is None:
        new_text = NEW_FILE_COMMENT + f'\n[admin]\npassword = "{password}"\n'
    else:
        new_text = with_password(text, password)
        try:
            new_doc = tomllib.loads(new_text)
        except tomllib.TOMLDecodeError:
            new_doc = None
        expected = dict(doc, admin=dict(admin, password=password))
        if new_doc != expected:
            fail(f"cannot add an administrator password to {path}: set [admin].password there "
                 "(at least 6 characters) or run with OCPP_ADMIN_PASSWORD")
    try:
        write_owner_only(path, new_text)
    except OSError as e:
        fail(f"cannot write {path}: {e.strerror}")

    username = os.environ.get("OCPP_ADMIN_USERNAME", admin.get("username", DEFAULT_USERNAME))
    server = table(doc, "server")
    port = server.get("api_port", DEFAULT_API_PORT)
    if "OCPP_API_PORT" in os.environ and port_override(os.environ["OCPP_API_PORT"]) is not None:
        port = port_override(os.environ["OCPP_API_PORT"])
    host = server.get("api_host", DEFAULT_API_HOST)
    if host in ("0.0.0.0", "::", ""):
        host = "localhost"
    elif ":" in host:
        host = f"[{host}]"
    body = json.dumps({"username": username, "password": password}, ensure_ascii=False)
    print(f"""
First start: no administrator password was configured, so one was generated and
written to {path} (owner-only). It is shown only this once:

  username: {username}
  password: {password}

Log in with:
  curl -s http://{host}:{port}/api/v1/auth/login -H 'Content-Type: application/json' \\
       -d {shlex.quote(body)}
""", flush=True)


if __name__ == "__main__":
    main(sys.argv[1:])
