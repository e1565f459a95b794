#!/usr/bin/env python3
"""Reads lines "TARGET<tab>SOURCE" from the file given as the first argument and prints, one per
line, "TARGET<tab>SOURCE" for each source that must be compiled on its own in a batched (unity)
build: a file that gives internal linkage (an anonymous namespace or `static` at namespace scope) to a
name that an earlier file of the same target also uses or that a header of the project declares, or
that defines a macro another file also defines. Batching such files would redefine or hide the name."""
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
                    for found in HEADER_TYPE.finditer(text):
                        names.add(found.group(1) or found.group(2))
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
    by_target = collections.defaultdict(list)
    for line in open(sys.argv[1], encoding='utf-8'):
        target, _, source = line.rstrip('\n').partition('\t')
        if source.endswith(('.cpp', '.cc', '.cxx')):
            by_target[target].append(source)
    cache = {}
    for target, sources in by_target.items():
        seen = set()
        for source in sources:
            if source not in cache:
                cache[source] = internal_names(source)
            names = cache[source]
            if names & seen or names & declared:
                print(f'{target}\t{source}')
                continue
            seen |= names


main()
