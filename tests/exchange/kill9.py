#!/usr/bin/env python3
"""Kills the merge, the backup and the restore of qira1-exchange at random moments
(SIGKILL) and checks what is left: the database passes integrity_check and holds
the old state or the new one, never a mix; the previous backup still opens.

usage: kill9.py --tool QIRA1_EXCHANGE --dbbuild QIRA1_DBBUILD [--runs N] [--seed S]
Prints the counts of each outcome; exits 1 on the first broken state.
"""
import argparse
import io
import os
import random
import shutil
import signal
import sqlite3
import subprocess
import struct
import sys
import tempfile
import time
import zipfile
import zlib

FORM = 2306
ROWS = 800  # enough rows that a merge takes a while to kill inside


def fail(msg):
    print("FAIL: " + msg)
    sys.exit(1)


def db_state(path):
    """integrity_check, then the branch's rows and organisation row as one value."""
    con = sqlite3.connect(path)
    try:
        ok = con.execute("PRAGMA integrity_check").fetchone()[0]
        if ok != "ok":
            fail("integrity_check of %s: %s" % (path, ok))
        inst = con.execute("SELECT * FROM T_INSTITUTION ORDER BY ID").fetchall()
        data = con.execute("SELECT * FROM T_DATA ORDER BY ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL").fetchall()
        return (tuple(inst), tuple(data))
    finally:
        con.close()


def fill(path, branch_value):
    con = sqlite3.connect(path)
    con.execute("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES (100, 100, 'Головная')")
    con.execute("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES (101, 100, 'Филиал')")
    con.execute("INSERT INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL, GR3) VALUES (100, ?, 1, 1, 1, 0, 5)",
                (FORM,))
    con.executemany("INSERT INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL, GR3, GR4) "
                    "VALUES (101, ?, 1, 2, ?, 0, ?, ?)",
                    [(FORM, r, branch_value, r) for r in range(1, ROWS + 1)])
    con.commit()
    con.close()


PASSWORD = b"kill9"


def encrypted_zip(path, name, data, password):
    """One deflated entry under the traditional PKWARE encryption, as the program
    reads packages (Python's zipfile can read it, not write it)."""
    table = []
    for n in range(256):
        c = n
        for _ in range(8):
            c = (c >> 1) ^ 0xEDB88320 if c & 1 else c >> 1
        table.append(c)
    keys = [0x12345678, 0x23456789, 0x34567890]

    def crc_byte(crc, b):
        return table[(crc ^ b) & 0xFF] ^ (crc >> 8)

    def update(b):
        keys[0] = crc_byte(keys[0], b)
        keys[1] = ((keys[1] + (keys[0] & 0xFF)) * 134775813 + 1) & 0xFFFFFFFF
        keys[2] = crc_byte(keys[2], keys[1] >> 24)

    def encrypt(plain):
        out = bytearray()
        for b in plain:
            t = (keys[2] | 2) & 0xFFFF
            out.append(b ^ (((t * (t ^ 1)) >> 8) & 0xFF))
            update(b)
        return bytes(out)

    for b in password:
        update(b)
    crc = zlib.crc32(data) & 0xFFFFFFFF
    comp = zlib.compressobj(6, zlib.DEFLATED, -15)
    deflated = comp.compress(data) + comp.flush()
    body = encrypt(os.urandom(11) + bytes([crc >> 24])) + encrypt(deflated)
    fname = name.encode()
    head = struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 1, 8, 0, 0x21, crc, len(body), len(data), len(fname), 0)
    central = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 1, 8, 0, 0x21, crc, len(body), len(data),
                          len(fname), 0, 0, 0, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(head + fname + body)
        at = f.tell()
        f.write(central + fname)
        f.write(struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, len(central) + len(fname), at, 0))


def package(path):
    """A branch package, protected with the settings' ZipPassword, whose rows all
    differ from the database's."""
    out = io.StringIO()
    out.write('<?xml version="1.0" encoding="windows-1251"?>\n<Report>\n<Service>'
              '<ReportName>dbqira1f</ReportName><CodeTemplate>0714380_2019_P</CodeTemplate>'
              '<VersionTemplate>1.0</VersionTemplate><Type_DB>1</Type_DB><Date>01.10.2019</Date></Service>\n'
              '<Institutions><Institution><ID>101</ID><PARENT_ID>100</PARENT_ID><NAME>Филиал новый</NAME>'
              '</Institution></Institutions>\n<Data><Sections INSTITUTION_ID="101"><Section ID="2">\n')
    for r in range(1, ROWS + 1):
        out.write('<Row ID="%d" VO="3" DIC_VAL="0"><Column Field="GR3">2,5</Column>'
                  '<Column Field="GR5">%d</Column></Row>\n' % (r, r))
    out.write('</Section></Sections></Data>\n</Report>\n')
    encrypted_zip(path, "dbqira1f.xml", out.getvalue().encode("cp1251"), PASSWORD)


def run(tool, args):
    return subprocess.run([tool] + args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=60)


def run_killed(tool, args, delay):
    p = subprocess.Popen([tool] + args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    time.sleep(delay)
    finished = p.poll() is not None
    if not finished:
        p.send_signal(signal.SIGKILL)
    err = p.communicate()[1]
    if finished and p.returncode != 0:
        fail("%s ended with %d: %s" % (" ".join(args), p.returncode, err.decode(errors="replace")))
    return finished


def timed(tool, args):
    t = time.monotonic()
    r = run(tool, args)
    if r.returncode != 0:
        fail("%s: exit %d: %s" % (" ".join(args), r.returncode, r.stderr.decode(errors="replace")))
    return time.monotonic() - t


def backup_opens(zip_path, scratch):
    with zipfile.ZipFile(zip_path) as z:
        if z.testzip() is not None:
            fail("the backup archive is damaged")
        names = [n for n in z.namelist() if n.lower() == "dbqira1.mdb"]
        if len(names) != 1:
            fail("the backup archive holds no database")
        with open(scratch, "wb") as f:
            f.write(z.read(names[0]))
    return db_state(scratch)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--dbbuild", required=True)
    ap.add_argument("--runs", type=int, default=50)
    ap.add_argument("--seed", type=int, default=None)
    a = ap.parse_args()
    seed = a.seed if a.seed is not None else random.randrange(1 << 30)
    rnd = random.Random(seed)
    print("seed %d" % seed)

    work = tempfile.mkdtemp(prefix="qira-kill9-")
    try:
        prog = os.path.join(work, "prog")
        os.mkdir(prog)
        with open(os.path.join(prog, "QIRA1.ini"), "w") as f:
            f.write("[General]\nDbPassword=\nZipPassword=%s\n" % PASSWORD.decode())
        db = os.path.join(prog, "DBQIRA1.mdb")
        base_old = os.path.join(work, "old.mdb")
        base_new = os.path.join(work, "new.mdb")
        for path, value in ((base_old, 1), (base_new, 9)):
            r = subprocess.run([a.dbbuild, path], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            if r.returncode != 0:
                fail("qira1-dbbuild: " + r.stderr.decode(errors="replace"))
            fill(path, value)
        pkg = os.path.join(work, "dbqira1f.zip")
        package(pkg)
        out = os.path.join(work, "out")
        os.mkdir(out)
        scratch = os.path.join(work, "scratch.mdb")

        def reset(src):
            for suffix in ("", "-journal", "-wal", "-shm"):
                if os.path.exists(db + suffix):
                    os.remove(db + suffix)
            shutil.copyfile(src, db)

        # The states a run may leave, from runs that are not killed.
        reset(base_old)
        old = db_state(db)
        merge_args = ["merge", "--db", db, "--package", pkg]
        t_merge = timed(a.tool, merge_args)
        merged = db_state(db)
        if merged == old:
            fail("the merge changed nothing")
        reset(base_new)
        new = db_state(db)
        backup_args = ["backup", "--db", db, "--out", out]
        t_backup = timed(a.tool, backup_args)
        archive = os.path.join(out, "dbqira1.zip")
        if backup_opens(archive, scratch) != new:
            fail("the backup does not hold the database")
        reset(base_old)
        restore_args = ["restore", "--db", db, "--archive", archive]
        t_restore = timed(a.tool, restore_args)
        if db_state(db) != new:
            fail("the restore did not bring the backup back")

        counts = {}
        for name, args, span, before, after, src in (
                ("merge", merge_args, t_merge, old, merged, base_old),
                ("backup", backup_args, t_backup, new, new, base_new),
                ("restore", restore_args, t_restore, old, new, base_old)):
            c = counts.setdefault(name, {"old": 0, "new": 0, "finished": 0, "killed": 0})
            for i in range(a.runs):
                reset(src)
                delay = rnd.uniform(0, span * 1.1)
                finished = run_killed(a.tool, args, delay)
                c["finished" if finished else "killed"] += 1
                state = db_state(db)
                if name == "backup":
                    if state != before:
                        fail("backup run %d (delay %.3fs) changed the database" % (i, delay))
                    if backup_opens(archive, scratch) != new:
                        fail("backup run %d (delay %.3fs): the backup no longer holds the database" % (i, delay))
                    c["old"] += 1
                elif state == before:
                    c["old"] += 1
                elif state == after:
                    c["new"] += 1
                else:
                    fail("%s run %d (delay %.3fs) left a mix of old and new" % (name, i, delay))
                if name == "restore" and backup_opens(archive, scratch) != new:
                    fail("restore run %d: the backup no longer opens" % i)
        for name, c in counts.items():
            if name == "backup":
                print("backup   runs %d: killed %d, finished %d; database unchanged %d; "
                      "the backup opened after every run" % (a.runs, c["killed"], c["finished"], c["old"]))
            else:
                print("%-8s runs %d: killed %d, finished %d; database old %d, new %d, mixed 0%s" % (
                    name, a.runs, c["killed"], c["finished"], c["old"], c["new"],
                    "; the backup opened after every run" if name == "restore" else ""))
        print("full runs: merge %.3fs, backup %.3fs, restore %.3fs" % (t_merge, t_backup, t_restore))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
