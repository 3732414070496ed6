#!/usr/bin/env python3
"""docs/c-api.md against the public headers.

The interface a C program uses: every function of quon/abi.h, and every
name of the public headers (rt_*, RT_*, QN_*, QUON_*, quon_*) that the
example programs (examples/) or docs/using-from-c.md and docs/cookbook.md
use.  Fails when one of those has no entry in docs/c-api.md, and when an
entry names nothing that exists: each entry is a heading "### `name`"
(several names, or a family `QUON_PKG_<name>`, in one heading) under a
section "## `quon/<header>.h`" whose header declares it, followed by its
signature block, which must compile after the headers as C11 with gcc
and clang: a declaration there must agree with the header's, a
"#define NAME" line says NAME is a macro.  A block holding a definition
(a struct or enum body) is only read for its names.

Usage: check-c-api.py <prefix>/include
       check-c-api.py --install <build dir> <scratch dir>
Both check the committed document, then copies of it with a fault planted
(an entry dropped, a name that does not exist, an entry under the wrong
header, a signature changed), each of which must fail.
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
DOC = 'docs/c-api.md'
HEADERS = ['quon/abi.h', 'quon/export.h', 'quon/packages.h']
USERS = ['docs/using-from-c.md', 'docs/cookbook.md']
PREFIXED = re.compile(r'\b(?:rt_|RT_|QN_|QUON_|quon_)\w*')
DECL_KINDS = {'FunctionDecl', 'VarDecl', 'TypedefDecl', 'RecordDecl', 'EnumDecl', 'EnumConstantDecl'}


def fail(msgs):
    for m in msgs:
        print(m)
    sys.exit(1)


def declared(inc):
    """Names the headers declare (name -> kind) and the macros they define."""
    src = ''.join('#include "%s"\n' % h for h in HEADERS)
    ast = subprocess.run(['clang-14', '-x', 'c', '-std=c11', '-fsyntax-only', '-Xclang', '-ast-dump=json',
                          '-I' + inc, '-'], input=src, capture_output=True, text=True, check=True).stdout
    names = {}

    def walk(node):
        if node.get('kind') in DECL_KINDS and node.get('name') and not node.get('isImplicit'):
            names.setdefault(node['name'], node['kind'])
        for child in node.get('inner', []):
            if node.get('kind') in ('TranslationUnitDecl', 'EnumDecl'):
                walk(child)
    walk(json.loads(ast))
    macros = subprocess.run(['clang-14', '-x', 'c', '-std=c11', '-E', '-dM', '-I' + inc, '-'], input=src,
                            capture_output=True, text=True, check=True).stdout
    defined = set(re.findall(r'^#define (\w+)', macros, re.M))
    return names, defined


def entries(doc):
    """The entries: (line, names, header, block lines with their line numbers)."""
    out, header, entry = [], None, None
    lines = doc.split('\n')
    for n, line in enumerate(lines, 1):
        if line.startswith('## '):
            m = re.fullmatch(r'## `(quon/[\w/-]+\.h)`.*', line)
            header, entry = (m.group(1) if m else None), None
        elif line.startswith('### '):
            entry = {'line': n, 'names': re.findall(r'`([A-Za-z_][\w<>]*)`', line), 'header': header,
                     'block': [], 'closed': False}
            out.append(entry)
        elif entry is not None and not entry['closed']:
            if line.startswith('    '):
                entry['block'].append((n, line[4:]))
            elif line.strip() == '':
                if entry['block']:
                    entry['block'].append((n, ''))
            elif entry['block']:
                entry['closed'] = True
    return out


def pattern(name):
    """A family name (QUON_PKG_<name>) as a regex; a plain name as itself."""
    return re.compile('^' + re.sub(r'<\w+>', r'\\w+', name) + '$')


def check(doc, inc, names, macros):
    """The problems of the document's text against the headers in inc."""
    exists = set(names) | macros
    problems = []

    # What must have an entry.
    required = {n for n, k in names.items() if k == 'FunctionDecl' and n.startswith('quon_')}
    users = [os.path.join('examples', f) for f in sorted(os.listdir(os.path.join(ROOT, 'examples')))
             if f.endswith(('.c', '.h'))] + USERS
    for f in users:
        required |= {n for n in PREFIXED.findall(open(os.path.join(ROOT, f)).read()) if n in exists}

    # What the entries name.
    documented = []
    blocks = []
    for e in entries(doc):
        where = '%s:%d' % (DOC, e['line'])
        if not e['names']:
            problems.append('%s: an entry that names nothing' % where)
        if not e['header']:
            problems.append('%s: an entry outside a section "## `quon/<header>.h`"' % where)
            continue
        path = os.path.join(inc, e['header'])
        text = open(path).read() if os.path.exists(path) else None
        if text is None:
            problems.append('%s: no header %s is installed' % (where, e['header']))
        for name in e['names']:
            p = pattern(name)
            documented.append(p)
            if not any(p.match(x) for x in exists):
                problems.append('%s: `%s` is not declared by the public headers' % (where, name))
            elif text is not None and not re.search(r'\b' + p.pattern.strip('^$') + r'\b', text):
                problems.append('%s: `%s` is not in %s' % (where, name, e['header']))
        if not any(l for _, l in e['block']):
            problems.append('%s: no signature block' % where)
        elif not any('{' in l for _, l in e['block']):
            blocks.append(e)
    for n in sorted(required):
        if not any(p.match(n) for p in documented):
            problems.append('%s: no entry for `%s`, which the programs or docs use' % (DOC, n))

    # The signature blocks, compiled after the headers.
    src = ''.join('#include "%s"\n' % h for h in HEADERS)
    for e in blocks:
        for n, line in e['block']:
            m = re.match(r'#define (\w+)', line)
            if m and '<' not in line:
                src += '#line %d "%s"\n#ifndef %s\n#error "%s is not a macro"\n#endif\n' % (n, DOC, m.group(1), m.group(1))
            elif not m:
                src += '#line %d "%s"\n%s\n' % (n, DOC, line)
    for cc in ('gcc', 'clang-14'):
        r = subprocess.run([cc, '-x', 'c', '-std=c11', '-fsyntax-only', '-Wall', '-Wextra', '-pedantic', '-Werror',
                            '-I' + inc, '-'], input=src, capture_output=True, text=True)
        if r.returncode != 0:
            problems.append('%s: the signature blocks do not agree with the headers:\n%s' % (cc, r.stderr))
    return problems, len(documented)


# Faults planted in the document, and what the check must say of each.
PLANTED = [
    ('an entry dropped', '### `quon_tail`', '### `quon_tail_of`', 'no entry for `quon_tail`'),
    ('a name that does not exist', '### `rt_root_free`', '### `rt_root_free`, `rt_root_forget`',
     '`rt_root_forget` is not declared'),
    ('an entry under the wrong header', '## `quon/rt/stable.h`\n',
     '## `quon/rt/stable.h`\n\n### `rt_collect`\n\n    void rt_collect(void);\n\nA collection.\n',
     '`rt_collect` is not in quon/rt/stable.h'),
    ('a signature changed', '    int64_t quon_int(rt_word r);', '    int quon_int(rt_word r);', 'conflicting types'),
]


def main():
    args = sys.argv[1:]
    scratch = None
    if args and args[0] == '--install':
        scratch = args[2]
        shutil.rmtree(scratch, ignore_errors=True)
        subprocess.run(['cmake', '--install', args[1], '--prefix', scratch, '--component', 'headers'],
                       check=True, stdout=subprocess.DEVNULL)
        args = [os.path.join(scratch, 'include')]
    if len(args) != 1:
        fail([__doc__])
    inc = os.path.abspath(args[0])
    names, macros = declared(inc)
    doc = open(os.path.join(ROOT, DOC)).read()
    problems, count = check(doc, inc, names, macros)
    for what, old, new, said in PLANTED:
        if old not in doc:
            problems.append('the check of %s cannot be planted: %r is not in %s' % (what, old, DOC))
            continue
        found, _ = check(doc.replace(old, new, 1), inc, names, macros)
        if not any(said in f for f in found):
            problems.append('%s planted in %s went through the check (%s)' % (what, DOC, found))
    if scratch:
        shutil.rmtree(scratch, ignore_errors=True)
    if problems:
        fail(problems)
    print('%s: %d names documented, every one the programs and docs use among them; signatures agree with the '
          'headers (gcc, clang-14); %d planted faults caught' % (DOC, count, len(PLANTED)))


main()
