#!/usr/bin/env python3
"""Runs the code blocks of a Markdown file as a reader would, in a private directory.

    doc_examples.py --source DIR --build DIR --library FILE --bin DIR [--python EXE]
                    [--cc CC] [--cflags FLAGS] [--timeout SECONDS] [--no-python REASON] FILE.md...

A fenced code block's info string is its language and, optionally, attributes:

    ```sh                       shell commands (bash, set -eo pipefail)
    ```python                   a Python program (the package on PYTHONPATH)
    ```c file=first.c           a C program: compiled against the built library and run;
                                saved under file= for the blocks after it
    ```cmake                    a CMakeLists.txt: configured and built in a directory of its
                                own that holds the session's C files
    ```output                   what the runnable block before it prints: every line must
                                come in that order ("..." stands for any text)
    ```text                     not run (file contents, formats, synopses)
    ```sh needs=display         syntax-checked only; the reason is reported (see NEEDS)

A block without a language, or with one not listed, is an error: every command in the
documents is either run or says why not.

The blocks of one file run in order as one session: one working directory, one HOME, the
environment that a shell block exports and the directory it changes to are kept for the
blocks after it. The working directory holds links to the top of the source tree
(`./run-quorin`, `examples/`, `library/` ...) and `build/default` leads to the build under
test, so a command reads as it does in a clone. The built programs are on PATH, the
simulated box stands behind every port (TARVENIX_BACKEND=sim), and the library's data
directory, the box's EEPROM image and the settings are in the session's directory.

Relative links of the file must lead to files that exist.

A failing block is named by its file and line (the line of the failing command where the
shell or Python names one), followed by what it printed.
"""

from __future__ import annotations

import argparse
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass, field
from pathlib import Path

# Why a block may only be checked, not run. Each reason is printed with the block.
NEEDS = {
    "display": "needs an X or Wayland display",
    "real-port": "needs a parallel port and the right to use it",
    "root": "changes the machine as root",
    "long": "takes minutes: a build of its own, the test run itself, the VM test, fuzzing or benchmarks "
            "(CI runs them: .ci/run)",
}
RUNNABLE = {"sh", "python", "c", "cmake"}
LANGUAGES = RUNNABLE | {"output", "text"}

FENCE = re.compile(r"^( {0,3}| *)(`{3,}|~{3,})(.*)$")
LINK = re.compile(r"(?<!!)\[[^\]]*\]\(([^)\s]+)\)")


@dataclass
class Block:
    path: Path
    line: int            # line of the opening fence, 1-based
    lang: str
    attrs: dict
    text: str

    @property
    def where(self) -> str:
        return f"{self.path.name}:{self.line}"


class DocError(Exception):
    pass


def parse_info(info: str, where: str) -> tuple[str, dict]:
    try:
        words = shlex.split(info)
    except ValueError as err:
        raise DocError(f"{where}: info string '{info}' does not read: {err}")
    if not words:
        raise DocError(f"{where}: a code block needs a language ({', '.join(sorted(LANGUAGES))})")
    lang, attrs = words[0], {}
    if lang not in LANGUAGES:
        raise DocError(f"{where}: unknown block language '{lang}' ({', '.join(sorted(LANGUAGES))})")
    for word in words[1:]:
        key, eq, value = word.partition("=")
        if not eq or key not in ("needs", "file"):
            raise DocError(f"{where}: unknown attribute '{word}' (needs=..., file=...)")
        attrs[key] = value
    if "needs" in attrs and attrs["needs"] not in NEEDS:
        raise DocError(f"{where}: needs={attrs['needs']} is none of {', '.join(NEEDS)}")
    if "file" in attrs and lang != "c":
        raise DocError(f"{where}: file= names the file of a c block")
    return lang, attrs


def read_blocks(path: Path) -> list[Block]:
    blocks, lines = [], path.read_text(encoding="utf-8").split("\n")
    i = 0
    while i < len(lines):
        m = FENCE.match(lines[i])
        if not m:
            i += 1
            continue
        indent, fence, info = len(m.group(1)), m.group(2), m.group(3).strip()
        where = f"{path.name}:{i + 1}"
        lang, attrs = parse_info(info, where)
        body, j = [], i + 1
        close = re.compile(r"^ *" + re.escape(fence[0]) + "{" + str(len(fence)) + r",}\s*$")
        while j < len(lines) and not close.match(lines[j]):
            # the block's own indentation (a block inside a list item) is not part of it
            body.append(lines[j][indent:] if lines[j][:indent].strip() == "" else lines[j])
            j += 1
        if j == len(lines):
            raise DocError(f"{where}: code block is not closed")
        blocks.append(Block(path, i + 1, lang, attrs, "\n".join(body) + "\n"))
        i = j + 1
    return blocks


def check_links(path: Path) -> list[str]:
    """Relative links must lead to a file or directory (an anchor of this file is not checked)."""
    lines, in_fence = [], False
    for line in path.read_text(encoding="utf-8").split("\n"):
        if FENCE.match(line):
            in_fence = not in_fence
        lines.append("" if in_fence or FENCE.match(line) else line)
    text, errors = "\n".join(lines), []
    # a link's text may run over a line end
    for m in LINK.finditer(text):
        target = m.group(1)
        if re.match(r"^[a-z]+:", target) or target.startswith("#"):
            continue
        if not (path.parent / target.split("#")[0]).exists():
            n = text.count("\n", 0, m.start()) + 1
            errors.append(f"{path.name}:{n}: link to {target}, which does not exist")
    return errors


@dataclass
class Session:
    args: argparse.Namespace
    doc: Path
    dir: Path
    env: dict = field(default_factory=dict)
    cwd: Path = None
    last_output: str | None = None
    skipped_by_build: bool = False   # the block before is not run in this build (--no-python)
    groups: dict = field(default_factory=dict)   # the process group of every block run: its block

    def __post_init__(self):
        self.cwd = self.dir
        src, build = self.args.source, self.args.build
        # the top of the source tree, as in a clone; the blocks write into the session's
        # directory, never through a link: the Python package is a copy, since pip builds
        # in the directory it installs from
        for entry in src.iterdir():
            if entry.name == "python":
                shutil.copytree(entry, self.dir / entry.name, symlinks=True,
                                ignore=shutil.ignore_patterns("__pycache__", "build", "*.egg-info"))
            elif entry.name not in (".git", "build") and not entry.name.startswith(".tmp"):
                (self.dir / entry.name).symlink_to(entry)
        (self.dir / "build").mkdir()
        (self.dir / "build" / "default").symlink_to(build)
        home = self.dir / "home"
        data = self.dir / "data"
        home.mkdir()
        data.mkdir()
        # python3 in a block is the interpreter with NumPy and Matplotlib (one of a
        # version manager, earlier on PATH, may lack them)
        tools = self.dir / ".bin"
        tools.mkdir()
        (tools / "python3").symlink_to(Path(self.args.python).resolve())
        if self.args.cflags:
            # cc in a block builds as the library was built (an instrumented
            # library links only into an instrumented program)
            cc = shutil.which(self.args.cc)
            for name in ("cc", "gcc"):
                (tools / name).write_text(f'#!/bin/sh\nexec {shlex.quote(cc)} "$@" {self.args.cflags}\n')
                (tools / name).chmod(0o755)
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("TARVENIX_", "XDG_", "DISPLAY", "WAYLAND_", "PYTHON", "CMAKE_",
                                    "PKG_CONFIG"))}
        env.update({
            "HOME": str(home),
            "XDG_CONFIG_HOME": str(home / ".config"),
            "XDG_STATE_HOME": str(home / ".local" / "state"),
            "PATH": os.pathsep.join([str(self.args.bin), str(tools), env.get("PATH", "/usr/bin:/bin")]),
            "TARVENIX_BACKEND": "sim",
            "TARVENIX_DIR": str(data) + "/",
            "TARVENIX_LIBRARY": str(self.args.library),
            "PYTHONPATH": str(src / "python"),
            "PYTHONDONTWRITEBYTECODE": "1",
            "MPLBACKEND": "Agg",
        })
        self.env = env

    def run(self, cmd: list[str], block: Block) -> tuple[int, str]:
        # a group of its own, so that a block that hangs is stopped with what it started
        p = subprocess.Popen(cmd, cwd=self.cwd, env=self.env, stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, start_new_session=True)
        self.groups[p.pid] = block.where
        try:
            out, _ = p.communicate(timeout=self.args.timeout)
        except subprocess.TimeoutExpired:
            os.killpg(p.pid, signal.SIGKILL)
            out, _ = p.communicate()
            return 124, out.decode("utf-8", "replace") + f"\n(stopped after {self.args.timeout} s)\n"
        return p.returncode, out.decode("utf-8", "replace")

    def stop_leftovers(self) -> list[str]:
        """Stops what the blocks started in the background and left running (a server
        the document forgot to stop, or one a failed block could not); the groups
        that were still alive, by the block that started them."""
        # a program being stopped may take a moment to end (xvfb-run stops its X
        # server without waiting for it)
        for _ in range(30):
            alive = [group for group in self.groups if group_alive(group)]
            if not alive:
                return []
            time.sleep(0.1)
        for group in alive:
            try:
                os.killpg(group, signal.SIGTERM)
            except ProcessLookupError:
                pass
        for _ in range(50):
            if not any(group_alive(g) for g in alive):
                break
            time.sleep(0.1)
        for group in alive:
            try:
                os.killpg(group, signal.SIGKILL)
            except ProcessLookupError:
                pass
        return [self.groups[g] for g in alive]

    def script_name(self, block: Block, suffix: str) -> Path:
        return self.dir / ".blocks" / f"{block.path.name}-L{block.line}{suffix}"


def group_alive(group: int) -> bool:
    """A process of the group runs. Zombies do not count: an orphan that ended waits
    for the machine's init to collect it, which some containers' init never does."""
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            stat = (entry / "stat").read_text()
        except OSError:
            continue
        # pid (comm) state ppid pgrp ...: comm may hold blanks and parentheses
        fields = stat[stat.rindex(")") + 2:].split()
        if fields[0] != "Z" and int(fields[2]) == group:
            return True
    return False


def failing_line(block: Block, script: Path, output: str) -> int:
    """The document line of the failing command when the shell or Python names it."""
    name = re.escape(script.name)
    found = (re.findall(name + r'", line (\d+)', output) + re.findall(name + r": line (\d+):", output)
             + re.findall(name + r":(\d+):\d+: error", output))
    return block.line + int(found[-1]) if found else block.line


def run_sh(s: Session, block: Block) -> tuple[int, str, int]:
    script = s.script_name(block, ".sh")
    script.write_text(block.text)
    state = script.with_suffix(".env")
    wrapper = script.with_suffix(".run")
    # the environment and directory the block leaves go on to the next block
    wrapper.write_text(
        f"trap 'env -0 > {shlex.quote(str(state))}' EXIT\n"
        # set -e ends the block silently: say which line failed
        "trap 'echo \"${BASH_SOURCE[0]##*/}: line $LINENO: exit status $?\" >&2' ERR\n"
        "set -eo pipefail\n"
        f". {shlex.quote(str(script))}\n")
    rc, out = s.run(["bash", "--noprofile", "--norc", str(wrapper)], block)
    if state.exists():
        env = {}
        for item in state.read_bytes().split(b"\0"):
            key, eq, value = item.decode("utf-8", "replace").partition("=")
            if eq and key not in ("_", "SHLVL", "OLDPWD", "PWD"):
                env[key] = value
            if key == "PWD":
                s.cwd = Path(value)
        s.env = env
    return rc, out, failing_line(block, script, out)


def run_python(s: Session, block: Block) -> tuple[int, str, int]:
    script = s.script_name(block, ".py")
    script.write_text(block.text)
    rc, out = s.run([s.args.python, str(script)], block)
    return rc, out, failing_line(block, script, out)


def compile_c(s: Session, block: Block, source: Path, program: Path) -> tuple[int, str]:
    return s.run([s.args.cc, "-std=c99", "-Wall", "-Wextra", "-Werror", *s.args.cflags.split(),
                  f"-I{s.args.source / 'library'}", str(source), "-o", str(program),
                  f"-L{s.args.library.parent}", "-ltarvenix", f"-Wl,-rpath,{s.args.library.parent}"],
                 block)


def run_c(s: Session, block: Block) -> tuple[int, str, int]:
    source = s.cwd / block.attrs["file"] if "file" in block.attrs else s.script_name(block, ".c")
    source.write_text(block.text)
    program = s.script_name(block, "")
    rc, out = compile_c(s, block, source, program)
    if rc != 0:
        return rc, "compiling:\n" + out, failing_line(block, source, out)
    rc, out = s.run([str(program)], block)
    return rc, out, block.line


def run_cmake(s: Session, block: Block) -> tuple[int, str, int]:
    project = s.script_name(block, ".cmake.d")
    project.mkdir()
    (project / "CMakeLists.txt").write_text(block.text)
    for c_file in s.cwd.glob("*.c"):
        shutil.copy(c_file, project)
    out = ""
    for cmd in (["cmake", "-S", str(project), "-B", str(project / "build"), "-G", "Ninja"],
                ["cmake", "--build", str(project / "build")]):
        rc, step = s.run(cmd, block)
        out += step
        if rc != 0:
            return rc, out, block.line
    return 0, out, block.line


def check_syntax(s: Session, block: Block) -> tuple[int, str]:
    if block.lang == "sh":
        script = s.script_name(block, ".sh")
        script.write_text(block.text)
        return s.run(["bash", "-n", str(script)], block)
    if block.lang == "python":
        try:
            compile(block.text, block.where, "exec")
        except SyntaxError as err:
            return 1, str(err)
        return 0, ""
    if block.lang == "c":
        source = s.script_name(block, ".c")
        source.write_text(block.text)
        return s.run([s.args.cc, "-std=c99", "-fsyntax-only", "-Wall", "-Wextra", "-Werror",
                      f"-I{s.args.source / 'library'}", str(source)], block)
    return 0, ""


def check_output(s: Session, block: Block) -> str | None:
    if s.last_output is None:
        return f"{block.where}: an output block must follow a block that ran"
    got = s.last_output.split("\n")
    at = 0
    for n, want in enumerate(block.text.split("\n")):
        if not want.strip():
            continue
        pattern = re.compile(".*".join(re.escape(part) for part in want.strip().split("...")))
        while at < len(got) and not pattern.fullmatch(got[at].strip()):
            at += 1
        if at == len(got):
            return (f"{block.path.name}:{block.line + 1 + n}: the block before does not print "
                    f"'{want.strip()}' (in this order); it printed:\n{s.last_output}")
        at += 1
    return None


RUNNERS = {"sh": run_sh, "python": run_python, "c": run_c, "cmake": run_cmake}


def run_document(args: argparse.Namespace, doc: Path) -> list[str]:
    failures = check_links(doc)
    blocks = read_blocks(doc)
    with tempfile.TemporaryDirectory(prefix="doc-examples-") as tmp:
        s = Session(args, doc, Path(tmp))
        (s.dir / ".blocks").mkdir()
        try:
            run_blocks(s, blocks, failures)
        finally:
            left = s.stop_leftovers()
        if left and not failures:
            failures.append(f"{doc.name}: programs started by its blocks were still running after the last "
                            f"block (stopped now): a document stops what it starts ({', '.join(left)})")
    return failures


def run_blocks(s: Session, blocks: list[Block], failures: list[str]) -> None:
    args = s.args
    for block in blocks:
        if block.lang == "text":
            continue
        if block.lang == "output":
            if s.last_output is None and s.skipped_by_build:
                # this build does not run the block before (e.g. Python under the
                # sanitizers); its output is compared where it runs
                print(f"{block.where}: output not compared: the block before was only checked")
                continue
            error = check_output(s, block)
            if error:
                failures.append(error)
            else:
                print(f"{block.where}: output as shown")
            continue
        need = block.attrs.get("needs")
        s.skipped_by_build = False
        if need is None and block.lang == "python" and args.no_python:
            need, reason = "python", args.no_python
            s.skipped_by_build = True
        else:
            reason = NEEDS.get(need, "")
        if need:
            rc, out = check_syntax(s, block)
            s.last_output = None
            if rc != 0:
                failures.append(f"{block.where}: {block.lang} block does not read:\n{out}")
            else:
                print(f"{block.where}: {block.lang} block checked, not run: {reason}")
            continue
        rc, out, line = RUNNERS[block.lang](s, block)
        s.last_output = out
        if rc != 0:
            failures.append(f"{block.path.name}:{line}: {block.lang} block (from line {block.line}) "
                            f"failed with exit status {rc}:\n{out}")
            # the blocks after it build on this one
            break
        print(f"{block.where}: {block.lang} block ran")


def main() -> int:
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--source", type=Path, required=True, help="the source tree")
    ap.add_argument("--build", type=Path, required=True, help="the build tree (what build/default stands for)")
    ap.add_argument("--library", type=Path, required=True, help="the built libtarvenix.so")
    ap.add_argument("--bin", type=Path, required=True, help="the directory of the built programs")
    ap.add_argument("--python", default=sys.executable)
    ap.add_argument("--cc", default="cc")
    ap.add_argument("--cflags", default="", help="added to every C compilation (sanitizers)")
    ap.add_argument("--timeout", type=float, default=600, help="seconds a block may take")
    ap.add_argument("--no-python", default="", metavar="REASON", help="check Python blocks, do not run them")
    ap.add_argument("docs", nargs="+", type=Path)
    args = ap.parse_args()
    args.source, args.build = args.source.resolve(), args.build.resolve()
    args.library, args.bin = args.library.resolve(), args.bin.resolve()

    failures = []
    for doc in args.docs:
        try:
            failures += run_document(args, doc.resolve())
        except DocError as err:
            failures.append(str(err))
    for f in failures:
        print(f"FAIL {f}", file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
