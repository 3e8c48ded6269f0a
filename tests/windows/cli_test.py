#!/ usr / bin / env python3
"""korvane-convert.exe under wine, end to end: what Windows changes (names outside the
ANSI code page, both separators, binary standard input and output, --watch through
ReadDirectoryChangesW, names Windows reads otherwise, drive-relative paths, a tileset on
another drive, calls on one folder kept apart), and that its own drawn files are skipped
when given again."""
import argparse
import os
import shlex
import shutil
import subprocess
import sys
import time


def wine_path(path):
    """The path on wine's Z: drive, which maps /."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def main():
    parser = argparse.ArgumentParser()
    for option in ("--windows", "--wine", "--example", "--work"):
        parser.add_argument(option, required=True)
    args = parser.parse_args()
    program = [args.wine, os.path.abspath(args.windows)]
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    failures = []

    def run(arguments, cwd=args.work, **kwargs):
        return subprocess.run(program + arguments, cwd=cwd, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, **kwargs)

    def check(condition, what):
        if not condition:
            failures.append(what)
            print("FAILED:", what)

    with open(args.example, "rb") as f:
        picture = f.read()
    reference = run(["-q", "--seed", "3", "-o", "-", os.path.abspath(args.example)]).stdout
    check(len(reference) > 0, "the map on standard output")

#A UTF - 8 name outside any ANSI code page, in and out, through a backslashed path.
    os.makedirs(os.path.join(args.work, "d\u00e9j\u00e0"))
    name = "d\u00e9j\u00e0/\u65e5\u672c.bmp"
    with open(os.path.join(args.work, name), "wb") as f:
        f.write(picture)
    made = run(["-q", "--seed", "3", name.replace("/", "\\")])
    check(made.returncode == 0, f"a UTF-8 name converts: {made.stderr!r}")
    out = os.path.join(args.work, "d\u00e9j\u00e0", "\u65e5\u672c.bin")
    check(os.path.exists(out) and open(out, "rb").read() == reference,
          "the map beside the UTF-8 name, the bytes of standard output")
    check(sorted(os.listdir(os.path.join(args.work, "d\u00e9j\u00e0"))) ==
          ["\u65e5\u672c.bin", "\u65e5\u672c.bmp"], "no temporary left")

#-- output - dir takes the INPUT's file name after a backslash too.
    os.makedirs(os.path.join(args.work, "into"))
    made = run(["-q", "--seed", "3", "-d", "into", name.replace("/", "\\")])
    check(made.returncode == 0 and
          os.listdir(os.path.join(args.work, "into")) == ["\u65e5\u672c.bin"],
          f"--output-dir with a backslashed INPUT: {made.stderr!r}")

#Standard input read in binary : the picture's CR LF and 0x1A bytes intact.
    piped = run(["-q", "--seed", "3", "-o", "-", "-"], input=picture)
    check(piped.returncode == 0 and piped.stdout == reference, "a picture on standard input")

    # --watch converts again once the picture is rewritten, through ReadDirectoryChangesW.
    os.makedirs(os.path.join(args.work, "watched"))
    watched = os.path.join(args.work, "watched", "town.bmp")
    with open(watched, "wb") as f:
        f.write(picture)
    watched_map = os.path.join(args.work, "watched", "town.bin")
    with open(os.path.join(args.work, "watch.err"), "wb") as said:
        watcher = subprocess.Popen(["timeout", "120"] + program + ["--watch", "--seed", "3",
                                                                   "watched\\town.bmp"],
                                   cwd=args.work, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=said)
    try:
        def wait_for(condition):
            for _ in range(3000):
                if condition():
                    return True
                if watcher.poll() is not None:
                    return False
                time.sleep(0.02)
            return False
        check(wait_for(lambda: os.path.exists(watched_map) and
                       open(watched_map, "rb").read() == reference), "--watch converts at once")
        # A pixel in the middle made another class's colour: black, or white where black.
        changed = bytearray(picture)
        at = int.from_bytes(picture[10:14], "little") + 24 * 64 * 3 + 32 * 3
        changed[at:at + 3] = b"\xff\xff\xff" if changed[at:at + 3] == b"\0\0\0" else b"\0\0\0"
        with open(os.path.join(args.work, "changed.bmp"), "wb") as f:
            f.write(changed)
        expected = run(["-q", "--seed", "3", "-o", "-", "changed.bmp"]).stdout
        with open(watched, "wb") as f:
            f.write(changed)
        check(expected != reference and
              wait_for(lambda: open(watched_map, "rb").read() == expected),
              "--watch converts a rewritten picture again")
    finally:
        watcher.kill()
        watcher.wait()
    check(b"--watch" in run(["--help"]).stdout and
          b"not available on Windows" not in run(["--help"]).stdout, "--help offers --watch")

    missing = run(["-q", "missing.bmp"])
    check(missing.returncode == 1 and
          b"Cannot open missing.bmp: No such file or directory" in missing.stderr,
          f"a missing picture: {missing.stderr!r}")
    def quiet(lines):
        return [line for line in lines.decode().splitlines() if "warning" not in line]

#Names Windows reads as something else than a file, refused before anything is
#written, naming the rule.
    device = "is a device on Windows, not a file: no file may be named"
    for arguments, message in [
        (["-o", "LPT1", "a.bmp"], "Cannot write LPT1.bin: LPT1 " + device + " LPT1"),
        (["-o", "com9.bin", "a.bmp"], "Cannot write com9.bin: com9 " + device + " COM9"),
        (["--report", "PRN.json", "a.bmp"], "Cannot write PRN.json: PRN " + device + " PRN"),
        (["--depfile", "prn.d", "a.bmp"], "Cannot write prn.d: prn " + device + " PRN"),
        (["-o", "x.bin", "con.bmp"], "Cannot open con.bmp: con " + device + " CON"),
        (["-o", "x.bin", "nul.png"], "Cannot open nul.png: nul " + device + " NUL"),
        (["-o", "x.bin", "Aux .png"], "Cannot open Aux .png: Aux " + device + " AUX"),
#Windows reads the superscript digits of Latin - 1 as digits here.
        (["-o", "COM\u00b9", "a.bmp"], "Cannot write COM\u00b9.bin: COM\u00b9 " + device +
         " COM\u00b9"),
        (["-o", "x.bin", "lpt\u00b3.tar.gz"],
         "Cannot open lpt\u00b3.tar.gz: lpt\u00b3 " + device + " LPT\u00b3"),
        (["-o", "map.bin:x", "a.bmp"], "Cannot write map.bin:x.bin: Windows reads a ':' after "
         "the drive as the start of an alternate data stream"),
        (["--report", "r.json.", "a.bmp"],
         "Cannot write r.json.: Windows drops a trailing dot or space from a file's name"),
        (["--report", "r.json ", "a.bmp"],
         "Cannot write r.json : Windows drops a trailing dot or space from a file's name"),
        (["a.bmp."], "Cannot open a.bmp.: Windows drops a trailing dot or space from a file's "
         "name: give the name without it"),
    ]:
        names = os.path.join(args.work, "names")
        shutil.rmtree(names, ignore_errors=True)
        os.makedirs(names)
        with open(os.path.join(names, "a.bmp"), "wb") as f:
            f.write(picture)
        made = subprocess.run(program + arguments, cwd=names, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE)
        check(made.returncode == 1 and message in made.stderr.decode() and
              os.listdir(names) == ["a.bmp"], f"{arguments} refused: {made.stderr!r}")

#Another drive, for drive - relative names and a tileset away from the map's drive: a
#letter of the prefix's own, pointing into the work folder.
    drive = os.path.abspath(os.path.join(args.work, "drive"))
    os.makedirs(drive)
    letter = os.path.join(os.environ["WINEPREFIX"], "dosdevices", "k:")
    if os.path.lexists(letter):
        os.remove(letter)
    os.symlink(drive, letter)
    try:
        with open(os.path.join(drive, "k.bmp"), "wb") as f:
            f.write(picture)
        made = run(["--seed", "3", "K:k.bmp"])
        check(made.returncode == 0 and quiet(made.stdout)[-1] == "File saved : K:k.bin" and
              open(os.path.join(drive, "k.bin"), "rb").read() == reference,
              f"a drive-relative INPUT: {made.stdout!r} {made.stderr!r}")
        made = run(["-q", "--seed", "3", "-o", "K:out.bin", "K:k.bmp"])
        check(made.returncode == 0 and os.path.exists(os.path.join(drive, "out.bin")) and
              not any(":" in name for name in os.listdir(args.work)),
              f"a drive-relative output: {made.stderr!r}")
        # -d with a drive alone: that drive's current folder, its root here.
        made = run(["--seed", "3", "-d", "K:", name])
        check(made.returncode == 0 and quiet(made.stdout)[-1] == "File saved : K:\u65e5\u672c.bin"
              and open(os.path.join(drive, "\u65e5\u672c.bin"), "rb").read() == reference,
              f"-d with a drive alone: {made.stdout!r} {made.stderr!r}")

        made = run(["-q", "--seed", "3", "--tmx", name])
        shutil.copy(os.path.join(args.work, "d\u00e9j\u00e0", "korvane-tileset.png"),
                    os.path.join(drive, "tiles.png"))
        made = run(["-q", "--seed", "3", "--tmx", "--tmj", "--tileset", "K:\\tiles.png", name])
        tmx = open(os.path.join(args.work, "d\u00e9j\u00e0", "\u65e5\u672c.tmx"), "rb").read()
        warning = (b"refers to its tileset by the absolute path K:/tiles.png: the tileset is on "
                   b"another drive, so the map then depends on drive K:")
        check(made.returncode == 0 and b'image source="K:/tiles.png"' in tmx and
              made.stderr.count(warning) == 2,
              f"a tileset on another drive: {made.stderr!r}")
    finally:
        os.remove(letter)

#- d : the platform's separator, one style, and a folder in the long-path form.
    for folder, logged in [("into", "into\\a.bin"), ("into\\", "into\\a.bin"),
                           ("into/", "into/a.bin"),
                           ("\\\\?\\" + wine_path(args.work) + "\\into",
                            "\\\\?\\" + wine_path(args.work) + "\\into\\a.bin")]:
        with open(os.path.join(args.work, "a.bmp"), "wb") as f:
            f.write(picture)
        made = run(["--seed", "3", "-d", folder, "a.bmp"])
        check(made.returncode == 0 and quiet(made.stdout)[-1] == "File saved : " + logged and
              open(os.path.join(args.work, "into", "a.bin"), "rb").read() == reference,
              f"-d {folder}: {made.stdout!r} {made.stderr!r}")
        os.remove(os.path.join(args.work, "into", "a.bin"))

#In a console, UTF - 8 shows as UTF - 8. A headless wine has no console : script gives it
#a terminal, whose code page under wine is 437 whatever the locale.
    with open(os.path.join(args.work, "caf\u00e9.bmp"), "wb") as f:
        f.write(picture)
    console = subprocess.run(
        ["script", "-q", "-e", "-c",
         " ".join(shlex.quote(part) for part in program + ["--help"]) + " && " +
         " ".join(shlex.quote(part) for part in program + ["--seed", "3", "caf\u00e9.bmp"]),
         "/dev/null"], cwd=args.work, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
        stderr=subprocess.STDOUT, env=dict(os.environ, LANG="C.UTF-8"), timeout=60)
    check(console.returncode == 0 and "K \u00d7 K".encode() in console.stdout and
          "File opened : caf\u00e9.bmp".encode() in console.stdout,
          f"UTF-8 in a console: {console.stdout!r}")

    # Two calls on one folder: the second waits for the first's lock and then writes its
    # own set whole. The first stands at its test-only pause, holding the lock, meanwhile.
    example = os.path.abspath(args.example)
    pause = os.path.join(args.work, "pause")
    paused_env = dict(os.environ, KORVANE_TEST_PAUSE="pause")

    def start(arguments, env=None):
        return subprocess.Popen(program + arguments, cwd=args.work, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE, env=env)

    def paused(call):
        deadline = time.monotonic() + 60  # ends a test that would hang, no more
        while not os.path.exists(pause) and call.poll() is None and time.monotonic() < deadline:
            time.sleep(0.01)
        return os.path.exists(pause)

    for folder in ("locked", "ref"):
        os.makedirs(os.path.join(args.work, folder))
    made = run(["-q", "--seed", "2", "--preview", "--tmx", "-d", "ref", example])
    check(made.returncode == 0, f"the second call's set alone: {made.stderr!r}")
    first = start(["-q", "--seed", "1", "--preview", "--tmx", "-d", "locked", example], paused_env)
    check(paused(first), "the first call stops at its pause")
    second = start(["-q", "--seed", "2", "--preview", "--tmx", "-d", "locked", example])
    said = b""
    for line in second.stderr:
        said += line.replace(b"\r\n", b"\n")  # standard error is a text stream there
        if b"waiting for another Korvane call" in line:
            break
    check(said.endswith(b"korvane-convert: waiting for another Korvane call writing in locked\n"),
          f"the second call says it waits: {said!r}")
    check(second.poll() is None and os.listdir(os.path.join(args.work, "locked")) == [],
          "nothing is written while the first call holds the folder")
    os.remove(pause)
    first.communicate()
    said += second.communicate()[1]
    check(first.returncode == 0 and second.returncode == 0, f"both convert: {said!r}")
    check(said.count(b"waiting") == 1, f"the wait is said once: {said!r}")
    ref = sorted(os.listdir(os.path.join(args.work, "ref")))
    check(sorted(os.listdir(os.path.join(args.work, "locked"))) == ref and
          all(open(os.path.join(args.work, "locked", name), "rb").read() ==
              open(os.path.join(args.work, "ref", name), "rb").read() for name in ref),
          "the folder holds the second call's set, whole")

    # The folder renamed away and made anew at the pause: the INPUT fails, naming the
    # folder, and neither folder gets a file.
    os.makedirs(os.path.join(args.work, "moved"))
    call = start(["-q", "--seed", "1", "--tmx", "-d", "moved", example], paused_env)
    if paused(call):
        os.rename(os.path.join(args.work, "moved"), os.path.join(args.work, "moved-away"))
        os.makedirs(os.path.join(args.work, "moved"))
        os.remove(pause)
    said = call.communicate()[1]
    check(call.returncode == 1 and
          b"korvane-convert: Cannot write into moved: the folder was moved or replaced while "
          b"the call ran" in said, f"a folder replaced mid-call: {said!r}")
    check(os.listdir(os.path.join(args.work, "moved")) == [] and
          os.listdir(os.path.join(args.work, "moved-away")) == [],
          "neither folder gets a file")

    # The files the Windows program draws carry the mark: given again, they are skipped.
    again = os.path.join(args.work, "again")
    os.makedirs(again)
    shutil.copy(args.example, os.path.join(again, "town.bmp"))
    first = run(["-q", "--seed", "3", "--preview", "--tmx", "town.bmp"], cwd=again)
    second = run(["-q", "--seed", "3", "--preview", "--tmx", "town.bmp", "town.preview.png",
                  "korvane-tileset.png"], cwd=again)
    check(first.returncode == 0 and second.returncode == 0 and
          b"town.preview.png is a preview Korvane drew; skipped" in second.stderr and
          b"korvane-tileset.png is a tileset Korvane drew; skipped" in second.stderr and
          not os.path.exists(os.path.join(again, "town.preview.bin")),
          f"Korvane's own files are skipped: {second.stderr!r}")
    with open(os.path.join(again, "town.preview.png"), "rb") as f:
        preview = f.read()
    report = run(["-q", "--report", "town.preview.png", "town.bmp"], cwd=again)
    with open(os.path.join(again, "town.preview.png"), "rb") as f:
        kept = f.read() == preview
    check(report.returncode == 1 and kept and
          b"the report town.preview.png is a PNG picture; nothing is converted" in report.stderr,
          f"the report never replaces a picture: {report.stderr!r}")
    print(f"{len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
