"""The shell steps the README gives players and maintainers, read out of it:
each is the ```sh block that follows a `<!-- readme-step: NAME -->` line.
The tests run them as written; a test changes only what it must to run one
here (a server's address), and says so where it does."""
import os
import re
import subprocess

from release_files import ROOT

README = os.path.join(ROOT, "README.md")
MARK = re.compile(r"^[ \t]*<!-- readme-step: ([a-z0-9-]+) -->\n[ \t]*```sh\n(.*?)^[ \t]*```", re.M | re.S)


def steps():
    with open(README, encoding="utf-8") as file:
        text = file.read()
    found = {}
    for match in MARK.finditer(text):
        lines = match.group(2).splitlines()
        indent = min((len(line) - len(line.lstrip()) for line in lines if line.strip()), default=0)
        found[match.group(1)] = "\n".join(line[indent:] for line in lines) + "\n"
    return found


def step(name):
    found = steps()
    if name not in found:
        raise AssertionError(f"README.md has no step {name!r} (<!-- readme-step: {name} --> and a sh block)")
    return found[name]


def run_step(text, cwd, env, root=None):
    """Runs a step with sh -e, without a terminal (a session of its own,
    stdin from /dev/null), in cwd; in the chroot `root` when given."""
    argv = ["sh", "-e", "-c", text]
    if root:
        argv = ["unshare", "--mount", "--", "sh", "-e", "-c",
                'mount -t proc proc "$0/proc" && mount --rbind /dev "$0/dev" && shift && exec chroot "$0" "$@"',
                root, "--", *argv]
    return subprocess.run(argv, cwd=cwd, env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                          start_new_session=True, timeout=1800)
