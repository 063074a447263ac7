#!/usr/bin/env python3
"""Kills the merge, the backup and the restore of qira1-exchange at random moments
(SIGKILL) and checks what is left: the database passes integrity_check and holds
the old state or the new one, never a mix; the previous backup still opens.

Each killed backup, package and restore is followed by a full run of the same
command, which must remove what the killed one left (its scratch files, matched
by their exact templates) and nothing else.

With --race N it instead races a merge against a restore of a 10 MB backup, N
times: the merge starts at a random moment of the restore. A merge that reports
success must be in the database afterwards (no lost update), and a restore that
reports success must be too.

With --readonly-lock as well, the race runs on a lock file "dbqira1.ldb" that
another user left and that the commands may only read (owned by nobody, mode
444, in a folder where they cannot remove it); the commands run without root's
power over file permissions, as a clerk's would. Each must lock it read-only,
and it must still be there after every run.

usage: kill9.py --tool QIRA1_EXCHANGE --dbbuild QIRA1_DBBUILD [--runs N] [--seed S] [--race N [--readonly-lock]]
Prints the counts of each outcome; exits 1 on the first broken state.
"""
import argparse
import ctypes
import io
import os
import random
import re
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


# Forms of study a section's page offers; a section not listed has only 0.
FORMS_OF_STUDY = {5: (1, 3, 5, 7), 8: (1, 3, 5, 7), 10: (1, 3, 5, 7), 11: (1, 3, 5, 7), 12: (1, 3, 5, 7),
                  19: (1, 3, 5, 7), 20: (1, 3, 5, 7), 3: (1, 3, 5), 4: (1, 3, 5), 6: (1, 3, 5), 7: (1, 3, 5),
                  9: (1, 3, 5), 15: (1, 3, 5), 16: (1, 3, 5), 17: (1, 3, 5), 13: (1,), 14: (1,), 18: (1,)}


def form_rows(db):
    """The first ROWS plain rows (form of study, section, row, the section's value
    columns) the form has a place for: the merge refuses any other row, and a value
    in a column its section does not have."""
    con = sqlite3.connect(db)
    try:
        rows = con.execute("SELECT ID_SECTION, ID_ROW_NUM FROM T_FORM_ROW WHERE ID_FORM = ? "
                           "ORDER BY ID_SECTION, ID_ROW_NUM", (FORM,)).fetchall()
        columns = {}
        for s, field in con.execute("SELECT ID_SECTION, Field FROM T_FORM_COL WHERE ID_FORM = ? AND ID_Type_Col = 2 "
                                    "ORDER BY ID_SECTION, ID_COLUMN_NUM", (FORM,)):
            columns.setdefault(s, []).append(field.upper())
    finally:
        con.close()
    out = [(vo, s, r, columns.get(s, [])) for s, r in rows for vo in FORMS_OF_STUDY.get(s, (0,))
           if columns.get(s)]
    if len(out) < ROWS:
        fail("the form has only %d rows" % len(out))
    return out[:ROWS]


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


def package(path, rows):
    """A branch package, protected with the settings' ZipPassword, whose rows all
    differ from the database's."""
    out = io.StringIO()
    out.write('<?xml version="1.0" encoding="windows-1251"?>\n<Report>\n<Service>'
              '<ReportName>dbqira1f</ReportName><CodeTemplate>0714380_2019_P</CodeTemplate>'
              '<VersionTemplate>1.0</VersionTemplate><Type_DB>1</Type_DB><Date>01.10.2019</Date></Service>\n'
              '<Institutions><Institution><ID>101</ID><PARENT_ID>100</PARENT_ID><NAME>Филиал новый</NAME>'
              '</Institution></Institutions>\n<Data><Sections INSTITUTION_ID="101">\n')
    for section in sorted({s for _, s, _, _ in rows}):
        out.write('<Section ID="%d">\n' % section)
        for i, (vo, s, r, cols) in enumerate(rows):
            if s == section:
                # 2,5 marks a row of the package; a second column, where the
                # section has one, makes each row differ from the others.
                out.write('<Row ID="%d" VO="%d" DIC_VAL="0"><Column Field="%s">2,5</Column>' % (r, vo, cols[0]))
                if len(cols) > 1:
                    out.write('<Column Field="%s">%d</Column>' % (cols[1], i + 1))
                out.write('</Row>\n')
        out.write('</Section>\n')
    out.write('</Sections></Data>\n</Report>\n')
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


def run_fully(tool, args):
    r = run(tool, args)
    if r.returncode != 0:
        fail("%s: exit %d: %s" % (" ".join(args), r.returncode, r.stderr.decode(errors="replace")))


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


# The scratch names the commands make: hidden, with the program's marker
# (QTemporaryFile's XXXXXX is six letters or digits; libzip adds its own six after
# an archive's temporary name; SQLite keeps its journal, WAL and shared memory beside
# a database).
X6 = "[A-Za-z0-9]{6}"
SCRATCH = r"\.qira1-scratch-[a-z]+(-[a-z]+)*-%s(\.[A-Za-z0-9]+)?(\.%s)?(-journal|-wal|-shm)?" % (X6, X6)
LEFTOVERS = {"backup": [SCRATCH], "package": [SCRATCH], "restore": [SCRATCH]}
# Files beside them that no run may remove: among them a clerk's own, named as
# scratch files once were ("dbqira1-" and six letters or digits).
USER_LIKE = ["dbqira1-backup.mdb", "dbqira1-201910.mdb", "dbqira1-201910.mdb-journal", ".dbqira1-AbCdEf.mdb"]
KEPT = {
    "backup": ["keep.tmp", ".dbqira1-notmine.mdb", "dbqira1f.zip"] + USER_LIKE,
    "package": ["keep.tmp", ".other.zip.AbCdEf.tmp"] + USER_LIKE,
    "restore": ["keep.tmp", "dbqira1-before-restore.mdb", "dbqira1.mdb"] + USER_LIKE,
}


def leftovers(folder, name):
    pats = [re.compile(p) for p in LEFTOVERS[name]]
    if not os.path.isdir(folder):
        return []
    return sorted(f for f in os.listdir(folder) if any(p.fullmatch(f) for p in pats))


def plant_kept(folder, name):
    os.makedirs(folder, exist_ok=True)
    for f in KEPT[name]:
        path = os.path.join(folder, f)
        if not os.path.exists(path):
            with open(path, "wb") as out:
                out.write(b"kept")


def check_kept(folder, name, what):
    for f in KEPT[name]:
        if not os.path.exists(os.path.join(folder, f)):
            fail("%s removed %s, which is not its own leftover" % (what, f))


def pad(path, megabytes):
    """Rows of the check protocol that make the database about that large."""
    con = sqlite3.connect(path)
    con.executemany("INSERT INTO T_ERROR (ID, Form_ID, Name, ERR) VALUES (100, ?, 'заполнение', ?)",
                    [(FORM, os.urandom(250).hex()) for _ in range(megabytes * 2000)])
    con.commit()
    con.close()


NOBODY = 65534


def as_clerk():
    """In a child before it starts the tool: root's power over file permissions
    (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER) taken out of its bounding
    set, so that the program it starts has none. An ordinary user has none anyway."""
    if os.geteuid() != 0:
        return
    libc = ctypes.CDLL(None, use_errno=True)
    for cap in (1, 2, 3):
        if libc.prctl(24, cap, 0, 0, 0) != 0:  # PR_CAPBSET_DROP
            os._exit(97)


def place_readonly_lock(prog):
    """The lock file another user left: read-only to the commands, and (as root)
    owned by nobody in a sticky folder of nobody's, so that they cannot remove it."""
    lock = os.path.join(prog, "dbqira1.ldb")
    if os.path.lexists(lock):
        os.remove(lock)
    with open(lock, "wb"):
        pass
    os.chmod(lock, 0o444)
    if os.geteuid() == 0:
        os.chown(lock, NOBODY, NOBODY)
        os.chown(prog, NOBODY, NOBODY)
        os.chmod(prog, 0o1777)
    return lock


def race(a, rnd, work):
    """A merge started at a random moment of a restore of a 10 MB backup."""
    prog = os.path.join(work, "prog")
    db = os.path.join(prog, "DBQIRA1.mdb")
    base_old = os.path.join(work, "old.mdb")
    base_new = os.path.join(work, "new.mdb")
    for path, value in ((base_old, 1), (base_new, 9)):
        r = subprocess.run([a.dbbuild, path], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        if r.returncode != 0:
            fail("qira1-dbbuild: " + r.stderr.decode(errors="replace"))
        fill(path, value)
        pad(path, 10)
    con = sqlite3.connect(base_new)
    con.execute("UPDATE T_INSTITUTION SET NAME = 'Головная из копии' WHERE ID = 100")
    con.commit()
    con.close()
    pkg = os.path.join(work, "dbqira1f.zip")
    package(pkg, form_rows(base_old))
    out = os.path.join(work, "out")
    os.mkdir(out)

    def reset(src):
        for suffix in ("", "-journal", "-wal", "-shm"):
            if os.path.exists(db + suffix):
                os.remove(db + suffix)
        shutil.copyfile(src, db)

    def merged():
        con = sqlite3.connect(db)
        try:
            if con.execute("PRAGMA integrity_check").fetchone()[0] != "ok":
                fail("integrity_check after a race")
            n = con.execute("SELECT COUNT(*) FROM T_DATA WHERE ID = 101 AND 2.5 IN (%s)"
                            % ", ".join("GR%d" % c for c in range(3, 64))).fetchone()[0]
            restored = con.execute("SELECT NAME FROM T_INSTITUTION WHERE ID = 100").fetchone()[0] == "Головная из копии"
            return n == ROWS, restored
        finally:
            con.close()

    reset(base_new)
    timed(a.tool, ["backup", "--db", db, "--out", out])
    archive = os.path.join(out, "dbqira1.zip")
    reset(base_old)
    restore_args = ["restore", "--db", db, "--archive", archive]
    t_restore = timed(a.tool, restore_args)
    merge_args = ["merge", "--db", db, "--package", pkg]
    c = {"restored": 0, "restore refused": 0, "merged": 0, "merge refused": 0, "lost updates": 0,
         "lost restores": 0, "restored over a merge": 0}
    reasons = {}
    clerk = as_clerk if a.readonly_lock else None
    for i in range(a.race):
        reset(base_old)
        if a.readonly_lock:
            lock = place_readonly_lock(prog)
            lock_stat = os.lstat(lock)
        rp = subprocess.Popen([a.tool] + restore_args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                              preexec_fn=clerk)
        time.sleep(rnd.uniform(0, t_restore * 1.1))
        mp = subprocess.run([a.tool] + merge_args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=120,
                            preexec_fn=clerk)
        # Still restoring once the merge has ended, and the live file put in place
        # after that: the merge came first, and the restore replaced its work as a
        # restore must. (A restore that replaced the file under a running merge
        # renamed it before the merge ended.)
        merge_end = time.time()
        restore_after_merge = rp.poll() is None
        rerr = rp.communicate(timeout=120)[1]
        restore_after_merge = restore_after_merge and os.stat(db).st_ctime >= merge_end - 0.005
        has_merge, has_restore = merged()
        if a.readonly_lock and os.geteuid() == 0:
            # Every run went through the read-only file: none could replace it.
            now = os.lstat(lock)
            if (now.st_ino, now.st_mode, now.st_uid) != (lock_stat.st_ino, lock_stat.st_mode, lock_stat.st_uid):
                fail("the read-only lock file was replaced")
        if mp.returncode == 0:
            c["merged"] += 1
            if not has_merge:
                if restore_after_merge and rp.returncode == 0 and has_restore:
                    c["restored over a merge"] += 1
                else:
                    c["lost updates"] += 1
        else:
            c["merge refused"] += 1
            line = mp.stderr.decode(errors="replace").strip().splitlines()
            key = line[-1][:120] if line else "(no message)"
            reasons[key] = reasons.get(key, 0) + 1
        if rp.returncode == 0:
            c["restored"] += 1
            if not has_restore:
                c["lost restores"] += 1
        else:
            c["restore refused"] += 1
            line = rerr.decode(errors="replace").strip().splitlines()
            key = "restore: " + (line[-1][:120] if line else "(no message)")
            reasons[key] = reasons.get(key, 0) + 1
    print("race%s runs %d (restore of %.1f MB, %.3fs): restored %d, restore refused %d; merged %d, "
          "merge refused %d; restored over a merge %d, lost updates %d, lost restores %d" % (
              " (read-only lock file)" if a.readonly_lock else "    ", a.race, os.path.getsize(base_new) / 1e6, t_restore, c["restored"], c["restore refused"],
              c["merged"], c["merge refused"], c["restored over a merge"], c["lost updates"], c["lost restores"]))
    for k, v in sorted(reasons.items()):
        print("  %3d x %s" % (v, k))
    if c["lost updates"] or c["lost restores"]:
        fail("a command that reported success was lost")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--dbbuild", required=True)
    ap.add_argument("--runs", type=int, default=50)
    ap.add_argument("--seed", type=int, default=None)
    ap.add_argument("--race", type=int, default=0)
    ap.add_argument("--readonly-lock", action="store_true")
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
        if a.race:
            race(a, rnd, work)
            return
        db = os.path.join(prog, "DBQIRA1.mdb")
        base_old = os.path.join(work, "old.mdb")
        base_new = os.path.join(work, "new.mdb")
        for path, value in ((base_old, 1), (base_new, 9)):
            r = subprocess.run([a.dbbuild, path], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            if r.returncode != 0:
                fail("qira1-dbbuild: " + r.stderr.decode(errors="replace"))
            fill(path, value)
            # Large enough that a kill lands inside the copying now and then.
            pad(path, 1)
        pkg = os.path.join(work, "dbqira1f.zip")
        package(pkg, form_rows(base_old))
        out = os.path.join(work, "out")
        os.mkdir(out)
        scratch = os.path.join(work, "scratch.mdb")
        copy_dir = os.path.join(prog, "Copy")
        left = {}  # command -> [runs that left files, files left, files left after the next run]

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
                # The next run of the same command removes what this one left.
                if name in LEFTOVERS:
                    folder = out if name == "backup" else copy_dir
                    plant_kept(folder, name)
                    found = leftovers(folder, name)
                    l = left.setdefault(name, [0, 0, 0])
                    l[0] += 1 if found else 0
                    l[1] += len(found)
                    run_fully(a.tool, args)
                    l[2] += len(leftovers(folder, name))
                    check_kept(folder, name, "the %s after run %d" % (name, i))
        for name, c in counts.items():
            if name == "backup":
                print("backup   runs %d: killed %d, finished %d; database unchanged %d; "
                      "the backup opened after every run" % (a.runs, c["killed"], c["finished"], c["old"]))
            else:
                print("%-8s runs %d: killed %d, finished %d; database old %d, new %d, mixed 0%s" % (
                    name, a.runs, c["killed"], c["finished"], c["old"], c["new"],
                    "; the backup opened after every run" if name == "restore" else ""))
        # The package: killed while writing its archive, then made again.
        prog2 = os.path.join(work, "prog2")
        os.mkdir(prog2)
        with open(os.path.join(prog2, "QIRA1.ini"), "w") as f:
            f.write("[General]\nDbPassword=\nZipPassword=kill9\n")
        db2 = os.path.join(prog2, "DBQIRA1.mdb")
        shutil.copyfile(base_new, db2)
        con = sqlite3.connect(db2)
        con.executemany("INSERT INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL, GR3, GR4) "
                        "VALUES (101, ?, 1, 4, ?, ?, ?, ?)",
                        [(FORM, r % 50 + 1, r, r * 1.5, r) for r in range(1, 8001)])
        con.commit()
        con.close()
        out2 = os.path.join(work, "out2")
        os.mkdir(out2)
        package_args = ["package", "--db", db2, "--org", "101", "--kind", "branch", "--out", out2,
                        "--no-prechecks"]
        t_package = timed(a.tool, package_args)
        pc = counts.setdefault("package", {"finished": 0, "killed": 0})
        for i in range(a.runs):
            plant_kept(out2, "package")
            finished = run_killed(a.tool, package_args, rnd.uniform(0, t_package * 1.1))
            pc["finished" if finished else "killed"] += 1
            found = leftovers(out2, "package")
            l = left.setdefault("package", [0, 0, 0])
            l[0] += 1 if found else 0
            l[1] += len(found)
            run_fully(a.tool, package_args)
            l[2] += len(leftovers(out2, "package"))
            check_kept(out2, "package", "the package after run %d" % i)
            with zipfile.ZipFile(os.path.join(out2, "dbqira1f.zip")) as z:
                if z.namelist() != ["dbqira1f.xml"]:
                    fail("package run %d: the package holds %s" % (i, z.namelist()))
        print("package  runs %d: killed %d, finished %d" % (a.runs, pc["killed"], pc["finished"]))
        for name in ("backup", "package", "restore"):
            l = left[name]
            print("%-8s leftovers: %d runs left %d scratch files; after the next run of the command %d" % (
                name, l[0], l[1], l[2]))
        print("full runs: merge %.3fs, backup %.3fs, restore %.3fs, package %.3fs" % (
            t_merge, t_backup, t_restore, t_package))
        if any(l[2] for l in left.values()):
            fail("the next run left a killed run's scratch files")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
