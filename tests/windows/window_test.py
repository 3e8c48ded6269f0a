#!/usr/bin/env python3
"""The real korvane.exe end to end under wine, driven by a Win32 program
(window_driver.cpp) on an Xvfb display of its own with openbox as the window manager.
Every wine step is bounded in time; a crash does not start wine's debugger."""
import argparse
import os
import select
import shutil
import subprocess
import sys
import time


def wine_path(path):
    """The path on wine's Z: drive, which maps /."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def start_display():
    """Xvfb on a free display number; the process and the number."""
    read, write = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x1024x24",
                             "-nolisten", "tcp"], pass_fds=(write,), stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    number = b""
    while not number.endswith(b"\n"):
        ready, _, _ = select.select([read], [], [], 30)
        chunk = os.read(read, 16) if ready else b""
        if not chunk:
            xvfb.kill()
            raise SystemExit("Xvfb did not start")
        number += chunk
    os.close(read)
    return xvfb, ":" + number.decode().strip()


def main():
    parser = argparse.ArgumentParser()
    for option in ("--driver", "--korvane", "--convert", "--dropper", "--wine", "--example",
                   "--work"):
        parser.add_argument(option, required=True)
    args = parser.parse_args()
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    shutil.copy(args.example, os.path.join(args.work, "town.bmp"))
    # The picture as the driver rewrites it: a pixel of the top row made white.
    picture = bytearray(open(args.example, "rb").read())
    start = int.from_bytes(picture[10:14], "little")
    width = int.from_bytes(picture[18:22], "little")
    top = len(picture) - ((width * 3 + 3) // 4 * 4)
    assert top > start
    picture[top + 3 * 10:top + 3 * 11] = b"\xff\xff\xff"
    open(os.path.join(args.work, "town-changed.bmp"), "wb").write(picture)
    # And as it renames a new file over it: the next pixel made white too.
    picture[top + 3 * 11:top + 3 * 12] = b"\xff\xff\xff"
    open(os.path.join(args.work, "town-renamed.bmp"), "wb").write(picture)

    failures = []
    xvfb, display = start_display()
    env = dict(os.environ, DISPLAY=display, WINEDEBUG="-all",
               # A crash ends the program; wine's debugger would hold the test for minutes.
               WINEDLLOVERRIDES="winedbg.exe=d")
    openbox = subprocess.Popen(["openbox"], env=env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        # Without a window manager every window hidden costs wine two seconds.
        for _ in range(300):
            managed = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=env,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            if b"window id" in managed.stdout:
                break
            time.sleep(0.05)
        subprocess.run(["timeout", "60", args.wine, "reg", "add",
                        r"HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug",
                        "/v", "Auto", "/t", "REG_SZ", "/d", "0", "/f"], env=env,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        # A fresh prefix sets itself up at its first window, and the driver's first wait for
        # korvane.exe's window then runs out: a window is shown once before it.
        warm = subprocess.Popen(["timeout", "90", args.wine, os.path.abspath(args.korvane)],
                                env=env, cwd=args.work, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(600):
            tree = subprocess.run(["xwininfo", "-root", "-tree"], env=env,
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            if b'"Korvane"' in tree.stdout:
                break
            time.sleep(0.1)
        time.sleep(1)
        warm.terminate()
        warm.wait()
        # --help and --version go to the pipe or console korvane.exe was started from.
        usage = b"Usage: korvane [--live [--seed N] [--variants scan|local]] [--] [PICTURE]\n"
        for option, expected in (("--version", b"korvane 1.0\n"), ("--help", usage)):
            with open(os.path.join(args.work, "printed.txt"), "wb") as printed:
                said = subprocess.run(["timeout", "60", args.wine, os.path.abspath(args.korvane),
                                       option], env=env, stdin=subprocess.DEVNULL,
                                      stdout=printed, stderr=subprocess.DEVNULL)
            text = open(os.path.join(args.work, "printed.txt"), "rb").read()
            if said.returncode != 0 or not text.startswith(expected):
                failures.append(f"korvane.exe {option} prints {expected!r}: {text[:80]!r}")
        output = os.path.join(args.work, "driver.txt")
        # Files, not pipes: a wine service started now would hold a pipe open.
        with open(os.path.join(args.work, "wine.txt"), "wb") as errors:
            driver = subprocess.Popen(["timeout", "150", args.wine, os.path.abspath(args.driver),
                                       wine_path(args.korvane), wine_path(args.work),
                                       wine_path(output)], env=env, cwd=args.work,
                                      stdin=subprocess.DEVNULL, stdout=errors, stderr=errors)
            # The driver asks for the drop once the window is up; an X client makes it.
            asked = os.path.join(args.work, "drop-now")
            while driver.poll() is None:
                if os.path.exists(asked):
                    os.remove(asked)
                    drop = subprocess.run(["timeout", "30", args.dropper, "Korvane",
                                           os.path.join(os.path.abspath(args.work),
                                                        "town-changed.bmp")],
                                          env=env, stdin=subprocess.DEVNULL, stdout=errors,
                                          stderr=errors)
                    if drop.returncode != 0:
                        failures.append(f"the XDND drop ended with status {drop.returncode}")
                time.sleep(0.02)
            driven = driver
        # Once more at 144 DPI, which wine takes from the registry at each start.
        desktop = r"HKCU\Control Panel\Desktop"
        reg = ["timeout", "60", args.wine, "reg"]
        quiet = dict(env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                     stderr=subprocess.DEVNULL)
        subprocess.run(reg + ["add", desktop, "/v", "LogPixels", "/t", "REG_DWORD", "/d", "144",
                              "/f"], **quiet)
        try:
            scaled_output = os.path.join(args.work, "driver-144.txt")
            scaled = subprocess.run(["timeout", "60", args.wine, os.path.abspath(args.driver),
                                     wine_path(args.korvane), wine_path(args.work),
                                     wine_path(scaled_output), "--dpi-144"], cwd=args.work,
                                    **quiet)
        finally:
            subprocess.run(reg + ["delete", desktop, "/v", "LogPixels", "/f"], **quiet)
    finally:
        openbox.kill()
        xvfb.kill()
        openbox.wait()
        xvfb.wait()
    # The maps saved on change are korvane-convert's of the rewritten pictures, with the
    # same seed and variants.
    for picture_name, saved_name in (("town-changed.bmp", "town-held.bin"),
                                     ("town-renamed.bmp", "town.bin")):
        expected = subprocess.run(["timeout", "60", args.wine, os.path.abspath(args.convert),
                                   "-q", "--seed", "3", "--variants", "local", "-o", "-",
                                   picture_name], env=env,
                                  cwd=args.work, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL).stdout
        saved = os.path.join(args.work, saved_name)
        if not expected or not os.path.exists(saved) or open(saved, "rb").read() != expected:
            failures.append(f"{saved_name} is korvane-convert --seed 3 --variants local's map "
                            f"of {picture_name}")
    lines = open(output, encoding="utf-8-sig").read() if os.path.exists(output) else ""
    scaled_lines = (open(scaled_output, encoding="utf-8-sig").read()
                    if os.path.exists(scaled_output) else "")
    if scaled.returncode != 0 or "FAILED" in scaled_lines or not scaled_lines:
        failures.append(f"at 144 DPI (status {scaled.returncode})")
    lines += scaled_lines
    print(lines, end="")
    for failure in failures:
        print("FAILED:", failure)
    if driven.returncode != 0 or "FAILED" in lines or not lines or failures:
        print(f"the driver ended with status {driven.returncode}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
