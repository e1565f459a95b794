#!/usr/bin/env python3
"""Reads lines "TARGET<tab>SOURCE<tab>DIRECTORY" from the file given as the first argument and
prints "TARGET<tab>SOURCE<tab>GROUP" for every source: the batch (unity group) it is compiled in, or an
empty group for a source compiled on its own. Two sources share a batch only when neither gives
internal linkage (an anonymous namespace or `static` at namespace scope) to a name the other also
gives it, and neither defines a macro the other defines; a source whose internal name is a type a
project header declares at namespace scope, or that two targets of one folder share, is compiled on
its own. Batching otherwise would redefine or hide a name. The second argument is the batch size."""
import collections
import os
import re
import sys

SKIPPED_NAMES = {
    'if', 'for', 'while', 'switch', 'return', 'sizeof', 'decltype', 'operator', 'namespace', 'template',
    'static_assert', 'alignas', 'noexcept',
}


def stripped(text):
    text = re.sub(r'/\*.*?\*/', ' ', text, flags=re.S)
    text = re.sub(r'R"([^(\s]*)\((?:.|\n)*?\)\1"', '""', text)
    text = re.sub(r'//[^\n]*', '', text)
    text = re.sub(r'"(?:\\.|[^"\\\n])*"', '""', text)
    text = re.sub(r"'(?:\\.|[^'\\\n])*'", "''", text)
    return text


DECLARATIONS = [
    re.compile(r'^(?:template\s*<.*>\s*)?(?:struct|class|enum(?:\s+class|\s+struct)?|union)\s+(\w+)'),
    re.compile(r'^using\s+(\w+)\s*='),
    re.compile(r'^(?:typedef\s.*?)(\w+)\s*;'),
    re.compile(r'^[^(=]*?([A-Za-z_]\w*)\s*(?:\[[^\]]*\])?\s*(?:=|\{)'),
    re.compile(r'([A-Za-z_]\w*)\s*\('),
    re.compile(r'([A-Za-z_]\w*)\s*(?:\[[^\]]*\])?\s*;'),
]
HEADER_TYPE = re.compile(r'^\s*(?:struct|class|enum(?:\s+class|\s+struct)?|union)\s+(?:\[\[\w+\]\]\s*)?(\w+)\s*(?:final\s*)?[:{;]|^\s*using\s+(\w+)\s*=', re.M)


def header_names(root):
    """Types and aliases the project's headers declare at namespace scope: a nested one cannot meet
    a source's own name."""
    names = set()
    for top in ('core', 'app', 'tests', 'bench'):
        for folder, subfolders, files in os.walk(os.path.join(root, top)):
            subfolders[:] = [name for name in subfolders if name != 'build']
            for name in files:
                if name.endswith('.h'):
                    try:
                        text = stripped(open(os.path.join(folder, name), encoding='utf-8', errors='replace').read())
                    except OSError:
                        continue
                    names |= namespace_scope_types(text)
    return names


def namespace_scope_types(text):
    names = set()
    scopes = []  # True for a namespace's brace, False for any other
    for line in text.split('\n'):
        if all(scopes):
            found = HEADER_TYPE.match(line)
            if found:
                names.add(found.group(1) or found.group(2))
        for token in re.finditer(r'[{}]', line):
            if token.group() == '{':
                head = line[:token.start()]
                scopes.append(bool(re.search(r'\bnamespace(?:\s+[\w:]+)?\s*$|extern\s+""\s*$', head)))
            elif scopes:
                scopes.pop()
    return names


def internal_names(path):
    try:
        text = stripped(open(path, encoding='utf-8', errors='replace').read())
    except OSError:
        return set()
    names = set()
    scopes = []  # 'anon', 'named' or 'other' for each open brace
    for line in text.split('\n'):
        define = re.match(r'\s*#\s*define\s+(\w+)', line)
        if define:
            names.add('#' + define.group(1))
        namespace_scope = all(kind != 'other' for kind in scopes)
        anonymous = namespace_scope and 'anon' in scopes
        body = line.strip()
        if namespace_scope and body and not line[0].isspace() and not body.startswith('#'):
            if anonymous or body.startswith('static '):
                for pattern in DECLARATIONS:
                    found = pattern.search(body)
                    if found:
                        name = found.group(1)
                        if name not in SKIPPED_NAMES and not name.isupper() and not body.startswith('using namespace'):
                            if not (body.startswith('using ') and '=' not in body):
                                names.add(name)
                        break
        for token in re.finditer(r'[{}]', line):
            if token.group() == '{':
                head = line[:token.start()]
                if re.search(r'\bnamespace\s*$', head):
                    scopes.append('anon')
                elif re.search(r'\bnamespace\s+[\w:]+\s*$', head) or re.search(r'extern\s+""\s*$', head):
                    scopes.append('named')
                else:
                    scopes.append('other')
            elif scopes:
                scopes.pop()
    return names


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    declared = header_names(root)
    batch = int(sys.argv[2]) if len(sys.argv) > 2 else 16
    by_target = collections.defaultdict(list)
    users = collections.Counter()
    for line in open(sys.argv[1], encoding='utf-8'):
        target, source, folder = (line.rstrip('\n').split('\t') + ['', ''])[:3]
        if source.endswith(('.cpp', '.cc', '.cxx')):
            by_target[target].append((source, folder))
            users[(source, folder)] += 1
    cache = {}
    for target, sources in by_target.items():
        groups = []  # [names, count] per batch
        for source, folder in sources:
            if source not in cache:
                cache[source] = internal_names(source)
            names = cache[source]
            if names & declared or users[(source, folder)] > 1:
                print(f'{target}\t{source}\t')
                continue
            index = next((i for i, (taken, count) in enumerate(groups) if count < batch and not names & taken),
                         len(groups))
            if index == len(groups):
                groups.append([set(), 0])
            groups[index][0] |= names
            groups[index][1] += 1
            print(f'{target}\t{source}\t{index}')


main()
