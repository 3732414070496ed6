#!/usr/bin/env python3
"""docs/architecture.md's tables of files and glossary against the tree.

The section "Files and what each owns" names the runtime's files in its
first table (relative to runtime/; a name without a directory in a row that
starts with another name's directory is in that directory), the libraries'
directories in its second and the rest of the tree in its third; the
section "The runtime's headers" names the headers of
runtime/include/quon/rt/.  Fails when a table names a file or directory
that does not exist, when a source or header of runtime/ or a header of
runtime/include/quon/rt/ has no row, when a word of the glossary's
"code name" column is no name in the sources, and when the page names a
file of runtime/ or quon/rt/ that does not exist.

Usage: check-architecture.py [--self-test]
With --self-test it also checks copies of the document with a fault planted
(a row dropped, a file that does not exist, a code name that does not
exist, a runtime file named in the text that does not exist), each of
which must fail.
"""
import glob
import os
import re
import sys

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
DOC = 'docs/architecture.md'
RUNTIME = 'runtime'
RT_HEADERS = 'runtime/include/quon/rt'
# The runtime's own files: what the file table must list.
RUNTIME_FILE = re.compile(r'\.(?:h|c|cpp|txt)$')
# Where the glossary's code names are looked for.
SOURCE_DIRS = ['runtime', 'quon-prim', 'include', 'platform', 'tests/support']
SOURCE_FILE = re.compile(r'\.(?:h|c|cpp|inc|tbl|tsv|txt)$')
IDENT = re.compile(r'[A-Za-z_][A-Za-z0-9_]*')


def section(lines, title):
    """The lines under the heading `title`, up to the next heading of its level or above."""
    level = title.split(' ')[0]
    out, inside = [], False
    for line in lines:
        if line.startswith('#'):
            head = line.split(' ')[0]
            if inside and len(head) <= len(level):
                break
            if line.rstrip('\n') == title:
                inside = True
                continue
        if inside:
            out.append(line)
    return out


def tables(lines):
    """Each table of `lines` as a list of rows, each row a list of cells (header and rule dropped)."""
    result, rows = [], None
    for line in lines + ['\n']:
        if line.startswith('|'):
            cells = [c.strip() for c in line.strip().strip('|').split('|')]
            if rows is None:
                rows = []
                continue  # header row
            if all(re.fullmatch(r':?-+:?', c) for c in cells):
                continue
            rows.append(cells)
        elif rows is not None:
            result.append(rows)
            rows = None
    return result


def names(cell):
    return re.findall(r'`([^`]*)`', cell)


def expand(name):
    """`a.{h,cpp}` -> a.h, a.cpp."""
    m = re.search(r'\{([^}]*)\}', name)
    if not m:
        return [name]
    return [x for alt in m.group(1).split(',') for x in expand(name[:m.start()] + alt + name[m.end():])]


def exists(path):
    full = os.path.join(ROOT, path)
    return bool(glob.glob(full, recursive=True)) if any(ch in path for ch in '*?[') else os.path.exists(full)


def check_runtime_table(rows, errors):
    listed = set()
    for cells in rows:
        base = None
        for name in names(cells[0]):
            for one in expand(name):
                if '/' in one:
                    base = os.path.dirname(one)
                    path = os.path.join(RUNTIME, one)
                else:
                    path = os.path.join(RUNTIME, base, one) if base else os.path.join(RUNTIME, one)
                if not exists(path):
                    errors.append(f'{DOC}: the runtime\'s table names {one}, but {path} does not exist')
                listed.update(os.path.normpath(p) for p in glob.glob(os.path.join(ROOT, path)))
    for entry in sorted(os.listdir(os.path.join(ROOT, RUNTIME))):
        full = os.path.join(ROOT, RUNTIME, entry)
        if os.path.isfile(full) and RUNTIME_FILE.search(entry) and entry != 'CMakeLists.txt' and os.path.normpath(full) not in listed:
            errors.append(f'{DOC}: {RUNTIME}/{entry} has no row in the runtime\'s table of files')


def check_paths(rows, errors, what):
    """A name is from the top, or below the row's own path (its first cell)."""
    for cells in rows:
        bases = [os.path.dirname(n.rstrip('/')) if not n.endswith('/') else n
                 for n in names(cells[0]) if '<' not in n]
        for cell in cells[:2]:
            for name in names(cell):
                # File names, library names and placeholders are told apart by their shape.
                if '<' in name or not ('/' in name or re.search(r'\.\w+$', name)) or name.endswith('.so'):
                    continue
                for one in expand(name):
                    if not (exists(one) or any(exists(os.path.join(b, one)) or exists(os.path.join(b, '**', one))
                                               for b in bases)):
                        errors.append(f'{DOC}: the table of {what} names {one}, which does not exist')


def check_headers_table(rows, errors):
    listed = set()
    for cells in rows:
        for name in names(cells[0]):
            path = os.path.join(RT_HEADERS, name)
            if not exists(path):
                errors.append(f'{DOC}: the table of the runtime\'s headers names {name}, but {path} does not exist')
            listed.add(name)
    for entry in sorted(os.listdir(os.path.join(ROOT, RT_HEADERS))):
        if entry.endswith('.h') and entry not in listed:
            errors.append(f'{DOC}: {RT_HEADERS}/{entry} has no row in the table of the runtime\'s headers')


def source_words():
    words = set()
    for top in SOURCE_DIRS:
        for dirpath, _, files in os.walk(os.path.join(ROOT, top)):
            for f in files:
                if SOURCE_FILE.search(f):
                    with open(os.path.join(dirpath, f), errors='replace') as fh:
                        words.update(IDENT.findall(fh.read()))
    return words


def resolve(name):
    """A file the glossary names: from the top, in runtime/, or a public header."""
    for base in ('', RUNTIME, os.path.join(RUNTIME, 'include'), 'include'):
        if exists(os.path.join(base, name)):
            return os.path.join(ROOT, base, name)
    return None


def check_glossary(glossary, words, errors):
    """Every word of a code name is in the sources; a name followed by its file, `x` (`f`), is in that file."""
    for rows in tables(glossary):
        for cells in rows:
            for name in names(cells[1]):
                if '/' in name or re.search(r'\.(?:h|c|cpp)$', name):
                    if not resolve(name):
                        errors.append(f'{DOC}: the glossary names the file {name}, which does not exist')
                    continue
                for ident in IDENT.findall(name):
                    if ident not in words:
                        errors.append(f'{DOC}: the glossary\'s code name {name} ({ident}) is in no source')
            for name, where in re.findall(r'`([^`]+)` \(`([^`]+\.(?:h|c|cpp))`', cells[1]):
                path = resolve(where)
                if name.endswith('#'):
                    continue  # a primitive operation's name: its entry is named otherwise
                ident = IDENT.findall(name)[-1]
                if path and not re.search(r'\b' + re.escape(ident) + r'\b', open(path, errors='replace').read()):
                    errors.append(f'{DOC}: the glossary places {name} in {where}, which does not name {ident}')


def check(text, words):
    lines = text.splitlines(keepends=True)
    errors = []
    files = tables(section(lines, '## Files and what each owns'))
    if len(files) < 3:
        return [f'{DOC}: "Files and what each owns" should hold three tables, holds {len(files)}']
    check_runtime_table(files[0], errors)
    check_paths(files[1], errors, 'libraries')
    check_paths(files[2], errors, 'the rest of the tree')
    headers = tables(section(lines, "## The runtime's headers"))
    if not headers:
        errors.append(f'{DOC}: "The runtime\'s headers" holds no table')
    else:
        check_headers_table(headers[0], errors)
    check_glossary(section(lines, '## Glossary'), words, errors)
    # The runtime's files named anywhere else on the page.
    for name in sorted(set(re.findall(r'`((?:runtime|quon/rt)/[^`\s<]+)`', text))):
        for one in expand(name):
            if not resolve(one):
                errors.append(f'{DOC}: names {one}, which does not exist')
    return errors


def self_test(text, words):
    """Each planted fault must be reported."""
    faults = {
        'a runtime file\'s row dropped': lambda t: re.sub(r'\n\| `fork\.cpp` \|[^\n]*', '', t, count=1),
        'a header\'s row dropped': lambda t: re.sub(r'\n\| `symbols\.h` \|[^\n]*', '', t, count=1),
        'a file that does not exist': lambda t: t.replace('| `fork.cpp` |', '| `fork.cpp`, `forked.cpp` |', 1),
        'a code name that does not exist': lambda t: t.replace('`gc::Mutator`', '`gc::Mutatorr`', 1),
        'a runtime file named in the text that does not exist':
            lambda t: t.replace('`runtime/compact.h` (its opening comment', '`runtime/compacts.h` (its opening comment', 1),
    }
    bad = []
    for what, plant in faults.items():
        planted = plant(text)
        if planted == text:
            bad.append(f'self-test: could not plant "{what}" (the document changed: update the self-test)')
        elif not check(planted, words):
            bad.append(f'self-test: "{what}" was not reported')
    return bad


def main():
    with open(os.path.join(ROOT, DOC)) as fh:
        text = fh.read()
    words = source_words()
    errors = check(text, words)
    if '--self-test' in sys.argv[1:] and not errors:
        errors = self_test(text, words)
    for e in errors:
        print(e)
    return 1 if errors else 0


if __name__ == '__main__':
    sys.exit(main())
