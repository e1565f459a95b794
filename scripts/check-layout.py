#!/usr/bin/env python3
"""Checks that the source folders depend on each other in one direction.

- No two folders of app/ui/ include each other.
- app/ui/kit/ includes no folder of app/ui/ but theme/ and kit/ itself.
- No type in core/platform/ includes a type that includes it back, directly or through others.

Usage: check-layout.py [SOURCE_ROOT]. Prints every fault and exits 1 when there is one.
"""

import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
SOURCE_ENDINGS = (".h", ".cpp")


def sources(folder):
    for dirpath, _, names in os.walk(folder):
        for name in sorted(names):
            if name.endswith(SOURCE_ENDINGS):
                yield os.path.join(dirpath, name)


def includes(path):
    with open(path, encoding="utf-8", errors="replace") as handle:
        return INCLUDE.findall(handle.read())


def ui_folder_edges(root):
    """{(from folder, to folder): first file that shows it} for the folders of app/ui/."""
    ui = os.path.join(root, "app", "ui")
    edges = {}
    for path in sources(ui):
        relative = os.path.relpath(path, ui)
        if os.sep not in relative:
            continue
        source_folder = relative.split(os.sep)[0]
        for included in includes(path):
            parts = included.split("/")
            if len(parts) < 3 or parts[0] != "ui":
                continue
            target_folder = parts[1]
            if target_folder != source_folder:
                edges.setdefault((source_folder, target_folder), os.path.relpath(path, root))
    return edges


def ui_faults(root):
    edges = ui_folder_edges(root)
    faults = []
    for (a, b), shown_by in sorted(edges.items()):
        if a < b and (b, a) in edges:
            faults.append(f"app/ui/{a}/ and app/ui/{b}/ include each other "
                          f"({shown_by}; {edges[(b, a)]})")
    for (a, b), shown_by in sorted(edges.items()):
        if a == "kit" and b != "theme":
            faults.append(f"app/ui/kit/ includes app/ui/{b}/ ({shown_by})")
    return faults


def platform_cycles(root):
    """Groups of core/platform/ types that reach each other through their includes."""
    folder = os.path.join(root, "core", "platform")
    graph = {}
    for path in sources(folder):
        name = os.path.splitext(os.path.basename(path))[0]
        targets = graph.setdefault(name, set())
        for included in includes(path):
            parts = included.split("/")
            if len(parts) == 2 and parts[0] == "platform" and parts[1].endswith(".h"):
                target = parts[1][:-2]
                if target != name:
                    targets.add(target)
    for targets in list(graph.values()):
        for target in targets:
            graph.setdefault(target, set())
    return [group for group in strongly_connected(graph) if len(group) > 1]


def strongly_connected(graph):
    # Tarjan's algorithm, iterative so deep chains cannot exhaust the stack.
    index_of, low, on_stack, stack, groups = {}, {}, set(), [], []
    counter = 0
    for start in sorted(graph):
        if start in index_of:
            continue
        work = [(start, iter(sorted(graph[start])))]
        index_of[start] = low[start] = counter
        counter += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, children = work[-1]
            advanced = False
            for child in children:
                if child not in index_of:
                    index_of[child] = low[child] = counter
                    counter += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(graph[child]))))
                    advanced = True
                    break
                if child in on_stack:
                    low[node] = min(low[node], index_of[child])
            if advanced:
                continue
            work.pop()
            if work:
                parent = work[-1][0]
                low[parent] = min(low[parent], low[node])
            if low[node] == index_of[node]:
                group = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    group.append(member)
                    if member == node:
                        break
                groups.append(sorted(group))
    return groups


def main(argv):
    root = os.path.abspath(argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    faults = ui_faults(root)
    for group in platform_cycles(root):
        faults.append("core/platform/ types include each other: " + ", ".join(group))
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
