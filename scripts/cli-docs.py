#!/usr/bin/env python3
"""Manual pages and shell completions of the programs, from packaging/cli/commands.json.

  cli-docs.py generate OUTDIR            man/<prog>.1, bash-completion/<prog>, zsh/_<prog>
  cli-docs.py check PROG=BINARY ...      each program's --help names exactly the options and
                                         commands the description has (exit 1 with the difference)
"""
import datetime
import json
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SOURCE = os.path.join(ROOT, "packaging", "cli", "commands.json")


def load():
    with open(SOURCE, encoding="utf-8") as f:
        return json.load(f)


def roff(text):
    # Escape what troff would read as requests or escapes.
    text = text.replace("\\", "\\e").replace("-", "\\-")
    return "\n".join(("\\&" + line) if line.startswith((".", "'")) else line for line in text.split("\n"))


def version():
    with open(os.path.join(ROOT, "CMakeLists.txt"), encoding="utf-8") as f:
        m = re.search(r"project\(\S+ VERSION (\S+)", f.read())
    return m.group(1) if m else "0"


def man_page(prog, d):
    # A fixed date keeps the pages reproducible: the source file's last change, else the epoch.
    stamp = int(os.environ.get("SOURCE_DATE_EPOCH", os.path.getmtime(SOURCE)))
    date = datetime.datetime.fromtimestamp(stamp, datetime.timezone.utc).strftime("%Y-%m-%d")
    out = ['.TH %s 1 "%s" "%s %s" "User Commands"' % (prog.upper(), date, prog, version()),
           ".SH NAME", "%s \\- %s" % (roff(prog), roff(d["summary"])), ".SH SYNOPSIS"]
    opts = " ".join("[\\fB%s\\fR%s]" % (roff(o["name"]), (" \\fI%s\\fR" % roff(o["arg"])) if o.get("arg") else "")
                    for o in d.get("options", []) if o["name"] != "--help")
    if d.get("commands"):
        for c in d["commands"]:
            out += [".br", "\\fB%s\\fR %s \\fB%s\\fR %s" % (roff(prog), opts, roff(c["name"]), roff(c.get("arg", "")))]
    else:
        out.append("\\fB%s\\fR %s" % (roff(prog), opts))
    out.append(".SH DESCRIPTION")
    for i, para in enumerate(d["description"]):
        if i:
            out.append(".PP")
        out.append(roff(para))
    sections = [("COMMANDS", "commands"), ("OPTIONS", "options"), ("ARGUMENTS", "arguments"),
                ("EXIT STATUS", "exit_status"), ("ENVIRONMENT", "environment"), ("FILES", "files")]
    for title, key in sections:
        if not d.get(key):
            continue
        out.append(".SH " + title)
        for item in d[key]:
            head = "\\fB%s\\fR" % roff(item["name"])
            if item.get("arg"):
                head += " \\fI%s\\fR" % roff(item["arg"])
            out += [".TP", head, roff(item["help"])]
    if d.get("see_also"):
        out += [".SH SEE ALSO", ", ".join("\\fB%s\\fR(%s)" % tuple(roff(s)[:-1].split("(")) for s in d["see_also"])]
    return "\n".join(out) + "\n"


def words(d, key):
    return [x["name"] for x in d.get(key, [])]


def device_values(d):
    for a in d.get("arguments", []):
        if a["name"] == "DEVICE":
            return a["values"]
    return []


def subcommands(c):
    """The verbs of a command written "list|show|use DEVICE ...", which come before its DEVICE."""
    parts = c.get("arg", "").split()
    if len(parts) >= 2 and "|" in parts[0] and parts[1] == "DEVICE" and re.fullmatch(r"[a-z-]+(\|[a-z-]+)+", parts[0]):
        return parts[0].split("|")
    return []


def bash_completion(prog, d):
    fn = "_" + prog.replace("-", "_")
    opts = " ".join(words(d, "options"))
    cmds = " ".join(words(d, "commands"))
    devices = " ".join(device_values(d))
    takes_device = " ".join(c["name"] for c in d.get("commands", []) if "DEVICE" in c.get("arg", "") and not subcommands(c))
    file_opts = "|".join(o["name"] for o in d.get("options", []) if o.get("arg"))
    lines = [
        "# bash completion for %s (generated from packaging/cli/commands.json)" % prog,
        "%s()" % fn,
        "{",
        "    local cur prev cmd i",
        '    cur="${COMP_WORDS[COMP_CWORD]}"',
        '    prev="${COMP_WORDS[COMP_CWORD-1]}"',
    ]
    if file_opts:
        lines += ['    case "$prev" in', "        %s) COMPREPLY=($(compgen -f -- \"$cur\")); return ;;" % file_opts, "    esac"]
    lines += [
        "    cmd=",
        "    for ((i = 1; i < COMP_CWORD; i++)); do",
        '        case " %s " in *" ${COMP_WORDS[i]} "*) cmd="${COMP_WORDS[i]}"; break ;; esac' % cmds,
        "    done",
        '    if [[ "$cur" == -* ]]; then',
        '        local opts="%s"' % opts,
        '        case "$cmd" in',
    ] + ['            %s) opts+=" %s" ;;' % (c["name"], " ".join(re.findall(r"--[a-z][a-z0-9-]*", c.get("arg", ""))))
         for c in d.get("commands", []) if "--" in c.get("arg", "")] + [
        '        esac',
        '        COMPREPLY=($(compgen -W "$opts" -- "$cur"))',
        '    elif [[ -z "$cmd" && -n "%s" ]]; then' % cmds,
        '        COMPREPLY=($(compgen -W "%s" -- "$cur"))' % cmds,
    ] + sum((['    elif [[ "$cmd" == %s && "$prev" == "$cmd" ]]; then' % c["name"],
              '        COMPREPLY=($(compgen -W "%s" -- "$cur"))' % " ".join(subcommands(c)),
              '    elif [[ "$cmd" == %s && " %s " == *" $prev "* && "${COMP_WORDS[COMP_CWORD-2]}" == "$cmd" ]]; then'
              % (c["name"], " ".join(subcommands(c))),
              '        COMPREPLY=($(compgen -W "%s" -- "$cur"))' % devices]
             for c in d.get("commands", []) if subcommands(c)), []) + [
        '    elif [[ " %s " == *" $cmd "* && "$prev" == "$cmd" ]]; then' % takes_device,
        '        COMPREPLY=($(compgen -W "%s" -- "$cur"))' % devices,
        "    fi",
        "}",
        "complete -F %s %s" % (fn, prog),
    ]
    return "\n".join(lines) + "\n"


def zsh_quote(text):
    return text.replace("'", "'\\''").replace("[", "\\[").replace("]", "\\]")


def zsh_completion(prog, d):
    lines = ["#compdef %s" % prog, "# zsh completion for %s (generated from packaging/cli/commands.json)" % prog, ""]
    specs = []
    for o in d.get("options", []):
        action = ":%s:_files" % o["arg"] if o.get("arg") else ""
        specs.append("'%s[%s]%s'" % (o["name"], zsh_quote(o["help"].split(". ")[0].rstrip(".")), action))
    if d.get("commands"):
        specs += ["'1:command:->command'", "'*::argument:->argument'"]
    lines.append("_arguments -s \\")
    lines.append("  " + " \\\n  ".join(specs))
    if d.get("commands"):
        lines += ["", "case $state in", "  command)",
                  "    local -a commands",
                  "    commands=(" + " ".join("'%s:%s'" % (c["name"], zsh_quote(c["help"].split(". ")[0].rstrip("."))) for c in d["commands"]) + ")",
                  "    _describe command commands ;;",
                  "  argument)"]
        devices = device_values(d)
        takes = [c["name"] for c in d["commands"] if "DEVICE" in c.get("arg", "") and not subcommands(c)]
        verbs = [c for c in d["commands"] if subcommands(c)]
        if devices and (takes or verbs):
            lines.append("    case $words[1] in")
            if takes:
                lines.append("      %s) (( CURRENT == 2 )) && _values device %s ;;" % ("|".join(takes), " ".join(devices)))
            for c in verbs:
                lines.append("      %s) if (( CURRENT == 2 )); then _values %s %s; elif (( CURRENT == 3 )); then "
                             "_values device %s; fi ;;" % (c["name"], c["name"], " ".join(subcommands(c)), " ".join(devices)))
            lines.append("    esac ;;")
        else:
            lines.append("    ;;")
        lines.append("esac")
    return "\n".join(lines) + "\n"


def generate(outdir):
    data = load()
    for sub in ("man", "bash-completion", "zsh"):
        os.makedirs(os.path.join(outdir, sub), exist_ok=True)
    for prog, d in data.items():
        for path, text in ((os.path.join(outdir, "man", prog + ".1"), man_page(prog, d)),
                           (os.path.join(outdir, "bash-completion", prog), bash_completion(prog, d)),
                           (os.path.join(outdir, "zsh", "_" + prog), zsh_completion(prog, d))):
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)


def check(pairs):
    data = load()
    failed = False
    for pair in pairs:
        prog, binary = pair.split("=", 1)
        d = data[prog]
        run = subprocess.run([binary, "--help"], capture_output=True, text=True, timeout=30)
        text = run.stdout + run.stderr
        said_opts = set(re.findall(r"(?<![\w-])(--[a-z][a-z0-9-]*)", text))
        usage_lines = [l for l in text.splitlines() if prog in l]
        said_cmds = set()
        for line in usage_lines:
            rest = re.sub(r"\[[^\]]*\]", " ", line.split(prog, 1)[1])
            for w in re.findall(r"[a-z][a-z-]*(?:\|[a-z][a-z-]*)*", rest):
                said_cmds.update(w.split("|"))
        known_opts = set(words(d, "options"))
        for c in d.get("commands", []):
            known_opts.update(re.findall(r"--[a-z][a-z0-9-]*", c.get("arg", "")))
        missing_opts = said_opts - known_opts
        stale_opts = set(words(d, "options")) - said_opts - {"--help"}
        missing_cmds = set()
        cmds = set(words(d, "commands"))
        stale_cmds = cmds - said_cmds
        if missing_opts or stale_opts or stale_cmds:
            failed = True
            print("%s: --help and packaging/cli/commands.json differ: options only in --help %s, "
                  "options only in the description %s, commands not in --help %s"
                  % (prog, sorted(missing_opts), sorted(stale_opts), sorted(stale_cmds)))
        else:
            print("%s: %d options and %d commands match" % (prog, len(known_opts), len(cmds)))
    return 1 if failed else 0


if __name__ == "__main__":
    if len(sys.argv) >= 3 and sys.argv[1] == "generate":
        generate(sys.argv[2])
    elif len(sys.argv) >= 3 and sys.argv[1] == "check":
        sys.exit(check(sys.argv[2:]))
    else:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
